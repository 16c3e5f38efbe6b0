// The Monte Carlo's generator: Philox4x32-10 gives the published known answers, its uniforms stay
// strictly inside (0, 1), and the normal quantile inverts the normal distribution function down
// into the tails the percentiles read.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/counter_rng.hpp"

namespace isorates {
namespace {

TEST(CounterRng, PhiloxKnownAnswers) {
    // The known-answer vectors published with the algorithm (Salmon et al. 2011, Random123).
    struct vector_case {
        philox_block counter;
        philox_key key;
        philox_block expected;
    };
    const vector_case cases[] = {
        {{0, 0, 0, 0}, {0, 0}, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
        {{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
         {0xffffffff, 0xffffffff},
         {0x408f276d, 0x41c83b0e, 0xa20bc7c6, 0x6d5451fd}},
        {{0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344},
         {0xa4093822, 0x299f31d0},
         {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
    };
    for (const vector_case& c : cases) EXPECT_EQ(philox4x32_10(c.counter, c.key), c.expected);
}

TEST(CounterRng, UniformsStayInsideTheOpenInterval) {
    EXPECT_GT(open_unit_interval(0, 0), 0.0);
    EXPECT_LT(open_unit_interval(0xffffffff, 0xffffffff), 1.0);
    // The seed's high word is part of the key: seeds 2^32 apart draw differently.
    EXPECT_NE(counter_rng(1).uniforms(0, 0, 0), counter_rng(1 + (std::uint64_t{1} << 32)).uniforms(0, 0, 0));
    // Neighbouring samples, streams and draws differ.
    const counter_rng rng(7);
    EXPECT_NE(rng.uniforms(0, 0, 0), rng.uniforms(1, 0, 0));
    EXPECT_NE(rng.uniforms(0, 0, 0), rng.uniforms(0, 1, 0));
    EXPECT_NE(rng.uniforms(0, 0, 0), rng.uniforms(0, 0, 1));
    EXPECT_NE(rng.uniforms(0, 0, 0), rng.uniforms(std::uint64_t{1} << 32, 0, 0));
}

TEST(CounterRng, NormalQuantileInvertsTheDistributionFunction) {
    // Known quantiles, and the round trip Phi(quantile(p)) = p from the far tails to the centre.
    EXPECT_EQ(normal_quantile(0.5), 0.0);
    EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-14);
    EXPECT_NEAR(normal_quantile(0.16), -0.994457883209753, 1e-14);
    for (double p : {1e-300, 1e-12, 1e-6, 0.001, 0.02, 0.02425, 0.1, 0.3, 0.5}) {
        const double x = normal_quantile(p);
        EXPECT_NEAR(normal_cdf(x) / p, 1.0, 1e-13) << p;
        // The upper half: 1 - q is exact for q >= 1/2, and the complement of Phi must match it.
        const double q = 1 - p, above = 1 - q;
        if (above > 0) {
            EXPECT_NEAR(0.5 * std::erfc(normal_quantile(q) / std::sqrt(2.0)) / above, 1.0, 1e-12) << q;
        }
    }
    EXPECT_EQ(normal_quantile(0.0), -HUGE_VAL);
    EXPECT_EQ(normal_quantile(1.0), HUGE_VAL);
}

TEST(CounterRng, TruncatedNormalStaysInItsWindowAndKeepsItsShape) {
    // The median of Normal(0, 2) cut at +1: the point below which half of the kept mass lies.
    const double sigma = 2, upper = 1;
    EXPECT_NEAR(truncated_normal(0.5, sigma, -HUGE_VAL, upper),
                sigma * normal_quantile(0.5 * normal_cdf(upper / sigma)), 1e-15);
    EXPECT_EQ(truncated_normal(0.5, sigma, -HUGE_VAL, HUGE_VAL), 0.0);
    for (double u : {1e-16, 0.25, 0.5, 0.999999999999}) EXPECT_LE(truncated_normal(u, sigma, -HUGE_VAL, upper), upper);
    for (double u : {1e-16, 0.25, 0.999999999999}) EXPECT_GE(truncated_normal(u, 0.5, -2.0, HUGE_VAL), -2.0);
    EXPECT_EQ(truncated_normal(0.3, 0.0, -HUGE_VAL, HUGE_VAL), 0.0);  // no spread: the centre
}

}  // namespace
}  // namespace isorates
