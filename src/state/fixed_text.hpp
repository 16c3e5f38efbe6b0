#pragma once
// Paths, names and symbols are fixed-length, blank-padded texts: a 256-character path is echoed with
// all its blanks, and a value longer than its field is cut. These helpers keep that one rule.
#include <string>
#include <string_view>

namespace isorates {

// The value placed left-aligned in `length` characters: padded with blanks, or cut.
inline std::string fixed_text(std::string_view value, std::size_t length) {
    std::string out(value.substr(0, length));
    out.resize(length, ' ');
    return out;
}

// Without its trailing blanks; leading blanks stay.
inline std::string_view trimmed(std::string_view text) {
    std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

inline bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

constexpr std::size_t path_length = 256;
constexpr std::size_t symbol_length = 20;
constexpr std::size_t argument_length = 300;

}  // namespace isorates
