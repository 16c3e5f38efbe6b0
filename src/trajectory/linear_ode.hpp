#pragma once
// The rate equations along a trajectory are linear in the populations, dy/dt = M(t) y, with M the
// matrix of rates at the temperature of time t: the right-hand side is M y and the Jacobian is M
// itself, exactly. M moves nuclei between components: M(i, j), i != j, is the rate from j to i,
// and every nucleus leaving j arrives in another component, so the right-hand side takes j's loss
// as the sum of those flows (the diagonal serves the Jacobian alone) and the total of the
// components is kept at its starting value to rounding at every step. Integrated by SUNDIALS'
// CVODE (BDF, Newton iteration, dense direct solver): short-lived levels decay in picoseconds
// while the trajectory takes seconds, so the system is stiff by nature.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace isorates {

// Whether this build has CVODE (SUNDIALS was found when it was configured).
bool trajectory_solver_available();

struct linear_ode_settings {
    double relative_tolerance = 1e-6;
    double absolute_tolerance = 1e-16;
    // Per component, when not empty (in place of absolute_tolerance).
    std::vector<double> absolute_tolerances;
    long max_steps = 10000000;
    // Checked between output times: set, the integration ends with run_failed("interrupted") (the
    // Python module's Ctrl-C).
    const std::atomic<bool>* cancel = nullptr;
};

struct linear_ode_statistics {
    long steps = 0, rhs_evaluations = 0, jacobian_evaluations = 0, error_test_failures = 0;
};

// Fills m (row-major, size x size, zeroed by the caller's earlier use: every entry is written) with
// the rates at time t.
using rate_matrix_at = std::function<void(double t, std::vector<double>& m)>;

// Integrates dy/dt = M(t) y from times.front() (y0 there) to times.back(), writing y at each of
// `times` (ascending; the first is the start) into `out` (times.size() rows of size). The internal
// steps do not depend on which times are asked for: the first step is fixed and the last step
// stops exactly at times.back(). Throws run_failed naming `what` when CVODE gives up.
linear_ode_statistics integrate_linear_ode(int size, const rate_matrix_at& matrix, const std::vector<double>& y0,
                                           const std::vector<double>& times, double end_time,
                                           std::vector<std::vector<double>>& out, const linear_ode_settings& settings,
                                           const std::string& what);

}  // namespace isorates
