#pragma once
#include <string>

#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// The header records of the three kinds of rate table.
inline constexpr const char* decay_header = "kT (keV)             effective decay rate (1/s)";
inline constexpr const char* transition_header = "kT (keV)             effective transition rate (1/s)";
inline constexpr const char* nucleus_header =
    "kT (keV)             effective decay rate of isotope (1/s)    effective half life of isotope (s)";

// Opens the table of stored name `name` on the next unit, reports its path and writes its header;
// returns the unit.
int open_table(model_state& state, const std::string& name, const char* header);

// The rate a decay or transition table holds, from the specified or the all-paths tables.
template <typename Rates>
double table_value(const rate_table& table, const Rates& rates) {
    return table.kind == table_kind::decay ? rates.lambda_decay_effective(table.level, table.target)
                                           : rates.lambda_transition_effective(table.level, table.target);
}

// Opens every decay table, transition table, the nucleus table and both plot scripts, each with
// its header, reports every path on standard output, and lists the tables in state.tables.
void open_rate_tables(model_state& state);

// Appends the row of temperature rates.kt to every table and updates max_kt, min_beta, max_beta.
void write_rate_rows(model_state& state, const rates_at_kt& rates);
// One row of a nucleus table: kT, the effective rate, its half-life ln 2 / rate, the slow and
// the fast eigen-rate.
void write_nucleus_row(model_state& state, int unit, double kt, const nucleus_rates& rate);
// The console lines the nucleus' rates of this temperature call for, if any: "no solution to DGL"
// with kT when rounding left the pair's equations without real eigen-rates, and three integers
// when there is no long-lived level to take the rate from.
void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates);
// Appends to every decay and transition table of the registry its row from `rows` (one line each,
// formatted in the registry's order), on the unit `unit` names: the table's own or its twin's.
// The nucleus tables have no line in `rows`; their rows are written on their own.
void write_registry_rows(model_state& state, const std::string& rows, int rate_table::*unit);
// The rows at rates.kt of every decay and transition table into `text`, one line each, in the
// order of the registry (so that a worker thread can format them ahead of the writing).
void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text);

}  // namespace isorates
