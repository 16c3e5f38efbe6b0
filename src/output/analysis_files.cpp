/*
 * Reads the analysis options and writes the analysis outputs of a finished run. Each parse
 * function fills its output and returns an empty string, or returns a message for the user and
 * leaves its output unchanged or cleared. write_analysis then writes what the request asks for:
 * the links file, the elasticity file with a console line per rate, and the Monte Carlo
 * uncertainty file followed by its summary and warnings. Each file opens on state.next_unit, which
 * is advanced after every open so no two files share a unit.
 */
#include "output/analysis_files.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "network/level_names.hpp"
#include "network/nuclide_names.hpp"
#include "output/file_names.hpp"
#include "physics/estimate_policy.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"
#include "textio/run_environment.hpp"
#include "textio/text_lines.hpp"
#include "uncertainty/links.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"
#include "uncertainty/sensitivity.hpp"

namespace isorates {

// kT values in keV, taken when --sensitivity gives no list.
std::vector<double> default_sensitivity_temperatures() { return {10.0, 30.0, 86.0}; }

namespace {

// The text shown in a message: at most 24 characters of it.
std::string shown(const std::string& text) { return text.size() <= 24 ? text : text.substr(0, 24) + "..."; }

}  // namespace

std::string parse_sensitivity_temperatures(const std::string& text, std::vector<double>& kt) {
    kt.clear();
    // An empty list is not an error: it selects the default temperatures.
    if (text.empty()) {
        kt = default_sensitivity_temperatures();
        return {};
    }
    std::vector<std::string> items;
    for (const std::string_view field : split_fields(text, ',')) {
        const std::string item(field);
        double value = 0;
        // The negated test also rejects NaN, which fails every comparison.
        if (!read_decimal(item, value) || !(value > 0 && value <= 1000)) {
            // Cleared so the caller never acts on a partial list.
            kt.clear();
            return "--sensitivity=" + shown(text) +
                   ": give temperatures kT in keV, 0 < kT <= 1000, as decimal "
                   "numbers separated by commas (\"" +
                   shown(item) + "\" is not one)";
        }
        // The same temperature twice (30 and 3e1) would write its rows twice, and a rate's
        // elasticities would add up to 2.
        for (std::size_t k = 0; k < kt.size(); ++k)
            if (kt[k] == value) {
                kt.clear();
                return "--sensitivity=" + shown(text) + ": \"" + shown(items[k]) + "\" and \"" + shown(item) +
                       "\" are the same temperature; give each kT once";
            }
        kt.push_back(value);
        // items keeps each accepted field as typed, in step with kt, so the message quotes the
        // first spelling: "30,3e1" names both "30" and "3e1".
        items.push_back(item);
    }
    return {};
}

std::string parse_sample_count(const std::string& text, int& samples) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text, so "10x" fails; errno catches values beyond
    // the range of long long before the range check.
    if (text.empty() || end != text.c_str() + text.size() || errno != 0 || value < 1 || value > max_samples)
        return "--uncertainty=" + shown(text) + ": give the number of sampled networks, 1 to " +
               std::to_string(max_samples) + " (100 to 1000 is usual)";
    samples = static_cast<int>(value);
    return {};
}

std::string parse_seed(const std::string& text, std::uint64_t& seed) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull would take "-1" and return its negation in unsigned long long, so a leading sign is
    // refused outright.
    if (text.empty() || text[0] == '-' || text[0] == '+' || end != text.c_str() + text.size() || errno != 0)
        return "--seed=" + shown(text) + ": give a whole number 0 to 18446744073709551615";
    seed = value;
    return {};
}

namespace {

void write_whole_file(model_state& state, const std::string& name, const std::string& content) {
    const std::string path = output_path(state, name);
    const int unit = state.next_unit;
    // The whole content goes out in one write on a fresh unit; the counter moves on so the next
    // file opens on another unit.
    state.io.open_unknown(unit, path);
    ++state.next_unit;
    state.io.write_line(unit, content);
}

}  // namespace

