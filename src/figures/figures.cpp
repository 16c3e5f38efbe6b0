#include "figures/figures.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "figures/figure_data.hpp"
#include "physics/estimate_policy.hpp"
#include "textio/version.hpp"
#include "output/all_paths_tables.hpp"
#include "rates/thermalization.hpp"
#include "output/file_names.hpp"
#include "rates/rates_at_kt.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"
#include "textio/text_lines.hpp"
#include "network/level_names.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/sensitivity.hpp"
#include "exports/export_sampler.hpp"

namespace isorates {

namespace {

// A table the run wrote: its rows as written (after the header line), and its columns parsed.
struct written_table {
    std::string name, rows;
    std::vector<std::vector<double>> columns;  // columns[c - 1]: column c (kT is column 1)
};

written_table read_written_table(const model_state& state, const std::string& name) {
    written_table table;
    table.name = name;
    const std::string path = output_path(state, name);
    std::ifstream in(on_disk(path), std::ios::binary);
    if (!in) throw run_failed("figures: cannot read the table \"" + path + "\" the run wrote: " + std::strerror(errno));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        table.rows += line;
        table.rows += '\n';
        std::size_t column = 0;
        const char* p = line.data();
        const char* const end = p + line.size();
        for (;;) {
            while (p < end && *p == ' ') ++p;
            if (p == end) break;
            const char* word_end = p;
            while (word_end < end && *word_end != ' ') ++word_end;
            const std::string word(p, word_end);
            char* parsed = nullptr;
            const double value = std::strtod(word.c_str(), &parsed);
            if (parsed != word.c_str() + word.size())
                throw run_failed("figures: table \"" + path + "\": unreadable row \"" + line + "\"");
            if (table.columns.size() <= column) table.columns.resize(column + 1);
            table.columns[column].push_back(value);
            ++column;
            p = word_end;
        }
    }
    return table;
}

std::string table_name(const model_state&, const rate_table& table, bool all_paths) {
    return all_paths ? all_paths_table_name(table.name) : table.name;
}

std::vector<int> long_lived_in_order(const model_state& state) {
    std::vector<int> levels;
    for (int i = 1; i <= state.number_levels; ++i)
        if (is_long_lived(state, i)) levels.push_back(i);
    return levels;
}

// "5+", "7/2-"; "?" for a spin the scheme does not give.
std::string spin_parity(const model_state& state, int i) {
    const double j = state.j_level(i);
    std::string text;
    if (!(j >= 0))
        text = "?";
    else if (std::fabs(j - std::round(j)) < 1e-6)
        text = printf_text("%.0f", j);
    else
        text = printf_text("%.0f/2", 2 * j);
    return text + (state.p_level(i) > 0 ? "+" : "-");
}

std::string energy_text(double kev) {
    return kev >= 10 || kev == 0 ? printf_text("%.0f keV", kev) : printf_text("%.1f keV", kev);
}

// A half-life in the unit a reader takes it in.
std::string readable_half_life(double lambda) {
    if (!(lambda > 0)) return "stable";
    const double t = ln2 / lambda;
    constexpr double minute = 60, hour = 3600, day = 86400, year = 3.15576e7;
    if (t < 1e-12) return printf_text("%.3g fs", t * 1e15);
    if (t < 1e-9) return printf_text("%.3g ps", t * 1e12);
    if (t < 1e-6) return printf_text("%.3g ns", t * 1e9);
    if (t < 1e-3) return printf_text("%.3g us", t * 1e6);
    if (t < 1) return printf_text("%.3g ms", t * 1e3);
    if (t < minute) return printf_text("%.3g s", t);
    if (t < hour) return printf_text("%.3g min", t / minute);
    if (t < day) return printf_text("%.3g h", t / hour);
    if (t < year) return printf_text("%.3g d", t / day);
    return printf_text("%.3g y", t / year);
}

std::string level_label(const model_state& state, int i) {
    return energy_text(state.e_level(i)) + " " + spin_parity(state, i);
}

std::string nucleus_tex(const model_state& state) {
    return "$^{" + std::to_string(state.a) + "}$" + tex_text(element_symbol(state, state.z));
}

std::string channel_label(const model_state& state, int r) {
    const int zp = state.z_product(r), np = state.n_product(r);
    std::string kind = "decay";
    if (zp == state.z + 1 && np == state.n - 1) kind = "$\\beta^-$";
    if (zp == state.z - 1 && np == state.n + 1) kind = "$\\beta^+$/EC";
    if (zp == state.z - 2 && np == state.n - 2) kind = "$\\alpha$";
    return kind + " to $^{" + std::to_string(zp + np) + "}$" + tex_text(element_symbol(state, zp));
}

// The thermalization temperature as the atlas defines it (thermalization_kt), from the tables the
// run wrote: the two-step ones, or their all-paths twins. Tables read here are kept in `read` for
// the scripts that carry them.
std::optional<double> thermalization_of(const model_state& state, bool all_paths,
                                        std::map<std::string, written_table>& read) {
    const std::vector<int> long_lived = long_lived_in_order(state);
    if (long_lived.size() < 2 || long_lived[0] != 1) return std::nullopt;
    const int isomer = long_lived[1];
    auto column = [&](const rate_table* t) -> std::vector<double> {
        if (t == nullptr) return {};
        const std::string name = table_name(state, *t, all_paths);
        auto found = read.find(name);
        if (found == read.end()) found = read.emplace(name, read_written_table(state, name)).first;
        return found->second.columns.size() >= 2 ? found->second.columns[1] : std::vector<double>();
    };
    thermalization_rates rates;
    rates.ground_to_isomer = column(state.tables.find(table_kind::transition, 1, isomer));
    rates.isomer_to_ground = column(state.tables.find(table_kind::transition, isomer, 1));
    auto decay_sum = [&](int level) {
        std::vector<double> sum;
        for (int r = 1; r <= state.number_reaction_types; ++r) {
            const std::vector<double> c = column(state.tables.find(table_kind::decay, level, r));
            if (sum.empty()) sum.assign(c.size(), 0.0);
            for (std::size_t k = 0; k < sum.size() && k < c.size(); ++k) sum[k] += c[k];
        }
        return sum;
    };
    rates.ground_decay = decay_sum(1);
    rates.isomer_decay = decay_sum(isomer);
    // A nucleus without decay channels: no destruction competes with the transitions.
    if (state.number_reaction_types == 0) rates.ground_decay = rates.isomer_decay = std::vector<double>(1000, 0.0);
    const std::optional<int> kt = thermalization_kt(rates);
    if (!kt) return std::nullopt;
    return static_cast<double>(*kt);
}

// The Monte Carlo percentiles the run wrote (<AAA><Sym>_uncertainty.csv), by method, quantity,
// level and target as its columns name them: (kT, 2.5 %, 16 %, 84 %, 97.5 %) columns.
using band_columns = std::array<std::vector<double>, 5>;
using band_map = std::map<std::string, band_columns>;

band_map read_bands(const model_state& state) {
    band_map bands;
    const std::string path = output_path(state, uncertainty_file_name(state));
    std::ifstream in(on_disk(path), std::ios::binary);
    if (!in)
        throw run_failed("figures: cannot read the percentiles \"" + path +
                         "\" the run wrote: " + std::strerror(errno));
    std::string line;
    bool header = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (!header) {
            header = true;
            continue;
        }
        std::vector<std::string> field;
        for (const std::string_view f : split_fields(line, ',')) field.emplace_back(f);
        // method, kT_keV, quantity, from_id, from_keV, to, to_keV, rate_per_s, p2_5 .. p97_5,
        // central_percentile; the bands are keyed by the internal level numbers of the tables.
        if (field.size() != 14) throw run_failed("figures: \"" + path + "\": unreadable row \"" + line + "\"");
        auto level_of = [&](const std::string& id) {
            char* end = nullptr;
            const long value = std::strtol(id.c_str(), &end, 10);
            const bool known = end != id.c_str() && *end == '\0' && value >= 0 && value <= max_level_id;
            return known ? std::to_string(state.internal_level_id[static_cast<std::size_t>(value)]) : id;
        };
        const bool transition = field[2] == "transition";
        band_columns& b = bands[field[0] + "," + field[2] + "," + level_of(field[3]) + "," +
                                (transition ? level_of(field[5]) : field[5])];
        const int columns[5] = {1, 8, 9, 11, 12};  // kT, p2_5, p16, p84, p97_5
        for (int c = 0; c < 5; ++c)
            b[static_cast<std::size_t>(c)].push_back(
                std::strtod(field[static_cast<std::size_t>(columns[c])].c_str(), nullptr));
    }
    return bands;
}

