// What the level scheme reader leaves in the model state: identifiers mapped to positions, the
// level tables, and branchings normalised per level by the rules for single records, dropped
// records, and sums that are zero, negative or not a number.
#include "input/level_scheme.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "textio/run_outcome.hpp"
#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"

namespace isorates {
namespace {

using test::temp_dir;

// Reads `scheme` with read_levels on a fresh state whose ID maps are preset as the network set-up
// does it.
void read_scheme(model_state& state, const temp_dir& dir, const std::string& scheme) {
    dir.write("t.sch", scheme);
    state.decay_file = (dir / "t.sch").string();
    state.internal_level_id = level_id_table(max_level_id + 1);
    state.internal_reaction_id.assign(max_reaction_id + 1, -1);
    read_levels(state);
}

TEST(LevelScheme, SmallExampleFile) {
    temp_dir dir;
    model_state s;
    read_scheme(s, dir, test::small_scheme);
    EXPECT_EQ(s.a, 56);
    EXPECT_EQ(s.z, 26);
    EXPECT_EQ(s.n, 30);
    ASSERT_EQ(s.number_reaction_types, 1);
    ASSERT_EQ(s.number_levels, 3);
    EXPECT_EQ(s.z_product(1), 27);
    EXPECT_EQ(s.n_product(1), 29);
    EXPECT_EQ(s.e_product(1), 0.0);

    EXPECT_EQ(s.transition(2, 1), 1.0);
    EXPECT_EQ(s.transition(3, 2), 0.2);
    EXPECT_EQ(s.decay(3, 1), 0.8);
    EXPECT_EQ(s.lambda(1), -1.0);
    EXPECT_EQ(s.lambda(2), 0.6931471805599453 / 3.5e-9);
    EXPECT_EQ(s.lambda(3), 0.6931471805599453 / 600.0);
    EXPECT_EQ(s.g_level(1), 1.0);
    EXPECT_EQ(s.g_level(2), 5.0);
    EXPECT_EQ(s.g_level(3), 9.0);
    EXPECT_EQ(s.e_level(3), 250.0);
    EXPECT_EQ(s.p_level(3), 1.0);
    // Nothing else in the branching tables, and no estimate yet.
    double others = 0;
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 3; ++k) {
            if (!((i == 2 && k == 1) || (i == 3 && k == 2))) others += std::fabs(s.transition(i, k));
            EXPECT_EQ(s.lambda_transition_wk(i, k), 0.0);
        }
    others += std::fabs(s.decay(1, 1)) + std::fabs(s.decay(2, 1));
    EXPECT_EQ(others, 0.0);

    // The maps hold positions for the IDs of the file and -1 for every other ID.
    EXPECT_EQ(s.internal_level_id[5], 1);
    EXPECT_EQ(s.internal_level_id[7], 2);
    EXPECT_EQ(s.internal_level_id[9], 3);
    EXPECT_EQ(s.internal_reaction_id[1], 1);
    int defined_levels = 0, defined_reactions = 0;
    for (std::size_t id = 0; id < s.internal_level_id.size(); ++id) defined_levels += s.internal_level_id[id] != -1;
    for (std::size_t id = 1; id <= max_reaction_id; ++id) defined_reactions += s.internal_reaction_id[id] != -1;
    EXPECT_EQ(defined_levels, 3);
    EXPECT_EQ(defined_reactions, 1);
}

// Level 1 (ID 5) and level 2 (ID 7) come first; level 3 (ID 9) carries the records under test.
// Reaction ID 1 is channel 1.
struct branching_case {
    const char* name;
    std::string records;  // count m and the m transition records of level 3
    double to_1, to_2, to_3, channel_1;
};

TEST(LevelScheme, BranchingNormalisation) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const branching_case cases[] = {
        {"single record gets weight 1", "1\n0 5 0.5\n", 1, 0, 0, 0},
        {"single record given 0", "1\n1 1 0\n", 0, 0, 0, 1},
        {"30 and 70", "2\n0 5 30\n1 1 70\n", 0.3, 0, 0, 0.7},
        {"target not read so far still counts", "2\n0 5 1\n0 11 1\n", 0.5, 0, 0, 0},
        {"target outside the ID range still counts", "3\n0 7 1\n0 -7 1\n0 1000001 2\n", 0, 0.25, 0, 0},
        {"same target twice: the later value, both weights", "2\n0 7 1\n0 7 3\n", 0, 0.75, 0, 0},
        {"own level lands on the diagonal", "2\n0 9 1\n0 5 3\n", 0.75, 0, 0.25, 0},
        {"no records", "0\n", 0, 0, 0, 0},
        {"zero sum keeps the rows as read", "2\n0 5 1\n0 7 -1\n", 1, -1, 0, 0},
        {"negative sum keeps the rows as read", "2\n0 5 1\n1 1 -3\n", 1, 0, 0, -3},
        {"sum not a number keeps the rows as read", "2\n0 5 2\n0 7 nan\n", 2, nan, 0, 0},
    };
    for (const branching_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        model_state s;
        read_scheme(s, dir, "26 30\n1\n1 1 -1 0\n3\n5 0 0 1 0 0\n7 100 2 1 1e-9 0\n9 200 4 1 1e-6 " + c.records);
        EXPECT_EQ(s.transition(3, 1), c.to_1);
        if (std::isnan(c.to_2))
            EXPECT_TRUE(std::isnan(s.transition(3, 2))) << s.transition(3, 2);
        else
            EXPECT_EQ(s.transition(3, 2), c.to_2);
        EXPECT_EQ(s.transition(3, 3), c.to_3);
        EXPECT_EQ(s.decay(3, 1), c.channel_1);
    }
}

