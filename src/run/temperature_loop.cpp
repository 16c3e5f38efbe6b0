#include "run/temperature_loop.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "output/all_paths_tables.hpp"
#include "platform/parallel_for.hpp"
#include "output/rate_tables.hpp"
#include "output/slowest_mode_table.hpp"
#include "rates/rate_plan.hpp"
#include "run/progress.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

constexpr int temperature_steps = 1000;

// Work of one temperature in rough operations: an exponential per pair of levels, and per pair of
// short-lived levels one term for every long-lived target and channel.
double work_per_temperature(const model_state& state) {
    const double n = state.number_levels;
    const double columns = 2.0 + state.number_reaction_types;  // at least two long-lived targets
    return n * n / 2 * 8 + n * n / 2 * columns;
}

// Bytes of the tables one computed temperature holds.
double bytes_per_temperature(const model_state& state) {
    const double n = state.number_levels;
    const double tables = state.computes_all_paths() ? 4 : 2;
    return 8 * (tables * n * n + 2 * n * (state.number_reaction_types + 2));
}

int worker_count(const model_state& state, const temperature_loop_options& options) {
    if (options.threads > 0) return options.threads;
    // Below this the threads would cost more than they save.
    if (work_per_temperature(state) < 2e4) return 1;
    return default_workers(static_cast<std::size_t>(temperature_steps));
}

using kernel = void (*)(const decay_network&, rates_at_kt&, rate_workspace&);

void end_if_cancelled(const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) throw run_failed("interrupted");
}

using observer = std::function<void(const model_state&, const rates_at_kt&)>;

// One temperature after the other on this thread.
void run_in_sequence(model_state& state, kernel compute, progress_meter& progress, const std::atomic<bool>* cancel,
                     const observer& observe) {
    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(state, rates, state.computes_all_paths());
    rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
    for (int step = 1; step <= temperature_steps; ++step) {
        end_if_cancelled(cancel);
        rates.kt = static_cast<double>(step);
        compute(state, rates, workspace);
        report_nucleus_rate_lines(state, rates);
        write_rate_rows(state, rates);
        write_slowest_mode_row(state, rates);  // only with --slowest-mode
        if (observe) observe(state, rates);
        progress.update(step);
    }
}

// Worker threads compute the temperatures ahead, in ascending order, into a ring of values; this
// thread writes each one as soon as it is ready, strictly in temperature order, so the tables,
// max_kt, min_beta, max_beta and the console lines come out exactly as one thread makes them.
// The ring holds only a few temperatures, so memory does not grow with the run.
class temperatures_ahead {
public:
    temperatures_ahead(const model_state& state, kernel compute, int workers, int slots)
        : state_(state),
          compute_(compute),
          ring_(static_cast<std::size_t>(slots)),
          ready_(static_cast<std::size_t>(slots), 0),
          errors_(static_cast<std::size_t>(slots)) {
        for (rates_at_kt& rates : ring_) {
            size_rates(state, rates, state.computes_all_paths());
            rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
        }
        // One plan of the network for every slot, made once here rather than by each slot.
        plan_for(state, ring_.front());
        for (rates_at_kt& rates : ring_) rates.plan = ring_.front().plan;
        threads_.reserve(static_cast<std::size_t>(workers));
        try {
            for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // The system gives no more threads (a process limit, an address-space limit too small
            // for another stack): the ones started do the work; with none, the caller computes on
            // its own thread.
            if (threads_.empty()) throw no_threads{};
        } catch (...) {
            stop();
            throw;
        }
    }
    // No worker thread could be started.
    struct no_threads {};
    ~temperatures_ahead() { stop(); }
    temperatures_ahead(const temperatures_ahead&) = delete;
    temperatures_ahead& operator=(const temperatures_ahead&) = delete;

    // The rates of `step`, once computed; valid until release(step).
    const rates_at_kt& wait_for(int step) {
        const std::size_t slot = slot_of(step);
        std::unique_lock<std::mutex> lock(mutex_);
        ready_changed_.wait(lock, [&] { return ready_[slot] != 0; });
        if (errors_[slot]) std::rethrow_exception(errors_[slot]);
        return ring_[slot];
    }
    void release(int step) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_[slot_of(step)] = 0;
            written_ = step;
        }
        slot_freed_.notify_all();
    }

