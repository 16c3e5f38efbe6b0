#include "rates/effective_rates.hpp"

#include <cmath>
#include <vector>

#include "platform/platform.hpp"
#include "rates/all_paths.hpp"
#include "rates/nucleus_pair.hpp"
#include "rates/rate_plan.hpp"
#include "rates/rate_workspace.hpp"
#include "rates/thermal_excitation.hpp"

namespace isorates {

namespace {

// acc[t] = (weight x cascade[t]) x factor + acc[t] for t = 0..count-1: one intermediate level's
// contribution to the onward sums of every higher short-lived level, toward one target. Each sum
// is advanced by one term in its own order, so the lanes of a vector register are independent;
// the wider registers of newer processors give the same bits (no fused multiply-add is formed).
ISORATES_VECTOR_CLONES void add_cascade_terms(double* __restrict acc, const double* __restrict cascade, double weight,
                                              double factor, int count) {
    for (int t = 0; t < count; ++t) acc[t] = weight * cascade[t] * factor + acc[t];
}

// The same for four consecutive intermediate levels b..b+3 at once, for the levels a >= b + 4 that
// all four reach: acc[t] gets the term of level b, then b+1, b+2, b+3, exactly the order of four
// calls of add_cascade_terms, with one load and one store of each sum instead of four.
// cascade_q[t] is the cascade entry of intermediate level b+q toward level b + 4 + t.
ISORATES_VECTOR_CLONES void add_cascade_terms4(double* __restrict acc, const double* __restrict cascade0,
                                               const double* __restrict cascade1, const double* __restrict cascade2,
                                               const double* __restrict cascade3, const double* weight,
                                               const double* factor, int count) {
    const double w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3];
    const double f0 = factor[0], f1 = factor[1], f2 = factor[2], f3 = factor[3];
    for (int t = 0; t < count; ++t) {
        double sum = w0 * cascade0[t] * f0 + acc[t];
        sum = w1 * cascade1[t] * f1 + sum;
        sum = w2 * cascade2[t] * f2 + sum;
        acc[t] = w3 * cascade3[t] * f3 + sum;
    }
}

}  // namespace

