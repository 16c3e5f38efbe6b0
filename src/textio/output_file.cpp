/*
 * Implements output_file's staged writing. The constructor looks at the name inside the held
 * directory. It either opens a pipe or device for direct writing, or creates a registered
 * temporary through output_dir, and records the device and inode of what it opened. flush() writes
 * the buffer through the held descriptor, or through one reopened for each block and checked
 * against that identity; close() checks a held descriptor the same way. commit() renames the
 * temporary over the name, while abandon() removes it and is also run by the destructor and move
 * assignment; finished_ lets only the first of them act.
 */
#include "textio/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "textio/run_outcome.hpp"
#include "textio/retry.hpp"
#include "textio/run_environment.hpp"

namespace isorates {
namespace {

// Every failure in this file ends the run through here: the message text, the quoted path, then
// the system's text for the error.
[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw run_failed(what + " \"" + path + "\": " + std::strerror(error));
}

[[noreturn]] void fail_replaced(const std::string& path) {
    throw run_failed("output file \"" + path + "\" was removed or replaced during the run: its records are lost");
}

// An EINTR from close is not reported; any other error ends the run, naming the file.
void close_checked(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) fail("cannot close output file", path, errno);
}

// A pipe or a device named like an output: opened without waiting, so that a named pipe nobody
// reads ends the run with a diagnostic instead of blocking forever.
int open_direct(const std::string& path, const char* what) {
    // With O_NONBLOCK, opening a FIFO for writing that has no reader fails at once (ENXIO) instead
    // of waiting.
    const int fd = retry_on_interrupt([&] { return ::open(on_disk(path).c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK); });
    if (fd < 0) fail(what, path, errno);
    return fd;
}

}  // namespace

output_file::output_file(std::string path, std::shared_ptr<output_dir> dir, bool hold_descriptor)
    : path_(std::move(path)) {
    // Example: "output/r/rates.dat" gives name_ "rates.dat"; a path without a slash is its own
    // name, looked up relative to the directory's descriptor.
    const std::size_t slash = path_.rfind('/');
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    struct stat info;
    mode_t mode = 0666;  // before the umask
    bool keep_mode = false;
    // AT_SYMLINK_NOFOLLOW inspects a link itself, so a link of this name falls through below to be
    // replaced rather than followed.
    if (::fstatat(dir->fd(), name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        existed_ = true;
        if (S_ISDIR(info.st_mode)) fail("cannot open output file", path_, EISDIR);
        if (S_ISREG(info.st_mode)) {
            // The file is replaced, but a file the user may not write stays refused, as always.
            int probe = ::openat(dir->fd(), name_.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (probe < 0) fail("cannot open output file", path_, errno);
            ::close(probe);
            // The replacement keeps the old file's permission bits (07777 drops the type bits);
            // fchmod applies them below so the umask cannot narrow them.
            mode = info.st_mode & 07777;
            keep_mode = true;
        } else if (!S_ISLNK(info.st_mode)) {
            // A named pipe, a device or a socket: written directly.
            int fd = open_direct(path_, "cannot open output file");
            struct stat opened;
            if (::fstat(fd, &opened) != 0) {
                const int error = errno;
                ::close(fd);
                fail("cannot open output file", path_, error);
            }
            // The identity of the pipe or device, checked again each time it is reopened for a
            // block.
            device_ = opened.st_dev;
            inode_ = opened.st_ino;
            // Once open, a pipe with a reader is written like any file: blocks wait for the reader.
            const int flags = ::fcntl(fd, F_GETFL);
            // Clearing O_NONBLOCK matters: a non-blocking write to a full pipe would fail with
            // EAGAIN and end the run.
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                const int error = errno;
                ::close(fd);
                fail("cannot open output file", path_, error);
            }
            if (hold_descriptor)
                fd_ = fd;
            else
                close_checked(fd, path_);
            // With finished_ false, commit() only marks the file finished; dir_ stays null, so
            // abandon() just closes a held descriptor.
            finished_ = false;
            return;
        }
        // A symbolic link: replaced by the file, its target left alone.
    } else if (errno != ENOENT) {
        // ENOENT means a new file: existed_ stays false, so abandon() creates it empty.
        fail("cannot open output file", path_, errno);
    }
    // Reached for a missing name, a regular file or a link; the shared pointer keeps the
    // directory, its lock and its registry alive until this file is finished.
    dir_ = std::move(dir);
    int fd = dir_->create_temporary(mode, temporary_, slot_);
    if (fd < 0) fail("cannot open output file", path_, errno);
    // The temporary exists from here on, so if a later step throws, abandon() (the destructor
    // included) removes it.
    finished_ = false;
    struct stat created;
    // The fstat gives the identity that every later check compares against.
    if ((keep_mode && ::fchmod(fd, mode) != 0) || ::fstat(fd, &created) != 0) {
        const int error = errno;
        ::close(fd);
        dir_->release_temporary(slot_);
        ::unlinkat(dir_->fd(), temporary_.c_str(), 0);
        // The temporary is already released and removed by hand; finished_ keeps the destructor
        // from acting on it again.
        finished_ = true;
        fail("cannot open output file", path_, error);
    }
    device_ = created.st_dev;
    inode_ = created.st_ino;
    if (hold_descriptor)
        fd_ = fd;
    else
        close_checked(fd, path_);
}

// The moved-from object gets fd_ -1 and finished_ true, so its destructor neither closes the
// descriptor nor removes the temporary now owned here.
output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)),
      name_(std::move(other.name_)),
      dir_(std::move(other.dir_)),
      temporary_(std::move(other.temporary_)),
      slot_(other.slot_),
      device_(other.device_),
      inode_(other.inode_),
      bytes_written_(other.bytes_written_),
      buffer_(std::move(other.buffer_)),
      fd_(std::exchange(other.fd_, -1)),
      written_(other.written_),
      existed_(other.existed_),
      finished_(std::exchange(other.finished_, true)) {}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        // The file this object held is abandoned first: its temporary is removed, and a name that
        // was missing is created empty.
        abandon();
        path_ = std::move(other.path_);
        name_ = std::move(other.name_);
        dir_ = std::move(other.dir_);
        temporary_ = std::move(other.temporary_);
        slot_ = other.slot_;
        device_ = other.device_;
        inode_ = other.inode_;
        bytes_written_ = other.bytes_written_;
        buffer_ = std::move(other.buffer_);
        fd_ = std::exchange(other.fd_, -1);
        written_ = other.written_;
        existed_ = other.existed_;
        finished_ = std::exchange(other.finished_, true);
    }
    return *this;
}