private:
    std::size_t slot_of(int step) const { return static_cast<std::size_t>(step - 1) % ring_.size(); }

    void work() {
        const int slots = static_cast<int>(ring_.size());
        rate_workspace workspace;  // this worker's, whichever slot it computes into
        for (;;) {
            int step;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (stopping_ || next_step_ > temperature_steps) return;
                step = next_step_++;
                // The slot is free once the temperature it held before has been written.
                slot_freed_.wait(lock, [&] { return stopping_ || written_ >= step - slots; });
                if (stopping_) return;
            }
            const std::size_t slot = slot_of(step);
            rates_at_kt& rates = ring_[slot];
            rates.kt = static_cast<double>(step);
            try {
                compute_(state_, rates, workspace);
                format_table_rows(state_, rates, rates.formatted_rows);
                format_all_paths_rows(state_, rates, rates.all_paths.formatted_rows);
            } catch (...) {
                errors_[slot] = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready_[slot] = 1;
            }
            ready_changed_.notify_all();
        }
    }

    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        slot_freed_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        threads_.clear();
    }

    const model_state& state_;
    kernel compute_;
    std::vector<rates_at_kt> ring_;
    std::vector<char> ready_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable ready_changed_, slot_freed_;
    int next_step_ = 1;
    int written_ = 0;
    bool stopping_ = false;
};

}  // namespace

void run_temperature_loop(model_state& state, const temperature_loop_options& options) {
    // On standard error, only when it is a terminal.
    progress_meter progress(options.show_progress ? temperature_steps : 0);
    const kernel compute = options.compute != nullptr ? options.compute : static_cast<kernel>(&compute_rates);
    const int workers = worker_count(state, options);
    if (workers <= 1) {
        run_in_sequence(state, compute, progress, options.cancel, options.observe);
        return;
    }
    // A few temperatures ahead per worker, as far as about 64 MB of tables allow.
    const double budget = 64.0 * 1024 * 1024;
    const int affordable = static_cast<int>(std::min(budget / bytes_per_temperature(state), 1e6));
    // At least one per worker; one more so that a worker need not wait while a row is written,
    // unless a single temperature's tables are already larger than the budget.
    const int least = affordable >= 1 ? workers + 1 : workers;
    const int slots = std::max(least, std::min(4 * workers, affordable));
    std::optional<temperatures_ahead> ahead;
    try {
        ahead.emplace(state, compute, workers, slots);
    } catch (const temperatures_ahead::no_threads&) {
        ahead.reset();
    } catch (const std::bad_alloc&) {
        ahead.reset();  // the ring of temperatures does not fit; one temperature at a time may
    }
    if (!ahead) {
        run_in_sequence(state, compute, progress, options.cancel, options.observe);
        return;
    }
    for (int step = 1; step <= temperature_steps; ++step) {
        end_if_cancelled(options.cancel);
        const rates_at_kt& rates = ahead->wait_for(step);
        report_nucleus_rate_lines(state, rates);
        write_rate_rows(state, rates);
        write_slowest_mode_row(state, rates);  // only with --slowest-mode
        if (options.observe) options.observe(state, rates);
        ahead->release(step);
        progress.update(step);
    }
}

bool sweep_temperatures(const model_state& state, const std::vector<double>& kts,
                        const temperature_sweep_options& options,
                        const std::function<void(std::size_t, const rates_at_kt&)>& take) {
    const std::size_t count = kts.size();
    if (count == 0) return true;
    temperature_loop_options as_loop;
    as_loop.threads = options.threads;
    const int workers =
        static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(worker_count(state, as_loop)), count));
    // One plan for every worker, made here once.
    rates_at_kt first;
    size_rates(state, first, state.all_paths);
    first.store_every_excitation_row = options.every_excitation_row;
    plan_for(state, first);
    // Worker 0 (this thread) takes `first`, each other worker a value of its own on the same plan.
    std::vector<rates_at_kt> own(static_cast<std::size_t>(std::max(0, workers - 1)));
    std::vector<rate_workspace> workspaces(static_cast<std::size_t>(workers));
    for (rates_at_kt& rates : own) {
        size_rates(state, rates, state.all_paths);
        rates.store_every_excitation_row = options.every_excitation_row;
        rates.plan = first.plan;
    }
    return parallel_for(
        workers, count,
        [&](std::size_t w, std::size_t k) {
            rates_at_kt& rates = w == 0 ? first : own[w - 1];
            rates.kt = kts[k];
            compute_rates(state, rates, workspaces[w]);
            take(k, rates);
        },
        options.cancel);  // false: cancelled before every temperature was taken
}

}  // namespace isorates
