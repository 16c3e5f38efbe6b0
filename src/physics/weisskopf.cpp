#include "physics/weisskopf.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace isorates {

namespace {

constexpr double hbar = 6.58211e-22;            // MeV s
constexpr double speed_of_light = 299792458.0;  // m/s
// These two were single-precision constants in the estimate as it has always been computed;
// widened to double they change the last digits, and the tables keep those digits.
const double fine_structure = static_cast<double>(1.0f / 137.0f);
const double proton_rest_energy = static_cast<double>(938.3f);  // MeV
constexpr double radius_parameter = 1.26;                       // fm
constexpr double one_third = 0.3333333333333333;
constexpr double fm_per_m = 1e15;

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

double nuclear_radius(int mass_number) {
    return (std::pow(static_cast<double>(mass_number), one_third) * radius_parameter) / fm_per_m;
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

namespace {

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

weisskopf_estimator::weisskopf_estimator(int mass_number)
    : radius_(nuclear_radius(mass_number)), factors_(std::make_unique<multipole_factors>(radius_)) {}

weisskopf_estimator::~weisskopf_estimator() = default;

double weisskopf_estimator::rate(double energy_mev, double multipolarity, bool electric) {
    return single_particle_rate(energy_mev, multipolarity, electric, radius_, *factors_);
}

double weisskopf_rate(int mass_number, double energy_mev, double multipolarity, bool electric) {
    return weisskopf_estimator(mass_number).rate(energy_mev, multipolarity, electric);
}

lowest_multipole_of_pair lowest_multipole_of_spins(double j_hi, double p_hi, double j_lo, double p_lo,
                                                   bool equal_spin_rule) {
    double multipolarity = std::fabs(j_hi - j_lo);
    if (equal_spin_rule) {
        // Between two levels of equal spin J > 0 one photon carries at least L = 1: E1 across a
        // parity change, M1 without one (the rule below gives exactly that for L = 1). Two levels
        // of spin 0 have no single-photon transition at all, and a half-integer spin difference
        // is no multipolarity: those pairs get no estimate.
        if (multipolarity == 0 && j_hi > 0) multipolarity = 1;
        if (std::fmod(multipolarity, 1.0) != 0) multipolarity = 0;
    }
    const double L = multipolarity > 0 ? multipolarity : 0.0;
    const bool even = std::fmod(L, 2.0) == 0;
    const bool same_parity = p_lo * p_hi > 0;
    return {L, (even && same_parity) || (!even && !same_parity)};
}

lowest_multipole_of_pair lowest_multipole(const decay_network& state, int hi, int lo, bool photon_rule) {
    return lowest_multipole_of_spins(state.j_level(hi), state.p_level(hi), state.j_level(lo), state.p_level(lo),
                                     state.lowest_multipole || photon_rule);
}

}  // namespace isorates
