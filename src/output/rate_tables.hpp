#pragma once
#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// Opens every decay table, transition table, the nucleus table and both plot scripts, each with
// its header, and reports every path on standard output.
void initoutput(model_state& state);

// Appends the row of temperature rates.kt to every table and updates max_kt, min_beta, max_beta.
void output(model_state& state, const rates_at_kt& rates);
// The same from the model state's own fields at state.kt.
void output(model_state& state);

// kT = 1..1000 keV: the rates of each temperature, then its rows.
void run_temperature_loop(model_state& state);

}  // namespace isorates
