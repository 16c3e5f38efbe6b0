#pragma once
// The populations of a nucleus along a stellar trajectory, by four descriptions:
//   full        the rate equations of every level of the completed network: gamma decay
//               lambda_transition(i, j) down, thermal excitation up by detailed balance (the
//               engine's lambda_kt, rates/thermal_excitation), every decay channel lambda_decay;
//   two_step    the long-lived levels alone, coupled by the effective rates of the two-step method,
//   all_paths   the same with the all-paths rates: what a network loads as species "ground state"
//               and "isomer", interpolated in kT as a network does (below);
//   equilibrium one species, every level in thermal equilibrium (the thermalized limit), decaying
//               with the Boltzmann-weighted sum of the decay rates of all levels.
// Each description carries, besides the long-lived populations, what sits in short-lived levels
// ("excited"; the full description alone has any, the equilibrium its Boltzmann share) and what has
// decayed: the three add up to 1.
//
// The effective rates of the two long-lived-species descriptions are computed on the tables' own
// grid, kT = 1, 2, ..., 1000 keV, and interpolated between neighbouring nodes linearly in 1/kT of
// ln(rate), which follows a Boltzmann factor exp(-E / kT) exactly (linearly in the rate where either
// node is zero). Below 1 keV the grid goes on in steps of 2^(1/8) in kT (1, 0.917, 0.841, ...
// keV), where a network would extrapolate from its table; above 1000 keV the rates are computed at
// kT itself.
//
// The two species are compared with the full description as a network holds them: every nucleus
// not decayed sits in one of the species, so the full description's short-lived population is
// counted with its long-lived states in proportion to them.
#include <string>
#include <vector>

#include "network/decay_network.hpp"
#include "trajectory/linear_ode.hpp"
#include "trajectory/trajectory_file.hpp"

namespace isorates {

enum class trajectory_start {
    ground,       // every nucleus in the ground state at the first point (default)
    equilibrium,  // thermal equilibrium at the temperature of the first point
};

struct trajectory_options {
    trajectory_start start = trajectory_start::ground;
    // The times the populations are reported at (ascending, within the trajectory); empty: the
    // trajectory's own points. The integration does not depend on them.
    std::vector<double> output_times;
    linear_ode_settings solver;
    // Two species suffice when the largest relative difference of the all-paths description from
    // the full one stays at or below this.
    double suffice_tolerance = 1e-3;
    // The two long-lived-species descriptions alone, at the last point only (two_step and all_paths
    // of the result hold that point, freeze.final_ratio their ratio): what the band of the final
    // ratio draws per sampled network.
    bool species_only = false;
};

// A relative difference counts only for populations above this fraction of the nuclei: below it
// the solver's absolute tolerance, not the physics, decides the digits.
constexpr double compared_population_floor = 1e-10;
// The absolute tolerance of the populations of short-lived levels in the full equations (the
// long-lived states and what has decayed take the solver settings' absolute_tolerance).
constexpr double short_lived_absolute_tolerance = 1e-15;
// A short-lived level is out of its steady state when its population and the steady-state value
// of its feeding, y_ss = (sum of what flows in) / (its total rate out), differ by more than this
// fraction of the larger, and the larger holds at least departure_population_floor of the nuclei.
constexpr double departure_fraction = 0.1;
constexpr double departure_population_floor = 1e-8;
// The isomer-to-ground ratio follows equilibrium while it lies within this factor of the ratio of
// the two levels' Boltzmann factors; it froze at the last point where it did.
constexpr double freeze_factor = 2.0;

struct freeze_out {
    double final_ratio = 0;  // isomer over ground state at the last point
    // The last point at which the ratio followed equilibrium, with a later point where it did
    // not; frozen false when it followed to the end (not frozen) or never followed.
    bool frozen = false;
    bool ever_followed = false;
    double time = 0, t9 = 0;
};

struct trajectory_description {
    std::string name;
    std::vector<std::vector<double>> long_lived;  // [point][k]: population of level long_lived[k]
    std::vector<double> excited, decayed;         // [point]
    freeze_out freeze;
    linear_ode_statistics statistics;
};

struct trajectory_result {
    std::vector<int> long_lived;            // the long-lived levels, ascending
    int ground = 0, isomer = 0;             // level numbers of the freeze-out ratio (isomer 0: none)
    std::vector<double> time, t9, density;  // the output points (density empty: not given)
    trajectory_description full, two_step, all_paths, equilibrium;
    // The largest relative difference from the full description up to each point, over the
    // long-lived populations and what has decayed.
    std::vector<double> largest_two_step_difference, largest_all_paths_difference;
    // The first short-lived level found out of its steady state (0: none), and when.
    int departed_level = 0;
    double departure_time = 0, departure_t9 = 0;
    double suffice_tolerance = 0;
    std::vector<std::vector<double>> full_levels;  // [point][level - 1]: every level of the full description
};

// Follows the network along the trajectory. Throws run_failed when the network has no long-lived
// level, when its lowest level is not long-lived, or when the solver gives up.
trajectory_result follow_trajectory(const decay_network& network, const trajectory& path,
                                    const trajectory_options& options);

// The line for standard error (without "isorates: " and the newline): whether two species suffice
// along this trajectory, to what accuracy, and if not, which level fell out of its steady state
// and when.
std::string trajectory_verdict(const decay_network& network, const trajectory_result& result);

// The files: <AAA><Sym>_trajectory.csv, <AAA><Sym>_freezeout.csv and the figure script
// <AAA><Sym>_trajectory.py (which reads the first two from its own directory).
std::string trajectory_csv(const decay_network& network, const trajectory_result& result);
std::string freezeout_csv(const trajectory_result& result);
std::string trajectory_figure_script(const decay_network& network, const std::string& csv_name,
                                     const std::string& freezeout_name, const std::string& image_name);

}  // namespace isorates
