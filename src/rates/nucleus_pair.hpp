#pragma once
// The nucleus' effective decay rate is taken from the first two long-lived levels of its network:
// the fast level F (the larger decay constant) and the slow level S, coupled by the effective
// rates A = F -> S and B = S -> F and decaying with DF and DS, the sums of their effective decay
// rates over the channels:
//   dN(F)/dt = -(A + DF) N(F) + B N(S),   dN(S)/dt = A N(F) - (B + DS) N(S).
// Two estimates of its rate:
//   two-state bound  B DF / (DF + A) + DS   (S decays directly and through F),
//   equilibrium      (DF B/A + DS) / (1 + B/A)   (F and S in equilibrium, N(F) : N(S) = B : A);
// the nucleus table takes the smaller of the two. With a single long-lived level every member is
// that level's own total decay rate. The nucleus rate, its elasticities and its split over the
// channels all take the pair and the branch from here, so they describe the same thing.
#include <cmath>
#include <vector>

#include "network/decay_network.hpp"
#include "network/table2d.hpp"

namespace isorates {

struct nucleus_members {
    // The pair F and S (level numbers), when the network has two long-lived levels.
    int fast = 0, slow = 0;
    // Else the one long-lived level; 0 when there is none.
    int single = 0;
    bool pair() const { return fast != 0; }
};

// The members of the nucleus rate among `long_lived` (ascending): the first two, when the network
// counts at least two isomers; the first alone when it counts one.
inline nucleus_members nucleus_members_of(const decay_network& network, const std::vector<int>& long_lived) {
    nucleus_members m;
    if (network.number_isomers >= 2 && long_lived.size() >= 2) {
        const int p = long_lived[0], q = long_lived[1];
        m.fast = network.lambda(p) > network.lambda(q) ? p : q;
        m.slow = m.fast == p ? q : p;
    } else if (network.number_isomers >= 1 && !long_lived.empty()) {
        m.single = long_lived[0];
    }
    return m;
}

// The branch the nucleus table takes: the equilibrium where it is the smaller estimate, or where
// the two-state bound is not a number.
inline bool takes_equilibrium(double two_state_bound, double equilibrium) {
    return two_state_bound > equilibrium || std::isnan(two_state_bound);
}

// The nucleus' effective decay rate split over the decay channels, in the same picture: with
// DF,c and DS,c the rates of F and S into channel c,
//   two-state bound:  B DF,c / (DF + A) + DS,c
//   equilibrium:      (DF,c B/A + DS,c) / (1 + B/A)
// on the branch the nucleus table takes; with one long-lived level its own rate into the channel.
// The channels add up to the nucleus' rate.
void split_nucleus_rate(const decay_network& network, const std::vector<int>& long_lived,
                        const table2d<double>& transition, const table2d<double>& decay,
                        std::vector<double>& per_channel);

}  // namespace isorates
