#pragma once
// The all-paths twins of the rate tables (--all-paths): for every decay table, transition table and
// the nucleus table a second table with the same header and row layout holding the rates over all
// paths, named like the original with "_allpaths" in place of "_wk", and a plot script that draws
// both directions between the first two long-lived levels by both methods.
#include <string>

#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// The name of the all-paths twin of a rate table name: "_wk.dat" (or ".dat") becomes "_allpaths.dat".
std::string all_paths_table_name(const std::string& name);

// Opens the twins in the order of the originals, after every specified file, reports each path,
// writes the comparison plot script and records the unit offset. Does nothing without --all-paths.
void open_all_paths_tables(model_state& state);

// The rows of rates.kt of the twin decay and transition tables, in the order they are written,
// into `text` (a worker thread formats them while the writing thread writes). Leaves `text` empty
// without --all-paths or when the all-paths rates are not in `rates`.
void format_all_paths_rows(const model_state& state, const rates_at_kt& rates, std::string& text);

// The rows of rates.kt of the twin decay and transition tables, in the order of the registry, into
// `text` (a worker thread formats them while the writing thread writes). Leaves `text` empty
// without --all-paths.
void format_all_paths_rows(const model_state& state, const rates_at_kt& rates, std::string& text);

// Appends the all-paths row of rates.kt to every twin. Does nothing without --all-paths.
void write_all_paths_rows(model_state& state, const rates_at_kt& rates);

}  // namespace isorates
