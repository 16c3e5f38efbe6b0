#pragma once
// The rates of one temperature: thermal excitation, renormalisation factors, effective transition
// and decay rates and the nucleus' effective decay rate. Temperatures are independent of each
// other, so each can be computed into its own value and written in order afterwards.
#include <array>
#include <memory>
#include <string>

#include "state/model_state.hpp"

namespace isorates {

struct rate_plan;  // rates/rate_plan.hpp: what the rates of a network share at every temperature

// The exact solution over all paths through the short-lived levels (computed only with
// --all-paths): the same three results as the specified effective rates, kept beside them.
struct all_paths_rates {
    table2d<double> lambda_transition_effective;  // (from, to) between long-lived levels
    table2d<double> lambda_decay_effective;       // (level, channel)
    std::array<double, 6> effective_decay_rate{};  // elements 1..5
    // The rows of the twin decay and transition tables, formatted by the thread that computed
    // them; empty when they are to be formatted on writing.
    std::string formatted_rows;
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
    // The rows of this temperature's decay and transition tables, formatted by the thread that
    // computed them, in the order they are written; empty when they are to be formatted on writing.
    std::string formatted_rows;
    // Pairs (intermediate level i, higher level j) with 10 x lambda_kt(i, j) > lambda(i), counted
    // along with the excitation rates; -1 when the tables were filled some other way.
    int offending_pairs = -1;

    // When false, lambda_kt keeps only the rows of long-lived levels (the rows the effective rates
    // read); the other rows are still computed for the renormalisation factors and the validity
    // count, but not stored, which spares the memory traffic of a level x level table per
    // temperature. The temperature loop clears it unless the all-paths rates need every row.
    bool store_every_excitation_row = true;

    // The temperature-independent part of the calculation, made once for the network of a model
    // state and shared by every value computed from it. It is remade when this value is used with
    // another model state; a network must not change while values computed from it are reused.
    std::shared_ptr<const rate_plan> plan;
    // The plan for which the entries that no temperature writes (below the diagonal of lambda_kt,
    // pairs with a short-lived level in lambda_transition_effective, rows of short-lived levels in
    // lambda_decay_effective) are known to be zero, so that they need no clearing per temperature.
    const rate_plan* cleared_for = nullptr;
    // The tables were just sized and hold nothing but zeros: the first temperature need not clear
    // them (and so never touches the rows it does not write).
    bool fresh_tables = false;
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
