#pragma once
// Test support: the distribution the Monte Carlo draws an estimated link's strength from, in
// closed form up to one quadrature. log10 B = median + d + z with d ~ Normal(0, s) (the error of
// the group's median) and z ~ Normal(0, sigma) truncated at z <= upper - median - d (the
// recommended upper limit, log10 of it in `upper`).
#include <cmath>

#include "platform/counter_rng.hpp"

namespace isorates::test {

// P(log10 B <= t).
inline double strength_cdf(double t, double median, double sigma, double s, double upper) {
    if (t >= upper) return 1.0;
    auto given = [&](double d) {
        const double room = upper - median - d;
        return normal_cdf((t - median - d) / sigma) / normal_cdf(room / sigma);
    };
    if (!(s > 0)) return given(0);
    // Simpson's rule over d in +-8 s.
    const int steps = 400;
    const double h = 16 * s / steps;
    double sum = 0;
    for (int k = 0; k <= steps; ++k) {
        const double d = -8 * s + k * h;
        const double w = (k == 0 || k == steps) ? 1 : (k % 2 == 1 ? 4 : 2);
        sum += w * given(d) * std::exp(-0.5 * (d / s) * (d / s));
    }
    return sum * h / 3 / (s * 2.5066282746310002);
}

// Its quantile p, by bisection.
inline double strength_quantile(double p, double median, double sigma, double s, double upper) {
    double lo = median - 12 * (sigma + s), hi = upper;
    for (int k = 0; k < 200; ++k) {
        const double mid = 0.5 * (lo + hi);
        (strength_cdf(mid, median, sigma, s, upper) < p ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace isorates::test
