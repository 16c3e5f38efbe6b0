/*
 * Computes the effective rates that the exports write, one export_point per temperature, and
 * formats the text around them. Points come from a direct rate calculation at each kT, or, when a
 * percentile is set, from one Monte Carlo run over the whole batch that is cached by its
 * temperatures. at_each spreads the direct calculation over worker copies of the rate buffers,
 * which share the network's plan. provenance_lines and flag_lines build the comment lines shared
 * by every table, and the format helpers fix how numbers appear.
 */
#include "exports/export_sampler.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "network/level_names.hpp"
#include "output/file_names.hpp"
#include "platform/parallel_for.hpp"
#include "rates/effective_rates.hpp"
#include "rates/rate_plan.hpp"
#include "textio/version.hpp"
#include "platform/wrapping.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

namespace {

// Copies the rows of the long-lived levels out of the full tables. Transitions go in row-major
// order at a*count+b, with the diagonal left at zero. Decays go at a*r_count+r, where table
// channel r+1 lands at slot r, because the tables count channels from 1.
void collect(const decay_network& state, const std::vector<int>& long_lived, int channels,
             const table2d<double>& transition, const table2d<double>& decay, double nucleus_total, method_rates& out) {
    const std::size_t count = long_lived.size();
    const auto r_count = static_cast<std::size_t>(channels);
    out.transition.assign(count * count, 0.0);
    out.decay.assign(count * r_count, 0.0);
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b)
            if (a != b) out.transition[a * count + b] = transition(long_lived[a], long_lived[b]);
        for (std::size_t r = 0; r < r_count; ++r)
            out.decay[a * r_count + r] = decay(long_lived[a], static_cast<int>(r) + 1);
    }
    split_nucleus_rate(state, long_lived, transition, decay, out.nucleus_channel);
    out.nucleus_total = nucleus_total;
}

}  // namespace

// rates_ is sized for the all-paths results only when the source asks for them, so compute reads
// rates.all_paths only in that case.
export_sampler::export_sampler(const decay_network& state, const export_source& source)
    : state_(state),
      source_(source),
      long_lived_(classify_levels(state).long_lived),
      channels_(state.number_reaction_types) {
    size_rates(state, rates_, source.all_paths);
}

export_point export_sampler::compute(rates_at_kt& rates, rate_workspace& workspace, double kt) const {
    export_point point;
    point.kt = kt;
    // Written as negations so that a NaN kT is flagged as well: the comparisons fail, and their
    // negation is true.
    point.beyond_grid = !(kt >= 1 && kt <= 1000);
    point.above_valid = !(kt <= source_.max_valid_kt);
    rates.kt = kt;
    compute_rates(state_, rates, workspace);
    // With all paths, chosen holds the all-paths rates and standard holds the two-step rates from
    // the same call. Otherwise standard stays empty.
    if (source_.all_paths) {
        const all_paths_rates& exact = rates.all_paths;
        collect(state_, long_lived_, channels_, exact.lambda_transition_effective, exact.lambda_decay_effective,
                exact.nucleus.effective, point.chosen);
        collect(state_, long_lived_, channels_, rates.lambda_transition_effective, rates.lambda_decay_effective,
                rates.nucleus.effective, point.standard);
    } else {
        collect(state_, long_lived_, channels_, rates.lambda_transition_effective, rates.lambda_decay_effective,
                rates.nucleus.effective, point.chosen);
    }
    return point;
}

export_sampler::export_sampler(const decay_network& state, const export_source& source,
                               const export_percentile& percentile)
    : export_sampler(state, source) {
    percentile_ = percentile;
    // The plan is built from the seed, so two samplers with the same seed draw the same samples.
    plan_ = make_sampling_plan(state, percentile.seed);
}

