/*
 * Hands out network revision numbers: each call gives a new one, from 1 up, across threads.
 */
#include "network/decay_network.hpp"

#include <atomic>

namespace isorates {

std::uint64_t network_revision::next() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace isorates
