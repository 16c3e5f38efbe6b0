#pragma once
// Where the two-step rates hold: each temperature's two-step rates against the all-paths rates of
// the same network, and the one line a run says about it on standard error.
#include <string>

#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// Rates below this (1/s) by both methods are not judged: one event in 1e30 s, some 1e12 ages of
// the universe, moves no abundance in a star (the export grids leave such rates aside too).
inline constexpr double negligible_rate = 1e-30;

// Whether a two-step rate agrees with the all-paths rate of the same link within `tolerance`,
// relative to the all-paths rate (the exact one); both below negligible_rate agree.
bool two_step_agrees(double two_step, double all_paths, double tolerance);

// Judges the rates of rates.kt (called in ascending order of kT, after the rows are written):
// the first temperature at which any effective transition or decay rate, or the nucleus'
// effective rate, departs ends the range in state.summary. Does nothing without the all-paths
// rates or once a rate has departed.
void judge_two_step(model_state& state, const rates_at_kt& rates);

// The line for standard error after the temperature loop: that the two-step tables leave out
// longer paths, up to which kT they agree with the all-paths rates, and which rate departs first.
// Empty when the run did not judge them.
std::string two_step_validity_note(const model_state& state);

// "agree with the all-paths rates within 10 % up to kT = 24 keV", or the words for none and all.
std::string two_step_agreement_text(const run_summary& summary, double tolerance);

}  // namespace isorates
