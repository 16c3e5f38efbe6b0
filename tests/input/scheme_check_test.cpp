// --check SCHEME through the binary: the table of levels, the warnings, the exit status (0 would
// run, 1 stop, 2 cannot be read), no file written, and the run options it takes (--time-cut,
// --lowest-multipole).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using isorates::test::run_binary;
using isorates::test::run_result;
using isorates::test::temp_dir;

// The clean 56Fe scheme of the slip tests: ground state ID 5, 600 s isomer ID 9 at 250 keV,
// short-lived ID 7 at 400 keV.
const std::string scheme =
    "26 30 1.0\n1\n1 1 -1 0.0\n3\n5 0.0 0.0 1.0 0.0 0\n9 250.0 4.0 -1.0 600.0 2\n0 5 20.0\n1 1 80.0\n"
    "7 400.0 2.0 1.0 3.5e-9 1\n0 5 1.0\n";

// The column header printed after the summary line of every level table; the first test joins it
// with the rows it expects.
const std::string header =
    "      ID  index  energy (keV)   J pi  half-life (s)            class        branches (normalised weights)\n";

// One --check run, with the directory listing taken before and after it, so a test can assert that
// checking wrote no file.
struct checked {
    run_result result;
    std::vector<std::string> files_before, files_after;
};

// Writes the text as s.sch in a fresh temporary directory and runs the binary there. The options
// are taken by value because the check arguments are put in front of them: {"--time-cut=1000"}
// becomes {"--check", "s.sch", "--time-cut=1000"}.
checked check(const std::string& text, std::vector<std::string> options) {
    temp_dir dir;
    dir.write("s.sch", text);
    checked c;
    c.files_before = dir.files();
    options.insert(options.begin(), {"--check", "s.sch"});
    c.result = run_binary(dir, options);
    c.files_after = dir.files();
    return c;
}

// The clean scheme, checked with no options, must give the full table, an empty standard error and
// exit status 0.
TEST(CheckScheme, TableOfLevelsAndNoFileWritten) {
    const checked c = check(scheme, {});
    EXPECT_EQ(c.result.status, 0) << c.result.err;
    EXPECT_EQ(c.result.err, "");
    // The time cut of 1 s comes from "1.0" on the scheme's first line. The isomer's 600 s is above
    // it, so it is long-lived; 3.5e-9 s is below it, so that level is short-lived. The raw weights
    // 20 and 80 print normalised as 0.2 and 0.8, and a half-life of 0.0 prints as stable.
    EXPECT_EQ(c.result.out,
              "s.sch: Z = 26, N = 30, A = 56; 1 decay channel; 3 levels; isomer time cut 1 s\n" + header +
                  "       5      1             0     0+  stable (none given)      long-lived   -\n"
                  "       9      2           250     4-  600                      long-lived   gamma to 5: 0.2, "
                  "channel 1: 0.8\n"
                  "       7      3           400     2+  3.5e-09                  short-lived  gamma to 5: 1\n"
                  "\n"
                  "No warnings.\n"
                  "The scheme would run: 2 long-lived and 1 short-lived level.\n");
    // No output directory is needed and nothing is created, not even element_symbols.txt is read.
    EXPECT_EQ(c.files_after, c.files_before);
}

// Each case edits a copy of the clean scheme, or passes options, and gives its exit status and the
// text fragments that standard output and standard error must contain.
TEST(CheckScheme, OptionsWarningsAndExitStatus) {
    struct check_case {
        const char* what;
        std::string scheme;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> in_stdout, in_stderr;
    };
    const check_case cases[] = {
        {"a longer time cut makes the isomer short-lived",
         scheme,
         {"--time-cut=1000"},
         0,
         {"isomer time cut 1000 s\n", "600                      short-lived", "1 long-lived and 2 short-lived levels"},
         {}},
        {"the time cut as the next word",
         scheme,
         {"--time-cut", "1e-12"},
         0,
         {"isomer time cut 1e-12 s\n", "3 long-lived and 0 short-lived levels"},
         {}},
        {"a warning, with its line",
         std::string(scheme).replace(scheme.find("4.0 -1.0"), 8, "4.0 0"),
         {},
         0,
         {"Warnings (1):\ns.sch, line 6: parity 0 of level ID 9 is not +1 or -1", "The scheme would run"},
         {}},
        {"the time cut from the next line",
         std::string(scheme).replace(0, 9, "26 30"),
         {},
         0,
         {"isomer time cut 1 s\n", "s.sch, line 1: the isomer time cut is taken from line 2"},
         {}},
        {"equal spins without the option",
         std::string(scheme).replace(scheme.find("400.0 2.0"), 9, "400.0 4.0"),
         {},
         0,
         {"1 gamma transition is between levels of equal spin J > 0", "short-lived  gamma to 5: 1\n"},
         {}},
        {"equal spins with --lowest-multipole",
         std::string(scheme).replace(scheme.find("400.0 2.0"), 9, "400.0 4.0"),
         {"--lowest-multipole"},
         0,
         {"No warnings.\n"},
         {}},
        {"a stop",
         std::string(scheme).replace(scheme.find("0 5 20.0"), 1, "2"),
         {},
         1,
         {"s.sch, line 7: transition type 2 in a record of level ID 9",
          "A run would stop at the check above (exit status 1).\n"},
         {}},
        {"a malformed value",
         std::string(scheme).replace(scheme.find("80.0"), 4, "8x.0"),
         {},
         2,
         {"The scheme cannot be read (exit status 2"},
         {"isorates: s.sch, line 8: malformed value \"8x.0\""}},
        {"a time cut that is no number", scheme, {"--time-cut=soon"}, 2, {}, {"--time-cut=soon"}},
        {"a time cut of 0", scheme, {"--time-cut=0"}, 2, {}, {"a number above 0"}},
        // A negative level count reads no level; the check lists none instead of failing.
        {"a negative level count",
         "86 113 1.0\n1\n1 -1 1 0.0\n-4\n",
         {},
         0,
         {"the number of levels is -4", "0 long-lived and 0 short-lived levels"},
         {}},
    };
    // SCOPED_TRACE labels each failure with the case's description. The expected outputs are
    // matched as substrings, so only the fragments listed in a case are pinned down.
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.what);
        const checked r = check(c.scheme, c.options);
        EXPECT_EQ(r.result.status, c.status) << r.result.out << r.result.err;
        for (const std::string& text : c.in_stdout)
            EXPECT_NE(r.result.out.find(text), std::string::npos) << text << "\nin:\n" << r.result.out;
        for (const std::string& text : c.in_stderr)
            EXPECT_NE(r.result.err.find(text), std::string::npos) << text << "\nin:\n" << r.result.err;
        // When a case expects nothing on standard error, that stream must be empty; otherwise it
        // may hold more than the listed fragments.
        if (c.in_stderr.empty()) {
            EXPECT_EQ(r.result.err, "");
        }
        // Even runs that end with status 1 or 2 must leave the directory as it was.
        EXPECT_EQ(r.files_after, r.files_before);
    }
}

