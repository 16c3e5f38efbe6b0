#include "output/rate_tables.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "output/all_paths_tables.hpp"
#include "output/file_names.hpp"
#include "rates/effective_rates.hpp"
#include "rates/rate_plan.hpp"
#include "run/progress.hpp"

namespace isorates {

int open_table(model_state& state, const std::string& name, const char* header) {
    state.output_file = fixed_text(output_path(state, name), path_length);
    std::string path(trimmed(state.output_file));
    state.io.console(record().text("Output file: ").text(path));
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    state.io.write(unit, record().text(header));
    ++state.unit_counter;
    return unit;
}

namespace {

int open_plot_script(model_state& state, const std::string& name, const char* label, int element) {
    state.gle_file = fixed_text(output_path(state, name), path_length);
    std::string path(trimmed(state.gle_file));
    state.io.console(record().text(label).text(path));
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    state.output_unit_generals[element] = unit;
    ++state.unit_counter;
    return unit;
}

// max(x, y) and min(x, y) as the running extremes take them: y when y beats x or x is not a
// number, else x.
double larger(double x, double y) { return (y > x || std::isnan(x)) ? y : x; }
double smaller(double x, double y) { return (x > y || std::isnan(x)) ? y : x; }

// One row as a free-format record of two doubles writes it: a blank, the kT field, a blank, the
// value field. The kT field is the same for every table of a temperature and is formed once.
void append_row(std::string& text, const std::string& kt_field, double value) {
    text.push_back(' ');
    text.append(kt_field);
    text.push_back(' ');
    append_real(text, value);
    text.push_back('\n');
}

}  // namespace

void initoutput(model_state& state) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) {
            std::string name = decay_table_name(state, i, r);
            state.decay_output_file.set(i, r, name);
            state.output_unit_decay(i, r) = open_table(state, name, decay_header);
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int j = 1; j <= n; ++j) {
            if (j == i || !is_long_lived(state, j)) continue;
            std::string name = transition_table_name(state, i, j);
            state.transition_output_file.set(i, j, name);
            state.output_unit_transition(i, j) = open_table(state, name, transition_header);
        }
    }
    state.output_unit_decay(0, 0) = open_table(state, nucleus_table_name(state), nucleus_header);
    open_plot_script(state, transition_plot_name(state), "Gle file 1-2: ", 2);
    open_plot_script(state, decay_plot_name(state), "Gle file beta: ", 3);
    open_all_paths_tables(state);  // only with --all-paths
}

void output(model_state& state, const rates_at_kt& rates) {
    const int n = state.number_levels;
    const double kt = rates.kt;

    // Valid temperature: at most one pair (intermediate level, higher level) whose thermal
    // excitation exceeds a tenth of the intermediate level's decay constant.
    // The rate calculation counts them along with the excitation rates; rates handed over from
    // the model state's own fields are counted here.
    int offending = rates.offending_pairs;
    if (offending < 0) offending = 0;
    for (int i = 1; i <= n && offending <= 1 && rates.offending_pairs < 0; ++i) {
        const double lambda = state.lambda(i);
        if (!(lambda >= state.lambda_cut)) continue;
        const double* up = rates.lambda_kt.row(i);
        for (int j = i + 1; j <= n; ++j)
            if (10 * up[j] > lambda) ++offending;
    }
    if (offending <= 1 && kt > state.max_kt) state.max_kt = kt;

    thread_local std::string formatted_here;
    const std::string* rows = &rates.formatted_rows;
    if (rows->empty()) {
        format_table_rows(state, rates, formatted_here);
        rows = &formatted_here;
    }
    // The next row of the text, in the order it was formatted.
    std::size_t at = 0;
    auto next_row = [&] {
        const std::size_t end = rows->find('\n', at) + 1;
        std::string_view row(rows->data() + at, end - at);
        at = end;
        return row;
    };
    for_each_rate_table(
        state,
        [&](int i, int r) {
            const double rate = rates.lambda_decay_effective(i, r);
            state.io.write_line(state.output_unit_decay(i, r), next_row());
            if (kt <= state.max_kt) state.max_beta = larger(rate, state.max_beta);
            if (kt <= state.max_kt) state.min_beta = smaller(rate, state.min_beta);
        },
        [&](int i, int j) { state.io.write_line(state.output_unit_transition(i, j), next_row()); });
    const auto& rate = rates.effective_decay_rate;
    state.io.write(state.output_unit_decay(0, 0),
                   record().real(kt).real(rate[3]).real(ln2 / rate[3]).real(rate[4]).real(rate[5]));
    write_all_paths_rows(state, rates);  // only with --all-paths
}

