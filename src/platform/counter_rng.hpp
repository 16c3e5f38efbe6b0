#pragma once
// A counter-based generator for the Monte Carlo draws: Philox4x32-10 (Salmon, Moraes, Dror and
// Shaw, "Parallel random numbers: as easy as 1, 2, 3", SC 2011). Each block of four 32-bit words
// is a pure function of a 64-bit key (the run's seed) and a 128-bit counter (sample, link, draw),
// so a sample's draws are the same whichever thread makes them and in whatever order: the
// percentiles of a seed come out bit for bit at any thread count.
//
// Uniform doubles take 52 bits of two words and lie strictly inside (0, 1); standard normals come
// from them by the inverse of the normal distribution function, one uniform per normal, which also
// makes a truncated normal a plain rescaling of the uniform.
#include <array>
#include <cmath>
#include <cstdint>

namespace isorates {

using philox_block = std::array<std::uint32_t, 4>;
using philox_key = std::array<std::uint32_t, 2>;

// Ten rounds of Philox4x32 on `counter` under `key`.
inline philox_block philox4x32_10(philox_block counter, philox_key key) {
    constexpr std::uint64_t m0 = 0xD2511F53u, m1 = 0xCD9E8D57u;
    constexpr std::uint32_t w0 = 0x9E3779B9u, w1 = 0xBB67AE85u;
    for (int round = 0; round < 10; ++round) {
        const std::uint64_t p0 = m0 * counter[0], p1 = m1 * counter[2];
        const std::uint32_t hi0 = static_cast<std::uint32_t>(p0 >> 32), lo0 = static_cast<std::uint32_t>(p0);
        const std::uint32_t hi1 = static_cast<std::uint32_t>(p1 >> 32), lo1 = static_cast<std::uint32_t>(p1);
        counter = {hi1 ^ counter[1] ^ key[0], lo1, hi0 ^ counter[3] ^ key[1], lo0};
        key[0] += w0;
        key[1] += w1;
    }
    return counter;
}

// A double in (0, 1) from the 52 high bits k of (high, low): (k + 1/2) / 2^52, exact, never 0 nor 1
// (with 53 bits the largest would round up to 1).
inline double open_unit_interval(std::uint32_t high, std::uint32_t low) {
    const std::uint64_t bits = ((static_cast<std::uint64_t>(high) << 32) | low) >> 12;
    return (static_cast<double>(bits) + 0.5) * 0x1p-52;
}

// The key and counter of one draw of the Monte Carlo: the seed is the key; the counter is
// (sample low word, sample high word, stream, draw), `stream` naming what is drawn (a link).
struct counter_rng {
    philox_key key{};
    explicit counter_rng(std::uint64_t seed)
        : key{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)} {}

    philox_block block(std::uint64_t sample, std::uint32_t stream, std::uint32_t draw) const {
        return philox4x32_10(
            {static_cast<std::uint32_t>(sample), static_cast<std::uint32_t>(sample >> 32), stream, draw}, key);
    }
    // Two independent uniforms in (0, 1) from one block.
    std::array<double, 2> uniforms(std::uint64_t sample, std::uint32_t stream, std::uint32_t draw) const {
        const philox_block b = block(sample, stream, draw);
        return {open_unit_interval(b[0], b[1]), open_unit_interval(b[2], b[3])};
    }
};

// The standard normal distribution function Phi(x) = erfc(-x / sqrt 2) / 2.
inline double normal_cdf(double x) { return 0.5 * std::erfc(-x * 0.70710678118654752440); }

// Its inverse for 0 < p < 1: Acklam's rational approximation (relative error 1.2e-9) refined by one
// Halley step on Phi(x) - p, which brings it to a few units in the last place.
inline double normal_quantile(double p) {
    if (!(p > 0)) return -HUGE_VAL;
    if (!(p < 1)) return HUGE_VAL;
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    constexpr double low = 0.02425;
    double x;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    } else if (p <= 1 - low) {
        const double q = p - 0.5, r = q * q;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
    } else {
        const double q = std::sqrt(-2 * std::log1p(-p));
        x = -(((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
            ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    // Halley: e = Phi(x) - p, u = e sqrt(2 pi) exp(x^2 / 2), x -= u / (1 + x u / 2). Above the
    // median e is formed as (1 - p) - (1 - Phi(x)), from the complement, which keeps its digits.
    const double e = x > 0 ? (1 - p) - 0.5 * std::erfc(x * 0.70710678118654752440) : normal_cdf(x) - p;
    const double u = e * 2.50662827463100050242 * std::exp(x * x / 2);
    return x - u / (1 + x * u / 2);
}

// A normal of mean 0 and deviation `sigma` truncated to [lower, upper] (either may be infinite),
// from one uniform u in (0, 1) by inverting the distribution function inside the window.
inline double truncated_normal(double u, double sigma, double lower, double upper) {
    if (!(sigma > 0)) return 0.0;
    const double p_low = std::isinf(lower) ? 0.0 : normal_cdf(lower / sigma);
    const double p_high = std::isinf(upper) ? 1.0 : normal_cdf(upper / sigma);
    double x = sigma * normal_quantile(p_low + u * (p_high - p_low));
    // Rounding of the window's ends must not carry a draw outside it.
    if (x > upper) x = upper;
    if (x < lower) x = lower;
    return x;
}

}  // namespace isorates