// Up to where the two-step rates hold: where they agree with the all-paths rates, when the run
// compared them, else the count of excited pairs of general_information.txt.
double two_step_valid_kt(const model_state& state) {
    return state.summary.two_step_judged ? state.summary.agree_kt : state.summary.max_kt;
}

// The templates of the scripts (src/figures/*.py), compiled in by cmake/embed_figures.cmake.
#include "figure_templates.inc"

// What every figure's footer states, so that a figure read apart from its paper still says how it
// was made: the version, the methods, how the links the scheme does not give were estimated, and
// the Monte Carlo. The structure file is named as the user gave it: text, never a formula.
std::string footer_text(const model_state& state, const figure_request& request) {
    std::string version = version_text();
    while (!version.empty() && version.back() == '\n') version.pop_back();
    std::string s = version + "; " +
                    (state.all_paths ? "all-paths and two-step methods" : std::string("two-step method")) +
                    "; estimates: " + policy_name(state.estimates.policy);
    if (!state.estimates.structure_file.empty()) {
        const std::string& file = state.estimates.structure_file;
        s += " with the structure file " + tex_text(file.substr(file.rfind('/') + 1));
    }
    s += request.samples > 0 ? printf_text("; Monte Carlo over N = %d drawn networks, seed %llu", request.samples,
                                           static_cast<unsigned long long>(request.seed))
                             : std::string("; no Monte Carlo");
    return s + ".";
}

