// The figure scripts: the elasticities of the coupling that the level-scheme figure draws, the
// option values, and the data a run's scripts carry against the tables it wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "figures/figures.hpp"
#include "rates/hand_made_scheme.hpp"
#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

// Ground state and isomer (long-lived) below three short-lived levels that cascade into both:
// paths g -> k -> m and g -> k -> l -> m all contribute.
model_state cascade_scheme() {
    model_state s = hand_made_state(5, 1, 1.0);
    set_level(s, 1, 0, 11, 0);
    set_level(s, 2, 100, 1, 1e-3);
    set_level(s, 3, 300, 5, 1e8);
    set_level(s, 4, 450, 7, 1e9);
    set_level(s, 5, 700, 3, 1e10);
    count_isomers(s);
    // Gamma rates of each short-lived level; branchings are their shares of its total decay.
    const double gammas[6][6] = {{}, {}, {0, 2e-4}, {0, 3e7, 7e7}, {0, 1e8, 4e8, 5e8}, {0, 2e9, 3e9, 1e9, 4e9}};
    for (int i = 2; i <= 5; ++i) {
        double total = 0;
        for (int j = 1; j < i; ++j) total += gammas[i][j];
        s.lambda_decay(i, 1) = i == 2 ? 8e-4 : 0;
        total += s.lambda_decay(i, 1);
        for (int j = 1; j < i; ++j) {
            s.lambda_transition(i, j) = gammas[i][j];
            s.transition(i, j) = gammas[i][j] / total;
        }
        s.decay(i, 1) = s.lambda_decay(i, 1) / total;
    }
    return s;
}

TEST(Coupling, TheLinksDrawnCarryElasticitiesThatSumToOneByEitherMethod) {
    model_state s = cascade_scheme();
    for (const bool all_paths : {false, true}) {
        s.all_paths = all_paths;
        for (const double kt : {3.0, 30.0, 150.0}) {
            SCOPED_TRACE(std::string(all_paths ? "all paths" : "two-step") + ", kT = " + std::to_string(kt));
            const coupling_at_kt c = coupling_between_long_lived(s, kt);
            ASSERT_EQ(c.lower, 1);
            ASSERT_EQ(c.upper, 2);
            EXPECT_EQ(c.all_paths, all_paths);
            const rates_at_kt r = rates_at(s, kt);
            EXPECT_EQ(c.effective,
                      all_paths ? r.all_paths.lambda_transition_effective(1, 2) : r.lambda_transition_effective(1, 2));
            double sum = 0;
            bool through_cascade = false;
            for (const link_elasticity& l : c.links) {
                sum += l.elasticity;
                through_cascade = through_cascade || (l.channel == 0 && l.lower > 2);  // between short-lived levels
            }
            EXPECT_NEAR(sum, 1.0, 1e-9);
            EXPECT_TRUE(through_cascade) << "no link between two short-lived levels carries the rate";
        }
    }
}

TEST(Coupling, FewerThanTwoLongLivedLevelsGiveNoLinks) {
    model_state s = cascade_scheme();
    s.lambda(2) = 1e5;  // the isomer becomes short-lived
    count_isomers(s);
    const coupling_at_kt c = coupling_between_long_lived(s, 30);
    EXPECT_EQ(c.lower, 0);
    EXPECT_TRUE(c.links.empty());
}

