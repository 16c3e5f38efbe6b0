#pragma once
// The rates of one temperature: thermal excitation, renormalisation factors, effective transition
// and decay rates and the nucleus' effective decay rate. Temperatures are independent of each
// other, so each can be computed into its own value and written in order afterwards.
#include <array>

#include "state/model_state.hpp"

namespace isorates {

// The exact solution over all paths through the short-lived levels (computed only with
// --all-paths): the same three results as the specified effective rates, kept beside them.
struct all_paths_rates {
    table2d<double> lambda_transition_effective;  // (from, to) between long-lived levels
    table2d<double> lambda_decay_effective;       // (level, channel)
    std::array<double, 6> effective_decay_rate{};  // elements 1..5
};

struct rates_at_kt {
    double kt = 0;
    table2d<double> lambda_kt;                    // (from, to), only from < to non-zero
    table1d<double> stellar_renormalization_factor;
    table2d<double> lambda_transition_effective;  // (from, to) between long-lived levels
    table2d<double> lambda_decay_effective;       // (level, channel)
    std::array<double, 6> effective_decay_rate{};  // elements 1..5
    bool no_solution_to_dgl = false;              // negative discriminant at this kT
    bool no_long_lived_level = false;             // the three-integer line is due
    all_paths_rates all_paths;                    // filled only when state.all_paths
};

// Sizes the tables of `rates` for the level scheme of `state`.
void size_rates(const model_state& state, rates_at_kt& rates);

// Computes everything for rates.kt from the completed decay network in `state`.
void compute_rates(const model_state& state, rates_at_kt& rates);

// The long-lived and the short-lived levels of the network, each in ascending order.
struct level_classes {
    std::vector<int> long_lived, short_lived;
};
level_classes classify_levels(const model_state& state);

}  // namespace isorates
