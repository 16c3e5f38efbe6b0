#include "uncertainty/sensitivity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "platform/platform.hpp"
#include "rates/all_paths.hpp"
#include "rates/effective_rates.hpp"
#include "rates/nucleus_pair.hpp"
#include "rates/rate_plan.hpp"
#include "rates/rate_workspace.hpp"
#include "rates/thermal_excitation.hpp"
#include "textio/printf_text.hpp"

namespace isorates {

std::string rate_key_label(const rate_key& key) {
    const std::string method = rate_method_name(key.method);
    if (key.from == 0) return method + " nucleus";
    if (key.channel != 0) return printf_text("%s %d -> channel %d", method.c_str(), key.from, key.channel);
    return printf_text("%s %d -> %d", method.c_str(), key.from, key.to);
}

namespace {

constexpr double not_a_number = std::numeric_limits<double>::quiet_NaN();

// Where each parameter sits in the list: gamma(from, to) and decay(level, channel), -1 for none.
struct parameter_index {
    table2d<int> gamma, decay;
    parameter_index(const decay_network& state, const std::vector<network_link>& links)
        : gamma(1, state.number_levels, 1, state.number_levels, -1),
          decay(1, state.number_levels, 1, state.number_reaction_types, -1) {
        for (std::size_t p = 0; p < links.size(); ++p) {
            const network_link& link = links[p];
            if (link.is_gamma())
                gamma(link.from, link.to) = static_cast<int>(p);
            else
                decay(link.from, link.channel) = static_cast<int>(p);
        }
    }
};

// T_k: the sum of the partial rates out of level k, gammas down and channels.
double partial_total(const decay_network& state, int k) {
    double gammas = 0.0;
    for (int j = 1; j < k; ++j) gammas = gammas + state.lambda_transition(k, j);
    double decays = 0.0;
    for (int r = 1; r <= state.number_reaction_types; ++r) decays = decays + state.lambda_decay(k, r);
    return decays + gammas;
}

// The rates the sensitivities are of, in the order they are listed: for each long-lived level in
// ascending order its transitions to the other long-lived levels (ascending), then its channels;
// last the nucleus when the run has a nucleus rate.
std::vector<rate_key> rate_keys(const decay_network& state, const level_classes& classes, rate_method method) {
    std::vector<rate_key> keys;
    for (int i : classes.long_lived) {
        for (int j : classes.long_lived)
            if (j != i) keys.push_back({method, i, j, 0});
        for (int r = 1; r <= state.number_reaction_types; ++r) keys.push_back({method, i, 0, r});
    }
    if (state.number_isomers >= 1 && !classes.long_lived.empty()) keys.push_back({method, 0, 0, 0});
    return keys;
}

// Turns the numerators g[p] = p dR/dp into elasticities; a rate that is 0 or not finite has none
// (all left at 0).
void finish(rate_sensitivity& s) {
    std::vector<double>& g = s.elasticity;
    if (s.rate != 0 && std::isfinite(s.rate))
        for (std::size_t p = 0; p < g.size(); ++p) g[p] = g[p] / s.rate;
    else
        std::fill(g.begin(), g.end(), 0.0);
}

// acc[t] = factor x add[t] + acc[t], t = 0..count-1 (no fused multiply-add).
ISORATES_VECTOR_CLONES void add_scaled(double* __restrict acc, const double* __restrict add, double factor, int count) {
    for (int t = 0; t < count; ++t) acc[t] = factor * add[t] + acc[t];
}

// g[p] = net[p] (beta[to[p]] - beta[from[p]]) for every link p, the difference taken between the
// complements `other` where both probabilities are near 1.
ISORATES_VECTOR_CLONES void column_numerators(double* __restrict g, const double* __restrict net,
                                              const int* __restrict from, const int* __restrict to,
                                              const double* __restrict beta, const double* __restrict other,
                                              std::size_t count) {
    for (std::size_t p = 0; p < count; ++p) {
        const double px = beta[from[p]], py = beta[to[p]];
        const double d = px + py <= 1 ? py - px : other[from[p]] - other[to[p]];
        g[p] = net[p] * d;
    }
}

// --- Two-step rates ---------------------------------------------------------------------------
//
// R_ic = direct_ic + sum over short-lived k > i of E_ik Br_kc, with E_ik = lambda_kt(i, k),
//   direct = lambda_ic (down) + lambda_kt(i, c) (up) for a transition, lambda_ir for a decay,
//   Br_kc = s_k b_kc + sum over short-lived l < k of b_lc b_kl s_l,
//   s_k = lambda_k / (lambda_k + u_k), u_k = sum over m > k of lambda_kt(k, m),
//   b_kc = lambda_kc / T_k (gamma target), b_kr = lambda_kr / lambda_k (channel).
// Summing by the lower level l of each path instead:
//   R_ic = direct_ic + sum_l s_l b_lc W_l,  W_l = E_il + v_il,  v_il = sum over short k > l of E_ik b_kl.
// The numerators p dR/dp collect, for each quantity Q, Q dR/dQ times d ln Q / d ln p:
//   E_ik:  E_ik Br_kc, all on lambda_ki;
//   s_l:   G_l = s_l b_lc W_l, times d ln s / d ln lambda_l = 1 - s_l spread over the links out of l
//          as lambda_lx / T_l, and times d ln s / d ln u_l = -(1 - s_l) spread over the gammas m -> l
//          (m > l) as E_lm / u_l;
//   b_lc:  G_l on lambda_lc, and -G_l spread over the links out of l as lambda_lx / T_l;
//   b_kl:  E_ik s_l b_lc b_kl on lambda_kl, and the same negated spread over the links out of k.
// The two spreads over the links out of l combine to -G_l s_l.
class two_step_adjoint {
public:
    two_step_adjoint(const decay_network& state, const level_classes& classes, const rates_at_kt& rates,
                     const std::vector<network_link>& links, const parameter_index& index)
        : state_(state), classes_(classes), rates_(rates), links_(links), index_(index) {
        const int n = state.number_levels;
        total_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        up_sum_.assign(static_cast<std::size_t>(n) + 1, 0.0);
        for (int k : classes.short_lived) {
            total_[static_cast<std::size_t>(k)] = partial_total(state, k);
            double u = 0.0;
            const double* row = rates.lambda_kt.row(k);
            for (int m = k + 1; m <= n; ++m) u = u + row[m];
            up_sum_[static_cast<std::size_t>(k)] = u;
        }
    }

