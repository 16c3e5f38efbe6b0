// The level scheme checks as a user meets them: the binary runs on a small scheme in a scratch
// directory, and the console after the configuration lines and the exit status are compared
// exactly. Stops end with status 1 right after their message, reader diagnostics with status 2,
// and warnings let the run go on.
#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.hpp"

namespace {

using isorates::test::run_binary;
using isorates::test::run_result;
using isorates::test::temp_dir;

// Nucleus 26/30 with one reaction type (ID 1); the level count and blocks follow.
const std::string head = "26 30\n1\n1 1 -1 0.0\n";
// The console lines every case shares once the counts are read.
const std::string counts = " A, Z, N:           56          26          30\n Number of reaction types:            1\n";
const std::string initdecay_ok = " **************** initdecay ok\n";

run_result run_scheme(const temp_dir& dir, const std::string& scheme) {
    dir.install_element_symbols();
    dir.write("levels/t.sch", scheme);
    dir.mkdir("output/run");
    return run_binary(dir, {"-", "t.sch", "1.0", "run"});
}

// What the run wrote after the configuration phase.
std::string after_initfiles(const std::string& out) {
    const std::string marker = "**************** initfiles ok\n";
    std::size_t at = out.find(marker);
    return at == std::string::npos ? "<no initfiles line>\n" + out : out.substr(at + marker.size());
}

struct scheme_case {
    const char* name;
    std::string scheme;
    int status;
    // The console after "initfiles ok": the whole rest when the run ends in read_levels, else up to
    // and including "initdecay ok".
    std::string console;
};

void expect_case(const scheme_case& c) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    run_result r = run_scheme(dir, c.scheme);
    EXPECT_EQ(r.status, c.status) << r.err;
    std::string console = after_initfiles(r.out);
    if (c.status == 0) {
        std::size_t end = console.find(initdecay_ok);
        ASSERT_NE(end, std::string::npos) << console;
        console.resize(end + initdecay_ok.size());
    }
    EXPECT_EQ(console, c.console);
}

TEST(LevelSchemeRun, ReactionTypeRecords) {
    const scheme_case cases[] = {
        {"reaction ID 0", "26 30\n1\n0 1 -1 0.0\n1\n5 0 0 1 0 0\n", 1,
         counts + " Reaction-ID must not be 0 - this is reserved for internal transition. Check input.\n"},
        {"reaction ID -1", "26 30\n1\n-1 1 -1 0.0\n1\n5 0 0 1 0 0\n", 1,
         counts + " Reaction-ID           -1  out of range 1 to 100. Check input.\n"},
        {"reaction ID 101", "26 30\n1\n101 1 -1 0.0\n1\n5 0 0 1 0 0\n", 1,
         counts + " Reaction-ID          101  out of range 1 to 100. Check input.\n"},
        {"reaction ID used twice", "26 30\n2\n1 1 -1 0.0\n1 -1 1 0.0\n1\n5 0 0 1 0 0\n", 1,
         " A, Z, N:           56          26          30\n Number of reaction types:            2\n"
         " Reaction-ID            1  not unique. Check input.\n"},
        {"negative reaction count", "26 30\n-1\n1\n5 0 0 1 0 0\n", 1,
         " A, Z, N:           56          26          30\n Number of reaction types:           -1\n"
         " Number of reaction types must not be negative. Check input.\n"},
        // No decay channels, yet the level blocks are read: the type-1 record is checked.
        {"reaction count 0 reads the levels", "26 30\n0\n2\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n1 1 1.0\n", 1,
         " A, Z, N:           56          26          30\n Number of reaction types:            0\n"
         " Number of levels:           2\n Reaction-ID            1  not defined. Check input.\n"},
        {"reaction count 0 completes", "26 30\n0\n2\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n0 5 1.0\n", 0,
         " A, Z, N:           56          26          30\n Number of reaction types:            0\n"
         " Number of levels:           2\n" +
             initdecay_ok},
    };
    for (const scheme_case& c : cases) expect_case(c);
}

