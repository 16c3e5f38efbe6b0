// The files of --export, read back the way each network code reads them, on the real 26Al scheme:
// MESA's skip-to-count reader, the fixed columns of WinNet's rate header, pynucastro's 8 columns,
// and the long CSV table. The rates must agree with the run's own tables at integer kT, obey
// detailed balance in all-paths mode, and (for MESA) allow linear interpolation between rows to
// within 1 % of rates computed directly at the midpoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exports/exports.hpp"
#include "textio/run_outcome.hpp"
#include "support/run_binary.hpp"
#include "textio/text_lines.hpp"
#include "support/text_words.hpp"
#include "support/refusal.hpp"

namespace isorates {
namespace {

using test::run_binary;
using test::run_result;
using test::temp_dir;

// 26Al: ground state 5+ at 0, isomer 0+ at 228.305 keV.
constexpr double g_ground = 11, g_isomer = 1, isomer_energy = 228.305;
// kT in keV per unit of T8 and of T9, from the Boltzmann constant (8.617333262e-5 eV/K times 1e8 K
// and 1e9 K); for example T8 = 0.11604518 gives kT = 1 keV.
constexpr double kt_per_t8 = 8.617333262, kt_per_t9 = 86.17333262;

// The isomer-to-ground ratio of the two directions that detailed balance demands at kT.
double balance(double kt) { return g_isomer / g_ground * std::exp(-isomer_energy / kt); }

using test::lines_of;
using test::number;
using test::words_of;

// One run of the binary on examples/26Al.sch in scheme-file mode, files kept.
struct run_26al {
    temp_dir dir;
    run_result result;
    // The options are taken by value so that the scheme name can be appended as the last argument;
    // each instance is a separate run in its own directory.
    explicit run_26al(std::vector<std::string> options, const std::string& grid = "") {
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("26Al.sch", test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/26Al.sch"));
        // grid.txt is written only when grid text is given, so a run without a grid leaves no
        // grid.txt behind; the file count compared against the plain run depends on this.
        if (!grid.empty()) dir.write("grid.txt", grid);
        options.push_back("26Al.sch");
        result = run_binary(dir, options);
    }
    // The binary writes its tables and exports under output/, so names are read relative to that
    // directory.
    std::string read(const std::string& name) const { return dir.read("output/" + name); }
};

// The temperatures of the --export-grid run: below 1 keV, exactly 1 keV, inside, above 1000 keV.
const char* const export_grid = "0.005 0.011604518121745585 0.1 1 5 15\n";

const run_26al& all_paths_run() {
    // A function-local static builds the all-paths run with all four exports once, on first use,
    // and every test below shares it; the language makes that first initialization happen only
    // once even if tests ran concurrently.
    static const std::unique_ptr<run_26al> run = std::make_unique<run_26al>(
        std::vector<std::string>{"--all-paths", "--export=mesa,winnet,pynucastro,csv", "--export-grid=grid.txt"},
        export_grid);
    return *run;
}

// MESA's get_interp_table: every line before the first whose first token reads as an integer is
// skipped; that integer is the row count; then rows of T8 and the rate.
std::vector<std::pair<double, double>> read_mesa(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    std::size_t at = 0;
    long count = -1;
    // Lines are scanned until one whose first word is a whole integer: strtol must consume the
    // entire word, so "0.002" stops at the dot and is skipped, and "1001" is taken as the count.
    for (; at < lines.size(); ++at) {
        const std::vector<std::string> words = words_of(lines[at]);
        if (words.empty()) continue;
        char* end = nullptr;
        const long value = std::strtol(words[0].c_str(), &end, 10);
        if (*end == '\0') {
            count = value;
            break;
        }
    }
    // Without such a line there is no count, and the table cannot be read the way MESA reads it.
    if (count < 0) throw std::runtime_error("no row count");
    std::vector<std::pair<double, double>> rows;
    // The rows follow the count line directly; lines.at throws if the file holds fewer rows than
    // the count promises.
    for (long k = 0; k < count; ++k) {
        const std::vector<std::string> words = words_of(lines.at(at + 1 + static_cast<std::size_t>(k)));
        if (words.size() < 2) throw std::runtime_error("short row");
        rows.emplace_back(number(words[0]), number(words[1]));
    }
    // The count must cover the rest of the file exactly, so any trailing line makes the read fail
    // rather than being ignored.
    if (at + 1 + static_cast<std::size_t>(count) != lines.size()) throw std::runtime_error("lines after the rows");
    return rows;
}

// The CSV table: (quantity, from, to, method) -> kT -> rate, and the valid flag per row.
struct csv_table {
    // Keyed by "quantity from to method", for example "transition 1 2 all-paths", and then by kT
    // in keV.
    std::map<std::string, std::map<double, double>> rate;
    std::map<double, std::map<std::string, bool>> valid;  // kT -> method -> valid
    // The distinct T9 values in file order. A value is appended only when it differs from the
    // previous row's, so rows of all quantities at one temperature count once, provided they sit
    // together.
    std::vector<double> t9;
};

csv_table read_csv(const std::string& text) {
    csv_table table;
    bool header_seen = false;
    for (const std::string& line : lines_of(text)) {
        // Lines starting with '#' are skipped wherever they appear; the first other line must be
        // the header.
        if (line.rfind("#", 0) == 0) continue;
        if (!header_seen) {
            EXPECT_EQ(line, "method,kT_keV,quantity,from_id,from_keV,to,to_keV,T9,rate_per_s,valid");
            header_seen = true;
            continue;
        }
        std::vector<std::string> cells;
        for (const std::string_view cell : split_fields(line, ',')) cells.emplace_back(cell);
        // Every data row must split into exactly ten cells; a quoted or missing field would change
        // the count and throw.
        if (cells.size() != 10) throw std::runtime_error("not 10 cells: " + line);
        const double kt = number(cells[1]);
        // The T9 cell must match kT: T9 times 86.17333262 keV, divided by kT, must equal 1 to
        // within 1e-15.
        EXPECT_NEAR(number(cells[7]) * kt_per_t9 / kt, 1.0, 1e-15) << line;
        table.rate[cells[2] + " " + cells[3] + " " + cells[5] + " " + cells[0]][kt] = number(cells[8]);
        EXPECT_TRUE(cells[9] == "true" || cells[9] == "false") << line;
        // For each kT and method, a later row overwrites the flag of an earlier one, so all rows
        // at a temperature are expected to agree.
        table.valid[kt][cells[0]] = cells[9] == "true";
        if (table.t9.empty() || table.t9.back() != number(cells[7])) table.t9.push_back(number(cells[7]));
    }
    return table;
}

// The second column of a rate table, by integer kT.
std::map<double, double> table_column(const std::string& text, int column = 2) {
    std::map<double, double> values;
    const std::vector<std::string> lines = lines_of(text);
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::vector<std::string> words = words_of(lines[k]);
        values[number(words.at(0))] = number(words.at(static_cast<std::size_t>(column - 1)));
    }
    return values;
}

TEST(Exports, WritesAllFourFormatsAndLeavesTheTablesAsTheyWere) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // Each of the seven export files must exist and be announced on stderr as "Export file:
    // output/<name>".
    for (const char* name :
         {"r_al26-1_to_al26-2.dat", "r_al26-2_to_al26-1.dat", "rate_list.txt", "winnet_tabulated_rates.dat",
          "winnet_tabulated_temperatures.dat", "26al-26mg_electroncapture.dat", "026Al_effective_rates.csv"}) {
        ASSERT_TRUE(run.dir.exists(std::string("output/") + name)) << name;
        EXPECT_NE(run.result.err.find(std::string("Export file: output/") + name), std::string::npos) << name;
    }
    // Every file of the same run without exports is byte for byte the same, and so is stdout.
    run_26al plain({"--all-paths"});
    ASSERT_EQ(plain.result.status, 0);
    EXPECT_EQ(plain.result.out, run.result.out);
    std::vector<std::string> plain_files = plain.dir.files();
    // Every file of the plain run, including the copied scheme, must read byte for byte the same
    // in the exporting run.
    for (const std::string& file : plain_files) EXPECT_EQ(plain.dir.read(file), run.dir.read(file)) << file;
    // The exporting run has seven export files and grid.txt beyond the plain run's files, and
    // nothing else.
    EXPECT_EQ(run.dir.files().size(), plain_files.size() + 8);  // seven exports and grid.txt
}

TEST(Exports, MesaTablesReadBySkipToCountCoverTheGridAndObeyDetailedBalance) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto up = read_mesa(run.read("r_al26-1_to_al26-2.dat"));
    const auto down = read_mesa(run.read("r_al26-2_to_al26-1.dat"));
    ASSERT_EQ(up.size(), down.size());
    // MESA's grid runs from T8 = 0.002 to T8 = 200, that is from T9 = 0.0002 to 20, whatever the
    // export grid holds.
    EXPECT_EQ(up.front().first, 0.002);
    EXPECT_EQ(up.back().first, 200.0);
    int balanced = 0;
    for (std::size_t k = 0; k < up.size(); ++k) {
        ASSERT_EQ(up[k].first, down[k].first);
        if (k > 0) {
            // Strictly increasing T8, so linear interpolation between neighbouring rows is well
            // defined.
            EXPECT_GT(up[k].first, up[k - 1].first);
        }
        const double kt = up[k].first * kt_per_t8;
        // Rates at or below 1e-280 are left out, because their ratio would be dominated by
        // underflow. Where both are kept, at kT = 228.305 keV the expected ratio is 1/11 times
        // e^-1, about 0.0334.
        if (up[k].second > 1e-280 && down[k].second > 1e-280) {
            EXPECT_NEAR(up[k].second / down[k].second / balance(kt), 1.0, 1e-6) << "T8 " << up[k].first;
            ++balanced;
        }
    }
    // More than 1000 rows must have passed the detailed-balance check, so the check cannot pass
    // vacuously.
    EXPECT_GT(balanced, 1000);
    const std::string list = run.read("rate_list.txt");
    // Each table must be listed on a line of its own as its rate name followed by the quoted file
    // name; the surrounding newlines rule out partial matches.
    EXPECT_NE(list.find("\nr_al26-1_to_al26-2 'r_al26-1_to_al26-2.dat'\n"), std::string::npos) << list;
    EXPECT_NE(list.find("\nr_al26-2_to_al26-1 'r_al26-2_to_al26-1.dat'\n"), std::string::npos) << list;
    for (const std::string& line : lines_of(list))
        EXPECT_TRUE(line.rfind("!", 0) == 0 || line.rfind("r_al26-", 0) == 0) << line;
    const std::string header = run.read("r_al26-1_to_al26-2.dat");
    // The flag threshold T8 < 0.11604518 is 1 keV divided by 8.617333262 keV.
    for (const char* text : {"isorates 1.0.0", "input scheme: 26Al.sch", "method: all-paths",
                             "flagged: rows at T8 < 0.11604518 (kT < 1 keV)"})
        EXPECT_NE(header.find(text), std::string::npos) << text;
}