    // The numerators of the transition i -> j (channel 0) or the decay of i through `channel`.
    void numerators(int i, int j, int channel, std::vector<double>& g) const {
        const int n = state_.number_levels;
        const auto& short_lived = classes_.short_lived;
        const std::size_t count = short_lived.size();
        g.assign(links_.size(), 0.0);
        auto add_gamma = [&](int from, int to, double value) {
            const int p = index_.gamma(from, to);
            if (p >= 0) g[static_cast<std::size_t>(p)] += value;
        };
        auto branching = [&](int l) { return channel != 0 ? state_.decay(l, channel) : state_.transition(l, j); };
        const double* excite = rates_.lambda_kt.row(i);
        const double* s = rates_.stellar_renormalization_factor.data();
        // Direct.
        if (channel != 0) {
            const int p = index_.decay(i, channel);
            if (p >= 0) g[static_cast<std::size_t>(p)] += state_.lambda_decay(i, channel);
        } else if (j < i) {
            add_gamma(i, j, state_.lambda_transition(i, j));
        } else {
            add_gamma(j, i, excite[j]);
        }
        // W_l, from the top down, and the brackets Br_kc for the excitation terms.
        std::vector<double> w(count, 0.0), spread(count, 0.0);
        for (std::size_t b = count; b-- > 0;) {
            const int l = short_lived[b];
            double v = 0.0;
            for (std::size_t a = b + 1; a < count; ++a) {
                const int k = short_lived[a];
                if (k > i) v = v + excite[k] * state_.transition(k, l);
            }
            w[b] = (l > i ? excite[l] : 0.0) + v;
        }
        for (std::size_t a = 0; a < count; ++a) {
            const int k = short_lived[a];
            if (k <= i || excite[k] == 0) continue;
            double bracket = s[k] * branching(k);
            for (std::size_t b = 0; b < a; ++b) {
                const int l = short_lived[b];
                bracket = bracket + branching(l) * state_.transition(k, l) * s[l];
            }
            add_gamma(k, i, excite[k] * bracket);
        }
        for (std::size_t b = 0; b < count; ++b) {
            const int l = short_lived[b];
            const double bl = branching(l);
            if (w[b] == 0 || bl == 0) continue;
            const double sl = s[l];
            const double gl = sl * bl * w[b];
            // b_lc on its own link.
            if (channel != 0) {
                const int p = index_.decay(l, channel);
                if (p >= 0) g[static_cast<std::size_t>(p)] += gl;
            } else {
                add_gamma(l, j, gl);
            }
            spread[b] += -gl * sl;
            // s_l through u_l: 1 - s_l = u_l / (lambda_l + u_l), without cancellation.
            const double u = up_sum_[static_cast<std::size_t>(l)];
            if (u > 0) {
                const double lambda = state_.lambda(l);
                const double pull = gl * (u / (lambda + u)) / u;
                const double* up = rates_.lambda_kt.row(l);
                for (int m = l + 1; m <= n; ++m)
                    if (up[m] != 0) add_gamma(m, l, -pull * up[m]);
            }
            // Cascades k -> l from higher short-lived levels k excited from i.
            for (std::size_t a = b + 1; a < count; ++a) {
                const int k = short_lived[a];
                if (k <= i || excite[k] == 0) continue;
                const double bkl = state_.transition(k, l);
                if (bkl == 0) continue;
                const double gk = excite[k] * sl * bl * bkl;
                add_gamma(k, l, gk);
                spread[a] += -gk;
            }
        }
        // The spreads over the links out of each short-lived level, as lambda_kx / T_k.
        for (std::size_t a = 0; a < count; ++a) {
            if (spread[a] == 0) continue;
            const int k = short_lived[a];
            const double t = total_[static_cast<std::size_t>(k)];
            if (!(t > 0)) continue;
            const double factor = spread[a] / t;
            for (int y = 1; y < k; ++y) {
                const double rate = state_.lambda_transition(k, y);
                if (rate != 0) add_gamma(k, y, factor * rate);
            }
            for (int r = 1; r <= state_.number_reaction_types; ++r) {
                const int p = index_.decay(k, r);
                if (p >= 0) g[static_cast<std::size_t>(p)] += factor * state_.lambda_decay(k, r);
            }
        }
    }

private:
    const decay_network& state_;
    const level_classes& classes_;
    const rates_at_kt& rates_;
    const std::vector<network_link>& links_;
    const parameter_index& index_;
    std::vector<double> total_, up_sum_;
};

// --- All paths ---------------------------------------------------------------------------------
//
// The absorbing chain: transient states x (short-lived levels), sources s (long-lived levels) and
// absorbing columns c (long-lived levels and channels), with rates q. The rate of source s into c
// over all paths is R_sc = sum_y q_sy beta_c(y), beta_c(y) the probability that a nucleus in y
// ends in c (1 or 0 for an absorbing y); for transient states beta = M^-1 Q_TC, M = D_T - Q_TT.
// With a_s(x) = [Q_ST M^-1]_sx, the expected time in x per unit rate out of s:
//   dR_sc/dq_xy = a_s(x) (beta_c(y) - beta_c(x))   for x transient,
//   dR_sc/dq_sy = beta_c(y)                        for x = s, and 0 for another source.
// A gamma link moves its downward rate q_xy and its upward rate q_yx together, a channel only
// q_xr, so p dR/dp = (q_xy A(x) - q_yx A(y)) (beta_c(y) - beta_c(x)), with A(x) = a_s(x) for a
// transient x, 1 for x = s, 0 for the other sources and the channels: the net flow along the link
// times the change of the probability of ending in c.
//
// The chain obeys detailed balance, w_x q_xy = w_y q_yx with the Boltzmann weights
// w = g exp(-E / kT), and then a_s(x) = (w_x / w_s) beta_s(x) (M is symmetric in the weighted
// sense): the net flow is q_xy (w_x / w_s) (beta_s(x) - beta_s(y)), and everything follows from
// the absorption probabilities of one solve. They come from the very reduction the rates are
// computed with (reduce_transient_states, a state's outflow the sum of its rates to the states
// that remain: nothing subtracted): each removed row holds its state's next-step probabilities
// (scaled by a common factor in the balanced form), and
//   beta_c(x) = (P(x, c) + sum over later transient y of P(x, y) beta_c(y)) / sum of P(x, .),
// from the last state removed up, a sum of non-negative terms. A difference of two probabilities
// near 1 is taken between their complements (the sums of the other columns' probabilities), so
// that it keeps its digits too. Where w_x / w_s leaves the range of a double (a low kT), the net
// flow is formed from logarithms.
class all_paths_adjoint {
public:
    // `chain` is working memory (its former contents are not read).
    all_paths_adjoint(const decay_network& state, const level_classes& classes, const rates_at_kt& rates,
                      const std::vector<network_link>& links, absorbing_chain& chain)
        : links_(links), kt_(rates.kt), source_level_(classes.long_lived) {
        energy_.assign(static_cast<std::size_t>(state.number_levels) + 1, 0.0);
        weight_.assign(energy_.size(), 0.0);
        for (int level = 1; level <= state.number_levels; ++level) {
            energy_[static_cast<std::size_t>(level)] = state.e_level(level);
            weight_[static_cast<std::size_t>(level)] = state.g_level(level);
        }
        fill_absorbing_chain(state, classes, rates, chain);
        reduce_transient_states(chain);
        transient_ = chain.transient;
        sources_ = chain.sources;
        absorbing_ = chain.columns - transient_;  // long-lived, channels, the dead end
        channels_ = state.number_reaction_types;
        // The state of each level: transient a, source transient + b; -1 for a level in neither.
        state_of_.assign(static_cast<std::size_t>(state.number_levels) + 1, -1);
        for (int a = 0; a < transient_; ++a)
            state_of_[static_cast<std::size_t>(classes.short_lived[static_cast<std::size_t>(transient_ - 1 - a)])] = a;
        for (int b = 0; b < sources_; ++b)
            state_of_[static_cast<std::size_t>(classes.long_lived[static_cast<std::size_t>(b)])] = transient_ + b;
        link_states(state);
        absorption(chain);
    }

