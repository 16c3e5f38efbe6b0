#pragma once
// The structure file (--structure=FILE): what a user knows about the nucleus beyond the level
// scheme. One record per line, words separated by blanks, '#' starts a comment:
//
//   f_nu VALUE                  reduced hindrance per degree of K-forbiddenness (default 100)
//   K LEVEL_ID K                the K quantum number of a level (0, 1/2, 1, 3/2, ... at most J)
//   spin LEVEL_ID J PARITY  # source   the level's spin and parity (+ or -), with where they come
//                               from after '#': they replace the scheme's, and the Monte Carlo
//                               does not draw them whatever the RIPL-3 flag of the level
//   deformed yes|no             whether K-forbiddenness can hinder the nucleus' transitions
//                               (without it: yes when any K is given, else by the levels)
//   strength FROM TO W.U. [FACTOR]      strength in Weisskopf units at the link's lowest
//                                       multipole, replacing the estimate of the link FROM -> TO
//                                       (level IDs)
//   half-life FROM TO SECONDS [FACTOR]  partial gamma half-life of the link, replacing its estimate
//
// FACTOR, when given, is the value's 1-sigma multiplicative uncertainty (1 or more; 3 means "within
// a factor of 3"): the Monte Carlo uncertainty (--uncertainty) draws the link's rate from a
// log-normal of that spread. Without it the chosen value is taken as exact.
//
// An estimated link between two levels of known K is hindered by f_nu^nu, nu = |dK| - L, when
// nu > 0 (Loebner 1968). A chosen strength or half-life is taken as given, without hindrance.
#include <string>
#include <string_view>

#include "state/model_state.hpp"

namespace isorates {

// Reads the structure file `source` (its text in `content`) into state.estimates, checking every
// record against the level scheme already read (state.internal_level_id, spins, energies,
// branchings). Throws run_failed naming file and line and what to do.
void read_structure(model_state& state, std::string_view source, std::string_view content);

// Reads state.estimates.structure_file, when one is given.
void load_structure_file(model_state& state);

}  // namespace isorates
