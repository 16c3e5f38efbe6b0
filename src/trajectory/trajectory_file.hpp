#pragma once
// A stellar trajectory as network codes read it (WinNet's trajectory_file, SkyNet's and XNet's
// column files): one point per line, time (s), temperature T9 (GK) and, optionally, density
// (g/cm3); further columns (WinNet's radius and Ye) are not used here. Lines starting with '#' are
// comments, except "# interpolation: log-linear" or "# interpolation: linear", which state how the
// temperature runs between the points (default log-linear: ln T9 linear in time, as WinNet keeps
// its temperatures as logarithms).
#include <string>
#include <vector>

namespace isorates {

enum class trajectory_interpolation { log_linear, linear };

struct trajectory {
    std::vector<double> time, t9, density;  // density empty when the file gives none
    trajectory_interpolation interpolation = trajectory_interpolation::log_linear;
    std::string source;  // the file's name, for messages

    // T9 at time t between the first and last point (clamped to them outside).
    double t9_at(double t) const;
};

// k_B in keV per GK: kT (keV) = 86.17333262 x T9.
constexpr double kev_per_t9 = 86.17333262;

// Reads the trajectory from `text`; `name` names it in messages. Throws run_failed naming the file,
// the line and what to do.
trajectory parse_trajectory(const std::string& text, const std::string& name);
// The same from a file (at most 256 MiB).
trajectory read_trajectory_file(const std::string& path);

// A trajectory from arrays (the Python module): the same checks, messages naming `name`.
trajectory make_trajectory(std::vector<double> time, std::vector<double> t9, std::vector<double> density,
                           const std::string& name);

}  // namespace isorates
