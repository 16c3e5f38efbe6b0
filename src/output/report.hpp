#pragma once
#include "state/model_state.hpp"

namespace isorates {

// The five summary records of the general information file and the console line on the highest
// valid temperature.
void write_report(model_state& state);

// With --output the directory may hold several nuclei (a network directory), each run replacing
// general_information.txt and the Weisskopf log, whose names do not say the nucleus: once the run's
// files are in place, both are kept also in <DIR>/<AAAXx>/ (created when missing), where only a
// run of the same nucleus replaces them, and standard error says so. Does nothing without --output.
void keep_nucleus_report(const model_state& state);

}  // namespace isorates
