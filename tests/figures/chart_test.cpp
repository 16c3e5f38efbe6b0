// The chart script of an atlas, rendered with the python3 and matplotlib CI installs, for the
// atlas of the RIPL files the tests carry (with a failed row and one whose ground state is
// short-lived added, so that every mark is drawn) and for an atlas without rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "figures/figures.hpp"
#include "chart/atlas_table.hpp"
#include "support/run_binary.hpp"

namespace isorates::test {
namespace {

// An interpreter with matplotlib and numpy: Debian's first, then the one on PATH; empty if none.
std::string python_with_matplotlib() {
    for (const char* candidate : {"/usr/bin/python3", "python3"})
        if (std::system((std::string(candidate) + " -c 'import matplotlib, numpy' >/dev/null 2>&1").c_str()) == 0)
            return candidate;
    return {};
}

// Runs chart.py in `directory` (PNG only) with warnings as errors; its standard error.
std::string render_chart(const std::string& python, const std::filesystem::path& directory, int& status) {
    const std::string err = (directory / "chart.err").string();
    status = std::system(("cd '" + directory.string() + "' && " + python +
                          " -W error -W 'ignore::UserWarning:pyparsing' chart.py png 2>'" + err + "' >/dev/null")
                             .c_str());
    return read_file_bytes(err);
}

TEST(ChartScript, RendersTheAtlasOfTheTestLibraryAndAnEmptyOne) {
    const std::string python = python_with_matplotlib();
    if (python.empty()) GTEST_SKIP() << "no python3 with matplotlib and numpy (apt-get install python3-matplotlib)";
    temp_dir dir;
    dir.install_element_symbols();
    const run_result r = run_binary(dir,
                                    {"--atlas=" + std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl",
                                     "--output=out", "--nmax=20", "--figures", "--highlight=5:40"},
                                    "", 300);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Figure script: out/atlas_chart.py\n"), std::string::npos) << r.err;
    const std::string written = dir.read("out/atlas_chart.py");
    // The script is the template as it stands; what this atlas chose is in its data file.
    EXPECT_EQ(written.find("atlas.csv"), std::string::npos);
    const std::string data = dir.read("out/atlas_chart.json");
    EXPECT_NE(data.find("\"highlight\": [5, 40]"), std::string::npos) << data;
    EXPECT_NE(data.find("\"csv\": \"atlas.csv\""), std::string::npos) << data;
    std::string csv = dir.read("out/atlas.csv");
    atlas_row failed;
    failed.nuclide = "150Pm";
    failed.z = 61;
    failed.n = 89;
    failed.status = "failed";
    failed.message = "a fault, for the mark";
    atlas_row short_lived = failed;
    short_lived.nuclide = "151Pm";
    short_lived.n = 90;
    short_lived.status = "ok";
    short_lived.isomer_kev = "100.000";
    short_lived.message = "the ground state is not long-lived (half-life below the time cut)";
    csv += atlas_csv_line(failed) + atlas_csv_line(short_lived);

    struct chart_case {
        const char* name;
        std::string rows;
    };
    for (const chart_case& c : {chart_case{"library", csv}, chart_case{"empty", atlas_csv_header()}}) {
        SCOPED_TRACE(c.name);
        dir.write(std::string(c.name) + "/atlas.csv", c.rows);
        dir.write(std::string(c.name) + "/chart.py", written);
        dir.write(std::string(c.name) + "/chart.json", data);
        int status = -1;
        const std::string err = render_chart(python, dir.path() / c.name, status);
        EXPECT_EQ(status, 0) << err;
        EXPECT_EQ(err, "");
        EXPECT_GT(std::filesystem::file_size(dir.path() / c.name / "chart.png"), 10000u);
    }
}

TEST(ChartScript, HighlightNeedsFiguresAndARange) {
    temp_dir dir;
    dir.install_element_symbols();
    const std::string ripl = "--atlas=" + std::string(ISORATES_SOURCE_DIR) + "/tests/input/ripl";
    struct refused {
        std::vector<std::string> arguments;
        const char* says;
    };
    for (const refused& c : {refused{{ripl, "--output=out", "--highlight=8:30"}, "give it with --figures"},
                             refused{{ripl, "--output=out", "--figures", "--highlight=30:8"}, "--highlight=\"30:8\""},
                             refused{{"--highlight=8:30", "26Al.sch"}, "--highlight goes with --atlas=DIR"}}) {
        const run_result r = run_binary(dir, c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(dir.exists("out"));
    }
}

}  // namespace
}  // namespace isorates::test