namespace {

// Working space of the path sums, kept per thread from one temperature to the next.
// Which brackets are needed. With bounded factors a bracket enters a sum only where some
// long-lived level excites short-lived level k (lambda_kt(i, k) != 0), and the onward sums need to
// run only up to the highest such level; returns that level's short-lived number (-1: none).
// Without bounded factors a zero rate times an infinite bracket is not a number, so every
// bracket is needed.
int mark_needed_levels(const rate_plan& plan, const table2d<double>& excitation, bool bounded, path_sum_space& space) {
    const auto& long_lived = plan.classes.long_lived;
    const auto& short_lived = plan.classes.short_lived;
    const int short_count = plan.short_count;
    space.needed.assign(static_cast<std::size_t>(short_count), bounded ? 0 : 1);
    if (!bounded) return short_count - 1;
    int last_needed = -1;
    for (int a = 0; a < short_count; ++a) {
        const int k = short_lived[static_cast<std::size_t>(a)];
        for (int i : long_lived)
            if (excitation(i, k) != 0) {
                space.needed[static_cast<std::size_t>(a)] = 1;
                last_needed = a;
                break;
            }
    }
    return last_needed;
}

// The onward sums, for every short-lived level a = k up to last_needed and every column c:
//   onward(k, c) = sum over short-lived l < k, ascending, of b(l, c) b(k, l) s(l),
// stored as onward[c * short_count + a]. Each intermediate level l adds its term to the sums of
// all higher levels at once (four levels l per pass where the sums allow), which keeps every
// sum's own order of additions. Sums start at +0 and only ever add, so they are never -0: a term
// that is +-0 leaves them as they are, whether it is added or left out.
void onward_sums(const rate_plan& plan, const double* s, int last_needed, bool bounded, path_sum_space& space) {
    const auto& short_lived = plan.classes.short_lived;
    const int columns = plan.columns;
    const std::size_t stride = static_cast<std::size_t>(plan.short_count);
    space.onward.assign(static_cast<std::size_t>(columns) * stride, 0.0);
    int b = 0;
    for (; b + 4 <= last_needed; b += 4) {
        const double* cascade[4];
        double factor[4];
        for (int q = 0; q < 4; ++q) {
            cascade[q] = &plan.cascade[plan.cascade_start[static_cast<std::size_t>(b + q)]];
            factor[q] = s[short_lived[static_cast<std::size_t>(b + q)]];
        }
        for (int c = 0; c < columns; ++c) {
            double weight[4];
            bool all_zero = true;
            for (int q = 0; q < 4; ++q) {
                weight[q] = plan.branch[static_cast<std::size_t>(b + q) * static_cast<std::size_t>(columns) +
                                        static_cast<std::size_t>(c)];
                all_zero = all_zero && weight[q] == 0;
            }
            if (all_zero && bounded) continue;
            double* acc = &space.onward[static_cast<std::size_t>(c) * stride];
            // Levels b + 1..b + 3 are reached by only some of the four.
            for (int a = b + 1; a <= b + 3; ++a)
                for (int q = 0; q < 4 && b + q < a; ++q)
                    acc[a] = weight[q] * cascade[q][a - (b + q) - 1] * factor[q] + acc[a];
            add_cascade_terms4(acc + b + 4, cascade[0] + 3, cascade[1] + 2, cascade[2] + 1, cascade[3], weight, factor,
                               last_needed - (b + 3));
        }
    }
    for (; b < last_needed; ++b) {
        const double sl = s[short_lived[static_cast<std::size_t>(b)]];
        const double* cascade = &plan.cascade[plan.cascade_start[static_cast<std::size_t>(b)]];
        const double* weights = &plan.branch[static_cast<std::size_t>(b) * static_cast<std::size_t>(columns)];
        const int count = last_needed - b;  // levels a = b + 1..last_needed
        for (int c = 0; c < columns; ++c) {
            const double weight = weights[c];
            if (weight == 0 && bounded) continue;
            add_cascade_terms(&space.onward[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(b) + 1],
                              cascade, weight, sl, count);
        }
    }
}

// The brackets of the needed levels: bracket(k, c) = s(k) b(k, c) + onward(k, c), stored as
// bracket[a * columns + c].
void brackets(const rate_plan& plan, const double* s, int last_needed, path_sum_space& space) {
    const auto& short_lived = plan.classes.short_lived;
    const int columns = plan.columns;
    const std::size_t stride = static_cast<std::size_t>(plan.short_count);
    space.bracket.assign(stride * static_cast<std::size_t>(columns), 0.0);
    for (int a = 0; a <= last_needed; ++a) {
        if (!space.needed[static_cast<std::size_t>(a)]) continue;
        const double sk = s[short_lived[static_cast<std::size_t>(a)]];
        const double* own = &plan.branch[static_cast<std::size_t>(a) * static_cast<std::size_t>(columns)];
        double* out = &space.bracket[static_cast<std::size_t>(a) * static_cast<std::size_t>(columns)];
        for (int c = 0; c < columns; ++c)
            out[c] = sk * own[c] + space.onward[static_cast<std::size_t>(c) * stride + static_cast<std::size_t>(a)];
    }
}

// The sums into the tables, for each long-lived source level i:
//   via(i, c) = sum over short-lived k, ascending, of bracket(k, c) lambda_kt(i, k),
//   lambda_transition_effective(i, j) = (lambda_transition(i, j) + lambda_kt(i, j)) + via(i, j),
//   lambda_decay_effective(i, r) = lambda_decay(i, r) + via(i, r).
// A term whose excitation rate is 0 is left out where the bracket is known to be finite.
void sums_into_tables(const decay_network& state, const rate_plan& plan, const table2d<double>& excitation,
                      int last_needed, bool bounded, path_sum_space& space, rates_at_kt& rates) {
    const auto& long_lived = plan.classes.long_lived;
    const auto& short_lived = plan.classes.short_lived;
    const int columns = plan.columns, long_count = plan.long_count;
    space.via.resize(static_cast<std::size_t>(columns));
    for (int i : long_lived) {
        std::fill(space.via.begin(), space.via.end(), 0.0);
        double* acc = space.via.data();
        const double* up = excitation.row(i);
        for (int a = 0; a <= last_needed; ++a) {
            const double rate = up[short_lived[static_cast<std::size_t>(a)]];
            if (rate == 0 && bounded) continue;
            const double* w = &space.bracket[static_cast<std::size_t>(a) * static_cast<std::size_t>(columns)];
            for (int c = 0; c < columns; ++c) acc[c] = w[c] * rate + acc[c];
        }
        double* transition_out = rates.lambda_transition_effective.row(i);
        const double* gamma = state.lambda_transition.row(i);
        for (int c = 0; c < long_count; ++c) {
            const int j = long_lived[static_cast<std::size_t>(c)];
            if (j == i) continue;
            const double direct = gamma[j] + up[j];
            transition_out[j] = direct + acc[c];
        }
        double* decay_out = rates.lambda_decay_effective.row(i);
        const double* partial = state.lambda_decay.row(i);
        for (int r = 1; r <= state.number_reaction_types; ++r) decay_out[r] = partial[r] + acc[long_count + r - 1];
    }
}

}  // namespace

