#pragma once
// The command line: the options read and checked, then one of the modes run (a nucleus' run,
// --check, --derive-strengths, --import-ripl, --atlas), each ending in the process's exit status.
#include <string>
#include <vector>

#include "run/driver.hpp"

namespace isorates {

// Process entry: runs with the given arguments (after the program name) and returns the exit
// status: 0 completed, 1 stopped after an input-check message, 2 ended by a diagnostic.
int run_process(const std::vector<std::string>& arguments, const run_settings& settings = {});

// The same inside another program (the Python module): the process is left as it is (no signal
// handlers taken over: the host keeps its own, and interrupts through the settings' cancel flags),
// and the run's directory and standard streams are those of this thread's run_environment.
int run_command(const std::vector<std::string>& arguments, const run_settings& settings = {});

}  // namespace isorates
