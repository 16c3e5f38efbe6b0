// Each export read as its network reads it, interpolation included, and held against the rate
// the program computes directly at every midpoint between rows (through the CSV export of a
// second run at exactly those temperatures):
//   WinNet      the log of the rate linear in T9, 0 when a neighbour lies below 1e-100, clamped
//               outside the grid (tabulated_rate_module.f90);
//   pynucastro  log10 of the rate bilinear in log10(rho Ye) and log10 T (TabularWeakRate);
//   MESA        a monotone (Steffen) cubic in T8 on the rate, sampled at 2000 points per decade
//               of T, then a monotone cubic in log T (raw_rates.f90, rates_support.f90).
// Every rate above 1e-30 /s must be met to 1 %, on 26Al, 34Cl, 176Lu and 180Ta, both methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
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

// The kT in keV of one unit of T9, so T9 = 1 gives kT = 86.17333262 keV; at_t9 uses it to find
// rows in the CSV's kT_keV column.
constexpr double kt_per_t9 = 86.17333262, kt_per_kelvin = 8.617333262e-8;
// The cut is applied in misses::add only when both the reading and the direct rate lie below it.
constexpr double relevant = 1e-30;  // rates below are not held to the 1 %

using test::lines_of;
using test::number;
using test::words_of;

// Steffen's monotone cubic through (x[k], y[k]) at x (x[0] <= x <= x.back()): the slopes of
// M. Steffen, A&A 239, 443 (1990), eqs. 11 and 26-27 at the ends.
double steffen(const std::vector<double>& x, const std::vector<double>& y, double at) {
    const std::size_t n = x.size();
    // upper_bound gives the first knot above at, and the clamp keeps k in [0, n-2]; for x = {1, 2,
    // 3}, at = 3 gives index 3, clamped to 2, so the interval is [2, 3], and at = 1 gives interval
    // [1, 2]. Needs at least two knots.
    std::size_t k = static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), at) - x.begin());
    k = std::clamp<std::size_t>(k, 1, n - 1) - 1;  // interval [k, k+1]
    auto secant = [&](std::size_t i) { return (y[i + 1] - y[i]) / (x[i + 1] - x[i]); };
    auto sign = [](double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; };
    // The slope at knot i; with only two knots it is the one secant, so the cubic is the straight
    // line.
    auto slope = [&](std::size_t i) {
        if (n == 2) return secant(0);
        // End knots take the one-sided parabola through the first (or last) two intervals, set to
        // zero when it opposes the end secant and capped at twice that secant; for x = {0, 1, 2}
        // and y = {0, 1, 1}, p = 1.5, which is kept.
        if (i == 0 || i == n - 1) {
            const std::size_t a = i == 0 ? 0 : n - 2, b = i == 0 ? 1 : n - 3;
            const double h0 = x[a + 1] - x[a], h1 = x[b + 1] - x[b];
            const double s0 = secant(a), s1 = secant(b);
            const double p = s0 * (1 + h0 / (h0 + h1)) - s1 * h0 / (h0 + h1);
            if (p * s0 <= 0) return 0.0;
            return std::fabs(p) > 2 * std::fabs(s0) ? 2 * s0 : p;
        }
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        const double s0 = secant(i - 1), s1 = secant(i);
        const double p = (s0 * h1 + s1 * h0) / (h0 + h1);
        // The factor is 2 when both secants share a sign, 1 when one is zero (the min is then 0),
        // and 0 at a local extremum, so the curve never overshoots the data.
        return (sign(s0) + sign(s1)) * std::min({std::fabs(s0), std::fabs(s1), 0.5 * std::fabs(p)});
    };
    // t runs from 0 at x[k] to 1 at x[k+1], and h rescales the slopes to that unit interval.
    const double h = x[k + 1] - x[k], t = (at - x[k]) / h;
    const double d0 = slope(k), d1 = slope(k + 1);
    // Hermite basis: h00 and h01 give y[k] at t = 0 and y[k+1] at t = 1, while h10 and h11 carry
    // the end slopes.
    const double h00 = (1 + 2 * t) * (1 - t) * (1 - t), h10 = t * (1 - t) * (1 - t), h01 = t * t * (3 - 2 * t),
                 h11 = t * t * (t - 1);
    return h00 * y[k] + h10 * h * d0 + h01 * y[k + 1] + h11 * h * d1;
}