    // The numerators of source b into absorbing column c (0..sources - 1: long-lived levels,
    // then the channels).
    void numerators(int b, int c, std::vector<double>& g) {
        const std::size_t count = links_.size();
        g.resize(count);
        if (b != net_source_) net_flows(b);
        // beta_c and its complement over every state: transient, long-lived, channel; and the
        // state of the links in neither class (whose net flow is 0).
        const int states = transient_ + sources_ + channels_;
        column_.resize(static_cast<std::size_t>(states) + 1);
        column_complement_.resize(column_.size());
        for (int y = 0; y < states; ++y) {
            column_[static_cast<std::size_t>(y)] = probability(c, y);
            column_complement_[static_cast<std::size_t>(y)] = complement(c, y);
        }
        column_[static_cast<std::size_t>(states)] = 0.0;
        column_complement_[static_cast<std::size_t>(states)] = 1.0;
        column_numerators(g.data(), net_.data(), from_.data(), to_.data(), column_.data(), column_complement_.data(),
                          count);
    }

private:
    // The net flows out of source b along every link, per unit weight of the source.
    void net_flows(int b) {
        const std::size_t count = links_.size();
        const int source_level = source_level_[static_cast<std::size_t>(b)];
        const double source_energy = energy_[static_cast<std::size_t>(source_level)];
        const double source_g = weight_[static_cast<std::size_t>(source_level)];
        ratio_.resize(energy_.size());
        for (std::size_t level = 1; level < energy_.size(); ++level)
            ratio_[level] = (weight_[level] / source_g) * std::exp((source_energy - energy_[level]) / kt_);
        net_.assign(count, 0.0);
        const int none = transient_ + sources_ + channels_;
        for (std::size_t p = 0; p < count; ++p) {
            const int x = from_[p], y = to_[p];
            if (x == none) continue;
            const std::size_t level = static_cast<std::size_t>(links_[p].from);
            const double d = difference(b, y, x);  // beta_s(x) - beta_s(y)
            if (d == 0) continue;
            const double flow = down_[p] * ratio_[level];
            if (std::isfinite(flow)) {
                net_[p] = flow * d;
            } else {
                const double log_ratio = std::log(weight_[level] / source_g) + (source_energy - energy_[level]) / kt_;
                const double size = std::exp(std::log(down_[p]) + log_ratio + std::log(std::fabs(d)));
                net_[p] = d > 0 ? size : -size;
            }
        }
        net_source_ = b;
    }

