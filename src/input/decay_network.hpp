#pragma once
#include "state/model_state.hpp"

namespace isorates {

// Reads the level scheme, creates the network tables, completes the rates with Weisskopf
// estimates, turns branchings into partial rates and writes the level overview.
void set_up_network(model_state& state);

// set_up_network without the level overview, in its two steps: the ID maps preset and the level scheme
// read; then the network tables created, completed by Weisskopf estimates and checked (the check
// mode's way in, which looks at the scheme between the two and writes no file).
void read_level_scheme(model_state& state);
void complete_network(model_state& state);
void build_network(model_state& state);

}  // namespace isorates