TEST(Exports, MesaRowsInterpolateLinearlyWithinOnePercentOfRatesAtTheMidpoints) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto up = read_mesa(run.read("r_al26-1_to_al26-2.dat"));
    const auto down = read_mesa(run.read("r_al26-2_to_al26-1.dat"));
    // The rates at every midpoint, computed directly through the CSV export of a second run.
    std::ostringstream grid;
    grid.precision(17);
    // Midpoints are computed in T8 and divided by 10 because the grid file holds T9. Precision 17
    // makes each double survive the round trip through text.
    for (std::size_t k = 1; k < up.size(); ++k) grid << (up[k - 1].first + up[k].first) / 2 / 10 << ' ';
    grid << '\n';
    run_26al midpoints({"--all-paths", "--export=csv", "--export-grid=grid.txt"}, grid.str());
    ASSERT_EQ(midpoints.result.status, 0) << midpoints.result.err;
    const csv_table csv = read_csv(midpoints.read("026Al_effective_rates.csv"));
    const auto& direct_up = csv.rate.at("transition 1 2 all-paths");
    const auto& direct_down = csv.rate.at("transition 2 1 all-paths");
    int checked = 0;
    double worst = 0;
    for (std::size_t k = 1; k < up.size(); ++k) {
        // The kT of the midpoint follows from T9 times 86.17333262 keV, the same conversion the
        // CSV uses.
        const double kt = (up[k - 1].first + up[k].first) / 2 / 10 * kt_per_t9;
        // lower_bound from just below kT finds the CSV row at this temperature despite rounding
        // through text; the next assertion bounds the mismatch to 1e-12 relative.
        auto nearest = direct_up.lower_bound(kt * (1 - 1e-12));
        ASSERT_NE(nearest, direct_up.end());
        ASSERT_NEAR(nearest->first / kt, 1.0, 1e-12);
        const double mid_kt = nearest->first;
        for (const auto& [rows, direct] : {std::pair{&up, &direct_up}, std::pair{&down, &direct_down}}) {
            // The linear interpolant at the midpoint is the mean of the two neighbouring rows; the
            // directly computed rate is compared with it.
            const double line = ((*rows)[k - 1].second + (*rows)[k].second) / 2;
            const double exact = direct->at(mid_kt);
            // Where both values are below 1e-100, the relative error would be meaningless, so that
            // pair is skipped.
            if (std::max(line, exact) < 1e-100) continue;
            worst = std::max(worst, std::fabs(line - exact) / exact);
            ++checked;
        }
    }
    EXPECT_LE(worst, 0.01);
    // More than 1000 comparisons must have been made, so the one-percent bound covers most of the
    // grid.
    EXPECT_GT(checked, 1000);
}

