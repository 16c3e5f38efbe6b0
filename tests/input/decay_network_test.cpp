// The decay network set-up on small level schemes: branchings become partial rates of the total
// decay constant, the level overview closes the Weisskopf file, and the run-wide values start
// where the rate tables expect them.
#include "input/decay_network.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/run_binary.hpp"

namespace isorates {
namespace {

using test::temp_dir;

// A state as the configuration phase leaves it: time cut 1 s, the general information file on
// unit 20 and the Weisskopf file on unit 21, and the level scheme in the scratch directory.
struct network {
    temp_dir dir;
    model_state s;

    explicit network(const std::string& scheme) {
        dir.write("t.sch", scheme);
        s.decay_file = (dir / "t.sch").string();
        s.time_cut = 1.0;
        s.lambda_cut = 0.6931471805599453 / s.time_cut;
        s.io.open_unknown(20, (dir / "general_information.txt").string());
        s.io.open_unknown(21, (dir / "weisskopf_approximation.txt").string());
        s.files.general = 20;
        s.files.weisskopf = 21;
        s.next_unit = 22;
        set_up_network(s);
    }
    std::string weisskopf_file() {
        s.io.close_range(20, 21);
        return dir.read("weisskopf_approximation.txt");
    }
    // The Weisskopf file from its empty line on: the level overview.
    std::string overview() {
        std::string all = weisskopf_file();
        std::size_t at = all.find("\n\n");
        return at == std::string::npos ? all : all.substr(at + 1);
    }
};

// The right-aligned 25-character field of a double, followed by its unit, as each overview line
// ends: "time:", the field, " s".
std::string overview_line(int level, const char* kind, const std::string& field) {
    std::string number = std::to_string(level);
    return " Level  " + std::string(11 - number.size(), ' ') + number + "  - " + kind +
           ", half-life time:  " + std::string(25 - field.size(), ' ') + field + "  s\n";
}

TEST(DecayNetwork, LevelOverview) {
    // 1: ground state without half-life (decay constant 0, infinite half-life).
    // 2: half-life equal to the time cut: lambda equals lambda_cut, listed and counted as isomer.
    // 3: half-life 0.5 s: intermediate.
    // 4: energy not a number and no half-life: its estimates and so its decay constant are NaN.
    network net(
        "26 30\n0\n4\n"
        "5 0 0 1 0 0\n"
        "7 100 2 1 1.0 1\n0 5 1\n"
        "9 200 4 1 0.5 0\n"
        "11 nan 1 1 0 0\n");
    EXPECT_EQ(net.s.lambda(2), net.s.lambda_cut);
    EXPECT_TRUE(std::isnan(net.s.lambda(4)));
    EXPECT_EQ(net.s.number_isomers, 2);
    EXPECT_EQ(net.s.number_intermediate, 2);
    // A half-life of 1 s shows as exactly 1: ln 2 both ways.
    EXPECT_EQ(net.overview(), "\n General level information:\n" + overview_line(1, "isomer", "Infinity") +
                                  overview_line(2, "isomer", "1.0000000000000000     ") +
                                  overview_line(3, "intermediate state", "0.50000000000000000     ") +
                                  overview_line(4, "intermediate state", "NaN") +
                                  " Number of long-lived states  :           2\n"
                                  " Number of intermediate states:           2\n");
}

TEST(DecayNetwork, NoLevels) {
    network net("26 30\n1\n1 1 -1 0\n0\n");
    EXPECT_EQ(net.s.number_isomers, 0);
    EXPECT_EQ(net.s.number_intermediate, 0);
    EXPECT_TRUE(net.s.lambda_transition.empty());
    EXPECT_TRUE(net.s.lambda_decay.empty());
    EXPECT_EQ(net.weisskopf_file(),
              "\n General level information:\n"
              " Number of long-lived states  :           0\n"
              " Number of intermediate states:           0\n");
}

TEST(DecayNetwork, BranchingsBecomePartialRates) {
    // Level 2 has decay constant 2 (half-life ln 2 / 2) and branchings 0.25 to level 1 and 0.75
    // into reaction type 1.
    network net(
        "26 30\n1\n1 1 -1 0\n2\n"
        "5 0 0 1 0 0\n"
        "7 100 2 1 0.34657359027997264 2\n0 5 25\n1 1 75\n");
    model_state& s = net.s;
    ASSERT_EQ(s.lambda(2), 2.0);
    EXPECT_EQ(s.lambda_transition(2, 1), 0.5);
    EXPECT_EQ(s.lambda_decay(2, 1), 1.5);
    EXPECT_EQ(s.lambda_transition(1, 2), 0.0);  // upward entries stay 0
    EXPECT_EQ(s.lambda_transition(2, 2), 0.0);
    EXPECT_EQ(s.transition(2, 1), 0.25);
    EXPECT_EQ(s.number_isomers + s.number_intermediate, s.number_levels);

    // Tables of the network and the start values of the run-wide extremes.
    EXPECT_EQ(s.lambda_transition.rows(), 2);
    EXPECT_EQ(s.lambda_decay.cols(), 1);
    EXPECT_TRUE(s.tables.tables().empty());  // the tables are listed when they are opened
    EXPECT_EQ(s.summary.max_kt, 0.0);
    EXPECT_EQ(s.summary.min_beta, 1e15);
    EXPECT_EQ(s.summary.max_beta, 1e-20);
    // The maps were preset before reading: only the file's IDs are defined.
    int defined = 0;
    for (std::size_t id = 0; id < s.internal_level_id.size(); ++id) defined += s.internal_level_id[id] != -1;
    EXPECT_EQ(defined, 2);
    EXPECT_EQ(s.internal_level_id.size(), static_cast<std::size_t>(max_level_id) + 1);
}

}  // namespace
}  // namespace isorates
