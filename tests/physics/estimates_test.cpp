// Estimate policies: --estimates and --lowest-multipole agree or are refused, the specified
// policy changes no byte, and the systematic estimate takes the strength of the right
// multipolarity and mass region; the strength table derived from RIPL-3 text gives back the
// strengths a fixture was built with, and the completion turns a derived strength back into the
// measured rate; a library that cannot be read or holds nothing to measure gives no table.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "input/weisskopf.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/example_runs.hpp"
#include "input/strength_derivation.hpp"
#include "physics/strength_table.hpp"
#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

TEST(EstimatePolicy, OptionsAgreeOrAreRefused) {
    struct option_case {
        const char* estimates;
        bool flag;
        bool accepted;
        estimate_policy policy;
    };
    const option_case cases[] = {
        {"", false, true, estimate_policy::specified},
        {"", true, true, estimate_policy::lowest_multipole},
        {"specified", false, true, estimate_policy::specified},
        {"lowest-multipole", false, true, estimate_policy::lowest_multipole},
        {"lowest-multipole", true, true, estimate_policy::lowest_multipole},
        {"systematics", false, true, estimate_policy::systematics},
        {"systematics", true, false, {}},
        {"specified", true, false, {}},
        {"Systematics", false, false, {}},
        {"weisskopf", false, false, {}},
    };
    for (const option_case& c : cases) {
        std::string error;
        const auto policy = resolve_estimate_policy(c.estimates, c.flag, error);
        EXPECT_EQ(policy.has_value(), c.accepted) << c.estimates << " " << c.flag;
        if (policy) {
            EXPECT_EQ(*policy, c.policy) << c.estimates;
        } else {
            EXPECT_NE(error.find("--estimates="), std::string::npos) << error;
        }
    }
}

// The whole run under each spelling: the named default and the old flag give the very bytes of
// the run they stand for (26Al has equal-spin pairs, so the two rules differ).
TEST(EstimatePolicy, SpellingsGiveTheSameBytes) {
    const std::string scheme = test::read_file_bytes(test::example_scheme("26Al"));
    const std::vector<std::vector<std::string>> pairs[] = {
        {{}, {"--estimates=specified"}},
        {{"--lowest-multipole"}, {"--estimates=lowest-multipole"}},
        {{"--lowest-multipole"}, {"--estimates", "lowest-multipole", "--lowest-multipole"}},
    };
    for (const auto& pair : pairs) {
        temp_dir a, b;
        std::vector<run_result> results;
        for (int k = 0; k < 2; ++k) {
            temp_dir& dir = k == 0 ? a : b;
            dir.install_element_symbols();
            dir.mkdir("output");
            dir.write("26Al.sch", scheme);
            std::vector<std::string> args = pair[static_cast<std::size_t>(k)];
            args.push_back("26Al.sch");
            results.push_back(run_binary(dir, args));
            EXPECT_EQ(results.back().status, 0) << results.back().err;
        }
        EXPECT_EQ(results[0].out, results[1].out);
        ASSERT_EQ(a.files(), b.files());
        for (const std::string& file : a.files()) EXPECT_EQ(a.read(file), b.read(file)) << file;
    }
}

TEST(EstimatePolicy, RefusedCombinations) {
    temp_dir dir;
    const std::vector<std::string> refused[] = {
        {"--estimates=systematics", "--lowest-multipole", "s.sch"},
        {"--estimates=unhindered", "s.sch"},
        {"--atlas=ripl", "--output=out", "--estimates=systematics", "--lowest-multipole"},
        {"--atlas=ripl", "--output=out", "--structure=k.txt"},
        {"--import-ripl=z013.dat", "--nuclide=26Al", "--estimates=specified"},
        {"--derive-strengths=ripl", "extra"},
        {"--derive-strengths=ripl", "--estimates=systematics"},
        {"--derive-strengths=ripl", "--all-paths"},
        {"--slowest-mode", "--check", "s.sch"},
        {"--slowest-mode", "--atlas=ripl", "--output=out"},
        {"--derive-strengths=no-such-directory"},
    };
    for (const auto& args : refused) {
        const run_result r = run_binary(dir, args);
        EXPECT_EQ(r.status, exit_failed) << args[0] << " " << args.back();
        EXPECT_NE(r.err.find("isorates: "), std::string::npos) << r.err;
        EXPECT_TRUE(dir.files().empty());
    }
}

