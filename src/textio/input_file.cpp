/*
 * Loads a whole input file into one string under a byte bound, and quotes bytes for error
 * messages. read_bounded refuses an oversized regular file from its stat size before reading
 * anything, refuses pipes and sockets when the bound asks, and otherwise reads 64 KiB blocks to
 * end of file. Every failure after the open closes the descriptor and throws run_failed.
 */
#include "textio/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textio/run_outcome.hpp"
#include "textio/retry.hpp"
#include "textio/run_environment.hpp"

namespace isorates {

namespace {

[[noreturn]] void fail_too_large(const std::string& path, const input_bound& bound) {
    // The bound is shown in whole MiB, rounded down: a bound of 67108864 bytes prints as 64, and
    // one of 1.5 MiB as 1.
    throw run_failed(std::string(bound.what) + " \"" + path + "\" is larger than " + std::to_string(bound.bytes >> 20) +
                     " MiB, " + bound.too_large);
}

}  // namespace

std::string read_bounded(const std::string& path, const input_bound& bound) {
    // Opening a named pipe for reading waits for a writer; without blocking it returns at once,
    // and the pipe is then refused before anything is read.
    const int flags = O_RDONLY | O_CLOEXEC | (bound.pipe_refused ? O_NONBLOCK : 0);
    const int fd = retry_on_interrupt([&] { return ::open(on_disk(path).c_str(), flags); });
    if (fd < 0)
        throw run_failed("cannot open " + std::string(bound.what) + " \"" + path + "\": " + std::strerror(errno));
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    // Only a regular file's st_size is a real length; devices, pipes and a descriptor fstat could
    // not describe are bounded by the read loop instead.
    if (known && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > bound.bytes) {
        ::close(fd);
        fail_too_large(path, bound);
    }
    if (bound.pipe_refused) {
        if (known && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode))) {
            ::close(fd);
            throw run_failed(std::string(bound.what) + " \"" + path +
                             "\" is a named pipe or a socket, not a file (a pipe would hold the run until something "
                             "writes to it): give the path of a file");
        }
        // A device (/dev/zero) is read as a file is, up to the bound, with blocking reads.
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
            // errno is saved first because close may overwrite it.
            const int error = errno;
            ::close(fd);
            throw run_failed("cannot read " + std::string(bound.what) + " \"" + path + "\": " + std::strerror(error));
        }
    }
    std::string data;
    char block[64 * 1024];
    for (;;) {
        // Checked before each read, so exactly bound bytes pass: with a 100 KiB bound, a 100 KiB
        // file reads 64 then 36 KiB and then hits end of file, while a 101 KiB file reaches 101
        // KiB and is refused.
        if (data.size() > bound.bytes) {
            ::close(fd);
            fail_too_large(path, bound);
        }
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw run_failed("cannot read " + std::string(bound.what) + " \"" + path + "\": " + std::strerror(error));
        }
        data.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return data;
}

std::string shown_text(std::string_view value, std::size_t limit) {
    std::string out = "\"";
    for (char c : value.substr(0, limit)) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The unsigned cast makes bytes from 0x80 up compare as large, so a newline becomes \x0a
        // and byte 0xc3 becomes \xc3.
        if (u < 0x20 || u >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    out += value.size() > limit ? "...\"" : "\"";
    return out;
}

}  // namespace isorates
