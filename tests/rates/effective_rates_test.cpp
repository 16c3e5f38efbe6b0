// Effective transition and decay rates through short-lived levels, and the five effective decay
// rates of the nucleus, on small networks laid out by hand. The excitation rates and
// renormalisation factors the expectations use are read back from the state after the call (they
// have their own tests); what is checked here is how the paths combine them.
#include "rates/effective_rates.hpp"
#include "output/rate_tables.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rates/hand_made_scheme.hpp"

namespace isorates {
namespace {

using test::console_of;
using test::count_isomers;
using test::elements;
using test::hand_made_state;
using test::rates_at;
using test::same_bits;
using test::set_level;

double total_decay(const model_state& s, const rates_at_kt& rates, int level) {
    double sum = 0.0;
    for (int r = 1; r <= s.number_reaction_types; ++r) sum = sum + rates.lambda_decay_effective(level, r);
    return sum;
}

// At kT = 1 keV every excitation across 800 keV or more underflows: each effective rate is its
// direct rate, short-lived rows and the diagonal are 0, and with B = 0 elements 1 to 3 are DS.
TEST(EffectiveRates, AtLowKtEveryEffectiveRateIsTheDirectRate) {
    model_state s = hand_made_state(3, 2);
    set_level(s, 1, 0, 1, 1e-6);
    set_level(s, 2, 800, 3, 1e-3);
    set_level(s, 3, 1700, 5, 1e6);
    s.lambda_transition(2, 1) = 4e-4;
    s.transition(2, 1) = 0.4;
    s.lambda_transition(3, 1) = 5e5;
    s.lambda_transition(3, 2) = 5e5;
    s.transition(3, 1) = 0.5;
    s.transition(3, 2) = 0.5;
    s.lambda_decay(1, 1) = 1e-6;
    s.lambda_decay(2, 1) = 3e-4;
    s.lambda_decay(2, 2) = 2.5e-4;
    s.lambda_decay(3, 2) = 7.0;
    s.decay(3, 2) = 1.0;
    count_isomers(s);
    // A value with leftovers of unknown origin (not cleared for this network) is cleared first.
    rates_at_kt r = rates_at(s, 50);
    r.lambda_transition_effective.fill(7.0);
    r.lambda_decay_effective.fill(7.0);
    r.cleared_for = nullptr;
    r.kt = 1;
    std::string console = console_of(s, [&] {
        compute_rates(s, r);
        report_nucleus_rate_lines(s, r);
    });

    EXPECT_EQ(console, "");
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double expected = (i != j && i <= 2 && j <= 2) ? s.lambda_transition(i, j) : 0.0;
            EXPECT_TRUE(same_bits(r.lambda_transition_effective(i, j), expected)) << i << " to " << j;
        }
    for (int i = 1; i <= 3; ++i)
        for (int c = 1; c <= 2; ++c) {
            double expected = i <= 2 ? s.lambda_decay(i, c) : 0.0;
            EXPECT_TRUE(same_bits(r.lambda_decay_effective(i, c), expected)) << i << ", channel " << c;
        }
    const double ds = (0.0 + 1e-6) + 0.0;
    for (int e = 1; e <= 3; ++e) EXPECT_EQ(elements(r.nucleus)[e], ds) << "element " << e;
}

// A short-lived level k with nothing above it (s(k) = 1) whose whole branching goes to one target
// adds exactly its excitation rate from the source level to that target.
TEST(EffectiveRates, ShortLivedLevelWithOneWayOutAddsItsExcitationRate) {
    model_state s = hand_made_state(4, 1);
    set_level(s, 1, 0, 1, 1e-6);
    set_level(s, 2, 100, 3, 1e-4);
    set_level(s, 3, 300, 5, 1e3);
    set_level(s, 4, 350, 3, 2e3);
    s.lambda_transition(2, 1) = 1e-4;
    s.transition(2, 1) = 1;
    s.lambda_transition(3, 2) = 1e3;  // lifts level 2 to level 3 ...
    s.transition(3, 1) = 1;           // ... which goes to the ground state only
    s.lambda_transition(4, 2) = 2e3;  // lifts level 2 to level 4 ...
    s.decay(4, 1) = 1;                // ... which leaves through channel 1 only
    s.lambda_decay(2, 1) = 5e-5;
    count_isomers(s);
    const rates_at_kt r = rates_at(s, 50);

    ASSERT_GT(r.lambda_kt(2, 3), 0.0);
    ASSERT_GT(r.lambda_kt(2, 4), 0.0);
    EXPECT_EQ(r.stellar_renormalization_factor(3), 1.0);
    EXPECT_TRUE(same_bits(r.lambda_transition_effective(2, 1), (1e-4 + 0.0) + r.lambda_kt(2, 3)));
    EXPECT_TRUE(same_bits(r.lambda_decay_effective(2, 1), 5e-5 + r.lambda_kt(2, 4)));
    // Neither level is reached from the ground state, so its rates stay direct.
    EXPECT_TRUE(same_bits(r.lambda_transition_effective(1, 2), 0.0 + r.lambda_kt(1, 2)));
    EXPECT_TRUE(same_bits(r.lambda_decay_effective(1, 1), 0.0));
}

// The direct branch k -> j is weighted by s(k), the two-step branch k -> l -> j by s(l) only.
TEST(EffectiveRates, DirectBranchWeightedBySkTwoStepBranchBySl) {
    model_state s = hand_made_state(5, 1);
    set_level(s, 1, 0, 1, 1e-6);
    set_level(s, 2, 100, 3, 1e-4);  // source
    set_level(s, 3, 200, 5, 100);   // l
    set_level(s, 4, 260, 3, 200);   // k
    set_level(s, 5, 330, 7, 400);   // lifts k, so that s(k) < 1
    auto gamma = [&](int from, int to, double rate, double branching) {
        s.lambda_transition(from, to) = rate;
        s.transition(from, to) = branching;
    };
    gamma(2, 1, 1e-4, 1.0);
    gamma(3, 1, 40, 0.4);
    gamma(3, 2, 60, 0.6);
    gamma(4, 1, 70, 0.35);
    gamma(4, 2, 50, 0.25);
    gamma(4, 3, 80, 0.4);
    gamma(5, 2, 100, 0.25);
    gamma(5, 4, 300, 0.75);
    s.decay(3, 1) = 0.3;
    s.decay(4, 1) = 0.2;
    s.lambda_decay(2, 1) = 1e-5;
    count_isomers(s);
    const rates_at_kt r = rates_at(s, 40);

    const auto& b = s.transition;
    const auto& kt = r.lambda_kt;
    const double s3 = r.stellar_renormalization_factor(3), s4 = r.stellar_renormalization_factor(4),
                 s5 = r.stellar_renormalization_factor(5);
    ASSERT_LT(s3, 1.0);
    ASSERT_LT(s4, 1.0);
    ASSERT_NE(s3, s4);

    // Level 2 to level 1, through k = 3, 4, 5 in turn.
    double via = (s3 * b(3, 1) + 0.0) * kt(2, 3) + 0.0;
    double onward = b(3, 1) * b(4, 3) * s3 + 0.0;
    via = (s4 * b(4, 1) + onward) * kt(2, 4) + via;
    onward = b(3, 1) * b(5, 3) * s3 + 0.0;
    onward = b(4, 1) * b(5, 4) * s4 + onward;
    via = (s5 * b(5, 1) + onward) * kt(2, 5) + via;
    const double expected = (s.lambda_transition(2, 1) + kt(2, 1)) + via;
    EXPECT_TRUE(same_bits(r.lambda_transition_effective(2, 1), expected))
        << r.lambda_transition_effective(2, 1) << " vs " << expected;

    // Weighting the two-step branch by s(k) instead would give another value: the case tells.
    double swapped = (s3 * b(3, 1) + 0.0) * kt(2, 3) + 0.0;
    swapped = (s4 * b(4, 1) + b(3, 1) * b(4, 3) * s4) * kt(2, 4) + swapped;
    swapped = (s5 * b(5, 1) + (b(3, 1) * b(5, 3) * s5 + b(4, 1) * b(5, 4) * s5)) * kt(2, 5) + swapped;
    EXPECT_NE(expected, (s.lambda_transition(2, 1) + kt(2, 1)) + swapped);

    // The same paths into channel 1, with decay(k, 1) in place of b(k, j).
    const auto& d = s.decay;
    double via_decay = (s3 * d(3, 1) + 0.0) * kt(2, 3) + 0.0;
    via_decay = (s4 * d(4, 1) + (d(3, 1) * b(4, 3) * s3 + 0.0)) * kt(2, 4) + via_decay;
    onward = d(3, 1) * b(5, 3) * s3 + 0.0;
    onward = d(4, 1) * b(5, 4) * s4 + onward;
    via_decay = (s5 * d(5, 1) + onward) * kt(2, 5) + via_decay;
    EXPECT_TRUE(same_bits(r.lambda_decay_effective(2, 1), s.lambda_decay(2, 1) + via_decay));
}

// Paths have at most two short-lived levels and never pass through another long-lived level.
struct path_case {
    const char* name;
    std::vector<std::array<int, 2>> steps;  // branchings of 1 along the path
    bool level3_long_lived;
    bool adds_excitation;  // the excitation rate 2 -> 5 reaches level 1
};

void PrintTo(const path_case& c, std::ostream* os) { *os << c.name; }

class EffectivePaths : public testing::TestWithParam<path_case> {};

TEST_P(EffectivePaths, ExcitationOfTopLevelReachesGroundState) {
    const path_case& c = GetParam();
    model_state s = hand_made_state(5, 0);
    set_level(s, 1, 0, 1, 1e-6);
    set_level(s, 2, 100, 3, 1e-4);
    set_level(s, 3, 150, 3, c.level3_long_lived ? 1e-3 : 50);
    set_level(s, 4, 200, 5, 60);
    set_level(s, 5, 300, 5, 70);
    s.lambda_transition(2, 1) = 1e-4;
    s.lambda_transition(5, 2) = 70;  // the only excitation out of level 2
    for (const auto& step : c.steps) s.transition(step[0], step[1]) = 1.0;
    count_isomers(s);
    const rates_at_kt r = rates_at(s, 60);

    const double direct = s.lambda_transition(2, 1) + r.lambda_kt(2, 1);
    ASSERT_GT(r.lambda_kt(2, 5), 0.0);
    const double expected = c.adds_excitation ? direct + r.lambda_kt(2, 5) : direct;
    EXPECT_TRUE(same_bits(r.lambda_transition_effective(2, 1), expected))
        << r.lambda_transition_effective(2, 1) << " vs " << expected;
}

INSTANTIATE_TEST_SUITE_P(Chains, EffectivePaths,
                         testing::Values(path_case{"OneShortLivedLevel", {{5, 1}}, false, true},
                                         path_case{"TwoShortLivedLevels", {{5, 3}, {3, 1}}, false, true},
                                         path_case{
                                             "ThreeShortLivedLevelsAddNothing", {{5, 4}, {4, 3}, {3, 1}}, false, false},
                                         path_case{"ThroughLongLivedLevelAddsNothing", {{5, 3}, {3, 1}}, true, false}),
                         [](const testing::TestParamInfo<path_case>& info) { return info.param.name; });

// Three long-lived levels with equal decay constants: the pair is levels 1 and 2, the second one
// found (level 2) is the fast level, and level 3 does not enter the nucleus' rates.
model_state three_equal_isomers() {
    model_state s = hand_made_state(4, 2);
    set_level(s, 1, 0, 1, 1e-5);
    set_level(s, 2, 50, 3, 1e-5);
    set_level(s, 3, 80, 5, 1e-5);
    set_level(s, 4, 200, 5, 10);
    auto gamma = [&](int from, int to, double rate, double branching) {
        s.lambda_transition(from, to) = rate;
        s.transition(from, to) = branching;
    };
    gamma(2, 1, 4e-6, 1.0);
    gamma(3, 1, 2e-6, 0.4);
    gamma(3, 2, 3e-6, 0.6);
    gamma(4, 1, 6, 0.6);
    gamma(4, 2, 3, 0.3);
    gamma(4, 3, 1, 0.1);
    s.lambda_decay(1, 1) = 1e-6;
    s.lambda_decay(1, 2) = 2e-6;
    s.lambda_decay(2, 1) = 5e-6;
    s.lambda_decay(2, 2) = 1e-6;
    s.lambda_decay(3, 1) = 4e-6;
    count_isomers(s);
    return s;
}

std::array<double, 6> nucleus_rates(double a, double b, double df, double ds) {
    std::array<double, 6> e{};
    const double ratio = b / a;
    e[1] = b * df / (df + a) + ds;
    e[2] = (df * ratio + ds) / (1 + ratio);
    e[3] = (e[1] > e[2] || std::isnan(e[1])) ? e[2] : e[1];
    const double sum = a + df + b + ds;
    const double prod = (b + ds) * (a + df) - b * a;
    const double w = std::sqrt(sum * sum / 4 - prod);
    const double e1 = -(w - sum / 2), e2 = -(-(sum / 2) - w);
    e[4] = (e1 > e2 || std::isnan(e1)) ? e2 : e1;
    e[5] = (e2 > e1 || std::isnan(e1)) ? e2 : e1;
    if (std::isfinite(e[5]) && e[5] > 0) e[4] = ((b * df + a * ds) + ds * df) / e[5];
    return e;
}

TEST(NucleusRate, EqualDecayConstantsMakeTheSecondLevelFoundTheFastOne) {
    model_state s = three_equal_isomers();
    rates_at_kt r;
    std::string console = console_of(s, [&] {
        r = rates_at(s, 20);
        report_nucleus_rate_lines(s, r);
    });
    EXPECT_EQ(console, "");

    const auto& eff = r.lambda_transition_effective;
    const auto expected = nucleus_rates(eff(2, 1), eff(1, 2), total_decay(s, r, 2), total_decay(s, r, 1));
    const auto swapped = nucleus_rates(eff(1, 2), eff(2, 1), total_decay(s, r, 1), total_decay(s, r, 2));
    ASSERT_NE(expected[1], swapped[1]);
    for (int e = 1; e <= 5; ++e)
        EXPECT_TRUE(same_bits(elements(r.nucleus)[e], expected[e]))
            << "element " << e << ": " << elements(r.nucleus)[e] << " vs " << expected[e];
    EXPECT_LT(elements(r.nucleus)[4], elements(r.nucleus)[5]);

    // A third long-lived level has tables of its own but no say in the nucleus' rates.
    const auto before = elements(r.nucleus);
    model_state t = three_equal_isomers();
    t.lambda_decay(3, 1) = 9e-6;
    t.lambda_decay(3, 2) = 3e-6;
    t.lambda_transition(3, 1) = 8e-6;
    t.lambda_transition(3, 2) = 1e-6;
    t.transition(4, 3) = 0.9;
    const rates_at_kt rt = rates_at(t, 20);
    EXPECT_NE(rt.lambda_transition_effective(1, 3), r.lambda_transition_effective(1, 3));
    EXPECT_NE(rt.lambda_decay_effective(3, 1), r.lambda_decay_effective(3, 1));
    for (int e = 1; e <= 5; ++e) EXPECT_TRUE(same_bits(elements(rt.nucleus)[e], before[e])) << "element " << e;
}

// A = 0 (the fast level has no way to the slow one), B > 0, DF > 0: the ratio is infinite,
// element 2 is not a number, and element 3 takes element 1 = B DF / DF + DS.
TEST(NucleusRate, NoRateFromFastToSlowLevelGivesNaNElementTwo) {
    model_state s = hand_made_state(2, 1);
    set_level(s, 1, 0, 1, 1e-4);       // slow
    set_level(s, 2, 900, 3, 2e-3);     // fast
    s.lambda_transition(1, 2) = 5e-4;  // an upward entry counts as the direct rate
    s.lambda_decay(1, 1) = 1e-4;
    s.lambda_decay(2, 1) = 2e-3;
    count_isomers(s);
    const rates_at_kt r = rates_at(s, 1);

    EXPECT_EQ(r.lambda_transition_effective(2, 1), 0.0);
    EXPECT_TRUE(std::isnan(elements(r.nucleus)[2]));
    const double element1 = 5e-4 * 2e-3 / (2e-3 + 0.0) + ((0.0 + 1e-4));
    EXPECT_TRUE(same_bits(elements(r.nucleus)[1], element1));
    EXPECT_TRUE(same_bits(elements(r.nucleus)[3], element1));
}

// Rounding can make the discriminant negative (it is (A + DF - B - DS)^2 / 4 + A B exactly): the
// line "no solution to DGL" with kT is written and both eigen-rates are set to sum / 2.
TEST(NucleusRate, NegativeDiscriminantWritesTheLineAndSetsBothModesToHalfTheSum) {
    const double df = 0.007860520742121478, ds = 0.007860520734294068;
    const double sum = ((0.0 + df) + 0.0) + ds;
    ASSERT_LT(sum * sum / 4 - ds * df, 0.0) << "the fixture must round to a negative discriminant";
    model_state s = hand_made_state(2, 1);
    set_level(s, 1, 0, 1, 1e-3);
    set_level(s, 2, 900, 3, 2e-3);
    s.lambda_decay(1, 1) = ds;
    s.lambda_decay(2, 1) = df;
    count_isomers(s);
    rates_at_kt r;
    std::string console = console_of(s, [&] {
        r = rates_at(s, 5);
        report_nucleus_rate_lines(s, r);
    });

    EXPECT_EQ(console, " no solution to DGL   5.0000000000000000     \n");
    EXPECT_TRUE(same_bits(elements(r.nucleus)[4], sum / 2));
    EXPECT_TRUE(same_bits(elements(r.nucleus)[5], sum / 2));
    EXPECT_TRUE(same_bits(elements(r.nucleus)[3], ds));  // element 2 is 0/0, element 3 takes element 1
}

// The pair (or the single level) is searched with the strict test lambda < lambda_cut, while the
// count number_isomers used "at or below": a level exactly at the cut is counted but not found.
struct strict_case {
    const char* name;
    std::vector<double> lambdas;  // lambda_cut is 1
    int number_isomers;           // as the network set-up counted
    int total_of_level;           // the five elements are this level's total decay rate; 0: all 0
    std::string console;
};

void PrintTo(const strict_case& c, std::ostream* os) { *os << c.name; }

class NucleusRateStrictTest : public testing::TestWithParam<strict_case> {};

TEST_P(NucleusRateStrictTest, ElementsAndConsole) {
    const strict_case& c = GetParam();
    const int n = static_cast<int>(c.lambdas.size());
    model_state s = hand_made_state(n, 2);
    for (int i = 1; i <= n; ++i) {
        set_level(s, i, 100.0 * (i - 1), 1 + 2 * i, c.lambdas[i - 1]);
        s.lambda_decay(i, 1) = 0.25 * c.lambdas[i - 1];
        s.lambda_decay(i, 2) = 0.5 * c.lambdas[i - 1];
        if (i > 1) {
            s.lambda_transition(i, i - 1) = 0.25 * c.lambdas[i - 1];
            s.transition(i, i - 1) = 0.25;
        }
    }
    s.decay(n, 1) = 0.5;
    s.number_isomers = c.number_isomers;
    // A value reused from an earlier temperature: its nucleus' rates are replaced.
    rates_at_kt r = rates_at(s, 30);
    r.nucleus = {7.0, 7.0, 7.0, 7.0, 7.0};
    std::string console = console_of(s, [&] {
        compute_rates(s, r);
        report_nucleus_rate_lines(s, r);
    });

    EXPECT_EQ(console, c.console);
    const double expected = c.total_of_level > 0 ? total_decay(s, r, c.total_of_level) : 0.0;
    if (c.total_of_level > 0) {
        EXPECT_GT(expected, 0.0);
    }
    for (int e = 1; e <= 5; ++e) EXPECT_TRUE(same_bits(elements(r.nucleus)[e], expected)) << "element " << e;
}

const std::string three_integers_0_0_0 = "           0           0           0\n";

INSTANTIATE_TEST_SUITE_P(Cases, NucleusRateStrictTest,
                         testing::Values(strict_case{"OneLongLivedLevel", {1e-3, 5.0}, 1, 1, ""},
                                         strict_case{"TwoCountedOneFound", {1e-3, 1.0, 5.0}, 2, 1, ""},
                                         strict_case{
                                             "TwoCountedOneFoundAboveTheOneAtTheCut", {1.0, 1e-3, 5.0}, 2, 2, ""},
                                         strict_case{"OneCountedNoneFound", {1.0, 5.0}, 1, 0, ""},
                                         strict_case{"NoLongLivedLevel", {3.0, 5.0}, 0, 0, three_integers_0_0_0}),
                         [](const testing::TestParamInfo<strict_case>& info) { return info.param.name; });

}  // namespace
}  // namespace isorates

