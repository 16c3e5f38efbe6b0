#pragma once
// What a level's spin and parity could be, by how RIPL-3 assigned them (its J flag and ENSDF's
// J-pi string), and whether the nucleus is deformed enough for K to matter: the possibilities the
// Monte Carlo draws from where the level scheme's J-pi or the K of a band is not known.
#include <string_view>
#include <vector>

#include "network/decay_network.hpp"

namespace isorates {

// One possible spin and parity of a level, with its probability.
struct jpi_alternative {
    double j = 0;
    double parity = 1;  // +1 / -1
    double probability = 1;
};

// The spin cutoff sigma of the distribution RIPL-3 drew unknown spins from (flag n): the
// low-energy spin cutoff of RIPL-3's discrete levels, sigma = 0.83 A^0.26 (Capote et al., Nucl.
// Data Sheets 110 (2009) 3107, as remembered, not checked against the paper here; levels.readme
// names "the assumed spin distribution" without its parameter).
double ripl_spin_cutoff(int mass_number);

// P(J) of that distribution over the spins a level of the nucleus can have (integer when
// `half_integer` is false, else 1/2, 3/2, ...): (2J + 1) exp(-(J + 1/2)^2 / (2 sigma^2)),
// normalised, for J up to where a term falls below 1e-12 of the largest.
std::vector<jpi_alternative> spin_distribution(int mass_number, bool half_integer);

// The J-pi values an ENSDF J-pi string lists: "(5,6)-", "3+,4+", "(1/2-,3/2-)", "5/2,7/2-" (a
// parity covers the values before it that have none), "(0:3)+" or "1 TO 3" (a range). A value
// without any parity is listed with both. Empty when the string names no value ("?", "").
std::vector<jpi_alternative> ensdf_jpi_values(std::string_view jpi);

// The alternatives of a level of spin j and parity p (as the scheme gives them) by its RIPL-3
// flag: 'n' the spin distribution, either parity with probability 1/2; 'c' the values of the
// ENSDF string with equal probability, or, where the string gives fewer than two, j - 1, j, j + 1
// (its parity when the string gives one, else both); any other flag the scheme's value alone.
// Only spins of the nucleus' kind (integer or half-integer as j) and at least `k_min` (a level of
// known K has J >= K) are kept; none left gives the scheme's value.
std::vector<jpi_alternative> spin_alternatives(char flag, std::string_view jpi, double j, double p, int mass_number,
                                               double k_min);

// Whether K-forbiddenness can hinder the nucleus' transitions: what the structure file says
// ("deformed yes|no"), else yes when it gives any K, else, for an even-even nucleus, when a
// rotational ground band shows: E(4+) / E(2+) > 3 for its lowest firm 2+ and 4+ levels (a rotor
// gives 10/3, a vibrator 2). An odd nucleus without K records or a "deformed" record is taken as
// not deformed.
bool nucleus_deformed(const decay_network& network);

}  // namespace isorates
