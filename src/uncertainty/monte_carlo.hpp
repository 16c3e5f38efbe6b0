#pragma once
// Percentiles of every rate of a run over the networks the Monte Carlo draws (--uncertainty=N
// --seed=S), at any list of temperatures. The rates of one temperature are those of the exported
// files (exports/export_sampler.hpp: transitions between long-lived levels, decays per level and
// channel, the nucleus' rate and its split over the channels; with --all-paths the standard
// rates first, then the all-paths ones), in that order, flattened.
//
// Each sample is drawn once per block of temperatures into a state of its own, and its rates are
// computed with the kernels of the tables; the block's values of all samples are then sorted per
// rate and temperature. The blocks are as long as a fixed memory budget allows, so memory does not
// grow with N x temperatures. Samples are shared out to worker threads; every value lands in its
// own slot, so the percentiles are the same bytes at any thread count.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "network/decay_network.hpp"
#include "rates/rate_key.hpp"

namespace isorates {

struct sampling_plan;

// The percentiles reported: 2.5, 16, 50, 84 and 97.5 % (the 1- and 2-sigma bands of a normal).
inline constexpr std::array<double, 5> reported_percentiles = {0.025, 0.16, 0.5, 0.84, 0.975};
inline constexpr const char* percentile_header = "p2_5,p16,p50,p84,p97_5";

// The word the uncertainty CSV and the module's uncertainty() give the
// method: "two-step" or "all-paths", the words of every CSV (rate_method_name).
const char* uncertainty_method_word(rate_method method);

// The thermalization temperature (rates/thermalization.hpp) of the ground state and one isomer by
// one method over the samples: the first of the Monte Carlo's temperatures at which the condition
// holds; infinity where it never does.
struct thermalization_band {
    rate_method method = rate_method::two_step;
    int isomer = 0;
    double central = 0;                   // keV; infinity: never
    std::array<double, 5> percentiles{};  // at reported_percentiles
    double central_rank = 0;              // 0..1, as monte_carlo_result::central_rank
};

struct monte_carlo_result {
    std::vector<double> kts;
    std::vector<rate_key> labels;  // the rates of one temperature
    std::vector<double> central;   // [k * labels + r]: the central network's rate
    // [(k * labels + r) * 5 + q]: percentile reported_percentiles[q] over the samples
    std::vector<double> percentiles;
    // [k * labels + r]: where the central rate sits among the samples, 0..1 (the share of samples
    // below it, ties counted half): the central value is the policy's, the band the data's, and
    // the two need not agree. Not a number without samples or for a central rate that is none.
    std::vector<double> central_rank;
    // Per isomer (each long-lived level above a long-lived ground state) and method.
    std::vector<thermalization_band> thermalization;
    // What the samples drew beyond the strengths: the levels whose spin and parity they drew, and
    // those whose K; and the levels whose drawn decay constant would have put them in the other
    // class (long-lived or short-lived) than the central network, with the number of samples.
    // The samples keep the central classes.
    std::size_t spin_drawn_levels = 0, k_drawn_levels = 0;
    std::vector<std::pair<int, std::size_t>> class_changes;
    std::size_t rates() const { return labels.size(); }
    double central_at(std::size_t k, std::size_t r) const { return central[k * labels.size() + r]; }
    const double* percentiles_at(std::size_t k, std::size_t r) const {
        return percentiles.data() + (k * labels.size() + r) * reported_percentiles.size();
    }
    // The index of the rate, or labels.size() when there is none.
    std::size_t find(const rate_key& key) const;
};

// The most networks one Monte Carlo draws (--uncertainty=N, and the Python module): a million
// already pins the 2.5 and 97.5 % percentiles far below any rate's uncertainty, and more only
// costs time.
inline constexpr int max_samples = 1000000;

struct monte_carlo_options {
    int samples = 0;
    std::uint64_t seed = 1;
    int threads = 0;  // 0: the machine's cores, at most 8
    // The exact rates over all paths too, after the two-step ones.
    bool all_paths = false;
    // Bytes the values of a block of temperatures may take (all samples together).
    double block_budget = 8.0 * 1024 * 1024;
    // Checked before each sample and temperature: once set, the workers stop and the call ends
    // with run_failed("interrupted") (Ctrl-C in the Python module).
    const std::atomic<bool>* cancel = nullptr;
};

// The labels of the flattened rates of `network`: its two-step rates, then with `all_paths` its
// all-paths rates.
std::vector<rate_key> monte_carlo_labels(const decay_network& network, bool all_paths);

// Percentiles of every rate at each kT of `kts` (keV, > 0) over samples 0..N-1 of the plan.
// Throws run_failed("interrupted") when options.cancel was set before the end.
monte_carlo_result monte_carlo_percentiles(const decay_network& central, const sampling_plan& plan,
                                           const std::vector<double>& kts, const monte_carlo_options& options);

// The percentile p (0..1) of sorted values by linear interpolation between the order statistics
// (position p (N - 1)); values that are not numbers are sorted above every number.
double sorted_percentile(const std::vector<double>& sorted, double p);
// Where `value` sits among sorted values (numbers first, as sort_with_nan_last leaves them): the
// share below it plus half the share equal to it, 0..1; not a number for a value that is none or
// for no numbers.
double rank_in_sorted(const std::vector<double>& sorted, double value);
// Whether a central rank lies outside the 2.5-97.5 % band.
inline bool outside_band(double rank) { return rank < 0.025 || rank > 0.975; }
void sort_with_nan_last(std::vector<double>& values);

// The CSV of the percentiles of a run at kT = 1..1000 keV (<AAA><Sym>_uncertainty.csv); its last
// column, central_percentile, is where the central rate sits in the band (percent).
std::string uncertainty_csv(const decay_network& state, const monte_carlo_result& result,
                            const monte_carlo_options& options);
std::string uncertainty_file_name(const decay_network& state);

// "2 levels' spins drawn (RIPL-3 flags c, n), 5 levels' K drawn; class changes kept from: none"
// or "...: level 11 (258 keV) in 37 samples, ...": what the samples drew beyond the strengths.
std::string sample_draws_summary(const decay_network& state, const monte_carlo_result& result);

}  // namespace isorates
