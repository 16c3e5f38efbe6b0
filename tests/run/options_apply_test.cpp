// Every option given is used, or the command line is refused: an option the mode would not use,
// two modes at once, or an empty value end with status 2 naming the option, before anything is
// read or written. Arguments a run does not read are kept as they always were, with a warning.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

// Test inputs are found under the source directory, not the temporary working directory.
const std::string root = ISORATES_SOURCE_DIR;

TEST(OptionsApply, AnOptionTheModeDoesNotUseIsRefusedAndNothingIsWritten) {
    const std::string ripl = root + "/tests/input/ripl";
    struct refused_case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each message is a part of the diagnostic: a mode mismatch, two modes at once, an empty
    // value, a grid file that is missing, or an option of one value given twice.
    const refused_case cases[] = {
        {{"--import-ripl=" + ripl + "/z013.dat", "--nuclide=26Al", "--export=csv"},
         "--export goes with a run or --atlas=DIR, not with --import-ripl=FILE"},
        {{"--import-ripl=" + ripl + "/z013.dat", "--nuclide=26Al", "--all-paths"},
         "--all-paths goes with a run or --atlas=DIR, not with --import-ripl=FILE"},
        {{"--check", "s.sch", "--atlas=" + ripl, "--export=bogus"}, "--check and --atlas cannot be given together"},
        {{"--check", "s.sch", "--export-grid=g.txt"},
         "--export-grid goes with a run or --atlas=DIR, not with --check SCHEME"},
        {{"--atlas=" + ripl, "--output=out", "--time-cut=5"},
         "--time-cut goes with --check SCHEME or --import-ripl=FILE"},
        {{"--export=", "s.sch"}, "option --export is given an empty value"},
        {{"--output", "", "--atlas=" + ripl}, "option --output is given an empty value"},
        {{"--jobs=2", "s.sch"}, "--jobs goes with --atlas=DIR, not with a run"},
        {{"--atlas=" + ripl, "--output=out", "--export=mesa,csv", "--export-grid=missing.txt"}, "missing.txt"},
        {{"--atlas=" + ripl, "--output=out", "--export-grid=g.txt"}, "--export-grid needs --export=LIST"},
        {{"--output=out", "--check", "s.sch"}, "--output goes with a run or --atlas=DIR, not with --check SCHEME"},
        // An option of one value given twice would take the last and drop the first unseen.
        {{"s.sch", "--structure=a.structure", "--structure=b.structure"}, "option --structure is given more than once"},
        {{"--uncertainty=10", "s.sch", "--uncertainty", "20"}, "option --uncertainty is given more than once"},
        {{"s.sch", "--figures", "--figures-kt=30", "--figures-kt=30"}, "option --figures-kt is given more than once"},
        {{"s.sch", "--sensitivity", "--sensitivity=30"}, "option --sensitivity is given more than once"},
        {{"--atlas=" + ripl, "--output=out", "--output=output"}, "option --output is given more than once"},
    };
    for (const refused_case& c : cases) {
        SCOPED_TRACE(c.message);
        temp_dir dir;
        dir.install_element_symbols();
        // The directory holds everything a run needs, so each refusal comes from the command line
        // alone.
        dir.mkdir("output");
        dir.mkdir("out");
        dir.write("s.sch", read_file_bytes(root + "/examples/26Al.sch"));
        const std::vector<std::string> before = dir.files();
        const run_result r = run_binary(dir, c.args);
        EXPECT_EQ(r.status, 2);
        // A refused command line prints nothing on standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The listing before and after must match: the refusal wrote nothing.
        EXPECT_EQ(dir.files(), before);
    }
}

TEST(OptionsApply, ArgumentsARunDoesNotReadAreNamedAndTheRunIsUnchanged) {
    struct unread_case {
        std::vector<std::string> plain, extra;
        const char* warning;
    };
    // A scheme file reads no further arguments, and the command-line mode reads only four; the
    // extra ones are named in the warning.
    const unread_case cases[] = {
        {{"s.sch"},
         {"s.sch", "0.1"},
         "isorates: warning: argument \"0.1\" not read: a level scheme file is read alone"},
        {{"-", "s.sch", "60", "r"},
         {"-", "s.sch", "60", "r", "x", "y"},
         "isorates: warning: arguments \"x\" \"y\" not read: the command-line mode reads - SCHEME CUT DIR"},
    };
    for (const unread_case& c : cases) {
        SCOPED_TRACE(c.warning);
        std::vector<std::string> outputs;
        // Runs the same case with and without the extra arguments; pointers let the warning check
        // tell the two runs apart.
        for (const auto* args : {&c.plain, &c.extra}) {
            temp_dir dir;
            dir.install_element_symbols();
            // The command-line mode reads its scheme from levels/ and writes under output/r.
            dir.mkdir("output/r");
            dir.mkdir("levels");
            dir.write("s.sch", read_file_bytes(root + "/examples/26Al.sch"));
            dir.write("levels/s.sch", read_file_bytes(root + "/examples/26Al.sch"));
            const run_result r = run_binary(dir, *args);
            ASSERT_EQ(r.status, 0) << r.err;
            // The warning must appear exactly in the run with the extra arguments.
            EXPECT_EQ(r.err.find(c.warning) != std::string::npos, args == &c.extra) << r.err;
            // Standard output and every file under output/ are gathered with a header each;
            // standard error is left out, since only the warning should differ.
            std::string all = r.out;
            for (const std::string& file : dir.files())
                if (file.rfind("output/", 0) == 0) all += "\n--- " + file + "\n" + dir.read(file);
            outputs.push_back(all);
        }
        // Both runs must give identical output, so the extra arguments change nothing.
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

}  // namespace
}  // namespace isorates::test
