#pragma once
// What one run of the tool knows, in three parts of different lifetimes:
//   decay_network  the nucleus' network (state/decay_network.hpp): a value the engine and the
//                  analyses read, and the only part they see;
//   run_config     what the run was asked for: arguments, files, paths, options;
//   run_context    what the run has open: output units, the table registry, progress, warnings.
// The phases of the command-line run (reading, completing, the temperature loop, the report) take
// the whole record; below them, functions take the part they use.
#include <optional>
#include <string>
#include <vector>

#include "network/decay_network.hpp"
#include "state/input_warnings.hpp"
#include "state/table_registry.hpp"
#include "textio/units.hpp"

namespace isorates {

// What the temperature loop learns about the whole run, updated in one place (write_rate_rows()) as each
// temperature is written: the highest valid temperature and the range of the decay rates there,
// which the report and the decay plot's axes take.
struct run_summary {
    double max_kt = 0;        // highest valid kT so far (keV); 0 when none
    double min_beta = 1e15;   // smallest decay rate of a valid temperature (start: above any)
    double max_beta = 1e-20;  // largest decay rate of a valid temperature (start: below any)

    // The two-step rates judged against the all-paths rates, temperature by temperature in
    // ascending order (with judge_two_step): every effective transition and decay rate and the
    // nucleus' effective rate must agree within validity_tolerance. max_kt above is the specified
    // count of excited pairs, which general_information.txt keeps; these say where the two-step
    // numbers themselves hold.
    bool two_step_judged = false;   // every temperature of the loop was judged
    double agree_kt = 0;            // every rate agrees at each kT up to this one (keV); 0: not at 1 keV
    double depart_kt = 0;           // the first kT at which one departs; 0: none up to 1000 keV
    std::string departing_table;    // the table of the rate that departs first
    double departing_two_step = 0;  // its two-step and its all-paths rate there (1/s)
    double departing_all_paths = 0;
};

struct run_config {
    // Command-line arguments after the program name, fetched by position.
    std::vector<std::string> arguments;

    // Configuration and paths (plain texts, at most 256 characters each).
    std::string init_file;
    std::string decay_file;
    // The level scheme's text when a caller holds it in memory (the Python module): read instead
    // of the file, with decay_file naming it in messages.
    std::optional<std::string> decay_text;
    std::string output_prefix;  // put directly before every output file name
    // --output=DIR: the directory of every output file in place of the one the mode takes (with
    // its slash); empty without the option.
    std::string output_option;
    std::string general_file;
    std::string wk_file;
    // Besides the specified effective rates, also the exact solution over all paths (--all-paths).
    bool all_paths = false;
    // The all-paths rates computed at every temperature of the loop to judge the two-step rates
    // against them, whether or not their tables are written (all_paths).
    bool judge_two_step = true;
    // The largest relative difference |two-step - all-paths| / all-paths at which a two-step rate
    // still counts as valid (--validity-tolerance).
    double validity_tolerance = 0.1;
    // The exports, figures and Monte Carlo were asked for the two-step rates by name
    // (--method=two-step); without it they take the all-paths rates.
    bool two_step_by_name = false;
    // Say on standard error what the rates rest on: how the run estimates (its policy, and for the
    // specified one how the systematics would differ) and where its two-step rates hold; false where
    // a caller says it once for many runs (the atlas, whose table keeps each nuclide's validity).
    bool say_notes = true;
    bool computes_all_paths() const { return all_paths || judge_two_step; }
    // Also the slowest mode of all long-lived levels, a table of its own (--slowest-mode).
    bool slowest_mode_table = false;
    // Memory the level scheme's tables may take, in bytes; 0: the machine's physical memory.
    long double allocation_ceiling = 0;
    // Read and check the level scheme only (--check): no output file, no run console.
    bool check_only = false;
};

struct run_context {
    // Run progress.
    run_summary summary;

    // Output bookkeeping.
    std::int32_t next_unit = 0;
    run_files files;
    table_registry tables;

    units io;
    // What the input checks found, said on standard error (or listed by --check).
    input_warnings warnings;
};

struct model_state : decay_network, run_config, run_context {
    decay_network& network() { return *this; }
    const decay_network& network() const { return *this; }
};

}  // namespace isorates
