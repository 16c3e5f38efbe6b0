// STARLIB tables (Sallaska et al., ApJS 207, 18 (2013)), the form that Monte Carlo network studies
// read: per rate a header line and 60 rows "T9 median factor-uncertainty". The rate is taken as
// log-normal, mu = ln(median) and sigma = ln(f.u.); the Monte Carlo's own percentiles give
// median = p50 and f.u. = sqrt(p84 / p16), exp of the half-width of the 1-sigma band in ln.
//
// Header line, fixed columns: 1-2 the chapter (1: one nuclide into one), from column 6 six
// 5-character nuclide fields, 44-47 the label, 48 the flag ('w' for a weak decay), 54-65 the
// energy released Q (MeV). States are named as in the WinNet files, as REACLIB names 26Al's (al-6,
// al*6) unless another nucleus of the directory holds that name (then se-83 and the like);
// products by lower-case symbol and mass number (mg26).
//
// Where the rate vanishes at a temperature (p16 = 0: excitation too slow for a double) the median
// is 0 and the factor uncertainty is written as 1; STARLIB readers drop non-positive rates.
#include <cmath>

#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "output/file_names.hpp"
#include "platform/wrapping.hpp"
#include "textio/printf_text.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

const std::vector<double>& starlib_grid() {
    static const std::vector<double> grid = {
        0.001, 0.002, 0.003, 0.004, 0.005, 0.006, 0.007, 0.008, 0.009, 0.01, 0.011, 0.012, 0.013, 0.014, 0.015,
        0.016, 0.018, 0.02,  0.025, 0.03,  0.04,  0.05,  0.06,  0.07,  0.08, 0.09,  0.1,   0.11,  0.12,  0.13,
        0.14,  0.15,  0.16,  0.18,  0.2,   0.25,  0.3,   0.35,  0.4,   0.45, 0.5,   0.6,   0.7,   0.8,   0.9,
        1.0,   1.25,  1.5,   1.75,  2.0,   2.5,   3.0,   3.5,   4.0,   5.0,  6.0,   7.0,   8.0,   9.0,   10.0};
    return grid;
}

namespace {

std::string header_line(int chapter, const std::vector<std::string>& nuclides, const char* label, char flag,
                        double q_mev) {
    std::string line = printf_text("%2d   ", chapter);
    for (std::size_t k = 0; k < 6; ++k) line += printf_text("%5s", k < nuclides.size() ? nuclides[k].c_str() : "");
    line += std::string(8, ' ');                   // columns 36-43
    line += printf_text("%-4.4s%c", label, flag);  // 44-48
    line += std::string(5, ' ');                   // 49-53
    line += printf_text("%12.5e", q_mev);          // 54-65
    return line + "\n";
}

void append_rows(std::string& text, const monte_carlo_result& result, std::size_t rate) {
    for (std::size_t k = 0; k < result.kts.size(); ++k) {
        const double* p = result.percentiles_at(k, rate);
        const double median = p[2];
        const double spread = p[1] > 0 && p[3] >= p[1] ? std::sqrt(p[3] / p[1]) : 1.0;
        text += printf_text("%10.3e %13.6e %13.6e\n", starlib_grid()[k], median, std::isfinite(spread) ? spread : 1.0);
    }
}

}  // namespace

std::vector<export_file> starlib_files(const decay_network& state, const export_source& source,
                                       const std::vector<int>& long_lived, const export_request& request,
                                       const std::vector<std::string>& names) {
    std::vector<double> kts;
    for (double t9 : starlib_grid()) kts.push_back(t9 * kt_per_t9);
    monte_carlo_options options;
    options.samples = request.samples;
    options.seed = request.seed;
    options.all_paths = source.all_paths;
    const monte_carlo_result result =
        monte_carlo_percentiles(state, *make_sampling_plan(state, options.seed), kts, options);
    const rate_method method = source.all_paths ? rate_method::all_paths : rate_method::two_step;
    std::string text;
    for (std::size_t a = 0; a < long_lived.size(); ++a) {
        for (std::size_t b = 0; b < long_lived.size(); ++b) {
            if (a == b) continue;
            const std::string &from = names[a], &to = names[b];
            if (from.empty() || to.empty()) continue;
            const std::size_t r = result.find({method, long_lived[a], long_lived[b], 0});
            const double q = (state.e_level(long_lived[a]) - state.e_level(long_lived[b])) / 1000.0;
            text += header_line(1, {from, to}, "isom", ' ', q);
            append_rows(text, result, r);
        }
        const std::string& from = names[a];
        if (from.empty()) continue;
        for (int c = 1; c <= state.number_reaction_types; ++c) {
            const std::size_t r = result.find({method, long_lived[a], 0, c});
            const std::string product = lower_symbol(state, state.z_product(c)) +
                                        std::to_string(wrapping_add(state.z_product(c), state.n_product(c)));
            text += header_line(1, {from, product}, "isod", 'w', 0.0);
            append_rows(text, result, r);
        }
    }
    if (text.empty()) return {};
    return {{nuclide_stem(state) + "_starlib.dat", std::move(text)}};
}

}  // namespace isorates
