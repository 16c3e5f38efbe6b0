// The MESA weak-rate tables (--export=mesa-weak) read back with HDF5's own h5dump: the datasets
// MESA reads, and the decay of each long-lived state into each product as the CSV export gives it
// at the same temperatures, to 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exports/exports.hpp"
#include "support/run_binary.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

constexpr double kt_per_t9 = 86.17333262;

// Runs `h5dump --version` through the shell with its output discarded; a zero exit status counts
// as installed, so a machine without the tool skips the test instead of failing it.
bool have_h5dump() { return std::system("h5dump --version > /dev/null 2>&1") == 0; }

// One dataset of an HDF5 file, as h5dump prints it with full precision.
std::vector<double> h5dump(const std::filesystem::path& file, const std::string& dataset) {
    // `-y` drops array indices, `-w 0` turns off line wrapping and `-m %.17g` prints 17
    // significant digits, so each double reads back exactly and the grids can be compared with
    // EXPECT_EQ. The path is single-quoted for the shell.
    const std::string command = "h5dump -y -w 0 -m %.17g -d /" + dataset + " '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run h5dump");
    std::string text;
    char block[65536];
    // The whole output is read before pclose, which waits for the process; on a nonzero status the
    // captured text goes into the error.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) text.append(block, n);
    if (::pclose(pipe) != 0)
        throw std::runtime_error("h5dump failed on " + file.string() + " /" + dataset + ":\n" + text);
    const std::size_t data = text.find("DATA {");
    if (data == std::string::npos) throw std::runtime_error("no DATA in h5dump's output");
    // Takes the text between "DATA {" (6 characters) and the next '}'. For example, "DATA {\n 0.1,
    // 0.2\n}" gives the words "0.1," and "0.2"; the trailing comma is dropped before parsing, and
    // values come out in storage order.
    std::istringstream in(text.substr(data + 6, text.find('}', data) - data - 6));
    std::vector<double> values;
    for (std::string word; in >> word;) {
        if (word.back() == ',') word.pop_back();
        values.push_back(std::strtod(word.c_str(), nullptr));
    }
    return values;
}