// The values the kT figures share: nucleus, footer, validity limit, thermalization temperatures, N.
std::string common_fields(const model_state& state, const figure_request& request,
                          const std::optional<double>& therm_standard, const std::optional<double>& therm_all) {
    std::string s = "{\n";
    s += "\"nucleus\": " + json_string(nucleus_tex(state)) + ",\n";
    s += "\"footer\": " + json_string(footer_text(state, request)) + ",\n";
    // Highest kT (keV) up to which every two-step rate agrees with the all-paths one within the
    // run's tolerance (null: at no temperature).
    s += "\"valid_kt\": " +
         (two_step_valid_kt(state) > 0 ? json_number(two_step_valid_kt(state)) : std::string("null")) + ",\n";
    // Lowest kT (keV) at which ground state and isomer exchange faster than either is destroyed.
    s += "\"thermalization_kt\": [";
    std::string sep;
    if (therm_standard) s += "[\"two-step\", " + json_number(*therm_standard) + "]", sep = ", ";
    if (state.all_paths && therm_all) s += sep + "[\"all paths\", " + json_number(*therm_all) + "]";
    s += "],\n";
    s += "\"samples\": " + std::to_string(request.bands ? request.samples : 0) + ",\n";
    return s;
}

// The rows a kT figure draws: every kT up to 50 keV, every 5 keV up to 200 keV and every 25 keV
// beyond, the last, and those of the marked temperatures (where a curve turns faint): on the log
// axis from 1 to 1000 keV as smooth as every row, in a tenth of the data.
std::vector<double> thinned(const std::vector<double>& kt, const std::vector<double>& values,
                            const std::vector<double>& marked) {
    std::vector<double> kept;
    for (std::size_t k = 0; k < kt.size() && k < values.size(); ++k) {
        const double t = kt[k];
        const bool keep = t <= 50 || (t <= 200 && std::fmod(t, 5) == 0) || std::fmod(t, 25) == 0 ||
                          k + 1 == kt.size() || std::find(marked.begin(), marked.end(), t) != marked.end();
        if (keep) kept.push_back(values[k]);
    }
    return kept;
}

std::vector<double> marked_temperatures(const model_state& state, const std::optional<double>& therm_standard,
                                        const std::optional<double>& therm_all) {
    std::vector<double> marked{two_step_valid_kt(state)};
    if (therm_standard) marked.push_back(*therm_standard);
    if (therm_all) marked.push_back(*therm_all);
    return marked;
}

