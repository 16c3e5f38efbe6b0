#pragma once
// Paths, names and symbols are plain texts inside the program. Their fixed fields show only where
// the files and the console show them: the init file's name is echoed in a field of 256, the
// element symbol of a plot key in a field of 20, and a value read into a field longer than it is
// cut. These helpers keep those rules.
#include <string>
#include <string_view>

#include "textio/run_outcome.hpp"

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

constexpr std::size_t path_length = 256;
constexpr std::size_t symbol_length = 20;
constexpr std::size_t argument_length = 300;

// A path longer than its field of 256 characters would be cut and could name another, existing
// file: the run ends, naming what the path is, its start (at most 300 characters) and its length.
[[noreturn]] inline void refuse_long_path(std::string_view start, std::size_t length, const std::string& what) {
    throw run_failed("the " + what + " \"" + std::string(start.substr(0, 300)) + "...\" is " + std::to_string(length) +
                     " characters long, more than the 256 a path may have; cut, it would name another file: "
                     "use a shorter path (a relative one, or a symbolic link to a deep directory)");
}

// A path without its trailing blanks, or the end of the run when it is longer than its field.
inline std::string path_text(std::string_view path, const std::string& what) {
    const std::string_view kept = trimmed(path);
    if (kept.size() > path_length) refuse_long_path(kept, kept.size(), what);
    return std::string(kept);
}

}  // namespace isorates
