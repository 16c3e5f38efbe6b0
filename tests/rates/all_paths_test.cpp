// All-paths effective rates (--all-paths): the absorbing chain through the short-lived levels,
// solved by state reduction. Checked against closed forms, against the specified method where both
// must agree, against detailed balance on every real level scheme, and end to end through the
// binary (file names, console order, layout, run time).
#include "rates/all_paths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "output/all_paths_tables.hpp"
#include "rates/effective_rates.hpp"
#include "rates/hand_made_scheme.hpp"
#include "support/run_binary.hpp"

namespace isorates {
namespace {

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
    s.unit_counter = units::first_output_unit;
    for (int* unit : {&s.files.general, &s.files.weisskopf}) {
        s.io.open_unknown(s.unit_counter, (loaded->scratch / ("run_file_" + std::to_string(s.unit_counter))).string());
        *unit = s.unit_counter++;
    }
    testing::internal::CaptureStdout();  // the echo of the level scheme
    initdecay(s);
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
    size_rates(s, rates);
    rates.kt = kt;
    compute_rates(s, rates);
    return rates;
}

double relative_difference(double x, double y) {
    if (x == y) return 0.0;
    return std::fabs(x - y) / std::fmax(std::fabs(x), std::fabs(y));
}

// Two transient states cycling fast into each other (rates p, q), each with a rare escape (alpha
// from a to A, beta from b to B); a source enters a at rate 1. Escape probabilities of 1e-10 and
// less: 1 - pq / ((alpha + p)(q + beta)) is exactly 0 in double precision, so any elimination that
// forms it loses everything, while the reduction keeps every digit.
TEST(AllPathsReduction, RareEscapeFromAFastCycleKeepsItsDigits) {
    const double p = 1.0, q = 1.0, alpha = 1e-20, beta = 1e-30;
    // Columns: a, b, A, B. Rows: a, b, source.
    std::vector<double> m = {
        0, p, alpha, 0,     // a
        q, 0, 0,     beta,  // b
        1, 0, 0.5,   0,     // source: into a, and directly into A
    };
    reduce_transient_states(m, 2, 1, 4);
    const double denominator = alpha * q + alpha * beta + p * beta;
    const double to_a = alpha * (q + beta) / denominator, to_b = p * beta / denominator;
    EXPECT_LT(relative_difference(m[2 * 4 + 2], 0.5 + to_a), 1e-15) << m[2 * 4 + 2];
    EXPECT_LT(relative_difference(m[2 * 4 + 3], to_b), 1e-14) << m[2 * 4 + 3];
    EXPECT_GT(m[2 * 4 + 3], 9.9e-11);
}

// A transient state with no way out keeps what enters it; nothing becomes NaN.
TEST(AllPathsReduction, DeadEndLosesItsShareWithoutNan) {
    // Columns: a, b, A. Rows: a (into b and A), b (nothing), source (into a).
    std::vector<double> m = {
        0, 3, 1,  // a
        0, 0, 0,  // b
        2, 0, 0,  // source
    };
    reduce_transient_states(m, 2, 1, 3);
    EXPECT_DOUBLE_EQ(m[2 * 3 + 2], 2 * 0.25);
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
            EXPECT_LT(relative_difference(rates.all_paths.lambda_decay_effective(i, 1), rates.lambda_decay_effective(i, 1)),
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
            EXPECT_LT(relative_difference(all[static_cast<std::size_t>(e)], specified[static_cast<std::size_t>(e)]), 1e-12)
                << "element " << e << " at " << kt;
    }
}

std::vector<std::filesystem::path> real_schemes() {
    std::vector<std::filesystem::path> schemes;
    if (std::filesystem::is_directory(examples_dir))
        for (const auto& entry : std::filesystem::directory_iterator(examples_dir))
            if (entry.path().extension() == ".sch") schemes.push_back(entry.path());
    std::sort(schemes.begin(), schemes.end());
    return schemes;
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

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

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
    EXPECT_EQ(lines_of(dir.read(twins[2]))[1], lines_of(dir.read("output/026Al_level_001_to_level_002_effective_transition_wk.dat"))[1]);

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
