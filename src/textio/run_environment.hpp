#pragma once
// Where a run's relative paths and its standard output and error lead. The binary is a process of
// its own: a relative path is its working directory's, and its console goes to descriptors 1 and
// 2. A run inside another program (the Python module) must neither change that program's working
// directory nor take over its streams, which the program's other threads go on using: the thread
// that runs it is given a directory and two sinks instead. Messages and files keep naming every
// path as the run names it ("output/26Al_...dat"), so their text is the binary's.
#include <functional>
#include <string>
#include <string_view>

namespace isorates {

struct run_environment {
    // The absolute directory relative paths are taken from; empty: the working directory.
    std::string directory;
    // Where standard output and standard error go; empty: descriptors 1 and 2 (through stdio).
    // The output sink returns false when the text could not be taken.
    std::function<bool(std::string_view)> standard_output;
    std::function<void(std::string_view)> standard_error;
};

// The environment of the runs on this thread while it lives; the one before is restored after.
class scoped_run_environment {
public:
    explicit scoped_run_environment(const run_environment& environment);
    ~scoped_run_environment();
    scoped_run_environment(const scoped_run_environment&) = delete;
    scoped_run_environment& operator=(const scoped_run_environment&) = delete;

private:
    const run_environment* previous_;
};

// The path as the operating system is to be given it: `path` itself when it is absolute or the
// run uses the working directory, else the run's directory joined with it.
std::string on_disk(const std::string& path);

// The run's standard output takes `text`; false (errno set) when it cannot be written.
bool write_standard_output(std::string_view text);
// The run's standard error takes `text` (a failure there has nowhere to be reported).
void write_standard_error(std::string_view text);
// printf's format and arguments, to the run's standard error.
void print_standard_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace isorates