namespace isorates {
namespace {

// The slow eigen-rate of the pair: as determinant / fast mode wherever the fast mode is a finite
// positive number, as the root sum/2 - w otherwise. The reference values are the exact slow root of
// the 2 x 2 rate matrix, computed in long double by the cancellation-free formula with the root
// taken the other way round (sum/2 + w in long double, then det / that).
struct slow_mode_case {
    const char* name;
    double a, b, df, ds;  // A = fast -> slow, B = slow -> fast, DF, DS
    enum { exact_slow, specified_root, negative_discriminant } expect;
};

class SlowMode : public ::testing::TestWithParam<slow_mode_case> {};

TEST_P(SlowMode, FromDeterminantOverFastModeWithoutCancellation) {
    const slow_mode_case& c = GetParam();
    model_state s = hand_made_state(2, 1);
    set_level(s, 1, 0, 1, 1e-9);    // slow level S
    set_level(s, 2, 500, 3, 1e-3);  // fast level F
    count_isomers(s);
    const level_classes classes = classify_levels(s);
    table2d<double> transition(1, 2, 1, 2, 0.0), decay(1, 2, 1, 1, 0.0);
    transition(2, 1) = c.a;
    transition(1, 2) = c.b;
    decay(2, 1) = c.df;
    decay(1, 1) = c.ds;

    const nucleus_rate_result result = nucleus_decay_rates(s, classes, transition, decay);
    const std::array<double, 6> rate = elements(result.rates);
    const bool no_solution = result.negative_discriminant;

    // The specified roots, for the elements that keep them.
    const double sum = c.a + c.df + c.b + c.ds;
    const double prod = (c.b + c.ds) * (c.a + c.df) - c.b * c.a;
    const double disc = sum * sum / 4 - prod;
    const double w = std::sqrt(disc);
    const double e1 = -(w - sum / 2), e2 = -(-(sum / 2) - w);
    const double spec4 = (e1 > e2 || std::isnan(e1)) ? e2 : e1;
    const double spec5 = (e2 > e1 || std::isnan(e1)) ? e2 : e1;

    EXPECT_EQ(no_solution, c.expect == slow_mode_case::negative_discriminant);
    switch (c.expect) {
        case slow_mode_case::exact_slow: {
            EXPECT_TRUE(same_bits(rate[5], spec5)) << "the fast mode is unchanged";
            const long double A = c.a, B = c.b, DF = c.df, DS = c.ds;
            const long double det = B * DF + A * DS + DS * DF;
            const long double half = (A + DF + B + DS) / 2;
            const long double fast = half + std::sqrt(half * half - det);
            const long double slow = det / fast;
            if (slow == 0)
                EXPECT_EQ(rate[4], 0.0);
            else
                EXPECT_NEAR(rate[4] / static_cast<double>(slow), 1.0, 1e-14)
                    << rate[4] << " vs " << static_cast<double>(slow);
            EXPECT_LE(rate[4], rate[5]);
            EXPECT_FALSE(std::signbit(rate[4]));
            break;
        }
        case slow_mode_case::specified_root:
            EXPECT_TRUE(same_bits(rate[4], spec4)) << rate[4] << " vs " << spec4;
            EXPECT_TRUE(same_bits(rate[5], spec5)) << rate[5] << " vs " << spec5;
            break;
        case slow_mode_case::negative_discriminant:
            EXPECT_TRUE(same_bits(rate[4], sum / 2));
            EXPECT_TRUE(same_bits(rate[5], sum / 2));
            break;
    }
}

const double inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    NucleusRate, SlowMode,
    ::testing::Values(
        // A ground state and an isomer twelve orders of magnitude apart: sum/2 - w is pure noise.
        slow_mode_case{"modes_1e12_apart", 2.0, 3e-12, 1e-3, 5e-13, slow_mode_case::exact_slow},
        slow_mode_case{"isomer_decays_ground_state_stable", 1e-2, 1e-20, 4e-4, 0.0, slow_mode_case::exact_slow},
        // Equal modes: disc is exactly 0, slow = fast = 0.5.
        slow_mode_case{"equal_modes", 0.0, 0.0, 0.5, 0.5, slow_mode_case::exact_slow},
        // Nothing decays, the pair only exchanges: the slow mode is +0, not -0.
        slow_mode_case{"nothing_decays", 1e-3, 2e-5, 0.0, 0.0, slow_mode_case::exact_slow},
        // All rates zero: the fast mode is 0, the specified root stays (-0).
        slow_mode_case{"all_zero", 0.0, 0.0, 0.0, 0.0, slow_mode_case::specified_root},
        // Rounding makes disc negative: the line is written and both modes are the mean.
        slow_mode_case{"negative_discriminant", 0.0, 0.0, 0.007860520742121478, 0.007860520734294068,
                       slow_mode_case::negative_discriminant},
        // An infinite rate: the fast mode is not finite, the specified roots stay.
        slow_mode_case{"infinite_rate", inf, 1e-3, 1e-3, 1e-6, slow_mode_case::specified_root},
        slow_mode_case{"infinite_decay", 1e-3, 0.0, inf, 1e-6, slow_mode_case::specified_root}),
    [](const ::testing::TestParamInfo<slow_mode_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace isorates
