#include "input/weisskopf.hpp"

#include "physics/estimate_policy.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// The check mode (--check) opens no Weisskopf file: its unit stays 0 and the log is not kept.
void log_record(model_state& state, const record& rec) {
    if (state.files.weisskopf != 0) state.io.write(state.files.weisskopf, rec);
}

}  // namespace

double double_factorial(double x) {
    if (x < 2) return 1.0;
    // Every factor is at least 2, so a chain of more than 2000 of them overflows to infinity for
    // certain; stopping there keeps the recursion shallow for an absurd spin (a half-life typed
    // into the spin column) and ends it for an infinite one, which would otherwise never reach 2.
    if (x >= 4096.0) return HUGE_VAL;
    if (std::isnan(x)) return x;
    return double_factorial(x - 2) * x;
}

namespace {

double nuclear_radius(const model_state& state) {
    return (std::pow(static_cast<double>(state.a), one_third) * radius_parameter) / fm_per_m;
}

// The parts of an estimate that depend only on the multipolarity and its kind, not on the gamma
// energy: the same for the many pairs of a large level scheme that share them, kept in a small
// table by (L, electric). Each is the very value the formula forms, so using it changes no bit.
class multipole_factors {
public:
    explicit multipole_factors(double radius) : radius_(radius) {}
    struct entry {
        double multipolarity = -1;
        bool electric = false;
        double prefactor = 0, radius_power = 0;
    };
    const entry& get(double L, bool electric) {
        std::uint64_t bits;
        std::memcpy(&bits, &L, sizeof bits);
        entry& e = slots_[(bits ^ (bits >> 29) ^ (electric ? 1 : 0)) % slots_.size()];
        if (!(e.multipolarity == L && e.electric == electric)) {
            const double d = double_factorial((L + L) + 1.0);
            const double angular = 9.0 / ((3.0 + L) * (3.0 + L));
            e.multipolarity = L;
            e.electric = electric;
            e.prefactor = (((electric ? 2.0 : 20.0) * (1 + L)) / (d * d * L)) * hbar * angular;
            e.radius_power = std::pow(radius_, electric ? L + L : (L + L) - 2.0);
        }
        return e;
    }

private:
    double radius_;
    std::array<entry, 256> slots_{};
};

// The single-particle rate (1/s) of a photon of `energy` (MeV) and multipolarity L, electric or
// magnetic, for a nucleus of `radius` (m).
double single_particle_rate(double energy, double L, bool electric, double radius, multipole_factors& factors) {
    const multipole_factors::entry& m = factors.get(L, electric);
    const double k = energy / (hbar * speed_of_light);
    const double g = ((std::pow(k, (L + L) + 1.0) * m.prefactor) * fine_structure) * speed_of_light;
    const double mass = proton_rest_energy / (speed_of_light * speed_of_light);
    const double compton = hbar / (mass * speed_of_light);
    double x = electric ? m.radius_power * g : (m.radius_power * g) * (compton * compton);
    // From multipolarity 12 on (a 13- level above a 1+ level, as in 180Ta) k^(2L+1) overflows and
    // R^2L underflows, so the product above is infinity times 0, not a number, which would spread
    // through the whole network. The rate itself is tiny: form it from kR, which stays in range.
    if (!std::isfinite(x)) {
        const double kr = k * radius;
        const double h = k * m.prefactor * fine_structure * speed_of_light;
        if (electric)
            x = std::pow(kr, L + L) * h;
        else
            x = std::pow(kr, (L + L) - 2.0) * (k * k * h) * (compton * compton);
    }
    return x / hbar;
}

}  // namespace

lowest_multipole_of_pair lowest_multipole(const decay_network& state, int hi, int lo, bool photon_rule) {
    double multipolarity = std::fabs(state.j_level(hi) - state.j_level(lo));
    if (state.lowest_multipole || photon_rule) {
        // Between two levels of equal spin J > 0 one photon carries at least L = 1: E1 across a
        // parity change, M1 without one (the rule below gives exactly that for L = 1). Two levels
        // of spin 0 have no single-photon transition at all, and a half-integer spin difference
        // is no multipolarity: those pairs get no estimate.
        if (multipolarity == 0 && state.j_level(hi) > 0) multipolarity = 1;
        if (std::fmod(multipolarity, 1.0) != 0) multipolarity = 0;
    }
    const double L = multipolarity > 0 ? multipolarity : 0.0;
    const bool even = std::fmod(L, 2.0) == 0;
    const bool same_parity = state.p_level(lo) * state.p_level(hi) > 0;
    return {L, (even && same_parity) || (!even && !same_parity)};
}

namespace {

void estimate(model_state& state, int first, int second, double radius, multipole_factors& factors) {
    const int hi = first > second ? first : second;
    const int lo = first > second ? second : first;
    const double energy = (state.e_level(hi) - state.e_level(lo)) / kev_per_mev;
    double& rate = state.lambda_transition_wk(first, second);
    const lowest_multipole_of_pair multipole = lowest_multipole(state, hi, lo);
    const double L = multipole.order;
    const bool electric = multipole.electric;
    const double unit = L > 0 ? single_particle_rate(energy, L, electric, radius, factors) : 0.0;
    rate = state.estimates.plain() ? unit : policy_estimate(state, hi, lo, L, electric, unit);
}

}  // namespace

double weisskopf_rate(int mass_number, double energy_mev, double multipolarity, bool electric) {
    const double radius = (std::pow(static_cast<double>(mass_number), one_third) * radius_parameter) / fm_per_m;
    multipole_factors factors(radius);
    return single_particle_rate(energy_mev, multipolarity, electric, radius, factors);
}

void get_weisskopf(model_state& state, int first, int second) {
    const double radius = nuclear_radius(state);
    multipole_factors factors(radius);
    estimate(state, first, second, radius, factors);
}

void init_wk(model_state& state) {
    const int n = state.number_levels;
    const double radius = nuclear_radius(state);
    multipole_factors factors(radius);
    state.half_life_given.assign(static_cast<std::size_t>(n > 0 ? n : 0) + 1, false);
    for (int i = 1; i <= n; ++i) {
        state.half_life_given[static_cast<std::size_t>(i)] = state.lambda(i) != -1.0;
        for (int j = i - 1; j >= 1; --j) estimate(state, i, j, radius, factors);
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
    state.gamma_provenance = table2d<link_provenance>(1, n > 0 ? n : 0, 1, n > 0 ? n : 0, link_provenance::zero);
    for (int i = 1; i <= n; ++i) {
        const bool half_life_given = static_cast<std::size_t>(i) < state.half_life_given.size() &&
                                     state.half_life_given[static_cast<std::size_t>(i)];
        for (int j = i - 1; j >= 1; --j) {
            link_provenance& provenance = state.gamma_provenance(i, j);
            if (state.transition(i, j) != 0) {
                provenance = !(state.lambda_transition(i, j) > 0) ? link_provenance::zero
                             : half_life_given                  ? link_provenance::measured
                                                                : link_provenance::half_life_estimated;
            } else if (!(state.lambda_transition_wk(i, j) > 0)) {
                provenance = link_provenance::zero;
            } else {
                provenance = state.estimates.chosen.count({i, j}) != 0 ? link_provenance::chosen
                                                                        : link_provenance::estimated;
            }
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
