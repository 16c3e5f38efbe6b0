#pragma once
// Two commands on top of the run: the RIPL-3 importer (--import-ripl) and the atlas of astromers
// (--atlas), which imports and runs every nuclide of a RIPL-3 library that has a long-lived
// excited level, in parallel and inside this process, into one directory per nuclide plus a
// table (atlas.csv) and a chart (atlas.svg) of the whole library.
#include <string>

#include "chart/atlas_uncertainty.hpp"
#include "exports/exports.hpp"
#include "run/options.hpp"
#include "network/estimate_settings.hpp"

namespace isorates {

// --import-ripl=FILE --nuclide=X: the level scheme on standard output; returns the exit status
// (2 with a message on standard error, and nothing on standard output, when it cannot).
int run_import_command(const command_line& line);

struct atlas_settings {
    std::string ripl_dir, output_dir;
    double min_half_life = 1.0;  // selection and isomer time cut (s)
    int nmax = 0;                // 0: every level up to RIPL's completeness limit
    int jobs = 0;                // 0: every core
    int shard = 1, shards = 1;   // this run takes nuclides shard, shard + shards, ... (from 1)
    // --estimates: how every run completes the links RIPL-3 does not give. The atlas's own default
    // is the measured systematics; a plain run's stays the specified completion.
    estimate_policy estimates = estimate_policy::systematics;
    export_request exports;                         // --export: every nuclide run into DIR/network
    std::string export_text;                        // --export (and its grid) as given, for the completion marks
    bool figures = false;                           // --figures: the chart script beside the table
    double highlight_low = 8, highlight_high = 30;  // --highlight: the s-process range (keV)
    atlas_sampling sampling;                        // --uncertainty, --seed: the thermalization temperature's band
};

struct atlas_outcome {
    int nuclides = 0, ran = 0, skipped = 0, failed = 0;
    // Nuclides whose two-step rates were judged against their all-paths rates, and of them those
    // whose two-step rates depart somewhere from 1 to 1000 keV (their rows' two_step_valid_to_kT).
    int judged = 0, departing = 0;
    // With --uncertainty: the rows with a band, and those whose central thermalization temperature
    // lies outside the 2.5-97.5 % band of its samples (two-step, all paths).
    int banded = 0, outside_two_step = 0, outside_all_paths = 0;
    std::string csv_path, svg_path;
};

// The atlas with checked settings; throws run_failed for what ends it as a whole (no RIPL files,
// an output directory that cannot be made or written). Progress goes to standard error.
atlas_outcome run_atlas(const atlas_settings& settings);

// --atlas=RIPL_DIR --output=DIR ...: checks the options, runs the atlas; returns the exit status.
int run_atlas_command(const command_line& line);

// The exit status of --import-ripl or --atlas when the command line asks for one of them, -1 when
// it asks for an ordinary run (the options were checked against the mode before).
int run_ripl_command(const command_line& line);

}  // namespace isorates