// MESA: the rows' Steffen cubic in T8, sampled at log T = j/2000, and a Steffen cubic in log T
// through the four samples around the temperature asked for.
double mesa_reads(const std::vector<double>& t8, const std::vector<double>& rate, double at_t8) {
    // log_t is of the temperature in kelvin; for T8 = 1 it is 8, j is 16000, and the samples lie
    // at 15999/2000 through 16002/2000, so log_t sits in the middle interval of the four.
    const double log_t = std::log10(at_t8 * 1e8);
    const double j = std::floor(log_t * 2000);
    std::vector<double> xs, ys;
    for (double i = j - 1; i <= j + 2; ++i) {
        // Samples beyond the rows are clamped to the first or last T8, so outside the table the
        // end values are read.
        const double sample_t8 = std::clamp(std::pow(10.0, i / 2000) / 1e8, t8.front(), t8.back());
        xs.push_back(i / 2000);
        ys.push_back(steffen(t8, rate, sample_t8));
    }
    return steffen(xs, ys, log_t);
}

double winnet_reads(const std::vector<double>& t9, const std::vector<double>& rate, double at) {
    // Outside the grid the end rate is returned unchanged.
    if (at <= t9.front()) return rate.front();
    if (at >= t9.back()) return rate.back();
    // Here front < at < back, so k lies in [1, n-1] and [k-1, k] is the interval holding at.
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(t9.begin(), t9.end(), at) - t9.begin());
    if (rate[k - 1] < 1e-100 || rate[k] < 1e-100) return 0;
    const double w = (at - t9[k - 1]) / (t9[k] - t9[k - 1]);
    // Linear in the log of the rate is geometric between the rows: 1e-2 and 1e-4 at w = 0.5 read
    // as 1e-3.
    return std::exp(std::log(rate[k - 1]) + (std::log(rate[k]) - std::log(rate[k - 1])) * w);
}

// pynucastro's bilinear interpolation of log10(rate) in (log10 rho Ye, log10 T), refusing to
// leave the table.
struct pynucastro_table {
    // rho holds the first column of the file, log10(rho Ye), in ascending order; log_t holds log10
    // T, shared by every density row.
    std::vector<double> rho, log_t;
    std::vector<std::vector<double>> log_rate;  // [rho][T]
    double reads(double at_rho, double at_log_t) const {
        if (at_rho < rho.front() || at_rho > rho.back() || at_log_t < log_t.front() || at_log_t > log_t.back())
            throw std::runtime_error("ValueError: outside the table");
        // The same cell choice as in steffen, so a point on the last knot uses the last cell with
        // weight 1.
        auto cell = [](const std::vector<double>& axis, double v) {
            std::size_t k = static_cast<std::size_t>(std::upper_bound(axis.begin(), axis.end(), v) - axis.begin());
            return std::clamp<std::size_t>(k, 1, axis.size() - 1) - 1;
        };
        const std::size_t i = cell(rho, at_rho), j = cell(log_t, at_log_t);
        const double u = (at_rho - rho[i]) / (rho[i + 1] - rho[i]),
                     v = (at_log_t - log_t[j]) / (log_t[j + 1] - log_t[j]);
        // Weights (1-u)(1-v) and so on sum to 1 and reproduce each corner value exactly at the
        // corners.
        const double value = (1 - u) * (1 - v) * log_rate[i][j] + u * (1 - v) * log_rate[i + 1][j] +
                             (1 - u) * v * log_rate[i][j + 1] + u * v * log_rate[i + 1][j + 1];
        return std::pow(10.0, value);
    }
};