// Effective rates through at most two short-lived levels k and l < k. The paths out of level k
// toward each target column c (a long-lived level j or a channel r) are the same for every
// long-lived source level:
//   bracket(k, c) = s(k) b(k, c) + sum over short-lived l < k of b(l, c) b(k, l) s(l),
// the sum taken in ascending l. They are formed once per temperature; each source level then sums
// its excitation rates times the brackets. A term with a zero factor is left out only where every
// other factor is known to be finite: then it is a zero, and a zero added to a sum that started at
// +0 changes nothing.
void compute_effective_rates(const decay_network& state, rates_at_kt& rates, path_sum_space& space) {
    // The plan's own classes, made by the same test, go with its packed tables.
    const rate_plan& plan = plan_for(state, rates);
    const double* s = rates.stellar_renormalization_factor.data();
    const table2d<double>& excitation = rates.lambda_kt;
    if (rates.cleared_for != &plan) {
        rates.lambda_transition_effective.fill(0.0);
        rates.lambda_decay_effective.fill(0.0);
    }
    if (plan.long_count == 0) return;

    bool bounded = plan.branchings_bounded;
    for (int a = 0; a < plan.short_count && bounded; ++a)
        if (!(std::fabs(s[plan.classes.short_lived[static_cast<std::size_t>(a)]]) <= safe_magnitude)) bounded = false;

    const int last_needed = mark_needed_levels(plan, excitation, bounded, space);
    onward_sums(plan, s, last_needed, bounded, space);
    brackets(plan, s, last_needed, space);
    sums_into_tables(state, plan, excitation, last_needed, bounded, space, rates);
}

void compute_effective_decay_rate(const decay_network& state, const level_classes& classes, rates_at_kt& rates) {
    const nucleus_rate_result result =
        nucleus_decay_rates(state, classes, rates.lambda_transition_effective, rates.lambda_decay_effective);
    rates.nucleus = result.rates;
    rates.negative_discriminant = result.negative_discriminant;
    rates.no_long_lived_level = result.no_long_lived_level;
}

