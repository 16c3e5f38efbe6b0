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
// 180Ta ta-80 and ta*80. Further long-lived states take the markers + ^ @ % &, then a..z. That
// short name drops a digit, so two nuclei of one element ten mass units apart (73Se and 83Se) would
// share it; a nucleus whose short name another nucleus of the directory holds takes its mass
// number in full (se-83, se*83), where the five characters allow it, and is refused where they do
// not. The comments of the temperature file say which names each nucleus holds, and a nucleus
// exported again replaces the rates of the names it held there, never those of another.
#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "exports/export_grid.hpp"
#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "output/file_names.hpp"
#include "textio/run_outcome.hpp"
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

std::vector<std::string> state_name_candidates(const decay_network& state, std::size_t k) {
    const std::string markers(state_markers);
    if (k >= markers.size()) return {};
    const std::string stem = lower_symbol(state, state.z) + markers[k];
    const std::string mass = std::to_string(state.a);
    std::vector<std::string> names;
    if (mass.size() > 1 && stem.size() + mass.size() - 1 <= 5) names.push_back(stem + mass.substr(1));
    if (stem.size() + mass.size() <= 5) names.push_back(stem + mass);
    return names;
}

std::string nucleus_key(const decay_network& state) { return lower_symbol(state, state.z) + std::to_string(state.a); }

std::map<std::string, std::set<std::string>> winnet_held_names(const std::string& temperatures) {
    std::map<std::string, std::set<std::string>> held;
    for (const std::string& line : split_lines(temperatures)) {
        if (line.rfind("# ", 0) != 0) continue;
        const std::size_t colon = line.find(": ", 2);
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(2, colon - 2);
        const std::size_t name_at = colon + 2, level_at = line.find(" = level ", name_at);
        if (key.find(' ') != std::string::npos || level_at == std::string::npos || level_at == name_at ||
            level_at - name_at > 5)
            continue;
        const std::string name = line.substr(name_at, level_at - name_at);
        if (name.find(' ') == std::string::npos) held[key].insert(name);
    }
    return held;
}

std::vector<std::string> winnet_rate_names(const std::string& rates) {
    std::vector<std::string> names;
    const std::vector<std::string> lines = split_lines(rates);
    for (std::size_t at = 2; at < lines.size(); at += 2)
        for (std::size_t column : {std::size_t{5}, std::size_t{10}})
            if (lines[at].size() >= column + 5) {
                std::string name = lines[at].substr(column, 5);
                name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
                if (!name.empty()) names.push_back(name);
            }
    return names;
}

std::string nucleus_of_key(const std::string& key) {
    std::size_t digits = 0;
    while (digits < key.size() && std::isalpha(static_cast<unsigned char>(key[digits])) != 0) ++digits;
    std::string symbol = key.substr(0, digits);
    if (!symbol.empty()) symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
    return key.substr(digits) + symbol;
}