    // Absorbing column of state y (a source or a channel column), or -1 for a transient one.
    int absorbing_column(int y) const { return y < transient_ ? -1 : y - transient_; }
    // beta_c(y) and its complement 1 - beta_c(y).
    double probability(int c, int y) const {
        if (y < transient_) return beta_[index(y, c)];
        return absorbing_column(y) == c ? 1.0 : 0.0;
    }
    double complement(int c, int y) const {
        if (y < transient_) return complement_[index(y, c)];
        return absorbing_column(y) == c ? 0.0 : 1.0;
    }
    // beta_c(y) - beta_c(x) for any two states, a difference of two probabilities near 1 taken
    // between their complements.
    double difference(int c, int x, int y) const {
        const double px = probability(c, x), py = probability(c, y);
        if (px + py <= 1) return py - px;
        return complement(c, x) - complement(c, y);
    }
    std::size_t index(int x, int c) const {
        return static_cast<std::size_t>(x) * static_cast<std::size_t>(absorbing_) + static_cast<std::size_t>(c);
    }

    // The states each link joins (a channel as the state transient + its absorbing column) and its
    // downward or partial rate.
    void link_states(const decay_network& state) {
        const std::size_t count = links_.size();
        const int none = transient_ + sources_ + channels_;
        from_.assign(count, none);
        to_.assign(count, none);
        down_.assign(count, 0.0);
        for (std::size_t p = 0; p < count; ++p) {
            const network_link& link = links_[p];
            const int x = state_of_[static_cast<std::size_t>(link.from)];
            if (x < 0) continue;
            if (link.is_gamma()) {
                const int y = state_of_[static_cast<std::size_t>(link.to)];
                if (y < 0) continue;
                from_[p] = x;
                to_[p] = y;
                down_[p] = state.lambda_transition(link.from, link.to);
            } else {
                if (link.channel > channels_) continue;
                from_[p] = x;
                to_[p] = transient_ + sources_ + link.channel - 1;
                down_[p] = state.lambda_decay(link.from, link.channel);
            }
        }
    }

