#include "figures/figures.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "figures/python_text.hpp"
#include "output/all_paths_tables.hpp"
#include "rates/thermalization.hpp"
#include "output/file_names.hpp"
#include "rates/rates_at_kt.hpp"
#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"
#include "textio/text_lines.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/sensitivity.hpp"
#include "exports/export_sampler.hpp"
#include "physics/estimate_policy.hpp"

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
    std::ifstream in(path, std::ios::binary);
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

// The common opening of every script: caption, imports, where the images go. The caption names the
// nucleus by its symbol from element_symbols.txt, which may hold quotes and backslashes: escaped,
// it stays inside the docstring.
std::string script_head(const std::string& caption, const std::string& how) {
    std::string s;
    s += "#!/usr/bin/env python3\n";
    s += "\"\"\"" + py_long_text(caption + "\n\n" + how) +
         "\nWritten by isorates --figures; needs only numpy and matplotlib. Run it in its directory:\n"
         "    python3 SCRIPT.py            # writes SCRIPT.png and SCRIPT.pdf beside it\n"
         "    python3 SCRIPT.py png        # only the formats named\n\"\"\"\n";
    s += "import io\nimport os\nimport sys\n\nimport numpy as np\nimport matplotlib\n\nmatplotlib.use(\"Agg\")\n"
         "import matplotlib.pyplot as plt  # noqa: E402\n\n";
    s += "STEM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "
         "os.path.splitext(os.path.basename(__file__))[0])\n";
    s += "FORMATS = sys.argv[1:] or [\"png\", \"pdf\"]\n\n";
    return s;
}

// The tables a script carries, verbatim: the rows the run wrote, without the header (numbers, which
// the escapes leave as they are).
std::string tables_block(const std::vector<const written_table*>& tables) {
    std::string s = "# The rows of the run's tables, as written (kT in keV first).\nTABLES = {\n";
    for (const written_table* t : tables)
        s += "    " + py_string(t->name) + ": \"\"\"\\\n" + py_long_text(t->rows) + "\"\"\",\n";
    s += "}\n\n\ndef table(name):\n    text = TABLES[name]\n"
         "    if not text.strip():\n        return np.empty((0, 2))\n"
         "    return np.loadtxt(io.StringIO(text), ndmin=2)\n\n\n";
    return s;
}

// Plot helpers shared by the kT figures: a log axis whose range comes from the data, with a note
// in the figure when values are cut at the bottom.
constexpr const char* log_range_code = R"PY(def set_log_range(ax, values, unit, span=1e30):
    values = np.concatenate([v[np.isfinite(v) & (v > 0)] for v in values] + [np.empty(0)])
    if values.size == 0:
        # Nothing finite above 0 (a nucleus that does not decay has an infinite half-life at every
        # kT): a log axis still needs positive limits to draw its ticks.
        ax.set_ylim(1.0, 10.0)
        ax.text(0.5, 0.5, "no finite positive values to draw", transform=ax.transAxes, ha="center")
        return
    top = values.max() * 5.0
    bottom = max(values.min() / 5.0, top / span)
    ax.set_ylim(bottom, top)
    if values.min() < bottom:
        ax.text(0.01, 0.01, "values below %.0e %s not shown" % (bottom, unit), transform=ax.transAxes,
                fontsize=7, color="0.3", va="bottom")


def positive(y):
    return np.where(np.isfinite(y) & (y > 0), y, np.nan)


def draw(ax, kt, y, method, color, label, dashed=False, valid_kt=None):
    """Solid for all paths; dash-dot for the two-step method, faint beyond its validity limit."""
    y = positive(y)
    style = "--" if dashed else ("-" if method == "all paths" else "-.")
    width = 1.0 if dashed else (2.0 if method == "all paths" else 1.3)
    if method == "all paths" or valid_kt is None:
        ax.plot(kt, y, style, color=color, lw=width, label=label)
        return
    inside = kt <= valid_kt
    ax.plot(kt[inside], y[inside], style, color=color, lw=width, label=label)
    beyond = kt >= valid_kt
    ax.plot(kt[beyond], y[beyond], style, color=color, lw=width, alpha=0.25)


