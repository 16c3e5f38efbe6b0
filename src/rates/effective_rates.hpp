#pragma once
#include "rates/rate_workspace.hpp"
#include "rates/rates_at_kt.hpp"

namespace isorates {

// Effective transition rates between long-lived levels and effective decay rates per channel,
// through at most two short-lived levels, from rates.lambda_kt and the renormalisation factors;
// the path sums are formed in `space`.
void compute_effective_rates(const decay_network& state, rates_at_kt& rates, path_sum_space& space);

// The nucleus' rates from the first two long-lived levels of the specified effective tables.
void compute_effective_decay_rate(const decay_network& state, const level_classes& classes, rates_at_kt& rates);

// The nucleus' rates from any pair of effective tables (the specified ones or the all-paths ones).
struct nucleus_rate_result {
    nucleus_rates rates;
    bool negative_discriminant = false;  // rounding made (A + DF - B - DS)^2 / 4 + A B negative
    bool no_long_lived_level = false;
};
nucleus_rate_result nucleus_decay_rates(const decay_network& state, const level_classes& classes,
                                        const table2d<double>& transition_effective,
                                        const table2d<double>& decay_effective);

}  // namespace isorates
