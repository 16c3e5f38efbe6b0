// Spins and K the Monte Carlo draws: a level whose spin RIPL-3 drew at random (or chose from
// ENSDF's list) takes the alternatives its flag admits, with the multipolarity, group, Weisskopf
// rate and statistical weight of each; a spin the structure file pins is not drawn; and where the
// nucleus is deformed and a K is not given, a link is hindered between none and its K-forbidden
// value, each K <= J of the level equally likely.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/spin_alternatives.hpp"
#include "physics/strength_table.hpp"
#include "physics/weisskopf.hpp"
#include "platform/counter_rng.hpp"
#include "support/completed_network.hpp"
#include "support/strength_draws.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {
namespace {

using completed = test::completed_network;

// Even-even A = 176: a 0+ ground state and, 300 keV above it, a level whose spin RIPL-3 drew at
// random (flag n, as the importer notes it), without half-life or gamma: its one link to the
// ground state is estimated and gives it its decay constant.
const std::string random_spin =
    "72 104 1.0\n0\n2\n1 0.0 0 1 -1 0   # RIPL#1 Jpi=0+ flag=u\n"
    "2 300.0 2 1 -1 0   # RIPL#2 Jpi=? flag=n T1/2=unknown/stable\n";

// P(log10 rate <= t) of the link 2 -> 1 for a spin and parity of level 2: the measured strengths
// of its multipolarity (median drawn, cut at the recommended limit) times 1 W.u.; beyond order 4,
// 1 W.u. with the spread of the order-4 group. 0+ -> 0+ has no photon: the rate is 0.
double link_cdf(double t, double j, double parity, int a, double energy_mev) {
    const lowest_multipole_of_pair m = lowest_multipole_of_spins(j, parity, 0, 1, true);
    if (m.order < 1) return 1.0;
    const double unit = std::log10(weisskopf_rate(a, energy_mev, m.order, m.electric));
    gamma_multipolarity g;
    if (!multipolarity_of(static_cast<int>(m.order), m.electric, g)) {
        multipolarity_of(4, m.electric, g);
        return normal_cdf((t - unit) / strength_for(g, a).sigma_log10);
    }
    const strength_group& group = strength_for(g, a);
    return test::strength_cdf(t - unit, group.median_log10_wu, group.sigma_log10,
                              median_sigma_log10(shipped_strengths(), g, a), std::log10(group.rul_wu));
}

TEST(SpinDraws, ARandomSpinGivesTheMixtureOfItsMultipolarities) {
    const completed c(random_spin);
    const auto plan = make_sampling_plan(c.s, 21);
    ASSERT_EQ(spin_drawn_level_count(*plan), 1u);
    const std::vector<jpi_alternative> alternatives = spin_alternatives('n', "?", 2, 1, 176, 0);
    const int samples = 6000;
    std::vector<double> log_rates;
    int without_photon = 0;
    decay_network sample = c.s;
    for (int k = 0; k < samples; ++k) {
        draw_network(*plan, static_cast<std::uint64_t>(k), sample);
        // The drawn spin is the level's statistical weight too.
        ASSERT_EQ(sample.g_level(2), 2 * sample.j_level(2) + 1);
        const double rate = sample.lambda_transition(2, 1);
        ASSERT_EQ(sample.lambda(2), rate);
        if (rate == 0) {
            ++without_photon;
            EXPECT_EQ(sample.j_level(2), 0);  // 0 -> 0+: no photon, whatever the parity
        } else {
            log_rates.push_back(std::log10(rate));
        }
    }
    // J = 0 (either parity, each half of it) leaves the level without a photon.
    const double p0 = alternatives.front().j == 0 ? 2 * alternatives.front().probability : 0;
    EXPECT_NEAR(without_photon / static_cast<double>(samples), p0, 4 * std::sqrt(p0 / samples));
    // The rest follow the mixture of the links of every alternative, weighted by the spin
    // distribution: the empirical distribution within its statistical error at several points.
    std::sort(log_rates.begin(), log_rates.end());
    for (double t : {-4.0, -2.0, 0.0, 2.0, 4.0, 6.0, 8.0}) {
        double expected = 0;
        for (const jpi_alternative& alt : alternatives)
            expected += alt.probability * link_cdf(t, alt.j, alt.parity, 176, 0.3);
        const double found =
            (static_cast<double>(std::upper_bound(log_rates.begin(), log_rates.end(), t) - log_rates.begin()) +
             without_photon) /
            samples;
        EXPECT_NEAR(found, expected, 4 * std::sqrt(expected * (1 - expected) / samples) + 1e-3) << "t " << t;
    }
}

TEST(SpinDraws, TheSpinDistributionIsRiplsAndTheListsAreEnsdfs) {
    // (2J + 1) exp(-(J + 1/2)^2 / (2 sigma^2)) over the spins of the nucleus' kind, normalised.
    for (bool half : {false, true}) {
        const std::vector<jpi_alternative> d = spin_distribution(176, half);
        const double sigma = ripl_spin_cutoff(176);
        double sum = 0;
        for (const jpi_alternative& a : d) sum += a.probability;
        EXPECT_NEAR(sum, 1, 1e-12);
        for (std::size_t k = 1; k < d.size(); ++k) {
            EXPECT_EQ(d[k].j - d[k - 1].j, 1);
            const double ratio = (2 * d[k].j + 1) / (2 * d[k - 1].j + 1) *
                                 std::exp(((d[k - 1].j + 0.5) * (d[k - 1].j + 0.5) - (d[k].j + 0.5) * (d[k].j + 0.5)) /
                                          (2 * sigma * sigma));
            EXPECT_NEAR(d[k].probability / d[k - 1].probability, ratio, 1e-12 * ratio);
        }
        EXPECT_EQ(d.front().j, half ? 0.5 : 0.0);
    }
    struct list_case {
        const char* jpi;
        std::vector<std::pair<double, double>> values;  // (J, parity)
    };
    const list_case cases[] = {
        {"(5,6)-", {{5, -1}, {6, -1}}},
        {"3+,4+", {{3, 1}, {4, 1}}},
        {"(1/2-,3/2-)", {{0.5, -1}, {1.5, -1}}},
        {"5/2,7/2-", {{2.5, -1}, {3.5, -1}}},
        {"(0,1,2,3)+", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"(1/2:5/2)+", {{0.5, 1}, {1.5, 1}, {2.5, 1}}},
        {"3,4", {{3, 1}, {3, -1}, {4, 1}, {4, -1}}},
        {"?", {}},
        {"", {}},
        {"AP 3", {}},
    };
    for (const list_case& c : cases) {
        const std::vector<jpi_alternative> found = ensdf_jpi_values(c.jpi);
        ASSERT_EQ(found.size(), c.values.size()) << c.jpi;
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].j, c.values[k].first) << c.jpi;
            EXPECT_EQ(found[k].parity, c.values[k].second) << c.jpi;
        }
    }
    // Flag c: the list with equal weights; a list of one value, its neighbours; a known K bounds
    // J from below; a firm flag keeps the scheme's value.
    EXPECT_EQ(spin_alternatives('c', "(5,6)-", 6, -1, 180, 0).size(), 2u);
    const std::vector<jpi_alternative> single = spin_alternatives('c', "(5)-", 5, -1, 180, 0);
    ASSERT_EQ(single.size(), 3u);
    EXPECT_EQ(single.front().j, 4);
    EXPECT_EQ(single.back().j, 6);
    EXPECT_NEAR(single[1].probability, 1.0 / 3, 1e-15);
    const std::vector<jpi_alternative> bounded = spin_alternatives('c', "(5,6)-", 6, -1, 180, 6);
    ASSERT_EQ(bounded.size(), 1u);
    EXPECT_EQ(bounded[0].j, 6);
    for (char firm : {'u', 'g'}) EXPECT_EQ(spin_alternatives(firm, "(5,6)-", 6, -1, 180, 0).size(), 1u);
}

