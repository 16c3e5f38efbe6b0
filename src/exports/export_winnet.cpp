// WinNet tabulated rates. Two files, shared by every nucleus exported into one directory:
//
// winnet_tabulated_rates.dat (tabulated_rates_file): chapter 1 (one nuclide into one), a blank
// line, then per rate a REACLIB-style header read as (I2,3X,6A5,8X,A4,a1,a1,3X,1pE12.5) and one
// line of the rate at every temperature of the grid, in free format. WinNet reads it line by line
// with those formats and stops at the first line that does not fit, so it holds nothing else: no
// comment can stand in it.
//
// winnet_tabulated_temperatures.dat (tabulated_temperature_file): comment lines ("#", which WinNet
// skips there) with the version, scheme, method and state names of each nucleus, then the one line
// of T9 values that WinNet reads into 10000 characters.
//
// WinNet interpolates the log of a rate linearly in T9 between grid temperatures, gives 0 when
// either neighbour lies below 1e-100, and takes the end value outside the grid. The default grid
// runs over T9 = 1e-4..10 (WinNet's own default range), starts from 51 points evenly spaced in
// log T9 and halves every interval where that interpolation misses the rate computed at the
// midpoint by more than half a percent (rates below 1e-30 /s excepted).
//
// Several nuclei share one grid. A nucleus exported into a directory that holds the files already
// replaces its own rates and comments and keeps every other line. The shared grid is the one there
// joined with this nucleus' own; this nucleus is computed at every temperature of it, and where its
// own grid adds temperatures, the rates of the other nuclei get there the value WinNet's
// interpolation gave them before, so that what WinNet reads for them does not change.
//
// States are named as REACLIB names those of 26Al: the lower-case element symbol, a marker for the
// state, and the mass number without its leading digit, so al-6 (ground) and al*6 (isomer); for
// 180Ta ta-80 and ta*80. Further long-lived states take the markers + ^ @ % &, then a..z.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "exports/export_grid.hpp"
#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "state/run_outcome.hpp"
#include "textio/text_lines.hpp"

namespace isorates {

const std::vector<double>& winnet_default_grid() {
    static const std::vector<double> grid = {1e-4, 5e-4, 1e-3, 5e-3, 0.01, 0.05, 0.1, 0.15, 0.2, 0.25,
                                             0.3,  0.4,  0.5,  0.6,  0.7,  0.8,  0.9, 1,    1.5, 2,
                                             2.5,  3,    3.5,  4,    5,    6,    7,   8,    9,   10};
    return grid;
}

double winnet_between(double t0, double r0, double t1, double r1, double t) {
    if (r0 < winnet_zero_below || r1 < winnet_zero_below) return 0;
    return std::exp(std::log(r0) + (std::log(r1) - std::log(r0)) * ((t - t0) / (t1 - t0)));
}

constexpr const char* state_markers = "-*+^@%&abcdefghijklmnopqrstuvwxyz";

std::string winnet_name(const decay_network& state, std::size_t k) {
    const std::string markers(state_markers);
    if (k >= markers.size()) return {};
    std::string mass = std::to_string(state.a);
    if (mass.size() > 1) mass.erase(0, 1);
    return (lower_symbol(state, state.z) + markers[k] + mass).substr(0, 5);
}

namespace {

std::string right_aligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
}

std::string trimmed_copy(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// One rate of the rates file: its header and its values as written.
struct winnet_entry {
    std::string header, from, to;
    std::vector<std::string> values;
};

// What a directory holds already: the comment lines and the grid of the temperature file, the
// rates of the rates file.
struct winnet_set {
    std::vector<std::string> comments;
    std::vector<std::string> grid_text;
    std::vector<double> grid;
    std::vector<winnet_entry> entries;
};

[[noreturn]] void cannot_merge(const std::string& file, const std::string& why) {
    throw run_failed("cannot add to the WinNet files in the output directory: " + file + " " + why +
                     "; move both WinNet files away to start a new set");
}

winnet_set read_set(const std::string& rates, const std::string& temperatures) {
    winnet_set set;
    bool grid_seen = false;
    for (const std::string& line : split_lines(temperatures)) {
        const std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        if (w[0][0] == '#') {
            set.comments.push_back(line);
            continue;
        }
        if (grid_seen) cannot_merge(winnet_temperatures_name, "holds more than one grid line");
        grid_seen = true;
        set.grid = parse_export_grid(line, winnet_temperatures_name);
        set.grid_text = w;
    }
    if (!grid_seen) cannot_merge(winnet_temperatures_name, "holds no grid line");
    const std::vector<std::string> lines = split_lines(rates);
    if (lines.size() < 2 || trimmed_copy(lines[0]) != "1" || !words(lines[1]).empty())
        cannot_merge(winnet_rates_name, "does not start with chapter 1 and a blank line");
    for (std::size_t at = 2; at < lines.size(); at += 2) {
        if (at + 1 >= lines.size() || lines[at].size() < 15) cannot_merge(winnet_rates_name, "ends inside a rate");
        winnet_entry entry;
        entry.header = lines[at];
        entry.from = trimmed_copy(lines[at].substr(5, 5));
        entry.to = trimmed_copy(lines[at].substr(10, 5));
        entry.values = words(lines[at + 1]);
        if (entry.values.size() != set.grid.size())
            cannot_merge(winnet_rates_name, "holds a rate (" + entry.from + " -> " + entry.to + ") with " +
                                                std::to_string(entry.values.size()) + " values on a grid of " +
                                                std::to_string(set.grid.size()));
        set.entries.push_back(std::move(entry));
    }
    return set;
}

// The value WinNet reads at t9 from `values` on `grid` (clamped outside it).
double winnet_reads(const std::vector<double>& grid, const std::vector<double>& values, double t9) {
    if (t9 <= grid.front()) return values.front();
    if (t9 >= grid.back()) return values.back();
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(grid.begin(), grid.end(), t9) - grid.begin());
    return winnet_between(grid[k - 1], values[k - 1], grid[k], values[k], t9);
}

double value_of(double x) { return x; }
double value_of(const grid_row& row) { return row.x; }

grid_rule winnet_rule() {
    grid_rule rule;
    rule.write = [](double t9) { return format_g(t9, 6); };
    rule.kt_of = [](double t9) { return t9 * kt_per_t9; };
    rule.between = winnet_between;
    rule.rates = [](const export_point& point, std::vector<double>& out) { out = point.chosen.transition; };
    rule.floor = 1e-30;
    return rule;
}

}  // namespace