// The band of a curve as JSON (null without one): kT and the four percentiles; for a half-life
// (`invert`) ln 2 / rate, whose percentiles come in reverse order.
std::string band_json(const band_columns* b, bool invert, const std::vector<double>& marked) {
    if (b == nullptr) return "null";
    static const char* const names[5] = {"kt", "p2_5", "p16", "p84", "p97_5"};
    std::string s = "{";
    for (std::size_t c = 0; c < 5; ++c) {
        const std::size_t from = invert && c > 0 ? 5 - c : c;
        std::vector<double> v = thinned((*b)[0], (*b)[from], marked);
        if (invert && c > 0)
            for (double& x : v) x = ln2 / x;
        s += std::string(c ? ",\n  " : "") + "\"" + names[c] + "\": " + json_numbers(v);
    }
    return s + "}";
}

// The bands the run's percentiles give, by the name of the table whose curve they shade: the
// transition tables and the decay tables of a level with one channel, or (`half_lives`) the
// nucleus tables.
std::map<std::string, band_columns> bands_by_table(const model_state& state, const figure_request& request,
                                                   bool half_lives) {
    std::map<std::string, band_columns> by_table;
    if (!request.bands) return by_table;
    const band_map bands = read_bands(state);
    const std::vector<std::string> products = product_labels(state);
    for (bool all : {false, true}) {
        if (all && !state.all_paths) continue;
        const std::string method = rate_method_name(all ? rate_method::all_paths : rate_method::two_step);
        if (half_lives) {
            const auto found = bands.find(method + ",nucleus,nucleus,total");
            if (const rate_table* t = state.tables.nucleus(); t != nullptr && found != bands.end())
                by_table[table_name(state, *t, all)] = found->second;
            continue;
        }
        for (const auto& [key, b] : bands) {
            if (key.compare(0, method.size() + 1, method + ",") != 0) continue;
            const std::string rest = key.substr(method.size() + 1);
            int from = 0, to = 0;
            char target[64] = {0};
            if (std::sscanf(rest.c_str(), "transition,%d,%d", &from, &to) == 2) {
                if (const rate_table* t = state.tables.find(table_kind::transition, from, to))
                    by_table[table_name(state, *t, all)] = b;
            } else if (std::sscanf(rest.c_str(), "decay,%d,%63s", &from, target) == 2) {
                int channels = 0, channel = 0;
                for (int r = 1; r <= state.number_reaction_types; ++r)
                    if (state.tables.find(table_kind::decay, from, r) != nullptr) {
                        ++channels;
                        if (products[static_cast<std::size_t>(r - 1)] == target) channel = r;
                    }
                if (channels == 1 && channel != 0)
                    by_table[table_name(state, *state.tables.find(table_kind::decay, from, channel), all)] = b;
            }
        }
    }
    return by_table;
}

// A table the run wrote, read once for all figures.
const written_table& table_read(const model_state& state, std::map<std::string, written_table>& read,
                                const std::string& name) {
    auto found = read.find(name);
    if (found == read.end()) found = read.emplace(name, read_written_table(state, name)).first;
    return found->second;
}

// Column `c` (1-based) of a table; the kT column of the first table is the figure's, and every
// other table of the same run has the same rows.
std::vector<double> table_column(const written_table& t, std::size_t c) {
    return t.columns.size() >= c ? t.columns[c - 1] : std::vector<double>();
}

void check_same_rows(const std::vector<double>& kt, const written_table& t) {
    if (table_column(t, 1) != kt)
        throw run_failed("figures: the table \"" + t.name + "\" has other temperatures than the run's first table");
}