namespace {

// The link in words: "gamma ID 39 (575.8 keV) -> ID 16 (357.01 keV)", "decay ID 1 (0 keV) -> 85Rb".
std::string link_name(const decay_network& state, const network_link& link, const std::vector<std::string>& products) {
    // A gamma names both of its levels; a decay names its target through link_target_text and the
    // product labels.
    return (link.is_gamma() ? "gamma " : "decay ") + level_name(state, link.from) + " -> " +
           (link.is_gamma() ? level_name(state, link.to) : link_target_text(state, link, products));
}

// The rows of one rate's elasticities that are not exactly zero, in the order of the links.
void sensitivity_rows(const decay_network& state, const rate_sensitivity& s, const std::vector<network_link>& links,
                      const std::vector<std::string>& link_cells, const std::vector<std::string>& products, double kt,
                      std::string& out) {
    // The cells shared by every row of this rate: method, kT and the rate key.
    const std::string lead = std::string(rate_method_name(s.key.method)) + "," + round_trip_text(kt) + "," +
                             rate_key_cells(state, s.key, products) + ",";
    for (std::size_t p = 0; p < links.size(); ++p) {
        const double e = s.elasticity[p];
        // Only links the rate depends on get a row, which keeps the file to the nonzero part of a
        // rate-by-link table.
        if (e == 0) continue;
        out += lead;
        out += link_cells[p];
        out += ',';
        out += provenance_name(links[p].provenance);
        out += ',';
        out += round_trip_text(e);
        out += '\n';
    }
}

// One line per rate: the three links with the largest |elasticity| and the share on estimates.
void say_sensitivity(const decay_network& state, const rate_sensitivity& s, const std::vector<network_link>& links,
                     const std::vector<std::string>& products, double kt) {
    std::string line = printf_text("isorates: sensitivity kT %s keV, %s: ", round_trip_text(kt).c_str(),
                                   rate_key_name(state, s.key, products).c_str());
    // top holds at most three link indices in falling order of |elasticity|: each new one is
    // appended, moved up past smaller ones, and any fourth dropped. Elasticities 0.1, -0.9, 0.5,
    // 0.3 leave -0.9, 0.5, 0.3; on a tie the earlier link stays first.
    std::vector<std::size_t> top;
    for (std::size_t p = 0; p < links.size(); ++p) {
        if (s.elasticity[p] == 0) continue;
        top.push_back(p);
        for (std::size_t t = top.size() - 1;
             t > 0 && std::fabs(s.elasticity[top[t]]) > std::fabs(s.elasticity[top[t - 1]]); --t)
            std::swap(top[t], top[t - 1]);
        if (top.size() > 3) top.pop_back();
    }
    if (top.empty()) {
        // With no nonzero elasticity the rate is given alone.
        line += printf_text("rate %.3e /s, no elasticities\n", s.rate);
    } else {
        line += printf_text("rate %.3e /s, hangs on", s.rate);
        for (std::size_t t = 0; t < top.size(); ++t)
            line +=
                printf_text("%s %s (%s, %.3g)", t == 0 ? "" : ",", link_name(state, links[top[t]], products).c_str(),
                            provenance_name(links[top[t]].provenance), s.elasticity[top[t]]);
        // share_on_estimates splits the dependence between estimated links and measured branchings
        // with an estimated half-life; only its fields are printed.
        const estimate_share share = share_on_estimates(s, links);
        // Adding 0.0 turns a net of -0 into +0, so it prints as 0.
        line += printf_text(
            "; estimated share %.3g (estimated links %.3g, measured branchings with an estimated half-life %.3g), "
            "net elasticity of the estimates %.3g\n",
            share.share, share.estimated, share.half_life_estimated, share.net + 0.0);
    }
    write_standard_error(line.c_str());
}

// The rows go to the file rate by rate: a scheme of hundreds of levels has tens of thousands of
// links for each of its hundreds of rates, more rows than are worth holding in memory at once.
void write_sensitivities(model_state& state, const std::vector<double>& temperatures) {
    const std::vector<network_link> links = network_links(state, false);
    const std::vector<std::string> products = product_labels(state);
    std::vector<std::string> link_cells;
    // Each link's cells are built once and reused for every rate and temperature.
    for (const network_link& link : links) link_cells.push_back(link_key_cells(state, link, products));
    const int unit = state.next_unit;
    state.io.open_unknown(unit, output_path(state, sensitivity_file_name(state)));
    ++state.next_unit;
    // The methods and the estimates the elasticities belong to, stated before the columns.
    state.io.write_line(unit,
                        std::string("# elasticities d ln(rate) / d ln(link rate); methods: two-step") +
                            (state.all_paths ? " and all-paths" : "") + "; estimates: " + estimates_summary(state),
                        true);
    state.io.write_line(unit, std::string(rate_key_header) + "," + link_key_header + ",provenance,elasticity", true);
    std::string rows;
    for (double kt : temperatures) {
        // Two-step rates always; all-paths rates only when the run computed them.
        for (rate_method method : {rate_method::two_step, rate_method::all_paths}) {
            if (method == rate_method::all_paths && !state.all_paths) continue;
            for_each_sensitivity(state, links, kt, method, effective_rate_keys(state, method),
                                 [&](const rate_sensitivity& s) {
                                     // One rate's rows at a time: the buffer is cleared and
                                     // reused, written, and the rate then summarised on standard
                                     // error.
                                     rows.clear();
                                     sensitivity_rows(state, s, links, link_cells, products, kt, rows);
                                     state.io.write_line(unit, rows);
                                     say_sensitivity(state, s, links, products, kt);
                                 });
        }
    }
}

// A warning for each rate whose central value lies outside the 2.5-97.5 % band of the samples at
// some temperatures: the central network follows the run's estimate policy, the band what is
// measured, and a central rate outside it is one the data do not support.
void say_central_outside_band(const decay_network& state, const monte_carlo_result& result) {
    const std::vector<std::string> products = product_labels(state);
    for (std::size_t r = 0; r < result.rates(); ++r) {
        int outside = 0, below = 0;
        double first = 0, last = 0;
        for (std::size_t k = 0; k < result.kts.size(); ++k) {
            // Ranks are stored one row of rates per temperature, so rate r at temperature k is at
            // k * rates() + r.
            const double rank = result.central_rank[k * result.rates() + r];
            if (!outside_band(rank)) continue;
            if (outside == 0) first = result.kts[k];
            last = result.kts[k];
            ++outside;
            // A rank under 0.5 counts as below the band; first and last are the first and last
            // temperatures in kts where the rate falls outside it.
            below += rank < 0.5 ? 1 : 0;
        }
        if (outside == 0) continue;
        const rate_key& l = result.labels[r];
        // A from of 0 or less names the whole nucleus; a zero to with a positive channel names the
        // product, channels counting from 1, and neither names the total.
        const std::string from = l.from > 0 ? level_name(state, l.from) : "nucleus";
        const std::string to = l.to != 0       ? level_name(state, l.to)
                               : l.channel > 0 ? products[static_cast<std::size_t>(l.channel - 1)]
                                               : "total";
        print_standard_error(
            "isorates: warning: Monte Carlo: the central %s %s rate %s -> %s lies outside the 2.5-97.5 %% "
            "band of the samples at %d of %zu temperatures (kT %g-%g keV; %d below, %d above): the "
            "estimates of the central network are not what the measured strengths give\n",
            uncertainty_method_word(l.method), l.quantity(), from.c_str(), to.c_str(), outside, result.kts.size(),
            first, last, below, outside - below);
    }
}

// An infinite temperature is written as never.
std::string kt_word(double kt) { return std::isinf(kt) ? std::string("never") : printf_text("%g", kt); }

// The thermalization temperature of each isomer over the samples, by method.
void say_thermalization_bands(const decay_network& state, const monte_carlo_result& result) {
    // One line per isomer and method, with the central temperature and the five percentiles of the
    // samples.
    for (const thermalization_band& band : result.thermalization) {
        std::string line = printf_text(
            "isorates: Monte Carlo: thermalization of %s and isomer %s (%s): central %s keV; 2.5/16/50/84/97.5 "
            "%%:",
            level_name(state, 1).c_str(), level_name(state, band.isomer).c_str(), uncertainty_method_word(band.method),
            kt_word(band.central).c_str());
        for (double kt : band.percentiles) {
            line += ' ';
            line += kt_word(kt);
        }
        // central_rank is a fraction of the samples, printed as a percentage.
        line += printf_text(" keV; the central value at %.3g %% of the samples\n", 100.0 * band.central_rank);
        print_standard_error("%s", line.c_str());
        // The warning follows the band line, for the same isomer and method.
        if (outside_band(band.central_rank))
            print_standard_error(
                "isorates: warning: Monte Carlo: the central thermalization temperature of isomer %s (%s) lies "
                "outside the 2.5-97.5 %% band of the samples\n",
                level_name(state, band.isomer).c_str(), uncertainty_method_word(band.method));
    }
}

}  // namespace

