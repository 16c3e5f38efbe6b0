#pragma once
// The atlas with --uncertainty=N [--seed=S]: for each isomer row, the thermalization temperature
// (both methods) at 16, 50 and 84 % over N networks drawn as the Monte Carlo of a run draws them
// (sample k of a nuclide is the same network in the atlas as in a run of its scheme with the same
// seed), and the share of the all-paths rates g -> m and m -> g at kT = 30 keV resting on
// estimated links (the sum of their elasticities).
//
// A sample's thermalization temperature is the first kT of the grid at which the condition of
// thermalization_kt holds; it is found from the central network's temperature outwards, by steps
// that double until the condition changes and then by bisection, so a sample costs the rates of
// a few temperatures rather than of all 1000. The search takes the condition, once met, to hold up
// to the next temperature it tries: a window where it holds and fails again, narrower than the
// search's step, can be stepped over.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "chart/atlas_table.hpp"
#include "state/model_state.hpp"

namespace isorates {

struct atlas_sampling {
    int samples = 0;  // 0: no uncertainty columns
    std::uint64_t seed = 1;
};

// The first kT (1..1000 keV) at which `holds` is true, searched from `start` (nothing: from
// 1000 keV) outwards as described above; nothing when it does not hold at 1000 keV.
std::optional<int> first_kt_from(std::optional<int> start, const std::function<bool(int)>& holds);

// Sets the uncertainty of each row of `rows`: rows[k] is ground state 1 and isomer isomers[k] of
// the completed network `central`, with its central thermalization temperatures; isomers[k] = 0
// for a row that has none computed (the ground state is not long-lived), left without.
void sample_atlas_rows(const model_state& central, const atlas_sampling& sampling, const std::vector<int>& isomers,
                       std::vector<atlas_row>& rows);

}  // namespace isorates
