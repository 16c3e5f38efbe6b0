// The slowest mode of the long-lived levels: with two levels it is the slow eigen-rate of the pair
// (the form without cancellation), also where the modes lie twenty orders of magnitude apart;
// with three levels in detailed balance it is the smallest root of the characteristic cubic; it
// lies between the smallest and the largest decay rate; a system that keeps some population
// forever has rate 0.
#include "rates/slowest_mode.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <random>
#include <sstream>
#include <vector>

#include "physics/example_runs.hpp"
#include "rates/effective_rates.hpp"
#include "state/model_state.hpp"

namespace isorates {
namespace {

// The pair's slow eigen-rate as the nucleus table computes it, from tables of two long-lived
// levels: level 1 decays with ds and goes to level 2 with b, level 2 decays with df and goes to
// level 1 with a (level 2 is the faster one).
double pair_slow_rate(double a, double b, double df, double ds) {
    model_state state;
    state.number_levels = 2;
    state.number_isomers = 2;
    state.number_reaction_types = 1;
    state.lambda = table1d<double>(1, 2);
    state.lambda(1) = 1e-20;
    state.lambda(2) = 1e-10;
    level_classes classes;
    classes.long_lived = {1, 2};
    table2d<double> transition(1, 2, 1, 2, 0.0), decay(1, 2, 1, 1, 0.0);
    transition(2, 1) = a;
    transition(1, 2) = b;
    decay(2, 1) = df;
    decay(1, 1) = ds;
    return nucleus_decay_rates(state, classes, transition, decay).rates.slow;
}

TEST(SlowestMode, TwoLevelsGiveThePairsSlowRate) {
    struct pair_case {
        double a, b, df, ds;
    };
    const pair_case cases[] = {
        {1.0, 2.0, 0.5, 0.25},       {3e-4, 1e-7, 1e-4, 6e-19},  // a 1e10-year ground state below an isomer of hours
        {1e-30, 1e-32, 1e-4, 6e-19},                             // hardly coupled
        {1e3, 2e3, 1e-5, 1e-18},                                 // thermalized: the equilibrium mix decays
        {0.0, 0.0, 1e-4, 3e-9},                                  // uncoupled: the slower decay
    };
    for (const pair_case& c : cases) {
        const double expected = pair_slow_rate(c.a, c.b, c.df, c.ds);
        // Index 0 is the slow level (1), index 1 the fast one (2).
        const double mode = slowest_mode_rate(2, {0, c.b, c.a, 0}, {c.ds, c.df});
        EXPECT_NEAR(mode / expected, 1.0, 1e-12) << c.a << " " << c.b << " " << c.df << " " << c.ds;
        // The order of the levels does not matter.
        EXPECT_NEAR(slowest_mode_rate(2, {0, c.a, c.b, 0}, {c.df, c.ds}) / expected, 1.0, 1e-12);
    }
}

// Three levels with statistical weights g = 1, 2, 3 in detailed balance (g_i rate(i->j) = g_j
// rate(j->i)), so all three eigenvalues are real: the smallest root of
// det(lambda - A) = lambda^3 - t lambda^2 + m lambda - d by the trigonometric form.
TEST(SlowestMode, ThreeLevelsAgainstTheCubic) {
    const double up[3][3] = {{0, 2.0, 0.3}, {0, 0, 0.6}, {0, 0, 0}};  // i < j
    const double g[3] = {1, 2, 3};
    for (const std::vector<double>& decay : {std::vector<double>{0.05, 0.2, 0.7}, {1e-3, 5.0, 0.02}, {0.4, 0.4, 0.4}}) {
        std::vector<double> rate(9, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j) {
                rate[static_cast<std::size_t>(i * 3 + j)] = up[i][j];
                rate[static_cast<std::size_t>(j * 3 + i)] = up[i][j] * g[i] / g[j];
            }
        long double a[3][3];
        for (int i = 0; i < 3; ++i) {
            long double out = decay[static_cast<std::size_t>(i)];
            for (int j = 0; j < 3; ++j)
                if (j != i) {
                    out += rate[static_cast<std::size_t>(i * 3 + j)];
                    a[j][i] = -rate[static_cast<std::size_t>(i * 3 + j)];
                }
            a[i][i] = out;
        }
        const long double t = a[0][0] + a[1][1] + a[2][2];
        const long double m = a[0][0] * a[1][1] - a[0][1] * a[1][0] + a[0][0] * a[2][2] - a[0][2] * a[2][0] +
                              a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const long double d = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                              a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                              a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
        // lambda = t/3 + x: x^3 + p x + q = 0.
        const long double p = m - t * t / 3, q = -2 * t * t * t / 27 + t * m / 3 - d;
        const long double pi = 3.14159265358979323846264338327950288L;
        long double smallest = HUGE_VALL;
        for (int k = 0; k < 3; ++k) {
            const long double x =
                2 * std::sqrt(-p / 3) * std::cos(std::acos(3 * q / (2 * p) * std::sqrt(-3 / p)) / 3 - 2 * pi * k / 3);
            smallest = std::min(smallest, t / 3 + x);
        }
        EXPECT_NEAR(slowest_mode_rate(3, rate, decay) / static_cast<double>(smallest), 1.0, 1e-10) << decay[0];
    }
}

// Every column of the rate matrix sums to a level's decay rate: the slowest mode lies between the
// smallest and the largest of them, for any coupling.
TEST(SlowestMode, BetweenTheSmallestAndTheLargestDecayRate) {
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> exponent(-20, 2);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 2 + trial % 6;
        std::vector<double> rate(static_cast<std::size_t>(n * n), 0.0), decay(static_cast<std::size_t>(n));
        for (double& r : rate) r = std::pow(10.0, exponent(random));
        for (double& b : decay) b = std::pow(10.0, exponent(random));
        const double mode = slowest_mode_rate(n, rate, decay);
        const double low = *std::min_element(decay.begin(), decay.end());
        const double high = *std::max_element(decay.begin(), decay.end());
        EXPECT_GE(mode, low * (1 - 1e-12)) << trial;
        EXPECT_LE(mode, high * (1 + 1e-12)) << trial;
    }
}

TEST(SlowestMode, EdgeCases) {
    // Nothing decays: the populations stay, rate 0; also when only a level without a way there decays.
    EXPECT_EQ(slowest_mode_rate(2, {0, 1, 1, 0}, {0, 0}), 0.0);
    EXPECT_EQ(slowest_mode_rate(3, {0, 1, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 1}), 0.0);
    // One level: its own decay rate; uncoupled levels: the slowest of them.
    EXPECT_EQ(slowest_mode_rate(1, {0}, {3e-5}), 3e-5);
    EXPECT_NEAR(slowest_mode_rate(3, std::vector<double>(9, 0.0), {3e-5, 1e-9, 2}) / 1e-9, 1.0, 1e-14);
    // Two uncoupled levels with nearly the same rate: the power iteration must not stop early.
    EXPECT_NEAR(slowest_mode_rate(2, {0, 0, 0, 0}, {1.0, 1.0 + 1e-9}), 1.0, 1e-14);
    EXPECT_TRUE(std::isnan(slowest_mode_rate(2, {0, NAN, 1, 0}, {1, 1})));
    EXPECT_TRUE(std::isnan(slowest_mode_rate(0, {}, {})));
}

}  // namespace
}  // namespace isorates

