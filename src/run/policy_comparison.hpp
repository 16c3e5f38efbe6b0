#pragma once
// What a run that estimates as specified would give if it estimated by the systematics (the
// atlas's default): the same scheme completed both ways, and the thermalization temperatures of
// ground state and first isomer compared, for one line on standard error.
#include <string>

#include "state/model_state.hpp"

namespace isorates {

// The line for standard error, or empty when the run does not estimate as specified (its own
// estimates note says how it does), was read from a structure file, or has no ground state and
// isomer to compare, or was read from anything but its text or a regular file. Reads the scheme
// again twice, without writing a file.
std::string systematics_note(const model_state& state);

}  // namespace isorates
