// The atlas with --uncertainty: the search of a sample's thermalization temperature, and the
// band columns end to end on 26Al (its coupling rests on estimated links) and a two-level nuclide
// whose one gamma and one decay are both measured, so that no link of it is ever drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chart/atlas_uncertainty.hpp"
#include "run/driver.hpp"
#include "support/run_binary.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates::test {
namespace {

TEST(AtlasUncertainty, FirstKtFromAnyStart) {
    // The condition holds from `first` on (1001: never on the grid); the search must find it from
    // any start, asking for a few temperatures only.
    for (int first : {1, 2, 37, 500, 999, 1000, 1001}) {
        for (std::optional<int> start : std::vector<std::optional<int>>{std::nullopt, 1, 2, 36, 37, 38, 999, 1000}) {
            SCOPED_TRACE("first " + std::to_string(first) + ", start " + (start ? std::to_string(*start) : "none"));
            int asked = 0;
            const std::optional<int> found = first_kt_from(start, [&](int kt) {
                EXPECT_GE(kt, 1);
                EXPECT_LE(kt, 1000);
                ++asked;
                return kt >= first;
            });
            EXPECT_EQ(found, first <= 1000 ? std::optional<int>(first) : std::nullopt);
            EXPECT_LE(asked, 2 * 10 + 2);  // doubling steps out, then bisection back: about 2 log2(1000)
            if (start && *start == first) {
                EXPECT_LE(asked, 2);  // a sample like the central network: two
            }
        }
    }
}

// The search against the scan of every kT, on drawn networks of real schemes (estimated links
// everywhere, so the samples spread): the same temperature for every sample, method and isomer.
TEST(AtlasUncertainty, SearchAgreesWithTheWholeGridOnDrawnNetworks) {
    for (const char* name : {"26Al.sch", "180Ta.sch"}) {
        SCOPED_TRACE(name);
        temp_dir dir;
        dir.install_element_symbols();
        dir.write(std::string("levels/") + name,
                  read_file_bytes(std::string(ISORATES_SOURCE_DIR) + "/examples/" + name));
        dir.mkdir("output/run");
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
        model_state central;
        central.arguments = {"-", name, "1", "run"};
        central.all_paths = true;
        central.io.console_sink = [](std::string_view) {};
        run_settings settings;
        settings.loop.show_progress = false;
        run(central, settings);
        std::filesystem::current_path(previous);
        const std::vector<int> long_lived = classify_levels(central).long_lived;
        ASSERT_GE(long_lived.size(), 2u);
        ASSERT_EQ(long_lived[0], 1);
        const int isomer = long_lived[1];

        const auto plan = make_sampling_plan(central, 11);
        ASSERT_GT(sampled_link_count(*plan), 0u);
        decay_network sample = central;
        rates_at_kt rates;
        size_rates(central, rates, central.all_paths);
        for (std::uint64_t s = 0; s < 6; ++s) {
            draw_network(*plan, s, sample);
            std::vector<char> grid[2];
            for (int kt = 1; kt <= 1000; ++kt) {
                rates.kt = kt;
                compute_rates(sample, rates);
                for (int m = 0; m < 2; ++m) grid[m].push_back(thermalized_at(central, rates, m == 1, isomer));
            }
            for (int m = 0; m < 2; ++m) {
                std::optional<int> scanned;
                for (int kt = 1; kt <= 1000 && !scanned; ++kt)
                    if (grid[m][static_cast<std::size_t>(kt - 1)]) scanned = kt;
                for (std::optional<int> start : std::vector<std::optional<int>>{std::nullopt, 1, 30, 300}) {
                    const std::optional<int> searched =
                        first_kt_from(start, [&](int kt) { return grid[m][static_cast<std::size_t>(kt - 1)] != 0; });
                    EXPECT_EQ(searched, scanned) << "sample " << s << ", method " << m;
                }
            }
        }
    }
}

// 252Es: a 5+ ground state decaying by beta (measured) and a 3+ isomer at 80 keV whose one gamma to
// the ground state is measured (branching and half-life given). Nothing is estimated.
const char* const z099_measured =
    " 252Es  252   99    2    1    2    2    0.000000    0.000000\n"
    "  1   0.000000   5.0  1  1.000E+05  0 u                      5+  1 =  1.0000E+02 %B-\n"
    "  2   0.080000   3.0  1  1.000E+03  1 u                      3+  0\n"
    "                                          1     0.0800  1.000E+00  1.000E+00  0.000E+00\n";

// The rows of atlas.csv by nuclide, each a map from column name to field (no field here holds a comma).
std::map<std::string, std::map<std::string, std::string>> table_of(const std::string& csv) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(csv);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) continue;
        std::vector<std::string> fields;
        std::istringstream split(line + ",");
        for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
        lines.push_back(fields);
    }
    std::map<std::string, std::map<std::string, std::string>> rows;
    for (std::size_t k = 1; k < lines.size(); ++k)
        for (std::size_t c = 0; c < lines[0].size() && c < lines[k].size(); ++c)
            rows[lines[k][0]][lines[0][c]] = lines[k][c];
    return rows;
}

