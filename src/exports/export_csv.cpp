// One long ("tidy") table for pandas and the like, one rate per row:
//   method,kT_keV,quantity,from_id,from_keV,to,to_keV,T9,rate_per_s,valid
// the key columns of every CSV of a run (rate_key_header: the sensitivities and the uncertainty
// join on them). quantity is transition (between long-lived levels), decay (of a long-lived level
// into a product) or nucleus (the nucleus' effective decay rate: "total", and its share per
// product). Levels are named by their scheme IDs and energies; products like 26Mg. With
// --all-paths every rate appears twice, method "two-step" and "all-paths". Temperatures: the
// kT = 1..1000 keV of the tables, and with --export-grid its T9 values too, in ascending order.
// Numbers are written with 17 significant digits, so each reads back as the double computed.
// Comment lines start with "#" (pandas.read_csv(path, comment="#")).
#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"
#include "output/file_names.hpp"
#include "platform/wrapping.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "rates/rate_key.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

namespace {

// `percentiles`, when not null, holds the five percentiles of each row in turn and advances;
// `ranks` with it, where each row's central rate sits among the samples (0..1).
void append_method(std::string& text, const decay_network& state, const std::string& kt, const std::string& t9,
                   rate_method method, const std::string& valid, const method_rates& rates,
                   const std::vector<int>& long_lived, const std::vector<std::string>& products,
                   const double*& percentiles, const double*& ranks) {
    const std::size_t count = long_lived.size(), channels = products.size();
    auto row = [&](const rate_key& key, double value) {
        auto out = std::back_inserter(text);
        fmt::format_to(out, "{},{},{},{},{},{}", rate_method_name(method), kt, rate_key_cells(state, key, products), t9,
                       format_g(value, 17), valid);
        if (percentiles != nullptr) {
            for (std::size_t q = 0; q < reported_percentiles.size(); ++q)
                fmt::format_to(out, ",{}", format_g(percentiles[q], 17));
            percentiles += reported_percentiles.size();
            fmt::format_to(out, ",{}", format_g(100.0 * *ranks++, 17));
        }
        text += '\n';
    };
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t b = 0; b < count; ++b)
            if (a != b) row({method, long_lived[a], long_lived[b], 0}, rates.transition[a * count + b]);
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t r = 0; r < channels; ++r)
            row({method, long_lived[a], 0, static_cast<int>(r) + 1}, rates.decay[a * channels + r]);
    row({method, 0, 0, 0}, rates.nucleus_total);
    for (std::size_t r = 0; r < channels; ++r) row({method, 0, 0, static_cast<int>(r) + 1}, rates.nucleus_channel[r]);
}

}  // namespace

std::vector<export_file> csv_files(const decay_network& state, export_sampler& sampler,
                                   const std::vector<double>& grid_t9, const export_request* uncertainty) {
    // (kT, T9) in ascending kT; a grid temperature that is one of the table's is written once.
    std::vector<std::pair<double, double>> temperatures;
    for (int k = 1; k <= 1000; ++k) temperatures.emplace_back(k, k / kt_per_t9);
    for (double t9 : grid_t9) temperatures.emplace_back(t9 * kt_per_t9, t9);
    std::stable_sort(temperatures.begin(), temperatures.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    temperatures.erase(std::unique(temperatures.begin(), temperatures.end(),
                                   [](const auto& x, const auto& y) { return x.first == y.first; }),
                       temperatures.end());
    std::vector<double> kts;
    for (const auto& t : temperatures) kts.push_back(t.first);

    const std::vector<std::string> products = product_labels(state);
    std::string text;
    for (const std::string& line : provenance_lines(state, sampler.source())) text += fmt::format("# {}\n", line);
    if (sampler.all_paths()) text += "# rows of method two-step are the two-step effective rates, for comparison\n";
    text += fmt::format(
        "# valid: false where kT lies outside 1..1000 keV, and for the two-step rates also above {} keV, beyond "
        "which they depart from the all-paths rates (two-step rates above)\n",
        format_g(sampler.source().max_valid_kt, 6));
    for (const std::string& line : flag_lines(sampler.source(), kts, "T9", t9_of)) text += fmt::format("# {}\n", line);
    const bool with_percentiles = uncertainty != nullptr && uncertainty->samples > 0;
    monte_carlo_result percentiles;
    if (with_percentiles) {
        monte_carlo_options options;
        options.samples = uncertainty->samples;
        options.seed = uncertainty->seed;
        options.all_paths = sampler.all_paths();
        percentiles = monte_carlo_percentiles(state, *make_sampling_plan(state, options.seed), kts, options);
        text += fmt::format(
            "# p2_5..p97_5: percentiles of the rate over {} networks drawn by the Monte Carlo (seed {}); rate_per_s "
            "stays the rate of the central network; central_percentile: where it sits among them (percent)\n",
            options.samples, options.seed);
    }
    text += fmt::format("{},T9,rate_per_s,valid", rate_key_header);
    text += with_percentiles ? fmt::format(",{},central_percentile\n", percentile_header) : std::string("\n");
    const std::vector<export_point> points = sampler.at_each(kts);
    for (std::size_t k = 0; k < temperatures.size(); ++k) {
        const auto& [kt, t9] = temperatures[k];
        const export_point& point = points[k];
        const std::string kt_text = format_g(kt, 17), t9_text = format_g(t9, 17);
        // The percentiles list the rates of a temperature in the order of these rows: the
        // two-step rates, then (with --all-paths) the all-paths ones.
        const double* p = with_percentiles ? percentiles.percentiles_at(k, 0) : nullptr;
        const double* ranks = with_percentiles ? percentiles.central_rank.data() + k * percentiles.rates() : nullptr;
        if (sampler.all_paths())
            append_method(text, state, kt_text, t9_text, rate_method::two_step, point.valid(false) ? "true" : "false",
                          point.standard, sampler.long_lived(), products, p, ranks);
        append_method(text, state, kt_text, t9_text,
                      sampler.all_paths() ? rate_method::all_paths : rate_method::two_step,
                      point.valid(sampler.all_paths()) ? "true" : "false", point.chosen, sampler.long_lived(), products,
                      p, ranks);
    }
    return {{nuclide_stem(state) + "_effective_rates.csv", std::move(text)}};
}

}  // namespace isorates
