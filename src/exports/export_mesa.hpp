#pragma once
// The two MESA exports share one grid of T8: the rate tables between the long-lived states
// (mesa) and the weak-rate tables of their decays (mesa-weak).
#include <string>
#include <vector>

#include "exports/export_grid.hpp"
#include "exports/exports.hpp"

namespace isorates {

// T8 = 0.002..200, refined until linear interpolation in T8 holds for every transition and decay
// rate of the long-lived states (see export_mesa.cpp).
std::vector<grid_row> mesa_grid(export_sampler& sampler);

// The rows of `sampler` at the temperatures of `like` (one batch, no refinement).
std::vector<grid_row> mesa_rows_like(export_sampler& sampler, const std::vector<grid_row>& like);

// MESA's tables and rate_list.txt; `old_list` is the rate_list.txt the directory holds already
// (null when missing), whose lines of other nuclei are kept.
// `suffix` (as "_p16") goes after every table's name and rate_list's, and the list points the
// rates at those files: a set of its own beside the central one; `note`, when not empty, is a
// comment line of every table saying what its rates are.
std::vector<export_file> mesa_files(const decay_network& state, export_sampler& sampler,
                                    const std::vector<grid_row>& rows, const std::string* old_list,
                                    const std::string& suffix = "", const std::string& note = "");

// MESA's weak-rate tables (HDF5) of the decays of each long-lived state, and weak_rate_list.txt.
std::vector<export_file> mesa_weak_files(const decay_network& state, const export_source& source,
                                         const std::vector<grid_row>& rows, const std::vector<int>& long_lived,
                                         const std::string* old_list);

// A rate list (rate_list.txt, weak_rate_list.txt) with this nucleus' lines (its "! <species>: "
// comments and its r_<species>-... rates) replaced by `ours`, where the first of them stood, and
// every other line kept.
std::string merged_rate_list(const std::string* old_list, const std::string& species, const std::string& ours);

}  // namespace isorates