// Values of a level block's reads carry over: null values and slashes keep the previous record's
// value, and the weight of a single-record block stays 1 for the next record.
TEST(LevelScheme, ValuesCarryOver) {
    temp_dir dir;
    model_state s;
    read_scheme(s, dir,
                "26 30\n1\n1 1 -1 0\n4\n"
                "5 0 0 1 0 0\n"
                "7 100 2.5 -1 2.0 1\n"
                "0 5 0.25\n"       // weight becomes 1
                "9,250,,,3.0,2\n"  // spin 2.5 and parity -1 of level 2
                "0 5 /\n"          // weight 1 of level 2's record
                "0 7 3\n"
                "11 300 4 1 /\n"  // half-life 3.0 and count 2 of level 3
                "1 1 1\n"
                "0,,3\n");  // target 1 of the record before: no level of that ID, dropped
    ASSERT_EQ(s.number_levels, 4);
    EXPECT_EQ(s.j_level(3), 2.5);
    EXPECT_EQ(s.p_level(3), -1.0);
    EXPECT_EQ(s.g_level(3), 6.0);
    EXPECT_EQ(s.transition(3, 1), 0.25);
    EXPECT_EQ(s.transition(3, 2), 0.75);
    EXPECT_EQ(s.lambda(4), 0.6931471805599453 / 3.0);
    EXPECT_EQ(s.decay(4, 1), 0.25);
    EXPECT_EQ(s.transition(4, 1), 0.0);
}

TEST(LevelScheme, HalfLifeNotGiven) {
    temp_dir dir;
    model_state s;
    read_scheme(s, dir, "26 30\n0\n3\n5 0 0 1 0 0\n7 100 2 1 -2.5 0\n0 200 1 1 1e-300 0\n");
    EXPECT_EQ(s.lambda(1), -1.0);
    EXPECT_EQ(s.lambda(2), -1.0);
    EXPECT_EQ(s.lambda(3), 0.6931471805599453 / 1e-300);  // level ID 0 is a valid ID
    EXPECT_EQ(s.internal_level_id[0], 3);
}

TEST(LevelScheme, NoChannelsStillReadsLevels) {
    temp_dir dir;
    model_state s;
    read_scheme(s, dir, "26 30\n0\n2\n5 0 0 1 0 0\n7 100 2 1 1e-9 2\n0 5 1\n0 5 3\n");
    EXPECT_EQ(s.number_reaction_types, 0);
    ASSERT_EQ(s.number_levels, 2);
    EXPECT_EQ(s.transition(2, 1), 0.75);  // the later of two records to level 1, over both weights
    EXPECT_TRUE(s.decay.empty());
    EXPECT_EQ(s.z_product.size(), 0);
}

TEST(LevelScheme, LevelCountZeroOrNegativeReadsNoBlock) {
    for (const char* count : {"0", "-4"}) {
        SCOPED_TRACE(count);
        temp_dir dir;
        model_state s;
        // What follows the count is never read, however malformed.
        read_scheme(s, dir, std::string("26 30\n1\n1 1 -1 0\n") + count + "\nnot a level record\n");
        EXPECT_EQ(s.e_level.size(), 0);
        EXPECT_EQ(s.lambda.size(), 0);
        EXPECT_TRUE(s.transition.empty());
        EXPECT_TRUE(s.lambda_transition_wk.empty());
    }
}

TEST(LevelScheme, StopsAndDiagnosticsAreRaised) {
    {
        temp_dir dir;
        model_state s;
        EXPECT_THROW(read_scheme(s, dir, "26 30\n1\n1 1 -1 0\n2\n5 0 0 1 0 0\n7 0 2 1 0 0\n"), run_stopped);
    }
    {
        temp_dir dir;
        model_state s;
        EXPECT_THROW(read_scheme(s, dir, "26 30\n1\n1 1 -1 0\n2000000000\n"), run_failed);
    }
    {
        temp_dir dir;
        model_state s;
        EXPECT_THROW(read_scheme(s, dir, "26 30\n1\n1 1 -1 0\n1\n5 0 0 1 0 1\n"), run_failed);
    }
}

}  // namespace
}  // namespace isorates
