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
// The same from the model state's own fields at state.kt.
void output(model_state& state);
// The rows at rates.kt of every decay and transition table into `text`, one line each, in the
// order output() writes them (so that a worker thread can format them ahead of the writing).
void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text);

// kT = 1..1000 keV: the rates of each temperature, then its rows. Temperatures are computed ahead
// on worker threads; rows and console lines are written in temperature order on this thread.
void run_temperature_loop(model_state& state);

// For timing comparisons (bench/) and for the atlas, which runs nuclei side by side: the
// per-temperature kernel, the number of worker threads of the loop (0: chosen by the loop) and
// whether the loop may show its progress line. The output does not depend on them.
struct temperature_loop_options {
    void (*compute)(const model_state&, rates_at_kt&) = nullptr;
    int threads = 0;
    bool show_progress = true;
};
temperature_loop_options& temperature_loop_overrides();

}  // namespace isorates
