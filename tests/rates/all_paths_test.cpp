// All-paths effective rates (--all-paths): the absorbing chain through the short-lived levels,
// solved by state reduction. Checked against closed forms, against the specified method where both
// must agree, against detailed balance on every real level scheme, and end to end through the
// binary (file names, console order, layout, run time).
#include "rates/all_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "output/all_paths_tables.hpp"
#include "rates/effective_rates.hpp"
#include "rates/hand_made_scheme.hpp"
#include "support/reference_chain.hpp"
#include "support/run_binary.hpp"
#include "support/text_words.hpp"

namespace isorates {
namespace {

using test::lines_of;
using test::run_binary;
using test::temp_dir;

// The real level schemes that ship with the sources (RIPL-3 / ENSDF, time cut 1 s).
const std::filesystem::path examples_dir = std::filesystem::path(ISORATES_SOURCE_DIR) / "examples";

// A level scheme read and completed as a run does it (with Weisskopf estimates), without the
// configuration phase: the two run files go to a scratch directory.
struct loaded_scheme {
    temp_dir scratch;
    model_state state;
};

std::unique_ptr<loaded_scheme> load_scheme(const std::filesystem::path& scheme, double time_cut) {
    auto loaded = std::make_unique<loaded_scheme>();
    model_state& s = loaded->state;
    s.all_paths = true;
    s.decay_file = scheme.string();
    s.time_cut = time_cut;
    s.lambda_cut = ln2 / time_cut;
    s.next_unit = units::first_output_unit;
    for (int* unit : {&s.files.general, &s.files.weisskopf}) {
        s.io.open_unknown(s.next_unit, (loaded->scratch / ("run_file_" + std::to_string(s.next_unit))).string());
        *unit = s.next_unit++;
    }
    testing::internal::CaptureStdout();  // the echo of the level scheme
    set_up_network(s);
    s.io.flush_console();
    testing::internal::GetCapturedStdout();
    return loaded;
}

std::unique_ptr<loaded_scheme> load_text(const std::string& text, double time_cut) {
    temp_dir dir;
    dir.write("scheme.sch", text);
    return load_scheme(dir / "scheme.sch", time_cut);
}

rates_at_kt rates_for(const model_state& s, double kt) {
    rates_at_kt rates;
    size_rates(s, rates, s.all_paths);
    rates.kt = kt;
    compute_rates(s, rates);
    return rates;
}

double relative_difference(double x, double y) {
    if (x == y) return 0.0;
    return std::fabs(x - y) / std::fmax(std::fabs(x), std::fabs(y));
}

std::vector<std::filesystem::path> real_schemes() {
    std::vector<std::filesystem::path> schemes;
    if (std::filesystem::is_directory(examples_dir))
        for (const auto& entry : std::filesystem::directory_iterator(examples_dir))
            if (entry.path().extension() == ".sch") schemes.push_back(entry.path());
    std::sort(schemes.begin(), schemes.end());
    return schemes;
}

const chain_kernel both_kernels[] = {chain_kernel::library, chain_kernel::portable};

// A chain with the given entries, row by row (transient rows, then source rows) over the
// transient and absorbing columns; the collecting column is appended, zero.
absorbing_chain chain_of(int transient, int sources, int columns, const std::vector<double>& entries) {
    absorbing_chain chain;
    chain.reset(transient, sources, columns + 1);
    for (int r = 0; r < transient + sources; ++r)
        for (int c = 0; c < columns; ++c) chain.row(r)[c] = entries[static_cast<std::size_t>(r * columns + c)];
    return chain;
}

// A build that found a BLAS must load it: otherwise every run would fall back to the portable
// kernel without a word.
TEST(AllPathsReduction, TheBlasOfTheBuildLoads) {
    if (!chain_kernel_built_with_library()) GTEST_SKIP() << "built without a BLAS";
    EXPECT_TRUE(chain_kernel_has_library());
}

// Two transient states cycling fast into each other (rates p, q), each with a rare escape (alpha
// from a to A, beta from b to B); a source enters a at rate 1. Escape probabilities of 1e-10 and
// less: 1 - pq / ((alpha + p)(q + beta)) is exactly 0 in double precision, so any elimination that
// forms it loses everything, while the reduction keeps every digit.
TEST(AllPathsReduction, RareEscapeFromAFastCycleKeepsItsDigits) {
    const double p = 1.0, q = 1.0, alpha = 1e-20, beta = 1e-30;
    for (chain_kernel kernel : both_kernels) {
        // Columns: a, b, A, B. Rows: a, b, source.
        absorbing_chain chain = chain_of(2, 1, 4,
                                         {
                                             0, p, alpha, 0,  // a
                                             q, 0, 0, beta,   // b
                                             1, 0, 0.5, 0,    // source: into a, and directly into A
                                         });
        reduce_transient_states(chain, kernel);
        const double denominator = alpha * q + alpha * beta + p * beta;
        const double to_a = alpha * (q + beta) / denominator, to_b = p * beta / denominator;
        EXPECT_LT(relative_difference(chain.row(2)[2], 0.5 + to_a), 1e-15) << chain.row(2)[2];
        EXPECT_LT(relative_difference(chain.row(2)[3], to_b), 1e-14) << chain.row(2)[3];
        EXPECT_GT(chain.row(2)[3], 9.9e-11);
    }
}

// A transient state with no way out keeps what enters it; nothing becomes NaN.
TEST(AllPathsReduction, DeadEndLosesItsShareWithoutNan) {
    for (chain_kernel kernel : both_kernels) {
        // Columns: a, b, A. Rows: a (into b and A), b (nothing), source (into a).
        absorbing_chain chain = chain_of(2, 1, 3,
                                         {
                                             0, 3, 1,  // a
                                             0, 0, 0,  // b
                                             2, 0, 0,  // source
                                         });
        reduce_transient_states(chain, kernel);
        EXPECT_DOUBLE_EQ(chain.row(2)[2], 2 * 0.25);
        EXPECT_DOUBLE_EQ(chain.row(2)[3], 2 * 0.75);  // the share that ends in b
    }
}

// Largest disagreement between the absorbing columns of the source rows of two reduced chains,
// relative to the larger value; values that both lie in the range of subnormal numbers count as
// equal, since there a double holds fewer digits than the tolerance asks for.
struct disagreement {
    double relative = 0;
    int row = -1, column = -1;
    double fast = 0, plain = 0;
};
disagreement compare_sources(const absorbing_chain& fast, const absorbing_chain& plain) {
    disagreement worst;
    for (int s = 0; s < fast.sources; ++s)
        for (int c = fast.transient; c < fast.columns - 1; ++c) {
            const double x = fast.source_rate(s, c), y = plain.source_rate(s, c);
            double d = relative_difference(x, y);
            if (std::fabs(x - y) < 1e-290) d = 0;
            if (!(d <= worst.relative)) worst = {d, s, c, x, y};
        }
    return worst;
}

// Random chains with the entries of every kind a level scheme gives: zero (forbidden or
// underflowed), tiny and huge rates, rows without any way out, and the band of a cool plasma in
// which a state is entered only from the states just below it. Sizes below, at and across the
// leaf and panel sizes of the blocked solver.
TEST(AllPathsReduction, BlockedSolverAgreesWithThePlainOne) {
    struct shape {
        int transient, sources, absorbing;
    };
    const shape shapes[] = {{1, 1, 1}, {7, 2, 2}, {8, 1, 3}, {9, 3, 2}, {17, 2, 4}, {130, 3, 5}, {300, 4, 3}};
    enum class kind { log_uniform, extreme, cool_band };
    std::mt19937_64 random(20261212);
    for (const shape& sh : shapes)
        for (kind k : {kind::log_uniform, kind::extreme, kind::cool_band}) {
            const int columns = sh.transient + sh.absorbing;
            std::vector<double> entries(static_cast<std::size_t>((sh.transient + sh.sources) * columns));
            std::uniform_real_distribution<double> unit(0.0, 1.0);
            for (int r = 0; r < sh.transient + sh.sources; ++r) {
                const bool dead_end = k == kind::extreme && r < sh.transient && unit(random) < 0.05;
                for (int c = 0; c < columns; ++c) {
                    double& e = entries[static_cast<std::size_t>(r * columns + c)];
                    const double u = unit(random);
                    const double decades = k == kind::log_uniform ? 30 : 150;
                    e = u < 0.3 ? 0.0 : std::pow(10.0, decades * (2 * unit(random) - 1));
                    // Cool plasma: state c (transient, in descending energy) is entered from
                    // later rows only within a band of 12 (the excitation across a wider gap is 0).
                    if (k == kind::cool_band && c < sh.transient && r > c + 12) e = 0;
                    if (dead_end) e = 0;
                }
            }
            for (chain_kernel kernel : both_kernels) {
                absorbing_chain fast = chain_of(sh.transient, sh.sources, columns, entries);
                absorbing_chain plain = fast;
                reduce_transient_states(fast, kernel);
                reference::reduce_transient_states(plain);
                const disagreement d = compare_sources(fast, plain);
                EXPECT_LT(d.relative, 1e-12) << sh.transient << " transient, kind " << static_cast<int>(k)
                                             << ", kernel " << static_cast<int>(kernel) << ": source " << d.row
                                             << " column " << d.column << ": " << d.fast << " vs " << d.plain;
            }
        }
}

// Every form and kernel of the fast solver against the plain reduction of the chain of rates, at
// one temperature; the forms met are recorded in `seen_balanced` / `seen_rates`.
void expect_fast_solver_agrees(const model_state& s, const level_classes& classes, double kt, const std::string& label,
                               bool& seen_balanced, bool& seen_rates) {
    const rates_at_kt rates = rates_for(s, kt);
    absorbing_chain plain;
    fill_absorbing_chain(s, classes, rates, plain, chain_form::rates);
    reference::reduce_transient_states(plain);
    for (chain_form form : {chain_form::automatic, chain_form::rates})
        for (chain_kernel kernel : both_kernels) {
            absorbing_chain fast;
            fill_absorbing_chain(s, classes, rates, fast, form);
            (fast.balanced ? seen_balanced : seen_rates) = true;
            reduce_transient_states(fast, kernel);
            const disagreement d = compare_sources(fast, plain);
            EXPECT_LT(d.relative, 1e-12) << label << " at kT = " << kt << (fast.balanced ? ", balanced" : ", rates")
                                         << ", kernel " << static_cast<int>(kernel) << ": source " << d.row
                                         << " column " << d.column << ": " << d.fast << " vs " << d.plain;
        }
}

// The chains of every real level scheme, cool (where most excitations are exactly 0, a chain of
// rates) to hot (a balanced chain of flows), against the plain reduction of the chain of rates.
TEST(AllPathsReduction, BlockedSolverAgreesWithThePlainOneOnEveryExample) {
    for (const auto& scheme : real_schemes()) {
        auto loaded = load_scheme(scheme, 1.0);
        const model_state& s = loaded->state;
        const level_classes classes = classify_levels(s);
        bool some_balanced = false, some_rates = false;
        for (double kt : {1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 35.0, 100.0, 1000.0})
            expect_fast_solver_agrees(s, classes, kt, scheme.filename().string(), some_balanced, some_rates);
        EXPECT_TRUE(some_balanced && some_rates) << scheme.filename();
    }
}

// A random level scheme of 260 levels up to about 6 MeV (so several panels of the blocked
// solver, and chains of rates below kT = 10 keV), with isomers among and above short-lived levels,
// given gammas of zero weight beside others, and high multipoles that the Weisskopf estimates make
// tiny: fill and reduction against the plain reduction, cool to hot.
TEST(AllPathsReduction, BlockedSolverAgreesWithThePlainOneOnARandomScheme) {
    std::mt19937_64 random(4242);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const int levels = 260;
    std::ostringstream scheme;
    scheme << "60 80 1\n2\n1 1 -1 0.0\n2 -1 1 0.0\n" << levels << "\n";
    double energy = 0;
    for (int i = 1; i <= levels; ++i) {
        if (i > 1) energy += 46.0 * (0.1 + 1.8 * unit(random));
        const bool long_lived = i == 1 || i == 5 || i == 40 || i == 97;
        const double half_life = long_lived ? 1.0e3 * i : std::pow(10.0, -15 + 11 * unit(random));
        const int gammas = i == 1 ? 0 : std::min(i - 1, 1 + static_cast<int>(4 * unit(random)));
        const bool decays = long_lived || unit(random) < 0.2;
        scheme << i << " " << energy << " " << static_cast<int>(9 * unit(random)) << " "
               << (unit(random) < 0.5 ? -1 : 1) << " " << half_life << " " << gammas + (decays ? 1 : 0) << "\n";
        for (int g = 0; g < gammas; ++g)
            scheme << "0 " << i - 1 - static_cast<int>(std::min(i - 1, 30) * unit(random)) % (i - 1) << " "
                   << (g == 1 && unit(random) < 0.3 ? 0.0 : 0.1 + 99 * unit(random)) << "\n";
        if (decays) scheme << "1 " << (unit(random) < 0.5 ? 1 : 2) << " 1.0\n";
    }
    auto loaded = load_text(scheme.str(), 1.0);
    const model_state& s = loaded->state;
    const level_classes classes = classify_levels(s);
    ASSERT_GE(classes.short_lived.size(), 200u);
    bool some_balanced = false, some_rates = false;
    for (double kt : {1.0, 5.0, 9.0, 11.0, 30.0, 100.0, 1000.0})
        expect_fast_solver_agrees(s, classes, kt, "random scheme", some_balanced, some_rates);
    EXPECT_TRUE(some_balanced && some_rates);
}

// A short-lived level with a gamma rate near the largest double (a half-life of 1e-305 s), low in
// the scheme: its flows, the Boltzmann weight of a low level times that rate, would overflow, and a
// balanced chain would turn them into infinities and NaN. Such a scheme is solved as a chain of
// rates at every temperature, and every rate comes out a finite number.
TEST(AllPathsReduction, RateNearTheLargestDoubleStaysFinite) {
    auto loaded = load_text(
        "71 105 1.0\n1\n1 1 -1 0.0\n4\n"
        "1 0.0 4.0 -1.0 0.0 0\n"
        "2 50.0 5.0 1.0 1.0e5 2\n0 1 100.0\n1 1 1.0\n"
        "3 100.0 3.0 1.0 1.0e-305 2\n0 2 50.0\n0 1 50.0\n"
        "4 1500.0 6.0 1.0 1.0e-12 2\n0 3 50.0\n0 2 50.0\n",
        1.0);
    const model_state& s = loaded->state;
    ASSERT_GT(s.lambda_transition(3, 2), 1e303);
    const level_classes classes = classify_levels(s);
    bool some_balanced = false, some_rates = false;
    for (double kt : {1.0, 4.0, 29.0, 300.0, 1000.0}) {
        expect_fast_solver_agrees(s, classes, kt, "rate near the largest double", some_balanced, some_rates);
        const rates_at_kt rates = rates_for(s, kt);
        for (int i : classes.long_lived) {
            for (int j : classes.long_lived) {
                if (j == i) continue;
                EXPECT_TRUE(std::isfinite(rates.all_paths.lambda_transition_effective(i, j))) << kt;
            }
            EXPECT_TRUE(std::isfinite(rates.all_paths.lambda_decay_effective(i, 1))) << kt;
        }
    }
    EXPECT_FALSE(some_balanced);
}

// Random balanced chains: flows the same both ways between any two levels (transient or source),
// anything into the channels, over decades of size, with zeros and levels without any way out;
// 400 states make the later rows of the first panels many enough for one symmetric product.
TEST(AllPathsReduction, BalancedSolverAgreesWithThePlainOne) {
    struct shape {
        int transient, sources, channels;
    };
    const shape shapes[] = {{1, 1, 1}, {9, 2, 1}, {17, 3, 2}, {130, 2, 3}, {300, 4, 2}, {400, 3, 2}};
    std::mt19937_64 random(1812);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const shape& sh : shapes)
        for (double decades : {5.0, 60.0}) {
            const int levels = sh.transient + sh.sources, columns = levels + sh.channels;
            // Level index: transient states, then sources; a level's column is its own index.
            std::vector<double> flows(static_cast<std::size_t>(levels * columns), 0.0);
            std::vector<bool> dead(static_cast<std::size_t>(levels), false);
            for (int t = 0; t < sh.transient; ++t) dead[t] = unit(random) < 0.03;
            auto size = [&] { return unit(random) < 0.3 ? 0.0 : std::pow(10.0, decades * (2 * unit(random) - 1)); };
            for (int r = 0; r < levels; ++r) {
                for (int c = r + 1; c < levels; ++c) {
                    const double f = dead[r] || dead[c] ? 0.0 : size();
                    flows[static_cast<std::size_t>(r * columns + c)] = f;
                    flows[static_cast<std::size_t>(c * columns + r)] = f;
                }
                for (int c = levels; c < columns; ++c)
                    flows[static_cast<std::size_t>(r * columns + c)] = dead[r] ? 0.0 : size();
            }
            for (chain_kernel kernel : both_kernels) {
                absorbing_chain fast = chain_of(sh.transient, sh.sources, columns, flows);
                absorbing_chain plain = fast;
                fast.balanced = true;
                reduce_transient_states(fast, kernel);
                reference::reduce_transient_states(plain);
                const disagreement d = compare_sources(fast, plain);
                EXPECT_LT(d.relative, 1e-12)
                    << sh.transient << " transient, " << decades << " decades, kernel " << static_cast<int>(kernel)
                    << ": source " << d.row << " column " << d.column << ": " << d.fast << " vs " << d.plain;
            }
        }
}

// The portable product across the edges of its blocks (256 deep, 1024 wide, strips of 4 rows),
// with A as it is stored and transposed.
TEST(AllPathsReduction, PortableProductAcrossBlockEdges) {
    const int m = 6, n = 1030, k = 260;
    const std::size_t lda = k + 3, ldb = n + 1, ldc = n + 5;
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> a(m * lda), b(k * ldb), c(m * ldc);
    for (double& x : a) x = unit(random);
    for (double& x : b) x = unit(random);
    for (double& x : c) x = unit(random);
    std::vector<double> expected = c;
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j) {
            double sum = 0;
            for (int p = 0; p < k; ++p) sum = sum + a[i * lda + p] * b[p * ldb + j];
            expected[i * ldc + j] = expected[i * ldc + j] + sum;
        }
    // The same A transposed: k x m with stride m + 2.
    const std::size_t ldt = m + 2;
    std::vector<double> a_transposed(k * ldt, -1.0);
    for (int i = 0; i < m; ++i)
        for (int p = 0; p < k; ++p) a_transposed[p * ldt + i] = a[i * lda + p];
    for (bool transposed : {false, true}) {
        std::vector<double> result = c;
        if (transposed)
            portable_multiply_add(true, m, n, k, a_transposed.data(), ldt, b.data(), ldb, result.data(), ldc);
        else
            portable_multiply_add(false, m, n, k, a.data(), lda, b.data(), ldb, result.data(), ldc);
        for (int i = 0; i < m; ++i)
            for (std::size_t j = 0; j < ldc; ++j)
                ASSERT_LT(relative_difference(result[i * ldc + j], expected[i * ldc + j]), 1e-13)
                    << i << "," << j << (transposed ? " transposed" : "");
    }
}

