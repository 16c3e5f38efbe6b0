// WinNet tabulated rates (tabulated_rates_file): chapter 1 (one nuclide into one), a blank line,
// then per rate a REACLIB-style header read as (I2,3X,6A5,8X,A4,a1,a1,3X,1pE12.5) and one line
// of the rate at every temperature of the grid, in free format. The grid is WinNet's default of
// 30 temperatures, or the one line of an --export-grid file (then also WinNet's
// tabulated_temperature_file).
//
// States are named as REACLIB names those of 26Al: the lower-case element symbol, a marker for the
// state, and the mass number without its leading digit, so al-6 (ground) and al*6 (isomer); for
// 180Ta ta-80 and ta*80. Further long-lived states take the markers + ^ @ % &, then a..z.
#include <cmath>

#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"

namespace isorates {

const std::vector<double>& winnet_default_grid() {
    static const std::vector<double> grid = {1e-4, 5e-4, 1e-3, 5e-3, 0.01, 0.05, 0.1, 0.15, 0.2, 0.25,
                                             0.3,  0.4,  0.5,  0.6,  0.7,  0.8,  0.9, 1,    1.5, 2,
                                             2.5,  3,    3.5,  4,    5,    6,    7,   8,    9,   10};
    return grid;
}

namespace {

constexpr const char* state_markers = "-*+^@%&abcdefghijklmnopqrstuvwxyz";

// The WinNet name of long-lived state k (0 = ground), or empty when the markers run out.
std::string winnet_name(const model_state& state, std::size_t k) {
    const std::string markers(state_markers);
    if (k >= markers.size()) return {};
    std::string mass = std::to_string(state.a);
    if (mass.size() > 1) mass.erase(0, 1);
    return (lower_symbol(state, state.z) + markers[k] + mass).substr(0, 5);
}

std::string right_aligned(const std::string& text, std::size_t width) {
    return text.size() >= width ? text.substr(0, width) : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::vector<export_file> winnet_files(const model_state& state, export_sampler& sampler,
                                      const std::vector<double>& grid_t9) {
    const std::vector<double>& grid = grid_t9.empty() ? winnet_default_grid() : grid_t9;
    const std::vector<int>& long_lived = sampler.long_lived();
    const std::size_t count = long_lived.size();
    std::vector<double> kts;
    for (double t9 : grid) kts.push_back(t9 * kt_per_t9);
    const std::vector<export_point> points = sampler.at_each(kts);
    std::string text;
    for (const std::string& line : provenance_lines(state)) text += "# " + line + "\n";
    text += "# WinNet tabulated_rates_file: transitions between the long-lived states, rates in 1/s at T9 =";
    for (double t9 : grid) text += " " + format_g(t9, 10);
    text += grid_t9.empty() ? " (WinNet's default grid)\n" : " (the grid of --export-grid)\n";
    for (std::size_t k = 0; k < count; ++k) {
        const std::string name = winnet_name(state, k);
        const int level = long_lived[k];
        text += "# " + (name.empty() ? std::string("(no name left: not written)") : name) + " = level " +
                std::to_string(level) + " (" + format_g(state.e_level(level), 10) +
                " keV, J = " + format_g(state.j_level(level), 4) + ")\n";
    }
    for (const std::string& line : flag_lines(state, kts, "T9", t9_of)) text += "# " + line + "\n";
    text +=
        "# lines starting with # are comments for the reader of this file; remove them if your WinNet "
        "does not skip them\n";
    text += "1\n\n";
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
            for (const export_point& point : points) text += " " + format_e(point.chosen.transition[a * count + b], 9);
            text += "\n";
        }
    }
    std::vector<export_file> files;
    if (count >= 2)
        files.push_back(
            {lower_symbol(state, state.z) + std::to_string(state.a) + "_winnet_tabulated_rates.dat", std::move(text)});
    return files;
}

}  // namespace isorates
