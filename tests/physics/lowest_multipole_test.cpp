// --lowest-multipole in whole runs: the 26Al M1 between the 1851 keV and the 1058 keV 1+ levels,
// which the file does not give, is estimated in closed form instead of counting as zero; a scheme
// without equal spins runs byte for byte as without the option.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "physics/example_runs.hpp"
#include "textio/record.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

// Runs the binary in a fresh directory (element symbols and an output folder) with the options
// placed before the scheme file name, and returns the Weisskopf log it writes. A nonzero exit
// status fails the test, but the log is still read.
std::string weisskopf_log(const std::string& scheme_text, const std::vector<std::string>& options) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("s.sch", scheme_text);
    std::vector<std::string> args = options;
    args.push_back("s.sch");
    const run_result r = run_binary(dir, args);
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.read("output/weisskopf_approximation.txt");
}

TEST(LowestMultipole, Al26M1Between1851And1058KeV) {
    const std::string scheme = test::read_file_bytes(test::example_scheme("26Al"));
    // Closed-form M1 rate for A = 26 over the gap 1850.620 - 1057.739 = 792.881 keV.
    const double m1 = test::weisskopf(26, 1850.620 - 1057.739, 1, false);
    const std::string with = weisskopf_log(scheme, {"--lowest-multipole"});
    const std::string without = weisskopf_log(scheme, {});
    // Level 6 (1850.62 keV 1+) to level 4 (1057.739 keV 1+).
    const std::string head = record()
                                 .text("Will assume Weisskopf approximation for transition of state")
                                 .integer(6)
                                 .text(" to state")
                                 .integer(4)
                                 .line();
    const std::size_t at = with.find(head);
    ASSERT_NE(at, std::string::npos);
    // Takes the line right after the header, up to and including its newline. Its length is the
    // newline position + 1 - start.
    const std::string half_life_line =
        with.substr(at + head.size(), with.find('\n', at + head.size()) + 1 - at - head.size());
    // The half-life is the number after the line's first colon.
    const double half_life = std::strtod(half_life_line.substr(half_life_line.find(':') + 1).c_str(), nullptr);
    EXPECT_NEAR(half_life / (test::ln2 / m1), 1.0, 1e-9) << half_life_line;
    // Without the option, the same transition is logged with an infinite half-life, since its rate
    // counts as zero.
    EXPECT_NE(without.find(head + record().text("Weisskopf - half life time:").real(HUGE_VAL).text(" s").line()),
              std::string::npos);
}

TEST(LowestMultipole, NoEqualSpinsNoChange) {
    temp_dir plain, option;
    // The three levels have spins 0, 4 and 2, so no two are equal and the option has nothing to
    // estimate.
    const std::string scheme =
        "26 30 1.0\n1\n1 1 -1 0.0\n3\n5 0.0 0.0 1.0 0.0 0\n9 250.0 4.0 -1.0 600.0 2\n0 5 20.0\n1 1 80.0\n"
        "7 400.0 2.0 1.0 3.5e-9 1\n0 5 1.0\n";
    for (temp_dir* dir : {&plain, &option}) {
        dir->install_element_symbols();
        dir->mkdir("output");
        dir->write("s.sch", scheme);
    }
    const run_result a = run_binary(plain, {"s.sch"});
    const run_result b = run_binary(option, {"--lowest-multipole", "s.sch"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    // This is an ASSERT so that the contents are compared only when both runs wrote the same set
    // of files.
    ASSERT_EQ(plain.files(), option.files());
    for (const std::string& file : plain.files()) EXPECT_EQ(plain.read(file), option.read(file)) << file;
}

}  // namespace
}  // namespace isorates
