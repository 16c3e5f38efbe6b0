#pragma once
// A system call interrupted by a signal before it did anything (EINTR) is simply made again.
#include <cerrno>

namespace isorates {

template <typename Call>
auto retry_on_interrupt(Call&& call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

}  // namespace isorates
