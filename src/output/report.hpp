#pragma once
#include "state/model_state.hpp"

namespace isorates {

// The five summary records of the general information file and the console line on the highest
// valid temperature.
void make_general_output(model_state& state);

}  // namespace isorates
