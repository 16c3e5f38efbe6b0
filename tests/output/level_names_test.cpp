// What the analysis files and messages say about the levels and links of a run, through the binary
// on the examples: every level by its scheme ID and its energy as the scheme gives it (180Ta's IDs
// skip numbers, so an internal level number shows as a wrong pair), one vocabulary and one set of
// key columns in the CSVs of a run so that they join, shares on estimates in [0, 1], a half-life
// limit kept as a limit, gamma energies at the precision of the scheme, and --version naming the
// commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "physics/example_runs.hpp"
#include "support/run_binary.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::temp_dir;

// Level ID -> energy text of a level scheme: the lines with six values before any comment.
std::map<std::string, double> scheme_levels(const std::string& nucleus) {
    std::map<std::string, double> levels;
    std::istringstream in(test::read_file_bytes(test::example_scheme(nucleus)));
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (number <= 3) continue;  // nucleus, channels count (then the channels), level count
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.size() == 6) levels[w[0]] = std::strtod(w[1].c_str(), nullptr);
    }
    return levels;
}

using csv_row = std::map<std::string, std::string>;

std::vector<csv_row> read_csv(const std::string& text, std::vector<std::string>* header_out = nullptr) {
    std::vector<csv_row> rows;
    std::istringstream in(text);
    std::vector<std::string> header;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
            cells.push_back(line.substr(start, comma - start));
        cells.push_back(line.substr(start));
        if (header.empty()) {
            header = cells;
            continue;
        }
        EXPECT_EQ(cells.size(), header.size()) << line;
        csv_row row;
        for (std::size_t c = 0; c < cells.size() && c < header.size(); ++c) row[header[c]] = cells[c];
        rows.push_back(row);
    }
    if (header_out) *header_out = header;
    return rows;
}

// Digits after the decimal point of a number as written.
int decimals(const std::string& text) {
    const std::size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// An (ID, keV) pair of a file is the scheme's level of that ID at that energy.
void expect_level(const std::map<std::string, double>& levels, const std::string& id, const std::string& kev,
                  const std::string& where) {
    const auto found = levels.find(id);
    ASSERT_NE(found, levels.end()) << where << ": no level ID " << id;
    EXPECT_EQ(std::strtod(kev.c_str(), nullptr), found->second) << where << ": ID " << id << " at " << kev << " keV";
}

// Every "ID n (E keV)" of a text, as (n, E).
std::vector<std::pair<std::string, std::string>> named_levels(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = text.find("ID "); at != std::string::npos; at = text.find("ID ", at + 3)) {
        const std::size_t digits = at + 3, end = text.find_first_not_of("0123456789", digits);
        if (end == digits || end == std::string::npos || text.compare(end, 2, " (") != 0) continue;
        const std::size_t kev = text.find(" keV)", end);
        if (kev == std::string::npos) continue;
        out.emplace_back(text.substr(digits, end - digits), text.substr(end + 2, kev - end - 2));
    }
    return out;
}