std::vector<export_file> winnet_files(const decay_network& state, export_sampler& sampler,
                                      const std::vector<double>& grid_t9, const std::string* old_rates,
                                      const std::string* old_temperatures) {
    const std::vector<int>& long_lived = sampler.long_lived();
    const std::size_t count = long_lived.size();
    if (count < 2) return {};
    if ((old_rates == nullptr) != (old_temperatures == nullptr))
        cannot_merge(old_rates == nullptr ? winnet_temperatures_name : winnet_rates_name,
                     std::string("stands there without ") +
                         (old_rates == nullptr ? winnet_rates_name : winnet_temperatures_name));
    winnet_set old;
    if (old_rates != nullptr) old = read_set(*old_rates, *old_temperatures);

    // This nucleus' rates and comments replace the ones it left there; the rest stays.
    std::set<std::string> names;
    for (std::size_t k = 0; k < count; ++k)
        if (!winnet_name(state, k).empty()) names.insert(winnet_name(state, k));
    const std::string key = "# " + lower_symbol(state, state.z) + std::to_string(state.a) + ": ";
    std::vector<winnet_entry> others;
    std::size_t insert_at = std::string::npos;
    for (winnet_entry& entry : old.entries) {
        if (names.count(entry.from) != 0 || names.count(entry.to) != 0) {
            if (insert_at == std::string::npos) insert_at = others.size();
            continue;
        }
        others.push_back(std::move(entry));
    }
    if (insert_at == std::string::npos) insert_at = others.size();

    // The grid: the one given, or the one there refined for this nucleus.
    const grid_rule rule = winnet_rule();
    std::vector<grid_row> rows;
    if (!grid_t9.empty()) {
        if (!others.empty() && grid_t9 != old.grid)
            cannot_merge(winnet_temperatures_name, "holds another grid than --export-grid, and rates of other nuclei "
                                                   "on it; give the grid that is there, or none");
        grid_rule exact = rule;  // every value as given
        exact.write = shortest_text;
        rows = rows_at(sampler, grid_t9, exact);
    } else {
        // This nucleus' own grid, whatever the directory holds: exported again, it gives the same
        // temperatures. The grid there is added to it, and its rates computed there as well; where
        // a temperature of the grid there splits an interval of its own, the interpolation only
        // gets closer (a chord of a sub-interval of a convex or concave stretch lies nearer).
        rows = refined_grid(sampler, log_spaced(1e-4, 10, 51), rule);
        std::vector<double> missing;
        for (double t9 : old.grid)
            if (!std::binary_search(rows.begin(), rows.end(), t9,
                                    [](const auto& x, const auto& y) { return value_of(x) < value_of(y); }))
                missing.push_back(t9);
        grid_rule exact = rule;
        exact.write = shortest_text;
        for (grid_row& row : rows_at(sampler, missing, exact)) rows.push_back(std::move(row));
        std::sort(rows.begin(), rows.end(), [](const grid_row& x, const grid_row& y) { return x.x < y.x; });
        // The temperatures that were there keep their text.
        for (grid_row& row : rows) {
            const auto found = std::find(old.grid.begin(), old.grid.end(), row.x);
            if (found != old.grid.end()) row.text = old.grid_text[static_cast<std::size_t>(found - old.grid.begin())];
        }
    }
    std::string grid_line;
    for (const grid_row& row : rows) grid_line += (grid_line.empty() ? "" : " ") + row.text;
    if (grid_line.size() >= 10000)
        throw run_failed("the WinNet grid of " + std::to_string(rows.size()) + " temperatures needs " +
                         std::to_string(grid_line.size()) +
                         " characters, and WinNet reads at most 9999 of its line: give a coarser --export-grid");

    std::string comments;
    bool ours_written = false;
    auto our_comments = [&] {
        std::vector<double> kts;
        for (const grid_row& row : rows) kts.push_back(row.point.kt);
        std::string text;
        for (const std::string& line : provenance_lines(state, sampler.source())) text += key + line + "\n";
        for (std::size_t k = 0; k < count; ++k) {
            const std::string name = winnet_name(state, k);
            const int level = long_lived[k];
            text += key + (name.empty() ? std::string("(no name left: not written)") : name) + " = level " +
                    std::to_string(level) + " (" + format_g(state.e_level(level), 10) +
                    " keV, J = " + format_g(state.j_level(level), 4) + ")\n";
        }
        text += key + (grid_t9.empty() ? "grid refined until WinNet's interpolation stays within 0.5 % of the rate "
                                         "computed at every midpoint (rates below 1e-30 /s excepted)\n"
                                       : "grid of --export-grid\n");
        for (const std::string& line : flag_lines(sampler.source(), kts, "T9", t9_of)) text += key + line + "\n";
        return text;
    };
    for (const std::string& line : old.comments) {
        if (line.rfind(key, 0) == 0) {
            if (!ours_written) comments += our_comments();
            ours_written = true;
            continue;
        }
        comments += line + "\n";
    }
    if (!ours_written) comments += our_comments();

    std::string text = "1\n\n";
    auto write_others = [&](std::size_t from, std::size_t to) {
        std::vector<double> values;
        for (std::size_t e = from; e < to; ++e) {
            const winnet_entry& entry = others[e];
            values.clear();
            for (const std::string& v : entry.values) values.push_back(std::strtod(v.c_str(), nullptr));
            text += entry.header + "\n";
            for (const grid_row& row : rows) {
                const auto found = std::find(old.grid.begin(), old.grid.end(), row.x);
                text += " " + (found != old.grid.end()
                                   ? entry.values[static_cast<std::size_t>(found - old.grid.begin())]
                                   : format_e(winnet_reads(old.grid, values, row.x), 9));
            }
            text += "\n";
        }
    };
    write_others(0, insert_at);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            if (a == b) continue;
            const std::string from = winnet_name(state, a), to = winnet_name(state, b);
            if (from.empty() || to.empty()) continue;
            // Q value in MeV: the energy released going from `from` to `to`.
            const double q = (state.e_level(long_lived[a]) - state.e_level(long_lived[b])) / 1000;
            std::string header = "     " + right_aligned(from, 5) + right_aligned(to, 5) + std::string(20, ' ');
            header += std::string(8, ' ') + "isor" + "w" + " " + "   " + right_aligned(format_e(q, 5), 12);
            text += header + "\n";
            for (const grid_row& row : rows) {
                // Appended, not `" " + format_e(...)`: GCC 12 takes that for an overlapping copy
                // of 2^63 bytes (-Wrestrict, its bug 105651).
                text.push_back(' ');
                text.append(format_e(row.point.chosen.transition[a * count + b], 9));
            }
            text += "\n";
        }
    }
    write_others(insert_at, others.size());
    return {{winnet_rates_name, std::move(text)}, {winnet_temperatures_name, comments + grid_line + "\n"}};
}

}  // namespace isorates
