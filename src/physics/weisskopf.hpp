#pragma once
// The Weisskopf single-particle estimate of a gamma transition's rate, and the multipole a photon
// between two levels carries: the formulas every estimate of the completion, the strength
// systematics and the Monte Carlo's draws rest on.
#include <memory>

#include "network/decay_network.hpp"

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
// The same for spins and parities given as values (a spin the Monte Carlo drew); `equal_spin_rule`:
// equal spins J > 0 take L = 1.
lowest_multipole_of_pair lowest_multipole_of_spins(double j_hi, double p_hi, double j_lo, double p_lo,
                                                   bool equal_spin_rule);

// The nuclear radius R = 1.26 fm A^(1/3), in m.
double nuclear_radius(int mass_number);

class multipole_factors;

// The single-particle rate of photons of one nucleus, for the many pairs of levels of a large
// scheme: what depends only on the multipolarity and its kind is kept from one pair to the next,
// each the very value the formula forms, so it changes no bit.
class weisskopf_estimator {
public:
    explicit weisskopf_estimator(int mass_number);
    ~weisskopf_estimator();
    weisskopf_estimator(const weisskopf_estimator&) = delete;
    weisskopf_estimator& operator=(const weisskopf_estimator&) = delete;
    // The rate (1/s, strength 1 W.u.) of a photon of `energy_mev` and multipolarity L >= 1.
    double rate(double energy_mev, double multipolarity, bool electric);

private:
    double radius_;
    std::unique_ptr<multipole_factors> factors_;
};

}  // namespace isorates