def shade_bands(ax, name, color):
    """The 16-84 % and 2.5-97.5 % bands of a curve, when the run gave them."""
    if name not in BANDS:
        return
    kt, p025, p16, p84, p975 = (np.asarray(c) for c in BANDS[name])
    ax.fill_between(kt, p025, p975, color=color, alpha=0.12, lw=0)
    ax.fill_between(kt, p16, p84, color=color, alpha=0.25, lw=0)


def mark_temperatures(ax):
    if VALID_KT is not None:
        ax.axvline(VALID_KT, color="0.5", ls=":", lw=1)
        ax.text(VALID_KT, 0.5, "validity limit of two-step method ", transform=ax.get_xaxis_transform(),
                fontsize=7, color="0.4", rotation=90, ha="right", va="center")
    methods = {}
    for method, kt in THERMALIZATION_KT.items():
        if kt is not None:
            methods.setdefault(kt, []).append(method)
    for kt, names in methods.items():
        ax.axvline(kt, color="tab:green", ls="-" if "all paths" in names else "-.", lw=0.9)
        ax.text(kt, 0.02, " thermalization\n kT = %g keV\n (%s)" % (kt, ", ".join(names)),
                transform=ax.get_xaxis_transform(), fontsize=7, color="tab:green")


def save(fig):
    for fmt in FORMATS:
        fig.savefig(STEM + "." + fmt, dpi=150)


def finish(fig, ax, drawn, unit, ylabel, title, **legend):
    """Log axes over kT = 1..1000 keV with the range of the data drawn, labels, the marked
    temperatures and the legend; then the files."""
    ax.set_xscale("log")
    ax.set_yscale("log")
    set_log_range(ax, drawn, unit)
    ax.set_xlim(1, 1000)
    ax.set_xlabel("kT (keV)")
    ax.set_ylabel(ylabel)
    ax.set_title(NUCLEUS + ": " + title)
    mark_temperatures(ax)
    ax.grid(True, which="major", alpha=0.3)
    if ax.get_legend_handles_labels()[0]:
        ax.legend(fontsize=7, **legend)
    save(fig)


)PY";

// Up to where the two-step rates hold: where they agree with the all-paths rates, when the run
// compared them, else the count of excited pairs of general_information.txt.
double two_step_valid_kt(const model_state& state) {
    return state.summary.two_step_judged ? state.summary.agree_kt : state.summary.max_kt;
}

// A text for a comment line of a script: one line of printable ASCII whatever the input held (a
// file name from the command line), so that the script still parses as UTF-8.
std::string py_comment_text(std::string text) {
    for (char& c : text)
        if (c < 0x20 || c > 0x7e) c = '?';
    return text;
}

std::string optional_number(const std::optional<double>& v) { return v ? py_number(*v) : std::string("None"); }

std::string common_values(const model_state& state, const std::optional<double>& therm_standard,
                          const std::optional<double>& therm_all) {
    std::string s;
    s += "NUCLEUS = " + py_string(nucleus_tex(state)) + "\n";
    s += "# Methods: two-step" + std::string(state.all_paths ? " and all paths" : "") +
         "; estimates: " + py_comment_text(estimates_summary(state)) + ".\n";
    s += "# Highest kT (keV) up to which every two-step rate agrees with the all-paths rate within " +
         py_number(100 * state.validity_tolerance) + " % (None: at no temperature).\n";
    s += "VALID_KT = " + (two_step_valid_kt(state) > 0 ? py_number(two_step_valid_kt(state)) : std::string("None")) +
         "\n";
    s += "# Lowest kT (keV) at which ground state and isomer exchange faster than either is destroyed.\n";
    s += "THERMALIZATION_KT = {\"two-step\": " + optional_number(therm_standard);
    if (state.all_paths) s += ", \"all paths\": " + optional_number(therm_all);
    s += "}\n";
    return s;
}

// The Monte Carlo percentiles the run wrote (<AAA><Sym>_uncertainty.csv), by method, quantity,
// level and target as its columns name them: (kT, 2.5 %, 16 %, 84 %, 97.5 %) columns.
using band_columns = std::array<std::vector<double>, 5>;
using band_map = std::map<std::string, band_columns>;

