#pragma once
// The three ways a run ends, each raised where it is decided and caught once at process entry:
// a completed run (exit status 0), a stop after one of the input checks' own messages (1), and a
// run-ending diagnostic of the file layer or an allocation guard (2), written to standard error.
#include <stdexcept>
#include <string>

namespace isorates {

constexpr int exit_completed = 0;
constexpr int exit_stopped = 1;
constexpr int exit_failed = 2;

// A stop: the message was already written to standard output.
struct run_stopped {};

// A run-ending diagnostic: the text names the file and, when reading, the line and the item.
struct run_failed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace isorates