// Three levels: long-lived ground state 1, short-lived level 2, long-lived isomer 3 above it. A
// nucleus lifted from 1 to 2 reaches the isomer only by a second excitation, and the isomer reaches
// the ground state through its gamma to level 2: neither is a path of the specified method.
TEST(AllPathsRates, ThreeLevelsMatchTheirClosedForm) {
    auto loaded = load_text(
        "13 13 1\n1\n2 -1 1 0.0\n3\n"
        "1 0.0 0 1 1.0e10 1\n1 2 1.0\n"
        "2 300.0 2 1 1.0e-12 2\n0 1 0.9\n1 2 0.1\n"
        "3 400.0 5 1 100.0 3\n0 2 0.4\n0 1 0.1\n1 2 0.5\n",
        1.0);
    const model_state& s = loaded->state;
    ASSERT_EQ(s.number_levels, 3);
    ASSERT_LT(s.lambda(3), s.lambda_cut);
    ASSERT_GE(s.lambda(2), s.lambda_cut);
    for (double kt : {10.0, 60.0, 300.0}) {
        const rates_at_kt rates = rates_for(s, kt);
        auto boltzmann = [&](int lower, int upper) {
            return s.g_level(upper) / s.g_level(lower) * std::exp(-(s.e_level(upper) - s.e_level(lower)) / kt);
        };
        const double up_12 = s.lambda_transition(2, 1) * boltzmann(1, 2);
        const double up_13 = s.lambda_transition(3, 1) * boltzmann(1, 3);
        const double up_23 = s.lambda_transition(3, 2) * boltzmann(2, 3);
        const double down_21 = s.lambda_transition(2, 1), decay_2 = s.lambda_decay(2, 1);
        const double out_2 = down_21 + up_23 + decay_2;
        const auto& all = rates.all_paths;
        EXPECT_LT(relative_difference(all.lambda_transition_effective(1, 3), up_13 + up_12 * up_23 / out_2), 1e-13);
        EXPECT_LT(relative_difference(all.lambda_transition_effective(3, 1),
                                      s.lambda_transition(3, 1) + s.lambda_transition(3, 2) * down_21 / out_2),
                  1e-13);
        EXPECT_LT(relative_difference(all.lambda_decay_effective(1, 1), s.lambda_decay(1, 1) + up_12 * decay_2 / out_2),
                  1e-13);
        EXPECT_LT(relative_difference(all.lambda_decay_effective(3, 1),
                                      s.lambda_decay(3, 1) + s.lambda_transition(3, 2) * decay_2 / out_2),
                  1e-13);
        EXPECT_EQ(all.lambda_transition_effective(1, 1), 0.0);
        EXPECT_EQ(all.lambda_transition_effective(2, 1), 0.0);
        EXPECT_EQ(all.lambda_decay_effective(2, 1), 0.0);
        // The specified method misses the second excitation: its rate is the direct one only.
        EXPECT_LT(relative_difference(rates.lambda_transition_effective(1, 3), up_13), 1e-15) << kt;
    }
}

