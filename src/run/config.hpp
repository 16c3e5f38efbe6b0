#pragma once
#include "state/model_state.hpp"

namespace isorates {

// Configuration from the command line, the prompt, an init file or the level scheme file itself;
// isomer time cut and lambda_cut; element symbols; the general information and Weisskopf files.
void configure_run(model_state& state);

// Argument n (1-based) as its field of 300 characters reads it: cut after 300, without trailing
// blanks; empty when there are fewer arguments.
std::string fetch_argument(const model_state& state, int n);

}  // namespace isorates