void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text) {
    text.clear();
    std::string kt_field;
    append_real(kt_field, rates.kt);
    for_each_rate_table(
        state, [&](int i, int r) { append_row(text, kt_field, rates.lambda_decay_effective(i, r)); },
        [&](int i, int j) { append_row(text, kt_field, rates.lambda_transition_effective(i, j)); });
}

void output(model_state& state) {
    rates_at_kt rates;
    rates.kt = state.kt;
    rates.lambda_kt = std::move(state.lambda_kt);
    rates.lambda_transition_effective = std::move(state.lambda_transition_effective);
    rates.lambda_decay_effective = std::move(state.lambda_decay_effective);
    rates.effective_decay_rate = state.effective_decay_rate;
    output(state, rates);
    state.lambda_kt = std::move(rates.lambda_kt);
    state.lambda_transition_effective = std::move(rates.lambda_transition_effective);
    state.lambda_decay_effective = std::move(rates.lambda_decay_effective);
}

temperature_loop_options& temperature_loop_overrides() {
    static temperature_loop_options options;
    return options;
}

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
    const double tables = state.all_paths ? 4 : 2;
    return 8 * (tables * n * n + 2 * n * (state.number_reaction_types + 2));
}

int worker_count(const model_state& state) {
    const temperature_loop_options& options = temperature_loop_overrides();
    if (options.threads > 0) return options.threads;
    // Below this the threads would cost more than they save.
    if (work_per_temperature(state) < 2e4) return 1;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 2 : static_cast<int>(std::min(cores, 8u));
}

using kernel = void (*)(const model_state&, rates_at_kt&);

// One temperature after the other on this thread.
void run_in_sequence(model_state& state, kernel compute, progress_meter& progress) {
    rates_at_kt rates;
    size_rates(state, rates);
    rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
    for (int step = 1; step <= temperature_steps; ++step) {
        state.kt = static_cast<double>(step);
        rates.kt = state.kt;
        compute(state, rates);
        report_nucleus_rate_lines(state, rates);
        output(state, rates);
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
        : state_(state), compute_(compute), ring_(static_cast<std::size_t>(slots)),
          ready_(static_cast<std::size_t>(slots), 0), errors_(static_cast<std::size_t>(slots)) {
        for (rates_at_kt& rates : ring_) {
            size_rates(state, rates);
            rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
        }
        // One plan of the network for every slot, made once here rather than by each slot.
        plan_for(state, ring_.front());
        for (rates_at_kt& rates : ring_) rates.plan = ring_.front().plan;
        threads_.reserve(static_cast<std::size_t>(workers));
        try {
            for (int w = 0; w < workers; ++w) threads_.emplace_back([this] { work(); });
        } catch (...) {
            stop();
            throw;
        }
    }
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
                compute_(state_, rates);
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

void run_temperature_loop(model_state& state) {
    progress_meter progress(temperature_steps);  // on standard error, only when it is a terminal
    const temperature_loop_options& options = temperature_loop_overrides();
    const kernel compute = options.compute != nullptr ? options.compute : &compute_rates;
    const int workers = worker_count(state);
    if (workers <= 1) {
        run_in_sequence(state, compute, progress);
        return;
    }
    // A few temperatures ahead per worker, as far as about 64 MB of tables allow.
    const double budget = 64.0 * 1024 * 1024;
    const int affordable = static_cast<int>(std::min(budget / bytes_per_temperature(state), 1e6));
    // At least one per worker; one more so that a worker need not wait while a row is written,
    // unless a single temperature's tables are already larger than the budget.
    const int least = affordable >= 1 ? workers + 1 : workers;
    const int slots = std::max(least, std::min(4 * workers, affordable));
    temperatures_ahead ahead(state, compute, workers, slots);
    for (int step = 1; step <= temperature_steps; ++step) {
        const rates_at_kt& rates = ahead.wait_for(step);
        state.kt = static_cast<double>(step);
        report_nucleus_rate_lines(state, rates);
        output(state, rates);
        ahead.release(step);
        progress.update(step);
    }
}

}  // namespace isorates