std::string sensitivity_file_name(const decay_network& state) { return nuclide_stem(state) + "_sensitivity.csv"; }

void write_analysis(model_state& state, const analysis_request& request) {
    // The links file does not depend on the samples and is written first.
    if (request.links) {
        const std::vector<network_link> links = network_links(state);
        write_whole_file(state, links_file_name(state), links_csv(state, links));
    }
    if (!request.sensitivity_kt.empty()) write_sensitivities(state, request.sensitivity_kt);
    if (request.samples > 0) {
        // The timing covers the sampling plan, the draws and the file write.
        const auto start = std::chrono::steady_clock::now();
        const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(state, request.seed);
        monte_carlo_options options;
        options.samples = request.samples;
        options.seed = request.seed;
        options.all_paths = state.all_paths;
        options.cancel = request.cancel;
        std::vector<double> kts;
        // The Monte Carlo runs on kT from 1 to 1000 keV in steps of 1 keV.
        for (int k = 1; k <= 1000; ++k) kts.push_back(k);
        const monte_carlo_result result = monte_carlo_percentiles(state, *plan, kts, options);
        const std::string name = uncertainty_file_name(state);
        // The file is written before the console summary, whose first line gives its path and the
        // time taken.
        write_whole_file(state, name, uncertainty_csv(state, result, options));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        print_standard_error("isorates: Monte Carlo: %d networks (seed %llu), %zu sampled links: %s (%.1f s)\n",
                             request.samples, static_cast<unsigned long long>(request.seed), sampled_link_count(*plan),
                             output_path(state, name).c_str(), seconds);
        print_standard_error("isorates: Monte Carlo: %s\n", sample_draws_summary(state, result).c_str());
        // Warnings come last, after the path and the draw summary.
        say_central_outside_band(state, result);
        say_thermalization_bands(state, result);
    }
}

}  // namespace isorates
