#include "textio/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
    if (fd < 0) fail(what, path, errno);
    return fd;
}

void close_checked(int fd, const std::string& path) {
    if (::close(fd) != 0 && errno != EINTR) fail("cannot close output file", path, errno);
}

}  // namespace

output_file::output_file(std::string path) : path_(std::move(path)) {
    // Open without truncation: a missing file appears now, an existing one is left as it is.
    int fd = open_checked(path_, O_WRONLY | O_CREAT, "cannot open output file");
    close_checked(fd, path_);
}

void output_file::flush() {
    // A file that receives no record keeps whatever it held before the run.
    if (buffer_.empty()) return;
    int flags = O_WRONLY | O_CREAT | (written_ ? O_APPEND : O_TRUNC);
    int fd = open_checked(path_, flags, "cannot write output file");
    const char* data = buffer_.data();
    std::size_t left = buffer_.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            fail("cannot write output file", path_, error);
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    close_checked(fd, path_);
    written_ = true;
    buffer_.clear();
}

}  // namespace isorates
