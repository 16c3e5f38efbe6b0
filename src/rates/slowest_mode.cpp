#include "rates/slowest_mode.hpp"

#include <algorithm>
#include <cmath>

namespace isorates {

namespace {

// A^-1 column by column; false when a pivot vanishes (A singular: some population never decays).
bool inverse_without_cancellation(int n, const std::vector<double>& transition, const std::vector<double>& decay,
                                  std::vector<double>& inverse) {
    const auto at = [n](int i, int j) {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
    };
    // flow(i, j): rate i -> j of the system reduced to the levels not yet eliminated; lost(i): the
    // rate at which level i's population leaves that system for good.
    std::vector<double> flow = transition, lost = decay, pivot(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        double d = lost[static_cast<std::size_t>(k)];
        for (int j = k + 1; j < n; ++j) d += flow[at(k, j)];
        if (!(d > 0)) return false;
        pivot[static_cast<std::size_t>(k)] = d;
        // Eliminating k: what flows into k leaves it as k does, to j or for good.
        for (int i = k + 1; i < n; ++i) {
            const double into = flow[at(i, k)];
            if (into == 0) continue;
            lost[static_cast<std::size_t>(i)] += into * (lost[static_cast<std::size_t>(k)] / d);
            for (int j = k + 1; j < n; ++j)
                if (j != i) flow[at(i, j)] += into * (flow[at(k, j)] / d);
        }
    }
    inverse.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        // Forward: the source placed in level c, carried along the eliminations.
        std::fill(x.begin(), x.end(), 0.0);
        x[static_cast<std::size_t>(c)] = 1.0;
        for (int k = 0; k < n; ++k) {
            const double carried = x[static_cast<std::size_t>(k)] / pivot[static_cast<std::size_t>(k)];
            if (carried == 0) continue;
            for (int i = k + 1; i < n; ++i) x[static_cast<std::size_t>(i)] += flow[at(k, i)] * carried;
        }
        // Backward: x(k) = (b'(k) + sum over later j of flow(j -> k) x(j)) / pivot(k).
        for (int k = n - 1; k >= 0; --k) {
            double sum = x[static_cast<std::size_t>(k)];
            for (int j = k + 1; j < n; ++j) sum += flow[at(j, k)] * x[static_cast<std::size_t>(j)];
            x[static_cast<std::size_t>(k)] = sum / pivot[static_cast<std::size_t>(k)];
        }
        for (int i = 0; i < n; ++i) inverse[at(i, c)] = x[static_cast<std::size_t>(i)];
    }
    return true;
}

// The logarithm of the largest eigenvalue of B = A^-1, non-negative with a positive diagonal (so
// no two eigenvalues of largest modulus differ by a phase). Its powers B^p, formed by repeated
// squaring and scaled to largest entry 1, approach rank one, P = v w^T, where P^2 = trace(P) P;
// every other eigenvalue falls behind by (mu / rho)^p. Squaring goes on until that holds to
// rounding, and once more; then trace(B^p)^(1/p) is the eigenvalue. Where the modes lie close (two
// nearly equal decay rates) that takes more squarings, never a wrong stop; a repeated eigenvalue
// m times gives m^(1/p), 1 to rounding after the last squaring.
double log_spectral_radius(int n, std::vector<double> c) {
    const std::size_t size = static_cast<std::size_t>(n);
    std::vector<double> product(size * size);
    double log_scale = 0, power = 1;  // c = B^power / exp(log_scale)
    double largest = 0;
    for (double v : c) largest = std::max(largest, v);
    for (double& v : c) v /= largest;
    log_scale = std::log(largest);
    bool last = false;
    for (int round = 0; round < 62; ++round) {
        double trace = 0;
        for (std::size_t i = 0; i < size; ++i) trace += c[i * size + i];
        largest = 0;
        double residual = 0;
        for (std::size_t i = 0; i < size; ++i)
            for (std::size_t j = 0; j < size; ++j) {
                double s = 0;
                for (std::size_t k = 0; k < size; ++k) s += c[i * size + k] * c[k * size + j];
                product[i * size + j] = s;
                largest = std::max(largest, s);
                residual = std::max(residual, std::fabs(s - trace * c[i * size + j]));
            }
        if (!(largest > 0) || !std::isfinite(largest)) break;
        for (double& v : product) v /= largest;
        c.swap(product);
        log_scale = 2 * log_scale + std::log(largest);
        power *= 2;
        if (last) break;
        last = residual <= 1e-13 * largest;
    }
    double trace = 0;
    for (std::size_t i = 0; i < size; ++i) trace += c[i * size + i];
    return (std::log(trace) + log_scale) / power;
}

}  // namespace

double slowest_mode_rate(int n, const std::vector<double>& transition, const std::vector<double>& decay) {
    if (n <= 0) return NAN;
    for (double v : transition)
        if (std::isnan(v)) return NAN;
    for (double v : decay)
        if (std::isnan(v)) return NAN;
    if (n == 1) return decay[0];
    std::vector<double> inverse;
    if (!inverse_without_cancellation(n, transition, decay, inverse)) return 0.0;
    for (double v : inverse)
        if (!std::isfinite(v)) return 0.0;  // a pivot so small that some population all but stays
    return std::exp(-log_spectral_radius(n, std::move(inverse)));
}

double nucleus_slowest_mode(const decay_network& state, const level_classes& classes,
                            const table2d<double>& transition_effective, const table2d<double>& decay_effective) {
    const auto& levels = classes.long_lived;
    const int n = static_cast<int>(levels.size());
    std::vector<double> transition(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0.0);
    std::vector<double> decay(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            if (i != j)
                transition[static_cast<std::size_t>(i * n + j)] =
                    transition_effective(levels[static_cast<std::size_t>(i)], levels[static_cast<std::size_t>(j)]);
        double sum = 0.0;
        for (int r = 1; r <= state.number_reaction_types; ++r)
            sum = sum + decay_effective(levels[static_cast<std::size_t>(i)], r);
        decay[static_cast<std::size_t>(i)] = sum;
    }
    return slowest_mode_rate(n, transition, decay);
}

}  // namespace isorates