// Two levels 100 keV apart in a nucleus of mass A.
model_state pair_of_levels(int a, double j_low, double p_low, double j_high, double p_high) {
    model_state s;
    s.a = a;
    s.number_levels = 2;
    s.e_level = table1d<double>(1, 2);
    s.j_level = table1d<double>(1, 2);
    s.p_level = table1d<double>(1, 2);
    s.e_level(1) = 0.0, s.j_level(1) = j_low, s.p_level(1) = p_low;
    s.e_level(2) = 100.0, s.j_level(2) = j_high, s.p_level(2) = p_high;
    s.lambda_transition_wk = table2d<double>(1, 2, 1, 2, 0.0);
    s.estimates.k.assign(3, NAN);
    return s;
}

// The systematic estimate over the specified one is the central strength of the pair's lowest
// multipole in its mass region, at most the upper limit; equal spins get L = 1; multipoles above
// 4 keep 1 W.u.
TEST(EstimatePolicy, SystematicsTakeTheGroupOfThePair) {
    struct pair_case {
        const char* name;
        int a;
        double j_low, p_low, j_high, p_high;
        const char* group;  // "" : 1 W.u.
    };
    const pair_case cases[] = {
        {"1- -> 0+ in 26Al: E1", 26, 0, 1, 1, -1, "E1"},
        {"1- -> 0+ in 180Ta: E1", 180, 0, 1, 1, -1, "E1"},
        {"2+ -> 0+ in 100: E2", 100, 0, 1, 2, 1, "E2"},
        {"9- -> 5+ in 180: M4", 180, 5, 1, 9, -1, "M4"},
        {"3+ -> 3+ in 60: M1 by the equal-spin rule", 60, 3, 1, 3, 1, "M1"},
        {"3/2- -> 3/2+ in 115: E1 by the equal-spin rule", 115, 1.5, 1, 1.5, -1, "E1"},
        {"4- -> 1+ in 152: E3", 152, 1, 1, 4, -1, "E3"},
        {"4+ -> 1+ in 152: M3", 152, 1, 1, 4, 1, "M3"},
        {"9- -> 1+ in 180: M8, no group", 180, 1, 1, 9, -1, ""},
    };
    for (const pair_case& c : cases) {
        SCOPED_TRACE(c.name);
        model_state specified = pair_of_levels(c.a, c.j_low, c.p_low, c.j_high, c.p_high);
        specified.lowest_multipole = true;
        estimate_gamma_rate(specified, 2, 1);
        model_state systematic = pair_of_levels(c.a, c.j_low, c.p_low, c.j_high, c.p_high);
        set_estimate_policy(systematic, estimate_policy::systematics);
        estimate_gamma_rate(systematic, 2, 1);
        double expected = 1.0;
        gamma_multipolarity m;
        if (parse_multipolarity(c.group, m)) {
            const strength_group& g = strength_for(m, c.a);
            ASSERT_TRUE(g.a_min <= c.a && c.a <= g.a_max);
            expected = std::fmin(std::pow(10.0, g.median_log10_wu), recommended_upper_limit(m, c.a));
        }
        ASSERT_GT(specified.lambda_transition_wk(2, 1), 0);
        EXPECT_NEAR(systematic.lambda_transition_wk(2, 1) / specified.lambda_transition_wk(2, 1), expected,
                    1e-12 * expected);
    }
}

