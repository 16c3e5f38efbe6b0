#pragma once
// How files and messages name a level: by its ID in the scheme and its energy as the scheme gives
// it ("ID 39 (575.8 keV)"), never by its place in the file. A gamma's energy is the difference of
// its two level energies at the precision the scheme states them (575.8 - 538.14 is 37.66, not the
// 37.660000000000004 of the doubles).
#include <cstdint>
#include <string>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// The scheme ID of level `level` (1..n); -1 where the network holds no IDs (built by hand).
std::int32_t scheme_level_id(const decay_network& state, int level);

// The level's energy in keV with the fewest digits that read back to the double read ("575.8").
std::string level_energy_text(const decay_network& state, int level);

// "ID 39 (575.8 keV)".
std::string level_name(const decay_network& state, int level);

// e(upper) - e(lower) in keV, rounded to the decimals of the more precise of the two energies and
// written without trailing zeros ("37.66"; "0.5"; "100").
std::string energy_difference_text(const decay_network& state, int upper, int lower);

// The digits after the decimal point of the shortest text that reads back to `value` (575.8: 1;
// 1e-05: 5; 1200: 0); at most 17.
int decimal_places(double value);

// One line for each level whose half-life is a lower limit (decay_network::half_life_limit), with
// the value the rates take for it and why: "level ID 3 (77.2 keV): half-life > 2.241e+23 s, a lower
// limit (no decay seen); the rates take its estimated gammas, 1.51e-38 /s in all (half-life
// 4.58e+37 s), which the limit allows".
std::vector<std::string> half_life_limit_lines(const decay_network& state);

}  // namespace isorates
