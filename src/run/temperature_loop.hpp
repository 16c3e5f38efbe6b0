#pragma once
// The temperature loop kT = 1..1000 keV: the rates of each temperature, then its rows and console
// lines. Temperatures are computed ahead on worker threads; rows and console lines are written in
// temperature order on the calling thread, so the output is the same for any number of threads.
#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// For timing comparisons, tests and the atlas: the per-temperature kernel, the number of worker
// threads (0: chosen by the loop) and the progress line. No command-line option reaches these,
// and the output does not depend on them.
struct temperature_loop_options {
    void (*compute)(const model_state&, rates_at_kt&) = nullptr;
    int threads = 0;
    // Whether the loop may draw its progress line (on a terminal): not where several runs share
    // the process, as in the atlas.
    bool show_progress = true;
};

void run_temperature_loop(model_state& state, const temperature_loop_options& options = {});

}  // namespace isorates
