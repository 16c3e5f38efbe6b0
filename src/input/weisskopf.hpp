#pragma once
#include "state/model_state.hpp"

namespace isorates {

// Double factorial x!! of a double: 1 below 2, else (x - 2)!! x.
double double_factorial(double x);

// The Weisskopf single-particle rate (1/s, strength 1 W.u.) of a photon of `energy_mev` and
// multipolarity L >= 1, electric or magnetic, in a nucleus of mass number A: the very formula of
// the completion, for the strength systematics.
double weisskopf_rate(int mass_number, double energy_mev, double multipolarity, bool electric);

// The lowest multipole a photon from level hi down to level lo carries by their spins and parities
// (order 0: none), with the run's rule for equal spins: the multipolarity every estimate uses.
// `photon_rule`: the rule of physics for equal spins J > 0 (L = 1) whatever the run's policy, for
// naming the multipolarity of a link the scheme gives.
struct lowest_multipole_of_pair {
    double order = 0;
    bool electric = false;
};
lowest_multipole_of_pair lowest_multipole(const decay_network& state, int hi, int lo, bool photon_rule = false);

// Weisskopf single-particle estimate of the gamma rate between two levels (the upper one is the
// higher-numbered), stored into lambda_transition_wk(first, second).
void get_weisskopf(model_state& state, int first, int second);

// Estimates every downward pair and gives each level without a half-life the sum of its estimates.
void init_wk(model_state& state);

// Fills in every downward transition without a given branching by its estimate, then turns the
// gamma rates into branching ratios over all of the level's rates.
void get_rates_wk(model_state& state);

}  // namespace isorates