TEST(SpinDraws, APinnedSpinLeavesTheDraws) {
    const completed pinned(random_spin, "spin 2 3 - # an evaluation\n");
    EXPECT_EQ(pinned.s.j_level(2), 3);
    EXPECT_EQ(pinned.s.p_level(2), -1);
    EXPECT_EQ(pinned.s.g_level(2), 7);
    const auto plan = make_sampling_plan(pinned.s, 21);
    EXPECT_EQ(spin_drawn_level_count(*plan), 0u);
    decay_network sample = pinned.s;
    for (std::uint64_t k = 0; k < 200; ++k) {
        draw_network(*plan, k, sample);
        ASSERT_EQ(sample.j_level(2), 3);
        ASSERT_EQ(sample.p_level(2), -1);
        ASSERT_GT(sample.lambda(2), 0);  // E3 always
    }
    // A hand-written scheme (no RIPL note) has firm spins.
    std::string plain = random_spin;
    plain.erase(plain.find("   # RIPL#2"), plain.find('\n', plain.find("# RIPL#2")) - plain.find("   # RIPL#2"));
    const completed firm(plain);
    EXPECT_EQ(spin_drawn_level_count(*make_sampling_plan(firm.s, 21)), 0u);
}

// Even-even A = 176 with a firm 0+ ground state (K = 0), a 2+ member of its band (K = 0) and a 4+
// level at 500 keV of unknown K; no half-lives: every link is estimated.
const std::string unknown_k = "72 104 1.0\n0\n3\n1 0.0 0 1 -1 0\n2 100.0 2 1 -1 0\n3 500.0 4 1 -1 0\n";

