/*
 * Reads the --trajectory options into a trajectory_request, follows the network along the
 * trajectory, and writes the populations, the freeze-out table, a figure script and a one-line
 * verdict. take_trajectory_options must fill request.path first, because write_trajectory does
 * nothing without it. When samples are asked for and an isomer is found, trajectory_ratio_band
 * integrates the network again for each drawn network, and the band goes to its own CSV and to a
 * standard-error line. Every file is opened through write_file, which takes consecutive output
 * units from the state.
 */
#include "run/trajectory_run.hpp"

#include <chrono>
#include <cstdio>
#include <utility>

#include "network/nuclide_names.hpp"
#include "output/file_names.hpp"
#include "textio/printf_text.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "uncertainty/network_sampler.hpp"

namespace isorates {

// The checks run in this order: a start given without a file, a missing solver, an unknown start
// word, then the file read. The text of the first failing check is returned. request.start may
// already be set when the read fails.
std::string take_trajectory_options(const std::string& file, const std::string& start, trajectory_request& request) {
    if (file.empty()) {
        if (!start.empty())
            return "--trajectory-start chooses the population at a trajectory's first point: give it with "
                   "--trajectory=FILE";
        return {};
    }
    if (!trajectory_solver_available())
        return "--trajectory: this isorates was built without SUNDIALS (CVODE), which the rate equations along a "
               "trajectory need; install it (Debian/Ubuntu: apt-get install libsundials-dev) and build again with "
               "-DISORATES_SUNDIALS=ON";
    // An empty start counts as ground, so --trajectory alone starts from the ground state.
    if (start.empty() || start == "ground")
        request.start = trajectory_start::ground;
    else if (start == "equilibrium")
        request.start = trajectory_start::equilibrium;
    else
        return "--trajectory-start=" + start +
               " is not known: ground (the ground state alone) or equilibrium "
               "(thermal equilibrium at the first point)";
    // A read error is returned as the message text rather than rethrown, so it reaches the caller
    // like the option errors above.
    try {
        request.path = read_trajectory_file(file);
    } catch (const run_failed& e) {
        return e.what();
    }
    return {};
}

std::string trajectory_file_name(const decay_network& network) { return nuclide_stem(network) + "_trajectory.csv"; }
std::string freezeout_file_name(const decay_network& network) { return nuclide_stem(network) + "_freezeout.csv"; }

// Integrates once with the central network for the central ratios, then once per drawn network.
// species_only restricts every integration to the long-lived-species descriptions.
final_ratio_band trajectory_ratio_band(const decay_network& central, const trajectory& path, trajectory_start start,
                                       int samples, std::uint64_t seed, const network_draw& draw,
                                       const std::atomic<bool>* cancel) {
    trajectory_options options;
    options.start = start;
    options.solver.cancel = cancel;
    options.species_only = true;
    final_ratio_band band;
    band.samples = samples;
    band.seed = seed;
    const trajectory_result at_central = follow_trajectory(central, path, options);
    band.two_step_central = at_central.two_step.freeze.final_ratio;
    band.all_paths_central = at_central.all_paths.freeze.final_ratio;
    std::vector<double> two_step, all_paths;
    // One copy is reused: draw rewrites it for each k, so sample k is produced by draw from k
    // alone.
    decay_network sample = central;
    for (int k = 0; k < samples; ++k) {
        draw(static_cast<std::uint64_t>(k), sample);
        const trajectory_result r = follow_trajectory(sample, path, options);
        two_step.push_back(r.two_step.freeze.final_ratio);
        all_paths.push_back(r.all_paths.freeze.final_ratio);
    }
    // NaN ratios are moved to the end before the percentiles and ranks are read from the sorted
    // lists.
    sort_with_nan_last(two_step);
    sort_with_nan_last(all_paths);
    // There are five entries, read by freezeout_band_line as the 2.5, 16, 50, 84 and 97.5 %
    // points.
    for (std::size_t q = 0; q < reported_percentiles.size(); ++q) {
        band.two_step[q] = sorted_percentile(two_step, reported_percentiles[q]);
        band.all_paths[q] = sorted_percentile(all_paths, reported_percentiles[q]);
    }
    // The rank is a fraction from 0 to 1 giving where the central ratio falls among the samples;
    // write_trajectory tests it with outside_band.
    band.two_step_rank = rank_in_sorted(two_step, band.two_step_central);
    band.all_paths_rank = rank_in_sorted(all_paths, band.all_paths_central);
    return band;
}

// Writes a comment line, a header, then one row per description with the levels, the sample count,
// the central ratio, the five percentiles and the rank as a percentage. For example, a rank of
// 0.25 prints as 25.
std::string freezeout_band_csv(const trajectory_result& result, const final_ratio_band& band) {
    std::string text = printf_text(
        "# the final isomer-to-ground ratio (level %d over level %d) over %d networks drawn as --uncertainty "
        "draws them (seed %llu), by the long-lived species; the full equations of every level are not "
        "sampled\n",
        result.isomer, result.ground, band.samples, static_cast<unsigned long long>(band.seed));
    text += std::string("description,isomer_level,ground_level,samples,central,") + percentile_header +
            ",central_percentile\n";
    auto row = [&](const char* name, double central, const std::array<double, 5>& p, double rank) {
        text += printf_text("%s,%d,%d,%d,%.10e", name, result.isomer, result.ground, band.samples, central);
        for (double x : p) text += printf_text(",%.10e", x);
        text += printf_text(",%.4g\n", 100 * rank);
    };
    row("two_step", band.two_step_central, band.two_step, band.two_step_rank);
    row("all_paths", band.all_paths_central, band.all_paths, band.all_paths_rank);
    return text;
}

std::string freezeout_band_line(const final_ratio_band& band) {
    // p[0] and p[4] bound the 2.5–97.5 % band, p[1] and p[3] the 16–84 % band, and p[2] is the
    // median.
    auto method = [](const char* name, double central, const std::array<double, 5>& p, double rank) {
        return printf_text(
            "%s species %.3g (2.5..97.5 %%: %.3g..%.3g, 16..84 %%: %.3g..%.3g, median %.3g; the central value at "
            "%.3g %% of the samples)",
            name, central, p[0], p[4], p[1], p[3], p[2], 100 * rank);
    };
    // The all-paths description comes first here, while the CSV puts two_step first.
    return printf_text("trajectory: the final isomer-to-ground ratio over %d sampled networks (seed %llu): ",
                       band.samples, static_cast<unsigned long long>(band.seed)) +
           method("all-paths", band.all_paths_central, band.all_paths, band.all_paths_rank) + "; " +
           method("two-step", band.two_step_central, band.two_step, band.two_step_rank) +
           "; the full equations are not sampled";
}

namespace {

// Each file takes the next unit and advances next_unit by one, so no two files written here share
// a unit; the whole content goes out in one write.
void write_file(model_state& state, const std::string& name, const std::string& content) {
    const int unit = state.next_unit;
    state.io.open_unknown(unit, output_path(state, name));
    ++state.next_unit;
    state.io.write_line(unit, content);
}

}  // namespace

// Without a path this returns before integrating or writing anything. The timer covers only the
// central integration, whose CVODE step and Jacobian counts are printed with it.
void write_trajectory(model_state& state, const trajectory_request& request) {
    if (!request.path) return;
    const auto begin = std::chrono::steady_clock::now();
    trajectory_options options;
    options.start = request.start;
    options.solver.cancel = request.cancel;
    const trajectory_result result = follow_trajectory(state.network(), *request.path, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    // The names carry no output prefix; the figure script receives them in this form, together
    // with its PNG name.
    const std::string csv = trajectory_file_name(state);
    const std::string freezeout = freezeout_file_name(state);
    const std::string stem = nuclide_stem(state);
    write_file(state, csv, trajectory_csv(state.network(), result));
    write_file(state, freezeout, freezeout_csv(result));
    write_file(state, stem + "_trajectory.py",
               trajectory_figure_script(state.network(), csv, freezeout, stem + "_trajectory.png"));
    print_standard_error("isorates: %s (%s; CVODE, every level: %ld steps, %ld Jacobian evaluations, %.2f s)\n",
                         trajectory_verdict(state.network(), result).c_str(), output_path(state, csv).c_str(),
                         result.full.statistics.steps, result.full.statistics.jacobian_evaluations, seconds);
    // With result.isomer equal to 0 there is no ratio to sample, so no band is drawn even with
    // --uncertainty.
    if (request.samples > 0 && result.isomer != 0) {
        // The plan is built once from the central network and the seed, and every draw reads it
        // through the lambda's reference.
        const std::shared_ptr<const sampling_plan> plan = make_sampling_plan(state.network(), request.seed);
        const final_ratio_band band = trajectory_ratio_band(
            state.network(), *request.path, request.start, request.samples, request.seed,
            [&](std::uint64_t k, decay_network& sample) { draw_network(*plan, k, sample); }, request.cancel);
        const std::string name = stem + "_freezeout_band.csv";
        write_file(state, name, freezeout_band_csv(result, band));
        print_standard_error("isorates: %s (%s)\n", freezeout_band_line(band).c_str(),
                             output_path(state, name).c_str());
        // As for every band: a central value the drawn networks do not support is said.
        for (const auto& [method, rank] :
             {std::pair{"all-paths", band.all_paths_rank}, std::pair{"two-step", band.two_step_rank}})
            if (outside_band(rank))
                print_standard_error(
                    "isorates: warning: trajectory: the central final isomer-to-ground ratio of the %s species "
                    "lies outside the 2.5-97.5 %% band of the samples: the estimates of the central network are "
                    "not what the measured strengths give\n",
                    method);
    }
}

}  // namespace isorates
