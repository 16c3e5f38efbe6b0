// The input warnings as a user meets them: one slip at a time in a small 56Fe scheme, run through
// the binary. Each warning must name the file and the line on standard error, standard error must
// hold nothing else, and standard output and every file must be byte for byte what the program
// wrote before the warnings existed: the manifests in slip_runs.expected (SHA-256 and size of every
// file of the working directory, standard output as ".stdout") were recorded with that program.
//
// To record them again (only when the specified output itself changes): put the binary to record
// with at the place of the built one and run
//   ISORATES_RECORD_SLIP_RUNS=tests/input/slip_runs.expected build/isorates_tests --gtest_filter='SlipWarnings.*'
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace {

using isorates::test::read_file_bytes;
using isorates::test::run_binary;
using isorates::test::run_result;
using isorates::test::temp_dir;

// Z = 26, N = 30 (56Fe), one beta channel; the ground state ID 5 (0+, stable), a 600 s isomer ID 9
// at 250 keV (4-: 20 % gamma to the ground state, 80 % beta) and a short-lived level ID 7 at
// 400 keV (2+, 3.5 ns, gamma to the ground state). None of the checks has anything to say about it.
const std::string clean_scheme =
    "26 30 1.0\n"                 // line 1
    "1\n"                         // line 2
    "1 1 -1 0.0\n"                // line 3
    "3\n"                         // line 4
    "5 0.0 0.0 1.0 0.0 0\n"       // line 5
    "9 250.0 4.0 -1.0 600.0 2\n"  // line 6
    "0 5 20.0\n"                  // line 7
    "1 1 80.0\n"                  // line 8
    "7 400.0 2.0 1.0 3.5e-9 1\n"  // line 9
    "0 5 1.0\n";                  // line 10

// The scheme with one line replaced (the text must be there once).
std::string with(const std::string& from, const std::string& to, std::string scheme = clean_scheme) {
    const std::size_t at = scheme.find(from);
    if (at == std::string::npos || scheme.find(from, at + 1) != std::string::npos)
        throw std::runtime_error("fixture: \"" + from + "\" is not in the scheme once");
    return scheme.replace(at, from.size(), to);
}

enum class mode { command_line, scheme_file };

struct slip_case {
    const char* name;
    std::string scheme;
    mode how;
    int status;
    // Every line of standard error, each given by its beginning: file, line and what was found.
    std::vector<std::string> stderr_lines;
};

run_result run_case(const temp_dir& dir, const slip_case& c) {
    dir.install_element_symbols();
    if (c.how == mode::command_line) {
        dir.write("levels/t.sch", c.scheme);
        dir.mkdir("output/run");
        return run_binary(dir, {"-", "t.sch", "1.0", "run"});
    }
    dir.write("t.sch", c.scheme);
    dir.mkdir("output");
    return run_binary(dir, {"t.sch"});
}

// SHA-256, size and path of every file of the working directory, with standard output as ".stdout".
std::string manifest(const temp_dir& dir, const std::string& out) {
    dir.write(".stdout", out);
    const std::string command =
        "bash '" + std::string(ISORATES_SOURCE_DIR) + "/tests/golden/manifest.sh' '" + dir.path().string() + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string text;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, n);
    if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed");
    return text;
}

const std::string expected_file = std::string(ISORATES_SOURCE_DIR) + "/tests/input/slip_runs.expected";

