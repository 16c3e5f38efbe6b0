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
#include "support/small_scheme.hpp"
#include "support/text_words.hpp"

namespace isorates {
namespace {

using test::lines_of;
using test::run_binary;
using test::run_result;
using test::temp_dir;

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
        args.insert(args.begin(), all_paths ? "--all-paths" : "--method=two-step");
        return run_binary(dir, args);
    }
    std::map<std::string, std::string> exports() const {
        std::map<std::string, std::string> files;
        for (const std::string& file : dir.files())
            if (file.rfind("net/r_", 0) == 0 || file.rfind("net/rate_list", 0) == 0 ||
                file.rfind("net/winnet_", 0) == 0)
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
        EXPECT_NE(net.dir.read("net/winnet_tabulated_temperatures.dat")
                      .find(std::string("# ") + species + ": method: two-step"),
                  std::string::npos)
            << species;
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
        EXPECT_TRUE(std::any_of(view.rates.begin(), view.rates.end(), [&](const auto& rate) {
            return rate.first.find(header) != std::string::npos;
        })) << header;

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
    EXPECT_EQ(lines_without(after.at("net/winnet_tabulated_temperatures.dat"),
                            {"# cl34: ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}),
              lines_without(before.at("net/winnet_tabulated_temperatures.dat"),
                            {"# cl34: ", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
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
        const std::string scheme =
            test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/26Al.sch");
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

// Nuclei of one element ten mass units apart share the short REACLIB-style name (73Se and 83Se
// both se-3): the second takes its mass number in full, in WinNet's sets and STARLIB's tables,
// leaves every rate of the first as it was, keeps its names when exported again, and a nucleus
// with no name left is refused before anything changes.
TEST(NetworkDirectory, StateNamesStayUniquePerNucleusAndNoneRemovesAnother) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("net");
    auto scheme_of = [](const char* z_n) {
        const std::string text = test::many_isomers_scheme(2);
        return z_n + text.substr(text.find('\n'));
    };
    dir.write("73Se.sch", scheme_of("34 39"));
    dir.write("83Se.sch", scheme_of("34 49"));
    dir.write("183Se.sch", scheme_of("34 149"));
    auto add = [&](const std::string& nucleus) {
        return run_binary(dir,
                          {"--export=winnet,starlib", "--uncertainty=20", "--seed=4", "--output=net", nucleus + ".sch"},
                          "", 120.0);
    };
    auto network = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& file : dir.files())
            if (file.rfind("net/", 0) == 0) files[file] = dir.read(file);
        return files;
    };
    // Each set: which states its rates connect, by header.
    auto pairs = [&](const std::string& rates) {
        std::vector<std::string> headers;
        const std::vector<std::string> lines = lines_of(rates);
        auto field = [](const std::string& line, std::size_t at) {
            const std::string text = line.substr(at, 5);
            return text.substr(text.find_first_not_of(' '));
        };
        for (std::size_t at = 2; at < lines.size(); at += 2)
            headers.push_back(field(lines[at], 5) + " " + field(lines[at], 10));
        std::sort(headers.begin(), headers.end());
        return headers;
    };
    const std::vector<std::string> both = {"se*3 se-3", "se*83 se-83", "se-3 se*3", "se-83 se*83"};

    ASSERT_EQ(add("73Se").status, 0);
    const winnet_view first = read_view(dir, "net");
    const run_result second = add("83Se");
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* suffix : {"", "_p16", "_p50", "_p84"}) {
        SCOPED_TRACE(suffix);
        const std::string rates = dir.read(std::string("net/winnet_tabulated_rates") + suffix + ".dat");
        const std::string temperatures = dir.read(std::string("net/winnet_tabulated_temperatures") + suffix + ".dat");
        EXPECT_EQ(pairs(rates), both);
        EXPECT_NE(temperatures.find("# se73: se-3 = level "), std::string::npos);
        EXPECT_NE(temperatures.find("# se73: se*3 = level "), std::string::npos);
        EXPECT_NE(temperatures.find("# se83: se-83 = level "), std::string::npos);
        EXPECT_NE(temperatures.find("# se83: se*83 = level "), std::string::npos);
    }
    // What WinNet reads for 73Se is what it read before 83Se came.
    const winnet_view joined = read_view(dir, "net");
    for (const auto& [header, values] : first.rates)
        for (double t9 : first.grid)
            EXPECT_EQ(joined.reads(header, t9), first.reads(header, t9)) << header << " " << t9;
    for (const auto& [table, states] : {std::pair<std::string, std::string>{"net/073Se_starlib.dat", " 1    se-3 se*3"},
                                        {"net/083Se_starlib.dat", " 1   se-83se*83"}})
        EXPECT_EQ(dir.read(table).find(states), 0u) << table;

    // Exported again, each nucleus keeps its names, and the directory its bytes.
    ASSERT_EQ(add("83Se").status, 0);
    ASSERT_EQ(add("73Se").status, 0);
    const auto settled = network();
    ASSERT_EQ(add("83Se").status, 0);
    ASSERT_EQ(add("73Se").status, 0);
    EXPECT_TRUE(network() == settled);
    EXPECT_EQ(pairs(settled.at("net/winnet_tabulated_rates.dat")), both);

    // 183Se can only be se-83 in five characters, which 83Se holds: refused, and every file there
    // stays as it was.
    const run_result refused = add("183Se");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("cannot name long-lived state 0 of 183Se"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("se-83 (83Se's in winnet_tabulated_temperatures.dat)"), std::string::npos)
        << refused.err;
    const auto now = network();
    for (const auto& [file, content] : settled) EXPECT_TRUE(now.count(file) != 0 && now.at(file) == content) << file;
    EXPECT_FALSE(dir.exists("net/183Se_starlib.dat"));
}

// An export without --uncertainty takes the nucleus' 16, 50 and 84 % sets of an earlier one out of
// the directory: its lines of the percentile rate lists and the tables they named, its rates and
// comments of the WinNet percentile sets; every line and table of another nucleus stays, and a
// list or set with nothing left goes.
TEST(NetworkDirectory, AnExportWithoutUncertaintyTakesOutTheNucleusPercentileSets) {
    network_dir net;
    auto sampled = [&](const char* nucleus) {
        const run_result r = run_binary(
            net.dir,
            {"--export=mesa,winnet", "--uncertainty=20", "--seed=2", "--output=net", std::string(nucleus) + ".sch"}, "",
            120.0);
        EXPECT_EQ(r.status, 0) << nucleus << ": " << r.err;
    };
    auto percentile_files = [&] {
        std::vector<std::string> files;
        for (const auto& [file, content] : net.exports())
            if (file.find("_p16") != std::string::npos || file.find("_p50") != std::string::npos ||
                file.find("_p84") != std::string::npos)
                files.push_back(file);
        return files;
    };
    // One nucleus alone: its sets go with it, the central files stay.
    sampled("26Al");
    ASSERT_EQ(percentile_files().size(), 15u);  // per percentile two tables, the list, two WinNet files
    ASSERT_EQ(net.add("26Al").status, 0);
    EXPECT_EQ(percentile_files(), std::vector<std::string>{});
    EXPECT_TRUE(net.dir.exists("net/rate_list.txt") && net.dir.exists("net/r_al26-1_to_al26-2.dat") &&
                net.dir.exists(std::string("net/") + winnet_rates_name));

    // Beside another nucleus: only its own lines, tables and rates go.
    sampled("26Al");
    sampled("34Cl");
    const auto before = net.exports();
    ASSERT_TRUE(before.count("net/r_al26-1_to_al26-2_p50.dat") != 0);

    const run_result again = net.add("26Al");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("without --uncertainty this export takes 26Al's 16, 50 and 84 % sets"), std::string::npos)
        << again.err;
    EXPECT_NE(again.err.find("Export file removed: net/r_al26-1_to_al26-2_p16.dat"), std::string::npos) << again.err;
    const auto after = net.exports();
    for (const auto& [file, content] : before) {
        SCOPED_TRACE(file);
        const bool percentile = file.find("_p16") != std::string::npos || file.find("_p50") != std::string::npos ||
                                file.find("_p84") != std::string::npos;
        if (!percentile) continue;
        if (file.rfind("net/r_al26-", 0) == 0) {
            EXPECT_EQ(after.count(file), 0u);
        } else if (file.rfind("net/r_cl34-", 0) == 0) {
            EXPECT_TRUE(after.at(file) == content);
        } else if (file.rfind("net/rate_list_", 0) == 0) {
            EXPECT_EQ(after.at(file), content.substr(content.find("! cl34: ")));  // 26Al's lines stood first
        } else if (file.rfind("net/winnet_tabulated_temperatures_", 0) == 0) {
            EXPECT_EQ(lines_of(after.at(file)), lines_without(content, {"# al26: "}));
        } else {
            const std::vector<std::string> lines = lines_of(content);
            std::vector<std::string> kept(lines.begin(), lines.begin() + 2);
            for (std::size_t at = 2; at + 1 < lines.size(); at += 2)
                if (lines[at].find("al-6") == std::string::npos && lines[at].find("al*6") == std::string::npos)
                    kept.insert(kept.end(), {lines[at], lines[at + 1]});
            EXPECT_EQ(kept.size(), 6u);  // 34Cl's two rates
            EXPECT_EQ(lines_of(after.at(file)), kept);
        }
    }

    // 34Cl too: nothing of the percentile sets is left.
    ASSERT_EQ(net.add("34Cl").status, 0);
    EXPECT_EQ(percentile_files(), std::vector<std::string>{});
}

}  // namespace
}  // namespace isorates