pynucastro_table read_pynucastro(const std::string& text) {
    pynucastro_table table;
    const std::vector<std::string> lines = lines_of(text);
    // Only the first line is checked for the reaction header; later lines starting with "!" are
    // skipped as comments.
    if (lines.empty() || lines[0].rfind("!", 0) != 0 || lines[0].find(" -> ") == std::string::npos)
        throw std::runtime_error("first line is not !<reactant> -> <product>");
    // The map sorts densities ascending, while temperatures stay in file order within a density,
    // so the file must list them ascending for cell() to work.
    std::map<double, std::vector<std::pair<double, double>>> rows;
    for (const std::string& line : lines) {
        if (line.rfind("!", 0) == 0) continue;
        const std::vector<std::string> words = words_of(line);
        if (words.size() != 8) throw std::runtime_error("not 8 columns: " + line);
        // Columns 0, 1 and 5 are read as log density, log T and log rate; lines sharing a density
        // value are merged into one row.
        rows[number(words[0])].emplace_back(number(words[1]), number(words[5]));
    }
    for (const auto& [rho, by_t] : rows) {
        table.rho.push_back(rho);
        std::vector<double> t, r;
        for (const auto& [log_t, log_rate] : by_t) {
            t.push_back(log_t);
            r.push_back(log_rate);
        }
        if (table.log_t.empty()) table.log_t = t;
        // Every density row must carry the same temperature list as the first; this also rejects a
        // density with extra or missing temperatures.
        if (t != table.log_t) throw std::runtime_error("density rows on different temperatures");
        table.log_rate.push_back(r);
    }
    return table;
}

// MESA's skip-to-count reader.
std::pair<std::vector<double>, std::vector<double>> read_mesa(const std::string& text) {
    const std::vector<std::string> lines = lines_of(text);
    std::size_t at = 0;
    // Skips every line until the first whose first word is entirely a base-10 integer; a word like
    // "1.0" stops strtol at the '.' and is skipped.
    while (at < lines.size()) {
        const std::vector<std::string> words = words_of(lines[at]);
        char* end = nullptr;
        if (!words.empty()) {
            std::strtol(words[0].c_str(), &end, 10);
            if (*end == '\0') break;
        }
        ++at;
    }
    // That integer is the row count, and the rows follow it directly; lines.at throws if there is
    // no such line or too few rows after it.
    const long count = std::stol(lines.at(at));
    std::vector<double> t8, rate;
    for (long k = 1; k <= count; ++k) {
        const std::vector<std::string> words = words_of(lines.at(at + static_cast<std::size_t>(k)));
        t8.push_back(number(words.at(0)));
        rate.push_back(number(words.at(1)));
    }
    return {t8, rate};
}

// WinNet's reader: chapter, blank line, then header and rate lines; any other line ends it.
struct winnet_rate {
    // The level labels cut from columns 5-9 and 10-14 of the header, with blanks stripped.
    std::string from, to;
    std::vector<double> rates;
};
std::vector<winnet_rate> read_winnet(const std::string& text, std::size_t grid_size) {
    const std::vector<std::string> lines = lines_of(text);
    if (lines.size() < 2 || lines[0] != "1" || !lines[1].empty())
        throw std::runtime_error("no chapter 1 and blank line");
    std::vector<winnet_rate> rates;
    // After the chapter line and the blank line, entries come in pairs: a fixed-width header, then
    // one line of rates.
    for (std::size_t at = 2; at < lines.size(); at += 2) {
        const std::string& header = lines[at];
        // The header must be exactly 64 characters, open with five blanks and carry "isorw" at
        // columns 43-47, or the file is rejected.
        if (header.size() != 64 || header.substr(0, 5) != "     " || header.substr(43, 5) != "isorw")
            throw std::runtime_error("a line WinNet's format cannot read: " + header);
        winnet_rate rate;
        rate.from = words_of(header.substr(5, 5)).at(0);
        rate.to = words_of(header.substr(10, 5)).at(0);
        for (const std::string& word : words_of(lines.at(at + 1))) rate.rates.push_back(number(word));
        // One rate per grid temperature, so each entry lines up with the grid read separately.
        if (rate.rates.size() != grid_size) throw std::runtime_error("a rate line not on the grid");
        rates.push_back(rate);
    }
    return rates;
}

std::vector<double> read_winnet_grid(const std::string& text) {
    std::vector<double> grid;
    for (const std::string& line : lines_of(text)) {
        const std::vector<std::string> words = words_of(line);
        // Blank lines and lines whose first word starts with '#' are comments; exactly one data
        // line may remain, and no such line leaves the grid empty.
        if (words.empty() || words[0][0] == '#') continue;
        if (line.size() >= 10000) throw std::runtime_error("a grid line WinNet cuts");
        if (!grid.empty()) throw std::runtime_error("two grid lines");
        for (const std::string& word : words) grid.push_back(number(word));
    }
    return grid;
}

