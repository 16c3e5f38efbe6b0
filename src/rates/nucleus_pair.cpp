/*
 * Splits the nucleus' decay rate among the reaction channels. The branch between the two-state
 * bound and the equilibrium estimate is chosen once, from the total decay rates of the pair. Each
 * channel's share then takes that channel's own rates in place of the totals.
 */
#include "rates/nucleus_pair.hpp"

#include <algorithm>

namespace isorates {

void split_nucleus_rate(const decay_network& network, const std::vector<int>& long_lived,
                        const table2d<double>& transition, const table2d<double>& decay,
                        std::vector<double>& per_channel) {
    const int channels = network.number_reaction_types;
    // A negative channel count gives an empty vector. With neither a pair nor a single level,
    // every share stays 0.
    per_channel.assign(static_cast<std::size_t>(std::max(channels, 0)), 0.0);
    auto total_decay = [&](int level) {
        double sum = 0.0;
        for (int r = 1; r <= channels; ++r) sum = sum + decay(level, r);
        return sum;
    };
    const nucleus_members members = nucleus_members_of(network, long_lived);
    if (members.pair()) {
        const int fast = members.fast, slow = members.slow;
        const double a = transition(fast, slow), b = transition(slow, fast);
        const double df = total_decay(fast), ds = total_decay(slow);
        const double ratio = b / a;
        const double two_state_bound = b * df / (df + a) + ds;
        const double equilibrium = (df * ratio + ds) / (1 + ratio);
        const bool equilibrium_branch = takes_equilibrium(two_state_bound, equilibrium);
        for (int r = 1; r <= channels; ++r) {
            const double dfc = decay(fast, r), dsc = decay(slow, r);
            // Each formula is linear in dfc and dsc, so without rounding the shares add up to the
            // chosen total. For example, a = b = 1, fast channels 1.5 and 0.5, and ds = 0 give 0.5
            // + 0.167 = 0.667.
            per_channel[static_cast<std::size_t>(r - 1)] =
                equilibrium_branch ? (dfc * ratio + dsc) / (1 + ratio) : b * dfc / (df + a) + dsc;
        }
    } else if (members.single != 0) {
        for (int r = 1; r <= channels; ++r) per_channel[static_cast<std::size_t>(r - 1)] = decay(members.single, r);
    }
}

}  // namespace isorates
