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
    // A named pipe or socket is refused instead of read: a file that the user names on the command
    // line (a level scheme, an init file) may come through a pipe, but one that a run finds by
    // itself (a library's zZZZ.dat, an export's rate_list.txt) or a side file (--structure) would
    // hold the run without end when nothing writes to it.
    bool pipe_refused = false;
};

// The content of `path`. Throws run_failed naming the file and the reason when it cannot be
// opened or read (a directory opens but cannot be read: that is an error, never an empty file),
// or when it holds more than the bound (a device or pipe that never ends is read only that far), or
// when it is a named pipe or socket and the bound refuses those (then without waiting for a writer).
std::string read_bounded(const std::string& path, const input_bound& bound);

// `value` quoted for a message: at most `limit` bytes of it, control and non-ASCII bytes as \xNN,
// and "..." inside the quotes when it is cut.
std::string shown_text(std::string_view value, std::size_t limit = 40);

}  // namespace isorates