// Where every short-lived level decays only to long-lived levels and channels and nothing lifts it
// further, a path has exactly one short-lived level: the specified sums are complete and both
// methods give the same rates. Level 4 has the spin of level 3, so no gamma links them.
TEST(AllPathsRates, AgreeWithSpecifiedRatesWhenNoCascadeNeedsASecondStep) {
    auto loaded = load_text(
        "13 13 1\n1\n2 -1 1 0.0\n4\n"
        "1 0.0 0 1 1.0e10 1\n1 2 1.0\n"
        "2 100.0 3 1 1.0e5 2\n0 1 0.3\n1 2 0.7\n"
        "3 500.0 2 1 1.0e-12 3\n0 1 0.5\n0 2 0.3\n1 2 0.2\n"
        "4 700.0 2 -1 1.0e-13 2\n0 1 0.6\n0 2 0.4\n",
        1.0);
    const model_state& s = loaded->state;
    ASSERT_EQ(s.lambda_transition(4, 3), 0.0);
    for (double kt : {5.0, 20.0, 100.0, 300.0, 1000.0}) {
        const rates_at_kt rates = rates_for(s, kt);
        ASSERT_GT(rates.lambda_kt(1, 4), 0.0);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_LT(
                relative_difference(rates.all_paths.lambda_decay_effective(i, 1), rates.lambda_decay_effective(i, 1)),
                1e-12)
                << "decay of " << i << " at " << kt;
            const int j = 3 - i;
            EXPECT_LT(relative_difference(rates.all_paths.lambda_transition_effective(i, j),
                                          rates.lambda_transition_effective(i, j)),
                      1e-12)
                << i << " to " << j << " at " << kt;
        }
        const auto all = test::elements(rates.all_paths.nucleus), specified = test::elements(rates.nucleus);
        for (int e = 1; e <= 5; ++e)
            EXPECT_LT(relative_difference(all[static_cast<std::size_t>(e)], specified[static_cast<std::size_t>(e)]),
                      1e-12)
                << "element " << e << " at " << kt;
    }
}

