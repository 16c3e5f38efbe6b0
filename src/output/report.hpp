#pragma once
#include "state/model_state.hpp"

namespace isorates {

// The five summary records of the general information file and the console line on the highest
// valid temperature.
void write_report(model_state& state);

}  // namespace isorates
