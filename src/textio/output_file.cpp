#include "textio/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "state/run_outcome.hpp"

namespace isorates {
namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
    throw run_failed(what + " \"" + path + "\": " + std::strerror(error));
}

int open_checked(const std::string& path, int flags, const char* what) {
    int fd;
    do {
        // Non-blocking, so that an output path that is a named pipe nobody reads ends the run with
        // a diagnostic instead of waiting forever; regular files and devices are not affected.
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            // The tool never creates directories: say which one is missing.
            const std::size_t slash = path.rfind('/');
            const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
            struct stat info;
            if (::stat(dir.c_str(), &info) != 0)
                throw run_failed(std::string(what) + " \"" + path + "\": " + std::strerror(error) +
                                 "; the output directory \"" + dir + "\" does not exist: create it first");
        }
        fail(what, path, error);
    }
    return fd;
}

void close_checked(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) fail("cannot close output file", path, errno);
}

}  // namespace

output_file::output_file(std::string path, bool hold_descriptor) : path_(std::move(path)) {
    // Open without truncation: a missing file appears now, an existing one is left as it is.
    int fd = open_checked(path_, O_WRONLY | O_CREAT, "cannot open output file");
    if (!hold_descriptor) {
        close_checked(fd, path_);
        return;
    }
    // Once open, a pipe with a reader is written like any file: blocks wait for the reader.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot open output file", path_, error);
    }
    fd_ = fd;
}

output_file::output_file(output_file&& other) noexcept
    : path_(std::move(other.path_)), buffer_(std::move(other.buffer_)), reserve_(other.reserve_),
      fd_(std::exchange(other.fd_, -1)), written_(other.written_) {}

output_file& output_file::operator=(output_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        path_ = std::move(other.path_);
        buffer_ = std::move(other.buffer_);
        reserve_ = other.reserve_;
        fd_ = std::exchange(other.fd_, -1);
        written_ = other.written_;
    }
    return *this;
}

output_file::~output_file() {
    if (fd_ >= 0) ::close(fd_);
}

void output_file::write_all(int fd) {
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("cannot write output file", path_, errno);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

void output_file::flush() {
    // A file that receives no record keeps whatever it held before the run.
    if (buffer_.empty()) return;
    if (fd_ >= 0) {
        // The first block cuts the old content (only a regular file has any to cut).
        struct stat info;
        if (!written_ && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd_, 0) != 0)
            fail("cannot write output file", path_, errno);
        write_all(fd_);
    } else {
        int flags = O_WRONLY | O_CREAT | (written_ ? O_APPEND : O_TRUNC);
        int fd = open_checked(path_, flags, "cannot write output file");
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
    struct stat held, named;
    const bool same = ::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
                      held.st_dev == named.st_dev && held.st_ino == named.st_ino;
    if (!same && written_) {
        ::close(fd);
        throw run_failed("output file \"" + path_ + "\" was removed or replaced during the run: its records are lost");
    }
    close_checked(fd, path_);
}

}  // namespace isorates