TEST(SpinDraws, AKUnknownLinkIsHinderedBetweenNoneAndItsKForbiddenValue) {
    // The same draws with and without K: the ratio of the rates of a sample is the K-hindrance
    // alone. Level 3's K is 0..4 with probability 1/5 each: its E2 to the 2+ (K = 0) is
    // K-forbidden (nu = K - 2) for K = 3 and 4; the E4 to the ground state is never.
    const std::string k_given = "K 1 0\nK 2 0\n";
    const completed with_k(unknown_k, k_given + "deformed yes\n"), without(unknown_k, k_given + "deformed no\n");
    const auto plan = make_sampling_plan(with_k.s, 5), reference = make_sampling_plan(without.s, 5);
    EXPECT_EQ(k_drawn_level_count(*plan), 1u);
    EXPECT_EQ(k_drawn_level_count(*reference), 0u);
    const int samples = 8000;
    int unhindered = 0, below_three = 0, hindered = 0;
    // A draw sets every value it varies, so one copy of each network serves every sample.
    decay_network a = with_k.s, b = without.s;
    for (int k = 0; k < samples; ++k) {
        draw_network(*plan, static_cast<std::uint64_t>(k), a);
        draw_network(*reference, static_cast<std::uint64_t>(k), b);
        ASSERT_EQ(a.lambda_transition(3, 1), b.lambda_transition(3, 1));
        ASSERT_EQ(a.lambda_transition(2, 1), b.lambda_transition(2, 1));
        const double ratio = a.lambda_transition(3, 2) / b.lambda_transition(3, 2);
        ASSERT_LE(ratio, 1.0);
        // At most nu = 2 degrees of f_nu, whose draws reach about 8 sigma above log10 100.
        ASSERT_GE(std::log10(ratio), -2 * (2 + 8 * 0.5));
        if (ratio == 1) {
            ++unhindered;
        } else {
            ++hindered;
            below_three += -std::log10(ratio) < 3 ? 1 : 0;
        }
    }
    EXPECT_NEAR(unhindered / static_cast<double>(samples), 0.6, 4 * std::sqrt(0.24 / samples));
    // nu = 1 and 2 equally likely, log10 f_nu ~ Normal(2, 0.5) (cut at 0): P(nu log10 f < 3) =
    // (Phi(2) + Phi(-1)) / 2.
    const double expected = (normal_cdf(2) + normal_cdf(-1)) / 2;
    EXPECT_NEAR(below_three / static_cast<double>(hindered), expected,
                4 * std::sqrt(expected * (1 - expected) / hindered));
    // Deformed by the levels themselves: E(4+) / E(2+) = 5 > 3, as without the record.
    EXPECT_TRUE(nucleus_deformed(completed(unknown_k).s));
    EXPECT_FALSE(nucleus_deformed(completed("72 104 1.0\n0\n3\n1 0.0 0 1 -1 0\n2 100.0 2 1 -1 0\n"
                                            "3 250.0 4 1 -1 0\n")
                                      .s));
}

}  // namespace
}  // namespace isorates
