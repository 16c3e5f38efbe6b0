// The exports of a Monte Carlo run: the CSV keeps every byte of its rows and adds the percentiles;
// the STARLIB table reads back in its fixed columns with the closed-form factor uncertainty of a
// rate proportional to one drawn estimate; the MESA and WinNet 16/50/84 % sets are complete,
// ordered and on the central set's grid; starlib is refused without --uncertainty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "physics/strength_table.hpp"
#include "support/run_binary.hpp"
#include "support/text_words.hpp"
#include "support/small_scheme.hpp"
#include "platform/counter_rng.hpp"

namespace isorates {
namespace {

using test::lines_of;
using test::run_binary;
using test::run_result;
using test::temp_dir;

// Each object is one finished run: the constructor prepares a temporary directory with the element
// symbols, an empty output directory and the one-estimate scheme, then runs the binary with
// --all-paths and the given options; result keeps the exit status and stderr.
struct run_dir {
    temp_dir dir;
    run_result result;
    explicit run_dir(const std::vector<std::string>& options) {
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("t.sch", test::one_estimate_scheme);
        std::vector<std::string> args = {"t.sch", "--all-paths"};
        args.insert(args.end(), options.begin(), options.end());
        result = run_binary(dir, args, "", 120.0);
    }
    std::string read(const std::string& name) const { return dir.read("output/" + name); }
};

// Splits on the separator with getline, so a trailing separator adds no empty field ("a,b," gives
// two fields) and an empty line gives none.
std::vector<std::string> fields_of(const std::string& line, char separator = ',') {
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, separator);) fields.push_back(field);
    return fields;
}