// A temperature of the band: blank is never on the grid, above every kT.
double band_kt(const std::string& text) {
    return text.empty() ? std::numeric_limits<double>::infinity() : std::stod(text);
}

TEST(AtlasUncertainty, BandsSameAtAnyJobsAndResumedOnlyWithTheSameDraws) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z013.dat", read_file_bytes(std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl/z013.dat"));
    dir.write("ripl/z099.dat", z099_measured);
    auto atlas = [&](const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> args = {"--atlas=ripl", "--output=" + output};
        args.insert(args.end(), extra.begin(), extra.end());
        const run_result r = run_binary(dir, args, "", 300);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.err;
    };
    atlas("one", {"--jobs=1", "--uncertainty=40", "--seed=7"});
    atlas("two", {"--jobs=2", "--uncertainty=40", "--seed=7"});
    const std::string csv = dir.read("one/atlas.csv");
    EXPECT_EQ(dir.read("two/atlas.csv"), csv);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "# isorates --atlas: min-half-life=1 nmax=0 estimates=systematics uncertainty=40 seed=7");

    auto rows = table_of(csv);
    ASSERT_EQ(rows.size(), 2u) << csv;
    for (const char* method : {"two_step", "all_paths"}) {
        SCOPED_TRACE(method);
        const std::string column = std::string("therm_kT_") + method;
        for (auto& [nuclide, row] : rows) {
            SCOPED_TRACE(nuclide);
            ASSERT_EQ(row.count(column + "_p84"), 1u);
            EXPECT_LE(band_kt(row[column + "_p16"]), band_kt(row[column + "_p50"]));
            EXPECT_LE(band_kt(row[column + "_p50"]), band_kt(row[column + "_p84"]));
        }
        // Nothing of 252Es is drawn: every sample is the central network.
        auto& measured = rows["252Es"];
        ASSERT_FALSE(measured[column].empty());
        for (const char* q : {"_p16", "_p50", "_p84"}) EXPECT_EQ(measured[column + q], measured[column]) << q;
        // ... so the central value sits in the middle of its samples; 26Al's somewhere in between.
        EXPECT_EQ(measured[column + "_central_percentile"], "50");
        const double central_26al = std::stod(rows["26Al"][column + "_central_percentile"]);
        EXPECT_TRUE(central_26al >= 0 && central_26al <= 100) << central_26al;
        // 26Al's coupling runs through estimated links: the band is not a point.
        EXPECT_LT(band_kt(rows["26Al"][column + "_p16"]), band_kt(rows["26Al"][column + "_p84"]));
    }
    for (const char* share : {"estimated_share_g_to_m_kT30", "estimated_share_m_to_g_kT30"}) {
        EXPECT_EQ(rows["252Es"][share], "0") << share;
        EXPECT_GT(std::stod(rows["26Al"][share]), 0.5) << share;
    }

    // Resumed: the same draws find every nuclide complete; another seed, another sample count or
    // none at all run everything again, and without --uncertainty the columns are gone.
    struct resume_case {
        std::vector<std::string> options;
        const char* said;
    };
    const std::string same = atlas("one", {"--uncertainty=40", "--seed=7"});
    EXPECT_NE(same.find("2 nuclides, 2 complete from an earlier run"), std::string::npos) << same;
    EXPECT_EQ(dir.read("one/atlas.csv"), csv);  // the bands read back from the completion marks
    const resume_case cases[] = {
        {{"--uncertainty=40", "--seed=8"}, "2 nuclides, 0 complete from an earlier run"},
        {{"--uncertainty=20", "--seed=8"}, "2 nuclides, 0 complete from an earlier run"},
        {{}, "2 nuclides, 0 complete from an earlier run"},
    };
    for (const resume_case& c : cases) {
        SCOPED_TRACE(c.said);
        const std::string err = atlas("one", c.options);
        EXPECT_NE(err.find(c.said), std::string::npos) << err;
    }
    const std::string plain = dir.read("one/atlas.csv");
    const std::string header =
        plain.substr(plain.find('\n') + 1, plain.find('\n', plain.find('\n') + 1) - plain.find('\n') - 1);
    EXPECT_EQ(header.find("_p16"), std::string::npos) << header;
    EXPECT_EQ(header.substr(header.rfind(',') + 1), "two_step_valid_to_kT");
}

TEST(AtlasUncertainty, SeedWithoutSamplesAndBadCountsAreRefused) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z099.dat", z099_measured);
    struct refusal {
        std::vector<std::string> options;
        const char* says;
    };
    const refusal cases[] = {
        {{"--seed=3"}, "--seed=S keys the draws"},
        {{"--uncertainty=0"}, "--uncertainty=0: give the number of sampled networks"},
        {{"--uncertainty=10", "--seed=-1"}, "--seed=-1: give a whole number"},
    };
    for (const refusal& c : cases) {
        std::vector<std::string> args = {"--atlas=ripl", "--output=out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_binary(dir, args, "", 60);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("out/atlas.csv"));
    }
}

}  // namespace
}  // namespace isorates::test