// WinNet's header: (I2,3X,6A5,8X,A4,a1,a1,3X,1pE12.5), then one line of rates.
struct winnet_rate {
    // The six 5-character nuclide fields, trimmed, with an empty string where a field is blank;
    // label is the 4-character set label.
    std::string names[6], label;
    char flag = 0, reverse = 0;
    double q = 0;
    std::vector<double> rates;
};

std::vector<winnet_rate> read_winnet(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : lines_of(text))
        if (line.rfind("#", 0) != 0) lines.push_back(line);
    if (lines.size() < 2 || lines[0] != "1" || !words_of(lines[1]).empty())
        throw std::runtime_error("no chapter 1 and blank line");
    std::vector<winnet_rate> rates;
    // Each rate is a header line followed by one line of values; a trailing header with no value
    // line after it is not read.
    for (std::size_t at = 2; at + 1 < lines.size(); at += 2) {
        const std::string& h = lines[at];
        // The format adds up to 64 characters: 5 (I2 and 3X), 30 (6A5), 8 (8X), 4 (A4), 1, 1, 3
        // (3X) and 12 (E12.5).
        if (h.size() != 64) throw std::runtime_error("header of " + std::to_string(h.size()) + " characters: " + h);
        winnet_rate rate;
        // The I2 chapter field is left blank here, so the first five characters are all spaces.
        EXPECT_EQ(h.substr(0, 5), "     ");
        for (int k = 0; k < 6; ++k) {
            const auto words = words_of(h.substr(5 + 5 * static_cast<std::size_t>(k), 5));
            rate.names[k] = words.empty() ? "" : words[0];
        }
        EXPECT_EQ(h.substr(35, 8), std::string(8, ' '));
        rate.label = h.substr(43, 4);
        rate.flag = h[47];
        rate.reverse = h[48];
        EXPECT_EQ(h.substr(49, 3), "   ");
        // Q fills the last 12 columns, from offset 52, in MeV.
        rate.q = number(words_of(h.substr(52, 12)).at(0));
        for (const std::string& word : words_of(lines[at + 1])) rate.rates.push_back(number(word));
        rates.push_back(rate);
    }
    return rates;
}