namespace isorates {
namespace {

using test::run_binary;
using test::temp_dir;

// Columns of a table written by a run: one vector per column, rows in order, the header skipped.
std::vector<std::vector<double>> columns_of(const std::string& text) {
    std::vector<std::vector<double>> columns;
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string field;
        for (std::size_t c = 0; fields >> field; ++c) {
            if (columns.size() <= c) columns.resize(c + 1);
            columns[c].push_back(std::strtod(field.c_str(), nullptr));
        }
    }
    return columns;
}

// Whole runs: with two long-lived levels (26Al) the table repeats the nucleus table's slow
// eigen-rate for both methods; with three (152Eu, whose second isomer the nucleus table leaves
// out) the rate lies between the smallest and the largest total decay rate of the three (the
// 8- isomer decays only by gammas: the smallest is 0, the largest bounds the mode).
TEST(SlowestMode, TablesOfWholeRuns) {
    {
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("26Al.sch", test::read_file_bytes(test::example_scheme("26Al")));
        const auto r = run_binary(dir, {"--slowest-mode", "--all-paths", "26Al.sch"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto mode = columns_of(dir.read("output/026Al_slowest_mode_wk.dat"));
        const auto pair = columns_of(dir.read("output/026Al_effective_lifetime_wk.dat"));
        const auto pair_all = columns_of(dir.read("output/026Al_effective_lifetime_allpaths.dat"));
        ASSERT_EQ(mode.size(), 5u);
        ASSERT_EQ(mode[0].size(), 1000u);
        for (std::size_t k = 0; k < 1000; ++k) {
            EXPECT_NEAR(mode[1][k] / pair[3][k], 1.0, 1e-12) << "kT " << k + 1;
            EXPECT_NEAR(mode[3][k] / pair_all[3][k], 1.0, 1e-12) << "kT " << k + 1;
        }
    }
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("152Eu.sch", test::read_file_bytes(test::example_scheme("152Eu")));
    const auto r = run_binary(dir, {"--slowest-mode", "152Eu.sch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("slowest mode of the 3 long-lived level(s)"), std::string::npos) << r.err;
    const auto mode = columns_of(dir.read("output/152Eu_slowest_mode_wk.dat"));
    std::vector<std::vector<double>> total(3, std::vector<double>(1000, 0.0));
    const char* levels[] = {"001", "002", "017"};
    for (const std::string& file : dir.files())
        for (std::size_t l = 0; l < 3; ++l)
            if (file.find(std::string("level_") + levels[l] + "_to_152") != std::string::npos &&
                file.find("effective_decay") != std::string::npos) {
                const auto decay = columns_of(dir.read(file));
                for (std::size_t k = 0; k < 1000; ++k) total[l][k] += decay[1][k];
            }
    for (std::size_t k = 0; k < 1000; ++k) {
        const double low = std::min({total[0][k], total[1][k], total[2][k]});
        const double high = std::max({total[0][k], total[1][k], total[2][k]});
        EXPECT_GE(mode[1][k], low * (1 - 1e-12)) << "kT " << k + 1;
        EXPECT_LE(mode[1][k], high * (1 + 1e-12)) << "kT " << k + 1;
    }
}

}  // namespace
}  // namespace isorates