std::vector<std::string> choose_state_names(const decay_network& state, std::size_t count,
                                            const std::map<std::string, std::string>& taken,
                                            const std::string& directory) {
    std::vector<std::string> names;
    for (std::size_t k = 0; k < count; ++k) {
        const std::vector<std::string> candidates = state_name_candidates(state, k);
        std::string chosen, held;
        for (const std::string& name : candidates) {
            const auto found = taken.find(name);
            if (found == taken.end()) {
                chosen = name;
                break;
            }
            held += (held.empty() ? "" : ", ") + name + " (" + found->second + ")";
        }
        if (chosen.empty() && !candidates.empty())
            throw run_failed("cannot name long-lived state " + std::to_string(k) + " of " + std::to_string(state.a) +
                             element_symbol(state, state.z) +
                             " in the 5 characters of the WinNet and STARLIB files of " +
                             (directory.empty() ? std::string("the output directory") : directory) +
                             ": every name it can take is held by another nucleus there: " + held +
                             "; export it into another directory");
        names.push_back(chosen);
    }
    return names;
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
    std::string values_line;  // as written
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
        entry.values_line = lines[at + 1];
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

namespace {

// The names whose rates are this nucleus': the ones it takes now, and the ones the comments of the
// set gave it before that no other nucleus there holds as well (an older set may list one name
// for two nuclei; its rates are then left to the other).
std::set<std::string> own_names(const std::string& key, const std::vector<std::string>& names,
                                const std::map<std::string, std::set<std::string>>& held) {
    std::set<std::string> own;
    for (const std::string& name : names)
        if (!name.empty()) own.insert(name);
    const auto mine = held.find(key);
    if (mine == held.end()) return own;
    for (const std::string& name : mine->second) {
        bool other = false;
        for (const auto& [holder, its] : held) other = other || (holder != key && its.count(name) != 0);
        if (!other) own.insert(name);
    }
    return own;
}

}  // namespace

std::vector<export_file> winnet_without(const decay_network& state, const std::string& rates,
                                        const std::string& temperatures, const std::string& suffix) {
    const std::string key = nucleus_key(state);
    const std::map<std::string, std::set<std::string>> held = winnet_held_names(temperatures);
    const std::string comment = "# " + key + ": ";
    const std::vector<std::string> lines = split_lines(temperatures);
    if (std::none_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(comment, 0) == 0; }))
        return {};
    const winnet_set old = read_set(rates, temperatures);
    const std::set<std::string> own = own_names(key, {}, held);
    std::string rates_text = "1\n\n", temperatures_text;
    bool any_rate = false, any_comment = false;
    for (const winnet_entry& entry : old.entries) {
        if (own.count(entry.from) != 0 || own.count(entry.to) != 0) continue;
        rates_text += entry.header + "\n" + entry.values_line + "\n";
        any_rate = true;
    }
    for (const std::string& line : old.comments) {
        if (line.rfind(comment, 0) == 0) continue;
        temperatures_text += line + "\n";
        any_comment = true;
    }
    auto named = [&](const char* name) {
        const std::string text(name);
        return text.substr(0, text.size() - 4) + suffix + ".dat";
    };
    if (!any_rate && !any_comment)
        return {{named(winnet_rates_name), std::string(), true},
                {named(winnet_temperatures_name), std::string(), true}};
    std::string grid_line;
    for (const std::string& word : old.grid_text) grid_line += (grid_line.empty() ? "" : " ") + word;
    return {{named(winnet_rates_name), std::move(rates_text)},
            {named(winnet_temperatures_name), temperatures_text + grid_line + "\n"}};
}

std::vector<export_file> winnet_files(const decay_network& state, export_sampler& sampler,
                                      const std::vector<double>& grid_t9, const std::vector<std::string>& names,
                                      const std::string* old_rates, const std::string* old_temperatures,
                                      bool central_grid) {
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
    const std::string key = "# " + nucleus_key(state) + ": ";
    const std::set<std::string> own =
        own_names(nucleus_key(state), names,
                  old_temperatures != nullptr ? winnet_held_names(*old_temperatures)
                                              : std::map<std::string, std::set<std::string>>{});
    std::vector<winnet_entry> others;
    std::size_t insert_at = std::string::npos;
    for (winnet_entry& entry : old.entries) {
        if (own.count(entry.from) != 0 || own.count(entry.to) != 0) {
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
        // A percentile set takes the central set's grid, which holds every temperature of the
        // central set there before and so of the percentile set written beside it: the other
        // nuclei's rates are kept at each of them and read between them as WinNet read them.
        const bool fits = central_grid ? std::includes(grid_t9.begin(), grid_t9.end(), old.grid.begin(), old.grid.end())
                                       : grid_t9 == old.grid;
        if (!others.empty() && !fits)
            cannot_merge(winnet_temperatures_name,
                         "holds another grid than --export-grid, and rates of other nuclei "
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
            const std::string& name = names[k];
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
                text +=
                    " " + (found != old.grid.end() ? entry.values[static_cast<std::size_t>(found - old.grid.begin())]
                                                   : format_e(winnet_reads(old.grid, values, row.x), 9));
            }
            text += "\n";
        }
    };
    write_others(0, insert_at);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            if (a == b) continue;
            const std::string &from = names[a], &to = names[b];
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
