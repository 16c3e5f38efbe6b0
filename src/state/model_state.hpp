#pragma once
// Everything a run knows, in one record that every phase takes by reference: configuration and
// paths, the nucleus and its decay channels, the levels, the decay network, the running results
// and the open output units. The rates of a temperature are a value of their own (rates_at_kt). Names follow the physics:
// lambda_transition(from, to), lambda_decay(level, channel), and so on.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/estimate_settings.hpp"
#include "state/fixed_text.hpp"
#include "state/input_warnings.hpp"
#include "state/level_id_table.hpp"
#include "state/link_provenance.hpp"
#include "state/table_registry.hpp"
#include "state/table2d.hpp"
#include "textio/units.hpp"

namespace isorates {

constexpr double ln2 = 0.6931471805599453;
constexpr int max_level_id = 1000000;
constexpr int max_reaction_id = 100;
constexpr int max_element = 200;

// What the temperature loop learns about the whole run, updated in one place (output()) as each
// temperature is written: the highest valid temperature and the range of the decay rates there,
// which the report and the decay plot's axes take.
struct run_summary {
    double max_kt = 0;        // highest valid kT so far (keV); 0 when none
    double min_beta = 1e15;   // smallest decay rate of a valid temperature (start: above any)
    double max_beta = 1e-20;  // largest decay rate of a valid temperature (start: below any)
};

struct model_state {
    // Command-line arguments after the program name, fetched by position.
    std::vector<std::string> arguments;

    // Configuration and paths (plain texts, at most 256 characters each).
    std::string init_file;
    std::string decay_file;
    // The level scheme's text when a caller holds it in memory (the Python module): read instead
    // of the file, with decay_file naming it in messages.
    std::optional<std::string> decay_text;
    std::string rel_path;  // put directly before every output file name
    // --output=DIR: the directory of every output file in place of the one the mode takes (with
    // its slash); empty without the option.
    std::string output_option;
    double time_cut = 0;
    double lambda_cut = 0;
    std::string general_file;
    std::string wk_file;
    // Element symbol by proton number 0..200 (at most 20 characters); none for a proton number
    // the symbols file did not give.
    std::vector<std::optional<std::string>> element_names = std::vector<std::optional<std::string>>(max_element + 1);
    // Besides the specified effective rates, also the exact solution over all paths (--all-paths).
    bool all_paths = false;
    // Also the slowest mode of all long-lived levels, a table of its own (--slowest-mode).
    bool slowest_mode_table = false;
    // Memory the level scheme's tables may take, in bytes; 0: the machine's physical memory.
    long double allocation_ceiling = 0;
    // Physics option (--lowest-multipole): a transition between two levels of equal spin J > 0 is
    // estimated with multipolarity 1 (E1 across a parity change, else M1) instead of getting none.
    // Set with every policy but `specified` (see estimates below); kept as its own flag because the
    // checks of the scheme and the atlas's runs take it directly.
    bool lowest_multipole = false;
    // How the links without a given branching are estimated, and the run's structure file.
    estimate_settings estimates;
    // Read and check the level scheme only (--check): no output file, no run console.
    bool check_only = false;

    // Nucleus and channels.
    std::int32_t z = 0, n = 0, a = 0;
    std::int32_t number_reaction_types = 0;
    std::vector<std::int32_t> internal_reaction_id = std::vector<std::int32_t>(max_reaction_id + 1, 0);  // 1..100
    table1d<std::int32_t> z_product, n_product;
    table1d<double> e_product;

    // Levels.
    std::int32_t number_levels = 0;
    level_id_table internal_level_id;  // 0..1000000, created by initdecay
    table1d<double> e_level, j_level, p_level, g_level, lambda;
    table2d<double> transition, decay, lambda_transition_wk;
    // Whether the scheme gives the level's half-life (index 1..n), noted by init_wk before it gives
    // the others the sum of their estimates.
    std::vector<bool> half_life_given;
    // Where each downward gamma rate lambda_transition(i, j), i > j, comes from; set by the
    // completion (get_rates_wk). Entries on and above the diagonal are unused.
    table2d<link_provenance> gamma_provenance;

    // The classes of the levels when they are not to follow lambda (index 1..n; empty: they
    // follow lambda): a network drawn by the Monte Carlo keeps the classes of the central
    // network, since a sample moves rates, not which levels are isomers. 1: long-lived,
    // -1: short-lived, 0: neither (a decay constant that is not a number).
    std::vector<signed char> level_class;

    // Decay network.
    std::int32_t number_isomers = 0, number_intermediate = 0;
    table2d<double> lambda_transition, lambda_decay;

    // Run progress.
    run_summary summary;

    // Output bookkeeping.
    std::int32_t unit_counter = 0;
    run_files files;
    table_registry tables;

    units io;
    // What the input checks found, said on standard error (or listed by --check).
    input_warnings warnings;
};

// The classes of a level by its decay constant against lambda_cut = ln 2 / time cut, in one place.
//
// A sampled network (state.level_class not empty) keeps the classes it was given instead.
//
// Long-lived (ground state, isomer): strictly below the cut. These levels get rate tables and are
// the sources and targets of the effective rates.
inline bool is_long_lived(const model_state& s, int level) {
    return s.level_class.empty() ? s.lambda(level) < s.lambda_cut : s.level_class[static_cast<std::size_t>(level)] > 0;
}
// Short-lived (intermediate): at or above the cut. Paths pass through these levels, and the
// validity of a temperature is judged by their excitation. A level whose decay constant is not a
// number is neither long- nor short-lived.
inline bool is_short_lived(const model_state& s, int level) {
    return s.level_class.empty() ? s.lambda(level) >= s.lambda_cut : s.level_class[static_cast<std::size_t>(level)] < 0;
}
// The level overview of the Weisskopf file and the counts of the report (number_isomers) take a
// level exactly at the cut as an isomer: the one place where "at or below" counts.
inline bool counts_as_isomer_in_overview(const model_state& s, int level) { return s.lambda(level) <= s.lambda_cut; }

}  // namespace isorates