// The real schemes of examples/ give only the equal-spin summary (RIPL lists only measured gammas)
// and, for 152Eu and 180Ta, the isomer whose gamma goes to a short-lived level below it; with
// --lowest-multipole the summary goes away and no spin difference is a half-integer.
TEST(CheckScheme, ExamplesWarnOnlyAboutEqualSpinsAndIsomerGammas) {
    // equal_spin_pairs is the number the equal-spin summary line must report for that example
    // scheme without --lowest-multipole.
    struct example {
        const char* nucleus;
        int equal_spin_pairs;
        const char* isomer_line;  // "" when none
    };
    const example examples[] = {
        {"26Al", 54, ""},   {"34Cl", 133, ""},
        {"85Kr", 132, ""},  {"113Cd", 101, ""},
        {"115In", 30, ""},  {"152Eu", 195, "line 61: long-lived level ID 17 (147.86 keV, 8-)"},
        {"176Lu", 279, ""}, {"180Ta", 500, "line 11: long-lived level ID 3 (77.2 keV, 9-)"},
    };
    for (const example& e : examples) {
        SCOPED_TRACE(e.nucleus);
        const std::string text = isorates::test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) /
                                                                 "examples" / (std::string(e.nucleus) + ".sch"));
        // Each example is checked twice: once plainly and once with --lowest-multipole.
        for (bool lowest : {false, true}) {
            const checked c =
                check(text, lowest ? std::vector<std::string>{"--lowest-multipole"} : std::vector<std::string>{});
            EXPECT_EQ(c.result.status, 0) << c.result.err;
            std::vector<std::string> warnings;
            // Warnings come after the first blank line, which ends the table. Only lines starting
            // with the file name count, so "No warnings." and the closing summary are left out.
            std::istringstream in(c.result.out.substr(c.result.out.find("\n\n") + 2));
            for (std::string line; std::getline(in, line);)
                if (line.rfind("s.sch", 0) == 0) warnings.push_back(line);
            std::vector<std::string> expected;
            // Expected warnings for 26Al: one equal-spin summary without the option and none with
            // it. For 180Ta with the option: the isomer gamma line and the half-life line, so two.
            if (*e.isomer_line) expected.push_back(std::string("s.sch, ") + e.isomer_line);
            // 180Ta's isomer gives a half-life and nothing it decays by: a lower limit, said once.
            if (std::string(e.nucleus) == "180Ta")
                expected.push_back("s.sch, line 11: level ID 3 (77.2 keV, 9-) gives a half-life of 2.241e+23 s");
            if (!lowest)
                expected.push_back(std::to_string(e.equal_spin_pairs) +
                                   " gamma transitions are between levels of equal spin");
            // The counts must match first. Then each warning found must contain one of the
            // expected texts.
            ASSERT_EQ(warnings.size(), expected.size()) << c.result.out.substr(c.result.out.find("\n\n"));
            for (const std::string& w : warnings) {
                bool listed = false;
                for (const std::string& x : expected) listed = listed || w.find(x) != std::string::npos;
                EXPECT_TRUE(listed) << w;
            }
        }
    }
}

// Three misuses, each giving exit status 2: a scheme file that does not exist, a second file after
// --check, and --time-cut without --check.
TEST(CheckScheme, MisusedOptions) {
    temp_dir dir;
    dir.write("s.sch", scheme);
    const run_result missing = run_binary(dir, {"--check", "none.sch"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open input file \"none.sch\""), std::string::npos) << missing.err;
    const run_result extra = run_binary(dir, {"--check", "s.sch", "other.sch"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_NE(extra.err.find("--check takes the level scheme as its value"), std::string::npos) << extra.err;
    const run_result cut_alone = run_binary(dir, {"--time-cut=5", "s.sch"});
    EXPECT_EQ(cut_alone.status, 2);
    EXPECT_NE(cut_alone.err.find("--time-cut goes with --check"), std::string::npos) << cut_alone.err;
    // After all three runs, s.sch is still the only file in the directory.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"s.sch"});
}

}  // namespace
