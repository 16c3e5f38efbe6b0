/*
 * Propagates uncertainty through a decay network by Monte Carlo. Each sample is a network drawn
 * from a sampling plan, and its effective rates are computed at every temperature. The spread of
 * each rate over the samples is reduced to fixed percentiles plus the central network's rank among
 * them. The rates of one temperature are flattened in the order of monte_carlo_labels, and collect
 * has to write them in that same order. Samples are processed in blocks of temperatures sized to a
 * memory budget, with one reused worker_space per thread. When the temperatures ascend, the first
 * thermalization temperature of each ground–isomer pair is also summarized. uncertainty_csv
 * renders the result.
 */
#include "uncertainty/monte_carlo.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

#include "network/level_names.hpp"
#include "network/nuclide_names.hpp"
#include "physics/estimate_policy.hpp"
#include "platform/parallel_for.hpp"
#include "rates/nucleus_pair.hpp"
#include "rates/rate_plan.hpp"
#include "rates/rate_workspace.hpp"
#include "rates/thermalization.hpp"
#include "textio/run_outcome.hpp"
#include "textio/round_trip.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

namespace {

// The order is: transitions between distinct long-lived levels, then each long-lived level's decay
// per channel, then the nucleus total (from 0, channel 0), then the nucleus rate per channel.
// Example: with long-lived levels {1, 2} and 2 channels, that gives 2 + 4 + 1 + 2 = 9 labels per
// method.
void append_method_labels(rate_method method, const std::vector<int>& long_lived, int channels,
                          std::vector<rate_key>& labels) {
    for (int a : long_lived)
        for (int b : long_lived)
            if (a != b) labels.push_back({method, a, b, 0});
    for (int a : long_lived)
        for (int r = 1; r <= channels; ++r) labels.push_back({method, a, 0, r});
    labels.push_back({method, 0, 0, 0});
    for (int r = 1; r <= channels; ++r) labels.push_back({method, 0, 0, r});
}

// The rates of one method at one temperature, in the order of the labels.
double* collect(const decay_network& state, const std::vector<int>& long_lived, const table2d<double>& transition,
                const table2d<double>& decay, double nucleus_total, std::vector<double>& per_channel, double* out) {
    // A negative channel count is treated as zero, as in monte_carlo_labels, so the number of
    // values written matches the labels.
    const int channels = std::max(0, state.number_reaction_types);
    for (int a : long_lived)
        for (int b : long_lived)
            if (a != b) *out++ = transition(a, b);
    for (int a : long_lived)
        for (int r = 1; r <= channels; ++r) *out++ = decay(a, r);
    *out++ = nucleus_total;
    // The per-channel values follow the total. Their count has to equal the number of channels for
    // the rows to line up with the labels.
    split_nucleus_rate(state, long_lived, transition, decay, per_channel);
    for (double value : per_channel) *out++ = value;
    // Returns the position after the last value written, so the all-paths block continues from
    // there.
    return out;
}

// Every rate of `state` at rates.kt into out[0 .. labels).
void rates_into(const decay_network& state, const std::vector<int>& long_lived, rates_at_kt& rates,
                rate_workspace& workspace, std::vector<double>& per_channel, double* out) {
    compute_rates(state, rates, workspace);
    out = collect(state, long_lived, rates.lambda_transition_effective, rates.lambda_decay_effective,
                  rates.nucleus.effective, per_channel, out);
    // The all-paths values follow the two-step block, matching the labels appended when all_paths
    // is set.
    if (rates.with_all_paths)
        collect(state, long_lived, rates.all_paths.lambda_transition_effective, rates.all_paths.lambda_decay_effective,
                rates.all_paths.nucleus.effective, per_channel, out);
}

int worker_count(const monte_carlo_options& options, std::size_t jobs) {
    // Zero or negative threads leave the count to default_workers; otherwise the count is clamped
    // to 1..jobs, so there are never more workers than jobs.
    if (options.threads <= 0) return default_workers(jobs);
    return static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>(static_cast<std::size_t>(options.threads), jobs)));
}

