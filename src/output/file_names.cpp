/*
 * Builds output names from the nuclide stem, zero-padded level numbers, element symbols and one
 * common "_wk.dat" suffix, and joins a stored name to the run's output prefix.
 */
#include "output/file_names.hpp"

#include <cstdio>

#include "platform/wrapping.hpp"

namespace isorates {

std::string element_symbol_field(const decay_network& state, std::int32_t z) {
    return fixed_text(element_symbol(state, z), symbol_length);
}

// Every table holds rates of the network completed by Weisskopf estimates: "_wk".
std::string table_suffix(const decay_network&) { return "_wk.dat"; }

std::string decay_table_name(const decay_network& state, int level, int channel) {
    // A product is named only by its mass number Z + N and its element symbol, so two channels
    // with equal mass and symbol yield the same table name.
    std::int32_t product_mass = wrapping_add(state.z_product(channel), state.n_product(channel));
    return nuclide_stem(state) + "_level_" + padded_number(level) + "_to_" + padded_number(product_mass) +
           element_symbol(state, state.z_product(channel)) + "_effective_decay" + table_suffix(state);
}

std::string transition_table_name(const decay_network& state, int from, int to) {
    return nuclide_stem(state) + "_level_" + padded_number(from) + "_to_level_" + padded_number(to) +
           "_effective_transition" + table_suffix(state);
}

std::string nucleus_table_name(const decay_network& state) {
    return nuclide_stem(state) + "_effective_lifetime" + table_suffix(state);
}

// Plot scripts use the symbol followed by the unpadded mass number rather than the nuclide stem.
std::string transition_plot_name(const decay_network& state) {
    return element_symbol(state, state.z) + std::to_string(state.a) + "_1_2.gle";
}

std::string decay_plot_name(const decay_network& state) {
    return element_symbol(state, state.z) + std::to_string(state.a) + "_beta.gle";
}

std::string output_path(const run_config& state, const std::string& name) {
    return path_text(state.output_prefix + name, "output file");
}

}  // namespace isorates
