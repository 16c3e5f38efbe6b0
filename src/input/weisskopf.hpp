#pragma once
// The completion of a level scheme's gamma rates by estimates (physics/weisskopf.hpp), with its
// log, the Weisskopf file.
#include "physics/weisskopf.hpp"
#include "state/model_state.hpp"

namespace isorates {

// Weisskopf single-particle estimate of the gamma rate between two levels (the upper one is the
// higher-numbered), stored into lambda_transition_wk(first, second).
void estimate_gamma_rate(model_state& state, int first, int second);

// Estimates every downward pair and gives each level without a half-life the sum of its estimates.
void estimate_missing_half_lives(model_state& state);

// Fills in every downward transition without a given branching by its estimate, then turns the
// gamma rates into branching ratios over all of the level's rates.
void complete_gamma_rates(model_state& state);

}  // namespace isorates