band_map read_bands(const model_state& state) {
    band_map bands;
    const std::string path = output_path(state, uncertainty_file_name(state));
    std::ifstream in(path, std::ios::binary);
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
        if (field.size() != 11) throw run_failed("figures: \"" + path + "\": unreadable row \"" + line + "\"");
        band_columns& b = bands[field[1] + "," + field[2] + "," + field[3] + "," + field[4]];
        const int columns[5] = {0, 6, 7, 9, 10};  // kT, p2_5, p16, p84, p97_5
        for (int c = 0; c < 5; ++c)
            b[static_cast<std::size_t>(c)].push_back(
                std::strtod(field[static_cast<std::size_t>(columns[c])].c_str(), nullptr));
    }
    return bands;
}

// The BANDS block of a kT figure: per table name the band of its rate (the transition tables and
// the decay tables of a level with one channel) or, for `half_lives`, of the nucleus' half-life
// ln 2 / rate (its percentiles in reverse order). Empty when the run has no percentiles.
std::string bands_block(const model_state& state, const figure_request& request, bool half_lives) {
    std::string s =
        "# Uncertainty bands by table name: (kT, 2.5 %, 16 %, 84 %, 97.5 %) arrays from the Monte Carlo\n"
        "# percentiles of the run (--uncertainty). Empty: this run has none.\nBANDS = {\n";
    if (!request.bands) return s + "}\n\n";
    const band_map bands = read_bands(state);
    const std::vector<std::string> products = product_labels(state);
    auto put = [&](const std::string& name, const band_columns& b, bool invert) {
        s += "    " + py_string(name) + ": (";
        for (std::size_t c = 0; c < 5; ++c) {
            const std::size_t from = invert && c > 0 ? 5 - c : c;
            s += "[";
            for (double v : b[from]) s += py_number(invert && c > 0 ? ln2 / v : v) + ", ";
            s += "], ";
        }
        s += "),\n";
    };
    for (bool all : {false, true}) {
        if (all && !state.all_paths) continue;
        const std::string method = all ? "all-paths" : "standard";
        if (half_lives) {
            const auto found = bands.find(method + ",nucleus,nucleus,total");
            if (const rate_table* t = state.tables.nucleus(); t != nullptr && found != bands.end())
                put(table_name(state, *t, all), found->second, true);
            continue;
        }
        for (const auto& [key, b] : bands) {
            if (key.compare(0, method.size() + 1, method + ",") != 0) continue;
            const std::string rest = key.substr(method.size() + 1);
            int from = 0, to = 0;
            char target[64] = {0};
            if (std::sscanf(rest.c_str(), "transition,%d,%d", &from, &to) == 2) {
                if (const rate_table* t = state.tables.find(table_kind::transition, from, to))
                    put(table_name(state, *t, all), b, false);
            } else if (std::sscanf(rest.c_str(), "decay,%d,%63s", &from, target) == 2) {
                int channels = 0, channel = 0;
                for (int r = 1; r <= state.number_reaction_types; ++r)
                    if (state.tables.find(table_kind::decay, from, r) != nullptr) {
                        ++channels;
                        if (products[static_cast<std::size_t>(r - 1)] == target) channel = r;
                    }
                if (channels == 1 && channel != 0)
                    put(table_name(state, *state.tables.find(table_kind::decay, from, channel), all), b, false);
            }
        }
    }
    return s + "}\n\n";
}

const char* const palette[] = {"tab:blue",  "tab:red",  "tab:purple", "tab:orange",
                               "tab:brown", "tab:cyan", "tab:olive",  "tab:pink"};