// The direct rates of the CSV export: "transition 1 2" or "nucleus 26mg" -> kT -> rate.
std::map<std::string, std::map<double, double>> read_csv(const std::string& text, const std::string& method) {
    std::map<std::string, std::map<double, double>> rates;
    for (const std::string& line : lines_of(text)) {
        // Skips blank lines, '#' comments and the column header.
        if (line.empty() || line[0] == '#' || line.rfind("method,", 0) == 0) continue;
        // method, kT_keV, quantity, from_id, from_keV, to, to_keV, T9, rate_per_s, valid
        std::vector<std::string> cells;
        std::stringstream in(line);
        // Cells are split at every comma, with no quoting.
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        if (cells.at(0) != method) continue;
        // A transition keys as "transition <from_id> <to>", so "transition 1 2".
        std::string key = cells[2] + " " + (cells[2] == "nucleus" ? "" : cells[3] + " ") + cells[5];
        if (cells[2] == "nucleus") {
            // A nucleus keys by its product name cut at the first "_ch" and lowercased, so 26Mg
            // becomes "nucleus 26mg", matching the pynucastro file names.
            key = "nucleus " + cells[5].substr(0, cells[5].find("_ch"));
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        }
        // Rows with the same key and kT are summed, so several channels to one product count as
        // one rate.
        rates[key][number(cells[1])] += number(cells[8]);
    }
    return rates;
}

// "26Al" as the tables name it: "026Al".
std::string padded(std::string nucleus) {
    // The count of leading digits: "26Al" has 2 and gains one zero, "176Lu" has 3 and is
    // unchanged.
    const std::size_t digits = nucleus.find_first_not_of("0123456789");
    return digits < 3 ? std::string(3 - digits, '0').append(nucleus) : nucleus;
}

// The worst relative miss of a reader at the midpoints, over rates above 1e-30 /s.
struct misses {
    double worst = 0;
    int checked = 0;
    void add(double read, double direct) {
        if (std::max(read, direct) < relevant) return;
        // Relative to the direct rate; a direct 0 against a reading of 1e-30 or more makes worst
        // infinite and fails the 1 % check.
        worst = std::max(worst, std::fabs(read - direct) / direct);
        ++checked;
    }
};

struct reader_case {
    const char* nucleus;
    // Chooses --all-paths or --method=two-step for both runs and the method column read from the
    // CSV.
    bool all_paths;
};

// Printed by googletest when it reports a failing parameter.
void PrintTo(const reader_case& c, std::ostream* os) { *os << c.nucleus << (c.all_paths ? " all-paths" : " standard"); }

class NetworkReaders : public testing::TestWithParam<reader_case> {};

