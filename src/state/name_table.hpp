#pragma once
// File names by (level, level) or (level, channel): a table whose every entry is 256 blanks until a
// name is put in. Only the long-lived levels get names, so the names are kept sparsely; a level
// scheme of thousands of levels does not pay 256 bytes for every pair.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "state/fixed_text.hpp"

namespace isorates {

class name_table {
public:
    name_table() = default;
    name_table(int rows, int cols) : cols_(cols > 0 ? cols : 0) { (void)rows; }

    // The entry as a text of 256: the name put in, or all blanks.
    const std::string& operator()(int i, int j) const {
        auto found = names_.find(key(i, j));
        return found == names_.end() ? blank() : found->second;
    }
    void set(int i, int j, std::string_view name) { names_[key(i, j)] = fixed_text(name, path_length); }
    bool is_blank_entry(int i, int j) const { return isorates::is_blank((*this)(i, j)); }

private:
    std::int64_t key(int i, int j) const { return static_cast<std::int64_t>(i) * (cols_ + 1) + j; }
    static const std::string& blank() {
        static const std::string text = fixed_text("", path_length);
        return text;
    }
    std::int64_t cols_ = 0;
    std::unordered_map<std::int64_t, std::string> names_;
};

}  // namespace isorates