std::string rates_script(const model_state& state, const figure_request& request,
                         std::map<std::string, written_table>& read, const std::optional<double>& therm_standard,
                         const std::optional<double>& therm_all) {
    const std::vector<int> long_lived = long_lived_in_order(state);
    std::vector<const written_table*> carried;
    auto carry = [&](const rate_table& t, bool all_paths) {
        const std::string name = table_name(state, t, all_paths);
        auto found = read.find(name);
        if (found == read.end()) found = read.emplace(name, read_written_table(state, name)).first;
        if (std::find(carried.begin(), carried.end(), &found->second) == carried.end())
            carried.push_back(&found->second);
        return name;
    };
    std::vector<bool> methods{false};
    if (state.all_paths) methods.push_back(true);
    // CURVES: label, method, [tables summed], colour, dashed.
    std::string curves = "CURVES = [\n";
    int colour = 0;
    for (std::size_t a = 0; a < long_lived.size(); ++a)
        for (std::size_t b = a + 1; b < long_lived.size(); ++b) {
            const int i = long_lived[a], j = long_lived[b];
            for (const auto& [from, to] : {std::pair{i, j}, std::pair{j, i}}) {
                const rate_table* t = state.tables.find(table_kind::transition, from, to);
                if (t == nullptr) continue;
                const std::string label = level_label(state, from) + " $\\rightarrow$ " + level_label(state, to);
                for (bool all : methods)
                    curves += "    (" + py_string(label + (all ? ", all paths" : ", two-step")) + ", " +
                              py_string(all ? "all paths" : "two-step") + ", [" + py_string(carry(*t, all)) + "], " +
                              py_string(palette[colour % 8]) + ", False),\n";
                ++colour;
            }
        }
    for (int level : long_lived) {
        std::vector<const rate_table*> channels;
        for (int r = 1; r <= state.number_reaction_types; ++r)
            if (const rate_table* t = state.tables.find(table_kind::decay, level, r)) channels.push_back(t);
        if (channels.empty()) continue;
        for (bool all : methods) {
            std::string names;
            for (const rate_table* t : channels) names += py_string(carry(*t, all)) + ", ";
            curves += "    (" +
                      py_string("decay of " + level_label(state, level) + (all ? ", all paths" : ", two-step")) + ", " +
                      py_string(all ? "all paths" : "two-step") + ", [" + names + "], " +
                      py_string(palette[colour % 8]) + ", False),\n";
        }
        if (channels.size() > 1)
            for (const rate_table* t : channels) {
                const bool all = state.all_paths;
                curves += "    (" + py_string("  " + channel_label(state, t->target)) + ", " +
                          py_string(all ? "all paths" : "two-step") + ", [" + py_string(carry(*t, all)) + "], " +
                          py_string(palette[colour % 8]) + ", True),\n";
            }
        ++colour;
    }
    curves += "]\n\n";

    std::string s = script_head(
        "Effective rates of " + element_symbol(state, state.z) + std::to_string(state.a) +
            " against kT: transitions between its long-lived levels both ways and each level's effective decay"
            " (summed over channels; per channel dashed), " +
            (state.all_paths
                 ? std::string("two-step method (dash-dot, faint beyond its validity limit) and all paths (solid)")
                 : std::string("two-step method (faint beyond its validity limit)")) +
            ", with the thermalization temperature marked" +
            (request.bands ? std::string("; shaded: the 16-84 % and 2.5-97.5 % bands of the Monte Carlo over drawn "
                                         "networks (transitions and single-channel decays).")
                           : std::string(".")),
        "Each curve of CURVES sums the second column of its tables; BANDS shades uncertainty bands when given.");
    s += common_values(state, therm_standard, therm_all);
    s += bands_block(state, request, false);
    s += curves;
    s += tables_block(carried);
    s += log_range_code;
    s += R"PY(fig, ax = plt.subplots(figsize=(9.5, 5.5), layout="constrained")
drawn = []
for label, method, names, color, dashed in CURVES:
    data = [table(n) for n in names]
    if any(len(d) == 0 for d in data):
        continue
    kt = data[0][:, 0]
    y = np.sum([d[:, 1] for d in data], axis=0)
    if len(names) == 1 and (method == "all paths" or not dashed):
        shade_bands(ax, names[0], color)
    draw(ax, kt, y, method, color, label, dashed, VALID_KT)
    drawn.append(y)
finish(fig, ax, drawn, "1/s", "effective rate $\\lambda$ (1/s)", "effective transition and decay rates",
       loc="upper left", bbox_to_anchor=(1.01, 1.0), frameon=False)
)PY";
    return s;
}

