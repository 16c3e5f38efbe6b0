#include "rates/effective_rates.hpp"

#include <cmath>
#include <vector>

#include "rates/all_paths.hpp"
#include "rates/thermal_excitation.hpp"

namespace isorates {

namespace {

// Beyond this magnitude a bracket could overflow; below it, with every input finite, every bracket
// is finite, so a zero excitation rate times a bracket is a zero that changes no sum.
constexpr double safe_magnitude = 1e100;

// The paths out of short-lived level k toward each target column c (a long-lived level j or a
// channel r), the same for every long-lived source level:
//   bracket(k, c) = s(k) b(k, c) + sum over short-lived l < k of b(l, c) b(k, l) s(l).
// Targets are columns so that the sums of all targets advance together, each in its own order.

}  // namespace

void compute_effective_rates(const model_state& state, const level_classes& classes, rates_at_kt& rates) {
    const auto& long_lived = classes.long_lived;
    const auto& short_lived = classes.short_lived;
    const int channels = state.number_reaction_types;
    const int long_count = static_cast<int>(long_lived.size());
    const int short_count = static_cast<int>(short_lived.size());
    const int columns = long_count + channels;
    const double* s = rates.stellar_renormalization_factor.data();
    const table2d<double>& excitation = rates.lambda_kt;

    rates.lambda_transition_effective.fill(0.0);
    rates.lambda_decay_effective.fill(0.0);
    if (long_count == 0) return;

    // Branchings of the short-lived levels toward the target columns.
    std::vector<double> branch(static_cast<std::size_t>(short_count) * columns);
    bool inputs_bounded = true;
    for (int a = 0; a < short_count; ++a) {
        const int l = short_lived[a];
        double* row = &branch[static_cast<std::size_t>(a) * columns];
        for (int c = 0; c < long_count; ++c) row[c] = state.transition(l, long_lived[c]);
        for (int r = 1; r <= channels; ++r) row[long_count + r - 1] = state.decay(l, r);
        for (int c = 0; c < columns; ++c)
            if (!(std::fabs(row[c]) <= safe_magnitude)) inputs_bounded = false;
        if (!(std::fabs(s[l]) <= safe_magnitude)) inputs_bounded = false;
    }
    // Branchings among the short-lived levels are bounded too, or a bracket might overflow.
    for (int a = 0; a < short_count && inputs_bounded; ++a) {
        const double* row = state.transition.row(short_lived[a]);
        for (int b = 0; b < a; ++b)
            if (!(std::fabs(row[short_lived[b]]) <= safe_magnitude)) {
                inputs_bounded = false;
                break;
            }
    }
    // With bounded inputs a bracket is needed only where some long-lived level excites level k.
    std::vector<char> needed(static_cast<std::size_t>(short_count), inputs_bounded ? 0 : 1);
    if (inputs_bounded) {
        for (int a = 0; a < short_count; ++a)
            for (int i : long_lived)
                if (excitation(i, short_lived[a]) != 0) {
                    needed[a] = 1;
                    break;
                }
    }

    std::vector<double> bracket(static_cast<std::size_t>(short_count) * columns, 0.0);
    std::vector<double> onward(static_cast<std::size_t>(columns));
    for (int a = 0; a < short_count; ++a) {
        if (!needed[a]) continue;
        const int k = short_lived[a];
        const double* down = state.transition.row(k);
        std::fill(onward.begin(), onward.end(), 0.0);
        double* acc = onward.data();
        for (int b = 0; b < a; ++b) {
            const int l = short_lived[b];
            const double bkl = down[l];
            // A zero branching adds (0 x b) x s = +-0, which leaves every sum as it is, when the
            // factors are finite; the bound check above has made sure they are.
            if (bkl == 0 && inputs_bounded) continue;
            const double sl = s[l];
            const double* to = &branch[static_cast<std::size_t>(b) * columns];
            for (int c = 0; c < columns; ++c) acc[c] = to[c] * bkl * sl + acc[c];
        }
        const double sk = s[k];
        const double* own = &branch[static_cast<std::size_t>(a) * columns];
        double* out = &bracket[static_cast<std::size_t>(a) * columns];
        for (int c = 0; c < columns; ++c) out[c] = sk * own[c] + acc[c];
    }

    // Sum over the short-lived levels each long-lived source i can be excited to.
    std::vector<double> via(static_cast<std::size_t>(columns));
    for (int i : long_lived) {
        std::fill(via.begin(), via.end(), 0.0);
        double* acc = via.data();
        const double* up = excitation.row(i);
        for (int a = 0; a < short_count; ++a) {
            const double rate = up[short_lived[a]];
            if (rate == 0 && inputs_bounded) continue;  // bracket finite: the term is +-0
            const double* w = &bracket[static_cast<std::size_t>(a) * columns];
            for (int c = 0; c < columns; ++c) acc[c] = w[c] * rate + acc[c];
        }
        double* transition_out = rates.lambda_transition_effective.row(i);
        const double* gamma = state.lambda_transition.row(i);
        for (int c = 0; c < long_count; ++c) {
            const int j = long_lived[c];
            if (j == i) continue;
            const double direct = gamma[j] + up[j];
            transition_out[j] = direct + acc[c];
        }
        double* decay_out = rates.lambda_decay_effective.row(i);
        const double* partial = state.lambda_decay.row(i);
        for (int r = 1; r <= channels; ++r) decay_out[r] = partial[r] + acc[long_count + r - 1];
    }
}

void compute_effective_decay_rate(const model_state& state, const level_classes& classes, rates_at_kt& rates) {
    nucleus_decay_rates(state, classes, rates.lambda_transition_effective, rates.lambda_decay_effective,
                        rates.effective_decay_rate, rates.no_solution_to_dgl, rates.no_long_lived_level);
}

void nucleus_decay_rates(const model_state& state, const level_classes& classes,
                         const table2d<double>& transition_effective, const table2d<double>& decay_effective,
                         std::array<double, 6>& rate, bool& no_solution_to_dgl, bool& no_long_lived_level) {
    rate.fill(0.0);
    no_solution_to_dgl = false;
    no_long_lived_level = false;
    const int channels = state.number_reaction_types;
    auto total_decay = [&](int level) {
        double sum = 0.0;
        const double* row = decay_effective.row(level);
        for (int r = 1; r <= channels; ++r) sum = sum + row[r];
        return sum;
    };
    const auto& long_lived = classes.long_lived;

    if (state.number_isomers >= 2 && long_lived.size() >= 2) {
        const int p = long_lived[0], q = long_lived[1];
        const int fast = state.lambda(p) > state.lambda(q) ? p : q;
        const int slow = fast == p ? q : p;
        const double a = transition_effective(fast, slow);
        const double b = transition_effective(slow, fast);
        const double df = total_decay(fast);
        const double ds = total_decay(slow);
        const double ratio = b / a;
        rate[1] = b * df / (df + a) + ds;
        rate[2] = (df * ratio + ds) / (1 + ratio);
        rate[3] = (rate[1] > rate[2] || std::isnan(rate[1])) ? rate[2] : rate[1];
        const double sum = a + df + b + ds;
        const double prod = (b + ds) * (a + df) - b * a;
        const double disc = sum * sum / 4 - prod;
        if (disc < 0) {
            // Only rounding can make it negative; both modes then decay at the mean rate.
            no_solution_to_dgl = true;
            rate[4] = sum / 2;
            rate[5] = sum / 2;
        } else {
            const double w = std::sqrt(disc);
            const double root1 = w - sum / 2;
            const double root2 = -(sum / 2) - w;
            const double e1 = -root1, e2 = -root2;
            rate[4] = (e1 > e2 || std::isnan(e1)) ? e2 : e1;
            rate[5] = (e2 > e1 || std::isnan(e1)) ? e2 : e1;
        }
    } else if (state.number_isomers >= 1 && !long_lived.empty()) {
        // One long-lived level (or only one found by the strict test): its own total decay rate.
        rate.fill(total_decay(long_lived[0]));
        rate[0] = 0;
    } else if (state.number_isomers <= 0) {
        no_long_lived_level = true;
    }
}

void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates) {
    if (rates.no_solution_to_dgl) state.io.console(record().text("no solution to DGL").real(rates.kt));
    if (rates.no_long_lived_level) state.io.console(record().integer(0).integer(0).integer(state.number_isomers));
}

