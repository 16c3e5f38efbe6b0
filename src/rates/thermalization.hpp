#pragma once
// The thermalization temperature of a ground state g and an isomer m: the lowest kT of the grid
// (1..1000 keV) at which the internal transitions between them dominate their destruction:
//     lambda_eff(m -> g) > sum_r lambda_eff(m, r)   and   lambda_eff(g -> m) > sum_r lambda_eff(g, r),
// both rates also above one per age of the universe, 1 / 13.8 Gyr = 2.30e-18 /s (a stable ground
// state and an isomer decaying only by gammas would otherwise count as thermalized at 1 keV, on
// rates of 1e-200 /s). The atlas's columns, the figures and the Monte Carlo's bands all judge it
// here.
#include <optional>
#include <vector>

namespace isorates {

inline constexpr double age_of_universe_rate = 2.30e-18;  // 1/s

// The rates of the four tables at kT = 1..n keV (index kT - 1).
struct thermalization_rates {
    std::vector<double> ground_to_isomer, isomer_to_ground, ground_decay, isomer_decay;
};

// The condition at one temperature: up = lambda_eff(g -> m), down = lambda_eff(m -> g), and the
// decays of g and m summed over their channels.
bool thermalized(double up, double down, double ground_decay, double isomer_decay);

// The thermalization temperature in keV, or nothing when the condition never holds on the grid.
std::optional<int> thermalization_kt(const thermalization_rates& rates);

}  // namespace isorates
