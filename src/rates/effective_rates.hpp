#pragma once
#include "rates/rates_at_kt.hpp"

namespace isorates {

// Effective transition rates between long-lived levels and effective decay rates per channel,
// through at most two short-lived levels, from rates.lambda_kt and the renormalisation factors.
void compute_effective_rates(const model_state& state, const level_classes& classes, rates_at_kt& rates);

// The five effective decay rates of the nucleus from the first two long-lived levels.
void compute_effective_decay_rate(const model_state& state, const level_classes& classes, rates_at_kt& rates);
// The same from any pair of effective tables (the specified ones or the all-paths ones).
void nucleus_decay_rates(const model_state& state, const level_classes& classes,
                         const table2d<double>& transition_effective, const table2d<double>& decay_effective,
                         std::array<double, 6>& rate, bool& no_solution_to_dgl, bool& no_long_lived_level);

// The phases on the model state's own fields at state.kt: thermal excitation, effective rates and
// the nucleus' rate (with its console line when the two-level equations have no real solution).
void calculate_rates(model_state& state);
void calculate_effective_decay_rate(model_state& state);

// Writes the console line that the nucleus' rate of this temperature calls for, if any.
void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates);

}  // namespace isorates