level_classes classify_levels(const model_state& state) {
    level_classes classes;
    for (int i = 1; i <= state.number_levels; ++i)
        (is_long_lived(state, i) ? classes.long_lived : classes.short_lived).push_back(i);
    return classes;
}

void size_rates(const model_state& state, rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    rates.lambda_kt = table2d<double>(1, n, 1, n, 0.0);
    rates.stellar_renormalization_factor = table1d<double>(1, n);
    rates.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    rates.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
}

void compute_rates(const model_state& state, rates_at_kt& rates) {
    compute_thermal_excitation(state, rates);
    const level_classes classes = classify_levels(state);
    compute_effective_rates(state, classes, rates);
    compute_effective_decay_rate(state, classes, rates);
    if (state.all_paths) compute_all_paths_rates(state, classes, rates);
}

namespace {

// Lends the model state's per-temperature fields to a rates_at_kt and takes them back.
struct borrowed_rates {
    model_state& state;
    rates_at_kt rates;
    explicit borrowed_rates(model_state& s) : state(s) {
        rates.kt = s.kt;
        rates.lambda_kt = std::move(s.lambda_kt);
        rates.stellar_renormalization_factor = std::move(s.stellar_renormalization_factor);
        rates.lambda_transition_effective = std::move(s.lambda_transition_effective);
        rates.lambda_decay_effective = std::move(s.lambda_decay_effective);
        rates.effective_decay_rate = s.effective_decay_rate;
    }
    ~borrowed_rates() {
        state.lambda_kt = std::move(rates.lambda_kt);
        state.stellar_renormalization_factor = std::move(rates.stellar_renormalization_factor);
        state.lambda_transition_effective = std::move(rates.lambda_transition_effective);
        state.lambda_decay_effective = std::move(rates.lambda_decay_effective);
        state.effective_decay_rate = rates.effective_decay_rate;
    }
};

}  // namespace

void calculate_rates(model_state& state) {
    rates_at_kt rates_out;
    {
        borrowed_rates borrowed(state);
        compute_rates(state, borrowed.rates);
        rates_out.no_solution_to_dgl = borrowed.rates.no_solution_to_dgl;
        rates_out.no_long_lived_level = borrowed.rates.no_long_lived_level;
        rates_out.kt = borrowed.rates.kt;
    }
    report_nucleus_rate_lines(state, rates_out);
}

void calculate_effective_decay_rate(model_state& state) {
    rates_at_kt rates_out;
    {
        borrowed_rates borrowed(state);
        compute_effective_decay_rate(state, classify_levels(state), borrowed.rates);
        rates_out.no_solution_to_dgl = borrowed.rates.no_solution_to_dgl;
        rates_out.no_long_lived_level = borrowed.rates.no_long_lived_level;
        rates_out.kt = borrowed.rates.kt;
    }
    report_nucleus_rate_lines(state, rates_out);
}

}  // namespace isorates