// The shipped table: a group for every multipolarity and region, central strengths within the
// upper limits, and the CSV as written read back to the same numbers.
TEST(StrengthTable, ShippedTableIsCompleteAndWithinTheLimits) {
    const std::vector<strength_group>& table = shipped_strengths();
    for (gamma_multipolarity m : all_multipolarities)
        for (int a : {1, 6, 20, 21, 44, 45, 89, 90, 150, 151, 180, 294}) {
            const strength_group& g = strength_for(m, a);
            EXPECT_EQ(g.multipolarity, m);
            EXPECT_TRUE(g.a_min <= a && a <= g.a_max) << a;
            EXPECT_LE(central_strength_wu(g), g.rul_wu * (1 + 1e-12)) << multipolarity_name(m) << " A " << a;
            EXPECT_EQ(g.rul_wu, recommended_upper_limit(m, a));
            EXPECT_GE(g.sigma_log10, 0);
        }
    const std::vector<strength_group> again = parse_strength_csv("again", strength_csv(table));
    ASSERT_EQ(again.size(), table.size());
    for (std::size_t k = 0; k < table.size(); ++k) {
        EXPECT_EQ(again[k].median_log10_wu, table[k].median_log10_wu);
        EXPECT_EQ(again[k].sigma_log10, table[k].sigma_log10);
        EXPECT_EQ(again[k].transitions, table[k].transitions);
    }
}

