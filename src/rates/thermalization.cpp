/*
 * Finds the lowest grid temperature at which both internal rates between ground state and isomer
 * beat each state's own decay and exceed the age-of-the-universe floor; every comparison is
 * strict.
 */
#include "rates/thermalization.hpp"

#include <algorithm>
#include <cstddef>

namespace isorates {

bool thermalized(double up, double down, double ground_decay, double isomer_decay) {
    return down > isomer_decay && up > ground_decay && down > age_of_universe_rate && up > age_of_universe_rate;
}

std::optional<int> thermalization_kt(const thermalization_rates& r) {
    const std::size_t n =
        std::min({r.ground_to_isomer.size(), r.isomer_to_ground.size(), r.ground_decay.size(), r.isomer_decay.size()});
    // Only indices present in all four tables are scanned; a first hit at index k means kT = k + 1
    // keV.
    for (std::size_t k = 0; k < n; ++k)
        if (thermalized(r.ground_to_isomer[k], r.isomer_to_ground[k], r.ground_decay[k], r.isomer_decay[k]))
            return static_cast<int>(k) + 1;
    return std::nullopt;
}

}  // namespace isorates
