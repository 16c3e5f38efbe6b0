#pragma once
// A run along a stellar trajectory (--trajectory=FILE): the trajectory read and checked before
// anything else, then, after the rate tables, the populations written beside them.
#include <array>
#include <cmath>
#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "state/model_state.hpp"
#include "trajectory/trajectory.hpp"

namespace isorates {

struct trajectory_request {
    std::optional<trajectory> path;  // none: no trajectory asked for
    trajectory_start start = trajectory_start::ground;
    int samples = 0;  // --uncertainty=N: the band of the final ratio over N sampled networks
    std::uint64_t seed = 1;
    const std::atomic<bool>* cancel = nullptr;  // set: the integrations end early ("interrupted")
};

// Takes --trajectory and --trajectory-start; the reason they cannot be taken (empty when they can),
// phrased for "isorates: " to precede it. Reads the trajectory file.
std::string take_trajectory_options(const std::string& file, const std::string& start, trajectory_request& request);

// The names of the files (output prefix not included).
std::string trajectory_file_name(const decay_network& network);
std::string freezeout_file_name(const decay_network& network);

// The band of the final isomer-to-ground ratio over `samples` networks drawn from the central one
// (draw(k, sample) rewrites the copy `sample` into network k), by the two long-lived-species
// descriptions: the full equations of every level per network would cost their whole integration
// N times over, and the species are what a network loads. Percentiles at reported_percentiles.
struct final_ratio_band {
    int samples = 0;
    std::uint64_t seed = 0;
    double two_step_central = 0, all_paths_central = 0;
    std::array<double, 5> two_step{}, all_paths{};
    // Where each central ratio sits among the samples (0..1, rank_in_sorted).
    double two_step_rank = NAN, all_paths_rank = NAN;
};
using network_draw = std::function<void(std::uint64_t index, decay_network& sample)>;
final_ratio_band trajectory_ratio_band(const decay_network& central, const trajectory& path, trajectory_start start,
                                       int samples, std::uint64_t seed, const network_draw& draw,
                                       const std::atomic<bool>* cancel = nullptr);
// <AAA><Sym>_freezeout_band.csv and the line for standard error (without "isorates: ").
std::string freezeout_band_csv(const trajectory_result& result, const final_ratio_band& band);
std::string freezeout_band_line(const final_ratio_band& band);

// Follows the nucleus along the trajectory and writes its files; the verdict on standard error.
void write_trajectory(model_state& state, const trajectory_request& request);

}  // namespace isorates
