#include "rates/thermal_excitation.hpp"

#include <cmath>

namespace isorates {

void compute_thermal_excitation(const model_state& state, rates_at_kt& rates) {
    const int n = state.number_levels;
    const double kt = rates.kt;
    table2d<double>& excitation = rates.lambda_kt;
    excitation.fill(0.0);
    const double* g = state.g_level.data();
    const double* e = state.e_level.data();
    for (int i = 1; i <= n; ++i) {
        const double* down = state.lambda_transition.row(i);
        for (int j = 1; j < i; ++j) {
            const double d = down[j];
            if (d > 0) {  // a zero, negative or not-a-number rate excites nothing
                double& up = excitation(j, i);
                up = (g[i] * d) / g[j];
                up = up * std::exp((e[j] - e[i]) / kt);
            }
        }
    }
    const double* lambda = state.lambda.data();
    double* factor = rates.stellar_renormalization_factor.data();
    for (int i = 1; i <= n; ++i) {
        const double* row = excitation.row(i);
        double u = 0.0;
        for (int j = 1; j <= n; ++j) u = u + row[j];
        factor[i] = lambda[i] / (lambda[i] + u);
    }
}

void calculate_thermal_excitation(model_state& state) {
    rates_at_kt rates;
    rates.kt = state.kt;
    rates.lambda_kt = std::move(state.lambda_kt);
    rates.stellar_renormalization_factor = std::move(state.stellar_renormalization_factor);
    compute_thermal_excitation(state, rates);
    state.lambda_kt = std::move(rates.lambda_kt);
    state.stellar_renormalization_factor = std::move(rates.stellar_renormalization_factor);
}

}  // namespace isorates