TEST(Exports, WinnetHeaderColumnsNameTheStatesAsReaclibDoes) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const auto rates = read_winnet(run.read("winnet_tabulated_rates.dat"));
    ASSERT_EQ(rates.size(), 2u);
    // The grid of --export-grid is WinNet's temperature file, as given.
    EXPECT_EQ(parse_export_grid(run.read("winnet_tabulated_temperatures.dat"), "t"),
              parse_export_grid(export_grid, "grid"));
    // The ground state is named "al-6" and the isomer "al*6"; the ground-to-isomer rate comes
    // first.
    EXPECT_EQ(rates[0].names[0], "al-6");
    EXPECT_EQ(rates[0].names[1], "al*6");
    EXPECT_EQ(rates[1].names[0], "al*6");
    EXPECT_EQ(rates[1].names[1], "al-6");
    // Q in MeV is the isomer energy, 228.305 keV divided by 1000, negative for the upward rate.
    EXPECT_EQ(rates[0].q, -0.228305);
    EXPECT_EQ(rates[1].q, 0.228305);
    const std::vector<double> t9 = parse_export_grid(export_grid, "grid");
    for (const winnet_rate& rate : rates) {
        EXPECT_EQ(rate.label, "isor");
        EXPECT_EQ(rate.flag, 'w');
        EXPECT_EQ(rate.names[2], "");
        // Each rate line carries one value per grid temperature.
        ASSERT_EQ(rate.rates.size(), t9.size());
    }
    for (std::size_t k = 0; k < t9.size(); ++k) {
        // Balance is checked only where the upward rate is above 1e-280, for the same underflow
        // reason as in the MESA test.
        if (rates[0].rates[k] > 1e-280) {
            EXPECT_NEAR(rates[0].rates[k] / rates[1].rates[k] / balance(t9[k] * kt_per_t9), 1.0, 1e-6) << t9[k];
        }
    }
}

