/*
 * Routes a run's relative paths and standard streams through a thread-local pointer to the current
 * run_environment. scoped_run_environment installs one and puts the previous one back when
 * destroyed, so scopes nest per thread and must end in reverse order. With no environment, or an
 * empty field, paths pass through unchanged and text goes through stdio.
 */
#include "textio/run_environment.hpp"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace isorates {

namespace {

// Per thread: two runs of one process (two Python threads) each keep their own.
thread_local const run_environment* current = nullptr;

}  // namespace

// Only the address is kept, so `environment` must outlive this scope.
scoped_run_environment::scoped_run_environment(const run_environment& environment) : previous_(current) {
    current = &environment;
}

scoped_run_environment::~scoped_run_environment() { current = previous_; }

std::string on_disk(const std::string& path) {
    // An absolute path, or any path when there is no directory, is returned unchanged.
    if (current == nullptr || current->directory.empty() || (!path.empty() && path.front() == '/')) return path;
    // An empty path stands for the run's directory itself.
    if (path.empty()) return current->directory;
    // The slash is added only when the directory lacks one, so no separator is doubled.
    return current->directory + (current->directory.back() == '/' ? "" : "/") + path;
}

bool write_standard_output(std::string_view text) {
    if (current != nullptr && current->standard_output) {
        if (current->standard_output(text)) return true;
        // The sink reports only false, so EIO is set for callers that read errno.
        errno = EIO;
        return false;
    }
    const std::size_t n = std::fwrite(text.data(), 1, text.size(), stdout);
    // Success needs both a full write and a successful flush.
    return n == text.size() && std::fflush(stdout) == 0;
}

void write_standard_error(std::string_view text) {
    if (current != nullptr && current->standard_error) {
        current->standard_error(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void print_standard_error(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    // The copy is needed because the sizing call to vsnprintf uses up `arguments`.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // A format error (negative length) or an empty result writes nothing.
    if (length > 0) {
        std::vector<char> text(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, again);
        write_standard_error(std::string_view(text.data(), static_cast<std::size_t>(length)));
    }
    va_end(again);
}

}  // namespace isorates
