#pragma once
// The temperature loop kT = 1..1000 keV: the rates of each temperature, then its rows and console
// lines. Temperatures are computed ahead on worker threads; rows and console lines are written in
// temperature order on the calling thread, so the output is the same for any number of threads.
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "rates/rate_workspace.hpp"
#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// For timing comparisons, tests and the atlas: the per-temperature kernel, the number of worker
// threads (0: chosen by the loop) and the progress line. No command-line option reaches these,
// and the output does not depend on them.
struct temperature_loop_options {
    void (*compute)(const decay_network&, rates_at_kt&, rate_workspace&) = nullptr;
    int threads = 0;
    // Whether the loop may draw its progress line (on a terminal): not where several runs share
    // the process, as in the atlas.
    bool show_progress = true;
    // Set by a caller that can be interrupted while it waits (the Python module on Ctrl-C): the
    // loop ends at the next temperature with run_failed, its workers joined. Null: never.
    const std::atomic<bool>* cancel = nullptr;
    // Shown the rates of each temperature after its rows are written, in temperature order and on
    // the calling thread: for a caller that keeps a few of them in memory rather than read the
    // tables back (the atlas). Empty: nobody looks.
    std::function<void(const model_state&, const rates_at_kt&)> observe;
};

void run_temperature_loop(model_state& state, const temperature_loop_options& options = {});

}  // namespace isorates

namespace isorates {

// The rates at any list of temperatures for a caller that keeps them in memory instead of tables
// (the Python module): the same kernel as the loop, on worker threads that share one rate plan.
struct temperature_sweep_options {
    int threads = 0;  // 0: chosen by the work per temperature, as in the loop
    // Keep every row of the thermal excitation rates (lambda_kt), not only the long-lived ones.
    bool every_excitation_row = true;
    const std::atomic<bool>* cancel = nullptr;  // checked before each temperature
};

// Computes rates.kt = kts[k] for every k and hands each to take(k, rates) on the thread that
// computed it, in no fixed order and from several threads at once (take must only touch what
// belongs to k). Returns false when `cancel` ended it early; an exception of a temperature is
// rethrown here after every worker has stopped.
bool sweep_temperatures(const model_state& state, const std::vector<double>& kts,
                        const temperature_sweep_options& options,
                        const std::function<void(std::size_t, const rates_at_kt&)>& take);

}  // namespace isorates