std::string rates_data(const model_state& state, const figure_request& request,
                       std::map<std::string, written_table>& read, const std::optional<double>& therm_standard,
                       const std::optional<double>& therm_all) {
    const std::vector<int> long_lived = long_lived_in_order(state);
    const std::map<std::string, band_columns> bands = bands_by_table(state, request, false);
    const std::vector<double> marked = marked_temperatures(state, therm_standard, therm_all);
    std::vector<bool> methods{false};
    if (state.all_paths) methods.push_back(true);
    std::vector<double> kt;
    bool kt_set = false;
    std::string curves;
    // One curve: the sum of column 2 of its tables.
    auto curve = [&](const std::string& label, bool all, const std::vector<const rate_table*>& tables, int colour,
                     int dashed) {
        std::vector<double> y;
        const band_columns* band = nullptr;
        for (const rate_table* t : tables) {
            const std::string name = table_name(state, *t, all);
            const written_table& w = table_read(state, read, name);
            if (!kt_set) kt = table_column(w, 1), kt_set = true;
            check_same_rows(kt, w);
            const std::vector<double> c = table_column(w, 2);
            if (y.empty()) y.assign(c.size(), 0.0);
            for (std::size_t k = 0; k < y.size() && k < c.size(); ++k) y[k] += c[k];
            if (tables.size() == 1 && !dashed)
                if (const auto found = bands.find(name); found != bands.end()) band = &found->second;
        }
        curves += std::string(curves.empty() ? "" : ",\n") + "{\"label\": " + json_string(label) +
                  ", \"method\": " + json_string(all ? "all paths" : "two-step") +
                  ", \"color\": " + std::to_string(colour) + ", \"dashed\": " + std::to_string(dashed) +
                  ",\n \"y\": " + json_numbers(thinned(kt, y, marked)) +
                  ",\n \"band\": " + band_json(band, false, marked) + "}";
    };
    int colour = 0;
    for (std::size_t a = 0; a < long_lived.size(); ++a)
        for (std::size_t b = a + 1; b < long_lived.size(); ++b) {
            const int i = long_lived[a], j = long_lived[b];
            for (const auto& [from, to] : {std::pair{i, j}, std::pair{j, i}}) {
                const rate_table* t = state.tables.find(table_kind::transition, from, to);
                if (t == nullptr) continue;
                const std::string label = level_label(state, from) + " $\\rightarrow$ " + level_label(state, to);
                for (bool all : methods) curve(label, all, {t}, colour, 0);
                ++colour;
            }
        }
    for (int level : long_lived) {
        std::vector<const rate_table*> channels;
        for (int r = 1; r <= state.number_reaction_types; ++r)
            if (const rate_table* t = state.tables.find(table_kind::decay, level, r)) channels.push_back(t);
        if (channels.empty()) continue;
        for (bool all : methods) curve("decay of " + level_label(state, level), all, channels, colour, 0);
        // Each channel of a level with several: dashed, a dash pattern of its own (1, 2, ...).
        int dash = 0;
        if (channels.size() > 1)
            for (const rate_table* t : channels)
                curve(channel_label(state, t->target), state.all_paths, {t}, colour, ++dash);
        ++colour;
    }
    return common_fields(state, request, therm_standard, therm_all) +
           "\"kt\": " + json_numbers(thinned(kt, kt, marked)) + ",\n\"curves\": [\n" + curves + "]\n}\n";
}

std::string half_life_data(const model_state& state, const figure_request& request,
                           std::map<std::string, written_table>& read, const std::optional<double>& therm_standard,
                           const std::optional<double>& therm_all) {
    const std::map<std::string, band_columns> bands = bands_by_table(state, request, true);
    const std::vector<double> marked = marked_temperatures(state, therm_standard, therm_all);
    std::vector<double> kt;
    std::string curves;
    if (const rate_table* t = state.tables.nucleus()) {
        std::vector<bool> methods{false};
        if (state.all_paths) methods.push_back(true);
        for (bool all : methods) {
            const std::string name = table_name(state, *t, all);
            const written_table& w = table_read(state, read, name);
            if (kt.empty()) kt = table_column(w, 1);
            check_same_rows(kt, w);
            const auto found = bands.find(name);
            curves += std::string(curves.empty() ? "" : ",\n") + "{\"label\": " +
                      json_string(std::string("effective, ") + (all ? "all paths" : "two-step method")) +
                      ", \"method\": " + json_string(all ? "all paths" : "two-step") +
                      ",\n \"y\": " + json_numbers(thinned(kt, table_column(w, 3), marked)) +
                      ",\n \"band\": " + band_json(found == bands.end() ? nullptr : &found->second, true, marked) + "}";
        }
    }
    // The slowest mode of all long-lived levels, when the run wrote its table (--slowest-mode): its
    // half-life column, of all paths when the run has them.
    std::string slowest = "null";
    if (state.slowest_mode_table) {
        const written_table& w = table_read(state, read, nuclide_stem(state) + "_slowest_mode" + table_suffix(state));
        if (kt.empty()) kt = table_column(w, 1);
        check_same_rows(kt, w);
        slowest = "{\"y\": " + json_numbers(thinned(kt, table_column(w, state.all_paths ? 5 : 3), marked)) + "}";
    }
    const bool ground = state.number_levels >= 1 && state.lambda(1) > 0;
    return common_fields(state, request, therm_standard, therm_all) +
           "\"ground_half_life\": " + (ground ? json_number(ln2 / state.lambda(1)) : std::string("null")) +
           ",\n\"ground_label\": " + json_string(state.number_levels >= 1 ? level_label(state, 1) : std::string()) +
           ",\n\"kt\": " + json_numbers(thinned(kt, kt, marked)) + ",\n\"slowest_mode\": " + slowest +
           ",\n\"curves\": [\n" + curves + "]\n}\n";
}