TEST(LevelSchemeRun, LevelRecords) {
    const std::string two_levels = " Number of levels:           2\n";
    const std::string three_levels = " Number of levels:           3\n";
    const scheme_case cases[] = {
        {"level ID -1", head + "2\n-1 0 0 1 0 0\n7 100 2 1 0 0\n", 1,
         counts + two_levels + " Level-ID           -1  out of range 0 to 1000000. Check input.\n"},
        {"level ID 1000001", head + "2\n5 0 0 1 0 0\n1000001 100 2 1 0 0\n", 1,
         counts + two_levels + " Level-ID      1000001  out of range 0 to 1000000. Check input.\n"},
        {"level ID used twice", head + "2\n5 0 0 1 0 0\n5 100 2 1 0 0\n", 1,
         counts + two_levels + " Level-ID            5  not unique. Check input.\n"},
        {"level IDs 0 and 1000000 are valid", head + "2\n0 0 0 1 0 0\n1000000 100 2 1 1e-9 1\n0 0 1.0\n", 0,
         counts + two_levels + initdecay_ok},
        // The level ID was read before the malformed energy; the other values are those of the
        // previous level record.
        {"malformed level record", head + "3\n5 10.0 1.5 -1.0 2.0 0\n7 1x.0 2.5 1.0 3.0 0\n", 1,
         counts + three_levels +
             " Problem reading the level header line\n"
             " Tried to read the            2 th level\n"
             "           7   10.000000000000000        1.5000000000000000       -1.0000000000000000 "
             "       2.0000000000000000                0\n"},
        // End of file after ID and energy: spin, parity, half-life and count are the previous
        // record's.
        {"end of file in a level record", head + "3\n5 10.0 1.5 -1.0 2.0 0\n7 20.0 2.5 1.0 3.0 1\n0 5 1.0\n9 30.0\n", 1,
         counts + three_levels +
             " Problem reading the level header line\n"
             " Tried to read the            3 th level\n"
             "           9   30.000000000000000        2.5000000000000000        1.0000000000000000 "
             "       3.0000000000000000                1\n"},
        // Null spin and parity keep the previous record's values, and the echo shows them.
        {"echo after null values", head + "3\n5 10.0 1.5 -1.0 2.0 0\n7 20.0 2.5 1.0 3.0 0\n9,30.0,,,bad,0\n", 1,
         counts + three_levels +
             " Problem reading the level header line\n"
             " Tried to read the            3 th level\n"
             "           9   30.000000000000000        2.5000000000000000        1.0000000000000000 "
             "       3.0000000000000000                0\n"},
        {"level count 0", head + "0\n", 0, counts + " Number of levels:           0\n" + initdecay_ok},
        {"negative level count", head + "-3\n5 0 0 1 0 0\n", 0,
         counts + " Number of levels:          -3\n" + initdecay_ok},
    };
    for (const scheme_case& c : cases) expect_case(c);
}

TEST(LevelSchemeRun, TransitionRecords) {
    const std::string levels = " Number of levels:           2\n";
    const std::string ground = "2\n5 0 0 1 0 0\n";
    const scheme_case cases[] = {
        {"type 1 with an undefined reaction ID", head + ground + "7 100 2 1 1e-9 2\n0 5 1.0\n1 7 1.0\n", 1,
         counts + levels + " Reaction-ID            7  not defined. Check input.\n"},
        {"type 1 with reaction ID 101", head + ground + "7 100 2 1 1e-9 1\n1 101 1.0\n", 1,
         counts + levels + " Reaction-ID          101  not defined. Check input.\n"},
        {"type 1 with reaction ID 0", head + ground + "7 100 2 1 1e-9 1\n1 0 1.0\n", 1,
         counts + levels + " Reaction-ID            0  not defined. Check input.\n"},
        {"type 1 with reaction ID -5", head + ground + "7 100 2 1 1e-9 1\n1 -5 1.0\n", 1,
         counts + levels + " Reaction-ID           -5  not defined. Check input.\n"},
        {"type 2", head + ground + "7 100 2 1 1e-9 2\n0 5 1.0\n2 5 1.0\n", 1,
         counts + levels +
             " something wrong with input. Type can only be 0 or 1, not            2\n"
             " Level           2           5\n"},
        {"type -1", head + ground + "7 100 2 1 1e-9 1\n-1 9 1.0\n", 1,
         counts + levels +
             " something wrong with input. Type can only be 0 or 1, not           -1\n"
             " Level           2           9\n"},
        // Targets that are no level read so far, inside or outside the ID range: dropped silently.
        {"type 0 to levels not read",
         head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 4\n0 5 1.0\n0 9 1.0\n0 -7 1.0\n0 1000001 1.0\n"
                "9 200 4 1 1e-9 1\n0 7 1.0\n",
         0, counts + " Number of levels:           3\n" + initdecay_ok},
        {"branchings summing to zero", head + ground + "7 100 2 1 1e-9 2\n0 5 1.0\n1 1 -1.0\n", 0,
         counts + levels + " Something wrong with branchings - sum equals zero for level:           2           1\n" +
             initdecay_ok},
        // The energy order is checked after the whole file: the later warning comes first.
        {"energies not rising",
         head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n0 5 1.0\n9 100 4 1 1e-9 2\n0 5 2.0\n0 7 -2.0\n", 1,
         counts + " Number of levels:           3\n" +
             " Something wrong with branchings - sum equals zero for level:           3           7\n"
             " Please sort levels according to energy.\n"},
        {"a stop after unsorted energies wins", head + "3\n5 0 0 1 0 0\n7 50 2 1 1e-9 0\n9 20 4 1 1e-9 1\n1 3 1.0\n", 1,
         counts + " Number of levels:           3\n Reaction-ID            3  not defined. Check input.\n"},
        {"falling energies", head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 0\n9 50 4 1 1e-9 0\n", 1,
         counts + " Number of levels:           3\n Please sort levels according to energy.\n"},
        {"an energy that is not a number passes the order check",
         head + "3\n5 0 0 1 0 0\n7 nan 2 1 1e-9 0\n9 50 4 1 1e-9 0\n", 0,
         counts + " Number of levels:           3\n" + initdecay_ok},
    };
    for (const scheme_case& c : cases) expect_case(c);
}

