#include "trajectory/linear_ode.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "textio/printf_text.hpp"
#include "textio/run_outcome.hpp"

#ifdef ISORATES_SUNDIALS
#include <cvode/cvode.h>
#include <cvode/cvode_proj.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>
#endif

namespace isorates {

#ifdef ISORATES_SUNDIALS

namespace {

// Neumaier's compensated sum, one accumulator per component.
struct compensated {
    double sum = 0, lost = 0;
    void add(double x) {
        const double t = sum + x;
        lost += std::abs(sum) >= std::abs(x) ? (sum - t) + x : (x - t) + sum;
        sum = t;
    }
    double value() const { return sum + lost; }
};

// The total of the populations, to the last bit.
double compensated_sum(const double* x, std::size_t n) {
    compensated total;
    for (std::size_t i = 0; i < n; ++i) total.add(x[i]);
    return total.value();
}

// The matrix of the last time asked for: CVODE evaluates the right-hand side several times at one
// time within a step (the Newton iterations), and the Jacobian at a time it has just evaluated.
struct ode_data {
    int size = 0;
    double total = 0;  // of the populations at the start, which the flows keep
    const rate_matrix_at* matrix = nullptr;
    std::vector<double> m;
    std::vector<compensated> flow;  // right_hand_side's accumulators
    double t = std::nan("");
    bool have = false;
    const std::vector<double>& at(double time) {
        if (!have || time != t) {
            (*matrix)(time, m);
            t = time;
            have = true;
        }
        return m;
    }
};

// dy/dt as flows between the components: each flow M(i, j) y(j) (j to i) is rounded once and taken
// from j and given to i in the same amount, and each component's flows are summed with compensation.
// A level of 1e-15 s exchanges 1e14 nuclei per second with its neighbours for a net of order one;
// summed plainly as rows of M y (the diagonal the rounded total of its column) the rounding of those
// gross flows, 1e-2 per second, would create or destroy nuclei (1e-3 of them along an explosive
// trajectory for 180Ta).
int right_hand_side(sunrealtype t, N_Vector y, N_Vector dy, void* user) {
    ode_data& data = *static_cast<ode_data*>(user);
    const std::vector<double>& m = data.at(t);
    const double* yy = N_VGetArrayPointer(y);
    double* out = N_VGetArrayPointer(dy);
    const std::size_t n = static_cast<std::size_t>(data.size);
    std::vector<compensated>& flow = data.flow;
    flow.assign(n, compensated{});
    for (std::size_t j = 0; j < n; ++j) {
        if (yy[j] == 0) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const double rate = m[i * n + j];
            if (i == j || rate == 0) continue;
            const double f = rate * yy[j];
            flow[i].add(f);
            flow[j].add(-f);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = flow[i].value();
        if (!std::isfinite(out[i])) return 1;  // a recoverable failure: CVODE tries a smaller step
    }
    return 0;
}

int jacobian(sunrealtype t, N_Vector, N_Vector, SUNMatrix jac, void* user, N_Vector, N_Vector, N_Vector) {
    ode_data& data = *static_cast<ode_data*>(user);
    const std::vector<double>& m = data.at(t);
    const std::size_t size = static_cast<std::size_t>(data.size);
    const sunindextype n = data.size;
    for (sunindextype j = 0; j < n; ++j) {
        double* column = SUNDenseMatrix_Column(jac, j);
        for (sunindextype i = 0; i < n; ++i)
            column[i] = m[static_cast<std::size_t>(i) * size + static_cast<std::size_t>(j)];
    }
    return 0;
}

// The flows keep the total exactly, but the Newton iterations stop short of convergence and their
// linear solves round: left alone, the total drifts by 1e-9 over a trajectory, which would show as a
// negative decayed fraction while almost nothing has decayed. After each step CVODE projects onto the
// total by scaling every component in proportion (the projection that keeps each one's sign and
// changes each by the same relative amount, far below the relative tolerance), and the error
// estimate with it: its component along y is removed.
int keep_the_total(sunrealtype, N_Vector ycur, N_Vector corr, sunrealtype, N_Vector err, void* user) {
    const ode_data& data = *static_cast<const ode_data*>(user);
    const std::size_t n = static_cast<std::size_t>(data.size);
    const double* y = N_VGetArrayPointer(ycur);
    double* c = N_VGetArrayPointer(corr);
    const double now = compensated_sum(y, n);
    if (!(now > 0)) return -1;
    const double factor = data.total / now - 1.0;
    for (std::size_t i = 0; i < n; ++i) c[i] = y[i] * factor;
    if (err != nullptr) {
        double* e = N_VGetArrayPointer(err);
        const double along = compensated_sum(e, n) / now;
        for (std::size_t i = 0; i < n; ++i) e[i] -= y[i] * along;
    }
    return 0;
}

// CVODE's objects, released in the reverse order of their making whatever happens.
struct cvode_objects {
    SUNContext context = nullptr;
    N_Vector y = nullptr;
    SUNMatrix a = nullptr;
    SUNLinearSolver solver = nullptr;
    void* memory = nullptr;
    ~cvode_objects() {
        if (memory != nullptr) CVodeFree(&memory);
        if (solver != nullptr) SUNLinSolFree(solver);
        if (a != nullptr) SUNMatDestroy(a);
        if (y != nullptr) N_VDestroy(y);
        if (context != nullptr) SUNContext_Free(&context);
    }
};

void check(int flag, const std::string& what, const char* call) {
    if (flag < 0) throw run_failed(printf_text("%s: CVODE failed in %s (flag %d)", what.c_str(), call, flag));
}

}  // namespace

bool trajectory_solver_available() { return true; }

linear_ode_statistics integrate_linear_ode(int size, const rate_matrix_at& matrix, const std::vector<double>& y0,
                                           const std::vector<double>& times, double end_time,
                                           std::vector<std::vector<double>>& out,
                                           const linear_ode_settings& settings_in, const std::string& what) {
    ode_data data;
    data.size = size;
    data.matrix = &matrix;
    data.m.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size), 0.0);
    data.total = compensated_sum(y0.data(), y0.size());
    cvode_objects cv;
    check(SUNContext_Create(nullptr, &cv.context), what, "SUNContext_Create");
    cv.y = N_VNew_Serial(size, cv.context);
    if (cv.y == nullptr) throw run_failed(what + ": CVODE cannot allocate its vectors");
    std::copy(y0.begin(), y0.end(), N_VGetArrayPointer(cv.y));
    cv.memory = CVodeCreate(CV_BDF, cv.context);
    if (cv.memory == nullptr) throw run_failed(what + ": CVODE cannot be created");
    const double t0 = times.front();
    check(CVodeInit(cv.memory, right_hand_side, t0, cv.y), what, "CVodeInit");
    check(CVodeSetUserData(cv.memory, &data), what, "CVodeSetUserData");
    const linear_ode_settings& settings = settings_in;
    if (settings.absolute_tolerances.empty()) {
        check(CVodeSStolerances(cv.memory, settings.relative_tolerance, settings.absolute_tolerance), what,
              "CVodeSStolerances");
    } else {
        N_Vector tolerances = N_VNew_Serial(size, cv.context);
        if (tolerances == nullptr) throw run_failed(what + ": CVODE cannot allocate its vectors");
        std::copy(settings.absolute_tolerances.begin(), settings.absolute_tolerances.end(),
                  N_VGetArrayPointer(tolerances));
        const int flag = CVodeSVtolerances(cv.memory, settings.relative_tolerance, tolerances);
        N_VDestroy(tolerances);  // CVODE keeps a copy
        check(flag, what, "CVodeSVtolerances");
    }
    cv.a = SUNDenseMatrix(size, size, cv.context);
    cv.solver = SUNLinSol_Dense(cv.y, cv.a, cv.context);
    if (cv.a == nullptr || cv.solver == nullptr) throw run_failed(what + ": CVODE cannot allocate its matrix");
    check(CVodeSetLinearSolver(cv.memory, cv.solver, cv.a), what, "CVodeSetLinearSolver");
    check(CVodeSetJacFn(cv.memory, jacobian), what, "CVodeSetJacFn");
    check(CVodeSetProjFn(cv.memory, keep_the_total), what, "CVodeSetProjFn");
    check(CVodeSetMaxNumSteps(cv.memory, settings.max_steps), what, "CVodeSetMaxNumSteps");
    // The steps must not depend on the output times: CVODE would otherwise size its first step
    // from the distance to the first output time. The first step is a thousandth of the fastest
    // relaxation time at the start (a level of femtoseconds fills within it), at most 1e-12 of
    // the whole trajectory.
    double fastest = 0;
    const std::vector<double>& m0 = data.at(t0);
    for (std::size_t i = 0; i < static_cast<std::size_t>(size); ++i)
        fastest = std::max(fastest, std::abs(m0[i * static_cast<std::size_t>(size) + i]));
    double first_step = (end_time - t0) * 1e-12;
    if (fastest > 0) first_step = std::min(first_step, 1e-3 / fastest);
    check(CVodeSetInitStep(cv.memory, first_step), what, "CVodeSetInitStep");
    check(CVodeSetMaxErrTestFails(cv.memory, 20), what, "CVodeSetMaxErrTestFails");
    check(CVodeSetStopTime(cv.memory, end_time), what, "CVodeSetStopTime");
    CVodeSetErrHandlerFn(
        cv.memory, [](int, const char*, const char*, char*, void*) {}, nullptr);

    out.assign(times.size(), std::vector<double>(static_cast<std::size_t>(size)));
    out[0] = y0;
    // In normal mode CVODE steps past an output time and returns its interpolant there; the last
    // output time is the stop time, reached exactly.
    for (std::size_t k = 1; k < times.size(); ++k) {
        if (settings.cancel != nullptr && settings.cancel->load(std::memory_order_relaxed))
            throw run_failed("interrupted");
        double reached = t0;
        const int flag = CVode(cv.memory, times[k], cv.y, &reached, CV_NORMAL);
        if (flag < 0) {
            char* name = CVodeGetReturnFlagName(flag);
            const std::string flag_name = name != nullptr ? name : "?";
            std::free(name);
            throw run_failed(
                printf_text("%s: CVODE stopped at t = %.6g s (flag %d, %s): the rates change faster "
                            "than it can follow; try a trajectory with more points",
                            what.c_str(), reached, flag, flag_name.c_str()));
        }
        const double* y = N_VGetArrayPointer(cv.y);
        out[k].assign(y, y + size);
    }

    linear_ode_statistics s;
    CVodeGetNumSteps(cv.memory, &s.steps);
    CVodeGetNumRhsEvals(cv.memory, &s.rhs_evaluations);
    CVodeGetNumJacEvals(cv.memory, &s.jacobian_evaluations);
    CVodeGetNumErrTestFails(cv.memory, &s.error_test_failures);
    return s;
}

#else

bool trajectory_solver_available() { return false; }

linear_ode_statistics integrate_linear_ode(int, const rate_matrix_at&, const std::vector<double>&,
                                           const std::vector<double>&, double, std::vector<std::vector<double>>&,
                                           const linear_ode_settings&, const std::string& what) {
    throw run_failed(what +
                     ": this isorates was built without SUNDIALS (CVODE), which the trajectory's rate equations "
                     "need; install it (Debian/Ubuntu: apt-get install libsundials-dev) and build again with "
                     "-DISORATES_SUNDIALS=ON");
}

#endif

}  // namespace isorates
