// One network directory for many nuclei: --output=DIR in every mode, and exports of several runs
// into one directory that add up (rate_list.txt and the WinNet set) without losing a line of
// another nucleus, and that give the same bytes when a nucleus is exported again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exports/exports.hpp"
#include "support/run_binary.hpp"
#include "support/text_words.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;
using test::lines_of;


// The lines of `text` that do not start with any of `prefixes`.
std::vector<std::string> lines_without(const std::string& text, const std::vector<std::string>& prefixes) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(text)) {
        std::string bare = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return bare.rfind(p, 0) == 0; }))
            kept.push_back(line);
    }
    return kept;
}

// WinNet's view of its set: per rate (header) the rate it reads at T9, log-linear between grid
// temperatures and clamped outside.
struct winnet_view {
    std::vector<double> grid;
    std::map<std::string, std::vector<double>> rates;  // header -> values
    double reads(const std::string& header, double t9) const {
        const std::vector<double>& v = rates.at(header);
        if (t9 <= grid.front()) return v.front();
        if (t9 >= grid.back()) return v.back();
        const std::size_t k = static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), t9) - grid.begin());
        return winnet_between(grid[k - 1], v[k - 1], grid[k], v[k], t9);
    }
};

winnet_view read_view(const temp_dir& dir, const std::string& net) {
    winnet_view view;
    view.grid = parse_export_grid(dir.read(net + "/" + winnet_temperatures_name), "t");
    const std::vector<std::string> lines = lines_of(dir.read(net + "/" + winnet_rates_name));
    for (std::size_t at = 2; at + 1 < lines.size(); at += 2) {
        std::istringstream in(lines[at + 1]);
        std::vector<double>& values = view.rates[lines[at]];
        for (double v; in >> v;) values.push_back(v);
        EXPECT_EQ(values.size(), view.grid.size()) << lines[at];
    }
    return view;
}

struct network_dir {
    temp_dir dir;
    network_dir() {
        dir.install_element_symbols();
        dir.mkdir("net");
        for (const char* nucleus : {"26Al", "34Cl", "85Kr", "176Lu", "180Ta"})
            dir.write(std::string(nucleus) + ".sch",
                      test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" /
                                            (std::string(nucleus) + ".sch")));
    }
    run_result add(const std::string& nucleus, bool all_paths = false) const {
        std::vector<std::string> args = {"--export=mesa,winnet", "--output=net", nucleus + ".sch"};
        if (all_paths) args.insert(args.begin(), "--all-paths");
        return run_binary(dir, args);
    }
    std::map<std::string, std::string> exports() const {
        std::map<std::string, std::string> files;
        for (const std::string& file : dir.files())
            if (file.rfind("net/r_", 0) == 0 || file == "net/rate_list.txt" || file.rfind("net/winnet_", 0) == 0)
                files[file] = dir.read(file);
        return files;
    }
};

