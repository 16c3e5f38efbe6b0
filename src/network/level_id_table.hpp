#pragma once
// The internal number of every level ID a level scheme may use (0..1000000), -1 for an ID not
// read so far. A scheme uses a handful of the million IDs, so the table is kept as number + 1 in
// storage that starts zeroed from the system: only the pages of the IDs in use are ever touched,
// where filling four megabytes with -1 would cost a small run a third of its time.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "network/table2d.hpp"

namespace isorates {

class level_id_table {
public:
    level_id_table() = default;
    explicit level_id_table(std::size_t ids) : index_plus_one_(ids) {}

    std::int32_t operator[](std::size_t id) const { return index_plus_one_[id] - 1; }
    void set(std::size_t id, std::int32_t index) { index_plus_one_[id] = index + 1; }
    std::size_t size() const { return index_plus_one_.size(); }

private:
    std::vector<std::int32_t, zeroed_allocator<std::int32_t>> index_plus_one_;
};

}  // namespace isorates
