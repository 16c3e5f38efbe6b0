#pragma once
// A run along a stellar trajectory (--trajectory=FILE): the trajectory read and checked before
// anything else, then, after the rate tables, the populations written beside them.
#include <optional>
#include <string>

#include "state/model_state.hpp"
#include "trajectory/trajectory.hpp"

namespace isorates {

struct trajectory_request {
    std::optional<trajectory> path;  // none: no trajectory asked for
    trajectory_start start = trajectory_start::ground;
};

// Takes --trajectory and --trajectory-start; the reason they cannot be taken (empty when they can),
// phrased for "isorates: " to precede it. Reads the trajectory file.
std::string take_trajectory_options(const std::string& file, const std::string& start, trajectory_request& request);

// The names of the files (output prefix not included).
std::string trajectory_file_name(const decay_network& network);
std::string freezeout_file_name(const decay_network& network);

// Follows the nucleus along the trajectory and writes its files; the verdict on standard error.
void write_trajectory(model_state& state, const trajectory_request& request);

}  // namespace isorates