namespace {

double total_decay(const table2d<double>& decay_effective, int level, int channels) {
    double sum = 0.0;
    const double* row = decay_effective.row(level);
    for (int r = 1; r <= channels; ++r) sum = sum + row[r];
    return sum;
}

// The two estimates of the pair and the smaller one. An estimate that is not a number (A = 0
// makes B / A infinite or not a number) yields to the other.
void pair_estimates(double a, double b, double df, double ds, nucleus_rates& out) {
    const double ratio = b / a;
    out.two_state_bound = b * df / (df + a) + ds;
    out.equilibrium = (df * ratio + ds) / (1 + ratio);
    out.effective = takes_equilibrium(out.two_state_bound, out.equilibrium) ? out.equilibrium : out.two_state_bound;
}

// The eigen-rates of the 2 x 2 rate matrix, with trace sum = A + DF + B + DS and determinant
// prod = (B + DS)(A + DF) - B A: the roots sum/2 -+ w, w = sqrt(sum^2/4 - prod). Without
// rounding the discriminant is (A + DF - B - DS)^2 / 4 + A B >= 0; when rounding makes it
// negative, both modes are taken as the mean sum / 2 and the caller is told. The fast mode is
// sum/2 + w. The slow mode as sum/2 - w cancels when the modes are orders of magnitude apart (a
// ground state and an isomer) and is then pure rounding noise; the product of the two modes is
// the determinant B DF + A DS + DS DF, a sum of non-negative terms, so slow = determinant / fast
// loses nothing. Only where the fast mode is zero, infinite or not a number do the roots stand.
bool pair_eigen_rates(double a, double b, double df, double ds, nucleus_rates& out) {
    const double sum = a + df + b + ds;
    const double prod = (b + ds) * (a + df) - b * a;
    const double disc = sum * sum / 4 - prod;
    if (disc < 0) {
        out.slow = sum / 2;
        out.fast = sum / 2;
        return false;
    }
    const double w = std::sqrt(disc);
    const double root1 = w - sum / 2;
    const double root2 = -(sum / 2) - w;
    // The larger of the negated roots is the fast mode; where e1 is not a number (an infinite or
    // not-a-number rate) e2 is taken, so that the choice never depends on a comparison with NaN.
    const double e1 = -root1, e2 = -root2;
    out.fast = (e2 > e1 || std::isnan(e1)) ? e2 : e1;
    if (std::isfinite(out.fast) && out.fast > 0)
        out.slow = ((b * df + a * ds) + ds * df) / out.fast;
    else
        out.slow = (e1 > e2 || std::isnan(e1)) ? e2 : e1;
    return true;
}

}  // namespace

// The pair is the first two long-lived levels in ascending order; of the two, the one with the
// larger decay constant is F (the second one found when they are equal). Further long-lived
// levels have tables of their own but no say in the nucleus' rates.
nucleus_rate_result nucleus_decay_rates(const decay_network& state, const level_classes& classes,
                                        const table2d<double>& transition_effective,
                                        const table2d<double>& decay_effective) {
    nucleus_rate_result result;
    const int channels = state.number_reaction_types;
    const auto& long_lived = classes.long_lived;
    const nucleus_members members = nucleus_members_of(state, long_lived);
    if (members.pair()) {
        const int fast = members.fast, slow = members.slow;
        const double a = transition_effective(fast, slow);
        const double b = transition_effective(slow, fast);
        const double df = total_decay(decay_effective, fast, channels);
        const double ds = total_decay(decay_effective, slow, channels);
        pair_estimates(a, b, df, ds, result.rates);
        result.negative_discriminant = !pair_eigen_rates(a, b, df, ds, result.rates);
    } else if (members.single != 0) {
        // One long-lived level (or only one found by the strict test): its own total decay rate.
        const double total = total_decay(decay_effective, members.single, channels);
        result.rates = {total, total, total, total, total};
    } else if (state.number_isomers <= 0) {
        result.no_long_lived_level = true;
    }
    return result;
}

level_classes classify_levels(const decay_network& state) {
    level_classes classes;
    // A level whose decay constant is not a number is neither: it is no source or target and no
    // step of a path.
    for (int i = 1; i <= state.number_levels; ++i) {
        if (is_long_lived(state, i))
            classes.long_lived.push_back(i);
        else if (is_short_lived(state, i))
            classes.short_lived.push_back(i);
    }
    return classes;
}

void size_rates(const decay_network& state, rates_at_kt& rates, bool with_all_paths) {
    rates.with_all_paths = with_all_paths;
    const int n = state.number_levels, channels = state.number_reaction_types;
    rates.lambda_kt = table2d<double>(1, n, 1, n, 0.0);
    rates.stellar_renormalization_factor = table1d<double>(1, n);
    rates.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    rates.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    rates.cleared_for = nullptr;
    rates.fresh_tables = true;
}

void compute_rates(const decay_network& state, rates_at_kt& rates, rate_workspace& workspace) {
    compute_thermal_excitation(state, rates, workspace);
    const level_classes& classes = plan_for(state, rates).classes;
    compute_effective_rates(state, rates, workspace.path_sums);
    compute_effective_decay_rate(state, classes, rates);
    if (rates.with_all_paths) compute_all_paths_rates(state, classes, rates, workspace.chain);
}

void compute_rates(const decay_network& state, rates_at_kt& rates) {
    rate_workspace workspace;
    compute_rates(state, rates, workspace);
}

}  // namespace isorates