    // beta_c(x) from the reduced rows, from the last state removed up; a state with no way out
    // ends in the dead end.
    void absorption(const absorbing_chain& chain) {
        beta_.assign(static_cast<std::size_t>(transient_) * static_cast<std::size_t>(absorbing_), 0.0);
        complement_.assign(beta_.size(), 0.0);
        std::vector<double> prefix(static_cast<std::size_t>(absorbing_) + 1), suffix(prefix.size());
        for (int x = transient_ - 1; x >= 0; --x) {
            double* beta = &beta_[index(x, 0)];
            const double* row = chain.row(x);
            double out = 0.0;
            for (int j = x + 1; j < chain.columns; ++j) out = out + row[j];
            if (!(out > 0)) {
                beta[absorbing_ - 1] = 1.0;
            } else {
                for (int c = 0; c < absorbing_; ++c) beta[c] = row[transient_ + c];
                for (int y = x + 1; y < transient_; ++y)
                    if (row[y] != 0) add_scaled(beta, &beta_[index(y, 0)], row[y], absorbing_);
                for (int c = 0; c < absorbing_; ++c) beta[c] = beta[c] / out;
            }
            prefix[0] = 0.0;
            for (int c = 0; c < absorbing_; ++c)
                prefix[static_cast<std::size_t>(c) + 1] = prefix[static_cast<std::size_t>(c)] + beta[c];
            suffix[static_cast<std::size_t>(absorbing_)] = 0.0;
            for (int c = absorbing_ - 1; c >= 0; --c)
                suffix[static_cast<std::size_t>(c)] = suffix[static_cast<std::size_t>(c) + 1] + beta[c];
            double* complement = &complement_[index(x, 0)];
            for (int c = 0; c < absorbing_; ++c)
                complement[c] = prefix[static_cast<std::size_t>(c)] + suffix[static_cast<std::size_t>(c) + 1];
        }
    }