// The size of elasticity from which a link is drawn besides the chain.
constexpr double min_elasticity = 0.01;

std::string levels_data(const model_state& state, const figure_request& request,
                        const std::optional<double>& therm_standard, const std::optional<double>& therm_all) {
    // The temperature: the user's, else the thermalization temperature (all paths first), else the
    // highest valid one, else 30 keV.
    double kt = 30;
    std::string why = "no thermalization temperature and no valid temperature";
    if (request.kt) {
        kt = *request.kt;
        why = "chosen with --figures-kt";
    } else if (therm_all || therm_standard) {
        kt = therm_all ? *therm_all : *therm_standard;
        why = std::string("thermalization temperature, ") + (therm_all ? "all paths" : "two-step");
    } else if (two_step_valid_kt(state) > 0) {
        kt = two_step_valid_kt(state);
        why = "no thermalization; highest kT at which the two-step rates agree with the all-paths ones";
    }
    const coupling_at_kt coupling = coupling_between_long_lived(state, kt);
    const std::vector<int> chain = strongest_chain(coupling);
    const char* method = coupling.all_paths ? "all-paths" : "two-step";
    std::string s = "{\n\"nucleus\": " + json_string(nucleus_tex(state)) + ",\n\"kt\": " + json_number(kt) +
                    ",\n\"kt_reason\": " + json_string(why) +
                    ",\n\"footer\": " + json_string(footer_text(state, request)) +
                    ",\n\"min_elasticity\": " + json_number(min_elasticity) + ",\n";
    // Levels are named by their scheme IDs, in the levels, the chain and the links alike.
    auto id = [&](int level) { return std::to_string(scheme_level_id(state, level)); };
    // The share of the rate resting on estimated links, 0..1: their |elasticity| over the sum of all.
    double estimated = 0, all = 0;
    for (const link_elasticity& l : coupling.links) {
        all += std::fabs(l.elasticity);
        if (rests_on_estimate(l.provenance)) estimated += std::fabs(l.elasticity);
    }
    const double share = all > 0 ? std::min(1.0, estimated / all) : 0.0;
    std::string caption = "fewer than two long-lived levels: no coupling to draw.";
    if (coupling.lower != 0)
        caption = "$\\lambda_\\mathrm{eff}$(" + level_label(state, coupling.lower) + " $\\rightarrow$ " +
                  level_label(state, coupling.upper) + ") = " + printf_text("%.3g", coupling.effective) +
                  " /s by the " + method + " method at this kT; " + printf_text("%.0f", 100 * share) +
                  " % of it rests on estimated links (their share of the summed |elasticity|).";
    s += "\"caption\": " + json_string(caption) + ",\n\"chain\": [";
    for (std::size_t k = 0; k < chain.size(); ++k) s += (k ? ", " : "") + id(chain[k]);
    s += "],\n\"levels\": [\n";
    for (int i = 1; i <= state.number_levels; ++i) {
        const double e = state.e_level(i);
        const bool given = static_cast<std::size_t>(i) < state.half_life_given.size() &&
                           state.half_life_given[static_cast<std::size_t>(i)];
        const bool limit = static_cast<std::size_t>(i) < state.half_life_limit.size() &&
                           state.half_life_limit[static_cast<std::size_t>(i)];
        s += std::string(i > 1 ? ",\n" : "") + "{\"n\": " + id(i) + ", \"energy\": " + json_number(e) +
             ", \"energy_text\": " + json_string(e >= 10 || e == 0 ? printf_text("%.0f", e) : printf_text("%.1f", e)) +
             ", \"spin_parity\": " + json_string(spin_parity(state, i)) +
             ", \"half_life\": " + json_string(readable_half_life(state.lambda(i))) +
             ", \"long_lived\": " + (is_long_lived(state, i) ? "true" : "false") +
             ", \"half_life_estimated\": " + (given ? "false" : "true") +
             // Whether the half-life is only a lower limit (no decay seen); whether RIPL-3 drew the
             // spin at random the level schemes do not say yet.
             ", \"half_life_limit\": " + (limit ? "true" : "false") + ", \"spin_random\": false}";
    }
    s += "],\n\"links\": [\n";
    auto on_chain = [&](const link_elasticity& l) {
        for (std::size_t k = 0; k + 1 < chain.size(); ++k)
            if ((chain[k] == l.upper && chain[k + 1] == l.lower) || (chain[k] == l.lower && chain[k + 1] == l.upper))
                return true;
        return false;
    };
    std::string sep;
    for (const link_elasticity& l : coupling.links) {
        // The data file keeps what a restyled figure could draw: the chain, and every link down to
        // a tenth of the cut the script applies.
        if (l.channel != 0 || (!(std::fabs(l.elasticity) >= 0.1 * min_elasticity) && !on_chain(l))) continue;
        s += sep + "{\"upper\": " + id(l.upper) + ", \"lower\": " + id(l.lower) +
             ", \"elasticity\": " + json_number(l.elasticity) +
             ", \"provenance\": " + json_string(provenance_name(l.provenance)) +
             ", \"chain\": " + (on_chain(l) ? "true" : "false") + "}";
        sep = ",\n";
    }
    return s + "]\n}\n";
}

}  // namespace