TEST(Exports, PynucastroTableHasEightColumnsAndTwoDensityRowsOfTheSameRates) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::vector<std::string> lines = lines_of(run.read("26al-26mg_electroncapture.dat"));
    ASSERT_FALSE(lines.empty());
    // The table opens with a '!' comment naming the reaction.
    EXPECT_EQ(lines[0].rfind("!26al -> 26mg, ", 0), 0u) << lines[0];
    std::map<double, std::vector<std::pair<double, double>>> by_density;
    for (const std::string& line : lines) {
        if (line.rfind("!", 0) == 0) continue;
        const std::vector<std::string> words = words_of(line);
        ASSERT_EQ(words.size(), 8u) << line;
        // Rows are grouped by their first word (the density, per the test name), and the second
        // and sixth words are kept for each row.
        by_density[number(words[0])].emplace_back(number(words[1]), number(words[5]));
    }
    ASSERT_EQ(by_density.size(), 2u);
    // Both density groups must carry identical temperatures and rates.
    EXPECT_EQ(by_density.begin()->second, by_density.rbegin()->second);
    const auto& rows = by_density.begin()->second;
    // Six rows, one for each temperature in export_grid.
    EXPECT_EQ(rows.size(), 6u);  // the export grid's temperatures
    for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_GT(rows[k].first, rows[k - 1].first);
}