// What one worker thread owns: a state to draw into and the tables of one temperature.
struct worker_space {
    decay_network sample;
    rates_at_kt rates;
    rate_workspace workspace;
    std::vector<double> per_channel;
    std::vector<double> column;              // the samples of one (temperature, rate), sorted
    std::vector<std::size_t> class_changes;  // per level: this worker's samples that crossed the time cut
};

bool sampling_cancelled(const std::atomic<bool>* cancel) {
    // A null pointer means sampling cannot be cancelled. A relaxed load is enough, because the
    // flag only has to be seen eventually.
    return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

void end_sampling_if_cancelled(const std::atomic<bool>* cancel) {
    if (sampling_cancelled(cancel)) throw run_failed("interrupted");
}

// Runs job(worker, index) for index = 0..count-1 on the workers (parallel_for); a set `cancel`
// stops them before their next index and ends the call with run_failed("interrupted").
template <class Job>
void share_out(std::vector<worker_space>& workers, std::size_t count, const std::atomic<bool>* cancel, const Job& job) {
    parallel_for(
        static_cast<int>(workers.size()), count, [&](std::size_t w, std::size_t k) { job(workers[w], k); }, cancel);
    // Once parallel_for returns, a set flag becomes the run_failed exception, so a partly filled
    // result is never used.
    end_sampling_if_cancelled(cancel);
}

// Where the rates of the thermalization condition of ground state 1 and one isomer stand among
// the flattened rates of a temperature.
struct thermal_pair {
    rate_method method = rate_method::two_step;
    int isomer = 0;
    std::size_t up = 0, down = 0;
    std::vector<std::size_t> ground_decays, isomer_decays;
    // Sums the ground state's and the isomer's decay rates over their channel columns, then lets
    // thermalized judge them together with the up and down transition rates.
    bool holds(const double* rates) const {
        double ground = 0, isomer_sum = 0;
        for (std::size_t r : ground_decays) ground = ground + rates[r];
        for (std::size_t r : isomer_decays) isomer_sum = isomer_sum + rates[r];
        return thermalized(rates[up], rates[down], ground, isomer_sum);
    }
};

std::vector<thermal_pair> thermal_pairs(const monte_carlo_result& result, const std::vector<int>& long_lived,
                                        bool all_paths) {
    std::vector<thermal_pair> pairs;
    // Without ground state 1 among the long-lived levels there are no pairs and no thermalization
    // bands.
    if (std::find(long_lived.begin(), long_lived.end(), 1) == long_lived.end()) return pairs;
    for (rate_method method : {rate_method::two_step, rate_method::all_paths}) {
        if (method == rate_method::all_paths && !all_paths) continue;
        for (int isomer : long_lived) {
            if (isomer == 1) continue;
            thermal_pair p;
            p.method = method;
            p.isomer = isomer;
            p.up = result.find({method, 1, isomer, 0});
            p.down = result.find({method, isomer, 1, 0});
            for (std::size_t r = 0; r < result.labels.size(); ++r) {
                const rate_key& l = result.labels[r];
                // Only per-level decay labels of the same method count. Nucleus labels have from 0
                // and are never picked up.
                if (l.method != method || l.to != 0 || l.channel == 0) continue;
                if (l.from == 1) p.ground_decays.push_back(r);
                if (l.from == isomer) p.isomer_decays.push_back(r);
            }
            // find returns labels.size() for a missing key, so a pair whose up or down transition
            // has no label is dropped.
            if (p.up < result.labels.size() && p.down < result.labels.size()) pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

// Infinity marks a pair that never thermalizes within the temperatures; it sorts after every
// finite temperature.
constexpr double never = std::numeric_limits<double>::infinity();

}  // namespace

std::vector<rate_key> monte_carlo_labels(const decay_network& state, bool all_paths) {
    const std::vector<int> long_lived = classify_levels(state).long_lived;
    const int channels = std::max(0, state.number_reaction_types);
    std::vector<rate_key> labels;
    append_method_labels(rate_method::two_step, long_lived, channels, labels);
    if (all_paths) append_method_labels(rate_method::all_paths, long_lived, channels, labels);
    return labels;
}

std::size_t monte_carlo_result::find(const rate_key& key) const {
    // Returns labels.size() when the key is absent.
    return static_cast<std::size_t>(std::find(labels.begin(), labels.end(), key) - labels.begin());
}

const char* uncertainty_method_word(rate_method method) { return rate_method_name(method); }

void sort_with_nan_last(std::vector<double>& values) {
    // The partition moves NaN values to the end, and only the numbers are sorted; infinities sort
    // in their place.
    const auto numbers = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
    std::sort(values.begin(), numbers);
}

// Interpolates linearly at position p·(n − 1). Example: with n = 5 and p = 0.975, position = 3.9,
// so the result is s[3] + 0.9·(s[4] − s[3]). With p = 1 the position is 4, which returns the last
// element. NaN samples count in n, so the upper percentiles can land on the NaN tail.
double sorted_percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return NAN;
    const double position = p * static_cast<double>(sorted.size() - 1);
    const auto below = static_cast<std::size_t>(position);
    if (below + 1 >= sorted.size()) return sorted.back();
    const double low = sorted[below], high = sorted[below + 1];
    const double weight = position - static_cast<double>(below);
    // Equal neighbours (also infinities) give themselves, not inf - inf.
    return low == high || weight == 0 ? low : low + weight * (high - low);
}

// Gives the mid-rank of value among the non-NaN entries: (entries below + half the ties) / count.
// Example: in {1, 2, 2, 3}, the value 2 has below = 1 and not_above = 3, so (1 + 1) / 4 = 0.5. A
// value above all entries gives 1. This needs the NaN entries last, as sort_with_nan_last leaves
// them.
double rank_in_sorted(const std::vector<double>& sorted, double value) {
    if (std::isnan(value)) return NAN;
    const auto numbers_end =
        std::partition_point(sorted.begin(), sorted.end(), [](double v) { return !std::isnan(v); });
    const auto count = numbers_end - sorted.begin();
    if (count == 0) return NAN;
    const auto below = std::lower_bound(sorted.begin(), numbers_end, value) - sorted.begin();
    const auto not_above = std::upper_bound(sorted.begin(), numbers_end, value) - sorted.begin();
    return (static_cast<double>(below) + 0.5 * static_cast<double>(not_above - below)) / static_cast<double>(count);
}

monte_carlo_result monte_carlo_percentiles(const decay_network& central, const sampling_plan& plan,
                                           const std::vector<double>& kts, const monte_carlo_options& options) {
    monte_carlo_result result;
    result.kts = kts;
    result.labels = monte_carlo_labels(central, options.all_paths);
    // Layouts: central and central_rank hold [k·rates + r]; percentiles hold [(k·rates +
    // r)·q_count + q].
    const std::size_t rates = result.labels.size(), points = kts.size(), q_count = reported_percentiles.size();
    // A negative sample count is treated as zero. Only the central rates are then computed, and
    // the percentiles stay NaN.
    const auto samples = static_cast<std::size_t>(std::max(options.samples, 0));
    result.central.assign(points * rates, 0.0);
    result.percentiles.assign(points * rates * q_count, NAN);
    result.central_rank.assign(points * rates, NAN);
    // With no temperatures or no labels, the result keeps its empty shape.
    if (points == 0 || rates == 0) return result;
    const std::vector<int> long_lived = classify_levels(central).long_lived;
    result.spin_drawn_levels = spin_drawn_level_count(plan);
    result.k_drawn_levels = k_drawn_level_count(plan);

    std::vector<worker_space> workers(
        static_cast<std::size_t>(worker_count(options, std::max<std::size_t>(samples, 1))));
    for (worker_space& w : workers) {
        w.sample = central;
        size_rates(central, w.rates, options.all_paths);
        w.rates.store_every_excitation_row = false;  // the all-paths chain forms its own excitation rates
    }

    // The central network's rates, temperature by temperature, on one shared plan.
    {
        // The plan is built once from the central network, and every worker keeps it for the
        // central and sample passes alike.
        rates_at_kt first;
        size_rates(central, first, options.all_paths);
        first.store_every_excitation_row = false;
        plan_for(central, first);
        for (worker_space& w : workers) w.rates.plan = first.plan;
        // One job per temperature, each writing its own row of result.central.
        share_out(workers, points, options.cancel, [&](worker_space& w, std::size_t k) {
            w.rates.kt = kts[k];
            rates_into(central, long_lived, w.rates, w.workspace, w.per_channel, result.central.data() + k * rates);
        });
    }

    // The thermalization temperature of each sample and pair: the first temperature at which the
    // condition holds, found block by block in ascending temperature ([s * pairs + p]).
    const std::vector<thermal_pair> pairs = thermal_pairs(result, long_lived, options.all_paths);
    // "First temperature" means the lowest only when kts ascends, so thermalization is tracked
    // only then.
    const bool ascending = std::is_sorted(kts.begin(), kts.end());
    std::vector<double> first_kt(ascending ? samples * pairs.size() : 0, never);

    // Temperatures in blocks whose values of all samples fit the budget.
    const double per_point = static_cast<double>(std::max<std::size_t>(samples, 1)) * static_cast<double>(rates) * 8.0;
    const std::size_t block = std::max<std::size_t>(
        1, std::min<double>(static_cast<double>(points), std::floor(options.block_budget / per_point)));
    // Layout is [(s·length + k)·rates + r]. The buffer is sized for a full block, and a shorter
    // last block uses only its prefix.
    std::vector<double> values(samples * block * rates);
    for (std::size_t k0 = 0; k0 < points && samples > 0; k0 += block) {
        const std::size_t length = std::min(block, points - k0);
        share_out(workers, samples, options.cancel, [&](worker_space& w, std::size_t s) {
            // Sample s is redrawn by its index in every block, so the blocks describe the same
            // network only if drawing index s gives the same network each time.
            draw_network(plan, s, w.sample);
            // Class changes are counted only in the first block, so each sample is counted once.
            if (k0 == 0) count_class_changes(plan, w.sample, w.class_changes);
            for (std::size_t k = 0; k < length; ++k) {
                // A block of few samples may hold many temperatures: a sample is no bound on the wait.
                end_sampling_if_cancelled(options.cancel);
                w.rates.kt = kts[k0 + k];
                double* row = values.data() + (s * length + k) * rates;
                rates_into(w.sample, long_lived, w.rates, w.workspace, w.per_channel, row);
                if (!ascending) continue;
                for (std::size_t p = 0; p < pairs.size(); ++p) {
                    double& found = first_kt[s * pairs.size() + p];
                    // Only the first temperature that holds is kept; later ones see a finite value
                    // and skip. Each sample writes its own slots, so workers never share one.
                    if (std::isinf(found) && pairs[p].holds(row)) found = kts[k0 + k];
                }
            }
        });
        // Each (temperature, rate) of the block sorted over the samples.
        share_out(workers, length * rates, options.cancel, [&](worker_space& w, std::size_t cell) {
            std::vector<double>& column = w.column;
            column.resize(samples);
            // Consecutive samples of one cell lie length·rates values apart.
            for (std::size_t s = 0; s < samples; ++s) column[s] = values[s * length * rates + cell];
            sort_with_nan_last(column);
            double* out = result.percentiles.data() + (k0 * rates + cell) * q_count;
            for (std::size_t q = 0; q < q_count; ++q) out[q] = sorted_percentile(column, reported_percentiles[q]);
            result.central_rank[k0 * rates + cell] = rank_in_sorted(column, result.central[k0 * rates + cell]);
        });
    }
    std::vector<std::size_t> class_counts;
    for (const worker_space& w : workers) {
        // The workers' vectors may differ in length, so the sum grows to the longest of them.
        class_counts.resize(std::max(class_counts.size(), w.class_changes.size()), 0);
        for (std::size_t i = 0; i < w.class_changes.size(); ++i) class_counts[i] += w.class_changes[i];
    }
    result.class_changes = class_change_list(class_counts);
    if (ascending && samples > 0) {
        std::vector<double> column(samples);
        for (std::size_t p = 0; p < pairs.size(); ++p) {
            thermalization_band band;
            band.method = pairs[p].method;
            band.isomer = pairs[p].isomer;
            band.central = never;
            // The central temperature is the first kT at which the central network's rates meet
            // the condition; it stays infinite if none does.
            for (std::size_t k = 0; k < points; ++k)
                if (pairs[p].holds(result.central.data() + k * rates)) {
                    band.central = kts[k];
                    break;
                }
            // Samples that never thermalize contribute infinity. Ties of infinity are handled in
            // sorted_percentile without computing inf − inf.
            for (std::size_t s = 0; s < samples; ++s) column[s] = first_kt[s * pairs.size() + p];
            sort_with_nan_last(column);
            for (std::size_t q = 0; q < q_count; ++q)
                band.percentiles[q] = sorted_percentile(column, reported_percentiles[q]);
            band.central_rank = rank_in_sorted(column, band.central);
            result.thermalization.push_back(band);
        }
    }
    return result;
}

std::string uncertainty_file_name(const decay_network& state) { return nuclide_stem(state) + "_uncertainty.csv"; }

std::string sample_draws_summary(const decay_network& state, const monte_carlo_result& result) {
    std::string text = std::to_string(result.spin_drawn_levels);
    text += " levels' spins and parities drawn (RIPL-3 flags c, n), ";
    text += std::to_string(result.k_drawn_levels);
    text +=
        " levels' K drawn (deformed, K not given); samples that would have changed a level's class, "
        "which they keep: ";
    if (result.class_changes.empty()) text += "none";
    for (std::size_t c = 0; c < result.class_changes.size(); ++c) {
        if (c > 0) text += ", ";
        text += level_name(state, result.class_changes[c].first);
        text += " in ";
        text += std::to_string(result.class_changes[c].second);
    }
    return text;
}

std::string uncertainty_csv(const decay_network& state, const monte_carlo_result& result,
                            const monte_carlo_options& options) {
    const std::vector<std::string> products = product_labels(state);
    // Appended piece by piece: GCC 12 takes a literal plus a temporary string here for an
    // overlapping copy (-Wrestrict, its bug 105651).
    std::string text = "# isorates Monte Carlo uncertainty: ";
    text += std::to_string(options.samples);
    text += " sampled networks, seed ";
    text += std::to_string(options.seed);
    text +=
        "; rate_per_s is the central network's rate, p2_5..p97_5 the percentiles over the samples, "
        "central_percentile where the central rate sits among them (percent); ";
    text += sample_draws_summary(state, result);
    text += "\n";
    text += "# estimates of the central network: ";
    text += estimates_summary(state);
    text += options.all_paths ? "; methods: two-step and all-paths\n" : "; method: two-step\n";
    text += rate_key_header;
    text += ",rate_per_s,";
    text += percentile_header;
    text += ",central_percentile\n";
    // Rows run temperature by temperature and, within one temperature, in label order.
    for (std::size_t k = 0; k < result.kts.size(); ++k) {
        const std::string kt = round_trip_text(result.kts[k]);
        for (std::size_t r = 0; r < result.rates(); ++r) {
            const rate_key& l = result.labels[r];
            text += uncertainty_method_word(l.method);
            text += ",";
            text += kt;
            text += ",";
            text += rate_key_cells(state, l, products);
            text += ",";
            text += round_trip_text(result.central_at(k, r));
            const double* p = result.percentiles_at(k, r);
            for (std::size_t q = 0; q < reported_percentiles.size(); ++q) {
                text += ',';
                text += round_trip_text(p[q]);
            }
            text += ',';
            // The rank, a fraction from 0 to 1, is written as a percent; a NaN rank stays NaN.
            text += round_trip_text(100.0 * result.central_rank[k * result.rates() + r]);
            text += "\n";
        }
    }
    return text;
}

}  // namespace isorates