std::vector<int> strongest_chain(const coupling_at_kt& coupling) {
    if (coupling.lower == 0 || coupling.upper == 0) return {};
    // The gamma links by their flux, largest first: the first that joins the two levels
    // (union-find) sets the bottleneck, and among the links at least that strong the chain with
    // the fewest links is the one drawn.
    std::vector<const link_elasticity*> gammas;
    for (const link_elasticity& l : coupling.links)
        if (l.channel == 0 && l.log_flux > -INFINITY && !std::isnan(l.log_flux)) gammas.push_back(&l);
    std::stable_sort(gammas.begin(), gammas.end(),
                     [](const link_elasticity* a, const link_elasticity* b) { return a->log_flux > b->log_flux; });
    std::map<int, int> parent;
    const std::function<int(int)> root = [&](int v) {
        auto found = parent.find(v);
        if (found == parent.end() || found->second == v) return v;
        return found->second = root(found->second);
    };
    double bottleneck = INFINITY;
    bool joined = false;
    for (const link_elasticity* l : gammas) {
        const int a = root(l->upper), b = root(l->lower);
        if (a != b) parent[a] = b;
        if (root(coupling.lower) == root(coupling.upper)) {
            bottleneck = l->log_flux;
            joined = true;
            break;
        }
    }
    if (!joined) return {};
    std::map<int, std::vector<int>> next;
    for (const link_elasticity* l : gammas) {
        if (l->log_flux < bottleneck) break;
        next[l->upper].push_back(l->lower);
        next[l->lower].push_back(l->upper);
    }
    std::map<int, int> came_from{{coupling.lower, coupling.lower}};
    std::vector<int> queue{coupling.lower};
    for (std::size_t k = 0; k < queue.size() && !came_from.count(coupling.upper); ++k)
        for (int v : next[queue[k]])
            if (came_from.emplace(v, queue[k]).second) queue.push_back(v);
    std::vector<int> chain{coupling.upper};
    while (chain.back() != coupling.lower) chain.push_back(came_from.at(chain.back()));
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::string parse_figure_kt(const std::string& text, double& kt) {
    double value = 0;
    if (!read_decimal(text, value) || !(value >= 1 && value <= 1000))
        return "--figures-kt=\"" + text + "\" is not a temperature from 1 to 1000 keV (e.g. --figures-kt=30)";
    kt = value;
    return {};
}

std::string parse_highlight(const std::string& text, double& low, double& high) {
    const std::size_t colon = text.find(':');
    const std::string why =
        "--highlight=\"" + text + "\" is not a kT range KT1:KT2 in keV with 0 < KT1 < KT2 (e.g. --highlight=8:30)";
    if (colon == std::string::npos) return why;
    const std::string a = text.substr(0, colon), b = text.substr(colon + 1);
    double x = 0, y = 0;
    if (!read_decimal(a, x) || !read_decimal(b, y) || !(x > 0) || !(y > x)) return why;
    low = x;
    high = y;
    return {};
}

coupling_at_kt coupling_between_long_lived(const model_state& state, double kt) {
    coupling_at_kt coupling;
    coupling.kt = kt;
    const level_classes classes = classify_levels(state);
    if (classes.long_lived.size() < 2) return coupling;
    coupling.lower = classes.long_lived[0];
    coupling.upper = classes.long_lived[1];
    coupling.all_paths = state.all_paths;
    const std::vector<network_link> links = network_links(state, false);
    rate_key key;
    key.method = state.all_paths ? rate_method::all_paths : rate_method::two_step;
    key.from = coupling.lower;
    key.to = coupling.upper;
    for_each_sensitivity(state, links, kt, key.method, {key}, [&](const rate_sensitivity& s) {
        coupling.effective = s.rate;
        for (std::size_t p = 0; p < links.size(); ++p) {
            const network_link& l = links[p];
            if (s.elasticity[p] == 0 && !(l.is_gamma() && l.rate > 0)) continue;
            double log_flux = -INFINITY;
            if (l.is_gamma() && l.rate > 0 && state.g_level(l.from) > 0)
                log_flux = std::log(state.g_level(l.from)) - state.e_level(l.from) / kt + std::log(l.rate);
            coupling.links.push_back({l.from, l.to, l.channel, s.elasticity[p], l.provenance, log_flux});
        }
    });
    return coupling;
}

std::vector<figure_script> run_figure_scripts(const model_state& state, const figure_request& request) {
    std::map<std::string, written_table> read;
    const std::optional<double> therm_standard = thermalization_of(state, false, read);
    const std::optional<double> therm_all = state.all_paths ? thermalization_of(state, true, read) : std::nullopt;
    const std::string stem = element_symbol(state, state.z) + std::to_string(state.a);
    const std::string shebang = figure_shebang();
    std::vector<figure_script> files;
    files.push_back({stem + "_rates.py", shebang + rates_template});
    files.push_back({stem + "_rates.json", rates_data(state, request, read, therm_standard, therm_all)});
    files.push_back({stem + "_half_life.py", shebang + half_life_template});
    files.push_back({stem + "_half_life.json", half_life_data(state, request, read, therm_standard, therm_all)});
    files.push_back({stem + "_levels.py", shebang + levels_template});
    files.push_back({stem + "_levels.json", levels_data(state, request, therm_standard, therm_all)});
    return files;
}

std::vector<figure_script> chart_files(const std::string& stem, const std::string& csv_name, double highlight_low,
                                       double highlight_high) {
    std::string version = version_text();
    while (!version.empty() && version.back() == '\n') version.pop_back();
    return {
        {stem + ".py", figure_shebang() + atlas_chart_template},
        {stem + ".json", "{\"csv\": " + json_string(csv_name) + ",\n\"highlight\": [" + json_number(highlight_low) +
                             ", " + json_number(highlight_high) + "],\n\"version\": " + json_string(version) + "}\n"}};
}

std::string render_hint(const std::string& script) {
    return std::string("isorates: render the figures with numpy and matplotlib: ") + figure_python() + " " + script +
           " (writes its PNG and PDF beside it; likewise each script)\n";
}

void write_figures(model_state& state, const figure_request& request) {
    if (!request.on) return;
    const std::vector<figure_script> files = run_figure_scripts(state, request);
    const int first = state.next_unit;
    for (const figure_script& file : files) {
        const std::string path = output_path(state, file.name);
        const bool script = file.name.size() > 3 && file.name.compare(file.name.size() - 3, 3, ".py") == 0;
        print_standard_error("%s: %s\n", script ? "Figure script" : "Figure data", path.c_str());
        const int unit = state.next_unit;
        state.io.open_unknown(unit, path, units::commit_order::plot_script);
        ++state.next_unit;
        state.io.write_line(unit, file.content);
    }
    state.io.close_range(first, state.next_unit - 1);
    print_standard_error("%s", render_hint(output_path(state, files.front().name)).c_str());
}

}  // namespace isorates