output_file::~output_file() { abandon(); }

void output_file::write_all(int fd) {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        // A short write advances data and left and loops again. bytes_written_ counts every byte,
        // and check_same and commit compare it with the temporary's size.
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write output file", path_, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
        bytes_written_ += static_cast<std::uint64_t>(n);
    }
}

void output_file::check_same(int fd) const {
    // Device and inode, and for a temporary the bytes written so far: a file created after the
    // temporary was removed may get its inode number again.
    struct stat info;
    // Example: after two blocks of 4096 bytes, the temporary must be 8192 bytes long. The size
    // check is skipped for a pipe or device.
    if (::fstat(fd, &info) != 0 || info.st_dev != device_ || info.st_ino != inode_ ||
        (dir_ && static_cast<std::uint64_t>(info.st_size) != bytes_written_)) {
        ::close(fd);
        fail_replaced(path_);
    }
}

void output_file::flush() {
    // An empty buffer opens nothing and leaves written_ unchanged, so a file never flushed with
    // content is abandoned by commit().
    if (buffer_.empty()) return;
    if (fd_ >= 0) {
        write_all(fd_);
    } else {
        // Reopened for this block: it must still be the file this run created.
        int fd;
        if (dir_) {
            do {
                // O_APPEND puts each block after the earlier ones, and O_NOFOLLOW refuses a link
                // put in the temporary's place.
                fd = ::openat(dir_->fd(), temporary_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
            } while (fd < 0 && errno == EINTR);
            if (fd < 0) {
                if (errno == ENOENT) fail_replaced(path_);
                fail("cannot write output file", path_, errno);
            }
        } else {
            fd = open_direct(path_, "cannot write output file");
        }
        check_same(fd);
        // On a failed write the reopened descriptor is closed, then the failure is passed on.
        try {
            write_all(fd);
        } catch (...) {
            ::close(fd);
            throw;
        }
        close_checked(fd, path_);
    }
    written_ = true;
    buffer_.clear();
}

void output_file::close() {
    flush();
    if (fd_ < 0) return;
    const int fd = std::exchange(fd_, -1);
    // The held descriptor must still be the file the run's path (or its temporary) names.
    struct stat held, named;
    // A temporary is looked up by its name in the held directory, a pipe or device by its path.
    const int named_ok = dir_ ? ::fstatat(dir_->fd(), temporary_.c_str(), &named, AT_SYMLINK_NOFOLLOW)
                              : ::stat(on_disk(path_).c_str(), &named);
    const bool same =
        ::fstat(fd, &held) == 0 && named_ok == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    // A file never written is closed without complaint even if its name changed, since no records
    // were lost.
    if (!same && written_) {
        ::close(fd);
        fail_replaced(path_);
    }
    close_checked(fd, path_);
}

void output_file::commit() {
    // A second commit, or one after abandon or a move, does nothing; a pipe or device needs no
    // rename.
    if (finished_) return;
    if (!dir_) {
        finished_ = true;
        return;
    }
    if (!written_) {
        abandon();
        return;
    }
    struct stat info;
    // The same identity and size checks as for each block, so the rename never puts another file
    // in place.
    if (::fstatat(dir_->fd(), temporary_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_dev != device_ ||
        info.st_ino != inode_ || static_cast<std::uint64_t>(info.st_size) != bytes_written_)
        fail_replaced(path_);
    // This is released before the rename, because the temporary's name is gone afterwards. A
    // signal in between leaves the temporary for the next run's leftover sweep.
    dir_->release_temporary(slot_);
    // renameat replaces the name in one step, whether the old entry was a file or a link.
    if (::renameat(dir_->fd(), temporary_.c_str(), dir_->fd(), name_.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(dir_->fd(), temporary_.c_str(), 0);
        finished_ = true;
        fail("cannot replace output file", path_, error);
    }
    finished_ = true;
}

void output_file::abandon() noexcept {
    if (finished_) return;
    // This is set first, so a later call (the destructor after an explicit abandon) does nothing.
    finished_ = true;
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!dir_) return;
    dir_->release_temporary(slot_);
    ::unlinkat(dir_->fd(), temporary_.c_str(), 0);
    // A name that existed before the run is left as it was. O_EXCL leaves alone a file someone
    // else created meanwhile, and a failure is ignored because abandon never fails.
    if (!existed_) {
        int fd = ::openat(dir_->fd(), name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace isorates
