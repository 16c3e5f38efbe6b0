#pragma once
// Whole input files read into memory up to a bound, and bytes of them shown in messages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace isorates {

// How much a kind of input file may hold, and how messages name it.
struct input_bound {
    std::uint64_t bytes;    // the most the file may hold
    const char* what;       // "input file", "RIPL-3 file"
    const char* too_large;  // the rest of the message for a larger file (what it should be)
};

// The content of `path`. Throws run_failed naming the file and the reason when it cannot be
// opened or read (a directory opens but cannot be read: that is an error, never an empty file),
// or when it holds more than the bound (a device or pipe that never ends is read only that far).
std::string read_bounded(const std::string& path, const input_bound& bound);

// `value` quoted for a message: at most `limit` bytes of it, control and non-ASCII bytes as \xNN,
// and "..." inside the quotes when it is cut.
std::string shown_text(std::string_view value, std::size_t limit = 40);

}  // namespace isorates
