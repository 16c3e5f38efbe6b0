#pragma once
// The command line: GNU long options anywhere among the positional arguments.
//
// Only words that begin with "--" are options; "--" alone ends them, and every word after it is
// positional. A single dash starts no option: "-" selects the command-line mode, "-x" is a file
// name and "-60" a time cut, as they always were. A value follows the option as "--name=value" or
// as the next word ("--name value").
#include <optional>
#include <string>
#include <vector>

namespace isorates {

// What the options ask for. Positional arguments keep their meaning and order.
struct run_options {
    bool help = false;
    bool version = false;
    bool all_paths = false;
    // --method=two-step|all-paths: the rates the exports, figures and Monte Carlo take;
    // --validity-tolerance=F: how far a two-step rate may lie from the all-paths one and count as
    // valid. Texts as typed.
    std::string method, validity_tolerance;
    bool slowest_mode = false;   // --slowest-mode
    std::string export_formats;  // --export=LIST (repeated: the lists joined)
    std::string export_grid;     // --export-grid=FILE
    bool figures = false;        // --figures: a Python script per figure beside the outputs
    std::string figures_kt;      // --figures-kt=KT: the temperature of the level-scheme figure
    // Physics option: equal-spin transitions (J > 0) estimated with multipolarity 1.
    bool lowest_multipole = false;
    // --estimates=POLICY (specified, lowest-multipole, systematics) and --structure=FILE, as typed;
    // --derive-strengths=RIPL_DIR writes the strength table.
    std::string estimates, structure, derive_strengths;
    // --unseen-cap=weakest|off|FRACTION: the cap on a gamma a complete level does not list, for the
    // central network too (as typed).
    std::string unseen_cap;
    // --check SCHEME: read and check that level scheme only; with --time-cut=S the cut in seconds
    // instead of the third value of the scheme's first record. Texts as given; the driver reads them.
    std::optional<std::string> check;
    std::optional<std::string> time_cut;
    // RIPL-3 import (--import-ripl=FILE --nuclide=26Al) and the atlas (--atlas=DIR --output=DIR).
    // Values are kept as typed; the commands check them and say what is wrong.
    std::string import_ripl, nuclide, nmax, emax, spin_policy;  // and time_cut above
    std::string atlas, output, min_half_life, jobs, shard;
    std::string highlight;  // --highlight=KT1:KT2, the range the atlas chart sets apart
    // How far to trust the rates: --links writes the links with their provenance;
    // --sensitivity[=KT,...] the elasticities (no value: the default temperatures);
    // --uncertainty=N --seed=S the Monte Carlo percentiles. Texts as typed.
    bool links = false;
    std::optional<std::string> sensitivity;
    std::string uncertainty, seed;
    // --trajectory=FILE: the populations along a stellar trajectory; --trajectory-start=ground or
    // equilibrium, the population at its first point. Texts as typed.
    std::string trajectory, trajectory_start;
};

struct command_line {
    run_options options;
    std::vector<std::string> positionals;
    std::vector<std::string> given;  // the names of the options given, in order (without "--")
};

// What a command line asks for: one mode; every option given must apply to it.
enum class run_mode { run, check, import_ripl, atlas };

// The parsed command line, or the reason it cannot be parsed (an unknown option, a missing or
// unexpected value, an option of one value given twice), phrased for "isorates: " to precede it
// on standard error.
struct parse_result {
    std::optional<command_line> parsed;
    std::string error;
};

parse_result parse_command_line(const std::vector<std::string>& arguments);

// The "Options:" part of --help, from the table every option is parsed by: each option with its
// syntax and what it does.
std::string options_help();

// The options Python's Scheme.run() passes through to a run, as its keywords (all_paths, ...).
std::vector<std::string> python_run_options();

// The mode of a parsed command line (--check, --import-ripl, --atlas, or a run).
run_mode mode_of(const command_line& line);

// Empty when every option given applies to the mode of the command line; otherwise why not, phrased
// for "isorates: " to precede it: two modes at once, or an option the mode would not use (an option
// that does nothing must not pass without a word).
std::string options_not_applying(const command_line& line);

}  // namespace isorates
