#pragma once
// The one way this program shares work out over threads: a fixed number of workers, this thread
// among them, each taking the next index in turn. Temperatures, drawn networks and nuclides are
// independent of each other, so the order in which they are taken does not change any result.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace isorates {

// Beyond this many workers the memory traffic of the tables of one temperature, not the cores,
// sets the pace.
inline constexpr int max_workers = 8;

// The workers a job may use when its caller does not say: one per core, 2 when the machine does
// not tell, at most max_workers and at most `jobs` (at least 1).
inline int default_workers(std::size_t jobs) {
    const unsigned cores = std::thread::hardware_concurrency();
    const int wanted = cores == 0 ? 2 : static_cast<int>(std::min<unsigned>(cores, max_workers));
    return static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(wanted), jobs)));
}

// Runs job(worker, index) for index = 0..count-1 on `workers` workers (worker 0 is this thread;
// job must be safe to call from several threads at once for different workers). Where the system
// refuses a thread, the workers already started and this one share the work. The first exception
// a job throws stops every worker before its next index and is rethrown here once all have
// stopped; so is `stop` when it turns true. Returns false when stopped before every index was
// taken.
template <class Job>
bool parallel_for(int workers, std::size_t count, const Job& job, const std::atomic<bool>* stop = nullptr) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(static_cast<std::size_t>(std::max(workers, 1)));
    auto stopped = [&] {
        return failed.load(std::memory_order_relaxed) || (stop != nullptr && stop->load(std::memory_order_relaxed));
    };
    auto work = [&](std::size_t w) {
        try {
            for (std::size_t k; !stopped() && (k = next.fetch_add(1)) < count;) job(w, k);
        } catch (...) {
            errors[w] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < errors.size(); ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those started and this one share the work
        }
    }
    work(0);
    for (std::thread& thread : threads) thread.join();
    for (const std::exception_ptr& error : errors)
        if (error) std::rethrow_exception(error);
    return next.load() >= count;
}

}  // namespace isorates
