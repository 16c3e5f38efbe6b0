#pragma once
// The slowest-mode table (--slowest-mode): per temperature the effective decay rate of the nucleus
// from all of its long-lived levels together (physics/slowest_mode.hpp), beside the specified
// nucleus table, which takes the first two long-lived levels only. <AAA><Sym>_slowest_mode_wk.dat,
// with the all-paths columns under --all-paths.
#include "rates/rates_at_kt.hpp"
#include "state/model_state.hpp"

namespace isorates {

// Opens the table when the run asks for it (state.slowest_mode_table); said on standard error.
void open_slowest_mode_table(model_state& state);

// The row of one temperature, written in temperature order.
void write_slowest_mode_row(model_state& state, const rates_at_kt& rates);

}  // namespace isorates
