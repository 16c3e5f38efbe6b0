#pragma once
// Everything a run knows, in one record that every phase takes by reference: configuration and
// paths, the nucleus and its decay channels, the levels, the decay network, the rates of the
// current temperature, the running results and the open output units. Names follow the physics:
// lambda_transition(from, to), lambda_decay(level, channel), and so on.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "state/fixed_text.hpp"
#include "state/input_warnings.hpp"
#include "state/level_id_table.hpp"
#include "state/name_table.hpp"
#include "state/table2d.hpp"
#include "textio/units.hpp"

namespace isorates {

constexpr double ln2 = 0.6931471805599453;
constexpr int max_level_id = 1000000;
constexpr int max_reaction_id = 100;
constexpr int max_element = 200;

struct model_state {
    // Command-line arguments after the program name, fetched by position.
    std::vector<std::string> arguments;

    // Configuration and paths (texts of 256, blank-padded).
    std::string init_file = fixed_text("", path_length);
    std::string decay_file = fixed_text("", path_length);
    std::string rel_path = fixed_text("", path_length);
    double time_cut = 0;
    double lambda_cut = 0;
    std::string general_file = fixed_text("", path_length);
    std::string wk_file = fixed_text("", path_length);
    std::string output_file = fixed_text("", path_length);
    std::string gle_file = fixed_text("", path_length);
    // Element symbol by proton number 0..200 (texts of 20); an entry never filled stays empty.
    std::vector<std::string> element_names = std::vector<std::string>(max_element + 1);
    std::int32_t wk_completion = 0;
    // Besides the specified effective rates, also the exact solution over all paths (--all-paths).
    bool all_paths = false;
    // Physics option (--lowest-multipole): a transition between two levels of equal spin J > 0 is
    // estimated with multipolarity 1 (E1 across a parity change, else M1) instead of getting none.
    bool lowest_multipole = false;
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

    // Decay network.
    std::int32_t number_isomers = 0, number_intermediate = 0;
    table2d<double> lambda_transition, lambda_transition_effective, lambda_kt;
    table2d<double> lambda_decay, lambda_decay_effective;
    table1d<double> stellar_renormalization_factor;
    std::array<double, 6> effective_decay_rate{};  // elements 1..5

    // Run progress.
    double kt = 0;
    double max_kt = 0, min_beta = 0, max_beta = 0;

    // Output bookkeeping.
    std::int32_t unit_counter = 0;
    std::array<std::int32_t, 21> output_unit_generals{};  // elements 1..20
    table2d<std::int32_t> output_unit_transition;
    table2d<std::int32_t> output_unit_decay;  // 0..n by 0..R+20; (0, 0) is the nucleus table
    name_table transition_output_file, decay_output_file;
    // With --all-paths every rate table has an all-paths twin on its own unit plus this offset.
    std::int32_t all_paths_unit_offset = 0;

    units io;
    // What the input checks found, said on standard error (or listed by --check).
    input_warnings warnings;
};

// Long-lived by the test of the rate calculation and the tables (strictly below the cut).
inline bool is_long_lived(const model_state& s, int level) { return s.lambda(level) < s.lambda_cut; }

}  // namespace isorates
