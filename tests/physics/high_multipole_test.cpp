// Weisskopf estimates of very high multipolarity, as the level schemes of heavy odd-odd nuclei
// call for: 180Ta has a 13- level at 1020.7 keV above its 1+ ground state (RIPL-3 / ENSDF).
// Such a rate is immeasurably small, but it must be a number: a single NaN estimate becomes the
// half-life of a level without one, and from there every effective rate of the run.
#include <gtest/gtest.h>

#include <cmath>

#include "input/weisskopf.hpp"
#include "physics/example_runs.hpp"

namespace isorates {
namespace {

struct multipole_case {
    const char* name;
    double j_low, p_low, j_high, p_high, e_high;
    bool electric;
    friend void PrintTo(const multipole_case& c, std::ostream* os) { *os << c.name; }
};

class high_multipole : public ::testing::TestWithParam<multipole_case> {};

TEST_P(high_multipole, estimate_is_tiny_positive_and_matches_the_closed_form) {
    const multipole_case& c = GetParam();
    model_state state;
    state.a = 180;
    state.e_level = table1d<double>(1, 2);
    state.j_level = table1d<double>(1, 2);
    state.p_level = table1d<double>(1, 2);
    state.e_level(1) = 0.0, state.j_level(1) = c.j_low, state.p_level(1) = c.p_low;
    state.e_level(2) = c.e_high, state.j_level(2) = c.j_high, state.p_level(2) = c.p_high;
    state.lambda_transition_wk = table2d<double>(1, 2, 1, 2, 0.0);

    estimate_gamma_rate(state, 2, 1);
    const double estimate = state.lambda_transition_wk(2, 1);
    ASSERT_TRUE(std::isfinite(estimate)) << estimate;
    EXPECT_GT(estimate, 0.0);
    const double expected = test::log_weisskopf(180, c.e_high, std::fabs(c.j_high - c.j_low), c.electric);
    EXPECT_NEAR(std::log(estimate), expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    weisskopf, high_multipole,
    ::testing::Values(
        // 13- above 1+ (180Ta level 108 over its ground state): M12, k^25 overflows, R^24 underflows.
        multipole_case{"M12_180Ta", 1, 1, 13, -1, 1020.73, false},
        // 12- above 1+ (180Ta level 63): E11.
        multipole_case{"E11_180Ta", 1, 1, 12, -1, 752.42, true},
        // An E16 at 2 MeV: far beyond any real transition, still a finite estimate.
        multipole_case{"E16", 0, 1, 16, 1, 2000.0, true}),
    [](const ::testing::TestParamInfo<multipole_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace isorates
