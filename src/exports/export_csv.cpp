// One long ("tidy") table for pandas and the like, one rate per row:
//   kT_keV,T9,quantity,from_level,to_level_or_channel,method,rate_per_s,valid
// quantity is transition (between long-lived levels), decay (of a long-lived level into a
// product) or nucleus (the nucleus' effective decay rate: "total", and its share per product).
// Levels are the level numbers of the rate tables; products are named like 26Mg. With
// --all-paths every rate appears twice, method "standard" and "all-paths". Temperatures: the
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
#include "uncertainty/network_sampler.hpp"

namespace isorates {

namespace {

// `percentiles`, when not null, holds the five percentiles of each row in turn and advances.
void append_method(std::string& text, const std::string& lead, const std::string& method, const std::string& valid,
                   const method_rates& rates, const std::vector<int>& long_lived,
                   const std::vector<std::string>& products, const double*& percentiles) {
    const std::size_t count = long_lived.size(), channels = products.size();
    auto row = [&](const char* quantity, const std::string& from, const std::string& to, double value) {
        auto out = std::back_inserter(text);
        fmt::format_to(out, "{}{},{},{},{},{},{}", lead, quantity, from, to, method, format_g(value, 17), valid);
        if (percentiles != nullptr) {
            for (std::size_t q = 0; q < reported_percentiles.size(); ++q)
                fmt::format_to(out, ",{}", format_g(percentiles[q], 17));
            percentiles += reported_percentiles.size();
        }
        text += '\n';
    };
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t b = 0; b < count; ++b)
            if (a != b)
                row("transition", std::to_string(long_lived[a]), std::to_string(long_lived[b]),
                    rates.transition[a * count + b]);
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t r = 0; r < channels; ++r)
            row("decay", std::to_string(long_lived[a]), products[r], rates.decay[a * channels + r]);
    row("nucleus", "", "total", rates.nucleus_total);
    for (std::size_t r = 0; r < channels; ++r) row("nucleus", "", products[r], rates.nucleus_channel[r]);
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
    for (const std::string& line : provenance_lines(state, sampler.source())) text += "# " + line + "\n";
    if (sampler.all_paths()) text += "# rows of method standard are the standard effective rates, for comparison\n";
    text += "# valid: false where kT lies outside 1..1000 keV, and for the standard (two-step) rates also above " +
            format_g(sampler.source().max_valid_kt, 6) +
            " keV, beyond which they depart from the all-paths rates (two-step rates above)\n";
    for (const std::string& line : flag_lines(sampler.source(), kts, "T9", t9_of)) text += "# " + line + "\n";
    const bool with_percentiles = uncertainty != nullptr && uncertainty->samples > 0;
    monte_carlo_result percentiles;
    if (with_percentiles) {
        monte_carlo_options options;
        options.samples = uncertainty->samples;
        options.seed = uncertainty->seed;
        options.all_paths = sampler.all_paths();
        percentiles = monte_carlo_percentiles(state, *make_sampling_plan(state, options.seed), kts, options);
        text += "# p2_5..p97_5: percentiles of the rate over " + std::to_string(options.samples) +
                " networks drawn by the Monte Carlo (seed " + std::to_string(options.seed) +
                "); rate_per_s stays the rate of the central network\n";
    }
    text += "kT_keV,T9,quantity,from_level,to_level_or_channel,method,rate_per_s,valid";
    text += with_percentiles ? std::string(",") + percentile_header + "\n" : std::string("\n");
    const std::vector<export_point> points = sampler.at_each(kts);
    for (std::size_t k = 0; k < temperatures.size(); ++k) {
        const auto& [kt, t9] = temperatures[k];
        const export_point& point = points[k];
        const std::string lead = format_g(kt, 17) + "," + format_g(t9, 17) + ",";
        // The percentiles list the rates of a temperature in the order of these rows: the
        // standard rates, then (with --all-paths) the all-paths ones.
        const double* p = with_percentiles ? percentiles.percentiles_at(k, 0) : nullptr;
        if (sampler.all_paths())
            append_method(text, lead, "standard", point.valid(false) ? "true" : "false", point.standard,
                          sampler.long_lived(), products, p);
        append_method(text, lead, method_name(sampler.all_paths()), point.valid(sampler.all_paths()) ? "true" : "false",
                      point.chosen, sampler.long_lived(), products, p);
    }
    return {{nuclide_stem(state) + "_effective_rates.csv", std::move(text)}};
}

}  // namespace isorates
