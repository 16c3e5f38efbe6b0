#pragma once
// The directory a run writes into, held open for the whole run.
//
// - Locked: an advisory lock (flock) on the directory itself keeps a second run, in this process or
//   another, from writing into it at the same time; that run ends with "another run is writing to".
//   The lock goes with the descriptor, so a run that dies for any reason releases it.
// - Staging: every output file is written under a temporary name in this directory
//   (".isorates-partial-<pid>-<n>") and renamed over its own name only when the run completes, so
//   a file holds either what it held before the run or this run's complete content.
// - Leftovers: a run killed outright (SIGKILL, power loss) leaves its temporaries; the next run
//   that locks the directory removes every name with that prefix, since no live run can own one.
// - Interruption: temporaries are registered in a process-wide table that the handlers of
//   SIGINT, SIGTERM and SIGHUP (install_interrupt_cleanup) read: they remove them and end the
//   process with the signal as before. The table holds every run of the process at once (the
//   atlas runs one nuclide per worker thread), each entry added and removed with its run.
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>

namespace isorates {

// Who takes a directory and how. A run takes its directory alone. The atlas takes its directory
// alone too, but the shards of one atlas take it together (each writes its own nuclides and its
// own table) and each nuclide's directory alone; it refuses a nuclide directory that is a link.
struct dir_claim {
    bool shared = false;         // a shared lock: other shared holders may write beside this one
    const char* writer = "run";  // "another <writer> is writing to ..."
    bool refuse_link = false;    // a symbolic link of that name is refused, not followed
    bool wait = false;           // a locked directory is waited for, not refused
};

class output_dir {
public:
    // Opens and locks the directory `dir` (as the run's path names it, e.g. "output/r/") for the
    // output file `first_file`, which the diagnostics name; with the lock alone, removes leftover
    // temporaries. Ends the run (run_failed) when the directory is missing, not a directory,
    // locked, or (when the claim says so) a link; a claim that waits waits for a locked directory
    // instead (writers that take turns, like the nuclides of an atlas adding to one network
    // directory).
    static std::shared_ptr<output_dir> open(const std::string& dir, const std::string& first_file,
                                            const dir_claim& claim = {});
    ~output_dir();
    output_dir(const output_dir&) = delete;
    output_dir& operator=(const output_dir&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // A new, empty temporary file created with `mode` (before the umask); its descriptor, or -1
    // with errno set. `name` receives its name in the directory, `slot` its entry in the table of
    // temporaries.
    int create_temporary(mode_t mode, std::string& name, std::size_t& slot);
    // The temporary of `slot` is renamed or removed by the run itself from now on: the signal
    // handlers leave it alone.
    void release_temporary(std::size_t slot);
    // Whether the directory's path still names the directory this run holds (not removed, moved
    // or replaced).
    bool still_named() const;

    // Prefix of every temporary name.
    static constexpr const char* temporary_prefix = ".isorates-partial-";

    struct registry;  // the signal handlers' view of the temporaries

private:
    output_dir(int fd, std::string path);
    void remove_leftovers();
    // Enters `name` in the table of temporaries that the signal handlers remove; its slot.
    std::size_t register_temporary(const std::string& name);
    int fd_;
    std::string path_;
    registry* registry_;
};

// Installs, once per process, handlers for SIGINT, SIGTERM and SIGHUP that remove every registered
// temporary and then end the process by the same signal (a signal that was ignored when the
// process started, as under nohup, stays ignored), and ignores SIGPIPE and SIGXFSZ so that a closed
// pipe or a file size limit makes the write fail (EPIPE, EFBIG) and the run report it, naming the
// file, instead of dying silently. Called by run_process; a program that calls run() itself calls
// it once before.
void install_interrupt_cleanup();

}  // namespace isorates
