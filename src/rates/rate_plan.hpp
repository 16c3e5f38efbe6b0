#pragma once
// What the rates of one decay network share at every temperature, worked out once: the level
// classes, the detailed-balance coefficients of every excitation, and the branchings of the
// short-lived levels laid out for the path sums. Each stored value is the very product or
// difference that the per-temperature formulas would form first, so using it changes no bit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rates/rates_at_kt.hpp"
#include "network/table2d.hpp"

namespace isorates {

struct balanced_chain_plan;  // rates/all_paths.hpp

struct rate_plan {
    std::uint64_t revision = 0;   // the value of the network the plan was made from
    bool with_all_paths = false;  // it holds the balanced chain of the all-paths rates
    int levels = 0, channels = 0;
    double lambda_cut = 0;

    level_classes classes;  // long-lived and short-lived levels, ascending

    // Excitation from lower level j to every higher level i > j, packed row after row (row j
    // starts at excitation_start[j] and holds i = j + 1..levels in order):
    //   coefficient = (g(i) x lambda_transition(i, j)) / g(j), energy_gap = e(j) - e(i),
    // so that lambda_kt(j, i) = coefficient x exp(energy_gap / kT). A pair that no gamma rate
    // excites holds coefficient 0 and energy_gap -infinity: it gives exactly the +0 that the
    // table would hold anyway.
    std::vector<std::size_t> excitation_start;  // 1..levels + 1
    // (Zeroed storage: every entry is written once when the plan is made, so none is cleared first.)
    std::vector<double, zeroed_allocator<double>> coefficient, energy_gap;

    // Per level: 1 when the validity count looks at its row (lambda >= lambda_cut).
    std::vector<char> counted_row;  // 1..levels
    // Per level: 1 for a long-lived level, whose row of lambda_kt the effective rates read.
    std::vector<char> long_lived_row;  // 1..levels

    // Path sums over the short-lived levels, in their own numbering a = 0..short_count - 1.
    // Target columns c: the long-lived levels in ascending order, then the channels.
    int short_count = 0, long_count = 0, columns = 0;
    // branch[a * columns + c]: branching of short-lived level a into column c.
    std::vector<double> branch;
    // cascade row b holds b(k, l) for l = short-lived b and k = every short-lived a > b, packed:
    // cascade[cascade_start[b] + (a - b - 1)].
    std::vector<std::size_t> cascade_start;
    std::vector<double, zeroed_allocator<double>> cascade;
    // Every branching that enters a path sum is at most safe_magnitude in size (no NaN, no
    // infinity): then a zero factor makes a zero term that can be left out of a sum.
    bool branchings_bounded = true;

    // With --all-paths: the gamma rates of the balanced absorbing chain, laid out once.
    std::shared_ptr<const balanced_chain_plan> balanced_chain;
};

// The plan for `network`, made now unless `rates` already carries the plan of that value of it
// (its revision) for the methods `rates` asks for.
const rate_plan& plan_for(const decay_network& state, rates_at_kt& rates);

// Beyond this magnitude a bracket of branchings and renormalisation factors could overflow;
// below it, with every factor finite, every bracket is finite.
constexpr double safe_magnitude = 1e100;

}  // namespace isorates
