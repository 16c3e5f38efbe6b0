#pragma once
// The rate calculation of one temperature written as plainly as the physics states it: thermal
// excitation by detailed balance, then for every ordered pair of long-lived levels and every
// long-lived level and channel the double loop over short-lived levels k and l < k, and last the
// nucleus' rate from the first two long-lived levels. Nothing is hoisted, skipped or reordered.
// It is the yardstick that the production kernel must match bit for bit, and the slow side of
// the timing comparison in bench/.
#include <cmath>

#include "rates/rates_at_kt.hpp"

namespace isorates::reference {

inline void thermal_excitation(const decay_network& state, rates_at_kt& rates) {
    const int n = state.number_levels;
    rates.lambda_kt.fill(0.0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i - 1; ++j) {
            const double d = state.lambda_transition(i, j);
            if (d > 0) {
                rates.lambda_kt(j, i) = (state.g_level(i) * d) / state.g_level(j);
                rates.lambda_kt(j, i) =
                    rates.lambda_kt(j, i) * std::exp((state.e_level(j) - state.e_level(i)) / rates.kt);
            }
        }
    for (int i = 1; i <= n; ++i) {
        double u = 0.0;
        for (int j = 1; j <= n; ++j) u = u + rates.lambda_kt(i, j);
        rates.stellar_renormalization_factor(i) = state.lambda(i) / (state.lambda(i) + u);
    }
    // Validity of the temperature: pairs of an intermediate level i (at or above the cut) and a
    // higher level j whose excitation rate exceeds a tenth of lambda(i).
    rates.offending_pairs = 0;
    for (int i = 1; i <= n; ++i) {
        if (!(state.lambda(i) >= state.lambda_cut)) continue;
        for (int j = i + 1; j <= n; ++j)
            if (10 * rates.lambda_kt(i, j) > state.lambda(i)) ++rates.offending_pairs;
    }
}

inline bool long_lived(const decay_network& state, int i) { return state.lambda(i) < state.lambda_cut; }
inline bool short_lived(const decay_network& state, int i) { return state.lambda(i) >= state.lambda_cut; }

inline void effective_rates(const decay_network& state, rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    const auto& s = rates.stellar_renormalization_factor;
    const auto& b = state.transition;
    rates.lambda_transition_effective.fill(0.0);
    for (int i = 1; i <= n; ++i) {
        if (!long_lived(state, i)) continue;
        for (int j = 1; j <= n; ++j) {
            if (!long_lived(state, j) || j == i) continue;
            const double direct = state.lambda_transition(i, j) + rates.lambda_kt(i, j);
            double via = 0;
            for (int k = 1; k <= n; ++k) {
                if (!short_lived(state, k)) continue;
                double onward = 0;
                for (int l = 1; l <= k - 1; ++l) {
                    if (!short_lived(state, l)) continue;
                    onward = b(l, j) * b(k, l) * s(l) + onward;
                }
                via = (s(k) * b(k, j) + onward) * rates.lambda_kt(i, k) + via;
            }
            rates.lambda_transition_effective(i, j) = direct + via;
        }
    }
    rates.lambda_decay_effective.fill(0.0);
    for (int i = 1; i <= n; ++i) {
        if (!long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) {
            double via = 0;
            for (int k = 1; k <= n; ++k) {
                if (!short_lived(state, k)) continue;
                double onward = 0;
                for (int l = 1; l <= k - 1; ++l) {
                    if (!short_lived(state, l)) continue;
                    onward = state.decay(l, r) * b(k, l) * s(l) + onward;
                }
                via = (s(k) * state.decay(k, r) + onward) * rates.lambda_kt(i, k) + via;
            }
            rates.lambda_decay_effective(i, r) = state.lambda_decay(i, r) + via;
        }
    }
}

// The nucleus' rate, with the choices this system makes where the physics leaves the value open:
// a negative discriminant gives both eigen-rates the mean sum / 2; when the strict long-lived test
// finds fewer levels than number_isomers counted, one level found serves as the single level, and
// none leaves all five elements 0.
inline void effective_decay_rate_elements(const decay_network& state, rates_at_kt& rates, std::array<double, 6>& rate) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    rates.negative_discriminant = false;
    rates.no_long_lived_level = false;
    for (int e = 0; e <= 5; ++e) rate[e] = 0;
    int found = 0;
    for (int i = 1; i <= n; ++i)
        if (long_lived(state, i)) ++found;
    if (state.number_isomers >= 2 && found >= 2) {
        int p = 0, q = 0;
        for (int i = 1; i <= n; ++i) {
            if (!long_lived(state, i)) continue;
            if (p == 0) {
                p = i;
            } else {
                q = i;
                break;
            }
        }
        int fast = q, slow = p;
        if (state.lambda(p) > state.lambda(q)) fast = p, slow = q;
        const double a = rates.lambda_transition_effective(fast, slow);
        const double bb = rates.lambda_transition_effective(slow, fast);
        double df = 0.0, ds = 0.0;
        for (int r = 1; r <= channels; ++r) df = df + rates.lambda_decay_effective(fast, r);
        for (int r = 1; r <= channels; ++r) ds = ds + rates.lambda_decay_effective(slow, r);
        const double ratio = bb / a;
        rate[1] = bb * df / (df + a) + ds;
        rate[2] = (df * ratio + ds) / (1 + ratio);
        rate[3] = (rate[1] > rate[2] || std::isnan(rate[1])) ? rate[2] : rate[1];
        const double sum = a + df + bb + ds;
        const double prod = (bb + ds) * (a + df) - bb * a;
        const double disc = sum * sum / 4 - prod;
        double e1, e2;
        if (disc < 0) {
            rates.negative_discriminant = true;
            e1 = sum / 2;
            e2 = sum / 2;
        } else {
            const double w = std::sqrt(disc);
            const double root1 = w - sum / 2;
            const double root2 = -(sum / 2) - w;
            e1 = -root1;
            e2 = -root2;
        }
        rate[4] = (e1 > e2 || std::isnan(e1)) ? e2 : e1;
        rate[5] = (e2 > e1 || std::isnan(e1)) ? e2 : e1;
        // slow mode = determinant / fast mode, free of the cancellation of sum/2 - w
        if (disc >= 0 && std::isfinite(rate[5]) && rate[5] > 0) rate[4] = ((bb * df + a * ds) + ds * df) / rate[5];
    } else if (state.number_isomers >= 1 && found >= 1) {
        for (int i = 1; i <= n; ++i) {
            if (!long_lived(state, i)) continue;
            double total = 0.0;
            for (int r = 1; r <= channels; ++r) total = total + rates.lambda_decay_effective(i, r);
            for (int e = 1; e <= 5; ++e) rate[e] = total;
            return;
        }
    } else if (state.number_isomers <= 0) {
        rates.no_long_lived_level = true;
    }
}

inline void effective_decay_rate(const decay_network& state, rates_at_kt& rates) {
    std::array<double, 6> rate{};
    effective_decay_rate_elements(state, rates, rate);
    rates.nucleus = {rate[1], rate[2], rate[3], rate[4], rate[5]};
}

// Everything for rates.kt; the tables of `rates` must be sized for `state` (size_rates).
inline void compute_rates(const decay_network& state, rates_at_kt& rates) {
    thermal_excitation(state, rates);
    effective_rates(state, rates);
    effective_decay_rate(state, rates);
}

}  // namespace isorates::reference