    const std::vector<network_link>& links_;
    double kt_ = 0;
    std::vector<int> source_level_;
    std::vector<double> energy_, weight_;  // E and g of each level
    int transient_ = 0, sources_ = 0, absorbing_ = 0, channels_ = 0;
    std::vector<int> state_of_, from_, to_;
    std::vector<double> down_, beta_, complement_;
    int net_source_ = -1;
    std::vector<double> net_, ratio_, column_, column_complement_;
};

// --- The nucleus -------------------------------------------------------------------------------
//
// N(A, B, DF, DS) of the pair F (fast) and S (slow), homogeneous of degree one, so that
// A dN/dA + B dN/dB + DF dN/dDF + DS dN/dDS = N and its elasticity to p is the sum of the
// component rates' elasticities weighted by X dN/dX / N:
//   two-state bound B DF / (DF + A) + DS:  A dN/dA = -A B DF / (DF + A)^2, B dN/dB = B DF / (DF + A),
//                                          DF dN/dDF = A B DF / (DF + A)^2, DS dN/dDS = DS;
//   equilibrium (DF B + DS A) / (A + B):   A dN/dA = A B (DS - DF) / (A + B)^2 = -B dN/dB,
//                                          DF dN/dDF = DF B / (A + B), DS dN/dDS = DS A / (A + B);
// the branch the minimum took. One long-lived level: N is its total decay rate.
struct nucleus_weights {
    double a = 0, b = 0, df = 0, ds = 0;
};

nucleus_weights pair_weights(double a, double b, double df, double ds, const nucleus_rates& n) {
    nucleus_weights w;
    const bool bound = !takes_equilibrium(n.two_state_bound, n.equilibrium);
    if (bound) {
        const double sum = df + a;
        const double cross = a * b * df / (sum * sum);
        w.a = -cross;
        w.b = b * df / sum;
        w.df = cross;
        w.ds = ds;
    } else {
        const double sum = a + b;
        const double cross = a * b * (ds - df) / (sum * sum);
        w.a = cross;
        w.b = -cross;
        w.df = df * b / sum;
        w.ds = ds * a / sum;
    }
    return w;
}

}  // namespace

namespace {

// The rates of one temperature by one method, computed with the library's own functions, and the
// tables of that method.
struct computed_method_rates {
    rate_workspace workspace;
    rates_at_kt rates;
    const level_classes* classes = nullptr;
    const table2d<double>* transition = nullptr;
    const table2d<double>* decay = nullptr;
    const nucleus_rates* nucleus = nullptr;

