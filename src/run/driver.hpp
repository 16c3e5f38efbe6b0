#pragma once
#include <string>
#include <vector>

#include "output/exports.hpp"
#include "state/model_state.hpp"

namespace isorates {

// The whole run: configuration, level scheme, tables, the temperature loop kT = 1..1000 keV, the
// report and the plot scripts, then every output unit closed.
void run(model_state& state);
// The same, then the files of `exports` (--export) before the units are closed.
void run(model_state& state, const export_request& exports);

// Closes units 20 .. unit_counter - 1 in ascending order.
void close_files(model_state& state);

// Process entry: runs with the given arguments (after the program name) and returns the exit
// status: 0 completed, 1 stopped after an input-check message, 2 ended by a diagnostic.
int run_process(const std::vector<std::string>& arguments);

}  // namespace isorates
