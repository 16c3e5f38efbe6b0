// The isomer time cut through every way a run takes it (command-line argument, a scheme file's
// first record, an init file's third record, --check, --check --time-cut, --import-ripl
// --time-cut, --atlas --min-half-life): a cut that is not a finite number above 0 would make no
// level long-lived (below 0, NaN, infinity) and give tables of rate 0 and half-life infinity with
// status 0. It ends the run with status 2, naming where the value stands, before a file is
// touched: the results of an earlier run stay as they were.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reliability/reliability_support.hpp"
#include "textio/run_outcome.hpp"
#include "support/run_binary.hpp"
#include "support/small_scheme.hpp"

namespace isorates::test {
namespace {

const std::string root = ISORATES_SOURCE_DIR;

// The small scheme with `cut` as the third value of its first record.
std::string scheme_with_cut(const std::string& cut) { return "26 30 " + cut + "\n" + small_scheme.substr(6); }

struct cut_path {
    const char* what;
    // Lays out the directory for a run with time cut `cut`; returns the arguments.
    std::function<std::vector<std::string>(const temp_dir&, const std::string& cut)> prepare;
    std::string where;  // what the message names: source and line, or the option
};

TEST(TimeCutRun, EveryPathRefusesACutThatIsNotAFiniteNumberAboveZero) {
    const std::vector<cut_path> paths = {
        {"command-line argument",
         [](const temp_dir& d, const std::string& cut) {
             d.write("levels/t.sch", small_scheme);
             return std::vector<std::string>{"-", "t.sch", cut, "r"};
         },
         "command-line argument 3 (isomer time cut), line 1: isomer time cut "},
        {"first record of a scheme file",
         [](const temp_dir& d, const std::string& cut) {
             d.write("t.sch", scheme_with_cut(cut));
             return std::vector<std::string>{"t.sch", "--output=output/r/"};
         },
         "t.sch, line 1: isomer time cut "},
        {"third record of an init file",
         [](const temp_dir& d, const std::string& cut) {
             d.write("output/r/t.sch", small_scheme);
             d.write("t.ini", "'output/r/'\n't.sch'\n" + cut + "\n");
             return std::vector<std::string>{"t.ini"};
         },
         "t.ini, line 3: isomer time cut "},
        {"--check, the cut from the scheme",
         [](const temp_dir& d, const std::string& cut) {
             d.write("t.sch", scheme_with_cut(cut));
             return std::vector<std::string>{"--check", "t.sch"};
         },
         "t.sch, line 1: isomer time cut "},
        {"--check --time-cut",
         [](const temp_dir& d, const std::string& cut) {
             d.write("t.sch", small_scheme);
             return std::vector<std::string>{"--check", "t.sch", "--time-cut=" + cut};
         },
         "--time-cut="},
        {"--import-ripl --time-cut",
         [](const temp_dir&, const std::string& cut) {
             return std::vector<std::string>{"--import-ripl=" + root + "/tests/input/ripl/z013.dat", "--nuclide=26Al",
                                             "--time-cut=" + cut};
         },
         "--time-cut="},
        {"--atlas --min-half-life",
         [](const temp_dir& d, const std::string& cut) {
             d.write("ripl/z013.dat", read_file_bytes(root + "/tests/input/ripl/z013.dat"));
             return std::vector<std::string>{"--atlas=ripl", "--output=atlas", "--min-half-life=" + cut};
         },
         "--min-half-life="},
    };
    for (const cut_path& path : paths) {
        SCOPED_TRACE(path.what);
        // An earlier run with a cut of 1 s leaves its results; then the same run again with each
        // cut that is refused. The command-line and init-file runs write into output/r/.
        temp_dir dir;
        prepare_run(dir, small_scheme);
        dir.mkdir("atlas");
        const run_result earlier = run_binary(dir, path.prepare(dir, "1"));
        ASSERT_EQ(earlier.status, 0) << earlier.err;
        for (const char* cut : {"-1", "nan", "inf", "-inf", "0", "1e999"}) {
            SCOPED_TRACE(cut);
            path.prepare(dir, cut);
            const std::map<std::string, std::string> before = snapshot(dir);
            const run_result r = run_binary(dir, path.prepare(dir, cut));
            EXPECT_EQ(r.status, exit_failed) << r.out << r.err;
            EXPECT_NE(r.err.find(path.where), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("above 0"), std::string::npos) << r.err;
            EXPECT_EQ(snapshot(dir), before);
        }
    }
}

}  // namespace
}  // namespace isorates::test
