#pragma once
// The slowest mode of a nucleus: the effective decay rate of the whole system of its long-lived
// levels. Their populations N follow dN/dt = -A N, with A(i, i) the total rate out of level i
// (its transitions to the other long-lived levels and its decays) and A(i, j) = -(rate j -> i).
// At late times the populations decay together with the eigenvalue of A of smallest magnitude.
//
// Its columns sum to the decay rates, so A is a (column diagonally dominant) M-matrix and its
// inverse is non-negative. The eigenvalue is found without cancellation, which matters when the
// modes lie many orders of magnitude apart (an isomer and a ground state of 1e10 years): A^-1 is
// formed by elimination in which every pivot is a decay rate plus rates to the levels not yet
// eliminated (Grassmann, Taksar and Heyman), never a difference, and the largest eigenvalue of
// the non-negative A^-1 from its powers, formed by repeated squaring.
#include <vector>

#include "rates/rates_at_kt.hpp"

namespace isorates {

// The slowest-mode rate (1/s) of n levels with transition rates rate(i -> j) = transition[i * n +
// j] (the diagonal ignored) and decay rates decay[i], all >= 0. 0 when the system keeps some
// population forever (no decay reachable); NaN when a rate is not a number or n = 0.
double slowest_mode_rate(int n, const std::vector<double>& transition, const std::vector<double>& decay);

// The slowest mode of a run's long-lived levels from one pair of effective tables (the specified
// ones or the all-paths ones): transitions between long-lived levels and the sums of their decay
// rates over the channels.
double nucleus_slowest_mode(const decay_network& state, const level_classes& classes,
                            const table2d<double>& transition_effective, const table2d<double>& decay_effective);

}  // namespace isorates