std::string half_life_script(const model_state& state, const figure_request& request,
                             std::map<std::string, written_table>& read, const std::optional<double>& therm_standard,
                             const std::optional<double>& therm_all) {
    std::vector<const written_table*> carried;
    std::string curves = "CURVES = [\n";
    if (const rate_table* t = state.tables.nucleus()) {
        std::vector<bool> methods{false};
        if (state.all_paths) methods.push_back(true);
        for (bool all : methods) {
            const std::string name = table_name(state, *t, all);
            auto found = read.find(name);
            if (found == read.end()) found = read.emplace(name, read_written_table(state, name)).first;
            carried.push_back(&found->second);
            curves += "    (" + py_string(all ? "all paths" : "two-step") + ", " + py_string(name) + "),\n";
        }
    }
    curves += "]\n";
    std::string s = script_head(
        "Effective half-life of " + element_symbol(state, state.z) + std::to_string(state.a) +
            " against kT (column 3 of the nucleus tables), " +
            (state.all_paths ? std::string("two-step method and all paths") : std::string("two-step method")) +
            ", with the laboratory half-life of the ground state as reference" +
            (request.bands
                 ? std::string("; shaded: the 16-84 % and 2.5-97.5 % bands of the Monte Carlo over drawn networks.")
                 : std::string(".")),
        "SLOWEST_MODE takes (kT, half-life) arrays of the N-state slowest mode when a run provides them.");
    s += common_values(state, therm_standard, therm_all);
    s += bands_block(state, request, true);
    s += "# Laboratory half-life of the ground state (s); None when it is stable.\n";
    s += "GROUND_HALF_LIFE = " +
         (state.number_levels >= 1 && state.lambda(1) > 0 ? py_number(ln2 / state.lambda(1)) : std::string("None")) +
         "\n";
    s += "GROUND_LABEL = " + py_string(state.number_levels >= 1 ? level_label(state, 1) : std::string()) + "\n";
    // The slowest mode of all long-lived levels, when the run wrote its table (--slowest-mode):
    // its half-life column, of all paths when the run has them.
    std::string slowest;
    if (state.slowest_mode_table) {
        const std::string name = nuclide_stem(state) + "_slowest_mode" + table_suffix(state);
        auto found = read.find(name);
        if (found == read.end()) found = read.emplace(name, read_written_table(state, name)).first;
        carried.push_back(&found->second);
        slowest = "SLOWEST_MODE = (table(" + py_string(name) + ")[:, 0], table(" + py_string(name) + ")[:, " +
                  (state.all_paths ? "4" : "2") + "])\n\n\n";
    }
    s += "SLOWEST_MODE = None\n" + curves + "\n";
    s += tables_block(carried);
    s += slowest;
    s += log_range_code;
    s += R"PY(fig, ax = plt.subplots(figsize=(7.5, 5.0), layout="constrained")
drawn = []
for method, name in CURVES:
    data = table(name)
    if len(data) == 0:
        continue
    color = "black" if method == "all paths" else "tab:blue"
    shade_bands(ax, name, color)
    draw(ax, data[:, 0], data[:, 2], method, color, "effective half-life, " + method, False, VALID_KT)
    drawn.append(data[:, 2])
if SLOWEST_MODE is not None:
    kt, t = (np.asarray(c) for c in SLOWEST_MODE)
    ax.plot(kt, positive(t), ":", color="tab:purple", lw=1.5, label="N-state slowest mode")
    drawn.append(t)
if GROUND_HALF_LIFE is not None:
    ax.axhline(GROUND_HALF_LIFE, color="tab:red", lw=0.9, ls="--",
               label="laboratory half-life of the ground state (%s)" % GROUND_LABEL)
    drawn.append(np.array([GROUND_HALF_LIFE]))
else:
    ax.text(0.99, 0.99, "ground state stable", transform=ax.transAxes, ha="right", va="top", fontsize=8)
finish(fig, ax, drawn, "s", "effective half-life (s)", "effective half-life of the nucleus", loc="best")
)PY";
    return s;
}