TEST(Exports, CsvAgreesWithTheTablesAtIntegerKtAndFlagsTheGridPoints) {
    const run_26al& run = all_paths_run();
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const csv_table csv = read_csv(run.read("026Al_effective_rates.csv"));
    struct table_case {
        std::string key, file;
        int column;
    };
    const std::vector<table_case> cases = {
        {"transition 1 2 two-step", "026Al_level_001_to_level_002_effective_transition_wk.dat", 2},
        {"transition 2 1 two-step", "026Al_level_002_to_level_001_effective_transition_wk.dat", 2},
        {"decay 2 26Mg two-step", "026Al_level_002_to_026Mg_effective_decay_wk.dat", 2},
        {"nucleus nucleus total two-step", "026Al_effective_lifetime_wk.dat", 2},
        {"transition 1 2 all-paths", "026Al_level_001_to_level_002_effective_transition_allpaths.dat", 2},
        {"transition 2 1 all-paths", "026Al_level_002_to_level_001_effective_transition_allpaths.dat", 2},
        {"decay 1 26Mg all-paths", "026Al_level_001_to_026Mg_effective_decay_allpaths.dat", 2},
        {"nucleus nucleus total all-paths", "026Al_effective_lifetime_allpaths.dat", 2},
    };
    for (const table_case& c : cases) {
        const auto table = table_column(run.read(c.file), c.column);
        // Each run table has 1000 rows, one for each integer kT from 1 to 1000 keV.
        ASSERT_EQ(table.size(), 1000u) << c.file;
        const auto& exported = csv.rate.at(c.key);
        for (const auto& [kt, value] : table) {
            const auto found = exported.find(kt);
            ASSERT_NE(found, exported.end()) << c.key << " kT " << kt;
            // The CSV must hold each table value at the same kT, and it is compared exactly rather
            // than within a tolerance.
            EXPECT_EQ(found->second, value) << c.key << " kT " << kt;
        }
    }
    // One channel: the nucleus' rate into 26Mg is its whole rate.
    EXPECT_EQ(csv.rate.at("nucleus nucleus 26Mg all-paths"), csv.rate.at("nucleus nucleus total all-paths"));
    // 1000 integer temperatures and the grid's, one of which is 1 keV itself.
    EXPECT_EQ(csv.t9.size(), 1005u);
    const auto& up = csv.rate.at("transition 1 2 all-paths");
    const auto& down = csv.rate.at("transition 2 1 all-paths");
    for (const auto& [kt, value] : up)
        if (value > 1e-280) {
            EXPECT_NEAR(value / down.at(kt) / balance(kt), 1.0, 1e-6) << kt;
        }
    // Below 1 keV and above 1000 keV: invalid for both methods; above the kT up to which the
    // standard rates agree with the all-paths ones (24 keV for 26Al, though the count of excited
    // pairs of general_information.txt says 90 keV) only for the standard rates.
    EXPECT_FALSE(csv.valid.at(0.005 * kt_per_t9).at("all-paths"));
    EXPECT_FALSE(csv.valid.at(15 * kt_per_t9).at("all-paths"));
    // At 20 keV the value lies below the 24 keV limit for 26Al, and at 50 keV above it.
    EXPECT_TRUE(csv.valid.at(20.0).at("two-step"));
    EXPECT_FALSE(csv.valid.at(50.0).at("two-step"));
    EXPECT_FALSE(csv.valid.at(500.0).at("two-step"));
    EXPECT_TRUE(csv.valid.at(500.0).at("all-paths"));
}

TEST(Exports, StandardModeSaysSoAndRefinesItsOwnGrids) {
    // --export is given both as --export=winnet and as a separate argument followed by its value;
    // both forms must add to the same request.
    run_26al run({"--method=two-step", "--export=winnet", "--export", "pynucastro"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    const std::string temperatures = run.read("winnet_tabulated_temperatures.dat");
    EXPECT_NE(temperatures.find("# al26: method: two-step"), std::string::npos);
    const std::vector<double> t9 = parse_export_grid(temperatures, "t");
    // Without --export-grid, WinNet's own grid runs from T9 = 1e-4 to 10.
    EXPECT_EQ(t9.front(), 1e-4);
    EXPECT_EQ(t9.back(), 10.0);
    const auto rates = read_winnet(run.read("winnet_tabulated_rates.dat"));
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].rates.size(), t9.size());
    std::vector<double> log_t;
    for (const std::string& line : lines_of(run.read("26al-26mg_electroncapture.dat")))
        if (line.rfind("!", 0) != 0 && line.rfind("0.00 ", 0) == 0) log_t.push_back(number(words_of(line)[1]));
    ASSERT_GT(log_t.size(), 61u);
    // log10 T runs from 7 to 10, that is T9 from 0.01 to 10.
    EXPECT_EQ(log_t.front(), 7.0);
    EXPECT_EQ(log_t.back(), 10.0);
    // MESA and CSV were not requested, so neither the rate list nor the CSV table may appear.
    EXPECT_FALSE(run.dir.exists("output/rate_list.txt"));
    EXPECT_FALSE(run.dir.exists("output/026Al_effective_rates.csv"));
}