std::vector<export_point> export_sampler::percentiles_at(const std::vector<double>& kts) {
    // The Monte Carlo run is redone only when the temperature list differs from the previous one.
    // A repeated batch, such as mesa_rows_like on the grid's own temperatures, reuses the stored
    // result.
    if (!last_result_ || kts != last_kts_) {
        monte_carlo_options options;
        options.samples = percentile_->samples;
        options.seed = percentile_->seed;
        options.all_paths = source_.all_paths;
        last_result_ =
            std::make_shared<const monte_carlo_result>(monte_carlo_percentiles(state_, *plan_, kts, options));
        last_kts_ = kts;
    }
    const monte_carlo_result& result = *last_result_;
    // A negative channel count is clamped to zero before the cast, which would otherwise wrap to a
    // huge size.
    const std::size_t count = long_lived_.size(), r_count = static_cast<std::size_t>(std::max(channels_, 0));
    std::vector<export_point> points(kts.size());
    for (std::size_t k = 0; k < kts.size(); ++k) {
        export_point& point = points[k];
        point.kt = kts[k];
        point.beyond_grid = !(kts[k] >= 1 && kts[k] <= 1000);
        point.above_valid = !(kts[k] <= source_.max_valid_kt);
        // The result lists each method's rates as method_rates holds them: transitions (from,
        // to) from != to, decays (level, channel), the nucleus' rate, its share per channel; the
        // standard method first.
        std::size_t r = 0;
        // The series index r is not reset between the two fill calls, so chosen continues where
        // standard ended. Each method takes count*(count-1) + count*r_count + 1 + r_count series.
        // With 2 levels and 3 channels that is 2+6+1+3 = 12, so chosen starts at series 12.
        auto fill = [&](method_rates& out) {
            out.transition.assign(count * count, 0.0);
            out.decay.assign(count * r_count, 0.0);
            out.nucleus_channel.assign(r_count, 0.0);
            auto next = [&] { return result.percentiles_at(k, r++)[percentile_->index]; };
            for (std::size_t a = 0; a < count; ++a)
                for (std::size_t b = 0; b < count; ++b)
                    if (a != b) out.transition[a * count + b] = next();
            for (std::size_t a = 0; a < count; ++a)
                for (std::size_t c = 0; c < r_count; ++c) out.decay[a * r_count + c] = next();
            out.nucleus_total = next();
            for (std::size_t c = 0; c < r_count; ++c) out.nucleus_channel[c] = next();
        };
        if (source_.all_paths) {
            fill(point.standard);
            fill(point.chosen);
        } else {
            fill(point.chosen);
        }
    }
    computed_ += static_cast<long>(kts.size());
    return points;
}

export_point export_sampler::at(double kt) {
    // A single temperature is a batch of its own, so each new kT here runs the Monte Carlo again.
    if (percentile_) return percentiles_at({kt}).front();
    ++computed_;
    return compute(rates_, workspace_, kt);
}

std::vector<export_point> export_sampler::at_each(const std::vector<double>& kts) {
    if (percentile_) return percentiles_at(kts);
    std::vector<export_point> points(kts.size());
    // A few temperatures per worker at least, or the threads cost more than they save.
    const auto workers = static_cast<std::size_t>(default_workers(kts.size() / 4));
    if (workers <= 1) {
        // Goes through at, which counts each point itself, so computed_ is not added to again on
        // this path.
        for (std::size_t k = 0; k < kts.size(); ++k) points[k] = at(kts[k]);
        return points;
    }
    // The plan must exist on rates_ before any worker copies it. Otherwise each copy would carry
    // an unset plan.
    plan_for(state_, rates_);  // one plan of the network, shared by every worker
    // The worker buffers only grow. A later, smaller batch reuses the first ones, and each keeps
    // the plan copied when it was made.
    while (worker_rates_.size() < workers) {
        worker_rates_.emplace_back();
        size_rates(state_, worker_rates_.back(), source_.all_paths);
        worker_rates_.back().plan = rates_.plan;
    }
    worker_workspaces_.resize(worker_rates_.size());
    parallel_for(static_cast<int>(workers), kts.size(), [&](std::size_t w, std::size_t k) {
        // Each worker index w owns its own rates and workspace, while every write goes to a
        // distinct points[k].
        points[k] = compute(worker_rates_[w], worker_workspaces_[w], kts[k]);
    });
    computed_ += static_cast<long>(kts.size());
    return points;
}