TEST(FigureOptions, ValuesAreCheckedAndNamedInTheMessage) {
    struct kt_case {
        const char* text;
        bool ok;
    };
    for (const kt_case& c : {kt_case{"30", true}, kt_case{"1", true}, kt_case{"1000", true}, kt_case{"0.5", false},
                             kt_case{"1001", false}, kt_case{"30keV", false}, kt_case{"nan", false}}) {
        double kt = -1;
        const std::string error = parse_figure_kt(c.text, kt);
        EXPECT_EQ(error.empty(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_NE(error.find(c.text), std::string::npos) << error;
        }
    }
    struct range_case {
        const char* text;
        bool ok;
    };
    for (const range_case& c :
         {range_case{"8:30", true}, range_case{"0.5:2", true}, range_case{"30:8", false}, range_case{"8", false},
          range_case{":30", false}, range_case{"0:30", false}, range_case{"8:inf", false}}) {
        double low = 0, high = 0;
        EXPECT_EQ(parse_highlight(c.text, low, high).empty(), c.ok) << c.text;
    }
}

// The tables a script carries: name -> rows, from its TABLES block (entries
// `    "NAME": """\` + line feed + rows + `""",`).
std::map<std::string, std::string> carried_tables(const std::string& script) {
    std::map<std::string, std::string> tables;
    const std::string opening = "\": \"\"\"\\\n", closing = "\"\"\",\n";
    for (std::size_t at = script.find(opening); at != std::string::npos; at = script.find(opening, at + 1)) {
        const std::size_t name_start = script.rfind("    \"", at);
        const std::size_t rows_start = at + opening.size();
        const std::size_t rows_end = script.find(closing, rows_start);
        if (name_start == std::string::npos || rows_end == std::string::npos) break;
        tables[script.substr(name_start + 5, at - name_start - 5)] = script.substr(rows_start, rows_end - rows_start);
    }
    return tables;
}

TEST(FigureScripts, CarryTheRowsOfTheTablesTheRunWroteAndItsValidityLimit) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("26Al.sch", read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / "26Al.sch"));
    const run_result r = run_binary(dir, {"--all-paths", "--figures", "26Al.sch"}, "", 120.0);
    ASSERT_EQ(r.status, 0) << r.err;
    // The validity limit drawn is the kT up to which the run says its two-step rates agree with
    // the all-paths ones, the number after "up to kT = " on standard error (read without
    // std::regex, which GCC 12 warns about in the sanitizer build: a false -Wmaybe-uninitialized
    // inside <regex>).
    const std::string label = "agree with the all-paths rates within 10 % up to kT = ";
    const std::size_t at = r.err.find(label);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t digits = at + label.size();
    const std::string valid_kt = r.err.substr(digits, r.err.find_first_not_of("0123456789", digits) - digits);
    ASSERT_FALSE(valid_kt.empty()) << r.err;
    for (const char* name : {"Al26_rates.py", "Al26_half_life.py", "Al26_levels.py"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(r.err.find(std::string("Figure script: output/") + name), std::string::npos) << r.err;
        const std::string script = dir.read(std::string("output/") + name);
        const auto tables = carried_tables(script);
        if (std::string(name) != "Al26_levels.py") {
            EXPECT_FALSE(tables.empty());
            const std::size_t limit = script.find("\nVALID_KT = ");
            ASSERT_NE(limit, std::string::npos);
            EXPECT_EQ(std::stod(script.substr(limit + 12)), std::stod(valid_kt));
        }
        for (const auto& [table, rows] : tables) {
            const std::string file = dir.read("output/" + table);
            EXPECT_EQ(rows, file.substr(file.find('\n') + 1)) << table;
        }
    }
    // The rate figure draws both methods of both transitions and both levels' decays.
    const auto rates = carried_tables(dir.read("output/Al26_rates.py"));
    for (const char* table :
         {"026Al_level_001_to_level_002_effective_transition_wk.dat",
          "026Al_level_002_to_level_001_effective_transition_allpaths.dat",
          "026Al_level_002_to_026Mg_effective_decay_allpaths.dat", "026Al_level_001_to_026Mg_effective_decay_wk.dat"})
        EXPECT_EQ(rates.count(table), 1u) << table;
}

TEST(FigureScripts, TheLevelSchemeTemperatureIsCheckedBeforeTheRun) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("26Al.sch", read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / "26Al.sch"));
    struct refused {
        std::vector<std::string> arguments;
        const char* says;
    };
    for (const refused& c : {refused{{"--figures", "--figures-kt=2000", "26Al.sch"}, "--figures-kt=\"2000\""},
                             refused{{"--figures-kt=30", "26Al.sch"}, "give it with --figures"}}) {
        const run_result r = run_binary(dir, c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("output/general_information.txt"));
    }
}

}  // namespace
}  // namespace isorates::test
