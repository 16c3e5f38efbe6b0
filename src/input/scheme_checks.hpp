#pragma once
// The checks of a level scheme that go beyond its stops: slips that a run would otherwise go on
// with in silence, said on standard error with the file and the line (state.warnings).
#include <cstdint>
#include <string>

#include "state/model_state.hpp"

namespace isorates {

class record_reader;

// A number as a user typed it: up to 6 significant digits ("600", "3.5e-09", "nan").
std::string number_text(double value);
// A share as a percentage with 3 significant digits ("80%", "0.0123%").
std::string percent_text(double share);

// Spin against the mass number state.a and parity against +1 / -1, for one level record.
void check_spin_and_parity(model_state& state, const std::string& file, long line, std::int32_t level_id, double spin,
                           double parity);

// The isomer time cut as read from `reader`, item `index` of its last statement: a null value (or
// a slash) leaves it 0, which makes every level long-lived (said as a warning); a value given that
// is not a finite number above 0 ends the run (run_failed naming the source and line).
void check_time_cut(model_state& state, const record_reader& reader, std::size_t index);

// Checks on the completed network (after the Weisskopf completion): gammas of a level to itself,
// long-lived levels decaying by gamma to short-lived ones below them, pairs of equal spin without
// an estimate and, with --lowest-multipole, pairs whose spins differ by a half-integer.
void check_network(model_state& state);

// Keeps the half-life of a long-lived level with nothing to decay by as a lower limit
// (state.half_life_limit, after the completion) and says so, with the rate the run takes for it.
void keep_half_life_limits(model_state& state);

}  // namespace isorates
