#pragma once
// The rates of one temperature: thermal excitation, renormalisation factors, effective transition
// and decay rates and the nucleus' effective decay rate. Temperatures are independent of each
// other, so each can be computed into its own value and written in order afterwards.
#include <array>
#include <memory>
#include <string>

#include "network/decay_network.hpp"

namespace isorates {

struct rate_plan;  // rates/rate_plan.hpp: what the rates of a network share at every temperature

// The effective decay rate of the nucleus from its first two long-lived levels: the fast level F
// (the larger decay constant) and the slow level S, coupled by the effective rates A = F -> S and
// B = S -> F and decaying with DF and DS, the sums of their effective decay rates over channels:
//   dN(F)/dt = -(A + DF) N(F) + B N(S),   dN(S)/dt = A N(F) - (B + DS) N(S).
// With a single long-lived level every member is that level's own total decay rate.
struct nucleus_rates {
    double two_state_bound = 0;  // S decays directly and through F: B DF / (DF + A) + DS
    double equilibrium = 0;      // F and S in equilibrium, N(F) : N(S) = B : A: (DF B/A + DS) / (1 + B/A)
    double effective = 0;        // the smaller of the two (a number where only one is): the table's rate
    double slow = 0;             // the slow eigen-rate of the equations, which rules at late times
    double fast = 0;             // the fast eigen-rate
};

// The exact solution over all paths through the short-lived levels (computed only with
// --all-paths): the same three results as the specified effective rates, kept beside them.
struct all_paths_rates {
    table2d<double> lambda_transition_effective;  // (from, to) between long-lived levels
    table2d<double> lambda_decay_effective;       // (level, channel)
    nucleus_rates nucleus;
    // The rows of the twin decay and transition tables, formatted by the thread that computed
    // them; empty when they are to be formatted on writing.
    std::string formatted_rows;
};

struct rates_at_kt {
    double kt = 0;
    table2d<double> lambda_kt;  // (from, to), only from < to non-zero
    table1d<double> stellar_renormalization_factor;
    table2d<double> lambda_transition_effective;  // (from, to) between long-lived levels
    table2d<double> lambda_decay_effective;       // (level, channel)
    nucleus_rates nucleus;
    bool negative_discriminant = false;  // the pair's equations have no real eigen-rates (rounding)
    bool no_long_lived_level = false;    // no pair and no single long-lived level to take the rate from
    all_paths_rates all_paths;           // filled only when with_all_paths
    // The rows of this temperature's decay and transition tables, formatted by the thread that
    // computed them, in the order they are written; empty when they are to be formatted on writing.
    std::string formatted_rows;
    // Pairs (intermediate level i, higher level j) with 10 x lambda_kt(i, j) > lambda(i), counted
    // along with the excitation rates.
    int offending_pairs = 0;

    // When false, lambda_kt keeps only the rows of long-lived levels (the rows the effective rates
    // read); the other rows are still computed for the renormalisation factors and the validity
    // count, but not stored, which spares the memory traffic of a level x level table per
    // temperature. The temperature loop clears it unless the all-paths rates need every row.
    bool store_every_excitation_row = true;
    // Also the exact rates over all paths (the two-step rates are always computed): the methods
    // this value is asked to hold, set when it is sized.
    bool with_all_paths = false;

    // The temperature-independent part of the calculation, made once for a network and shared by
    // every value computed from it. It is remade when this value is used with another network, or
    // another revision of it (a copy, or one whose rates were changed and revised).
    std::shared_ptr<const rate_plan> plan;
    // The plan for which the entries that no temperature writes (below the diagonal of lambda_kt,
    // pairs with a short-lived level in lambda_transition_effective, rows of short-lived levels in
    // lambda_decay_effective) are known to be zero, so that they need no clearing per temperature.
    const rate_plan* cleared_for = nullptr;
    // The tables were just sized and hold nothing but zeros: the first temperature need not clear
    // them (and so never touches the rows it does not write).
    bool fresh_tables = false;
};

// Sizes the tables of `rates` for the level scheme of `network`, to hold the two-step rates and,
// with `with_all_paths`, the exact rates over all paths too.
void size_rates(const decay_network& network, rates_at_kt& rates, bool with_all_paths);

// Computes everything for rates.kt from the completed decay network in `state`, in the working
// memory of the calling worker (rates/rate_workspace.hpp; one per thread, kept across temperatures).
struct rate_workspace;
void compute_rates(const decay_network& state, rates_at_kt& rates, rate_workspace& workspace);
// The same in working memory of its own: for a single temperature (a loop keeps a workspace).
void compute_rates(const decay_network& state, rates_at_kt& rates);

// The long-lived and the short-lived levels of the network, each in ascending order.
struct level_classes {
    std::vector<int> long_lived, short_lived;
};
level_classes classify_levels(const decay_network& state);

}  // namespace isorates
