#pragma once
// The pieces of the rate-table and plot-script names: zero-padded numbers, element symbols, and
// the suffix that marks tables computed with Weisskopf completion.
#include <cstdint>
#include <string>

#include "network/nuclide_names.hpp"
#include "state/model_state.hpp"
#include "textio/fixed_text.hpp"

namespace isorates {

// The element symbol (network/nuclide_names.hpp) padded with blanks to 20 characters, as the plot keys show it.
std::string element_symbol_field(const decay_network& state, std::int32_t z);

std::string table_suffix(const decay_network& state);

std::string decay_table_name(const decay_network& state, int level, int channel);
std::string transition_table_name(const decay_network& state, int from, int to);
std::string nucleus_table_name(const decay_network& state);
std::string transition_plot_name(const decay_network& state);
std::string decay_plot_name(const decay_network& state);

// The path of a stored name: the output prefix followed directly by the name. One longer than 256
// characters ends the run (it would be cut).
std::string output_path(const run_config& state, const std::string& name);

}  // namespace isorates
