// The production rate kernel (hoisted brackets, skipped zero terms, precomputed detailed-balance
// factors, threads over temperatures) must give exactly the bits of the plain loops in
// support/reference_kernel.hpp, on level schemes that exercise every IEEE corner the loops can
// meet: NaN, infinite, zero, negative and subnormal rates and branchings, equal energies, weights
// of zero, decay constants exactly at the cut, and schemes with no or one long-lived level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "rates/rates_at_kt.hpp"
#include "rates/hand_made_scheme.hpp"
#include "support/reference_kernel.hpp"

namespace isorates {
namespace {

// splitmix64: the same schemes on every machine.
struct random_source {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    bool chance(double p) { return uniform() < p; }
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// A value as rates and branchings come: mostly ordinary, sometimes one of the corner values.
double rate_value(random_source& rng, double typical, double corner_share) {
    if (rng.chance(corner_share)) {
        switch (rng.below(9)) {
            case 0:
                return nan;
            case 1:
                return inf;
            case 2:
                return -inf;
            case 3:
                return 0.0;
            case 4:
                return -0.0;
            case 5:
                return -typical * rng.uniform();
            case 6:
                return 4.9e-324 * (1 + rng.below(5));
            case 7:
                return 1e300 * rng.uniform();
            default:
                return 1e-300 * rng.uniform();
        }
    }
    return typical * std::pow(10.0, 6.0 * rng.uniform() - 3.0);
}

struct scheme_shape {
    int levels, channels;
    double corner_share;  // share of corner values among rates and branchings
    double long_share;    // share of levels below the cut
};

model_state random_scheme(random_source& rng, const scheme_shape& shape) {
    const double lambda_cut = 1.0;
    model_state s = test::hand_made_state(shape.levels, shape.channels, lambda_cut);
    const int n = shape.levels, channels = shape.channels;
    double energy = 0;
    for (int i = 1; i <= n; ++i) {
        if (i > 1 && !rng.chance(0.05)) energy += rng.uniform() * (rng.chance(0.1) ? 2000.0 : 60.0);
        s.e_level(i) = rng.chance(0.01) ? nan : energy;
        s.g_level(i) = rng.chance(0.03) ? 0.0 : 2.0 * rng.below(8) + 1.0;
        double lambda;
        if (rng.chance(shape.long_share)) {
            lambda = rng.chance(0.2) ? 0.0 : lambda_cut * rng.uniform();
        } else {
            lambda = rng.chance(0.1) ? lambda_cut : lambda_cut * std::pow(10.0, 15.0 * rng.uniform());
        }
        if (rng.chance(shape.corner_share / 4)) lambda = rng.chance(0.5) ? nan : inf;
        s.lambda(i) = lambda;
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            // Mostly downward, as the network is built; an upward or diagonal entry now and then.
            if (j >= i && !rng.chance(0.02)) continue;
            if (rng.chance(0.15)) continue;  // a pair with no transition at all
            s.lambda_transition(i, j) = rate_value(rng, 1e6, shape.corner_share);
            s.transition(i, j) = rate_value(rng, 0.1, shape.corner_share);
        }
        for (int r = 1; r <= channels; ++r) {
            if (rng.chance(0.4)) continue;
            s.lambda_decay(i, r) = rate_value(rng, 1e-3, shape.corner_share);
            s.decay(i, r) = rate_value(rng, 0.1, shape.corner_share);
        }
    }
    // Counted with below-or-equal, as the network set-up counts them: a level at the cut is
    // counted here but short-lived for the rates.
    for (int i = 1; i <= n; ++i)
        if (s.lambda(i) <= lambda_cut) ++s.number_isomers;
    if (rng.chance(0.05)) s.number_isomers = rng.below(4) - 1;  // a count out of step with the levels
    return s;
}

// Identical bits; any two NaNs count as the same value, since which NaN an operation passes on
// depends on operand order, which the compiler is free to swap in a product, and every NaN is
// written as the same "NaN" in the tables.
bool same_bits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// First difference between two tables over the whole index range, or "".
std::string compare_tables(const char* what, const table2d<double>& got, const table2d<double>& want, int rows,
                           int cols) {
    for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
            if (!same_bits(got(i, j), want(i, j))) {
                std::ostringstream text;
                text.precision(17);
                text << what << "(" << i << ", " << j << ") = " << got(i, j) << ", reference " << want(i, j);
                return text.str();
            }
    return "";
}

std::string compare(const model_state& s, const rates_at_kt& got, const rates_at_kt& want) {
    const int n = s.number_levels, channels = s.number_reaction_types;
    std::string d = compare_tables("lambda_kt", got.lambda_kt, want.lambda_kt, n, n);
    if (d.empty())
        for (int i = 1; i <= n && d.empty(); ++i)
            if (!same_bits(got.stellar_renormalization_factor(i), want.stellar_renormalization_factor(i)))
                d = "stellar_renormalization_factor(" + std::to_string(i) + ")";
    if (d.empty())
        d = compare_tables("lambda_transition_effective", got.lambda_transition_effective,
                           want.lambda_transition_effective, n, n);
    if (d.empty())
        d = compare_tables("lambda_decay_effective", got.lambda_decay_effective, want.lambda_decay_effective, n,
                           channels);
    const auto got_nucleus = test::elements(got.nucleus), want_nucleus = test::elements(want.nucleus);
    for (std::size_t e = 1; e <= 5 && d.empty(); ++e)
        if (!same_bits(got_nucleus[e], want_nucleus[e])) d = "nucleus rate element " + std::to_string(e);
    if (d.empty() && got.negative_discriminant != want.negative_discriminant) d = "negative_discriminant";
    if (d.empty() && got.no_long_lived_level != want.no_long_lived_level) d = "no_long_lived_level";
    return d;
}

// Runs both kernels on `s` at the given temperatures. The production side reuses one value
// across the temperatures, as the temperature loop does, so nothing may leak from one kT into
// the next; the reference gets a fresh one each time.
void expect_same_as_reference(const model_state& s, std::initializer_list<double> temperatures,
                              const std::string& label) {
    rates_at_kt production;
    size_rates(s, production, s.all_paths);
    for (double kt : temperatures) {
        rates_at_kt reference_rates;
        size_rates(s, reference_rates, s.all_paths);
        reference_rates.kt = kt;
        reference::compute_rates(s, reference_rates);
        production.kt = kt;
        compute_rates(s, production);
        const std::string difference = compare(s, production, reference_rates);
        ASSERT_EQ(difference, "") << label << " at kT = " << kt;
    }
}

TEST(ReferenceKernel, RandomSchemesMatchBitForBit) {
    const scheme_shape shapes[] = {
        {1, 1, 0.0, 0.5},    {2, 0, 0.0, 0.5},    {5, 2, 0.0, 0.4},  {12, 3, 0.0, 0.25},
        {12, 3, 0.3, 0.25},  {30, 1, 0.05, 0.15}, {30, 4, 0.0, 0.1}, {40, 2, 0.15, 0.1},
        {60, 5, 0.02, 0.05}, {25, 0, 0.1, 0.2},   {25, 3, 0.0, 0.0}, {25, 3, 0.0, 1.0},
    };
    random_source rng{20240611};
    for (const scheme_shape& shape : shapes)
        for (int repeat = 0; repeat < 12; ++repeat) {
            const model_state s = random_scheme(rng, shape);
            const std::string label = std::to_string(shape.levels) + " levels, " + std::to_string(shape.channels) +
                                      " channels, corner share " + std::to_string(shape.corner_share) + ", repeat " +
                                      std::to_string(repeat);
            // The tables' integer kT, and the real temperatures of the exports (below 1 keV, between
            // grid points, above 1000 keV).
            expect_same_as_reference(
                s, {1.0, 2.0, 7.0, 30.0, 333.0, 1000.0, 5.0, 0.0086, 0.37, 2.5, 86.17333262, 1234.5}, label);
            if (HasFatalFailure()) return;
        }
}

// Schemes made to hit single corners: the exact zero that an underflowing Boltzmann factor gives
// multiplied into an infinite coefficient, an infinite excitation rate meeting a zero branching,
// and branchings too large for the skip of zero terms to be safe.
TEST(ReferenceKernel, CornersThatSkippingZeroTermsMustRespect) {
    struct corner {
        const char* name;
        void (*set)(model_state&);
    };
    const corner corners[] = {
        {"underflowing factor times an infinite coefficient",
         [](model_state& s) {
             s.e_level(4) = 900000.0;  // exp(-900000 / kT) is exactly 0 below kT = 1200 keV
             s.lambda_transition(4, 1) = inf;
         }},
        {"infinite excitation into a level with zero branchings",
         [](model_state& s) {
             s.lambda_transition(3, 1) = inf;
             s.transition(3, 2) = 0.0;
             s.decay(3, 1) = 0.0;
         }},
        {"huge branching behind a zero excitation",
         [](model_state& s) {
             s.lambda_transition(5, 1) = 0.0;  // no long-lived level excites level 5
             s.lambda_transition(5, 4) = 0.0;
             s.transition(5, 2) = 1e300;
             s.transition(5, 3) = 1e300;
             s.transition(3, 2) = 1e300;
         }},
        {"NaN renormalisation factor of a level nobody excites",
         [](model_state& s) {
             s.lambda(3) = nan;
             s.lambda_transition(3, 1) = 0.0;
         }},
        {"decay constant exactly at the cut", [](model_state& s) { s.lambda(2) = s.lambda_cut; }},
        {"equal energies", [](model_state& s) { s.e_level(3) = s.e_level(2); }},
        {"negative and zero weights",
         [](model_state& s) {
             s.g_level(1) = 0.0;
             s.g_level(3) = -3.0;
         }},
    };
    for (const corner& c : corners) {
        model_state s = test::hand_made_state(6, 2, 1.0);
        const double energies[] = {0, 100, 250, 400, 600, 800};
        const double lambdas[] = {0.0, 1e5, 1e9, 0.01, 1e12, 1e3};
        for (int i = 1; i <= 6; ++i) {
            s.e_level(i) = energies[i - 1];
            s.g_level(i) = 2.0 * i + 1;
            s.lambda(i) = lambdas[i - 1];
            for (int j = 1; j < i; ++j) {
                s.lambda_transition(i, j) = 1e3 * i + j;
                s.transition(i, j) = 1.0 / i;
            }
            s.decay(i, 1) = 0.25;
            s.lambda_decay(i, 1) = 1e-2 * i;
            s.lambda_decay(i, 2) = 1e-4 * i;
        }
        c.set(s);
        s.number_isomers = 0;
        for (int i = 1; i <= 6; ++i)
            if (s.lambda(i) <= s.lambda_cut) ++s.number_isomers;
        expect_same_as_reference(s, {1.0, 10.0, 100.0, 1000.0}, c.name);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace isorates