// The values a level block reads live on from one record to the next: a slash or a null value
// leaves what the previous record gave, and a single-record block leaves weight 1 behind.
TEST(LevelSchemeRun, ValuesCarryOverBetweenRecords) {
    const scheme_case cases[] = {
        // The slash keeps half-life and count 2 of level 2: two transition records follow, and
        // their sum is zero.
        {"slash in a level record",
         head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 2\n0 5 1.0\n0 5 1.0\n9 250 4 1 /\n0 5 1.0\n0 7 -1.0\n", 0,
         counts + " Number of levels:           3\n" +
             " Something wrong with branchings - sum equals zero for level:           3           7\n" + initdecay_ok},
        // Level 2's single record reads weight 0 but leaves 1; the slash of level 3's first record
        // keeps that 1, which the -1 of the second cancels.
        {"weight 1 of a single record",
         head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n0 5 0.0\n9 250 4 1 1e-9 2\n0 5 /\n0 7 -1.0\n", 0,
         counts + " Number of levels:           3\n" +
             " Something wrong with branchings - sum equals zero for level:           3           7\n" + initdecay_ok},
        // A null target keeps the previous record's target, which the message names.
        {"null target", head + "3\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n0 5 1.0\n9 250 4 1 1e-9 2\n0 7 1.0\n0,,-1.0\n", 0,
         counts + " Number of levels:           3\n" +
             " Something wrong with branchings - sum equals zero for level:           3           7\n" + initdecay_ok},
    };
    for (const scheme_case& c : cases) expect_case(c);
}

// Failures below the checks end the run with a diagnostic on standard error (status 2).
TEST(LevelSchemeRun, ReaderDiagnostics) {
    const scheme_case cases[] = {
        {"end of file in a transition record", head + "2\n5 0 0 1 0 0\n7 100 2 1 1e-9 2\n0 5 1.0\n", 2,
         counts + " Number of levels:           2\n"},
        {"malformed branching", head + "2\n5 0 0 1 0 0\n7 100 2 1 1e-9 1\n0 5 x\n", 2,
         counts + " Number of levels:           2\n"},
        {"malformed level count", head + "two\n", 2, counts},
        {"malformed nucleus record", "26 3O\n1\n1 1 -1 0.0\n0\n", 2, ""},
        {"end of file in a reaction-type record", "26 30\n2\n1 1 -1 0.0\n", 2,
         " A, Z, N:           56          26          30\n Number of reaction types:            2\n"},
    };
    for (const scheme_case& c : cases) expect_case(c);
}

TEST(LevelSchemeRun, MissingFile) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("levels");
    dir.mkdir("output/run");
    run_result r = run_binary(dir, {"-", "gone.sch", "1.0", "run"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(after_initfiles(r.out), "");
    EXPECT_NE(r.err.find("levels/gone.sch"), std::string::npos) << r.err;
}

// The overview shows the half-life of the file: ln 2 turns it into a decay constant and back.
TEST(LevelSchemeRun, OverviewShowsTheHalfLifeOfTheFile) {
    temp_dir dir;
    run_result r = run_scheme(dir, head + "2\n5 0 0 1 0 0\n7 100 2 1 1.0 1\n0 5 1\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string log = dir.read("output/run/weisskopf_approximation.txt");
    EXPECT_NE(log.find("\n Level            2  - isomer, half-life time:    1.0000000000000000       s\n"),
              std::string::npos)
        << log;
}

// Counts far beyond any level scheme end with a diagnostic instead of an attempt to allocate.
TEST(LevelSchemeRun, HugeCountsEndWithADiagnostic) {
    {
        temp_dir dir;
        run_result r = run_scheme(dir, head + "2000000000\n5 0 0 1 0 0\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(after_initfiles(r.out), counts + " Number of levels:  2000000000\n");
        EXPECT_NE(r.err.find("levels, 2000000000"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
    }
    {
        // Only 100 reaction IDs exist, so the reading fails at the file's end (or at the 101st
        // record) long before such a count matters.
        temp_dir dir;
        run_result r = run_scheme(dir, "26 30\n2000000000\n1 1 -1 0.0\n");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(after_initfiles(r.out),
                  " A, Z, N:           56          26          30\n Number of reaction types:   2000000000\n");
        EXPECT_NE(r.err.find("end of file"), std::string::npos) << r.err;
    }
}

}  // namespace
