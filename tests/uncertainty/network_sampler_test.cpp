// The networks drawn for the Monte Carlo: factors of 1 give back the central network bit for bit,
// a network without estimates draws itself, a level without a half-life decays by the sum of its
// scaled estimates, the spreads are those of the strength systematics (truncated at the
// recommended upper limit) and of the K-hindrance, chosen links spread by their stated factor,
// and the long-lived levels stay long-lived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/strength_table.hpp"
#include "rates/rates_at_kt.hpp"
#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"
#include "support/completed_network.hpp"
#include "support/strength_draws.hpp"
#include "physics/weisskopf.hpp"
#include "platform/counter_rng.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {
namespace {

using test::temp_dir;

// A completed network of a scheme (and structure file, when not empty), as a run completes it.
using completed = test::completed_network;

// 26Al-like: a 5+ ground state and a 3+ level 100 keV above it, neither with a half-life nor a
// branching: the one link, an E2, is estimated and gives level 2 its decay constant.
const std::string two_levels = "13 13 1.0\n0\n2\n1 0.0 5 1 -1 0\n2 100.0 3 1 -1 0\n";

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Every rate of the network of `a` has the bits of `b`'s.
void expect_same_network(const decay_network& a, const decay_network& b) {
    const int n = a.number_levels;
    for (int i = 1; i <= n; ++i) {
        EXPECT_TRUE(same_bits(a.lambda(i), b.lambda(i))) << "lambda " << i;
        for (int j = 1; j <= n; ++j) {
            EXPECT_TRUE(same_bits(a.lambda_transition(i, j), b.lambda_transition(i, j))) << i << " -> " << j;
            EXPECT_TRUE(same_bits(a.transition(i, j), b.transition(i, j))) << i << " -> " << j;
        }
        for (int r = 1; r <= a.number_reaction_types; ++r)
            EXPECT_TRUE(same_bits(a.lambda_decay(i, r), b.lambda_decay(i, r))) << i << " channel " << r;
    }
}

TEST(NetworkSampler, FactorsOfOneGiveTheCentralNetworkBitForBit) {
    // Hindered, chosen (with and without a factor), estimated and half-life-estimated links, and
    // levels without a half-life, under both kinds of policy.
    for (estimate_policy policy : {estimate_policy::specified, estimate_policy::systematics}) {
        const completed c(test::deformed_scheme, "K 1 7\nK 2 0\nK 3 7\nK 5 0\nstrength 5 2 0.5 3\nhalf-life 5 4 2e-9\n",
                          policy);
        const auto plan = make_sampling_plan(c.s, 11);
        ASSERT_GT(sampled_link_count(*plan), 0u);
        decay_network sample = c.s;
        draw_network(*plan, 3, sample);
        EXPECT_FALSE(same_bits(sample.lambda(5), c.s.lambda(5)));  // the draw moved something
        apply_link_factors(*plan, std::vector<double>(sampled_link_count(*plan), 1.0), sample);
        expect_same_network(sample, c.s);
    }
}

TEST(NetworkSampler, ANetworkWithoutEstimatesDrawsItself) {
    // Every half-life and every gamma given (one of them 0, which stays 0).
    const completed c(
        "26 30\n1\n1 1 -1 0.0\n3\n5 0.0 0.0 1.0 0.0 0\n7 100.0 2.0 1.0 3.5e-9 1\n0 5 0.0\n"
        "9 250.0 4.0 1.0 600.0 3\n0 7 20.0\n0 5 5.0\n1 1 75.0\n");
    const auto plan = make_sampling_plan(c.s, 5);
    EXPECT_EQ(sampled_link_count(*plan), 0u);
    decay_network sample = c.s;
    for (std::uint64_t k : {0u, 1u, 999u}) {
        draw_network(*plan, k, sample);
        expect_same_network(sample, c.s);
    }
}

TEST(NetworkSampler, EveryEstimateDoubledDoublesTheLevelsWithoutHalfLife) {
    // Factors of 2 (exact in binary): a level without a half-life decays twice as fast, every rate
    // of it doubles (the given branching 3- -> 8- of level 4 with its constant, the estimates
    // themselves) and its branchings keep every bit; a level with a half-life keeps its constant
    // and its decays, and only its filled-in gamma doubles.
    const completed c(test::deformed_scheme);
    const auto plan = make_sampling_plan(c.s, 2);
    decay_network sample = c.s;
    apply_link_factors(*plan, std::vector<double>(sampled_link_count(*plan), 2.0), sample);
    for (int i : {3, 4, 5}) {
        EXPECT_EQ(sample.lambda(i), 2 * c.s.lambda(i)) << i;
        for (int j = 1; j < i; ++j) {
            EXPECT_EQ(sample.lambda_transition(i, j), 2 * c.s.lambda_transition(i, j)) << i << " -> " << j;
            EXPECT_EQ(sample.transition(i, j), c.s.transition(i, j)) << i << " -> " << j;
        }
    }
    EXPECT_EQ(sample.lambda(2), c.s.lambda(2));
    EXPECT_EQ(sample.lambda_decay(2, 1), c.s.lambda_decay(2, 1));
    EXPECT_EQ(sample.lambda_transition(2, 1), 2 * c.s.lambda_transition(2, 1));
    EXPECT_EQ(sample.transition(2, 1),
              sample.lambda_transition(2, 1) / (c.s.lambda_decay(2, 1) + sample.lambda_transition(2, 1)));
}

// The percentile of `values` (sorted in place) at p.
double percentile(std::vector<double>& values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

TEST(NetworkSampler, AnEstimateIsDrawnFromTheMeasuredStrengthsWhateverThePolicy) {
    // One E2 link in A = 26, the only decay of level 2, estimated at 1 W.u. (specified,
    // lowest-multipole) or at the measured median (systematics): the draws are the data's, the
    // same under every policy, and log10 of the strength they give (rate over the 1 W.u. rate)
    // follows the group's log-normal with its uncertain median, cut at the recommended limit.
    const strength_group& e2 = strength_for(gamma_multipolarity::E2, 26);
    const double s = median_sigma_log10(shipped_strengths(), gamma_multipolarity::E2, 26);
    ASSERT_GT(s, 0);
    const double unit = weisskopf_rate(26, 0.1, 2, true);
    const int samples = 20000;
    std::vector<double> drawn[3];
    int index = 0;
    for (estimate_policy policy :
         {estimate_policy::specified, estimate_policy::lowest_multipole, estimate_policy::systematics}) {
        const completed c(two_levels, "", policy);
        const auto plan = make_sampling_plan(c.s, 42);
        ASSERT_EQ(sampled_link_count(*plan), 1u);
        decay_network sample = c.s;
        for (int k = 0; k < samples; ++k) {
            draw_network(*plan, static_cast<std::uint64_t>(k), sample);
            drawn[index].push_back(sample.lambda(2));
            ASSERT_EQ(sample.transition(2, 1), 1.0);
        }
        ++index;
    }
    EXPECT_EQ(drawn[0], drawn[1]);
    EXPECT_EQ(drawn[0], drawn[2]);
    std::vector<double> x;
    for (double rate : drawn[0]) x.push_back(std::log10(rate / unit));
    const double upper = std::log10(e2.rul_wu);
    EXPECT_LE(*std::max_element(x.begin(), x.end()), upper + 1e-12);
    for (double p : {0.025, 0.16, 0.5, 0.84, 0.975}) {
        const double expected = test::strength_quantile(p, e2.median_log10_wu, e2.sigma_log10, s, upper);
        // Standard error of a percentile: sqrt(p (1 - p) / N) / density, about 0.02 sigma here.
        EXPECT_NEAR(percentile(x, p), expected, 0.04 * e2.sigma_log10) << " p " << p;
    }
}

TEST(NetworkSampler, AGroupMedianIsKnownAsWellAsItsTransitionsTellIt) {
    // A hand-made table: E2 with a group of its own in A 21-44 (50 transitions), M3 with too few
    // there (3), which takes the pooled values of all 60 of its transitions, E3 with none at all.
    std::vector<strength_group> table;
    for (const mass_region& r : mass_regions) {
        table.push_back({gamma_multipolarity::E2, r.a_min, r.a_max, r.a_min == 21 ? 50 : 20, 0.5, 0.8, 100});
        table.push_back({gamma_multipolarity::M3, r.a_min, r.a_max, r.a_min == 21 ? 3 : 14 + (r.a_min == 1 ? 1 : 0),
                         -1.3, 1.2, 10});
        table.push_back({gamma_multipolarity::E3, r.a_min, r.a_max, 0, 0.1, 1.5, 100});
    }
    const double half_pi = 1.5707963267948966;
    struct {
        gamma_multipolarity m;
        int a;
        double expected;
    } cases[] = {
        {gamma_multipolarity::E2, 26, 0.8 * std::sqrt(half_pi / 50)},
        {gamma_multipolarity::E2, 180, 0.8 * std::sqrt(half_pi / 20)},
        {gamma_multipolarity::M3, 26, 1.2 * std::sqrt(half_pi / 60)},  // 3 + 14 + 14 + 14 + 15
        {gamma_multipolarity::M3, 100, 1.2 * std::sqrt(half_pi / 14)},
        {gamma_multipolarity::E3, 26, 1.5},  // a median of nothing: one transition's spread
        {gamma_multipolarity::M1, 26, 0},    // no group: nothing drawn
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(median_sigma_log10(table, c.m, c.a), c.expected) << multipolarity_name(c.m) << " A " << c.a;
}

TEST(NetworkSampler, LinksOfOneGroupShareTheirMedian) {
    // Two M3 links in A = 26 (3+ -> 0+ and 6+ -> 3+; M3 rests on few transitions, so its median is
    // uncertain), levels without half-lives: each sample draws one median for both, so their
    // log10 strengths covary by the median's variance, while their own spreads stay independent.
    const completed c("13 13 1.0\n0\n3\n1 0.0 0 1 1e10 0\n2 100.0 3 1 -1 0\n3 300.0 6 1 -1 0\n");
    const auto plan = make_sampling_plan(c.s, 8);
    const double s = median_sigma_log10(shipped_strengths(), gamma_multipolarity::M3, 26);
    ASSERT_GT(s, 0.2);
    decay_network sample = c.s;
    const int samples = 20000;
    double sa = 0, sb = 0, sab = 0;
    for (int k = 0; k < samples; ++k) {
        draw_network(*plan, static_cast<std::uint64_t>(k), sample);
        const double a = std::log10(sample.lambda_transition(2, 1) / c.s.lambda_transition(2, 1));
        const double b = std::log10(sample.lambda_transition(3, 2) / c.s.lambda_transition(3, 2));
        sa += a;
        sb += b;
        sab += a * b;
    }
    const double covariance = sab / samples - (sa / samples) * (sb / samples);
    // Standard error of the covariance: sigma^2 / sqrt(N), about 0.01 here; the truncation at the
    // limit couples the two a little beyond the shared median.
    EXPECT_NEAR(covariance, s * s, 0.3 * s * s);
}

TEST(NetworkSampler, WhatWasNotSeenStaysBelowWhatWasSeen) {
    // Level 3 (2+, 1 us) lists a gamma to level 2 and a beta decay; its E2 to the ground state is
    // missing and its Weisskopf estimate, some 1e10 /s, is far above the level's whole width.
    // With the listed branchings complete (0.4 + 0.6) an experiment that saw the 40 % gamma would
    // have seen it: every draw stays at or below 40 % of the width. (A scheme's branchings are
    // read as fractions of the level's decay, so a level that lists any is complete.) A level
    // that lists nothing was not seen decaying: nothing caps its draws.
    const std::string head = "13 13 1.0\n1\n1 1 -1 0.0\n3\n1 0.0 0 1 1e10 1\n1 1 1.0\n2 500.0 1 1 1e-12 1\n0 1 1.0\n";
    const double width = ln2 / 1e-6;
    for (const bool complete : {true, false}) {
        const completed c(head + (complete ? "3 1000.0 2 1 1e-6 2\n0 2 0.4\n1 1 0.6\n" : "3 1000.0 2 1 1e-6 0\n"));
        ASSERT_GT(c.s.lambda_transition(3, 1), 100 * width);  // the central network is not capped
        const auto plan = make_sampling_plan(c.s, 4);
        decay_network sample = c.s;
        double largest = 0;
        for (int k = 0; k < 2000; ++k) {
            draw_network(*plan, static_cast<std::uint64_t>(k), sample);
            largest = std::max(largest, sample.lambda_transition(3, 1));
            ASSERT_GT(sample.lambda_transition(3, 1), 0);
        }
        if (complete)
            EXPECT_LE(largest, 0.4 * width * (1 + 1e-12));
        else
            EXPECT_GT(largest, 10 * width);
    }
}

// The standard deviation of log10 of the factor of link (from, to) over `samples` draws.
double spread_of(const sampling_plan& plan, const model_state& central, int from, int to, int samples) {
    decay_network sample = central;
    double sum = 0, squares = 0;
    for (int k = 0; k < samples; ++k) {
        draw_network(plan, static_cast<std::uint64_t>(k), sample);
        const double x = std::log10(sample.lambda_transition(from, to) / central.lambda_transition(from, to));
        sum += x;
        squares += x * x;
    }
    const double mean = sum / samples;
    return std::sqrt(squares / samples - mean * mean);
}

TEST(NetworkSampler, TheCapHoldsTheCentralEstimateWhenAsked) {
    // The level of the test above with --unseen-cap: its missing E2 becomes 40 % of its width
    // (weakest) or 1 % (0.01), its branchings follow, and the draws stay at or below the same cap.
    const std::string scheme =
        "13 13 1.0\n1\n1 1 -1 0.0\n3\n1 0.0 0 1 1e10 1\n1 1 1.0\n2 500.0 1 1 1e-12 1\n0 1 1.0\n"
        "3 1000.0 2 1 1e-6 2\n0 2 0.4\n1 1 0.6\n";
    const double width = ln2 / 1e-6;
    for (const auto& [text, fraction] : {std::pair<const char*, double>{"weakest", 0.4}, {"0.01", 0.01}}) {
        temp_dir dir;
        dir.write("t.sch", scheme);
        model_state s;
        s.decay_file = (dir / "t.sch").string();
        s.time_cut = 1.0;
        s.lambda_cut = ln2 / s.time_cut;
        s.check_only = true;
        s.warnings.sink = nullptr;
        s.estimates.unseen_cap = *parse_unseen_cap(text);
        build_network(s);
        EXPECT_NEAR(s.lambda_transition(3, 1), fraction * width, 1e-12 * width) << text;
        EXPECT_NEAR(s.transition(3, 1), fraction / (1 + fraction), 1e-12) << text;
        const auto plan = make_sampling_plan(s, 4);
        decay_network sample = s;
        for (int k = 0; k < 500; ++k) {
            draw_network(*plan, static_cast<std::uint64_t>(k), sample);
            ASSERT_LE(sample.lambda_transition(3, 1), fraction * width * (1 + 1e-12)) << text;
        }
    }
    for (const char* bad : {"", "0", "1.5", "-0.1", "weak", "0.1x", "nan"})
        EXPECT_FALSE(parse_unseen_cap(bad).has_value()) << bad;
    EXPECT_EQ(parse_unseen_cap("off")->mode, unseen_cap_mode::off);
}

TEST(NetworkSampler, HindranceAndChosenFactorsAddTheirSpreads) {
    // Deformed 176Lu-like scheme: 2+ -> 7- is an E5 with nu = 2 (K 0 -> 7): the spread of the
    // order-4 group (no limit) and twice half a decade of f_nu; 2+ -> 1- (K 0 -> 0) has no
    // hindrance; the chosen 3- -> 1- strength spreads by log10 of its factor 4.
    const completed c(test::deformed_scheme, "K 1 7\nK 2 0\nK 5 0\nstrength 4 2 0.5 4\n");
    const auto plan = make_sampling_plan(c.s, 9);
    const int samples = 8000;  // relative error of a deviation: 1 / sqrt(2 N) = 0.8 %
    const double e4 = strength_for(gamma_multipolarity::E4, 176).sigma_log10;
    EXPECT_NEAR(spread_of(*plan, c.s, 5, 1, samples), std::sqrt(e4 * e4 + 4 * 0.25), 0.04);
    // E1 drawn from its measured strengths, cut at the recommended limit (a normal cut at b sigma
    // keeps the variance sigma^2 (1 - b phi(b) / Phi(b) - (phi(b) / Phi(b))^2)), plus the
    // uncertainty of its median.
    const strength_group& e1 = strength_for(gamma_multipolarity::E1, 176);
    const double b = (std::log10(e1.rul_wu) - e1.median_log10_wu) / e1.sigma_log10;
    const double ratio = std::exp(-0.5 * b * b) / 2.5066282746310002 / normal_cdf(b);
    const double s1 = median_sigma_log10(shipped_strengths(), gamma_multipolarity::E1, 176);
    const double e1_spread = std::sqrt(e1.sigma_log10 * e1.sigma_log10 * (1 - b * ratio - ratio * ratio) + s1 * s1);
    EXPECT_NEAR(spread_of(*plan, c.s, 5, 2, samples), e1_spread, 0.04 * e1_spread);
    EXPECT_NEAR(spread_of(*plan, c.s, 4, 2, samples), std::log10(4.0), 0.04 * std::log10(4.0));
}

TEST(NetworkSampler, TheCentralClassesStay) {
    // The cut just above level 2's decay constant: about half the samples decay faster than the
    // cut, yet the level stays long-lived in every one of them, and the count of those samples is
    // what the output reports.
    completed c(two_levels);
    c.s.lambda_cut = c.s.lambda(2) * (1 + 1e-9);
    ASSERT_TRUE(is_long_lived(c.s, 2));
    const auto plan = make_sampling_plan(c.s, 3);
    decay_network sample = c.s;
    int faster = 0;
    std::vector<std::size_t> counts;
    for (int k = 0; k < 100; ++k) {
        draw_network(*plan, static_cast<std::uint64_t>(k), sample);
        count_class_changes(*plan, sample, counts);
        faster += sample.lambda(2) >= sample.lambda_cut ? 1 : 0;
        EXPECT_TRUE(is_long_lived(sample, 2) && !is_short_lived(sample, 2));
        EXPECT_TRUE(is_long_lived(sample, 1));
    }
    EXPECT_GT(faster, 20);
    // What the samples keep is said: level 2 would have been short-lived in `faster` of them.
    const std::vector<std::pair<int, std::size_t>> changes = class_change_list(counts);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, 2);
    EXPECT_EQ(changes[0].second, static_cast<std::size_t>(faster));
}

TEST(NetworkSampler, DrawsDependOnSeedAndSampleOnly) {
    const completed c(test::deformed_scheme);
    const auto a = make_sampling_plan(c.s, 77), b = make_sampling_plan(c.s, 77), other = make_sampling_plan(c.s, 78);
    EXPECT_EQ(draw_link_factors(*a, 5), draw_link_factors(*b, 5));
    EXPECT_NE(draw_link_factors(*a, 5), draw_link_factors(*a, 6));
    EXPECT_NE(draw_link_factors(*a, 5), draw_link_factors(*other, 5));
    // A factor on a chosen link adds a sampled link without moving the draws of the others.
    const completed chosen(test::deformed_scheme, "half-life 5 4 2e-9 2\n");
    const auto with_chosen = make_sampling_plan(chosen.s, 77);
    ASSERT_EQ(sampled_link_count(*with_chosen), sampled_link_count(*a));  // 5 -> 4 was estimated before
    EXPECT_EQ(draw_link_factors(*with_chosen, 5)[1], draw_link_factors(*a, 5)[1]);
}

// Every table of one temperature, both methods, to the bit.
void expect_same_rates(const rates_at_kt& a, const rates_at_kt& b, const char* nucleus) {
    auto same_table = [&](const table2d<double>& x, const table2d<double>& y, const char* what) {
        ASSERT_EQ(x.rows(), y.rows()) << nucleus << " " << what;
        ASSERT_EQ(x.cols(), y.cols()) << nucleus << " " << what;
        for (int i = 1; i <= x.rows(); ++i)
            for (int j = 1; j <= x.cols(); ++j)
                EXPECT_TRUE(same_bits(x(i, j), y(i, j)))
                    << nucleus << " kT " << a.kt << " " << what << " (" << i << ", " << j << ")";
    };
    auto same_nucleus = [&](const nucleus_rates& x, const nucleus_rates& y, const char* what) {
        for (auto member : {&nucleus_rates::two_state_bound, &nucleus_rates::equilibrium, &nucleus_rates::effective,
                            &nucleus_rates::slow, &nucleus_rates::fast})
            EXPECT_TRUE(same_bits(x.*member, y.*member)) << nucleus << " kT " << a.kt << " " << what;
    };
    same_table(a.lambda_transition_effective, b.lambda_transition_effective, "two-step transition");
    same_table(a.lambda_decay_effective, b.lambda_decay_effective, "two-step decay");
    same_nucleus(a.nucleus, b.nucleus, "two-step nucleus");
    same_table(a.all_paths.lambda_transition_effective, b.all_paths.lambda_transition_effective,
               "all-paths transition");
    same_table(a.all_paths.lambda_decay_effective, b.all_paths.lambda_decay_effective, "all-paths decay");
    same_nucleus(a.all_paths.nucleus, b.all_paths.nucleus, "all-paths nucleus");
    EXPECT_EQ(a.offending_pairs, b.offending_pairs) << nucleus << " kT " << a.kt;
}

// A sample is a copy of the central network with its draws applied. With every factor 1 it must
// give the central network's rates to the bit, by both methods, on every example: whatever the
// copy or the redrawing forgot would show here. One value of rates is reused across the networks,
// as the Monte Carlo's workers reuse theirs, so a plan made for one network and taken for another
// would show too.
TEST(NetworkSampler, ASampleWithFactorsOfOneHasTheCentralRatesOnEveryExample) {
    for (const char* nucleus : test::example_nuclei) {
        const decay_network& central = test::example_network(nucleus);
        const auto plan = make_sampling_plan(central, 17);
        decay_network sample = central;
        EXPECT_NE(sample.revision.value(), central.revision.value()) << nucleus;
        rates_at_kt shared, fresh;
        size_rates(central, shared, true);
        for (double kt : {2.0, 10.0, 30.0, 86.0, 300.0}) {
            // A drawn network first, then factors of 1 on the same copy.
            draw_network(*plan, 5, sample);
            shared.kt = kt;
            compute_rates(sample, shared);
            apply_link_factors(*plan, std::vector<double>(sampled_link_count(*plan), 1.0), sample);
            compute_rates(sample, shared);
            rates_at_kt central_rates;
            size_rates(central, central_rates, true);
            central_rates.kt = kt;
            compute_rates(central, central_rates);
            expect_same_rates(shared, central_rates, nucleus);
            // And the central network on the value the sample used.
            compute_rates(central, shared);
            expect_same_rates(shared, central_rates, nucleus);
        }
        // A drawn network on a reused value gives what it gives on a fresh one.
        draw_network(*plan, 9, sample);
        shared.kt = 30;
        compute_rates(sample, shared);
        size_rates(sample, fresh, true);
        fresh.kt = 30;
        compute_rates(sample, fresh);
        expect_same_rates(shared, fresh, nucleus);
    }
}

}  // namespace
}  // namespace isorates
