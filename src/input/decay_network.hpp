#pragma once
#include "state/model_state.hpp"

namespace isorates {

// Reads the level scheme, creates the network tables, completes the rates with Weisskopf
// estimates, turns branchings into partial rates and writes the level overview.
void initdecay(model_state& state);

}  // namespace isorates
