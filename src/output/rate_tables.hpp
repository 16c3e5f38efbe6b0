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

// The decay and transition tables in the order their rows are written at every temperature: for
// each long-lived level i in ascending order, its decay tables (i, r) channel by channel, then its
// transition tables (i, j) to every other long-lived level j. The one place that order is kept.
template <typename Decay, typename Transition>
void for_each_rate_table(const model_state& state, Decay&& decay, Transition&& transition) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) decay(i, r);
        for (int j = 1; j <= n; ++j)
            if (j != i && is_long_lived(state, j)) transition(i, j);
    }
}

// Opens every decay table, transition table, the nucleus table and both plot scripts, each with
// its header, and reports every path on standard output.
void initoutput(model_state& state);

// Appends the row of temperature rates.kt to every table and updates max_kt, min_beta, max_beta.
void output(model_state& state, const rates_at_kt& rates);
// One row of a nucleus table: kT, the effective rate, its half-life ln 2 / rate, the slow and
// the fast eigen-rate.
void write_nucleus_row(model_state& state, int unit, double kt, const nucleus_rates& rate);
// The console lines the nucleus' rates of this temperature call for, if any: "no solution to DGL"
// with kT when rounding left the pair's equations without real eigen-rates, and three integers
// when there is no long-lived level to take the rate from.
void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates);
// The rows at rates.kt of every decay and transition table into `text`, one line each, in the
// order output() writes them (so that a worker thread can format them ahead of the writing).
void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text);

}  // namespace isorates
