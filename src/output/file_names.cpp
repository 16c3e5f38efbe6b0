#include "output/file_names.hpp"

#include <cstdio>

#include "state/wrapping.hpp"

namespace isorates {

std::string padded_number(std::int32_t value) {
    char text[16];
    if (value < 0)
        std::snprintf(text, sizeof text, "-%03lld", -static_cast<long long>(value));
    else
        std::snprintf(text, sizeof text, "%03d", value);
    return text;
}

std::string element_symbol(const decay_network& state, std::int32_t z) {
    if (z < 0 || z > max_element) return "NN";
    const std::optional<std::string>& entry = state.element_names[static_cast<std::size_t>(z)];
    return entry ? *entry : "NN";
}

std::string element_symbol_field(const decay_network& state, std::int32_t z) {
    return fixed_text(element_symbol(state, z), symbol_length);
}

// Every table holds rates of the network completed by Weisskopf estimates: "_wk".
std::string table_suffix(const decay_network&) { return "_wk.dat"; }

std::string decay_table_name(const decay_network& state, int level, int channel) {
    std::int32_t product_mass = wrapping_add(state.z_product(channel), state.n_product(channel));
    return padded_number(state.a) + element_symbol(state, state.z) + "_level_" + padded_number(level) + "_to_" +
           padded_number(product_mass) + element_symbol(state, state.z_product(channel)) + "_effective_decay" +
           table_suffix(state);
}

std::string transition_table_name(const decay_network& state, int from, int to) {
    return padded_number(state.a) + element_symbol(state, state.z) + "_level_" + padded_number(from) + "_to_level_" +
           padded_number(to) + "_effective_transition" + table_suffix(state);
}

std::string nucleus_table_name(const decay_network& state) {
    return padded_number(state.a) + element_symbol(state, state.z) + "_effective_lifetime" + table_suffix(state);
}

std::string transition_plot_name(const decay_network& state) {
    return element_symbol(state, state.z) + std::to_string(state.a) + "_1_2.gle";
}

std::string decay_plot_name(const decay_network& state) {
    return element_symbol(state, state.z) + std::to_string(state.a) + "_beta.gle";
}

std::string output_path(const run_config& state, const std::string& name) {
    return path_text(state.rel_path + name, "output file");
}

}  // namespace isorates
