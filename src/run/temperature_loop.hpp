#pragma once
// The temperature loop kT = 1..1000 keV: the rates of each temperature, then its rows and console
// lines. Temperatures are computed ahead on worker threads; rows and console lines are written in
// temperature order on the calling thread, so the output is the same for any number of threads.
#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// For timing comparisons and tests: the per-temperature kernel and the number of worker threads
// (0: chosen by the loop). No command-line option reaches these, and the output does not depend
// on them.
struct temperature_loop_options {
    void (*compute)(const model_state&, rates_at_kt&) = nullptr;
    int threads = 0;
};

void run_temperature_loop(model_state& state, const temperature_loop_options& options = {});

}  // namespace isorates