TEST(NetworkDirectory, FiveNucleiAddUpAndExportingOneAgainChangesOnlyItsLines) {
    network_dir net;
    const std::vector<std::string> nuclei = {"26Al", "34Cl", "85Kr", "176Lu", "180Ta"};
    for (const std::string& nucleus : nuclei) {
        const run_result r = net.add(nucleus);
        ASSERT_EQ(r.status, 0) << nucleus << ": " << r.err;
    }
    const std::string list = net.dir.read("net/rate_list.txt");
    for (const char* species : {"al26", "cl34", "kr85", "lu176", "ta180"}) {
        const std::string rate = std::string("r_") + species + "-1_to_" + species + "-2";
        EXPECT_NE(list.find("\n" + rate + " '" + rate + ".dat'\n"), std::string::npos) << species;
        EXPECT_TRUE(net.dir.exists("net/" + rate + ".dat")) << species;
        EXPECT_NE(net.dir.read("net/winnet_tabulated_temperatures.dat").find(std::string("# ") + species + ": method: standard"),
                  std::string::npos) << species;
    }

    // 26Al again: computed now at the temperatures the others added too; once more, the same bytes.
    ASSERT_EQ(net.add("26Al").status, 0);
    const auto before = net.exports();
    ASSERT_EQ(net.add("26Al").status, 0);
    const auto same = net.exports();
    ASSERT_EQ(same.size(), before.size());
    for (const auto& [file, content] : before) EXPECT_TRUE(same.at(file) == content) << file;
    EXPECT_EQ(net.dir.read("net/rate_list.txt"), list);
    const winnet_view view = read_view(net.dir, "net");
    EXPECT_EQ(view.rates.size(), 10u);
    for (const char* header : {"al-6 al*6", "cl-4 cl*4", "kr-5 kr*5", "lu-76lu*76", "ta-80ta*80"})
        EXPECT_TRUE(std::any_of(view.rates.begin(), view.rates.end(),
                                [&](const auto& rate) { return rate.first.find(header) != std::string::npos; }))
            << header;

    // 34Cl with the other method: its lines change; every other nucleus keeps its MESA tables and
    // rate_list.txt lines byte for byte, and WinNet reads the very same rates for it at every
    // temperature of the old grid and between them.
    ASSERT_EQ(net.add("34Cl", true).status, 0);
    const auto after = net.exports();
    for (const auto& [file, content] : before)
        if (file.rfind("net/r_", 0) == 0 && file.find("cl34") == std::string::npos) {
            EXPECT_TRUE(after.at(file) == content) << file;
        }
    EXPECT_EQ(lines_without(after.at("net/rate_list.txt"), {"! cl34: ", "r_cl34-"}),
              lines_without(before.at("net/rate_list.txt"), {"! cl34: ", "r_cl34-"}));
    EXPECT_EQ(lines_without(after.at("net/winnet_tabulated_temperatures.dat"), {"# cl34: ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}),
              lines_without(before.at("net/winnet_tabulated_temperatures.dat"), {"# cl34: ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_NE(after.at("net/winnet_tabulated_temperatures.dat").find("# cl34: method: all-paths"), std::string::npos);
    const winnet_view again = read_view(net.dir, "net");
    EXPECT_EQ(again.rates.size(), view.rates.size());
    std::vector<double> probes = view.grid;
    for (std::size_t k = 1; k < view.grid.size(); ++k) probes.push_back((view.grid[k - 1] + view.grid[k]) / 2);
    for (const auto& [header, values] : view.rates) {
        if (header.find("cl-4") != std::string::npos) continue;
        for (double t9 : probes) {
            const double old_rate = view.reads(header, t9), new_rate = again.reads(header, t9);
            ASSERT_NEAR(new_rate, old_rate, 1e-9 * old_rate) << header << " at T9 " << t9;
        }
    }
}

// The files go where --output says in every mode; without it, where the mode puts them.
TEST(NetworkDirectory, OutputOptionTakesTheFilesOfEveryMode) {
    struct mode_case {
        std::vector<std::string> args;
        std::string written;  // a file that must appear
    };
    for (const mode_case& c : std::vector<mode_case>{
             {{"--output=net", "26Al.sch"}, "net/general_information.txt"},
             {{"--output=net/", "run.ini"}, "net/general_information.txt"},
             {{"-", "26Al.sch", "1", "x", "--output", "net"}, "net/general_information.txt"},
             {{"26Al.sch"}, "output/general_information.txt"},
             {{"-", "26Al.sch", "1", "x"}, "output/x/general_information.txt"},
         }) {
        temp_dir dir;
        dir.install_element_symbols();
        for (const char* d : {"net", "output/x", "levels", "in"}) dir.mkdir(d);
        const std::string scheme = test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/26Al.sch");
        for (const char* place : {"26Al.sch", "levels/26Al.sch", "in/26Al.sch"}) dir.write(place, scheme);
        dir.write("run.ini", "'in/'\n26Al.sch\n1.0\n");
        const run_result r = run_binary(dir, c.args);
        ASSERT_EQ(r.status, 0) << c.written << ": " << r.err;
        EXPECT_TRUE(dir.exists(c.written)) << c.written;
        for (const char* other : {"net/general_information.txt", "output/general_information.txt",
                                  "output/x/general_information.txt", "in/general_information.txt"})
            if (other != c.written) {
                EXPECT_FALSE(dir.exists(other)) << c.written << " and " << other;
            }
    }
}

// A WinNet set that is not whole, or not one, is not merged into: status 2 naming the file, and
// every file as it was.
TEST(NetworkDirectory, AWinnetSetThatCannotBeAddedToEndsTheRunAndKeepsEveryFile) {
    struct set_case {
        std::string rates, temperatures;  // "-": missing
        const char* message;
    };
    for (const set_case& c : std::vector<set_case>{
             {"1\n\n", "-", "winnet_tabulated_rates.dat stands there without winnet_tabulated_temperatures.dat"},
             {"-", "0.1 1\n", "winnet_tabulated_temperatures.dat stands there without winnet_tabulated_rates.dat"},
             {"1\n\n     xx-1 xx*1                            isorw    -1.00000e-01\n 1e-3 2e-3 3e-3\n", "0.1 1\n",
              "holds a rate (xx-1 -> xx*1) with 3 values on a grid of 2"},
             {"rates\n", "0.1 1\n", "does not start with chapter 1 and a blank line"},
         }) {
        network_dir net;
        if (c.rates != "-") net.dir.write(std::string("net/") + winnet_rates_name, c.rates);
        if (c.temperatures != "-") net.dir.write(std::string("net/") + winnet_temperatures_name, c.temperatures);
        net.dir.write("net/rate_list.txt", "! mine\nr_x 'x.dat'\n");
        const auto before = net.exports();
        const run_result r = net.add("26Al");
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(net.exports() == before) << c.message;
    }
}

}  // namespace
}  // namespace isorates