// Every path and its reverse carry the same equilibrium flux, decays included: for long-lived i
// and j, g(i) exp(-E(i)/kT) rate(i to j) = g(j) exp(-E(j)/kT) rate(j to i).
TEST(AllPathsRates, DetailedBalanceOnEveryRealLevelScheme) {
    const auto schemes = real_schemes();
    ASSERT_GE(schemes.size(), 8u) << "level schemes in " << examples_dir;
    for (const auto& scheme : schemes) {
        auto loaded = load_scheme(scheme, 1.0);
        const model_state& s = loaded->state;
        const level_classes classes = classify_levels(s);
        ASSERT_GE(classes.long_lived.size(), 2u) << scheme;
        for (double kt : {5.0, 10.0, 20.0, 50.0, 100.0, 300.0}) {
            const rates_at_kt rates = rates_for(s, kt);
            const auto& effective = rates.all_paths.lambda_transition_effective;
            for (int i : classes.long_lived)
                for (int j : classes.long_lived) {
                    if (j <= i) continue;
                    const double up = effective(i, j), down = effective(j, i);
                    const double balance = s.g_level(j) / s.g_level(i) * std::exp(-(s.e_level(j) - s.e_level(i)) / kt);
                    ASSERT_TRUE(std::isfinite(up) && std::isfinite(down)) << scheme << " " << i << "," << j;
                    ASSERT_GT(down, 0.0) << scheme << " " << i << "," << j << " at " << kt;
                    EXPECT_LT(relative_difference(up, down * balance), 1e-9)
                        << scheme.filename() << ": " << i << " to " << j << " at kT = " << kt << ": " << up << " vs "
                        << down * balance;
                }
        }
    }
}