// The recorded manifests by case name ("== name" followed by the manifest lines).
std::map<std::string, std::string> recorded_manifests() {
    std::map<std::string, std::string> cases;
    std::istringstream in(read_file_bytes(expected_file));
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("== ", 0) == 0)
            name = line.substr(3);
        else
            cases[name] += line + "\n";
    }
    return cases;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The warnings of standard error; not the lines every completed run adds (where its two-step rates
// hold, and how its estimates compare), which the tests of those notes check.
std::vector<std::string> warning_lines(const std::string& err) {
    std::vector<std::string> warnings;
    for (const std::string& line : lines_of(err))
        if (line.rfind("isorates: validity: ", 0) != 0 && line.rfind("isorates: estimates: ", 0) != 0)
            warnings.push_back(line);
    return warnings;
}

void run_slips(const std::vector<slip_case>& cases) {
    const char* record = std::getenv("ISORATES_RECORD_SLIP_RUNS");
    const std::map<std::string, std::string> expected =
        record ? std::map<std::string, std::string>{} : recorded_manifests();
    for (const slip_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const run_result r = run_case(dir, c);
        if (record != nullptr) {
            std::ofstream(record, std::ios::app) << "== " << c.name << "\n" << manifest(dir, r.out);
            continue;
        }
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        const std::vector<std::string> err = warning_lines(r.err);
        ASSERT_EQ(err.size(), c.stderr_lines.size()) << r.err;
        for (std::size_t k = 0; k < err.size(); ++k)
            EXPECT_EQ(err[k].substr(0, c.stderr_lines[k].size()), c.stderr_lines[k]) << err[k];
        const auto found = expected.find(c.name);
        ASSERT_NE(found, expected.end()) << "no recorded manifest for this case in " << expected_file;
        EXPECT_EQ(manifest(dir, r.out), found->second) << "standard output or files differ from the recorded run";
    }
}

const std::string at = "levels/t.sch, line ";

TEST(SlipWarnings, LevelRecords) {
    run_slips({
        {"clean scheme", clean_scheme, mode::command_line, 0, {}},
        {"gamma to a level ID not read before",
         with("0 5 20.0", "0 8 20.0"),
         mode::command_line,
         0,
         {at + "7: gamma of level ID 9 to level ID 8, which is no level read before this line"}},
        {"gamma to a level read later",
         with("0 5 20.0", "0 7 20.0"),
         mode::command_line,
         0,
         {at + "7: gamma of level ID 9 to level ID 7, which is no level read before this line (a gamma goes to a "
               "level listed earlier, lower in energy); it is dropped while its weight 20 still counts in the "
               "normalisation, so the branchings kept add up to 80% instead of 100%"}},
        {"parity 0",
         with("9 250.0 4.0 -1.0", "9 250.0 4.0 0"),
         mode::command_line,
         0,
         {at + "6: parity 0 of level ID 9 is not +1 or -1: 0 (or not a number) has no sign"}},
        {"half-life in the parity column",
         with("9 250.0 4.0 -1.0", "9 250.0 4.0 600.0"),
         mode::command_line,
         0,
         {at + "6: parity 600 of level ID 9 is not +1 or -1: only its sign counts, so it is taken as +"}},
        {"negative spin",
         with("7 400.0 2.0", "7 400.0 -2.0"),
         mode::command_line,
         0,
         {at + "9: spin -2 of level ID 7 is negative: its statistical weight 2J+1 = -3"}},
        {"half-integer spin in an even nucleus",
         with("7 400.0 2.0", "7 400.0 2.5"),
         mode::command_line,
         0,
         {at + "9: spin 2.5 of level ID 7 is half-integer, but A = 56 is even"}},
        {"integer spin in an odd nucleus",
         with("26 30 1.0", "26 31 1.0"),
         mode::command_line,
         0,
         {at + "5: spin 0 of level ID 5 is a whole number, but A = 57 is odd", at + "6: spin 4 of level ID 9",
          at + "9: spin 2 of level ID 7"}},
        // The parity left out: the half-life goes into the parity column, the record count into
        // the half-life, and the count comes from the next line's gamma record.
        {"a value missing: the record takes the next line",
         with("7 400.0 2.0 1.0 3.5e-9 1", "7 400.0 2.0 3.5e-9 1"),
         mode::command_line,
         0,
         {at + "9: the record of level ID 7 (ID, energy, spin, parity, half-life, records) takes values from line 10 "
               "too: a value missing on line 9 shifts every value after it (read as ID 7, energy 400 keV, spin 2, "
               "parity 3.5e-09, half-life 1 s, 0 records)",
          at + "9: parity 3.5e-09 of level ID 7 is not +1 or -1"}},
        {"gamma from a level to itself",
         with("0 5 20.0", "0 9 20.0"),
         mode::command_line,
         0,
         {at + "7: gamma of level ID 9 (250 keV, 4-) to itself, which leads nowhere: it takes "}},
    });
}

TEST(SlipWarnings, CountsWeightsAndTimeCut) {
    run_slips({
        {"level count 0",
         with("\n3\n", "\n0\n"),
         mode::command_line,
         0,
         {at + "4: the number of levels is 0: no level is read"}},
        {"a scheme of only slashes",
         "/\n/\n/\n",
         mode::command_line,
         0,
         {at + "1: the nucleus record gives no value for Z and N", at + "2: the number of decay channels is not given",
          at + "3: the number of levels is 0 (not given: a '/' or a null value)"}},
        {"negative weight",
         with("0 5 20.0", "0 5 -20.0"),
         mode::command_line,
         0,
         {at + "7: weight -20 of level ID 9's record to 5 is negative"}},
        {"weights adding up to zero",
         with("0 5 20.0\n1 1 80.0", "0 5 0\n1 1 0.0"),
         mode::command_line,
         0,
         {at + "6: the weights of level ID 9's 2 records add up to 0"}},
        {"weight not a number",
         with("0 5 20.0", "0 5 nan"),
         mode::command_line,
         0,
         {at + "7: weight nan of level ID 9's record to 5 is not a number"}},
        {"time cut read as a slash",
         with("26 30 1.0", "26 30 /"),
         mode::scheme_file,
         0,
         {"t.sch, line 1: the isomer time cut is not given (a '/' or a null value in its place) and is taken as 0 s"}},
        {"time cut read as a null value",
         with("26 30 1.0", "26 30,,"),
         mode::scheme_file,
         0,
         {"t.sch, line 1: the isomer time cut is not given"}},
        {"time cut taken from the next line",
         with("26 30 1.0", "26 30"),
         mode::scheme_file,
         0,
         {"t.sch, line 1: the isomer time cut is taken from line 2 (read as 1 s)"}},
    });
}

TEST(SlipWarnings, PathsAndSpinsTheRatesLeaveOut) {
    run_slips({
        // The README's scheme: the isomer's 20 % gamma goes to the short-lived 100 keV level.
        {"isomer decaying to a short-lived level below it",
         "26 30 1.0\n1\n1 1 -1 0.0\n3\n5 0.0 0.0 1.0 0.0 0\n7 100.0 2.0 1.0 3.5e-9 1\n0 5 1.0\n"
         "9 250.0 4.0 -1.0 600.0 2\n0 7 20.0\n1 1 80.0\n",
         mode::command_line,
         0,
         {at + "8: long-lived level ID 9 (250 keV, 4-) decays by gamma to short-lived levels below it (mostly level "
               "ID 7 (100 keV, 2+)) at 0.000231049 /s, 20% of its decay; the effective rates leave this path out, so "
               "its rates to the long-lived levels below come out too small; --all-paths counts it"}},
        {"levels of equal spin",
         with("7 400.0 2.0", "7 400.0 4.0"),
         mode::command_line,
         0,
         {at + "9: 1 gamma transition is between levels of equal spin J > 0, not given in the file (the first: level "
               "ID 7 (400 keV, 4+) to level ID 9 (250 keV, 4-))"}},
    });
}

// Every stop also names the file and the line on standard error; standard output keeps its message.
TEST(SlipWarnings, StopsNameTheLine) {
    run_slips({
        {"transition type 2",
         with("0 5 20.0", "2 5 20.0"),
         mode::command_line,
         1,
         {at + "7: transition type 2 in a record of level ID 9; a transition record starts with 0"}},
        {"reaction ID not defined",
         with("1 1 80.0", "1 3 80.0"),
         mode::command_line,
         1,
         {at + "8: level ID 9 decays through reaction ID 3, which no decay channel record defines"}},
        {"reaction ID 0",
         with("1 1 -1 0.0", "0 1 -1 0.0"),
         mode::command_line,
         1,
         {at + "3: decay channel with reaction ID 0"}},
        {"level ID used twice",
         with("7 400.0", "9 400.0"),
         mode::command_line,
         1,
         {at + "9: level ID 9 is already used by level 2 of the file"}},
        {"levels out of order",
         with("7 400.0", "7 200.0"),
         mode::command_line,
         1,
         {at + "9: level 3 of the file at 200 keV (line 9) is not above level 2 at 250 keV (line 6)"}},
        {"level record that cannot be read",
         with("7 400.0 2.0", "7 4x0.0 2.0"),
         mode::command_line,
         1,
         {at + "9: cannot read the record of level 3 of 3"}},
    });
}

// More than 20 warnings of one kind end with a count.
TEST(SlipWarnings, AFloodEndsWithACount) {
    std::string scheme = "26 30\n0\n25\n";
    for (int k = 0; k < 25; ++k)
        scheme += std::to_string(k + 1) + " " + std::to_string(10 * k) + " " + std::to_string(k) + " 0 " +
                  (k == 0 ? "0" : "1e-12") + " 0\n";
    temp_dir dir;
    const run_result r = run_case(dir, {"flood", scheme, mode::command_line, 0, {}});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> err = warning_lines(r.err);
    ASSERT_EQ(err.size(), 21u) << r.err;
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ(err[static_cast<std::size_t>(k)].rfind(
                      at + std::to_string(k + 4) + ": parity 0 of level ID " + std::to_string(k + 1), 0),
                  0u)
            << err[static_cast<std::size_t>(k)];
    EXPECT_EQ(err[20], "levels/t.sch: 5 more parities other than +1 or -1 not shown (25 in all)");
}

}  // namespace
