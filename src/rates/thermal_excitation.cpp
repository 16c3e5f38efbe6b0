#include "rates/thermal_excitation.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/platform.hpp"
#include "rates/exact_exp.hpp"
#include "rates/rate_plan.hpp"

namespace isorates {

namespace {

// The two-step picture holds while a short-lived level decays much faster than it is excited
// further: an excitation rate above a tenth of the level's own decay constant breaks it. A
// temperature stays valid with at most one such pair (short-lived level, higher level).
constexpr double validity_factor = 10;
bool breaks_validity(double excitation, double own_decay) { return validity_factor * excitation > own_decay; }

// The excitation rates as the physics states them, for temperatures at which the packed
// coefficients cannot stand in (kT not positive, where -infinity / kT is no longer -infinity).
void excitation_as_written(const decay_network& state, rates_at_kt& rates) {
    const int n = state.number_levels;
    const double kt = rates.kt;
    table2d<double>& excitation = rates.lambda_kt;
    excitation.fill(0.0);
    for (int i = 1; i <= n; ++i) {
        const double* down = state.lambda_transition.row(i);
        for (int j = 1; j < i; ++j) {
            const double d = down[j];
            if (d > 0) {
                double& up = excitation(j, i);
                up = (state.g_level(i) * d) / state.g_level(j);
                up = up * std::exp((state.e_level(j) - state.e_level(i)) / kt);
            }
        }
    }
    const double* lambda = state.lambda.data();
    double* factor = rates.stellar_renormalization_factor.data();
    int offending = 0;
    for (int i = 1; i <= n; ++i) {
        const double* row = excitation.row(i);
        double u = 0.0;
        for (int j = 1; j <= n; ++j) u = u + row[j];
        factor[i] = lambda[i] / (lambda[i] + u);
        if (is_short_lived(state, i))
            for (int j = i + 1; j <= n; ++j)
                if (breaks_validity(row[j], lambda[i])) ++offending;
    }
    rates.offending_pairs = offending;
    rates.cleared_for = nullptr;
    rates.fresh_tables = false;
}

// argument[t] = gap[t] / kt: the divisions of one row, independent of each other, in vector
// registers where the processor has wide ones (a division is correctly rounded at any width).
ISORATES_VECTOR_CLONES void divide_row(double* __restrict argument, const double* __restrict gap, double kt,
                                       int count) {
    for (int t = 0; t < count; ++t) argument[t] = gap[t] / kt;
}

}  // namespace

void compute_thermal_excitation(const decay_network& state, rates_at_kt& rates, rate_workspace& workspace) {
    const double kt = rates.kt;
    if (!(kt > 0)) {
        excitation_as_written(state, rates);
        return;
    }
    const rate_plan& plan = plan_for(state, rates);
    const int n = plan.levels;
    table2d<double>& excitation = rates.lambda_kt;
    // Every entry above the diagonal is rewritten below; the rest only needs clearing once.
    if (rates.cleared_for != &plan) {
        if (!rates.fresh_tables) {
            excitation.fill(0.0);
            rates.lambda_transition_effective.fill(0.0);
            rates.lambda_decay_effective.fill(0.0);
        }
        rates.cleared_for = &plan;
    }
    rates.fresh_tables = false;
    const double* lambda = state.lambda.data();
    double* factor = rates.stellar_renormalization_factor.data();
    const double* coefficient = plan.coefficient.data();
    const double* gap = plan.energy_gap.data();
    // argument[t]: first -gap / kT, then the Boltzmann factor exp(-gap / kT).
    std::vector<double>& argument_row = workspace.argument_row;
    std::vector<double>& unstored_row = workspace.unstored_row;
    argument_row.resize(static_cast<std::size_t>(std::max(n, 1)));
    double* argument = argument_row.data();
    const bool store_all = rates.store_every_excitation_row;
    if (!store_all) unstored_row.resize(static_cast<std::size_t>(std::max(n, 0)) + 1);
    int offending = 0;
    for (int j = 1; j <= n; ++j) {
        // Row j: the rates out of level j up to every higher level, and their sum in ascending
        // order. Entries below the diagonal are +0, which leaves the sum as it is (a sum that
        // starts at +0 is never -0), so the sum can start at the first entry above it.
        double* row = store_all || plan.long_lived_row[static_cast<std::size_t>(j)]
                          ? excitation.row(j)
                          : unstored_row.data();  // row[i] for i = j + 1..n
        const std::size_t first = plan.excitation_start[static_cast<std::size_t>(j)];
        const int count = n - j;
        divide_row(argument, gap + first, kt, count);
        exp_row(argument, argument, count);
        double u = 0.0;
        for (int t = 0; t < count; ++t) {
            const double up = coefficient[first + static_cast<std::size_t>(t)] * argument[t];
            row[j + 1 + t] = up;
            u = u + up;
        }
        factor[j] = lambda[j] / (lambda[j] + u);
        if (plan.counted_row[static_cast<std::size_t>(j)]) {
            const double own = lambda[j];
            for (int i = j + 1; i <= n; ++i)
                if (breaks_validity(row[i], own)) ++offending;
        }
    }
    rates.offending_pairs = offending;
}

}  // namespace isorates
