#include "input/weisskopf.hpp"

#include <cmath>

namespace isorates {

namespace {

constexpr double hbar = 6.58211e-22;              // MeV s
constexpr double speed_of_light = 299792458.0;    // m/s
// These two were single-precision constants in the estimate as it has always been computed;
// widened to double they change the last digits, and the tables keep those digits.
const double fine_structure = static_cast<double>(1.0f / 137.0f);
const double proton_rest_energy = static_cast<double>(938.3f);  // MeV
constexpr double radius_parameter = 1.26;                      // fm
constexpr double one_third = 0.3333333333333333;
constexpr double kev_per_mev = 1000.0;
constexpr double fm_per_m = 1e15;

void log_record(model_state& state, const record& rec) { state.io.write(state.output_unit_generals[4], rec); }

}  // namespace

double df(double x) {
    if (x < 2) return 1.0;
    // Every factor is at least 2, so a chain of more than 2000 of them overflows to infinity for
    // certain; stopping there keeps the recursion shallow for an absurd spin (a half-life typed
    // into the spin column) and ends it for an infinite one, which would otherwise never reach 2.
    if (x >= 4096.0) return HUGE_VAL;
    if (std::isnan(x)) return x;
    return df(x - 2) * x;
}

void get_weisskopf(model_state& state, int first, int second) {
    const int hi = first > second ? first : second;
    const int lo = first > second ? second : first;
    const double radius = (std::pow(static_cast<double>(state.a), one_third) * radius_parameter) / fm_per_m;
    const double energy = (state.e_level(hi) - state.e_level(lo)) / kev_per_mev;
    const double multipolarity = std::fabs(state.j_level(hi) - state.j_level(lo));
    double& estimate = state.lambda_transition_wk(first, second);
    if (!(multipolarity > 0)) {
        estimate = 0;
        return;
    }
    const double L = multipolarity;
    const bool even = std::fmod(L, 2.0) == 0;
    const bool same_parity = state.p_level(lo) * state.p_level(hi) > 0;
    const bool electric = (even && same_parity) || (!even && !same_parity);
    const double d = df((L + L) + 1.0);
    const double k = energy / (hbar * speed_of_light);
    const double angular = 9.0 / ((3.0 + L) * (3.0 + L));
    double x;
    if (electric) {
        const double f = ((2 * (1 + L)) / (d * d * L)) * hbar * angular;
        const double g = ((std::pow(k, (L + L) + 1.0) * f) * fine_structure) * speed_of_light;
        x = std::pow(radius, L + L) * g;
    } else {
        const double f = ((20.0 * (1 + L)) / (d * d * L)) * hbar * angular;
        const double g = ((std::pow(k, (L + L) + 1.0) * f) * fine_structure) * speed_of_light;
        const double mass = proton_rest_energy / (speed_of_light * speed_of_light);
        const double compton = hbar / (mass * speed_of_light);
        const double c = compton * compton;
        x = (std::pow(radius, (L + L) - 2.0) * g) * c;
    }
    // From multipolarity 12 on (a 13- level above a 1+ level, as in 180Ta) k^(2L+1) overflows and
    // R^2L underflows, so the product above is infinity times 0, not a number, which would spread
    // through the whole network. The rate itself is tiny: form it from kR, which stays in range.
    if (!std::isfinite(x)) {
        const double kr = k * radius;
        const double f = ((electric ? 2.0 : 20.0) * (1 + L)) / (d * d * L) * hbar * angular;
        const double g = k * f * fine_structure * speed_of_light;
        if (electric) {
            x = std::pow(kr, L + L) * g;
        } else {
            const double mass = proton_rest_energy / (speed_of_light * speed_of_light);
            const double compton = hbar / (mass * speed_of_light);
            x = std::pow(kr, (L + L) - 2.0) * (k * k * g) * (compton * compton);
        }
    }
    estimate = x / hbar;
}

void init_wk(model_state& state) {
    const int n = state.number_levels;
    for (int i = 1; i <= n; ++i) {
        for (int j = i - 1; j >= 1; --j) get_weisskopf(state, i, j);
        if (state.lambda(i) == -1.0) {
            log_record(state, record().text("Will assume Weisskopf approximation for half-live of state").integer(i));
            double sum = 0.0;
            const double* estimates = state.lambda_transition_wk.row(i);
            for (int j = 1; j <= n; ++j) sum = sum + estimates[j];
            state.lambda(i) = sum;
            log_record(state, record().text("Weisskopf - half life time:").real(ln2 / state.lambda(i)).text(" s"));
        }
    }
}

void get_rates_wk(model_state& state) {
    const int n = state.number_levels;
    for (int i = 1; i <= n; ++i) {
        for (int j = i - 1; j >= 1; --j) {
            if (state.transition(i, j) == 0) {
                state.lambda_transition(i, j) = state.lambda_transition_wk(i, j);
                log_record(state, record()
                                      .text("Will assume Weisskopf approximation for transition of state")
                                      .integer(i)
                                      .text(" to state")
                                      .integer(j));
                log_record(state, record()
                                      .text("Weisskopf - half life time:")
                                      .real(ln2 / state.lambda_transition_wk(i, j))
                                      .text(" s"));
            }
        }
        double decays = 0.0;
        for (int r = 1; r <= state.number_reaction_types; ++r) decays = decays + state.lambda_decay(i, r);
        double gammas = 0.0;
        for (int j = 1; j <= n; ++j) gammas = gammas + state.lambda_transition(i, j);
        const double total = decays + gammas;
        for (int j = 1; j <= n; ++j) state.transition(i, j) = state.lambda_transition(i, j) / total;
    }
}

}  // namespace isorates
