// --atlas with --export: every nuclide the atlas runs goes into one network directory,
// DIR/network, the nuclides that finish together taking turns at its lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "support/text_words.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines = test::lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The rows of a MESA table: everything from its row count on.
std::string mesa_rows(const std::string& table) { return table.substr(table.find("\n# T8 ")); }

TEST(AtlasExports, EveryNuclideOfTheAtlasLandsInOneNetworkDirectory) {
    temp_dir dir;
    dir.install_element_symbols();
    const std::string ripl = std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl/";
    dir.write("ripl/z013.dat", test::read_file_bytes(ripl + "z013.dat"));
    dir.write("ripl/z017.dat", test::read_file_bytes(ripl + "z017.dat"));
    const run_result r = run_binary(dir, {"--atlas=ripl", "--output=out", "--jobs=2", "--export=mesa,winnet"}, "", 300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("0 failed"), std::string::npos) << r.err;

    // The same nuclides exported one after another by ordinary --all-paths runs of the schemes the
    // atlas imported, with the atlas's policy: the same tables, and the same lines in the shared lists, in whatever
    // order the atlas's jobs finished.
    dir.mkdir("net");
    for (const char* nuclide : {"26Al", "34Cl"}) {
        dir.write(std::string(nuclide) + ".sch", dir.read(std::string("out/") + nuclide + "/" + nuclide + ".sch"));
        ASSERT_EQ(run_binary(dir, {"--all-paths", "--estimates=systematics", "--export=mesa,winnet", "--output=net",
                                   std::string(nuclide) + ".sch"})
                      .status,
                  0);
    }
    for (const char* table :
         {"r_al26-1_to_al26-2.dat", "r_al26-2_to_al26-1.dat", "r_cl34-1_to_cl34-2.dat", "r_cl34-2_to_cl34-1.dat"})
        EXPECT_EQ(mesa_rows(dir.read(std::string("out/network/") + table)),
                  mesa_rows(dir.read(std::string("net/") + table)))
            << table;
    auto without_scheme_lines = [](std::vector<std::string> lines) {
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.find("input scheme: ") != std::string::npos; }),
                    lines.end());
        return lines;
    };
    EXPECT_EQ(without_scheme_lines(sorted_lines(dir.read("out/network/rate_list.txt"))),
              without_scheme_lines(sorted_lines(dir.read("net/rate_list.txt"))));
    const std::vector<std::string> winnet = sorted_lines(dir.read("out/network/winnet_tabulated_rates.dat"));
    for (const char* header : {"      al-6 al*6", "      al*6 al-6", "      cl-4 cl*4", "      cl*4 cl-4"})
        EXPECT_TRUE(std::any_of(winnet.begin(), winnet.end(), [&](const std::string& l) {
            return l.rfind(header, 0) == 0;
        })) << header;
}

TEST(AtlasExports, AResumedAtlasExportsTheNuclidesCompletedWithoutExports) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z013.dat", test::read_file_bytes(std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl/z013.dat"));
    ASSERT_EQ(run_binary(dir, {"--atlas=ripl", "--output=out"}).status, 0);
    const std::string plain = dir.read("out/atlas.csv");
    // Asked for exports now: 26Al, complete without them, runs again and lands in the network.
    const run_result exporting = run_binary(dir, {"--atlas=ripl", "--output=out", "--export=csv"});
    ASSERT_EQ(exporting.status, 0) << exporting.err;
    EXPECT_NE(exporting.err.find("(1 run, 0 complete before"), std::string::npos) << exporting.err;
    bool exported = false;
    for (const std::string& file : dir.files()) exported = exported || file.rfind("out/network/", 0) == 0;
    EXPECT_TRUE(exported);
    // The same again: complete with these exports, nothing runs; the rows are those of the plain atlas.
    const run_result again = run_binary(dir, {"--atlas=ripl", "--output=out", "--export=csv"});
    EXPECT_NE(again.err.find("(0 run, 1 complete before"), std::string::npos) << again.err;
    const std::string csv = dir.read("out/atlas.csv");
    EXPECT_EQ(csv.substr(csv.find('\n')), plain.substr(plain.find('\n')));
}

TEST(AtlasExports, AnExportListTheAtlasCannotTakeEndsItBeforeAnyRun) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.write("ripl/z013.dat", test::read_file_bytes(std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl/z013.dat"));
    const run_result r = run_binary(dir, {"--atlas=ripl", "--output=out", "--export=mesa,bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown export format \"bogus\""), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("out"));
}

}  // namespace
}  // namespace isorates
