#pragma once
// The strength table derived from the transitions RIPL-3 has measured (see strength_table.hpp for
// the recipe and what each column means).
#include <string>
#include <string_view>
#include <vector>

#include "input/ripl_import.hpp"
#include "physics/strength_table.hpp"

namespace isorates {

// One measured transition: the strength (W.u.) at its lowest multipole.
struct measured_strength {
    std::string nuclide;
    int a = 0, from = 0, to = 0;  // RIPL level numbers
    gamma_multipolarity multipolarity = gamma_multipolarity::E1;
    double energy_mev = 0, weisskopf_units = 0;
};

// What the survey saw and how it was sorted, for the counts said on standard error.
struct derivation_counts {
    long levels_with_half_life = 0;  // excited levels with a measured half-life
    long levels_taken = 0;           // of these, those that pass every test below
    long not_only_electromagnetic = 0, spin_not_unique = 0, branching_missing = 0;
    long transitions = 0;                // gammas of the levels taken with a multipolarity E1..M4
    long beyond_m4 = 0;                  // lowest multipole 5 or more (no group)
    long above_rul = 0;                  // removed: above the recommended upper limit at the lowest multipole
    long above_rul_next_multipole = 0;   // of those, still above the limit if read as the next multipole
    long above_rul_lower_multipole = 0;  // of those, still above the limit if read as the next lower one
    long above_rul_by_kind[8] = {};      // the removed ones by multipolarity
};

// The measured strengths of one element file's isotopes, every transition at its lowest multipole
// (not yet cut at the upper limits); the counts are added to.
std::vector<measured_strength> measured_strengths(const std::vector<ripl_isotope>& isotopes, derivation_counts& counts);

// The table of a set of measured strengths: the RUL cut, then median and spread per group.
std::vector<strength_group> strength_groups(const std::vector<measured_strength>& strengths, derivation_counts& counts);

// --derive-strengths=DIR: reads every zZZZ.dat of DIR, writes the CSV to standard output and the
// counts to standard error. Returns the exit status.
int run_derive_strengths(const std::string& ripl_dir);

}  // namespace isorates