TEST(Exports, ListsOfFormats) {
    struct list_case {
        const char* list;
        bool ok, mesa, winnet, pynucastro, csv;
    };
    // Empty entries, an empty list, capital letters and names outside the four formats are all
    // refused.
    for (const list_case& c : std::vector<list_case>{
             {"mesa", true, true, false, false, false},
             {"csv,winnet", true, false, true, false, true},
             {"mesa,winnet,pynucastro,csv", true, true, true, true, true},
             {"mesa,,csv", false, false, false, false, false},
             {"", false, false, false, false, false},
             {"MESA", false, false, false, false, false},
             {"reaclib", false, false, false, false, false},
         }) {
        export_request request;
        const std::string error = parse_export_list(c.list, request);
        EXPECT_EQ(error.empty(), c.ok) << c.list << ": " << error;
        // The format flags are checked only for accepted lists; a refused list leaves the request
        // unchecked.
        if (!c.ok) continue;
        EXPECT_EQ(request.mesa, c.mesa) << c.list;
        EXPECT_EQ(request.winnet, c.winnet) << c.list;
        EXPECT_EQ(request.pynucastro, c.pynucastro) << c.list;
        EXPECT_EQ(request.csv, c.csv) << c.list;
    }
}

TEST(Exports, GridFilesThatCannotBeUsedNameTheLineAndTheValue) {
    // Spaces, a tab, a carriage return and a trailing blank line are accepted, and 1e1 reads as
    // 10.
    EXPECT_EQ(parse_export_grid("  0.01 0.1\t1e1 \r\n\n", "g"), (std::vector<double>{0.01, 0.1, 10}));
    struct grid_case {
        const char* text;
        const char* message;
    };
    for (const grid_case& c : std::vector<grid_case>{
             {"0.1 abc\n", "g, line 1: \"abc\" is not a temperature"},
             {"0.1 0\n", "\"0\" is not a temperature"},
             {"-1\n", "\"-1\" is not a temperature"},
             {"1e999\n", "\"1e999\" is not a temperature"},
             {"nan\n", "\"nan\" is not a temperature"},
             {"0.1 0.1\n", "g, line 1: T9 = \"0.1\" does not exceed"},
             {"1 2\n3\n", "g, line 2: the export grid is one line"},
             {"\n  \n", "g: no T9 values"},
         }) {
        // Each text must be refused with an error containing the given message, which names the
        // file label and, where one applies, the line.
        test::expect_refused([](const std::string& text) { parse_export_grid(text, "g"); }, c.text, c.message);
    }
}

TEST(Exports, BadOptionsAndGridFilesEndTheRunBeforeAnythingIsWrittenWithAShortMessage) {
    // A token of 300000 characters, a grid line WinNet would cut, a file of 2 MiB and an endless
    // device: each ends with status 2, a message of a few lines, and no file written.
    std::string long_token(1, '1');  // appended: `"1" + std::string(n, '5')` draws GCC 12's false -Wrestrict
    long_token.append(300000, '5').append("x\n");
    std::string long_line;
    // The values 1 to 1200, each followed by ".0000001 ": 9 of 10 characters, 90 of 11, 900 of 12
    // and 201 of 13 give 14493 characters, the count the error must state.
    for (int k = 1; k <= 1200; ++k) long_line += std::to_string(k) + ".0000001 ";
    long_line += "\n";
    // 2 << 20 bytes is 2 MiB of spaces, twice the 1 MiB limit.
    const std::string huge(2u << 20, ' ');
    struct option_case {
        std::vector<std::string> args;
        std::string grid;
        const char* message;
    };
    for (const option_case& c : std::vector<option_case>{
             {{"--export=mesa,foo"}, "x\n", "unknown export format \"foo\""},
             {{"--export-grid=grid.txt"}, "x\n", "--export-grid needs --export"},
             {{"--export=csv", "--export-grid=missing.txt"},
              "x\n",
              "cannot open export grid (--export-grid) \"missing.txt\""},
             {{"--export=csv", "--export-grid=grid.txt"}, "x\n", "grid.txt, line 1: \"x\" is not a temperature"},
             {{"--export=csv", "--export-grid=grid.txt"},
              "# T9\n\n0.1 0.2\n0.3\n",
              "grid.txt, line 4: the export grid is one line"},
             {{"--export=csv", "--export-grid=grid.txt"},
              long_token,
              "grid.txt, line 1: \"155555555555555555555555...\" (300002 characters) is not"},
             {{"--export=winnet", "--export-grid=grid.txt"},
              long_line,
              "grid.txt: the grid line holds 14493 characters; WinNet reads at most 9999"},
             {{"--export=csv", "--export-grid=grid.txt"},
              huge,
              "export grid (--export-grid) \"grid.txt\" is larger than 1 MiB"},
             {{"--export=csv", "--export-grid=/dev/zero"},
              "x\n",
              "export grid (--export-grid) \"/dev/zero\" is larger than 1 MiB"},
             {{"--export=csv", "--export-grid=output"},
              "x\n",
              "cannot read export grid (--export-grid) \"output\": Is a directory"},
         }) {
        // Each case gets a fresh directory, so no earlier case's files interfere.
        temp_dir dir;
        dir.install_element_symbols();
        dir.mkdir("output");
        dir.write("26Al.sch", test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples/26Al.sch"));
        dir.write("grid.txt", c.grid);
        // The file list before the run is kept, so any file the refused run wrote would show up as
        // a difference.
        const auto before = dir.files();
        std::vector<std::string> args = c.args;
        args.push_back("26Al.sch");
        const run_result r = run_binary(dir, args, "", 20);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 400);
        // Even for the 300000-character token, the message must stay under 400 characters.
        EXPECT_LT(r.err.size(), 400u) << c.message;
        EXPECT_EQ(dir.files(), before);
    }
}