// A temporary directory holding element symbols, an empty output directory and a copy of the
// example 176Lu scheme, which each test starts from.
struct lu176 {
    temp_dir dir;
    lu176() {
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("176Lu.sch",
                  test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/176Lu.sch"));
    }
};

TEST(MesaWeak, TablesReadBackWithH5dumpAgreeWithTheCsvExportAtTheirTemperatures) {
    if (!hdf5_available()) GTEST_SKIP() << "built without HDF5";
    if (!have_h5dump()) GTEST_SKIP() << "h5dump (hdf5-tools) is not installed";
    lu176 lu;
    const run_result r = run_binary(lu.dir, {"--all-paths", "--export=mesa-weak", "176Lu.sch"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string list = lu.dir.read("output/weak_rate_list.txt");
    // Two long-lived states, beta- to 176Hf and EC to 176Yb: MESA's names, wk-minus for beta-.
    struct table_case {
        const char* rate;
        const char* csv_key;  // decay <level> <product> in the CSV
        bool decays;          // the ground state has no EC of its own, nor through short-lived levels
    };
    const std::vector<table_case> cases = {{"r_lu176-1_wk-minus_hf176", "decay 1 176Hf", true},
                                           {"r_lu176-1_wk_yb176", "decay 1 176Yb", false},
                                           {"r_lu176-2_wk-minus_hf176", "decay 2 176Hf", true},
                                           {"r_lu176-2_wk_yb176", "decay 2 176Yb", true}};
    const std::filesystem::path out = lu.dir.path() / "output";
    // The first table's temperatures become the reference grid: more than 200 points from 2e-4 to
    // 20, which every other table must match exactly.
    const std::vector<double> t9 = h5dump(out / (std::string(cases[0].rate) + ".h5"), "T9s");
    ASSERT_GT(t9.size(), 200u);
    EXPECT_NEAR(t9.front(), 2e-4, 1e-15);
    EXPECT_NEAR(t9.back(), 20, 1e-12);

    // The CSV export at exactly those temperatures.
    std::ostringstream grid;
    grid.precision(17);
    for (double t : t9) grid << t << ' ';
    lu.dir.write("grid.txt", grid.str() + "\n");
    lu.dir.mkdir("csv");
    ASSERT_EQ(run_binary(lu.dir, {"--all-paths", "--export=csv", "--export-grid=grid.txt", "--output=csv", "176Lu.sch"})
                  .status,
              0);
    std::map<std::string, std::map<double, double>> csv;
    std::istringstream rows(lu.dir.read("csv/176Lu_effective_rates.csv"));
    for (std::string line; std::getline(rows, line);) {
        // Skips blank lines, comment lines and the header row starting with "method,".
        if (line.empty() || line[0] == '#' || line.rfind("method,", 0) == 0) continue;
        // method, kT_keV, quantity, from_id, from_keV, to, to_keV, T9, rate_per_s, valid
        std::vector<std::string> cells;
        std::stringstream in(line);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        // Only all-paths rows are kept, keyed "quantity from_id to" (for example "decay 1 176Hf")
        // and then by T9, giving the rate per second.
        if (cells.at(0) == "all-paths")
            csv[cells[2] + " " + cells[3] + " " + cells[5]][std::strtod(cells[7].c_str(), nullptr)] =
                std::strtod(cells[8].c_str(), nullptr);
    }

    for (const table_case& c : cases) {
        // rate_list.txt must name each rate with its .h5 file on a line of its own.
        EXPECT_NE(list.find(std::string("\n") + c.rate + " '" + c.rate + ".h5'\n"), std::string::npos) << c.rate;
        const std::filesystem::path file = out / (std::string(c.rate) + ".h5");
        EXPECT_EQ(h5dump(file, "T9s"), t9) << c.rate;
        // Two density points, 0 and 14, so each table holds two values per temperature: entries 2k
        // and 2k+1 belong to T9 index k.
        EXPECT_EQ(h5dump(file, "lYeRhos"), (std::vector<double>{0, 14})) << c.rate;
        const std::vector<double> ldecay = h5dump(file, "ldecay");
        ASSERT_EQ(ldecay.size(), 2 * t9.size()) << c.rate;
        // Capture and neutrino tables must hold only -100, which is the value written where there
        // is no rate.
        for (const char* empty : {"lcapture", "lneutrino"})
            EXPECT_EQ(h5dump(file, empty), std::vector<double>(2 * t9.size(), -100.0)) << c.rate << " " << empty;
        const auto& direct = csv.at(c.csv_key);
        int compared = 0;
        for (std::size_t k = 0; k < t9.size(); ++k) {
            EXPECT_EQ(ldecay[2 * k], ldecay[2 * k + 1]) << c.rate;  // no dependence on density
            const double rate = direct.at(t9[k]);
            // A CSV rate below 1e-99 must appear as -100. Any other rate must match 10^ldecay to a
            // relative 1e-6.
            if (rate < 1e-99) {
                EXPECT_EQ(ldecay[2 * k], -100.0) << c.rate << " T9 " << t9[k];
                continue;
            }
            ASSERT_NEAR(std::pow(10.0, ldecay[2 * k]) / rate, 1.0, 1e-6) << c.rate << " T9 " << t9[k];
            ++compared;
        }
        // A decaying case needs more than 200 compared temperatures; the ground state's EC case
        // must have none.
        if (c.decays) {
            EXPECT_GT(compared, 200) << c.rate;
        } else {
            EXPECT_EQ(compared, 0) << c.rate;
        }
    }

    // Exported again: the same bytes (no time stamps in the objects).
    const std::string before = lu.dir.read(std::string("output/") + cases[0].rate + ".h5");
    ASSERT_EQ(run_binary(lu.dir, {"--all-paths", "--export=mesa-weak", "176Lu.sch"}).status, 0);
    EXPECT_TRUE(lu.dir.read(std::string("output/") + cases[0].rate + ".h5") == before);
}

TEST(MesaWeak, ABuildWithoutHdf5SaysSoBeforeAnythingIsWritten) {
    // Runs only in a build without HDF5; it expects status 2, the install message, and the same
    // list of files as before the run.
    if (hdf5_available()) GTEST_SKIP() << "built with HDF5";
    lu176 lu;
    const auto before = lu.dir.files();
    const run_result r = run_binary(lu.dir, {"--export=mesa,mesa-weak", "176Lu.sch"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("this build of isorates has no HDF5: install libhdf5-dev"), std::string::npos) << r.err;
    EXPECT_EQ(lu.dir.files(), before);
}

}  // namespace
}  // namespace isorates
