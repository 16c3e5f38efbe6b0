/*
 * Turns the estimate options into a policy and applies it to the links the level scheme does not
 * give. resolve_estimate_policy and set_estimate_policy fix state.estimates.policy and the
 * lowest_multipole flag. policy_estimate then reads that policy, the structure file's chosen links
 * and the K values in state.estimates, and builds each missing link's rate through policy_strength
 * and k_hindrance. The summary and note functions render the same settings as text.
 * parse_unseen_cap and unseen_cap_rate set up and apply the cap on gammas the scheme does not
 * list.
 */
#include "physics/estimate_policy.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "physics/strength_table.hpp"
#include "textio/printf_text.hpp"

namespace isorates {

std::optional<estimate_policy> resolve_estimate_policy(const std::string& estimates, bool lowest_multipole_flag,
                                                       std::string& error) {
    estimate_policy named = estimate_policy::specified;
    if (estimates.empty()) {
        // With no name given, the flag alone decides, so --lowest-multipole by itself is accepted.
        return lowest_multipole_flag ? estimate_policy::lowest_multipole : estimate_policy::specified;
    } else if (estimates == "specified") {
        named = estimate_policy::specified;
    } else if (estimates == "lowest-multipole") {
        named = estimate_policy::lowest_multipole;
    } else if (estimates == "systematics") {
        named = estimate_policy::systematics;
    } else {
        error = "--estimates=" + estimates + ": give specified, lowest-multipole or systematics";
        return std::nullopt;
    }
    // The flag beside --estimates=lowest-multipole is redundant but accepted; beside any other
    // name it is refused.
    if (lowest_multipole_flag && named != estimate_policy::lowest_multipole) {
        error = "--lowest-multipole is --estimates=lowest-multipole; it cannot go with --estimates=" + estimates +
                " (give one of them)";
        return std::nullopt;
    }
    return named;
}

const char* policy_name(estimate_policy policy) {
    switch (policy) {
        case estimate_policy::specified:
            return "specified";
        case estimate_policy::lowest_multipole:
            return "lowest-multipole";
        case estimate_policy::systematics:
            return "systematics";
    }
    // The fallback covers values outside the enumerators, after the switch.
    return "specified";
}

void set_estimate_policy(decay_network& state, estimate_policy policy) {
    state.estimates.policy = policy;
    // The equal-spin flag is set for both lowest_multipole and systematics.
    state.lowest_multipole = policy != estimate_policy::specified;
}

std::string policy_summary(estimate_policy policy) {
    std::string text = policy_name(policy);
    switch (policy) {
        case estimate_policy::specified:
            text += " (1 W.u. at the lowest multipole, none between equal spins)";
            break;
        case estimate_policy::lowest_multipole:
            text += " (1 W.u. at the lowest multipole, L = 1 between equal spins)";
            break;
        case estimate_policy::systematics:
            text += " (measured median strengths of src/physics/strengths.csv)";
            break;
    }
    return text;
}

std::string estimates_summary(const decay_network& state) {
    const estimate_settings& e = state.estimates;
    std::string text = policy_summary(e.policy);
    if (!e.structure_file.empty()) text += "; structure file " + e.structure_file;
    return text;
}

std::string estimates_note(const decay_network& state) {
    const estimate_settings& e = state.estimates;
    if (e.policy == estimate_policy::specified && e.structure_file.empty()) return {};
    std::string note = std::string("isorates: estimates: ") + policy_name(e.policy);
    if (e.policy == estimate_policy::systematics) note += " (measured strengths of src/physics/strengths.csv)";
    if (!e.structure_file.empty()) {
        int with_k = 0;
        // NaN marks an unknown K, so with_k counts the levels the structure file gave a K.
        for (double k : e.k) with_k += std::isnan(k) ? 0 : 1;
        note += printf_text("; %s: K of %d level(s), f_nu %g, %zu chosen link(s)", e.structure_file.c_str(), with_k,
                            e.hindrance_base, e.chosen.size());
    }
    return note + "\n";
}

std::optional<unseen_cap_setting> parse_unseen_cap(const std::string& text) {
    unseen_cap_setting setting;
    // central is true for every accepted text. "weakest" returns the setting with its default mode
    // untouched.
    setting.central = true;
    if (text == "weakest") return setting;
    if (text == "off") {
        setting.mode = unseen_cap_mode::off;
        return setting;
    }
    char* end = nullptr;
    const double f = std::strtod(text.c_str(), &end);
    // The whole text must parse as a number. "0.5x" fails the end check, "0" and "1.5" fail the
    // range, and "nan" fails the negated comparison. "0.25" gives fraction mode 0.25.
    if (text.empty() || end != text.c_str() + text.size() || !(f > 0 && f <= 1)) return std::nullopt;
    setting.mode = unseen_cap_mode::fraction;
    setting.fraction = f;
    return setting;
}

double unseen_cap_rate(const unseen_cap_setting& setting, double lambda, const std::vector<double>& listed) {
    constexpr double infinity = HUGE_VAL;
    // A decay constant that is not positive, or is NaN or infinite, gets no cap.
    if (setting.mode == unseen_cap_mode::off || !(lambda > 0) || !std::isfinite(lambda)) return infinity;
    double sum = 0, weakest = infinity;
    for (double b : listed) {
        sum += b;
        // Zero branchings add to the sum but cannot become the weakest.
        if (b > 0) weakest = std::fmin(weakest, b);
    }
    // The negated test also catches an empty list (sum 0) and a NaN sum.
    if (!(sum >= 0.99)) return infinity;
    const double fraction = setting.mode == unseen_cap_mode::weakest ? weakest : setting.fraction;
    // With no positive branching, weakest stays infinite and there is no cap. For example, lambda
    // 2 /s with listed {0.7, 0.3} under weakest gives 0.3 × 2 = 0.6 /s.
    return std::isfinite(fraction) ? fraction * lambda : infinity;
}

double policy_strength(estimate_policy policy, int L, bool electric, int mass_number) {
    // Every policy but systematics gives 1 W.u.
    if (policy != estimate_policy::systematics) return 1.0;
    gamma_multipolarity m;
    // Multipoles of order 5 and more have no measured group: 1 W.u., as specified.
    if (!multipolarity_of(L, electric, m)) return 1.0;
    return central_strength_wu(strength_for(m, mass_number));
}

double k_hindrance(double k_upper, double k_lower, double L, double f_nu) {
    if (std::isnan(k_upper) || std::isnan(k_lower)) return 1.0;
    // For K 8 above K 0 with L = 2, nu = 8 − 2 = 6, so the factor is f_nu^6. For |ΔK| ≤ L, nu ≤ 0
    // and there is no hindrance.
    const double nu = std::fabs(k_upper - k_lower) - L;
    return nu > 0 ? std::pow(f_nu, nu) : 1.0;
}

double policy_estimate(const decay_network& state, int hi, int lo, double L, bool electric, double unit) {
    const estimate_settings& e = state.estimates;
    if (!e.chosen.empty()) {
        // Chosen links are keyed by the ordered pair (hi, lo), so only the downward direction
        // given is found.
        const auto chosen = e.chosen.find({hi, lo});
        if (chosen != e.chosen.end())
            return chosen->second.partial_half_life > 0 ? ln2 / chosen->second.partial_half_life
                                                        : chosen->second.weisskopf_units * unit;
    }
    // Chosen links are looked up first, so a chosen link keeps its rate even when L is 0.
    if (!(L > 0)) return 0.0;
    // A half-integer "multipolarity" (a scheme whose spins disagree) and orders beyond 4 have no group.
    const int order = std::fmod(L, 1.0) == 0 && L <= 4 ? static_cast<int>(L) : 0;
    const double strength = order > 0 ? policy_strength(e.policy, order, electric, state.a) : 1.0;
    return strength * unit / k_hindrance(e.k_of(hi), e.k_of(lo), L, e.hindrance_base);
}

}  // namespace isorates