std::string levels_script(const model_state& state, const figure_request& request,
                          const std::optional<double>& therm_standard, const std::optional<double>& therm_all) {
    // The temperature: the user's, else the thermalization temperature (all paths first), else the
    // highest valid one, else 30 keV.
    double kt = 30;
    std::string why = "kT = 30 keV (no thermalization temperature and no valid temperature)";
    if (request.kt) {
        kt = *request.kt;
        why = "kT chosen with --figures-kt";
    } else if (therm_all || therm_standard) {
        kt = therm_all ? *therm_all : *therm_standard;
        why = std::string("thermalization temperature (") + (therm_all ? "all paths" : "two-step") + ")";
    } else if (two_step_valid_kt(state) > 0) {
        kt = two_step_valid_kt(state);
        why = "thermalization not reached: the highest kT at which the two-step rates agree with the all-paths ones";
    }
    const coupling_at_kt coupling = coupling_between_long_lived(state, kt);
    const char* method = coupling.all_paths ? "all paths" : "two-step";
    std::string s = script_head(
        "Level scheme of " + element_symbol(state, state.z) + std::to_string(state.a) +
            " at one kT: levels at their energies with J-pi and half-life (long-lived ones bold), and as arrows the "
            "gamma links whose elasticity for the effective rate from the ground state to the first isomer is at "
            "least MIN_ELASTICITY in size (" +
            method +
            " method): arrow width the elasticity d ln lambda_eff / "
            "d ln lambda_link, colour its sign (blue: a stronger link raises the rate, red: lowers it), line style "
            "the provenance of the link's rate (solid measured, dash-dot branching measured but half-life "
            "estimated, dashed estimated, dotted chosen in a structure file).",
        "LINKS holds every gamma link with a non-zero elasticity: (upper, lower, elasticity, provenance);\n"
        "DECAYS the partial decay rates likewise: (level, channel, elasticity, provenance).");
    s += "NUCLEUS = " + py_string(nucleus_tex(state)) + "\n";
    s += "KT = " + py_number(kt) + "\nKT_REASON = " + py_string(why) + "\n";
    s += "METHOD = " + py_string(method) + "\n";
    s += "MIN_ELASTICITY = 0.01\n";
    s += "# Levels: (number, energy in keV, label, half-life, long-lived).\nLEVELS = [\n";
    for (int i = 1; i <= state.number_levels; ++i)
        s += "    (" + std::to_string(i) + ", " + py_number(state.e_level(i)) + ", " +
             py_string(level_label(state, i)) + ", " + py_string(readable_half_life(state.lambda(i))) + ", " +
             (is_long_lived(state, i) ? "True" : "False") + "),\n";
    s += "]\n";
    s += "LOWER, UPPER = " + std::to_string(coupling.lower) + ", " + std::to_string(coupling.upper) + "\n";
    s += "EFFECTIVE = " + py_number(coupling.effective) + "  # lambda_eff(LOWER -> UPPER) at KT (1/s)\n";
    s += "LINKS = [\n";
    std::string decays = "DECAYS = [\n";
    double estimated = 0;
    for (const link_elasticity& l : coupling.links) {
        if (rests_on_estimate(l.provenance)) estimated += l.elasticity;
        if (l.channel == 0)
            s += "    (" + std::to_string(l.upper) + ", " + std::to_string(l.lower) + ", " + py_number(l.elasticity) +
                 ", " + py_string(provenance_name(l.provenance)) + "),\n";
        else
            decays += "    (" + std::to_string(l.upper) + ", " + std::to_string(l.channel) + ", " +
                      py_number(l.elasticity) + ", " + py_string(provenance_name(l.provenance)) + "),\n";
    }
    s += "]\n" + decays + "]\n";
    s += "ESTIMATED_SHARE = " + py_number(estimated) + "  # sum of the elasticities of estimated links\n\n";
    // The helpers of the drawing, before it (energy_label serves the notes under the figure).
    s += "def energy_label(n):\n    return next(label for m, _, label, _, _ in LEVELS if m == n)\n\n\n"
         "def save(fig):\n    for fmt in FORMATS:\n        fig.savefig(STEM + \".\" + fmt, dpi=150)\n\n\n";
    s += R"PY(STYLE = {"measured": "-", "half-life-estimated": "-.", "estimated": "--", "chosen": ":"}
links = [(a, b, e, p) for a, b, e, p in LINKS if abs(e) >= MIN_ELASTICITY]
energy = {n: e for n, e, _, _, _ in LEVELS}
shown = {n for n, _, _, _, long_lived in LEVELS if long_lived} | {n for a, b, _, _ in links for n in (a, b)}
if not links:  # nothing carries the coupling: the lowest levels, to show the scheme
    shown |= {level[0] for level in sorted(LEVELS, key=lambda level: level[1])[:8]}
top = max([energy[n] for n in shown] + [1.0]) * 1.08
hidden = sum(1 for n, e, _, _, _ in LEVELS if e > top)

fig, ax = plt.subplots(figsize=(7.5, 6.5), layout="constrained")
for n, e, label, half_life, long_lived in LEVELS:
    if e > top:
        continue
    ax.plot([0, 1], [e, e], color="black" if long_lived else "0.7", lw=2.2 if long_lived else 0.6)
# Labels of the long-lived and the linked levels, moved apart where they would overlap.
placed = []
gap = top * 0.035
for n, e, label, half_life, long_lived in sorted(LEVELS, key=lambda level: level[1]):
    if n not in shown:
        continue
    y = max(e, placed[-1] + gap) if placed else e
    placed.append(y)
    ax.annotate("%s, %s" % (label, half_life), xy=(1, e), xytext=(1.04, y), va="center", fontsize=8,
                fontweight="bold" if long_lived else "normal",
                arrowprops=dict(arrowstyle="-", color="0.6", lw=0.5))
ordered = sorted(links, key=lambda link: -abs(link[2]))
for index, (a, b, e, provenance) in enumerate(ordered):
    x = 0.1 + 0.8 * (index + 0.5) / max(len(ordered), 1)
    ax.annotate("", xy=(x, energy[b]), xytext=(x, energy[a]),
                arrowprops=dict(arrowstyle="-|>", color="tab:blue" if e > 0 else "tab:red",
                                lw=0.8 + 4.0 * min(abs(e), 1.5), ls=STYLE.get(provenance, "-"), shrinkA=0, shrinkB=0))
    ax.text(x, (energy[a] + energy[b]) / 2, " %+.2f" % e, fontsize=7, rotation=90, va="center")
)PY";
    s += R"PY(ax.set_xlim(0, 1.6)
