#pragma once
// Effective rates over all paths through the short-lived levels (the absorbing-chain picture):
// at one temperature the long-lived levels and the decay channels absorb, while a nucleus in a
// short-lived level moves on by every way it has out: gamma transitions down, thermal excitation
// up to any higher level, and its own decay channels. Any number of excitations and cascades is
// followed, so the effective rates between long-lived levels obey detailed balance exactly.
#include <vector>

#include "rates/rates_at_kt.hpp"

namespace isorates {

// Fills rates.all_paths for rates.kt from the completed network in `state` and the excitation
// rates already in rates.lambda_kt (sizing its tables when needed).
void compute_all_paths_rates(const model_state& state, const level_classes& classes, rates_at_kt& rates);

// Removes the `transient` states of a rate matrix one after the other by state reduction
// (Grassmann, Taksar and Heyman), folding the paths through each into the states that remain.
//
// `rates` is row-major with `columns` = transient + absorbing entries per row and
// transient + sources rows: row t < transient holds the rates out of transient state t, toward
// transient state u in column u and toward absorbing state a in column transient + a; the rows
// after them hold the same for source states, which are never removed. Rates must not be
// negative; diagonal entries are ignored. On return the absorbing columns of each source row hold
// its rate into each absorbing state over every path (the direct rate plus the rate into the
// transient states times the probability of ending there). The rows of the transient states are
// left in a working state.
//
// Each state is removed with its outflow taken as the sum of its rates to the states that remain,
// never as one minus what returns: nothing is subtracted, so probabilities as small as the range
// of a double allows survive. A transient state with no way out at all keeps what enters it.
void reduce_transient_states(std::vector<double>& rates, int transient, int sources, int columns);

}  // namespace isorates
