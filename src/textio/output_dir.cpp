#include "textio/output_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "textio/run_outcome.hpp"
#include "textio/retry.hpp"
#include "textio/run_environment.hpp"

namespace isorates {

// The temporaries of one run, readable from a signal handler: names are stored in fixed chunks
// that never move, each published by a release store of its count; a chunk is only freed with the
// whole registry, after it has left the process-wide table and no handler is reading it.
struct output_dir::registry {
    static constexpr std::size_t chunk_size = 256;
    static constexpr std::size_t name_size = 48;
    struct chunk {
        char names[chunk_size][name_size] = {};
        std::atomic<bool> live[chunk_size] = {};
        std::atomic<std::size_t> count{0};
        chunk* previous = nullptr;
    };
    int dir_fd = -1;
    std::atomic<chunk*> newest{nullptr};
    std::vector<chunk*> chunks;  // by slot / chunk_size; only the owning run touches it
    std::size_t total = 0;

    ~registry() {
        for (chunk* c : chunks) delete c;
    }
};

namespace {

// Every run of the process that has temporaries, for the signal handlers. A run beyond this many
// at once still works; only its temporaries are left for the next run to remove after a signal.
constexpr std::size_t max_registered_runs = 256;
std::atomic<output_dir::registry*> registered_runs[max_registered_runs];
// Handlers reading the table right now: a run that leaves it waits for them before freeing.
std::atomic<int> handlers_reading{0};
std::atomic<unsigned long> temporary_counter{0};

void remove_registered_temporaries() {
    handlers_reading.fetch_add(1);
    for (auto& entry : registered_runs) {
        output_dir::registry* run = entry.load();
        if (run == nullptr) continue;
        for (auto* c = run->newest.load(std::memory_order_acquire); c != nullptr; c = c->previous) {
            const std::size_t count = c->count.load(std::memory_order_acquire);
            for (std::size_t i = 0; i < count; ++i)
                if (c->live[i].load()) ::unlinkat(run->dir_fd, c->names[i], 0);
        }
    }
    handlers_reading.fetch_sub(1);
}

extern "C" void on_interrupt(int signal_number) {
    const int saved = errno;
    remove_registered_temporaries();
    // End the process by the same signal, as without this handler: the status tells a shell or a
    // batch system what happened. The signal is blocked until the handler returns.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved;
}

void take_interrupt(int signal_number) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0) return;
    // A signal ignored from the start (nohup, a batch system's setting) stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // While one interruption cleans up, the others wait.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
}

[[noreturn]] void fail_directory(const std::string& first_file, const std::string& dir, int error) {
    std::string message = "cannot open output file \"" + first_file + "\": " + std::strerror(error);
    // The tool never creates directories: say which one is missing.
    if (error == ENOENT) message += "; the output directory \"" + dir + "\" does not exist: create it first";
    throw run_failed(message);
}

}  // namespace

void install_interrupt_cleanup() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (int s : {SIGINT, SIGTERM, SIGHUP}) take_interrupt(s);
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGXFSZ, SIG_IGN);
    });
}

std::shared_ptr<output_dir> output_dir::open(const std::string& dir, const std::string& first_file,
                                             const dir_claim& claim) {
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (claim.refuse_link ? O_NOFOLLOW : 0);
    const int fd = retry_on_interrupt([&] { return ::open(on_disk(dir).c_str(), flags); });
    struct stat entry;
    if (fd < 0 && claim.refuse_link && (errno == ELOOP || errno == ENOTDIR) &&
        ::lstat(on_disk(dir).c_str(), &entry) == 0 && S_ISLNK(entry.st_mode))
        throw run_failed("the directory \"" + dir +
                         "\" is a symbolic link: links are never written through; "
                         "remove it, and the next " +
                         claim.writer + " makes a directory there");
    if (fd < 0) fail_directory(first_file, dir, errno);
    int locked;
    do {
        locked = ::flock(fd, (claim.shared ? LOCK_SH : LOCK_EX) | (claim.wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        throw run_failed(std::string("another ") + claim.writer + " is writing to \"" + dir +
                         "\": wait until it has finished, or give this " + claim.writer + " another output directory");
    }
    // A file system without locks (some network mounts) is written without one.
    std::shared_ptr<output_dir> held(new output_dir(fd, dir));
    // Beside other holders of a shared lock, a temporary may be theirs.
    if (!claim.shared) held->remove_leftovers();
    return held;
}

output_dir::output_dir(int fd, std::string path) : fd_(fd), path_(std::move(path)), registry_(new registry) {
    registry_->dir_fd = fd_;
    for (auto& entry : registered_runs) {
        registry* expected = nullptr;
        if (entry.compare_exchange_strong(expected, registry_)) break;
    }
}

output_dir::~output_dir() {
    for (auto& entry : registered_runs) {
        registry* mine = registry_;
        if (entry.compare_exchange_strong(mine, nullptr)) break;
    }
    // A handler that saw this run finishes its removals first (and then ends the process).
    while (handlers_reading.load() != 0) ::sched_yield();
    delete registry_;
    ::close(fd_);
}

void output_dir::remove_leftovers() {
    const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return;
    DIR* listing = ::fdopendir(copy);
    if (listing == nullptr) {
        ::close(copy);
        return;
    }
    const std::size_t prefix_length = std::strlen(temporary_prefix);
    // The lock is held: no live run owns a temporary here, so every one is a leftover.
    while (const dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, temporary_prefix, prefix_length) != 0) continue;
        struct stat info;
        if (::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(fd_, entry->d_name, 0);
    }
    ::closedir(listing);
}

int output_dir::create_temporary(mode_t mode, std::string& name, std::size_t& slot) {
    // Each name is registered before its file is created: a signal that arrives in between finds
    // the name and removes the file if it exists, instead of leaving it behind. A name of this
    // process that exists already is a leftover of an earlier process with the same number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = std::string(temporary_prefix) + std::to_string(::getpid()) + "-" +
               std::to_string(temporary_counter.fetch_add(1));
        slot = register_temporary(name);
        const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        const int error = errno;
        release_temporary(slot);
        errno = error;
        if (error != EEXIST && error != EINTR) break;
    }
    return -1;
}

std::size_t output_dir::register_temporary(const std::string& name) {
    registry& r = *registry_;
    const std::size_t index = r.total % registry::chunk_size;
    if (index == 0) {
        auto* c = new registry::chunk;
        c->previous = r.newest.load(std::memory_order_relaxed);
        r.chunks.push_back(c);
        r.newest.store(c, std::memory_order_release);
    }
    registry::chunk& c = *r.chunks.back();
    std::strncpy(c.names[index], name.c_str(), registry::name_size - 1);
    c.live[index].store(true);
    c.count.store(index + 1, std::memory_order_release);
    return r.total++;
}

void output_dir::release_temporary(std::size_t slot) {
    registry& r = *registry_;
    if (slot >= r.total) return;
    r.chunks[slot / registry::chunk_size]->live[slot % registry::chunk_size].store(false);
}

bool output_dir::still_named() const {
    struct stat held, named;
    return ::fstat(fd_, &held) == 0 && ::stat(on_disk(path_).c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace isorates
