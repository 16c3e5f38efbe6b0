#pragma once
// Measured gamma strengths per multipolarity and mass region: the table the systematic estimates
// take their central values from and the uncertainty sampling its distributions.
//
// Each group holds the strengths B (in Weisskopf units, at the lowest multipole the spins and
// parities allow) of the transitions RIPL-3 has measured: a level with a measured half-life that
// decays only electromagnetically, unique spins and parities at both ends, and photon branchings
// for all of its gammas gives each gamma a partial photon rate, and that rate over the Weisskopf
// estimate of the same energy, multipolarity and mass number is B. Transitions above the group's
// recommended upper limit (ENSDF evaluators' RUL) are left out: their spins or multipolarity are
// wrong, not their rates.
//
// For a sampler: log10 B ~ Normal(median_log10_wu, sigma_log10), truncated above at
// log10(rul_wu). Where the evaluators define no limit (M4 below A = 45, E4 above A = 150) the
// limit of the nearest region with one stands in, so every group has a finite rul_wu. median_log10_wu is the median of
// log10 B of the group; sigma_log10 half the distance between its 16th and 84th percentiles (the
// standard deviation for a normal distribution, robust against the outliers the data hold). A
// group with fewer than `min_group_transitions` transitions takes the median and spread of all
// mass regions of its multipolarity together (its `transitions` still counts its own).
//
// The shipped table is src/physics/strengths.csv, compiled in; it is re-derived by
//     isorates --derive-strengths=DIR_OF_RIPL3_zZZZ.dat > src/physics/strengths.csv
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace isorates {

// The multipolarities with a group, E1..E4 and M1..M4. Higher multipoles have no measured
// strengths to speak of; the systematic estimate leaves them at 1 W.u.
enum class gamma_multipolarity { E1, E2, E3, E4, M1, M2, M3, M4 };
inline constexpr std::array<gamma_multipolarity, 8> all_multipolarities = {
    gamma_multipolarity::E1, gamma_multipolarity::M1, gamma_multipolarity::E2, gamma_multipolarity::M2,
    gamma_multipolarity::E3, gamma_multipolarity::M3, gamma_multipolarity::E4, gamma_multipolarity::M4};

inline constexpr int min_group_transitions = 10;

struct strength_group {
    gamma_multipolarity multipolarity = gamma_multipolarity::E1;
    int a_min = 0, a_max = 0;  // mass numbers of the region, both included
    int transitions = 0;       // measured transitions in the group (after the RUL cut)
    double median_log10_wu = 0, sigma_log10 = 0;
    double rul_wu = 0;  // recommended upper limit (W.u.)
};

// The mass regions of the groups: the regions of the recommended upper limits (A <= 20 joins the
// first, and A < 6, where no limit is defined, is read with it).
struct mass_region {
    int a_min, a_max;
};
inline constexpr std::array<mass_region, 5> mass_regions = {{{1, 20}, {21, 44}, {45, 89}, {90, 150}, {151, 999}}};

// "E1" .. "M4"; false for anything else.
std::string_view multipolarity_name(gamma_multipolarity m);
bool parse_multipolarity(std::string_view text, gamma_multipolarity& m);
// L and electric/magnetic.
int multipole_order(gamma_multipolarity m);
bool is_electric(gamma_multipolarity m);
// The multipolarity of order L (1..4) and kind; false when L is outside 1..4.
bool multipolarity_of(int order, bool electric, gamma_multipolarity& m);

// The recommended upper limit (W.u.) for the multipolarity in the mass region holding A; where
// isoscalar and isovector limits differ, the larger (a transition is impossible only above both).
double recommended_upper_limit(gamma_multipolarity m, int mass_number);

// The group of the shipped table for the multipolarity and mass number (any A >= 1; above the
// last region, the last).
const strength_group& strength_for(gamma_multipolarity m, int mass_number);

// The strength (W.u.) a missing transition gets under the systematic policy: 10^median, at most
// the recommended upper limit.
double central_strength_wu(const strength_group& group);

// The table of a CSV in the layout --derive-strengths writes (header line, then one line per
// group). Throws run_failed naming `source` and the line when it cannot be read.
std::vector<strength_group> parse_strength_csv(std::string_view source, std::string_view text);
// The CSV of a table, as --derive-strengths writes it.
std::string strength_csv(const std::vector<strength_group>& groups);

// The shipped table.
const std::vector<strength_group>& shipped_strengths();

}  // namespace isorates
