#pragma once
// The internal number of every level ID a level scheme may use (0..ids-1), -1 for an ID not read
// so far. A scheme uses a handful of the million IDs it may choose from, so the table keeps only
// the IDs in use, sorted, and finds one by bisection: a network is a value that samples, workers
// and the Python module copy, and a dense table of a million entries made each copy cost megabytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace isorates {

class level_id_table {
public:
    level_id_table() = default;
    explicit level_id_table(std::size_t ids) : ids_(ids) {}

    std::int32_t operator[](std::size_t id) const {
        const auto at = find(id);
        return at != entries_.end() && at->first == id ? at->second : -1;
    }
    void set(std::size_t id, std::int32_t index) {
        // Schemes list their levels by ascending ID as a rule: then the entry goes at the end.
        if (entries_.empty() || entries_.back().first < id) {
            entries_.emplace_back(id, index);
            return;
        }
        const auto at = find(id);
        if (at != entries_.end() && at->first == id)
            entries_[static_cast<std::size_t>(at - entries_.begin())].second = index;
        else
            entries_.insert(at, {id, index});
    }
    // The number of IDs a scheme may use (0..size()-1), not the number in use.
    std::size_t size() const { return ids_; }

private:
    using entry = std::pair<std::size_t, std::int32_t>;
    std::vector<entry>::const_iterator find(std::size_t id) const {
        return std::lower_bound(entries_.begin(), entries_.end(), id,
                                [](const entry& e, std::size_t wanted) { return e.first < wanted; });
    }

    std::size_t ids_ = 0;
    std::vector<entry> entries_;
};

}  // namespace isorates