const char* method_name(bool all_paths) {
    return rate_method_name(all_paths ? rate_method::all_paths : rate_method::two_step);
}

std::vector<std::string> provenance_lines(const decay_network& state, const export_source& source) {
    std::string version = version_text();
    while (!version.empty() && version.back() == '\n') version.pop_back();
    std::vector<std::string> lines;
    lines.push_back(version + ", effective stellar rates of " + std::to_string(state.a) +
                    element_symbol(state, state.z) + " (Z = " + std::to_string(state.z) +
                    ", A = " + std::to_string(state.a) + ")");
    lines.push_back("input scheme: " + source.scheme_file + ", isomer time cut " + format_g(state.time_cut, 6) + " s");
    if (source.all_paths)
        lines.push_back("method: all-paths (every path through the short-lived levels; --all-paths)");
    else
        lines.push_back("method: two-step (paths through at most two short-lived levels)");
    if (!source.estimates.empty()) lines.push_back("estimates: " + source.estimates);
    if (!source.validity.empty()) lines.push_back("two-step rates: " + source.validity);
    lines.push_back("every rate computed directly at its temperature, not interpolated from the 1-keV tables");
    for (const std::string& line : half_life_limit_lines(state)) lines.push_back(line);
    return lines;
}

// from_kt converts the keV thresholds into the table's own axis, for example t8_of(1) for MESA's
// T8 column, so the flags name the same unit as the rows.
std::vector<std::string> flag_lines(const export_source& source, const std::vector<double>& kts, const char* unit,
                                    double (*from_kt)(double)) {
    std::vector<std::string> lines;
    const std::string u(unit);
    bool below = false, above = false, invalid = false;
    for (double kt : kts) {
        below = below || kt < 1;
        above = above || kt > 1000;
        // As in compute, a NaN kT counts as beyond max_valid_kt.
        invalid = invalid || !(kt <= source.max_valid_kt);
    }
    if (below)
        lines.push_back("flagged: rows at " + u + " < " + format_g(from_kt(1), 8) +
                        " (kT < 1 keV) lie below the 1..1000 keV grid of the tables; computed the same way");
    if (above)
        lines.push_back("flagged: rows at " + u + " > " + format_g(from_kt(1000), 8) +
                        " (kT > 1000 keV) lie above the 1..1000 keV grid of the tables; computed the same way");
    if (invalid) {
        // A limit below 1 keV means the two-step rates already depart at the grid's lowest
        // temperature, so no temperature in the table's unit is quoted.
        if (source.max_valid_kt >= 1)
            lines.push_back("flagged: rows at " + u + " > " + format_g(from_kt(source.max_valid_kt), 8) + " (kT > " +
                            format_g(source.max_valid_kt, 6) +
                            " keV) lie where the two-step rates depart from the all-paths rates; computed "
                            "the same way");
        else
            lines.push_back(
                "flagged: the two-step rates depart from the all-paths rates from kT = 1 keV on; every row is "
                "computed the same way");
    }
    if (invalid && source.all_paths)
        lines.push_back(
            "flagged: (the all-paths rates follow every path through the short-lived levels and hold "
            "there)");
    return lines;
}

double t8_of(double kt) { return kt / kt_per_t8; }
double t9_of(double kt) { return kt / kt_per_t9; }
double log_t_of(double kt) { return std::log10(kt / kt_per_kelvin); }

std::string format_e(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*e", digits, value);
    return text;
}

std::string format_g(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

std::string shortest_text(double value) {
    // Tries 6 to 16 significant digits and keeps the first text that reads back as the same
    // double. For example, 0.1 already round-trips at "%.6g". Seventeen digits always round-trip a
    // double, which is why it is the fallback.
    for (int digits = 6; digits < 17; ++digits) {
        std::string text = format_g(value, digits);
        if (std::strtod(text.c_str(), nullptr) == value) return text;
    }
    return format_g(value, 17);
}

}  // namespace isorates
