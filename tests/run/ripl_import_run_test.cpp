// The importer end to end: each of the eight example schemes, imported from its RIPL-3 block with
// the level count the example was made with, runs to exactly the same output files and console
// as the shipped scheme; and the command's errors leave standard output empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

const std::string root = ISORATES_SOURCE_DIR;

struct example {
    const char* nuclide;
    const char* file;
    const char* nmax;
};

const example examples[] = {
    {"26Al", "z013.dat", "40"},  {"34Cl", "z017.dat", "40"},  {"85Kr", "z036.dat", "60"},  {"113Cd", "z048.dat", "40"},
    {"115In", "z049.dat", "40"}, {"152Eu", "z063.dat", "60"}, {"176Lu", "z071.dat", "80"}, {"180Ta", "z073.dat", "112"},
};

// Runs `scheme` (its text) as NUCLIDE.sch in scheme-file mode in a fresh directory; returns the
// console followed by every output file, name and bytes.
std::string run_scheme(const std::string& nuclide, const std::string& scheme) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write(nuclide + ".sch", scheme);
    const run_result r = run_binary(dir, {nuclide + ".sch"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string all = "console:\n" + r.out;
    for (const std::string& file : dir.files())
        if (file.rfind("output/", 0) == 0) all += "\n--- " + file + "\n" + dir.read(file);
    return all;
}

TEST(RiplImportRun, ReproducesTheExamples) {
    for (const example& e : examples) {
        SCOPED_TRACE(e.nuclide);
        temp_dir dir;
        const run_result imported = run_binary(dir, {"--import-ripl=" + root + "/tests/input/ripl/" + e.file,
                                                     std::string("--nuclide=") + e.nuclide, "--nmax", e.nmax});
        ASSERT_EQ(imported.status, 0) << imported.err;
        const std::string shipped = read_file_bytes(root + "/examples/" + e.nuclide + ".sch");
        const std::string from_import = run_scheme(e.nuclide, imported.out);
        const std::string from_example = run_scheme(e.nuclide, shipped);
        EXPECT_GT(from_example.size(), 100000u);
        EXPECT_TRUE(from_import == from_example) << "outputs differ";
    }
}

TEST(RiplImportRun, ErrorsLeaveStandardOutputEmpty) {
    temp_dir dir;
    dir.write("z099.dat",
              " 252Es  252   99    2    0    2    2    0.000000    0.000000\n"
              "  1   0.000000   5.0 -1  4.000E+07  0 u                      5-  0\n"
              "  2   0.0x0000   1.0  1             0 u                      1+  0\n");
    const std::string z013 = root + "/tests/input/ripl/z013.dat";
    struct error_case {
        std::vector<std::string> args;
        const char* message;
    };
    const error_case cases[] = {
        {{"--import-ripl=" + z013, "--nuclide=27Al"}, "nuclide 27Al is not in this file (it holds: 26Al)"},
        {{"--import-ripl=z099.dat", "--nuclide=252Es"}, "z099.dat, line 3: level record: energy"},
        {{"--import-ripl=missing.dat", "--nuclide=26Al"}, "cannot open RIPL-3 file \"missing.dat\""},
        {{"--import-ripl=" + z013}, "--import-ripl needs --nuclide=NAME"},
        {{"--import-ripl=" + z013, "--nuclide=26Al", "--nmax=0"}, "--nmax=0: give a number of levels"},
        {{"--import-ripl=" + z013, "--nuclide=26Al", "--spin-policy=loose"}, "give ripl or strict"},
        {{"--import-ripl=" + z013, "--nuclide=26Al", "--time-cut=-1"}, "--time-cut=-1"},
        {{"--import-ripl=" + z013, "--nuclide=26Al", "x.sch"}, "takes no level scheme"},
        {{"--nuclide=26Al", "x.sch"}, "--nuclide goes with --import-ripl=FILE, not with a run"},
        {{"--import-ripl=" + z013, "--atlas=.", "--nuclide=26Al"}, "cannot be given together"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.message);
        const run_result r = run_binary(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Options of the importer change what is written: the time cut, and the strict spin policy
    // (34Cl's level 7 has a spin RIPL drew at random).
    const run_result strict = run_binary(dir, {"--import-ripl=" + root + "/tests/input/ripl/z017.dat", "--nuclide=34cl",
                                               "--spin-policy=strict", "--time-cut=60"});
    ASSERT_EQ(strict.status, 0) << strict.err;
    EXPECT_EQ(strict.out.substr(0, 9), "17 17 60 ");
    EXPECT_NE(strict.out.find("spin not experimentally unique"), std::string::npos);
    EXPECT_NE(strict.err.find("isorates: 34Cl from"), std::string::npos);
}

}  // namespace
}  // namespace isorates::test