// The same scheme is run once plain and once with 40 draws and a fixed seed, so the two CSVs can
// be compared row by row.
TEST(UncertaintyExports, CsvKeepsItsRowsAndAddsOrderedPercentiles) {
    const run_dir plain({"--export=csv"});
    const run_dir sampled({"--export=csv", "--uncertainty=40", "--seed=3"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.err;
    ASSERT_EQ(sampled.result.status, 0) << sampled.result.err;
    const std::vector<std::string> before = lines_of(plain.read("026Al_effective_rates.csv"));
    std::vector<std::string> after;
    for (const std::string& line : lines_of(sampled.read("026Al_effective_rates.csv")))
        if (line.rfind("# p2_5..p97_5", 0) != 0) after.push_back(line);
    ASSERT_EQ(after.size(), before.size());
    bool spread = false;
    for (std::size_t k = 0; k < before.size(); ++k) {
        // Blank and comment lines must come through untouched.
        if (before[k].empty() || before[k][0] == '#') {
            EXPECT_EQ(after[k], before[k]);
            continue;
        }
        // The row as it was, then five percentiles and where the central rate sits among them.
        ASSERT_EQ(after[k].compare(0, before[k].size() + 1, before[k] + ","), 0) << after[k];
        const std::vector<std::string> p = fields_of(after[k].substr(before[k].size() + 1));
        ASSERT_EQ(p.size(), 6u) << after[k];
        // A repeated kT_keV header row after the first line gets the six new column names instead
        // of numbers.
        if (k > 0 && before[k].rfind("kT_keV", 0) == 0) {
            EXPECT_EQ(p[0] + p[1] + p[2] + p[3] + p[4] + p[5], "p2_5p16p50p84p97_5central_percentile");
            continue;
        }
        // The sixth field is the percentile rank of the central rate among the draws, so it must
        // lie in 0..100.
        const double rank = std::strtod(p[5].c_str(), nullptr);
        EXPECT_TRUE(rank >= 0 && rank <= 100) << after[k];
        // The loop checks p2.5 <= p16 <= p50 <= p84 <= p97.5 pairwise over the first five fields.
        for (int q = 0; q + 1 < 5; ++q)
            EXPECT_LE(std::strtod(p[q].c_str(), nullptr), std::strtod(p[q + 1].c_str(), nullptr)) << after[k];
        // At least one row must have p97.5 above p2.5, which shows that the draws varied at all.
        spread = spread || std::strtod(p[4].c_str(), nullptr) > std::strtod(p[0].c_str(), nullptr);
    }
    EXPECT_TRUE(spread);
}

TEST(UncertaintyExports, StarlibReadsBackWithTheClosedFormFactor) {
    const run_dir run({"--export=starlib", "--uncertainty=2000", "--seed=8"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::vector<std::string> lines = lines_of(run.read("026Al_starlib.dat"));
    // Per long-lived state its transition and its decay (beta-: 26Si), 61 lines each.
    ASSERT_EQ(lines.size(), 4u * 61u);
    const strength_group& e2 = strength_for(gamma_multipolarity::E2, 26);
    const double cut = std::log10(e2.rul_wu);  // 1 W.u. under the specified policy
    // The drawn log10 strength is normal with this sigma and cut above at the rul_wu limit, so its
    // 16 % quantile is sigma times the normal quantile of 0.16 times the mass kept below the cut;
    // with the cut far above zero this is about -sigma.
    const double q16 = e2.sigma_log10 * normal_quantile(0.16 * normal_cdf(cut / e2.sigma_log10));
    const double q84 = e2.sigma_log10 * normal_quantile(0.84 * normal_cdf(cut / e2.sigma_log10));
    // For a rate proportional to the estimate, the factor uncertainty is 10 to the power of half
    // the 16–84 % log width; with no cut this gives 10^sigma.
    const double expected_fu = std::pow(10.0, (q84 - q16) / 2);
    // The from and to names of each block, in file order: al-6 to al*6, al-6 to si26, al*6 to
    // al-6, al*6 to si26.
    const char* names[][2] = {{"al-6", "al*6"}, {"al-6", "si26"}, {"al*6", "al-6"}, {"al*6", "si26"}};
    for (std::size_t block = 0; block < 4; ++block) {
        const std::string& header = lines[block * 61];
        ASSERT_GE(header.size(), 65u) << header;
        EXPECT_EQ(header.substr(0, 2), " 1");
        // The names sit right-justified in 5-character fields starting at columns 5 and 10.
        EXPECT_EQ(header.substr(5, 5), std::string(5 - std::strlen(names[block][0]), ' ') + names[block][0]);
        EXPECT_EQ(header.substr(10, 5), std::string(5 - std::strlen(names[block][1]), ' ') + names[block][1]);
        const bool transition = block % 2 == 0;
        // Transitions are labelled isom and decays isod; column 47 holds 'w' only for the decays.
        EXPECT_EQ(header.substr(43, 4), transition ? "isom" : "isod");
        EXPECT_EQ(header[47], transition ? ' ' : 'w');
        // The 12-character field from column 53 is the Q value: -0.45 and +0.45 for the two
        // transitions, and zero for the decays.
        const double q = std::strtod(header.substr(53, 12).c_str(), nullptr);
        EXPECT_NEAR(q, block == 0 ? -0.45 : block == 2 ? 0.45 : 0.0, 1e-9) << header;
        double previous = 0;
        // The T9 grid must rise strictly, from exactly 0.001 in the first row to exactly 10 in the
        // last.
        for (std::size_t row = 1; row <= 60; ++row) {
            std::istringstream in(lines[block * 61 + row]);
            double t9 = 0, median = -1, fu = 0;
            ASSERT_TRUE(in >> t9 >> median >> fu) << lines[block * 61 + row];
            EXPECT_GT(t9, previous);
            previous = t9;
            EXPECT_GE(median, 0);
            EXPECT_GE(fu, 1.0);
            if (row == 1) {
                EXPECT_EQ(t9, 0.001);
            }
            if (row == 60) {
                EXPECT_EQ(t9, 10.0);
            }
            // Transitions: proportional to the drawn E2 wherever the band stays clear of the
            // underflow; decays: exact.
            if (transition && median > 1e-200) {
                EXPECT_NEAR(std::log10(fu), std::log10(expected_fu), 0.05 * e2.sigma_log10) << t9;
            }
            if (!transition) {
                EXPECT_EQ(fu, 1.0);
            }
        }
    }
}

TEST(UncertaintyExports, MesaAndWinnetSetsAreCompleteAndOrdered) {
    const run_dir run({"--export=mesa,winnet", "--uncertainty=30"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::string table = "r_al26-2_to_al26-1";
    const std::vector<std::string> central = lines_of(run.read(table + ".dat"));
    std::vector<std::vector<std::string>> sets;
    // For each of the three percentiles, the rate list must name the table in the form table
    // 'file', and the WinNet temperature file must end on the central grid's last temperature.
    for (const char* suffix : {"_p16", "_p50", "_p84"}) {
        sets.push_back(lines_of(run.read(table + suffix + ".dat")));
        const std::string list = run.read(std::string("rate_list") + suffix + ".txt");
        EXPECT_NE(list.find(table + " '" + table + suffix + ".dat'"), std::string::npos) << list;
        // WinNet: a pair of files on the central set's grid.
        EXPECT_EQ(lines_of(run.read(std::string("winnet_tabulated_temperatures") + suffix + ".dat")).back(),
                  lines_of(run.read("winnet_tabulated_temperatures.dat")).back());
        EXPECT_FALSE(run.read(std::string("winnet_tabulated_rates") + suffix + ".dat").empty());
    }
    // The rows after the count line: the same T8 column, rates ordered p16 <= p50 <= p84.
    std::size_t first = 0;
    while (first < central.size() && (central[first].empty() || central[first][0] == '#')) ++first;
    ASSERT_LT(first, central.size());
    for (const auto& set : sets) {
        std::size_t own = 0;
        while (own < set.size() && (set[own].empty() || set[own][0] == '#')) ++own;
        // Every set must have as many data rows as the central table, which also guarantees that
        // own_first below finds a data line before the end.
        ASSERT_EQ(set.size() - own, central.size() - first);
    }
    auto own_first = [](const std::vector<std::string>& set) {
        std::size_t own = 0;
        while (set[own].empty() || set[own][0] == '#') ++own;
        return own;
    };
    // Index 0 is the count line, so the comparison starts at 1.
    for (std::size_t k = 1; k < central.size() - first; ++k) {
        double t8[3], rate[3];
        for (int s = 0; s < 3; ++s) {
            std::istringstream in(sets[static_cast<std::size_t>(s)][own_first(sets[static_cast<std::size_t>(s)]) + k]);
            in >> t8[s] >> rate[s];
        }
        std::istringstream in(central[first + k]);
        double central_t8 = 0;
        in >> central_t8;
        EXPECT_EQ(t8[0], central_t8);
        EXPECT_EQ(t8[2], central_t8);
        // At each temperature the three sets must satisfy p16 <= p50 <= p84.
        EXPECT_LE(rate[0], rate[1]);
        EXPECT_LE(rate[1], rate[2]);
    }
}

TEST(UncertaintyExports, StarlibWithoutTheMonteCarloIsRefused) {
    const run_dir run({"--export=starlib"});
    // The run must exit with status 2, name both options in stderr, and write no file under
    // output/.
    EXPECT_EQ(run.result.status, 2);
    EXPECT_NE(run.result.err.find("--export=starlib"), std::string::npos) << run.result.err;
    EXPECT_NE(run.result.err.find("--uncertainty=N"), std::string::npos) << run.result.err;
    for (const std::string& file : run.dir.files()) EXPECT_NE(file.rfind("output/", 0), 0u) << file;
}

}  // namespace
}  // namespace isorates