TEST(StrengthTable, MalformedCsvNamesItsLine) {
    const std::string header = "multipolarity,A_min,A_max,transitions,median_log10_Wu,sigma_log10,rul_Wu\n";
    const std::string good = strength_csv(shipped_strengths());
    struct bad_case {
        std::string text, expected;
    };
    const bad_case cases[] = {
        {"multipolarity,A\n", "t.csv, line 1: expected the header"},
        {header + "E5,1,20,3,0.1,0.5,10\n", "t.csv, line 2: multipolarity \"E5\""},
        {header + "E1,20,1,3,0.1,0.5,10\n", "t.csv, line 2: A_min and A_max"},
        {header + "E1,1,20,3,x,0.5,10\n", "t.csv, line 2: median_log10_Wu"},
        {header + "E1,1,20,3,0.1,-0.5,10\n", "t.csv, line 2: median_log10_Wu, sigma_log10 (>= 0)"},
        {header + "E1,1,20,3,0.1\n", "t.csv, line 2: expected 7"},
        {good.substr(0, good.rfind("M4,151")), "t.csv: no group for M4 at A = 151-999"},
    };
    for (const bad_case& c : cases) {
        try {
            parse_strength_csv("t.csv", c.text);
            ADD_FAILURE() << c.expected;
        } catch (const run_failed& e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
}

// A RIPL-3 element file in the 2015 layout, written level by level.
struct ripl_fixture {
    std::string text;
    void isotope(const char* name, int a, int z, int levels) {
        text += printf_text("%5s%5d%5d%5d%5d%5d%5d%12.6f%12.6f\n", name, a, z, levels, 0, levels, levels, 10.0, 8.0);
    }
    void level(int n, double e_mev, double spin, int parity, double half_life, int gammas, const char* flag,
               const char* mode = "") {
        const std::string t = half_life > 0 ? printf_text("%10.3e", half_life) : std::string(10, ' ');
        text += printf_text("%3d %10.6f %5.1f%3d %s%3d %1s %4s %-18s%3d", n, e_mev, spin, parity, t.c_str(), gammas,
                            flag, "", "x", *mode ? 1 : 0);
        if (*mode) text += printf_text(" %2s %10.4e %-7s", "=", 100.0, mode);
        text += "\n";
    }
    void gamma(int to, double e_mev, double pg, double pe, double icc) {
        text += std::string(39, ' ') + printf_text("%4d %10.3f %10.3e %10.3e %10.3e\n", to, e_mev, pg, pe, icc);
    }
};

// A 56Fe-like fixture: three levels that pass every test, four that each fail one. The level
// records are built from chosen strengths through the closed form of the estimate; the file keeps
// four digits of each half-life and branching, so the strengths come back to 1e-3.
TEST(StrengthDerivation, FixtureStrengthsComeBack) {
    const int a = 56;
    auto rate = [&](double wu, double e_kev, int L, bool electric) {
        return wu * test::weisskopf(a, e_kev, L, electric);
    };
    ripl_fixture f;
    f.isotope("56Fe", a, 26, 7);
    f.level(1, 0.0, 0, 1, -1, 0, "u");
    // 2+ at 800 keV: one E2 of 3 W.u., converted (ICC 0.25): the photon takes Pg = 0.8 of the decays.
    f.level(2, 0.8, 2, 1, test::ln2 * 0.8 / rate(3.0, 800, 2, true), 1, "u");
    f.gamma(1, 0.8, 0.8, 1.0, 0.25);
    // 2- at 1200 keV: an E1 of 1e-4 W.u. to level 2 (equal spins: L = 1) and an M2 of 0.05 W.u.
    // to the ground state.
    const double e1 = rate(1e-4, 400, 1, true), m2 = rate(0.05, 1200, 2, false);
    f.level(3, 1.2, 2, -1, test::ln2 / (e1 + m2), 2, "u");
    f.gamma(2, 0.4, e1 / (e1 + m2), e1 / (e1 + m2), 0);
    f.gamma(1, 1.2, m2 / (e1 + m2), m2 / (e1 + m2), 0);
    f.level(4, 1.5, 1, 1, 1e-9, 1, "u", "%B-");  // also beta decays
    f.gamma(1, 1.5, 1, 1, 0);
    f.level(5, 1.6, 2, 1, 1e-12, 1, "n");  // spin not unique
    f.gamma(1, 1.6, 1, 1, 0);
    f.level(6, 1.7, 1, 1, 1e-12, 2, "u");  // a gamma without branching
    f.gamma(1, 1.7, 1, 1, 0);
    f.gamma(2, 0.9, 0, 0, 0);
    // 1- at 1800 keV: an E1 of 1 W.u., a hundred times the upper limit.
    f.level(7, 1.8, 1, -1, test::ln2 / rate(1.0, 1800, 1, true), 1, "u");
    f.gamma(1, 1.8, 1, 1, 0);

    derivation_counts counts;
    const std::vector<measured_strength> found = measured_strengths(read_ripl_isotopes("z026.dat", f.text), counts);
    EXPECT_EQ(counts.levels_with_half_life, 6);
    EXPECT_EQ(counts.levels_taken, 3);
    EXPECT_EQ(counts.not_only_electromagnetic, 1);
    EXPECT_EQ(counts.spin_not_unique, 1);
    EXPECT_EQ(counts.branching_missing, 1);
    struct expected_strength {
        int from, to;
        gamma_multipolarity kind;
        double wu;
    };
    const expected_strength expected[] = {{2, 1, gamma_multipolarity::E2, 3.0},
                                          {3, 2, gamma_multipolarity::E1, 1e-4},
                                          {3, 1, gamma_multipolarity::M2, 0.05},
                                          {7, 1, gamma_multipolarity::E1, 1.0}};
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].from, expected[k].from);
        EXPECT_EQ(found[k].to, expected[k].to);
        EXPECT_EQ(found[k].multipolarity, expected[k].kind);
        EXPECT_NEAR(found[k].weisskopf_units / expected[k].wu, 1.0, 1e-3) << k;
    }
    const std::vector<strength_group> groups = strength_groups(found, counts);
    EXPECT_EQ(counts.above_rul, 1);
    EXPECT_EQ(counts.above_rul_by_kind[static_cast<int>(gamma_multipolarity::E1)], 1);
    for (const strength_group& g : groups) {
        if (g.a_min != 45) continue;
        const int n = g.multipolarity == gamma_multipolarity::E1 || g.multipolarity == gamma_multipolarity::E2 ||
                      g.multipolarity == gamma_multipolarity::M2;
        EXPECT_EQ(g.transitions, n) << multipolarity_name(g.multipolarity);
        if (g.multipolarity == gamma_multipolarity::E2) {
            EXPECT_NEAR(g.median_log10_wu, std::log10(3.0), 1e-3);
        }
        if (g.multipolarity == gamma_multipolarity::E1) {
            EXPECT_NEAR(g.median_log10_wu, -4.0, 1e-3);
        }
    }
}