// Two threads computing temperatures at once (the temperature loop, the exports) get the very bits
// that one thread gets: a library that shares work buffers between callers (a sequential OpenBLAS)
// once gave rates wrong by tens of orders of magnitude at a few temperatures.
TEST(AllPathsRates, ConcurrentTemperaturesGiveTheSameBitsAsOneThread) {
    const auto schemes = real_schemes();
    ASSERT_FALSE(schemes.empty());
    const auto found = std::find_if(schemes.begin(), schemes.end(),
                                    [](const std::filesystem::path& p) { return p.filename() == "26Al.sch"; });
    ASSERT_NE(found, schemes.end());
    auto loaded = load_scheme(*found, 1.0);
    const model_state& s = loaded->state;
    std::vector<double> kts;
    for (int k = 0; k < 2000; ++k) kts.push_back(0.5 * std::pow(1.003, k));  // chains of rates and balanced ones
    auto compute = [&](double kt) { return rates_for(s, kt).all_paths; };
    std::vector<all_paths_rates> alone;
    for (double kt : kts) alone.push_back(compute(kt));
    std::vector<all_paths_rates> together(kts.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t k; (k = next.fetch_add(1)) < kts.size();) together[k] = compute(kts[k]);
    };
    std::thread other(work);
    work();
    other.join();
    const level_classes classes = classify_levels(s);
    for (std::size_t k = 0; k < kts.size(); ++k)
        for (int i : classes.long_lived)
            for (int j : classes.long_lived) {
                if (i == j) continue;
                const double a = alone[k].lambda_transition_effective(i, j);
                const double b = together[k].lambda_transition_effective(i, j);
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                    << i << " to " << j << " at kT " << kts[k] << ": " << a << " vs " << b;
            }
}

