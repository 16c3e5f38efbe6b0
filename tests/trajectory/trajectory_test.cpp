// Populations along a stellar trajectory: the full rate equations against closed forms and the
// thermal equilibrium, the long-lived species against the full equations on a slow and a fast
// trajectory, the bookkeeping of every nucleus, and the independence of the output points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "rates/hand_made_scheme.hpp"
#include "run/trajectory_run.hpp"
#include "support/completed_network.hpp"
#include "support/run_binary.hpp"
#include "textio/run_outcome.hpp"
#include "trajectory/trajectory.hpp"
#include "uncertainty/network_sampler.hpp"
#include "support/refusal.hpp"

namespace isorates {
namespace {

// kT in keV of T9, and T9 of kT.
double t9_of(double kt) { return kt / kev_per_t9; }

trajectory two_points(double t0, double t9_0, double t1, double t9_1) {
    return make_trajectory({t0, t1}, {t9_0, t9_1}, {}, "test trajectory");
}

// Ground state (stable, J = 0) and a long-lived level at 100 keV (J = 1, g = 3) that decays to it
// by a gamma of 0.1 /s: nothing else.
model_state two_level_scheme() {
    model_state s = test::hand_made_state(2, 1, 1.0);
    test::set_level(s, 1, 0.0, 1.0, 0.0);
    test::set_level(s, 2, 100.0, 3.0, 0.1);
    s.transition(2, 1) = 1.0;
    s.lambda_transition(2, 1) = 0.1;
    test::count_isomers(s);
    return s;
}

// Ground state (stable, g = 1), an isomer at 50 keV (g = 5, a gamma of 1e-3 /s to the ground state
// and a beta branch of 1e-3 /s) and a short-lived level at 120 keV (g = 7) with a half-life of
// `half_life` seconds, decaying to both long-lived levels in equal parts. Time cut 1 s.
model_state three_level_scheme(double half_life) {
    model_state s = test::hand_made_state(3, 1, ln2 / 1.0);
    test::set_level(s, 1, 0.0, 1.0, 0.0);
    test::set_level(s, 2, 50.0, 5.0, 2e-3);
    test::set_level(s, 3, 120.0, 7.0, ln2 / half_life);
    s.transition(2, 1) = 0.5;
    s.decay(2, 1) = 0.5;
    s.lambda_transition(2, 1) = 1e-3;
    s.lambda_decay(2, 1) = 1e-3;
    s.transition(3, 1) = 0.5;
    s.transition(3, 2) = 0.5;
    s.lambda_transition(3, 1) = 0.5 * s.lambda(3);
    s.lambda_transition(3, 2) = 0.5 * s.lambda(3);
    test::count_isomers(s);
    return s;
}

// The rate equations need CVODE: a build without SUNDIALS skips these tests (its --trajectory
// refuses, which .ci/extra/portable.sh checks).
class Trajectory : public ::testing::Test {
protected:
    void SetUp() override {
        if (!trajectory_solver_available()) GTEST_SKIP() << "built without SUNDIALS (CVODE)";
    }
};
using TrajectoryRun = Trajectory;

double boltzmann_ratio(const decay_network& s, int upper, int lower, double kt) {
    return s.g_level(upper) / s.g_level(lower) * std::exp(-(s.e_level(upper) - s.e_level(lower)) / kt);
}

TEST_F(Trajectory, TwoLevelsAtConstantTemperatureFollowTheClosedForm) {
    const model_state s = two_level_scheme();
    const double kt = 50.0;
    const double down = 0.1, up = 3.0 * 0.1 * std::exp(-100.0 / kt);
    const double equilibrium = up / (up + down);  // the upper level's share
    const trajectory path = two_points(0.0, t9_of(kt), 60.0, t9_of(kt));
    for (const trajectory_start start : {trajectory_start::ground, trajectory_start::equilibrium}) {
        SCOPED_TRACE(start == trajectory_start::ground ? "from the ground state" : "from equilibrium");
        trajectory_options options;
        options.start = start;
        for (int k = 0; k <= 30; ++k) options.output_times.push_back(2.0 * k);
        const trajectory_result r = follow_trajectory(s, path, options);
        const double y0 = start == trajectory_start::ground ? 0.0 : equilibrium;
        for (std::size_t p = 0; p < r.time.size(); ++p) {
            const double expected = equilibrium + (y0 - equilibrium) * std::exp(-(up + down) * r.time[p]);
            EXPECT_NEAR(r.full.long_lived[p][1], expected, 1e-5 * equilibrium) << "t = " << r.time[p];
            EXPECT_NEAR(r.full.long_lived[p][0] + r.full.long_lived[p][1], 1.0, 1e-12);
        }
        // After 60 s (eight relaxation times) the ratio is the Boltzmann ratio.
        EXPECT_NEAR(r.full.freeze.final_ratio / boltzmann_ratio(s, 2, 1, kt), 1.0, 1e-3);
    }
}

TEST_F(Trajectory, ConstantTemperatureReachesTheThermalEquilibriumOfTheLongLivedStates) {
    // No decay channel: every link is balanced, so the long-lived states end in the ratio of their
    // Boltzmann factors, in every description.
    model_state s = three_level_scheme(1e-6);
    s.decay(2, 1) = 0.0;
    s.lambda_decay(2, 1) = 0.0;
    s.lambda(2) = 1e-3;
    s.transition(2, 1) = 1.0;
    const double kt = 40.0;
    const trajectory path = two_points(0.0, t9_of(kt), 1e5, t9_of(kt));
    const trajectory_result r = follow_trajectory(s, path, {});
    const double expected = boltzmann_ratio(s, 2, 1, kt);
    for (const trajectory_description* d : {&r.full, &r.two_step, &r.all_paths, &r.equilibrium}) {
        SCOPED_TRACE(d->name);
        EXPECT_NEAR(d->freeze.final_ratio / expected, 1.0, 1e-7);
        EXPECT_EQ(d->decayed.back(), 0.0);
    }
    // The short-lived level holds its Boltzmann share of the nuclei.
    const double z = 1.0 + 5.0 * std::exp(-50.0 / kt) + 7.0 * std::exp(-120.0 / kt);
    EXPECT_NEAR(r.full.excited.back(), 7.0 * std::exp(-120.0 / kt) / z, 1e-9);
}

// The long-lived species against the full equations, cooling from T9 0.6 to 0.1 from an
// equilibrium start: over 1e5 s the 10 ms level keeps its steady state; over 1 ms it cannot.
TEST_F(Trajectory, TwoSpeciesFollowASlowRampAndDepartOnAFastOne) {
    const model_state s = three_level_scheme(0.01);
    struct ramp {
        const char* name;
        double duration;
        bool suffice;
    };
    for (const ramp& c : {ramp{"slow", 1e5, true}, ramp{"fast", 1e-3, false}}) {
        SCOPED_TRACE(c.name);
        // Cooling over `duration`, then held at T9 = 0.1 for ten half-lives of the short-lived level.
        const trajectory path = make_trajectory({0.0, c.duration, c.duration + 0.1}, {0.6, 0.1, 0.1}, {}, "ramp");
        trajectory_options options;
        options.start = trajectory_start::equilibrium;
        const trajectory_result r = follow_trajectory(s, path, options);
        const std::string verdict = trajectory_verdict(s, r);
        if (c.suffice) {
            EXPECT_LE(r.largest_all_paths_difference.back(), 1e-4);
            EXPECT_LE(r.largest_two_step_difference.back(), 1e-4);
            EXPECT_EQ(r.departed_level, 0);
            EXPECT_NE(verdict.find("two species suffice"), std::string::npos) << verdict;
        } else {
            EXPECT_GT(r.largest_all_paths_difference.back(), 1e-2);
            EXPECT_EQ(r.departed_level, 3);
            EXPECT_LE(r.departure_time, c.duration);
            EXPECT_NE(verdict.find("do not suffice"), std::string::npos) << verdict;
            EXPECT_NE(verdict.find("level 3 (120 keV, half-life 0.01 s) fell out of its steady state"),
                      std::string::npos)
                << verdict;
        }
    }
}

// 26Al of examples/ along an explosive trajectory, T9 = 2 exp(-t / 0.5 s) for 5 s.
trajectory explosive(int points) {
    std::vector<double> time, t9;
    for (int k = 0; k < points; ++k) {
        time.push_back(5.0 * k / (points - 1));
        t9.push_back(2.0 * std::exp(-time.back() / 0.5));
    }
    return make_trajectory(time, t9, {}, "explosive");
}

// Every nucleus is in one place: in a level (long-lived or short-lived) or decayed, to 1e-10 at
// every point, and no population of any description is below -1e-12. The full equations exchange
// nuclei between the ground state and levels of picoseconds at T9 = 2 (gross flows of 1e14 /s for a
// net of order one); their rounding once made 180Ta's total drift by 1e-3 and short-lived
// populations go negative. Every example of examples/ along the shipped explosive trajectory, the
// two with isomers of the guide from both starts, and the hand-made scheme along a fast cooling.
TEST_F(Trajectory, EveryNucleusIsCountedAtEveryPointAndNoPopulationIsNegative) {
    const trajectory shipped =
        read_trajectory_file((std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/explosive.trajectory").string());
    const model_state hand_made = three_level_scheme(0.01);
    struct run {
        std::string name;
        const decay_network* network;
        const trajectory* path;
        trajectory_start start;
    };
    std::vector<run> runs;
    const trajectory fast = make_trajectory({0.0, 1e-3, 0.1}, {0.6, 0.1, 0.1}, {}, "fast");
    runs.push_back({"hand-made", &hand_made, &fast, trajectory_start::equilibrium});
    for (const char* nucleus : {"26Al", "180Ta"})
        runs.push_back({std::string(nucleus) + " from equilibrium", &test::example_network(nucleus), &shipped,
                        trajectory_start::equilibrium});
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples"))
        if (entry.path().extension() == ".sch")
            runs.push_back({entry.path().stem().string(), &test::example_network(entry.path().stem().string()),
                            &shipped, trajectory_start::ground});
    for (const run& c : runs) {
        SCOPED_TRACE(c.name);
        trajectory_options options;
        options.start = c.start;
        const trajectory_result r = follow_trajectory(*c.network, *c.path, options);
        for (const trajectory_description* d : {&r.full, &r.two_step, &r.all_paths, &r.equilibrium})
            for (std::size_t p = 0; p < r.time.size(); ++p) {
                double sum = d->excited[p] + d->decayed[p];
                double lowest = std::min(d->excited[p], d->decayed[p]);
                for (double y : d->long_lived[p]) {
                    sum += y;
                    lowest = std::min(lowest, y);
                }
                ASSERT_NEAR(sum, 1.0, 1e-10) << d->name << " at t = " << r.time[p];
                ASSERT_GE(lowest, -1e-12) << d->name << " at t = " << r.time[p];
            }
        for (std::size_t p = 0; p < r.time.size(); ++p)
            for (std::size_t level = 0; level < r.full_levels[p].size(); ++level)
                ASSERT_GE(r.full_levels[p][level], -1e-12) << "level " << level + 1 << " at t = " << r.time[p];
    }
}

TEST_F(Trajectory, TheResultDoesNotDependOnTheOutputPoints) {
    const decay_network& al26 = test::example_network("26Al");
    const trajectory path = explosive(101);
    const trajectory_result every = follow_trajectory(al26, path, {});
    trajectory_options few;
    few.output_times = {path.time[0], path.time[10], path.time[77], path.time[100]};
    const trajectory_result some = follow_trajectory(al26, path, few);
    trajectory_options between;
    for (int k = 0; k <= 1000; ++k) between.output_times.push_back(0.005 * k);
    between.output_times.back() = path.time.back();
    const trajectory_result dense = follow_trajectory(al26, path, between);
    const std::size_t at_every[] = {0, 10, 77, 100}, at_dense[] = {0, 100, 770, 1000};
    for (std::size_t q = 0; q < 4; ++q)
        for (const auto& [a, b, c] : {std::tuple{&every.full, &some.full, &dense.full},
                                      std::tuple{&every.all_paths, &some.all_paths, &dense.all_paths},
                                      std::tuple{&every.equilibrium, &some.equilibrium, &dense.equilibrium}})
            for (std::size_t k = 0; k < 2; ++k) {
                const double x = a->long_lived[at_every[q]][k];
                EXPECT_NEAR(b->long_lived[q][k], x, 1e-12 * std::abs(x)) << a->name << " point " << q;
                EXPECT_NEAR(c->long_lived[at_dense[q]][k], x, 1e-12 * std::abs(x)) << a->name << " point " << q;
            }
    EXPECT_EQ(every.full.freeze.final_ratio, some.full.freeze.final_ratio);
}

// The band of the final isomer-to-ground ratio over sampled networks (--uncertainty=N with
// --trajectory): the same seed gives the same band, and with every sampled factor 1 each sample is
// the central network, so the band collapses onto the central ratio.
TEST_F(Trajectory, TheBandOfTheFinalRatioIsTheSeedsAndCollapsesWithoutSpread) {
    const decay_network& al26 = test::example_network("26Al");
    const trajectory path = explosive(101);
    const std::uint64_t seed = 7;
    const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(al26, seed);
    ASSERT_GT(sampled_link_count(*plan), 0u);
    const network_draw drawn = [&](std::uint64_t k, decay_network& sample) { draw_network(*plan, k, sample); };
    const final_ratio_band a = trajectory_ratio_band(al26, path, trajectory_start::ground, 12, seed, drawn);
    const final_ratio_band b = trajectory_ratio_band(al26, path, trajectory_start::ground, 12, seed, drawn);
    EXPECT_EQ(a.two_step, b.two_step);
    EXPECT_EQ(a.all_paths, b.all_paths);
    // The central ratio is the full run's species ratio, and the band has a width.
    const trajectory_result full_run = follow_trajectory(al26, path, {});
    EXPECT_EQ(a.all_paths_central, full_run.all_paths.freeze.final_ratio);
    EXPECT_EQ(a.two_step_central, full_run.two_step.freeze.final_ratio);
    EXPECT_LT(a.all_paths[0], a.all_paths[4]);
    for (std::size_t q = 1; q < 5; ++q) EXPECT_LE(a.all_paths[q - 1], a.all_paths[q]);

    const std::vector<double> ones(sampled_link_count(*plan), 1.0);
    const final_ratio_band flat =
        trajectory_ratio_band(al26, path, trajectory_start::ground, 5, seed,
                              [&](std::uint64_t, decay_network& sample) { apply_link_factors(*plan, ones, sample); });
    for (std::size_t q = 0; q < 5; ++q) {
        EXPECT_EQ(flat.all_paths[q], flat.all_paths_central) << q;
        EXPECT_EQ(flat.two_step[q], flat.two_step_central) << q;
    }
    EXPECT_EQ(flat.all_paths_central, a.all_paths_central);
    // Where the central value sits: among samples that all equal it, at their middle.
    EXPECT_EQ(flat.all_paths_rank, 0.5);
    EXPECT_EQ(flat.two_step_rank, 0.5);
    // Against the samples themselves: the share of them below it (ties counted half).
    std::vector<double> drawn_ratios;
    decay_network sample = al26;
    trajectory_options species;
    species.species_only = true;
    for (std::uint64_t k = 0; k < 12; ++k) {
        draw_network(*plan, k, sample);
        drawn_ratios.push_back(follow_trajectory(sample, path, species).all_paths.freeze.final_ratio);
    }
    double below = 0;
    for (double r : drawn_ratios) below += r < a.all_paths_central ? 1 : r == a.all_paths_central ? 0.5 : 0;
    EXPECT_DOUBLE_EQ(a.all_paths_rank, below / 12);

    const std::string csv = freezeout_band_csv(full_run, a);
    EXPECT_NE(csv.find("\ndescription,isomer_level,ground_level,samples,central,p2_5,p16,p50,p84,p97_5,"
                       "central_percentile\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(freezeout_band_line(a).find("over 12 sampled networks (seed 7)"), std::string::npos);
}

TEST(TrajectoryFile, ReadsTheColumnsAndInterpolatesAsStated) {
    const trajectory t = parse_trajectory(
        "# WinNet layout: time temp dens rad ye\n"
        "0.0  1.0  1e6  100 0.5\n"
        "\n"
        "2.0  0.25 1e4  200 0.5   # a comment after the numbers is not read\n",
        "t.dat");
    ASSERT_EQ(t.time.size(), 2u);
    EXPECT_EQ(t.density[1], 1e4);
    EXPECT_NEAR(t.t9_at(1.0), 0.5, 1e-15);  // log-linear: the geometric mean halfway
    const trajectory linear = parse_trajectory("# interpolation: linear\n0 1.0\n2 0.25\n", "t.dat");
    EXPECT_TRUE(linear.density.empty());
    EXPECT_NEAR(linear.t9_at(1.0), 0.625, 1e-15);
}

TEST(TrajectoryFile, RefusesWhatItCannotReadNamingTheLine) {
    struct bad {
        const char* text;
        const char* message;
    };
    for (const bad& c : {
             bad{"0 1\n", "t.dat: 1 point(s); a trajectory needs at least two lines"},
             bad{"0 1\n1 x\n", "t.dat, line 2: the T9 column reads \"x\", not a finite number"},
             bad{"0 1\n1 0\n", "t.dat, line 2: T9 = 0; temperatures must be above zero"},
             bad{"0 1\n0 0.5\n", "t.dat, line 2: time 0 s does not follow 0 s"},
             bad{"0 1 1e3\n1 0.5\n", "t.dat, line 2: density given on some lines only"},
             bad{"0\n", "t.dat, line 1: a point needs time (s) and T9 (GK)"},
             bad{"# interpolation: cubic\n0 1\n1 2\n", "t.dat, line 1: interpolation \"cubic\" is not known"},
             bad{"0 1 -5\n1 0.5 1\n", "t.dat, line 1: the density must be a finite number, zero or above"},
         }) {
        test::expect_refused([](const std::string& text) { parse_trajectory(text, "t.dat"); }, c.text, c.message);
    }
}

TEST_F(TrajectoryRun, WritesTheFilesAndSaysWhetherTwoSpeciesSuffice) {
    test::temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("26Al.sch", test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/26Al.sch"));
    dir.write("hot.dat", "# T9 = 1 falling to 0.1 in 10 s\n0 1.0 1e5\n10 0.1 1e2\n");
    const test::run_result r =
        test::run_binary(dir, {"26Al.sch", "--trajectory=hot.dat", "--trajectory-start=equilibrium"}, "", 120.0);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("isorates: trajectory: two species"), std::string::npos) << r.err;
    const std::string csv = dir.read("output/026Al_trajectory.csv");
    EXPECT_EQ(csv.rfind("time_s,T9,density_g_cm3,full_level1,full_level2,full_excited,full_decayed,", 0), 0u) << csv;
    EXPECT_NE(dir.read("output/026Al_freezeout.csv").find("\nfull,2,1,"), std::string::npos);
    EXPECT_TRUE(dir.exists("output/026Al_trajectory.py"));
    // --uncertainty=N adds the band of the final ratio: a file of its own, a line on standard error.
    const test::run_result band =
        test::run_binary(dir, {"26Al.sch", "--trajectory=hot.dat", "--uncertainty=3"}, "", 120.0);
    ASSERT_EQ(band.status, 0) << band.err;
    EXPECT_NE(band.err.find("isorates: trajectory: the final isomer-to-ground ratio over 3 sampled networks (seed 1)"),
              std::string::npos)
        << band.err;
    EXPECT_NE(dir.read("output/026Al_freezeout_band.csv").find("\nall_paths,2,1,3,"), std::string::npos);

    struct refused {
        std::vector<std::string> args;
        const char* message;
    };
    for (const refused& c : {
             refused{{"26Al.sch", "--trajectory=missing.dat"}, "cannot open trajectory file \"missing.dat\""},
             refused{{"26Al.sch", "--trajectory-start=equilibrium"}, "give it with --trajectory=FILE"},
             refused{{"26Al.sch", "--trajectory=hot.dat", "--trajectory-start=hot"},
                     "--trajectory-start=hot is not known"},
         }) {
        const test::run_result bad = test::run_binary(dir, c.args);
        EXPECT_EQ(bad.status, 2);
        EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    }
}

}  // namespace
}  // namespace isorates
