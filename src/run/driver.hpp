#pragma once
#include <string>
#include <vector>

#include "exports/exports.hpp"
#include "figures/figures.hpp"
#include "run/temperature_loop.hpp"
#include "run/trajectory_run.hpp"
#include "state/model_state.hpp"
#include "output/analysis_files.hpp"

namespace isorates {

// What a harness (a test, a benchmark, a fuzzer) may set for a run besides its arguments.
struct run_settings {
    temperature_loop_options loop;
    // Memory the level scheme's tables may take, in bytes; 0: the machine's physical memory.
    long double allocation_ceiling = 0;
    // The files for reaction networks (--export), written before the units are closed.
    export_request exports;
    // The figure scripts (--figures), written after every table is in place.
    figure_request figures;
    // The links, sensitivities and Monte Carlo uncertainty (--links, --sensitivity, --uncertainty).
    analysis_request analysis;
    // The populations along a stellar trajectory (--trajectory).
    trajectory_request trajectory;
};

// The whole run: configuration, level scheme, tables, the temperature loop kT = 1..1000 keV, the
// report, the plot scripts and the exports, then every output unit closed.
void run(model_state& state, const run_settings& settings = {});

// Closes units 20 .. next_unit - 1 in ascending order.
void close_files(model_state& state);

// The run, with every way it can end turned into its exit status: 0 completed, 1 stopped after an
// input-check message, 2 ended by a diagnostic (written to standard error).
int run_to_status(model_state& state, const run_settings& settings = {});

}  // namespace isorates