// The real files the tests carry: every kept transition within its limit, every transition
// either kept in a group or counted as removed, and the command's CSV is the table of the same
// transitions.
TEST(StrengthDerivation, CarriedRiplFiles) {
    const std::filesystem::path ripl = std::filesystem::path(ISORATES_SOURCE_DIR) / "tests/input/ripl";
    derivation_counts counts;
    std::vector<measured_strength> all;
    for (const auto& entry : std::filesystem::directory_iterator(ripl)) {
        if (entry.path().extension() != ".dat") continue;
        const auto some =
            measured_strengths(read_ripl_isotopes(entry.path().string(), test::read_file_bytes(entry.path())), counts);
        all.insert(all.end(), some.begin(), some.end());
    }
    ASSERT_GT(all.size(), 20u);
    const std::vector<strength_group> groups = strength_groups(all, counts);
    long kept = 0;
    for (const strength_group& g : groups) kept += g.transitions;
    EXPECT_EQ(kept + counts.above_rul, static_cast<long>(all.size()));
    long within = 0;
    for (const measured_strength& s : all) within += s.weisskopf_units <= recommended_upper_limit(s.multipolarity, s.a);
    EXPECT_EQ(within, kept);

    temp_dir dir;
    const run_result r = run_binary(dir, {"--derive-strengths=" + ripl.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, strength_csv(groups));
    EXPECT_NE(r.err.find(std::to_string(counts.above_rul) + " above the recommended upper limit"), std::string::npos)
        << r.err;
    // The eight files hold no M3, E4 or M4 within its limit: their rows are said to be no measurement.
    EXPECT_NE(r.err.find("warning: no measured transition of M3, E4, M4 within its limit"), std::string::npos) << r.err;
}

// A library that cannot be read, or that holds no transition to measure, gives no table: status 2
// with the file and the reason, standard output empty, quickly. A zZZZ.dat that is a directory is
// not an empty file, a named pipe is not waited on, a link to a device is read only as far as any
// RIPL-3 file goes.
TEST(StrengthDerivation, UnreadableOrEmptyLibraryGivesNoTable) {
    const std::string carried = std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl/";
    // A nucleus whose only excited level has no measured half-life: nothing to derive a strength of.
    ripl_fixture quiet;
    quiet.isotope("56Fe", 56, 26, 2);
    quiet.level(1, 0.0, 0, 1, -1, 0, "u");
    quiet.level(2, 0.8, 2, 1, -1, 1, "u");
    quiet.gamma(1, 0.8, 1.0, 1.0, 0);
    struct library_case {
        const char* what;
        std::function<void(const temp_dir&)> make;
        std::string message;
    };
    const library_case cases[] = {
        {"z013.dat a directory", [](const temp_dir& d) { d.mkdir("ripl/z013.dat"); },
         "cannot read RIPL-3 file \"ripl/z013.dat\": Is a directory"},
        {"z013.dat a named pipe", [](const temp_dir& d) { ::mkfifo((d / "ripl/z013.dat").c_str(), 0600); },
         "RIPL-3 file \"ripl/z013.dat\" is a named pipe or a socket"},
        {"z013.dat a link to /dev/zero",
         [](const temp_dir& d) { std::filesystem::create_symlink("/dev/zero", d / "ripl/z013.dat"); },
         "RIPL-3 file \"ripl/z013.dat\" is larger than 32 MiB"},
        {"no transition with a measured half-life",
         [&](const temp_dir& d) {
             std::filesystem::remove(d / "ripl/z017.dat");
             d.write("ripl/z026.dat", quiet.text);
         },
         "--derive-strengths=ripl: no measured transition within its upper limit in these files, so no table"},
    };
    for (const library_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        dir.write("ripl/z017.dat", test::read_file_bytes(carried + "z017.dat"));
        c.make(dir);
        const auto start = std::chrono::steady_clock::now();
        const run_result r = run_binary(dir, {"--derive-strengths=ripl"}, "", 30.0);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
        EXPECT_EQ(r.status, exit_failed) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("isorates: " + c.message), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace isorates