TEST_P(NetworkReaders, ReadEveryRateWithinOnePercentAtEveryMidpoint) {
    const reader_case c = GetParam();
    const std::string method = c.all_paths ? "all-paths" : "two-step";
    temp_dir dir;
    dir.install_element_symbols();
    dir.mkdir("output");
    dir.mkdir("direct");
    const std::string scheme = std::string(c.nucleus) + ".sch";
    dir.write(scheme, test::read_file_bytes(std::filesystem::path(ISORATES_SOURCE_DIR) / "examples" / scheme));
    std::vector<std::string> args = {"--export=mesa,winnet,pynucastro", scheme};
    args.insert(args.begin(), c.all_paths ? "--all-paths" : "--method=two-step");
    const run_result exported = run_binary(dir, args);
    ASSERT_EQ(exported.status, 0) << exported.err;

    // Every file, read as its network reads it.
    const std::vector<double> t9 = read_winnet_grid(dir.read("output/winnet_tabulated_temperatures.dat"));
    // A grid of more than 30 temperatures, so the midpoint checks cover a real range.
    ASSERT_GT(t9.size(), 30u);
    const std::vector<winnet_rate> winnet = read_winnet(dir.read("output/winnet_tabulated_rates.dat"), t9.size());
    std::map<std::string, std::pair<std::vector<double>, std::vector<double>>> mesa;
    std::map<std::string, pynucastro_table> pynucastro;
    for (const std::string& file : dir.files()) {
        // The name with the directory part before the first '/' removed; "r_" files are MESA's,
        // and "_betadecay.dat" and "_electroncapture.dat" files are pynucastro's.
        const std::string name = file.substr(file.find('/') + 1);
        if (name.rfind("r_", 0) == 0) mesa[name] = read_mesa(dir.read(file));
        if (name.find("_betadecay.dat") != std::string::npos || name.find("_electroncapture.dat") != std::string::npos)
            pynucastro[name] = read_pynucastro(dir.read(file));
    }
    ASSERT_FALSE(mesa.empty());
    ASSERT_FALSE(pynucastro.empty());

    // Every midpoint in T9, computed directly in a second run.
    std::vector<double> mids;
    // Midpoints of all three grids, in T9: a MESA mid of T8 = 1.5 becomes 0.15, and a pynucastro
    // mid in log T becomes 10^mid / 1e9.
    for (std::size_t k = 1; k < t9.size(); ++k) mids.push_back((t9[k - 1] + t9[k]) / 2);
    // Only the first MESA file and the first pynucastro table give grids, so every other file must
    // share them, or at_t9 throws below.
    const auto& [t8, first_rates] = mesa.begin()->second;
    for (std::size_t k = 1; k < t8.size(); ++k) mids.push_back((t8[k - 1] + t8[k]) / 2 / 10);
    const std::vector<double>& log_t = pynucastro.begin()->second.log_t;
    for (std::size_t k = 1; k < log_t.size(); ++k) mids.push_back(std::pow(10.0, (log_t[k - 1] + log_t[k]) / 2) / 1e9);
    std::sort(mids.begin(), mids.end());
    // Only exactly equal temperatures are merged.
    mids.erase(std::unique(mids.begin(), mids.end()), mids.end());
    std::ostringstream grid;
    // Seventeen digits make each written T9 read back as the same double, so the second run's kT
    // matches to 1e-13.
    grid.precision(17);
    for (double t : mids) grid << t << ' ';
    dir.write("mids.txt", grid.str() + "\n");
    std::vector<std::string> direct_args = {"--export=csv", "--export-grid=mids.txt", "--output=direct", scheme};
    direct_args.insert(direct_args.begin(), c.all_paths ? "--all-paths" : "--method=two-step");
    const run_result direct_run = run_binary(dir, direct_args);
    ASSERT_EQ(direct_run.status, 0) << direct_run.err;
    const auto direct = read_csv(dir.read("direct/" + padded(c.nucleus) + "_effective_rates.csv"), method);
    // kT exactly as the second run computed it, by the T9 written.
    auto at_t9 = [&](const std::string& key, double t) {
        const auto& column = direct.at(key);
        // Searches from just below t's kT and accepts a match within a relative 1e-13, so rounding
        // in the second run cannot lose a row.
        const auto found = column.lower_bound(t * kt_per_t9 * (1 - 1e-13));
        if (found == column.end() || std::fabs(found->first / (t * kt_per_t9) - 1) > 1e-13)
            throw std::runtime_error("no direct rate at T9 " + std::to_string(t));
        return found->second;
    };
    // The long-lived levels, in the order the exports count them.
    std::vector<int> levels;
    for (const auto& [key, column] : direct)
        if (key.rfind("transition ", 0) == 0) levels.push_back(std::stoi(words_of(key)[1]));
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    auto transition_key = [&](std::size_t a, std::size_t b) {
        return "transition " + std::to_string(levels[a]) + " " + std::to_string(levels[b]);
    };

    misses winnet_miss, mesa_miss, pynucastro_miss;
    {
        // WinNet entries are matched in order with a outer, b inner and a == b skipped: with three
        // levels (0,1), (0,2), (1,0), (1,2), (2,0), (2,1). The final check requires every entry to
        // be used.
        std::size_t entry = 0;
        for (std::size_t a = 0; a < levels.size(); ++a)
            for (std::size_t b = 0; b < levels.size(); ++b) {
                if (a == b) continue;
                ASSERT_LT(entry, winnet.size());
                const std::vector<double>& rates = winnet[entry++].rates;
                for (std::size_t k = 1; k < t9.size(); ++k) {
                    const double mid = (t9[k - 1] + t9[k]) / 2;
                    winnet_miss.add(winnet_reads(t9, rates, mid), at_t9(transition_key(a, b), mid));
                }
            }
        EXPECT_EQ(entry, winnet.size());
    }
    for (std::size_t a = 0; a < levels.size(); ++a)
        for (std::size_t b = 0; b < levels.size(); ++b) {
            if (a == b) continue;
            std::string species = std::string(c.nucleus);
            const std::string name = mesa.begin()->first;
            // The prefix runs through the first '-', so a = 0 and b = 1 give
            // "r_al26-1_to_al26-2.dat"; MESA counts levels from 1 by position, not by id.
            const std::string prefix = name.substr(0, name.find('-') + 1);  // r_al26-
            const std::string file =
                prefix + std::to_string(a + 1) + "_to_" + prefix.substr(2) + std::to_string(b + 1) + ".dat";
            ASSERT_EQ(mesa.count(file), 1u) << file;
            const auto& [rows_t8, rows_rate] = mesa.at(file);
            for (std::size_t k = 1; k < rows_t8.size(); ++k) {
                const double mid = (rows_t8[k - 1] + rows_t8[k]) / 2;
                // mid / 10 turns T8 into T9 for the lookup.
                mesa_miss.add(mesa_reads(rows_t8, rows_rate, mid), at_t9(transition_key(a, b), mid / 10));
            }
        }
    for (const auto& [name, table] : pynucastro) {
        // reads() throws outside the table, so the table must span the three densities read below
        // and log T from 7 to 10.
        EXPECT_LE(table.rho.front(), 0.0);
        EXPECT_GE(table.rho.back(), 14.0);
        EXPECT_LE(table.log_t.front(), 7.0);
        EXPECT_GE(table.log_t.back(), 10.0);
        // The product is the text between the first '-' and the first '_' of the file name, looked
        // up as a nucleus key.
        const std::string product = name.substr(name.find('-') + 1, name.find('_') - name.find('-') - 1);
        for (std::size_t k = 1; k < table.log_t.size(); ++k) {
            const double mid = (table.log_t[k - 1] + table.log_t[k]) / 2;
            // Each density's reading is held against the same direct rate at that temperature.
            for (double rho : {0.0, 8.0, 14.0})
                pynucastro_miss.add(table.reads(rho, mid), at_t9("nucleus " + product, std::pow(10.0, mid) / 1e9));
        }
    }
    std::printf(
        "%s %s: worst miss at midpoints (rates above 1e-30 /s): WinNet %.3f %% (%d), MESA %.3f %% (%d), "
        "pynucastro %.3f %% (%d); %zu, %zu, %zu temperatures\n",
        c.nucleus, method.c_str(), 100 * winnet_miss.worst, winnet_miss.checked, 100 * mesa_miss.worst,
        mesa_miss.checked, 100 * pynucastro_miss.worst, pynucastro_miss.checked, t9.size(), t8.size(), log_t.size());
    // Besides the 1 % bound, more than 20 checked rates are needed, so a reader that compares
    // almost nothing still fails.
    for (const misses* m : {&winnet_miss, &mesa_miss, &pynucastro_miss}) {
        EXPECT_LE(m->worst, 0.01);
        EXPECT_GT(m->checked, 20);
    }
}

// Four nuclei, each run with both methods, for eight cases.
INSTANTIATE_TEST_SUITE_P(ExampleNuclei, NetworkReaders,
                         testing::Values(reader_case{"26Al", false}, reader_case{"26Al", true},
                                         reader_case{"34Cl", false}, reader_case{"34Cl", true},
                                         reader_case{"176Lu", false}, reader_case{"176Lu", true},
                                         reader_case{"180Ta", false}, reader_case{"180Ta", true}),
                         [](const testing::TestParamInfo<reader_case>& info) {
                             // Names such as "n26Al_standard" or "n180Ta_all_paths".
                             return std::string("n") + info.param.nucleus +
                                    (info.param.all_paths ? "_all_paths" : "_standard");
                         });

}  // namespace
}  // namespace isorates
