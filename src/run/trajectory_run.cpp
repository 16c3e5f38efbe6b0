#include "run/trajectory_run.hpp"

#include <chrono>
#include <cstdio>

#include "network/nuclide_names.hpp"
#include "output/file_names.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

std::string take_trajectory_options(const std::string& file, const std::string& start, trajectory_request& request) {
    if (file.empty()) {
        if (!start.empty())
            return "--trajectory-start chooses the population at a trajectory's first point: give it with "
                   "--trajectory=FILE";
        return {};
    }
    if (!trajectory_solver_available())
        return "--trajectory: this isorates was built without SUNDIALS (CVODE), which the rate equations along a "
               "trajectory need; install it (Debian/Ubuntu: apt-get install libsundials-dev) and build again";
    if (start.empty() || start == "ground")
        request.start = trajectory_start::ground;
    else if (start == "equilibrium")
        request.start = trajectory_start::equilibrium;
    else
        return "--trajectory-start=" + start +
               " is not known: ground (the ground state alone) or equilibrium "
               "(thermal equilibrium at the first point)";
    try {
        request.path = read_trajectory_file(file);
    } catch (const run_failed& e) {
        return e.what();
    }
    return {};
}

std::string trajectory_file_name(const decay_network& network) { return nuclide_stem(network) + "_trajectory.csv"; }
std::string freezeout_file_name(const decay_network& network) { return nuclide_stem(network) + "_freezeout.csv"; }

namespace {

void write_file(model_state& state, const std::string& name, const std::string& content) {
    const int unit = state.next_unit;
    state.io.open_unknown(unit, output_path(state, name));
    ++state.next_unit;
    state.io.write_line(unit, content);
}

}  // namespace

void write_trajectory(model_state& state, const trajectory_request& request) {
    if (!request.path) return;
    const auto begin = std::chrono::steady_clock::now();
    trajectory_options options;
    options.start = request.start;
    const trajectory_result result = follow_trajectory(state.network(), *request.path, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const std::string csv = trajectory_file_name(state);
    const std::string freezeout = freezeout_file_name(state);
    const std::string stem = nuclide_stem(state);
    write_file(state, csv, trajectory_csv(state.network(), result));
    write_file(state, freezeout, freezeout_csv(result));
    write_file(state, stem + "_trajectory.py",
               trajectory_figure_script(state.network(), csv, freezeout, stem + "_trajectory.png"));
    std::fprintf(stderr, "isorates: %s (%s; CVODE, every level: %ld steps, %ld Jacobian evaluations, %.2f s)\n",
                 trajectory_verdict(state.network(), result).c_str(), output_path(state, csv).c_str(),
                 result.full.statistics.steps, result.full.statistics.jacobian_evaluations, seconds);
}

}  // namespace isorates
