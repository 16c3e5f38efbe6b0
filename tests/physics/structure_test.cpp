// The structure file: K-hindrance changes exactly the estimated links between levels of known K
// with nu = |dK| - L > 0, by f_nu^nu; chosen strengths and partial half-lives replace their
// estimates; a strength derived from RIPL-3 text, chosen for a missing link, gives back the
// measured rate; every faulty record is refused with its file and line, a value whose rate would
// overflow among them; a file that cannot be read ends the run; the shipped structure files fit
// their schemes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/example_runs.hpp"
#include "support/completed_network.hpp"
#include "support/small_scheme.hpp"
#include "input/strength_derivation.hpp"
#include "input/structure_file.hpp"
#include "reliability/reliability_support.hpp"
#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"

namespace isorates {
namespace {

using test::deformed_scheme;
using test::run_binary;
using test::run_result;
using test::temp_dir;

// Five levels of a deformed odd-odd nucleus, 176Lu-like: a 7- ground state (K = 7), a 1- isomer
// (K = 0), an 8- band member (K = 7), a 3- of unknown K and a 2+ (K = 0). The scheme gives one
// gamma, 3- -> 8-; every other link is estimated.
const std::string& scheme = deformed_scheme;

// The completed estimates of the scheme with a structure file (none when empty).
struct completed : test::completed_network {
    explicit completed(const std::string& structure, estimate_policy policy = estimate_policy::specified)
        : test::completed_network(scheme, structure, policy) {}
};

TEST(Structure, HindranceChangesExactlyTheKForbiddenLinks) {
    const completed plain("");
    const completed hindered("f_nu 30\nK 1 7\nK 2 0   # the isomer\nK 3 7\nK 5 0\n");
    struct link_case {
        int from, to;
        double nu;  // 0: unchanged
    };
    const link_case cases[] = {
        {2, 1, 1},                        // 1- -> 7-: L = 6, dK = 7
        {3, 1, 0},                        // 8- -> 7-: L = 1, dK = 0
        {3, 2, 0},                        // 8- -> 1-: L = 7, dK = 7
        {4, 1, 0}, {4, 2, 0}, {4, 3, 0},  // K of 3- not given
        {5, 1, 2},                        // 2+ -> 7-: L = 5, dK = 7
        {5, 2, 0},                        // 2+ -> 1-: L = 1, dK = 0
        {5, 3, 1},                        // 2+ -> 8-: L = 6, dK = 7
        {5, 4, 0},
    };
    for (const link_case& c : cases) {
        const double before = plain.s.lambda_transition_wk(c.from, c.to);
        const double after = hindered.s.lambda_transition_wk(c.from, c.to);
        ASSERT_GT(before, 0) << c.from << " -> " << c.to;
        if (c.nu == 0)
            EXPECT_EQ(after, before) << c.from << " -> " << c.to;
        else
            EXPECT_NEAR(before / after, std::pow(30.0, c.nu), 1e-12 * std::pow(30.0, c.nu)) << c.from << " -> " << c.to;
    }
    // The levels without a half-life decay by the sum of their (hindered) estimates.
    for (int level : {3, 4, 5}) {
        double sum = 0;
        for (int to = 1; to < level; ++to) sum += hindered.s.lambda_transition_wk(level, to);
        EXPECT_NEAR(hindered.s.lambda(level), sum, 1e-15 * sum) << level;
    }
    // The same K with the default f_nu = 100, under the systematic policy: hindrance and policy
    // multiply.
    const completed systematic("", estimate_policy::systematics);
    const completed both("K 1 7\nK 5 0\n", estimate_policy::systematics);
    EXPECT_NEAR(systematic.s.lambda_transition_wk(5, 1) / both.s.lambda_transition_wk(5, 1), 1e4, 1e-8);
    EXPECT_EQ(systematic.s.lambda_transition_wk(5, 2), both.s.lambda_transition_wk(5, 2));
}

TEST(Structure, ChosenValuesReplaceTheirEstimates) {
    const completed plain("");
    const completed chosen("K 1 7\nK 5 0\nstrength 4 2 0.5\nhalf-life 5 4 2e-9\nstrength 5 1 2\n");
    EXPECT_NEAR(chosen.s.lambda_transition_wk(4, 2) / plain.s.lambda_transition_wk(4, 2), 0.5, 1e-15);
    EXPECT_EQ(chosen.s.lambda_transition_wk(5, 4), test::ln2 / 2e-9);
    // Chosen between levels of known K: as given, not hindered.
    EXPECT_NEAR(chosen.s.lambda_transition_wk(5, 1) / plain.s.lambda_transition_wk(5, 1), 2.0, 1e-15);
    EXPECT_EQ(chosen.s.lambda_transition_wk(5, 3), plain.s.lambda_transition_wk(5, 3));
    EXPECT_EQ(chosen.s.estimates.chosen.at({4, 2}).uncertainty_factor, 0);  // none given: exact
    // An uncertainty factor is kept for the Monte Carlo and leaves the central rate alone.
    const completed uncertain("K 1 7\nK 5 0\nstrength 4 2 0.5 3\nhalf-life 5 4 2e-9 1.5\nstrength 5 1 2\n");
    EXPECT_EQ(uncertain.s.estimates.chosen.at({4, 2}).uncertainty_factor, 3);
    EXPECT_EQ(uncertain.s.estimates.chosen.at({5, 4}).uncertainty_factor, 1.5);
    EXPECT_EQ(uncertain.s.lambda_transition_wk(4, 2), chosen.s.lambda_transition_wk(4, 2));
    EXPECT_EQ(uncertain.s.lambda_transition_wk(5, 4), chosen.s.lambda_transition_wk(5, 4));
}

// A strength measured from RIPL-3 text by the derivation, chosen for the same link in a scheme that
// lacks it, gives back the measured partial photon rate: the derivation and the completion agree on
// energy, multipolarity and kind.
TEST(Structure, DerivedStrengthGivesBackTheMeasuredRate) {
    const double half_life = 2.5e-10, photons = 0.6;  // of the 1- level at 400 keV, to the 3- level
    std::string ripl = printf_text("%5s%5d%5d%5d%5d%5d%5d%12.6f%12.6f\n", "176Lu", 176, 71, 5, 0, 5, 5, 6.0, 6.0);
    const char* levels[] = {"  1   0.000000   7.0 -1  1.160E+18  0 u      x                   0\n",
                            "  2   0.100000   1.0 -1  1.000E+04  0 u      x                   0\n",
                            "  3   0.200000   8.0 -1             0 u      x                   0\n",
                            "  4   0.300000   3.0 -1             0 u      x                   0\n"};
    for (const char* level : levels) ripl += level;
    ripl += printf_text("  5   0.400000   2.0  1 %10.3e  2 u      x                   0\n", half_life);
    ripl += std::string(39, ' ') + printf_text("%4d %10.3f %10.3e %10.3e %10.3e\n", 4, 0.1, photons, photons, 0.0);
    ripl += std::string(39, ' ') + printf_text("%4d %10.3f %10.3e %10.3e %10.3e\n", 2, 0.3, 0.4, 0.4, 0.0);
    derivation_counts counts;
    const std::vector<measured_strength> found = measured_strengths(read_ripl_isotopes("z071.dat", ripl), counts);
    ASSERT_EQ(found.size(), 2u);
    ASSERT_EQ(found[0].to, 4);
    EXPECT_EQ(found[0].multipolarity, gamma_multipolarity::E1);
    const completed chosen(printf_text("strength 5 4 %.17g\n", found[0].weisskopf_units));
    EXPECT_NEAR(chosen.s.lambda_transition_wk(5, 4) / (test::ln2 / half_life * photons), 1.0, 1e-12);
}

TEST(Structure, FaultyRecordsNameFileAndLine) {
    struct bad_case {
        const char* text;
        const char* expected;
    };
    const bad_case cases[] = {
        {"K 1 7\nJ 2 1\n", "line 2: unknown record \"J\""},
        {"K 1\n", "line 1: expected 3 values, found 2"},
        {"K 9 1\n", "line 1: level ID \"9\" is not a level"},
        {"K x 1\n", "line 1: level ID \"x\""},
        {"K 2 3\n", "line 1: K = 3 of level 2 does not fit its spin J = 1"},
        {"K 2 1/2\n", "does not fit its spin"},
        {"K 2 -1\n", "line 1: K \"-1\""},
        {"K 2 1/3\n", "line 1: K \"1/3\""},
        {"\n# K\nK 2 1\nK 2 0\n", "line 4: the K of level 2 is given twice"},
        {"f_nu 0.5\n", "line 1: f_nu \"0.5\": give a number of 1 or more"},
        {"f_nu 100\nf_nu 30\n", "line 2: f_nu is given again (first on line 1)"},
        {"strength 1 2 1\n", "line 1: level 1 is not above level 2"},
        {"strength 4 3 1\n", "line 1: the level scheme gives the branching of 4 -> 3"},
        {"half-life 5 4 0\n", "line 1: \"0\": give a number above 0"},
        {"half-life 5 4 nan\n", "line 1: \"nan\""},
        {"strength 5 4 1\nhalf-life 5 4 1e-9\n", "line 2: the link 5 -> 4 is already given on "},
        {"strength 5 4 1 0.5\n", "line 1: uncertainty factor \"0.5\": give the 1-sigma factor"},
        {"half-life 5 4 1e-9 x\n", "line 1: uncertainty factor \"x\""},
        {"half-life 5 4 1e-9 2 3\n", "line 1: expected 4 or 5 values, found 6"},
        {"spin 2 1 +\n", "line 1: the spin of level 2 is pinned without its source"},
        {"spin 2 1 +  #  \n", "line 1: the spin of level 2 is pinned without its source"},
        {"spin 2 3/2 + # x\n", "line 1: spin 1.5 of level 2 is not of the kind"},
        {"spin 2 1 x # x\n", "line 1: parity \"x\""},
        {"spin 2 1 + # a\nspin 2 1 - # b\n", "line 2: the spin of level 2 is pinned twice"},
        {"K 2 1\nspin 2 0 + # a\n", "line 2: spin 0 of level 2 is below its K = 1"},
        {"deformed maybe\n", "line 1: deformed \"maybe\": write yes or no"},
        {"deformed yes\ndeformed no\n", "line 2: deformed is given again (first on line 1)"},
    };
    for (const bad_case& c : cases) {
        try {
            completed run(c.text);
            ADD_FAILURE() << c.text;
        } catch (const run_failed& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("t.structure, line"), std::string::npos) << what;
            EXPECT_NE(what.find(c.expected), std::string::npos) << what;
        }
    }
    // A strength in W.u. needs a multipole; 0+ -> 0+ has none.
    temp_dir dir;
    dir.write("z.sch", "6 6 1.0\n0\n2\n1 0.0 0 1 -1 0\n2 100.0 0 1 -1 0\n");
    dir.write("z.structure", "strength 2 1 1\n");
    const run_result r = run_binary(dir, {"--check", "z.sch", "--structure=z.structure"});
    EXPECT_EQ(r.status, exit_failed);
    EXPECT_NE(r.err.find("z.structure, line 1: levels 2 and 1 have no single-photon multipole"), std::string::npos)
        << r.err;
    const run_result missing = run_binary(dir, {"--check", "z.sch", "--structure=none.structure"});
    EXPECT_EQ(missing.status, exit_failed);
    EXPECT_NE(missing.err.find("--structure=none.structure: cannot open"), std::string::npos) << missing.err;
}

TEST(Structure, ShippedFilesFitTheirSchemes) {
    for (const char* nucleus : {"176Lu", "178Hf", "180Ta"}) {
        temp_dir dir;
        const std::filesystem::path examples = std::filesystem::path(ISORATES_SOURCE_DIR) / "examples";
        const run_result r =
            run_binary(dir, {"--check", (examples / (std::string(nucleus) + ".sch")).string(),
                             "--structure=" + (examples / (std::string(nucleus) + ".structure")).string()});
        EXPECT_EQ(r.status, 0) << nucleus << ": " << r.err;
    }
}

}  // namespace
}  // namespace isorates