bool is_level_id(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

void set_up_example(const temp_dir& dir, const std::string& nucleus) {
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write(nucleus + ".sch", test::read_file_bytes(test::example_scheme(nucleus)));
}

TEST(LevelNames, EveryFileAndMessageNamesALevelByItsSchemeIdAndEnergy) {
    const std::map<std::string, double> levels = scheme_levels("180Ta");
    temp_dir dir;
    set_up_example(dir, "180Ta");
    const test::run_result run =
        run_binary(dir, {"180Ta.sch", "--all-paths", "--links", "--sensitivity=30"}, "", 300.0);
    ASSERT_EQ(run.status, 0) << run.err;

    // Standard error: every "ID n (E keV)" of the sensitivity lines.
    int said = 0;
    for (const auto& [id, kev] : named_levels(run.err)) {
        expect_level(levels, id, kev, "standard error");
        ++said;
    }
    EXPECT_GT(said, 20);
    // The link of the coupling: the 8+ level at 575.8 keV is ID 39 (ID 38 is the 6- at 574.86).
    EXPECT_NE(run.err.find("gamma ID 39 (575.8 keV) -> ID 16 (357.01 keV)"), std::string::npos);

    const std::vector<csv_row> sensitivity = read_csv(dir.read("output/180Ta_sensitivity.csv"));
    ASSERT_FALSE(sensitivity.empty());
    bool blamed = false;
    for (const csv_row& r : sensitivity) {
        if (r.at("from_id") != "nucleus") expect_level(levels, r.at("from_id"), r.at("from_keV"), "sensitivity from");
        if (is_level_id(r.at("to"))) expect_level(levels, r.at("to"), r.at("to_keV"), "sensitivity to");
        expect_level(levels, r.at("link_from_id"), r.at("link_from_keV"), "sensitivity link");
        if (r.at("link") == "gamma") expect_level(levels, r.at("link_to"), r.at("link_to_keV"), "sensitivity link");
        blamed = blamed || (r.at("link_from_id") == "39" && r.at("link_to") == "16");
    }
    EXPECT_TRUE(blamed);

    const std::vector<csv_row> links = read_csv(dir.read("output/180Ta_links.csv"));
    ASSERT_FALSE(links.empty());
    bool isomer_gamma = false;
    for (const csv_row& r : links) {
        expect_level(levels, r.at("link_from_id"), r.at("link_from_keV"), "links");
        if (r.at("link") != "gamma") continue;
        expect_level(levels, r.at("link_to"), r.at("link_to_keV"), "links");
        // The gamma's energy: the difference of its levels at their precision, not the doubles'.
        const std::string& energy = r.at("energy_keV");
        const double difference = levels.at(r.at("link_from_id")) - levels.at(r.at("link_to"));
        EXPECT_NEAR(std::strtod(energy.c_str(), nullptr), difference, 1e-9) << energy;
        EXPECT_LE(decimals(energy), std::max(decimals(r.at("link_from_keV")), decimals(r.at("link_to_keV"))))
            << r.at("link_from_id") << " -> " << r.at("link_to") << ": " << energy;
        if (r.at("link_from_id") == "3" && r.at("link_to") == "2") {
            EXPECT_EQ(energy, "37.66");
            isomer_gamma = true;
        }
    }
    EXPECT_TRUE(isomer_gamma);
}

// The CSVs of one run name a rate by the same key columns in the same words, and a link alike:
// every rate of the sensitivities is a row of the uncertainty and of the export, every link one of
// the links file; no cell a join needs is empty.
TEST(LevelNames, TheCsvsOfOneRunJoinOnTheirKeyColumns) {
    temp_dir dir;
    set_up_example(dir, "26Al");
    const test::run_result run = run_binary(
        dir, {"26Al.sch", "--all-paths", "--links", "--sensitivity=30", "--uncertainty=2", "--export=csv"}, "", 300.0);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> rate_key = {"method", "kT_keV", "quantity", "from_id", "from_keV", "to", "to_keV"};
    const std::vector<std::string> joined = {"method", "kT_keV", "quantity", "from_id", "to"};
    std::map<std::string, std::set<std::string>> keys;  // file -> joined keys
    std::map<std::string, std::string> levels_of;       // joined key -> from_keV,to_keV of the export
    for (const char* file : {"026Al_effective_rates.csv", "026Al_sensitivity.csv", "026Al_uncertainty.csv"}) {
        std::vector<std::string> header;
        const std::vector<csv_row> rows = read_csv(dir.read(std::string("output/") + file), &header);
        ASSERT_FALSE(rows.empty()) << file;
        for (const std::string& column : rate_key)
            EXPECT_NE(std::find(header.begin(), header.end(), column), header.end()) << file << ": " << column;
        for (const csv_row& r : rows) {
            std::string key;
            for (const std::string& column : joined) {
                EXPECT_FALSE(r.at(column).empty()) << file << ": " << column;
                key += r.at(column) + ",";
            }
            EXPECT_TRUE(r.at("method") == "two-step" || r.at("method") == "all-paths") << file;
            if (r.at("from_id") == "nucleus") {
                EXPECT_EQ(r.at("quantity"), "nucleus") << file;
            }
            const std::string energies = r.at("from_keV") + "," + r.at("to_keV");
            if (std::string(file) == "026Al_effective_rates.csv") {
                levels_of[key] = energies;
            } else if (levels_of.count(key) != 0) {
                EXPECT_EQ(levels_of[key], energies) << file << ": " << key;
            }
            keys[file].insert(key);
        }
    }
    const std::set<std::string>& sensitivity = keys["026Al_sensitivity.csv"];
    for (const std::string& key : sensitivity) {
        EXPECT_EQ(keys["026Al_uncertainty.csv"].count(key), 1u) << key;
        EXPECT_EQ(keys["026Al_effective_rates.csv"].count(key), 1u) << key;
    }
    std::set<std::string> link_keys;
    for (const csv_row& r : read_csv(dir.read("output/026Al_links.csv")))
        link_keys.insert(r.at("link") + "," + r.at("link_from_id") + "," + r.at("link_to"));
    const std::vector<csv_row> rows = read_csv(dir.read("output/026Al_sensitivity.csv"));
    bool decay = false;
    for (const csv_row& r : rows) {
        EXPECT_EQ(link_keys.count(r.at("link") + "," + r.at("link_from_id") + "," + r.at("link_to")), 1u)
            << r.at("link") << " " << r.at("link_from_id") << " -> " << r.at("link_to");
        decay = decay || r.at("link") == "decay";
    }
    EXPECT_TRUE(decay);
    // The nucleus rows of the sensitivities and the export name their target.
    EXPECT_NE(dir.read("output/026Al_sensitivity.csv").find(",nucleus,nucleus,,total,,"), std::string::npos);
}

// The share of a rate resting on estimates is a share, its two parts add up to it, and a rate that
// runs through measured branchings of levels whose half-life is estimated says so (176Lu).
TEST(LevelNames, SharesOnEstimatesLieBetweenZeroAndOne) {
    const std::string marker = "estimated share ";
    for (const char* nucleus : {"176Lu", "180Ta"}) {
        temp_dir dir;
        set_up_example(dir, nucleus);
        const test::run_result run =
            run_binary(dir, {std::string(nucleus) + ".sch", "--all-paths", "--sensitivity=30"}, "", 300.0);
        ASSERT_EQ(run.status, 0) << run.err;
        int lines = 0;
        double largest_half_life_part = 0;
        for (std::size_t at = run.err.find(marker); at != std::string::npos; at = run.err.find(marker, at + 1)) {
            const std::string line = run.err.substr(at, run.err.find('\n', at) - at);
            double whole = -1, filled = -1, half_life = -1, net = NAN;
            ASSERT_EQ(std::sscanf(line.c_str(),
                                  "estimated share %lf (estimated links %lf, measured branchings with an estimated "
                                  "half-life %lf), net elasticity of the estimates %lf",
                                  &whole, &filled, &half_life, &net),
                      4)
                << line;
            ++lines;
            EXPECT_GE(whole, 0.0) << line;
            EXPECT_LE(whole, 1.0) << line;
            EXPECT_GE(filled, 0.0) << line;
            EXPECT_GE(half_life, 0.0) << line;
            EXPECT_NEAR(filled + half_life, whole, 2e-3 * (1 + whole)) << line;
            EXPECT_TRUE(std::isfinite(net)) << line;
            largest_half_life_part = std::max(largest_half_life_part, half_life);
        }
        EXPECT_GT(lines, 4) << nucleus;
        if (std::string(nucleus) == "176Lu") {
            EXPECT_GT(largest_half_life_part, 0.5) << run.err;
        }
    }
}

// 180Ta's isomer, 2.241e23 s with nothing it decays by, is a lower limit in the check's table, its
// warning, the export's provenance and the level figure's data.
TEST(LevelNames, AHalfLifeLimitStaysALimit) {
    temp_dir dir;
    set_up_example(dir, "180Ta");
    const test::run_result check = run_binary(dir, {"--check", "180Ta.sch"}, "", 120.0);
    ASSERT_EQ(check.status, 0) << check.err;
    const std::string all = check.out + check.err;
    // The row of ID 3: ID, index, energy, J pi, "> 2.241e+23 (lower limit)", class.
    const std::size_t limit = all.find("> 2.241e+23 (lower limit)");
    ASSERT_NE(limit, std::string::npos) << all;
    const std::size_t start = all.rfind('\n', limit) + 1;
    std::istringstream row(all.substr(start, all.find('\n', limit) - start));
    std::vector<std::string> words;
    for (std::string word; row >> word;) words.push_back(word);
    const std::vector<std::string> expected = {"3",         "3",      "77.2",   "9-",        ">",
                                               "2.241e+23", "(lower", "limit)", "long-lived"};
    words.resize(std::min(words.size(), expected.size()));
    EXPECT_EQ(words, expected);
    EXPECT_NE(all.find("level ID 3 (77.2 keV, 9-) gives a half-life of 2.241e+23 s but no gamma and no decay "
                       "channel"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("which the limit allows"), std::string::npos) << all;
    // No other level of the example is a limit: the ground state's half-life comes with its decays.
    EXPECT_EQ(all.find("(lower limit)"), all.rfind("(lower limit)"));

    const test::run_result run = run_binary(dir, {"180Ta.sch", "--export=csv", "--figures"}, "", 300.0);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string csv = dir.read("output/180Ta_effective_rates.csv");
    EXPECT_NE(csv.find("# level ID 3 (77.2 keV): half-life > 2.241e+23 s, a lower limit (no decay seen); the rates "
                       "take its estimated gammas, "),
              std::string::npos)
        << csv.substr(0, 2000);
    // The level figure's data: the flag for the drawing (">" before the half-life), by scheme ID.
    const std::string data = dir.read("output/Ta180_levels.json");
    const std::size_t isomer = data.find("{\"n\": 3, ");
    ASSERT_NE(isomer, std::string::npos) << data.substr(0, 3000);
    const std::string record = data.substr(isomer, data.find('}', isomer) - isomer);
    EXPECT_NE(record.find("\"half_life_limit\": true"), std::string::npos) << record;
    // Every other level of the example: no limit.
    std::size_t limits = 0;
    for (std::size_t at = data.find("\"half_life_limit\": true"); at != std::string::npos;
         at = data.find("\"half_life_limit\": true", at + 1))
        ++limits;
    EXPECT_EQ(limits, 1u);
}

TEST(LevelNames, VersionNamesTheCommit) {
    temp_dir dir;
    const test::run_result run = run_binary(dir, {"--version"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string head = "isorates 1.0.0 (commit ", tail = ")\n";
    ASSERT_GT(run.out.size(), head.size() + tail.size()) << run.out;
    ASSERT_EQ(run.out.compare(0, head.size(), head), 0) << run.out;
    ASSERT_EQ(run.out.compare(run.out.size() - tail.size(), tail.size(), tail), 0) << run.out;
    const std::string commit = run.out.substr(head.size(), run.out.size() - head.size() - tail.size());
    EXPECT_EQ(commit.find_first_of(" ()\n'"), std::string::npos) << commit;
    if (commit == "unknown") GTEST_SKIP() << "built from sources without git";
    // The commit named is one of the repository's (git describe: a hash, perhaps after a tag and
    // "-g"; "-dirty" for changes not committed).
    std::string hash = commit;
    if (hash.size() > 6 && hash.compare(hash.size() - 6, 6, "-dirty") == 0) hash.resize(hash.size() - 6);
    if (const std::size_t g = hash.rfind("-g"); g != std::string::npos) hash = hash.substr(g + 2);
    const std::string command =
        "git -C '" + std::string(ISORATES_SOURCE_DIR) + "' cat-file -e '" + hash + "^{commit}' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << commit;
}

}  // namespace
}  // namespace isorates