ax.set_ylim(-0.04 * top, max(top, placed[-1] + gap if placed else top))
ax.set_xticks([])
ax.set_ylabel("excitation energy (keV)")
for side in ("top", "right", "bottom"):
    ax.spines[side].set_visible(False)
title = "%s at kT = %g keV (%s)" % (NUCLEUS, KT, KT_REASON)
ax.set_title(title, fontsize=9)
notes = ["width and number: elasticity of $\\lambda_\\mathrm{eff}$(%s$\\rightarrow$%s) = %.3g /s (%s); "
         "%.0f %% of it rests on estimated links" % (energy_label(LOWER), energy_label(UPPER), EFFECTIVE, METHOD,
                                                     100 * ESTIMATED_SHARE) if LOWER else
         "fewer than two long-lived levels",
         "blue: a stronger link raises the rate, red: lowers it; solid measured, dash-dot half-life estimated, "
         "dashed estimated, dotted chosen"]
if hidden:
    notes.append("%d levels above %.0f keV not drawn" % (hidden, top))
ax.text(0.0, -0.02, "\n".join(notes), transform=ax.transAxes, fontsize=7, va="top")
save(fig)
)PY";
    return s;
}

}  // namespace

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
            if (s.elasticity[p] == 0) continue;
            const network_link& l = links[p];
            coupling.links.push_back({l.from, l.to, l.channel, s.elasticity[p], l.provenance});
        }
    });
    return coupling;
}

std::vector<figure_script> run_figure_scripts(const model_state& state, const figure_request& request) {
    std::map<std::string, written_table> read;
    const std::optional<double> therm_standard = thermalization_of(state, false, read);
    const std::optional<double> therm_all = state.all_paths ? thermalization_of(state, true, read) : std::nullopt;
    const std::string stem = element_symbol(state, state.z) + std::to_string(state.a);
    std::vector<figure_script> scripts;
    scripts.push_back({stem + "_rates.py", rates_script(state, request, read, therm_standard, therm_all)});
    scripts.push_back({stem + "_half_life.py", half_life_script(state, request, read, therm_standard, therm_all)});
    scripts.push_back({stem + "_levels.py", levels_script(state, request, therm_standard, therm_all)});
    return scripts;
}

void write_figures(model_state& state, const figure_request& request) {
    if (!request.on) return;
    const std::vector<figure_script> scripts = run_figure_scripts(state, request);
    const int first = state.next_unit;
    for (const figure_script& script : scripts) {
        const std::string path = output_path(state, script.name);
        std::fprintf(stderr, "Figure script: %s\n", path.c_str());
        const int unit = state.next_unit;
        state.io.open_unknown(unit, path, units::commit_order::plot_script);
        ++state.next_unit;
        state.io.write_line(unit, script.content);
    }
    state.io.close_range(first, state.next_unit - 1);
}

}  // namespace isorates