    computed_method_rates(const decay_network& state, double kt, rate_method method) {
        size_rates(state, rates, method == rate_method::all_paths);
        rates.kt = kt;
        compute_thermal_excitation(state, rates, workspace);
        classes = &plan_for(state, rates).classes;
        if (method == rate_method::two_step) {
            compute_effective_rates(state, rates, workspace.path_sums);
            compute_effective_decay_rate(state, *classes, rates);
            transition = &rates.lambda_transition_effective;
            decay = &rates.lambda_decay_effective;
            nucleus = &rates.nucleus;
        } else {
            compute_all_paths_rates(state, *classes, rates, workspace.chain);
            transition = &rates.all_paths.lambda_transition_effective;
            decay = &rates.all_paths.lambda_decay_effective;
            nucleus = &rates.all_paths.nucleus;
        }
    }
    double of(const rate_key& key) const {
        if (key.from == 0) return nucleus->effective;
        return key.channel != 0 ? (*decay)(key.from, key.channel) : (*transition)(key.from, key.to);
    }
};

}  // namespace

double effective_rate(const decay_network& state, const rate_key& key, double kt) {
    const computed_method_rates computed(state, kt, key.method);
    const std::vector<rate_key> keys = rate_keys(state, *computed.classes, key.method);
    for (const rate_key& k : keys)
        if (k.from == key.from && k.to == key.to && k.channel == key.channel) return computed.of(key);
    return not_a_number;
}

std::vector<rate_key> effective_rate_keys(const decay_network& state, rate_method method) {
    return rate_keys(state, classify_levels(state), method);
}

void for_each_sensitivity(const decay_network& state, const std::vector<network_link>& links, double kt,
                          rate_method method, const std::vector<rate_key>& keys,
                          const std::function<void(const rate_sensitivity&)>& take) {
    computed_method_rates computed(state, kt, method);
    const level_classes& classes = *computed.classes;
    const table2d<double>& transition = *computed.transition;
    const table2d<double>& decay = *computed.decay;
    const parameter_index index(state, links);

    std::unique_ptr<two_step_adjoint> two_step;
    std::unique_ptr<all_paths_adjoint> all_paths;
    if (method == rate_method::two_step)
        two_step = std::make_unique<two_step_adjoint>(state, classes, computed.rates, links, index);
    else
        all_paths =
            std::make_unique<all_paths_adjoint>(state, classes, computed.rates, links, computed.workspace.chain);
    const auto& long_lived = classes.long_lived;
    auto column_of = [&](int level) {
        for (std::size_t b = 0; b < long_lived.size(); ++b)
            if (long_lived[b] == level) return static_cast<int>(b);
        return -1;
    };
    // The numerators p dR/dp of a transition (channel 0) or a decay into g.
    auto component = [&](int from, int to, int channel, std::vector<double>& g) {
        if (two_step) {
            two_step->numerators(from, to, channel, g);
            return;
        }
        const int column = channel != 0 ? static_cast<int>(long_lived.size()) + channel - 1 : column_of(to);
        all_paths->numerators(column_of(from), column, g);
    };

    rate_sensitivity s;
    std::vector<double> part;
    for (const rate_key& key : keys) {
        s.key = key;
        s.rate = computed.of(key);
        std::vector<double>& g = s.elasticity;
        if (key.from != 0) {
            component(key.from, key.to, key.channel, g);
        } else {
            g.assign(links.size(), 0.0);
            // part holds rate x elasticity of a component rate; the nucleus takes the component's
            // weight X dN/dX times its elasticity.
            auto add = [&](int from, int to, int channel, double weight, double rate) {
                if (weight == 0 || rate == 0) return;
                component(from, to, channel, part);
                const double scale = weight / rate;
                for (std::size_t p = 0; p < g.size(); ++p) g[p] = part[p] * scale + g[p];
            };
            const int channels = state.number_reaction_types;
            const nucleus_members members = nucleus_members_of(state, long_lived);
            if (members.pair()) {
                const int fast = members.fast, slow = members.slow;
                double df = 0.0, ds = 0.0;
                for (int r = 1; r <= channels; ++r) df = df + decay(fast, r);
                for (int r = 1; r <= channels; ++r) ds = ds + decay(slow, r);
                const double a = transition(fast, slow), b = transition(slow, fast);
                const nucleus_weights w = pair_weights(a, b, df, ds, *computed.nucleus);
                add(fast, slow, 0, w.a, a);
                add(slow, fast, 0, w.b, b);
                for (int r = 1; r <= channels; ++r) {
                    add(fast, 0, r, df != 0 ? w.df * decay(fast, r) / df : 0.0, decay(fast, r));
                    add(slow, 0, r, ds != 0 ? w.ds * decay(slow, r) / ds : 0.0, decay(slow, r));
                }
            } else {
                for (int r = 1; r <= channels; ++r) {
                    const double d = decay(members.single, r);
                    add(members.single, 0, r, d, d);
                }
            }
        }
        finish(s);
        take(s);
    }
}

std::vector<rate_sensitivity> compute_sensitivities(const decay_network& state, const std::vector<network_link>& links,
                                                    double kt, rate_method method) {
    std::vector<rate_sensitivity> out;
    for_each_sensitivity(state, links, kt, method, effective_rate_keys(state, method),
                         [&out](const rate_sensitivity& s) { out.push_back(s); });
    return out;
}

estimate_share share_on_estimates(const rate_sensitivity& s, const std::vector<network_link>& links) {
    estimate_share out;
    double all = 0.0, filled_in = 0.0, half_life = 0.0;
    for (std::size_t p = 0; p < s.elasticity.size() && p < links.size(); ++p) {
        const double e = s.elasticity[p];
        if (!std::isfinite(e)) continue;
        all = all + std::fabs(e);
        if (links[p].provenance == link_provenance::estimated) filled_in = filled_in + std::fabs(e);
        if (links[p].provenance == link_provenance::half_life_estimated) half_life = half_life + std::fabs(e);
        if (rests_on_estimate(links[p].provenance)) out.net = out.net + e;
    }
    if (all > 0) {
        out.estimated = filled_in / all;
        out.half_life_estimated = half_life / all;
        // Each part is at most its sum of sizes over all of them; the sum of the two is kept in [0, 1]
        // against rounding.
        out.share = std::min(1.0, (filled_in + half_life) / all);
    }
    return out;
}

double estimated_share(const rate_sensitivity& s, const std::vector<network_link>& links) {
    return share_on_estimates(s, links).share;
}

link_perturbation::link_perturbation(decay_network& state, const network_link& link, double factor)
    : state_(state), level_(link.from), lambda_(state.lambda(link.from)) {
    state.revise();
    const int n = state.number_levels, channels = state.number_reaction_types, k = level_;
    for (int j = 1; j <= n; ++j) {
        gamma_.push_back(state.lambda_transition(k, j));
        transition_.push_back(state.transition(k, j));
    }
    for (int r = 1; r <= channels; ++r) {
        decay_.push_back(state.lambda_decay(k, r));
        branching_.push_back(state.decay(k, r));
    }
    const double before = partial_total(state, k);
    if (link.is_gamma())
        state.lambda_transition(k, link.to) = state.lambda_transition(k, link.to) * factor;
    else
        state.lambda_decay(k, link.channel) = state.lambda_decay(k, link.channel) * factor;
    const double after = partial_total(state, k);
    const double ratio = before / after;  // T_old / T_new
    state.lambda(k) = state.lambda(k) / ratio;
    for (int j = 1; j <= n; ++j) {
        state.transition(k, j) = state.transition(k, j) * ratio;
        if (link.is_gamma() && j == link.to) state.transition(k, j) = state.transition(k, j) * factor;
    }
    for (int r = 1; r <= channels; ++r) {
        state.decay(k, r) = state.decay(k, r) * ratio;
        if (!link.is_gamma() && r == link.channel) state.decay(k, r) = state.decay(k, r) * factor;
    }
}

link_perturbation::~link_perturbation() {
    state_.revise();
    const int n = state_.number_levels, channels = state_.number_reaction_types, k = level_;
    state_.lambda(k) = lambda_;
    for (int j = 1; j <= n; ++j) {
        state_.lambda_transition(k, j) = gamma_[static_cast<std::size_t>(j - 1)];
        state_.transition(k, j) = transition_[static_cast<std::size_t>(j - 1)];
    }
    for (int r = 1; r <= channels; ++r) {
        state_.lambda_decay(k, r) = decay_[static_cast<std::size_t>(r - 1)];
        state_.decay(k, r) = branching_[static_cast<std::size_t>(r - 1)];
    }
}

}  // namespace isorates