// The ground state and the 228 keV isomer of 26Al at kT = 35 keV, where the specified method is
// two and a half orders of magnitude low in the upward direction.
TEST(AllPathsRates, Aluminium26GroundStateAndIsomerAt35keV) {
    const auto scheme = examples_dir / "26Al.sch";
    auto loaded = load_scheme(scheme, 1.0);
    const rates_at_kt rates = rates_for(loaded->state, 35.0);
    EXPECT_NEAR(rates.all_paths.lambda_transition_effective(1, 2), 1.5e-5, 0.01 * 1.5e-5);
    EXPECT_NEAR(rates.all_paths.lambda_transition_effective(2, 1), 0.113, 0.01 * 0.113);
}

// --- End to end -------------------------------------------------------------------------------

const char* small_scheme =
    "13 13 1\n1\n2 -1 1 0.0\n4\n"
    "1 0.0 5 1 2.0e13 1\n1 2 1.0\n"
    "2 228.0 0 1 6.3 1\n1 2 1.0\n"
    "3 417.0 3 1 1.2e-9 1\n0 1 1.0\n"
    "4 1058.0 1 1 2.5e-14 1\n0 2 1.0\n";

TEST(AllPathsOutput, TwinTablesFollowTheSpecifiedFiles) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("Al.sch", small_scheme);
    auto plain = run_binary(dir, {"Al.sch"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const auto plain_files = dir.files();
    std::map<std::string, std::string> plain_content;
    for (const auto& f : plain_files) plain_content[f] = dir.read(f);

    auto run = run_binary(dir, {"--all-paths", "Al.sch"});
    ASSERT_EQ(run.status, 0) << run.err;

    // The specified files are unchanged, byte for byte.
    for (const auto& [f, content] : plain_content) EXPECT_EQ(dir.read(f), content) << f;

    // Console: the specified lines as before, then one line per twin and the comparison script,
    // all before the progress line that ends the opening of the tables.
    const auto before = lines_of(plain.out), after = lines_of(run.out);
    const std::vector<std::string> twins = {
        "output/026Al_level_001_to_026Mg_effective_decay_allpaths.dat",
        "output/026Al_level_002_to_026Mg_effective_decay_allpaths.dat",
        "output/026Al_level_001_to_level_002_effective_transition_allpaths.dat",
        "output/026Al_level_002_to_level_001_effective_transition_allpaths.dat",
        "output/026Al_effective_lifetime_allpaths.dat",
    };
    auto beta_line = std::find(before.begin(), before.end(), " Gle file beta: output/Al26_beta.gle");
    ASSERT_NE(beta_line, before.end()) << plain.out;
    std::vector<std::string> expected(before.begin(), beta_line + 1);
    for (const auto& twin : twins) expected.push_back(" Output file: " + twin);
    expected.push_back(" Gle file compare: output/Al26_1_2_compare.gle");
    expected.insert(expected.end(), beta_line + 1, before.end());
    EXPECT_EQ(after, expected) << run.out;

    // Each twin: the header of its original, then one row per temperature with the same layout.
    for (const auto& twin : twins) {
        std::string original = twin;
        original.replace(original.find("_allpaths.dat"), 13, "_wk.dat");
        const auto twin_lines = lines_of(dir.read(twin)), original_lines = lines_of(dir.read(original));
        ASSERT_EQ(twin_lines.size(), 1001u) << twin;
        EXPECT_EQ(twin_lines[0], original_lines[0]) << twin;
        for (std::size_t row = 1; row < twin_lines.size(); row += 111) {
            EXPECT_EQ(twin_lines[row].size(), original_lines[row].size()) << twin << " row " << row;
            EXPECT_EQ(twin_lines[row].substr(0, 22), original_lines[row].substr(0, 22)) << twin << " row " << row;
        }
    }
    // At kT = 1 keV no second excitation is possible yet: both methods give the same rows.
    EXPECT_EQ(lines_of(dir.read(twins[2]))[1],
              lines_of(dir.read("output/026Al_level_001_to_level_002_effective_transition_wk.dat"))[1]);

    // The comparison script names the four transition tables that exist.
    const std::string script = dir.read("output/Al26_1_2_compare.gle");
    for (const char* table : {"026Al_level_001_to_level_002_effective_transition_wk.dat",
                              "026Al_level_002_to_level_001_effective_transition_wk.dat",
                              "026Al_level_001_to_level_002_effective_transition_allpaths.dat",
                              "026Al_level_002_to_level_001_effective_transition_allpaths.dat"})
        EXPECT_NE(script.find(std::string(" data ") + table + " d"), std::string::npos) << table << "\n" << script;
    EXPECT_EQ(script.rfind("end graph\n"), script.size() - 10);
}

TEST(AllPathsOutput, NamesOfTwins) {
    EXPECT_EQ(all_paths_table_name("026Al_effective_lifetime_wk.dat"), "026Al_effective_lifetime_allpaths.dat");
    EXPECT_EQ(all_paths_table_name("026Al_effective_lifetime.dat"), "026Al_effective_lifetime_allpaths.dat");
}

// A dense 200-level scheme (every missing gamma filled in by a Weisskopf estimate): the state
// reduction costs the cube of the short-lived levels at each of the 1000 temperatures.
TEST(AllPathsOutput, TwoHundredLevelsWithinTenSeconds) {
    std::ostringstream scheme;
    scheme << "50 70 1\n1\n1 1 -1 0.0\n200\n";
    for (int i = 1; i <= 200; ++i) {
        const double energy = 37.0 * i - 37.0 + 0.5 * (i % 7);
        const int spin = (i * 5) % 9;
        const int parity = (i % 3 == 0) ? -1 : 1;
        const bool long_lived = i == 1 || i == 4 || i == 9;
        const double half_life = long_lived ? 1.0e4 * i : 1.0e-13 * (1 + i % 11);
        const int gammas = i == 1 ? 0 : (i < 4 ? 1 : 3);
        scheme << i << " " << energy << " " << spin << " " << parity << " " << half_life << " "
               << gammas + (long_lived ? 1 : 0) << "\n";
        for (int g = 0; g < gammas; ++g) scheme << "0 " << (1 + (i * 7 + g * 13) % (i - 1)) << " " << (g + 1) << "\n";
        if (long_lived) scheme << "1 1 1.0\n";
    }
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("big.sch", scheme.str());
    const auto start = std::chrono::steady_clock::now();
    auto run = run_binary(dir, {"--all-paths", "big.sch"}, "", 60.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Number of levels:         200"), std::string::npos) << run.out.substr(0, 2000);
    EXPECT_TRUE(dir.exists("output/120Sn_effective_lifetime_allpaths.dat"));
    EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace isorates
