// Thermal excitation by detailed balance and the stellar renormalisation factors, on small
// networks laid out by hand.
#include "rates/thermal_excitation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "rates/hand_made_scheme.hpp"

namespace isorates {
namespace {

using test::hand_made_state;
using test::same_bits;
using test::set_level;

const double nan = std::numeric_limits<double>::quiet_NaN();

struct level_data {
    double energy, weight, lambda;
};
struct rate_entry {
    int from, to;
    double value;
};

struct excitation_case {
    const char* name;
    std::vector<level_data> levels;
    std::vector<rate_entry> gamma;  // entries of lambda_transition (any direction)
    double kt;
    std::vector<rate_entry> excited;  // the non-zero entries of lambda_kt; every other one is +0
    std::vector<double> factor;       // stellar renormalisation factor per level (NaN allowed)
};

// Detailed balance as the rate calculation must evaluate it: (g(i) d / g(j)) first, then times the
// Boltzmann factor of the energy difference divided by kT.
double up(double g_upper, double d, double g_lower, double e_lower, double e_upper, double kt) {
    double value = (g_upper * d) / g_lower;
    return value * std::exp((e_lower - e_upper) / kt);
}

const double k12 = up(3, 2.0, 1, 0, 100, 50), k13 = up(5, 1.0, 1, 0, 200, 50);
const double k12_value = up(5, 2.0, 1, 0, 100, 30);

std::vector<excitation_case> excitation_cases() {
    return {
        {"BoltzmannFactorUnderflowsToZeroAtOneKeV",
         {{0, 1, 1e-3}, {1000, 3, 1e-2}},
         {{2, 1, 1e3}},
         1.0,
         {},
         {1.0, 1.0}},
        {"LevelThatNothingAboveDecaysToCannotBeExcited",
         {{0, 1, 1e-3}, {100, 3, 2.0}, {200, 5, 3.0}},
         {{2, 1, 2.0}, {3, 1, 1.0}},
         50.0,
         {{1, 2, k12}, {1, 3, k13}},
         {1e-3 / (1e-3 + ((0.0 + k12) + k13)), 1.0, 1.0}},
        {"StableGroundStateThatCanBeExcitedHasFactorZero",
         {{0, 1, 0.0}, {100, 3, 1.0}},
         {{2, 1, 1.0}},
         30.0,
         {{1, 2, up(3, 1.0, 1, 0, 100, 30)}},
         {0.0, 1.0}},
        {"StableGroundStateThatCannotBeExcitedHasFactorNaN", {{0, 1, 0.0}, {100, 3, 1.0}}, {}, 30.0, {}, {nan, 1.0}},
        {"UpwardZeroNegativeAndNaNEntriesExciteNothing",
         {{0, 1, 1e-3}, {100, 3, 2.0}, {200, 5, 3.0}},
         {{1, 2, 5.0}, {1, 3, 5.0}, {2, 1, 0.0}, {3, 1, -1.0}, {3, 2, nan}},
         50.0,
         {},
         {1.0, 1.0, 1.0}},
        {"DetailedBalanceOnTwoLevels",
         {{0, 1, 1e-3}, {100, 5, 4.0}},
         {{2, 1, 2.0}},
         30.0,
         {{1, 2, k12_value}},
         {1e-3 / (1e-3 + (0.0 + k12_value)), 1.0}},
    };
}

void PrintTo(const excitation_case& c, std::ostream* os) { *os << c.name; }

class ThermalExcitation : public testing::TestWithParam<excitation_case> {};

void check_excitation(const excitation_case& c, const table2d<double>& lambda_kt, const table1d<double>& factor,
                      const char* how) {
    const int n = static_cast<int>(c.levels.size());
    for (int from = 1; from <= n; ++from)
        for (int to = 1; to <= n; ++to) {
            double expected = 0.0;
            for (const rate_entry& e : c.excited)
                if (e.from == from && e.to == to) expected = e.value;
            EXPECT_TRUE(same_bits(lambda_kt(from, to), expected))
                << how << ": lambda_kt(" << from << ", " << to << ") = " << lambda_kt(from, to) << ", expected "
                << expected;
        }
    for (int i = 1; i <= n; ++i)
        EXPECT_TRUE(std::isnan(c.factor[i - 1]) ? std::isnan(factor(i)) : same_bits(factor(i), c.factor[i - 1]))
            << how << ": factor of level " << i << " = " << factor(i) << ", expected " << c.factor[i - 1];
}

// Each case is checked on the phase that works on the model state's own fields and on the
// per-temperature kernel that the temperature loop runs.
TEST_P(ThermalExcitation, RatesAndFactors) {
    const excitation_case& c = GetParam();
    const int n = static_cast<int>(c.levels.size());
    model_state s = hand_made_state(n, 0);
    for (int i = 1; i <= n; ++i)
        set_level(s, i, c.levels[i - 1].energy, c.levels[i - 1].weight, c.levels[i - 1].lambda);
    for (const rate_entry& g : c.gamma) s.lambda_transition(g.from, g.to) = g.value;

    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(s, rates, s.all_paths);
    rates.kt = c.kt;
    compute_thermal_excitation(s, rates, workspace);
    check_excitation(c, rates.lambda_kt, rates.stellar_renormalization_factor, "kernel");

    // Whatever an earlier temperature left in a reused value must not survive.
    rates.lambda_kt.fill(7.0);
    rates.stellar_renormalization_factor.fill(7.0);
    rates.cleared_for = nullptr;
    compute_thermal_excitation(s, rates, workspace);
    check_excitation(c, rates.lambda_kt, rates.stellar_renormalization_factor, "reused");

    // The downward rates are not touched.
    for (const rate_entry& g : c.gamma) EXPECT_TRUE(same_bits(s.lambda_transition(g.from, g.to), g.value));
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, ThermalExcitation, testing::ValuesIn(excitation_cases()),
                         [](const testing::TestParamInfo<excitation_case>& info) { return info.param.name; });

// Nothing carries over between calls: a second call at the same kT leaves the same bits, and a
// call at another kT in between changes nothing once kT is back. The kernel keeps what it worked
// out for the network between calls, so it is run on one value throughout.
TEST(ThermalExcitationRepeat, SecondCallGivesIdenticalTables) {
    model_state s = hand_made_state(4, 0);
    set_level(s, 1, 0, 1, 0.0);
    set_level(s, 2, 80, 5, 3e-3);
    set_level(s, 3, 150, 3, 40.0);
    set_level(s, 4, 400, 7, 2e4);
    s.lambda_transition(2, 1) = 3e-3;
    s.lambda_transition(3, 1) = 10.0;
    s.lambda_transition(3, 2) = 30.0;
    s.lambda_transition(4, 2) = 1e4;
    s.lambda_transition(4, 3) = 1e4;
    const rates_at_kt first = test::rates_at(s, 37);
    ASSERT_GT(first.lambda_kt(2, 4), 0.0);  // the network is really excited at this kT

    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(s, rates, s.all_paths);
    for (double kt : {37.0, 37.0, 900.0, 1.0, 37.0}) {
        rates.kt = kt;
        compute_thermal_excitation(s, rates, workspace);
    }

    for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(same_bits(rates.stellar_renormalization_factor(i), first.stellar_renormalization_factor(i)))
            << "level " << i;
        for (int j = 1; j <= 4; ++j)
            EXPECT_TRUE(same_bits(rates.lambda_kt(i, j), first.lambda_kt(i, j))) << i << ", " << j;
    }
}

// The validity count of a temperature (pairs of an intermediate level i, a level at or below the
// cut included, and a higher level j with 10 lambda_kt(i, j) > lambda(i)) is taken by the kernel
// along with the excitation rates; it must agree with the rule applied to the rates it wrote.
TEST(ThermalExcitationValidityCount, KernelCountFollowsTheRule) {
    model_state s = hand_made_state(6, 0);
    set_level(s, 1, 0, 1, 1e-3);
    set_level(s, 2, 40, 3, 10.0);
    set_level(s, 3, 90, 5, 1.0);  // exactly at the cut: intermediate for the count
    set_level(s, 4, 150, 3, 1e-4);
    set_level(s, 5, 230, 7, 100.0);
    set_level(s, 6, 400, 5, 5e3);
    s.lambda_transition(2, 1) = 10.0;
    s.lambda_transition(3, 2) = 0.5;
    s.lambda_transition(4, 3) = 1e-4;
    s.lambda_transition(5, 2) = 30.0;
    s.lambda_transition(5, 3) = 20.0;
    s.lambda_transition(6, 3) = 3e3;
    s.lambda_transition(6, 5) = 2e3;
    rates_at_kt rates;
    rate_workspace workspace;
    size_rates(s, rates, s.all_paths);
    std::vector<int> seen;
    for (int kt = 1; kt <= 1000; kt += 7) {
        rates.kt = kt;
        compute_thermal_excitation(s, rates, workspace);
        int expected = 0;
        for (int i = 1; i <= 6; ++i)
            if (s.lambda(i) >= s.lambda_cut)
                for (int j = i + 1; j <= 6; ++j)
                    if (10 * rates.lambda_kt(i, j) > s.lambda(i)) ++expected;
        ASSERT_EQ(rates.offending_pairs, expected) << "kT " << kt;
        if (std::find(seen.begin(), seen.end(), expected) == seen.end()) seen.push_back(expected);
    }
    // The scheme passes through no, one and several offending pairs.
    EXPECT_NE(std::find(seen.begin(), seen.end(), 0), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 1), seen.end());
    EXPECT_GE(seen.size(), 3u);
}

}  // namespace
}  // namespace isorates
