// Physics checks on the real level schemes of examples/ (RIPL-3 / ENSDF, see examples/README.md):
// the binary runs each example in scheme-file mode and its tables are compared with what the
// literature reports and with values worked out by hand from the evaluated data.
//
// The effective rates count paths through at most two short-lived levels, and a two-step path
// k -> l only in the downward direction. Paths that the method leaves out have no counterpart in
// the reverse rate, so the effective rates between two long-lived levels do not obey detailed
// balance, and the nucleus does not always reach the thermal-equilibrium rate that fuller
// network calculations give (26Al, 176Lu, 180Ta below). The checks here test what the method
// gives together with the qualitative facts of the literature; examples/README.md lists where the
// two differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "physics/example_runs.hpp"

namespace isorates {
namespace {

using test::example_run;
using test::ln2;

// Test names must start with a letter: "n26Al".
std::string test_name(const char* nucleus) {
    std::string name(1, 'n');
    name.append(nucleus);
    return name;
}

// 26Al: ground state 5+ with T1/2 = 7.17e5 y, isomer 0+ at 228.305 keV with T1/2 = 6.346 s,
// both decaying by EC/beta+ to 26Mg (ENSDF via RIPL-3).
constexpr double al26_ground_half_life = 2.263e13, al26_isomer_half_life = 6.346;
const std::string al26_ground_decay = "026Al_level_001_to_026Mg_effective_decay_wk.dat";
const std::string al26_isomer_decay = "026Al_level_002_to_026Mg_effective_decay_wk.dat";
const std::string al26_up = "026Al_level_001_to_level_002_effective_transition_wk.dat";
const std::string al26_down = "026Al_level_002_to_level_001_effective_transition_wk.dat";
const std::string al26_nucleus = "026Al_effective_lifetime_wk.dat";

const example_run& al26() {
    const example_run& run = example_run::of("26Al");
    EXPECT_EQ(run.status, 0) << run.out;
    return run;
}

// Ward & Fowler, ApJ 238, 266 (1980); Coc, Porquet & Nowacki, PRC 61, 015801 (2000): below the
// thermalisation temperature 26Al is two species, the ground state and the isomer each decaying
// with its laboratory rate.
TEST(al26, ground_state_and_isomer_are_decoupled_at_low_temperature) {
    const example_run& run = al26();
    const double ground = ln2 / al26_ground_half_life, isomer = ln2 / al26_isomer_half_life;
    for (int kt = 1; kt <= 10; ++kt) {
        SCOPED_TRACE("kT = " + std::to_string(kt) + " keV");
        EXPECT_NEAR(run.at(al26_ground_decay, 2, kt), ground, 1e-12 * ground);
        EXPECT_NEAR(run.at(al26_isomer_decay, 2, kt), isomer, 1e-12 * isomer);
        // The internal transitions are far slower than the decays of the level they leave.
        EXPECT_LT(run.at(al26_down, 2, kt), 1e-8 * isomer);
        EXPECT_LT(run.at(al26_up, 2, kt), 1e-6 * ground);
        // The nucleus decays like its ground state; the two eigen-rates are the two decays.
        EXPECT_NEAR(run.at(al26_nucleus, 2, kt), ground, 1e-6 * ground);
        EXPECT_NEAR(run.at(al26_nucleus, 3, kt), al26_ground_half_life, 1e-6 * al26_ground_half_life);
        EXPECT_NEAR(run.at(al26_nucleus, 4, kt), ground, 1e-3 * ground);  // sum/2 - root: rounding
        EXPECT_NEAR(run.at(al26_nucleus, 5, kt), isomer, 1e-8 * isomer);
    }
}

// Ward & Fowler (1980), Gupta & Meyer, PRC 64, 025805 (2001), Iliadis et al., ApJS 193, 16 (2011):
// the isomer and the ground state come into thermal contact near T9 = 0.4 (kT = 35 keV), where
// the internal transition out of the isomer overtakes its beta decay.
TEST(al26, isomer_couples_to_the_ground_state_between_30_and_40_keV) {
    const example_run& run = al26();
    const double isomer_beta = ln2 / al26_isomer_half_life;
    int crossing = 0;
    for (int kt = 1; kt <= 1000 && crossing == 0; ++kt)
        if (run.at(al26_down, 2, kt) > run.at(al26_isomer_decay, 2, kt)) crossing = kt;
    EXPECT_GE(crossing, 30);
    EXPECT_LE(crossing, 40);
    EXPECT_LT(run.at(al26_down, 2, 30), isomer_beta);
    EXPECT_GT(run.at(al26_down, 2, 40), isomer_beta);
}

// The two effective rates near 35 keV, worked out by hand from the evaluated data. Isomer to
// ground state runs almost wholly through the 1057.7 keV 1+ level: it is excited from the 0+
// isomer (detailed balance with its 25 fs decay to the isomer, g = 3 over g = 1) and feeds the
// 416.9 keV 3+ level, which decays to the ground state, by an E2 branch that ENSDF does not list
// and the Weisskopf estimate supplies (the "1058 keV path" of Gupta & Meyer 2001; Coc et al. 2000
// take that branch from the shell model). Ground state to isomer runs through the 416.9 keV level
// (1.2 ns, excited from the 5+ ground state with g = 7 over 11) and its Weisskopf M3 branch to the
// isomer. A wrong factor in a statistical weight or Boltzmann factor, or a swapped index, moves
// either rate far outside the tolerance.
TEST(al26, effective_transition_rates_follow_the_dominant_paths) {
    const example_run& run = al26();
    const int a = 26;
    const double e_isomer = 228.305, e_417 = 416.852, e_1058 = 1057.739;
    const double lambda_1058 = ln2 / 2.5e-14, lambda_417 = ln2 / 1.2e-9;
    // 1058 keV 1+: given decay to the isomer; filled in: E2 to 417 keV 3+, E4 to the 5+ ground state.
    const double e2 = test::weisskopf(a, e_1058 - e_417, 2, true);
    const double e4 = test::weisskopf(a, e_1058, 4, true);
    const double branch_1058_to_417 = e2 / (lambda_1058 + e2 + e4);
    // 417 keV 3+: given decay to the ground state; filled in: M3 to the 0+ isomer.
    const double m3 = test::weisskopf(a, e_417 - e_isomer, 3, false);
    const double branch_417_to_ground = lambda_417 / (lambda_417 + m3);
    const double branch_417_to_isomer = m3 / (lambda_417 + m3);
    for (int kt : {35, 40}) {
        SCOPED_TRACE("kT = " + std::to_string(kt) + " keV");
        const double down = (3.0 / 1.0) * lambda_1058 * std::exp(-(e_1058 - e_isomer) / kt) * branch_1058_to_417;
        EXPECT_NEAR(run.at(al26_down, 2, kt), down, 0.01 * down);
    }
    for (int kt : {30, 35, 40}) {
        SCOPED_TRACE("kT = " + std::to_string(kt) + " keV");
        const double up =
            (7.0 / 11.0) * lambda_417 * branch_417_to_ground * std::exp(-e_417 / kt) * branch_417_to_isomer;
        EXPECT_NEAR(run.at(al26_up, 2, kt), up, 0.01 * up);
    }
}

// The effective half-life of 26Al falls from the ground state's 7.2e5 y toward the isomer's
// seconds as the temperature rises (Ward & Fowler 1980, their figure of the 26Al lifetime;
// Iliadis et al. 2011). Between 40 and 80 keV the method gives a partial rise again: the
// isomer-to-ground-state rate grows much faster than the reverse one (see the file comment).
TEST(al26, effective_half_life_falls_from_the_ground_state_value_toward_seconds) {
    const example_run& run = al26();
    const auto& half_life = run.column(al26_nucleus, 3);
    EXPECT_NEAR(half_life[1], al26_ground_half_life, 1e-6 * al26_ground_half_life);
    for (int kt = 1; kt <= 1000; ++kt)
        ASSERT_LE(half_life[static_cast<std::size_t>(kt)], al26_ground_half_life * (1 + 1e-9)) << "kT = " << kt;
    EXPECT_LT(half_life[35], 1e-5 * al26_ground_half_life);
    EXPECT_LT(half_life[40], 1e-5 * al26_ground_half_life);
    EXPECT_LT(half_life[300], 1e4);
    EXPECT_GE(half_life[1000], al26_isomer_half_life);
    EXPECT_LT(half_life[1000], 10.0);
}

// The nucleus' effective decay rate is a mixture of the decays of its first two long-lived levels,
// whose effective decay rates here are their direct ones (no short-lived level has a beta branch):
// it can be neither faster than the faster nor slower than the slower of the two.
struct pair_case {
    const char* nucleus;
    const char* first_decay;    // decay tables of the first long-lived level, one per channel
    const char* first_decay_2;  // (empty when the nucleus has one channel)
    const char* second_decay;
    const char* second_decay_2;
    const char* nucleus_table;
    friend void PrintTo(const pair_case& c, std::ostream* os) { *os << c.nucleus; }
};

double total_decay(const example_run& run, const char* table, const char* table_2, int kt) {
    double sum = run.at(table, 2, kt);
    if (*table_2 != '\0') sum += run.at(table_2, 2, kt);
    return sum;
}

class nucleus_rate_bounds : public ::testing::TestWithParam<pair_case> {};

TEST_P(nucleus_rate_bounds, lies_between_the_decay_rates_of_the_two_long_lived_levels) {
    const pair_case& c = GetParam();
    const example_run& run = example_run::of(c.nucleus);
    ASSERT_EQ(run.status, 0) << run.out;
    for (int kt = 1; kt <= 1000; ++kt) {
        const double first = total_decay(run, c.first_decay, c.first_decay_2, kt);
        const double second = total_decay(run, c.second_decay, c.second_decay_2, kt);
        const double rate = run.at(c.nucleus_table, 2, kt);
        ASSERT_TRUE(std::isfinite(rate)) << "kT = " << kt;
        ASSERT_GE(rate, std::min(first, second) * (1 - 1e-12)) << "kT = " << kt;
        ASSERT_LE(rate, std::max(first, second) * (1 + 1e-12)) << "kT = " << kt;
        ASSERT_NEAR(run.at(c.nucleus_table, 3, kt) * rate, ln2, 1e-12) << "kT = " << kt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    examples, nucleus_rate_bounds,
    ::testing::Values(
        pair_case{"26Al", "026Al_level_001_to_026Mg_effective_decay_wk.dat", "",
                  "026Al_level_002_to_026Mg_effective_decay_wk.dat", "", "026Al_effective_lifetime_wk.dat"},
        pair_case{"34Cl", "034Cl_level_001_to_034S_effective_decay_wk.dat", "",
                  "034Cl_level_002_to_034S_effective_decay_wk.dat", "", "034Cl_effective_lifetime_wk.dat"},
        pair_case{"85Kr", "085Kr_level_001_to_085Rb_effective_decay_wk.dat", "",
                  "085Kr_level_002_to_085Rb_effective_decay_wk.dat", "", "085Kr_effective_lifetime_wk.dat"},
        pair_case{"176Lu", "176Lu_level_001_to_176Hf_effective_decay_wk.dat",
                  "176Lu_level_001_to_176Yb_effective_decay_wk.dat", "176Lu_level_002_to_176Hf_effective_decay_wk.dat",
                  "176Lu_level_002_to_176Yb_effective_decay_wk.dat", "176Lu_effective_lifetime_wk.dat"},
        pair_case{"180Ta", "180Ta_level_001_to_180Hf_effective_decay_wk.dat",
                  "180Ta_level_001_to_180W_effective_decay_wk.dat", "180Ta_level_003_to_180Hf_effective_decay_wk.dat",
                  "180Ta_level_003_to_180W_effective_decay_wk.dat", "180Ta_effective_lifetime_wk.dat"}),
    [](const ::testing::TestParamInfo<pair_case>& info) { return test_name(info.param.nucleus); });

// Thermal-equilibrium decay rate of a nucleus whose decay channels all start from long-lived
// levels: the Boltzmann-weighted mean sum_i g_i exp(-E_i/kT) lambda_i / sum_i g_i exp(-E_i/kT)
// over every level of the scheme (the lambda_i of short-lived levels are gamma decays and count 0).
struct level_data {
    double energy, weight, decay;
};
double equilibrium_rate(const std::vector<level_data>& levels, double kt) {
    double numerator = 0, denominator = 0;
    for (const level_data& level : levels) {
        const double population = level.weight * std::exp(-level.energy / kt);
        numerator += population * level.decay;
        denominator += population;
    }
    return numerator / denominator;
}
// The long-lived levels alone carry decays; the short-lived ones weigh in with their population.
std::vector<level_data> levels_of(const std::string& nucleus) {
    std::istringstream in(test::read_file_bytes(test::example_scheme(nucleus)));
    std::string line;
    auto values = [&](int count) {
        std::getline(in, line);
        std::istringstream fields(line);
        std::vector<double> v(static_cast<std::size_t>(count));
        for (double& x : v) fields >> x;
        return v;
    };
    values(3);
    const int reactions = static_cast<int>(values(1)[0]);
    for (int r = 0; r < reactions; ++r) values(4);
    const int count = static_cast<int>(values(1)[0]);
    std::vector<level_data> levels;
    for (int i = 0; i < count; ++i) {
        std::vector<double> level = values(6);
        double decay_weight = 0, all_weight = 0;
        for (int m = 0; m < static_cast<int>(level[5]); ++m) {
            std::vector<double> record = values(3);
            all_weight += record[2];
            if (record[0] == 1) decay_weight += record[2];
        }
        const double lambda = level[4] > 0 ? ln2 / level[4] : 0;
        levels.push_back({level[1], 2 * level[2] + 1, all_weight > 0 ? lambda * decay_weight / all_weight : 0});
    }
    return levels;
}

// 34Cl (Coc et al. 2000; Misch et al., ApJS 252, 2 (2021)): below about 10 keV the 146 keV 3+
// isomer (32.0 min; 55.4 % beta+, 44.6 % internal transition to the 1.53 s ground state) and the
// ground state are separate species, and the nucleus lives as long as the isomer. From about
// 20 keV on they are thermally coupled and the nucleus decays at the thermal-equilibrium rate.
// 85Kr (Misch et al. 2021): the 10.7 y ground state sets the rate at low temperature; near 35 keV
// the 305 keV isomer (4.48 h) is thermally populated and the rate approaches equilibrium.
struct equilibrium_case {
    const char* nucleus;
    const char* nucleus_table;
    double low_temperature_half_life;
    std::vector<int> equilibrium_kt;
    double tolerance;
    friend void PrintTo(const equilibrium_case& c, std::ostream* os) { *os << c.nucleus; }
};

class thermal_coupling : public ::testing::TestWithParam<equilibrium_case> {};

TEST_P(thermal_coupling, decoupled_when_cool_and_in_equilibrium_when_hot) {
    const equilibrium_case& c = GetParam();
    const example_run& run = example_run::of(c.nucleus);
    ASSERT_EQ(run.status, 0) << run.out;
    for (int kt = 1; kt <= 5; ++kt)
        EXPECT_NEAR(run.at(c.nucleus_table, 3, kt), c.low_temperature_half_life, 1e-6 * c.low_temperature_half_life);
    const std::vector<level_data> levels = levels_of(c.nucleus);
    for (int kt : c.equilibrium_kt) {
        const double expected = equilibrium_rate(levels, kt);
        EXPECT_NEAR(run.at(c.nucleus_table, 2, kt), expected, c.tolerance * expected) << "kT = " << kt;
    }
}

INSTANTIATE_TEST_SUITE_P(
    examples, thermal_coupling,
    ::testing::Values(equilibrium_case{"34Cl", "034Cl_effective_lifetime_wk.dat", 1919.0, {20, 25, 30, 35}, 0.002},
                      equilibrium_case{"85Kr", "085Kr_effective_lifetime_wk.dat", 3.389e8, {20, 35}, 0.01}),
    [](const ::testing::TestParamInfo<equilibrium_case>& info) { return test_name(info.param.nucleus); });

// 176Lu (Klay et al., PRC 44, 2839 (1991); Doll et al. 1997; Gintautas et al., PRC 80, 015806
// (2009)): the 7- ground state (3.7e10 y) and the 1- isomer at 123 keV (3.66 h) are decoupled in
// the cool laboratory but are linked through higher mediating levels at s-process temperatures,
// where the nucleus' effective half-life drops by many orders of magnitude. Without K quantum
// numbers the Weisskopf estimates link them more strongly than K-hindrance allows, so the drop
// here is steeper than in those papers (examples/README.md).
TEST(lu176, ground_state_lifetime_collapses_at_s_process_temperatures) {
    const example_run& run = example_run::of("176Lu");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string nucleus = "176Lu_effective_lifetime_wk.dat";
    constexpr double ground_half_life = 1.163e18, isomer_half_life = 1.319e4;
    for (int kt = 1; kt <= 5; ++kt)
        EXPECT_NEAR(run.at(nucleus, 3, kt), ground_half_life, 1e-6 * ground_half_life) << "kT = " << kt;
    EXPECT_LT(run.at(nucleus, 3, 30), 1e-10 * ground_half_life);
    EXPECT_GE(run.at(nucleus, 3, 30), isomer_half_life * (1 - 1e-3));
}

// 180Ta (Mohr, Käppeler & Gallino, PRC 75, 012802(R) (2007)): the 9- isomer at 77 keV has never
// been seen to decay, the 1+ ground state lives 8.15 h. Cold, the nucleus is the (practically
// stable) isomer; hot, the isomer is emptied through mediating levels and the nucleus decays with
// the ground state's half-life. Mohr et al. find full thermalisation at kT = 25 keV through a
// mediating state at 1076 keV that RIPL-3 does not list; with the levels up to 1043 keV the
// coupling here sets in above 50 keV.
TEST(ta180, isomer_is_stable_when_cool_and_drained_into_the_ground_state_when_hot) {
    const example_run& run = example_run::of("180Ta");
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string nucleus = "180Ta_effective_lifetime_wk.dat";
    constexpr double ground_half_life = 2.935e4;
    EXPECT_GT(run.at(nucleus, 3, 1), 1e30);
    EXPECT_GT(run.at(nucleus, 3, 25), 1e10);
    for (int kt : {100, 200, 500, 1000})
        EXPECT_NEAR(run.at(nucleus, 3, kt), ground_half_life, 1e-3 * ground_half_life) << "kT = " << kt;
    // Falling all the way down to the ground state's value, which it reaches near 70 keV.
    for (int kt = 2; kt <= 70; ++kt) ASSERT_LT(run.at(nucleus, 3, kt), run.at(nucleus, 3, kt - 1)) << "kT = " << kt;
}

}  // namespace
}  // namespace isorates