// A grid line WinNet cannot take is still a grid for the other formats, and comment lines around
// it are skipped as WinNet skips them.
TEST(Exports, AGridWithCommentsAndALongLineServesTheFormatsOtherThanWinnet) {
    std::string grid = "# written by hand\n\n";
    for (int k = 1; k <= 1200; ++k) grid += std::to_string(k) + ".0000001 ";
    // The grid sits between a comment and a blank line before it and a comment after it.
    run_26al run({"--export=csv", "--export-grid=grid.txt"}, grid + "\n# end\n");
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    // 1200 grid temperatures plus the 1000 integer ones; the .0000001 offsets keep any grid value
    // from falling on an integer kT, so none merge.
    EXPECT_EQ(read_csv(run.read("026Al_effective_rates.csv")).t9.size(), 2200u);
}

// A channel whose changes of Z and N wrap around 32 bits (the scheme allows them): the CSV and
// pynucastro exports name its product as the decay table does, with the same wrapping sums.
TEST(Exports, AChannelWithWrappingZAndNNamesItsProductAsTheDecayTableDoes) {
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.write("x.sch",
              "13 13 1   two long-lived levels\n"
              "2   reaction types\n"
              "1 2147483647 2147483647 0.0   wraps\n"
              "2 -1 1 0.0   EC\n"
              "3   levels\n"
              "1 0.000 5 1 1.0e+13 2\n"
              "1 1 1.0\n"
              "1 2 1.0\n"
              "2 228.305 0 1 6.346 1\n"
              "1 2 1.0\n"
              "3 416.852 3 1 1.2e-09 2\n"
              "0 1 0.5\n"
              "0 2 0.5\n");
    // Both exports are requested, so both channels' products must be named there.
    const run_result r = run_binary(dir, {"--export=csv,pynucastro", "x.sch"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 13 + 2147483647 and 13 + 2147483647 wrap to Z = N = -2147483636; their sum wraps to 24.
    ASSERT_TRUE(dir.exists("output/026Al_level_001_to_024NN_effective_decay_wk.dat"));
    const csv_table csv = read_csv(dir.read("output/026Al_effective_rates.csv"));
    // Both products appear in the CSV: the wrapped channel's 24NN and the second channel's 26Mg (Z
    // 13 - 1 = 12, N 13 + 1 = 14).
    EXPECT_EQ(csv.rate.count("decay 1 24NN two-step"), 1u);
    EXPECT_EQ(csv.rate.count("decay 1 26Mg two-step"), 1u);
    // The pynucastro file is named after the channel to 26Mg.
    EXPECT_TRUE(dir.exists("output/26al-26mg_electroncapture.dat"));
}

}  // namespace
}  // namespace isorates
