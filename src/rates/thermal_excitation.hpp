#pragma once
#include "rates/rate_workspace.hpp"
#include "rates/rates_at_kt.hpp"

namespace isorates {

// Excitation rates by detailed balance from the downward gamma rates, and for every level the
// share of its own decay among all its ways out, at temperature rates.kt; each row is formed in
// the workspace's row buffers.
void compute_thermal_excitation(const decay_network& state, rates_at_kt& rates, rate_workspace& workspace);

}  // namespace isorates
