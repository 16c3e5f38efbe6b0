// The long-lived levels as the atlas will list them: an isomer only with a half-life the scheme
// gives; a level long-lived because its estimates vanish (every lower level shares its spin) or
// are tiny is marked so, and each half-life says where it comes from.
#include "physics/long_lived.hpp"

#include <gtest/gtest.h>

#include "input/decay_network.hpp"
#include "physics/estimate_policy.hpp"
#include "support/run_binary.hpp"

namespace isorates {
namespace {

// A 75Ge-like scheme: ground state 1/2- (82.8 min), a 1/2- level at 61.9 keV without half-life
// (only the ground state below it, of the same spin: no estimate under the specified rule), a
// 47.7 s isomer 7/2+ at 139.7 keV, and a 19/2- level at 300 keV without half-life whose only way
// down is an M6/E6 of tiny estimate.
const std::string scheme =
    "32 43 1.0\n1\n1 1 -1 0.0\n4\n"
    "1 0.0 0.5 -1 4968 1\n1 1 1.0\n"
    "2 61.9 0.5 -1 -1 0\n"
    "3 139.7 3.5 1 47.7 2\n0 1 0.5\n1 1 0.5\n"
    "4 300.0 9.5 -1 -1 0\n";

// The scheme text completed as a --check run completes it, under the policy.
model_state completed_network(const std::string& text, estimate_policy policy = estimate_policy::specified) {
    test::temp_dir dir;
    dir.write("t.sch", text);
    model_state s;
    s.decay_file = (dir / "t.sch").string();
    s.time_cut = 1.0;
    s.lambda_cut = 0.6931471805599453;
    s.check_only = true;
    s.warnings.sink = nullptr;
    set_estimate_policy(s, policy);
    build_network(s);
    return s;
}

model_state completed_network(estimate_policy policy) { return completed_network(scheme, policy); }

TEST(LongLived, IsomersOnlyWithAGivenHalfLife) {
    struct expected_level {
        int level;
        long_lived_status status;
        half_life_source source;
    };
    // Under the specified rule the 1/2- level has no estimate at all; with L = 1 for equal spins
    // it gets an M1 and is short-lived.
    const std::vector<expected_level> specified = {
        {1, long_lived_status::ground_state, half_life_source::measured},
        {2, long_lived_status::estimates_vanish, half_life_source::none},
        {3, long_lived_status::isomer, half_life_source::measured},
        {4, long_lived_status::estimated_half_life, half_life_source::estimated},
    };
    const std::vector<expected_level> lowest = {
        {1, long_lived_status::ground_state, half_life_source::measured},
        {3, long_lived_status::isomer, half_life_source::measured},
        {4, long_lived_status::estimated_half_life, half_life_source::estimated},
    };
    for (const auto& [policy, expected] :
         {std::pair{estimate_policy::specified, specified}, std::pair{estimate_policy::lowest_multipole, lowest}}) {
        const model_state s = completed_network(policy);
        const std::vector<long_lived_level> found = long_lived_levels(s);
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t k = 0; k < found.size(); ++k) {
            EXPECT_EQ(found[k].level, expected[k].level);
            EXPECT_EQ(long_lived_status_name(found[k].status), long_lived_status_name(expected[k].status)) << k;
            EXPECT_EQ(half_life_source_name(found[k].source), half_life_source_name(expected[k].source)) << k;
        }
        EXPECT_EQ(level_half_life_source(s, 2),
                  policy == estimate_policy::specified ? half_life_source::none : half_life_source::estimated);
    }
}

// A long-lived level with a half-life but nothing it decays by was never seen to decay: its
// half-life is a lower limit, and it is still an isomer (the atlas lists it as one, its source
// "lower-limit"). A short-lived level without records keeps its half-life as measured.
TEST(LongLived, AHalfLifeWithNothingToDecayByIsALowerLimit) {
    const model_state s = completed_network(
        "32 43 1.0\n1\n1 1 -1 0.0\n3\n"
        "1 0.0 0.5 -1 4968 1\n1 1 1.0\n"
        "2 80.0 9.5 1 1e20 0\n"
        "3 300.0 1.5 -1 1e-12 0\n");
    EXPECT_EQ(half_life_source_name(level_half_life_source(s, 1)), "measured");
    EXPECT_EQ(half_life_source_name(level_half_life_source(s, 2)), "lower-limit");
    EXPECT_EQ(half_life_source_name(level_half_life_source(s, 3)), "measured");
    const std::vector<long_lived_level> found = long_lived_levels(s);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[1].level, 2);
    EXPECT_EQ(long_lived_status_name(found[1].status), "isomer");
    EXPECT_EQ(s.warnings.count(warning_kind::half_life_limit), 1);
}

}  // namespace
}  // namespace isorates