namespace isorates {
namespace {

// A directory with the deformed scheme as z.sch and the results of a run of it in out/ (with a
// structure file that reads), for the refusals below to leave as they were.
struct earlier_structure_run {
    temp_dir dir;
    earlier_structure_run() {
        dir.install_element_symbols();
        dir.write("z.sch", scheme);
        dir.write("k.structure", "K 1 7\nK 2 0\n");
        dir.mkdir("out");
        const run_result r = run_binary(dir, {"z.sch", "--structure=k.structure", "--output=out/"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(dir.files().empty());
    }
};

// A structure file that cannot be read ends --check and the run with status 2, naming the file and
// the reason, at once and without reading gigabytes: never read as an empty file (a directory),
// never waiting for a writer (a named pipe), never filling the memory (a device without end).
TEST(Structure, UnreadableFileEndsTheRun) {
    struct unreadable_case {
        const char* what;
        void (*make)(const temp_dir&);
        const char* reason;
    };
    const unreadable_case cases[] = {
        {"a directory", [](const temp_dir& d) { d.mkdir("s.structure"); },
         "cannot read structure file \"s.structure\": Is a directory"},
        {"a named pipe nothing writes to", [](const temp_dir& d) { ::mkfifo((d / "s.structure").c_str(), 0600); },
         "structure file \"s.structure\" is a named pipe or a socket"},
        {"a link to /dev/zero",
         [](const temp_dir& d) { std::filesystem::create_symlink("/dev/zero", d / "s.structure"); },
         "structure file \"s.structure\" is larger than 256 MiB"},
        {"a missing file", [](const temp_dir&) {}, "cannot open structure file \"s.structure\": No such file"},
    };
    for (const unreadable_case& c : cases) {
        SCOPED_TRACE(c.what);
        earlier_structure_run earlier;
        c.make(earlier.dir);
        const auto before = test::snapshot(earlier.dir);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--check", "z.sch", "--structure=s.structure"},
              std::vector<std::string>{"z.sch", "--structure=s.structure", "--output=out/"}}) {
            SCOPED_TRACE(args[0]);
            const auto start = std::chrono::steady_clock::now();
            const run_result r = run_binary(earlier.dir, args, "", 30.0);
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
            EXPECT_EQ(r.status, exit_failed) << r.err;
            EXPECT_NE(r.err.find(std::string("isorates: --structure=s.structure: ") + c.reason), std::string::npos)
                << r.err;
            EXPECT_EQ(test::snapshot(earlier.dir), before);
        }
    }
}

// A chosen value whose rate, or a rate the Monte Carlo may draw with its factor, leaves the range
// the rate arithmetic holds is refused with file and line; tables of NaN are never written. A wide
// factor within the range runs, and its percentiles are numbers.
TEST(Structure, ValuesWhoseRatesOverflowAreRefused) {
    const char* refused[] = {
        "strength 5 4 1e308\n",        // the rate overflows to infinity
        "strength 5 4 1e200\n",        // finite, but its products with other rates are not
        "half-life 5 4 1e-200\n",      //
        "half-life 5 4 4e-320\n",      // a subnormal half-life: ln 2 / t is infinite
        "strength 5 4 1e-320\n",       // the rate vanishes, and the chosen link with it
        "half-life 5 4 1e-9 1e200\n",  // the draws of the Monte Carlo overflow
        "strength 5 4 1 1e30\n",       //
    };
    earlier_structure_run earlier;
    const auto before = test::snapshot(earlier.dir);
    for (const char* record : refused) {
        SCOPED_TRACE(record);
        earlier.dir.write("s.structure", std::string("K 1 7\n") + record);
        const run_result r =
            run_binary(earlier.dir, {"z.sch", "--structure=s.structure", "--uncertainty=20", "--output=out/"});
        EXPECT_EQ(r.status, exit_failed) << r.err;
        EXPECT_NE(r.err.find("isorates: s.structure, line 2: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("between 1e-150 and 1e150 /s"), std::string::npos) << r.err;
        const run_result check = run_binary(earlier.dir, {"--check", "z.sch", "--structure=s.structure"});
        EXPECT_EQ(check.status, exit_failed) << check.err;
        std::filesystem::remove(earlier.dir / "s.structure");
        EXPECT_EQ(test::snapshot(earlier.dir), before);
    }
    // Within the range: a factor of 1000 on a fast link draws rates of 1e-16 to 1e33 /s at most.
    earlier.dir.write("s.structure", "half-life 5 4 1e-9 1000\n");
    const run_result r =
        run_binary(earlier.dir, {"z.sch", "--structure=s.structure", "--uncertainty=20", "--output=out/"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& file : earlier.dir.files()) {
        if (file.rfind("out/", 0) != 0) continue;
        const std::string text = earlier.dir.read(file);
        EXPECT_EQ(text.find("nan"), std::string::npos) << file;
        EXPECT_EQ(text.find("NaN"), std::string::npos) << file;
    }
}

}  // namespace
}  // namespace isorates
