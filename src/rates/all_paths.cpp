#include "rates/all_paths.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/platform.hpp"
#include "rates/effective_rates.hpp"
#include "rates/rate_plan.hpp"

namespace isorates {

// --- The chain of a level scheme ---------------------------------------------------------------

namespace {

// What the two ways of filling the chain share: the column of every level (short-lived levels
// first, highest first, the order of their removal; then the long-lived ones and the channels),
// and the sizes. A level in neither class (its decay constant is not a number) has no column and
// is no step of any path.
struct chain_layout {
    const std::vector<int>& long_lived;
    const std::vector<int>& short_lived;
    int long_count, short_count, channels, first_channel, columns;
    std::vector<int>& column;  // per level 1..n; -1: no column
};

chain_layout lay_out_chain(const decay_network& state, const level_classes& classes, absorbing_chain& chain) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    const int long_count = static_cast<int>(classes.long_lived.size());
    const int short_count = static_cast<int>(classes.short_lived.size());
    std::vector<int>& column = chain.scratch.column;
    column.assign(static_cast<std::size_t>(n) + 1, -1);
    for (int a = 0; a < short_count; ++a) column[classes.short_lived[short_count - 1 - a]] = a;
    for (int b = 0; b < long_count; ++b) column[classes.long_lived[b]] = short_count + b;
    const int first_channel = short_count + long_count;
    return {classes.long_lived, classes.short_lived,          long_count, short_count, channels,
            first_channel,      first_channel + channels + 1, column};
}

// Boltzmann weights w(l) = g(l) exp(-(E(l) - E_mid) / kT) relative to the middle of the levels'
// energies, when all of them stay within exp(+-300) of 1 (about 1e+-130): a flow then keeps the
// digits of its rate, and a product of two flows over a third stays far inside the range of a
// double. Every flow, every sum of a row's flows and every sum of paths must also stay finite, so
// the largest weight times the largest rate, times the number of columns squared, must stay below
// the largest double. False (no balanced form) otherwise.
bool balanced_weights(const decay_network& state, const chain_layout& layout, double largest_rate, double kt,
                      std::vector<double>& weight) {
    const int n = state.number_levels;
    if (!(kt > 0) || layout.short_count <= 0) return false;
    double lowest = 0, highest = 0;
    bool first = true;
    for (int l = 1; l <= n; ++l)
        if (layout.column[l] >= 0) {
            const double e = state.e_level(l);
            lowest = first ? e : std::min(lowest, e);
            highest = first ? e : std::max(highest, e);
            first = false;
        }
    if (!((highest - lowest) / kt <= 600)) return false;
    const double middle = 0.5 * (lowest + highest);
    weight.assign(static_cast<std::size_t>(n) + 1, 0.0);
    double largest_weight = 0;
    for (int l = 1; l <= n; ++l)
        if (layout.column[l] >= 0) {
            const double w = state.g_level(l) * std::exp(-(state.e_level(l) - middle) / kt);
            weight[static_cast<std::size_t>(l)] = w;
            if (!(w > 0 && w < 1e300)) return false;
            largest_weight = std::max(largest_weight, w);
        }
    const double columns = layout.columns;
    return largest_weight * largest_rate < 1e300 / (columns * columns);
}

}  // namespace

// The gamma rates of the balanced chain in its own layout, the same at every temperature: each
// flow is the Boltzmann weight of the higher of its two levels times one of them, so that a
// temperature only scales rows. Transient row a holds its rates down to the transient states after
// it (all of them lower levels) in down[down_start[a] ...]; every row (transient, then source)
// holds in to_long its gamma rate to or from each long-lived level, from the higher of the two
// down (0 where there is none, and onto the level itself), and in long_below how many of the
// long-lived levels lie below its own: those flows take the row's weight, the others the weight of
// the long-lived level.
struct balanced_chain_plan {
    int short_count = 0, long_count = 0;
    std::vector<std::size_t> down_start;
    std::vector<double> down;
    std::vector<double> to_long;
    std::vector<int> long_below;
    double largest_rate = 0;  // of every gamma rate and channel rate above (infinity if one is not a number)
};

std::shared_ptr<const balanced_chain_plan> make_balanced_chain_plan(const decay_network& state,
                                                                    const level_classes& classes) {
    auto plan = std::make_shared<balanced_chain_plan>();
    const auto& long_lived = classes.long_lived;
    const auto& short_lived = classes.short_lived;
    const int long_count = static_cast<int>(long_lived.size()), short_count = static_cast<int>(short_lived.size());
    plan->short_count = short_count;
    plan->long_count = long_count;
    // Transient state a is short-lived level short_lived[short_count - 1 - a]: highest first.
    auto level_of = [&](int a) { return short_lived[static_cast<std::size_t>(short_count - 1 - a)]; };
    plan->down_start.assign(static_cast<std::size_t>(short_count) + 1, 0);
    std::size_t at = 0;
    for (int a = 0; a < short_count; ++a) {
        plan->down_start[static_cast<std::size_t>(a)] = at;
        at += static_cast<std::size_t>(short_count - 1 - a);
    }
    plan->down_start[static_cast<std::size_t>(short_count)] = at;
    plan->down.resize(at);
    for (int a = 0; a < short_count; ++a) {
        const double* rate_down = state.lambda_transition.row(level_of(a));
        double* out = plan->down.data() + plan->down_start[static_cast<std::size_t>(a)];
        for (int t = a + 1; t < short_count; ++t) out[t - a - 1] = rate_down[level_of(t)];
    }
    const int rows = short_count + long_count;
    plan->to_long.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(long_count), 0.0);
    plan->long_below.assign(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        const int k = r < short_count ? level_of(r) : long_lived[static_cast<std::size_t>(r - short_count)];
        double* out = plan->to_long.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(long_count);
        int below = 0;
        for (int b = 0; b < long_count; ++b) {
            const int l = long_lived[static_cast<std::size_t>(b)];
            if (l < k) ++below;
            if (l == k) continue;
            const double d = state.lambda_transition(std::max(k, l), std::min(k, l));
            out[b] = d > 0 ? d : 0.0;
        }
        plan->long_below[static_cast<std::size_t>(r)] = below;
    }
    // Rates are not negative; a rate that is not a number rules the balanced form out.
    double largest = 0;
    auto take = [&largest](double rate) {
        largest = rate <= largest ? largest : (rate > largest ? rate : std::numeric_limits<double>::infinity());
    };
    for (double d : plan->down) take(d);
    for (double d : plan->to_long) take(d);
    const int channels = state.number_reaction_types;
    for (int r = 0; r < rows; ++r) {
        const int k = r < short_count ? level_of(r) : long_lived[static_cast<std::size_t>(r - short_count)];
        for (int c = 1; c <= channels; ++c) take(state.lambda_decay(k, c));
    }
    plan->largest_rate = largest;
    return plan;
}

namespace {

// row[t] = w x rate[t]: one row of flows from its gamma rates and the weight of its own level.
ISORATES_VECTOR_CLONES void weighted(double* __restrict row, const double* __restrict rate, int count, double w) {
    for (int t = 0; t < count; ++t) row[t] = w * rate[t];
}

// The balanced chain: flows instead of rates. The flow between levels k < l is w(l) times the
// gamma rate from l down to k, the same both ways (the excitation rate from k is that over w(k));
// a channel's flow is w(k) times its rate. Only the entries after the diagonal of a transient row
// are filled: the reduction reads no other.
void fill_balanced_chain(const decay_network& state, const chain_layout& layout, const balanced_chain_plan& plan,
                         const std::vector<double>& weight, absorbing_chain& chain) {
    const int short_count = layout.short_count, long_count = layout.long_count, channels = layout.channels;
    const int first_channel = layout.first_channel, columns = layout.columns;
    chain.reset(short_count, long_count, columns, false);
    chain.balanced = true;
    std::vector<double>& long_weight = chain.scratch.long_weight;
    long_weight.resize(static_cast<std::size_t>(long_count));
    for (int b = 0; b < long_count; ++b)
        long_weight[static_cast<std::size_t>(b)] =
            weight[static_cast<std::size_t>(layout.long_lived[static_cast<std::size_t>(b)])];
    // The absorbing columns of row r (level k): flows to and from the long-lived levels, the
    // channels, and nothing yet in the last column.
    auto fill_absorbing = [&](int r, int k, double* row) {
        const double w = weight[static_cast<std::size_t>(k)];
        const double* rate = plan.to_long.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(long_count);
        const int below = plan.long_below[static_cast<std::size_t>(r)];
        double* to_long = row + short_count;
        for (int b = 0; b < below; ++b) to_long[b] = w * rate[b];
        for (int b = below; b < long_count; ++b) to_long[b] = long_weight[static_cast<std::size_t>(b)] * rate[b];
        const double* decay = state.lambda_decay.row(k);
        for (int c = 1; c <= channels; ++c) row[first_channel + c - 1] = w * decay[c];
        row[columns - 1] = 0;
    };
    for (int a = 0; a < short_count; ++a) {
        const int k = layout.short_lived[static_cast<std::size_t>(short_count - 1 - a)];
        double* row = chain.row(a);
        row[a] = 0;
        weighted(row + a + 1, plan.down.data() + plan.down_start[static_cast<std::size_t>(a)], short_count - 1 - a,
                 weight[static_cast<std::size_t>(k)]);
        fill_absorbing(a, k, row);
    }
    for (int b = 0; b < long_count; ++b) {
        const int k = layout.long_lived[static_cast<std::size_t>(b)];
        fill_absorbing(short_count + b, k, chain.row(short_count + b));
        chain.source_weight[static_cast<std::size_t>(b)] = weight[static_cast<std::size_t>(k)];
    }
}

// The chain of rates: every way out of level k, gamma transitions down (a transition onto the
// level itself changes nothing), thermal excitation up, and the decay channels. The excitation
// rates are formed here as the thermal excitation rates are, (g(l) d) / g(k) exp((E(k) - E(l)) / kT)
// for a gamma rate d from l down to k, to the same bits, so that the temperature loop need not
// keep every row of its excitation table; an exponential below -746 is 0 and is not evaluated.
void fill_rate_chain(const decay_network& state, const chain_layout& layout, double kt, absorbing_chain& chain) {
    const int n = state.number_levels;
    chain.reset(layout.short_count, layout.long_count, layout.columns);
    auto fill_row = [&](int k, double* row) {
        const double* down = state.lambda_transition.row(k);
        for (int l = 1; l < k; ++l)
            if (layout.column[l] >= 0) row[layout.column[l]] = down[l];
        const double energy = state.e_level(k), g = state.g_level(k);
        for (int l = k + 1; l <= n; ++l) {
            if (layout.column[l] < 0) continue;
            const double d = state.lambda_transition(l, k);
            double up = 0.0;
            if (d > 0) {
                up = (state.g_level(l) * d) / g;
                const double x = (energy - state.e_level(l)) / kt;
                up = up * (x < -746 ? 0.0 : std::exp(x));
            }
            row[layout.column[l]] = up;
        }
        const double* decay = state.lambda_decay.row(k);
        for (int r = 1; r <= layout.channels; ++r) row[layout.first_channel + r - 1] = decay[r];
    };
    for (int a = 0; a < layout.short_count; ++a) fill_row(layout.short_lived[layout.short_count - 1 - a], chain.row(a));
    for (int b = 0; b < layout.long_count; ++b) fill_row(layout.long_lived[b], chain.row(layout.short_count + b));
}

}  // namespace

void fill_absorbing_chain(const decay_network& state, const level_classes& classes, const rates_at_kt& rates,
                          absorbing_chain& chain, chain_form form) {
    const chain_layout layout = lay_out_chain(state, classes, chain);
    std::vector<double>& weight = chain.scratch.weight;
    if (form == chain_form::automatic) {
        // The plan of the run when these are its classes; a plan of its own otherwise (tests).
        const rate_plan* run_plan = rates.plan.get();
        std::shared_ptr<const balanced_chain_plan> own;
        const balanced_chain_plan* plan = nullptr;
        if (run_plan != nullptr && run_plan->revision == state.revision.value() && run_plan->balanced_chain &&
            &classes == &run_plan->classes) {
            plan = run_plan->balanced_chain.get();
        } else {
            own = make_balanced_chain_plan(state, classes);
            plan = own.get();
        }
        if (balanced_weights(state, layout, plan->largest_rate, rates.kt, weight)) {
            fill_balanced_chain(state, layout, *plan, weight, chain);
            return;
        }
    }
    fill_rate_chain(state, layout, rates.kt, chain);
}

void compute_all_paths_rates(const decay_network& state, const level_classes& classes, rates_at_kt& rates,
                             absorbing_chain& chain) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    all_paths_rates& out = rates.all_paths;
    if (out.lambda_transition_effective.rows() != n || out.lambda_transition_effective.cols() != n)
        out.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    if (out.lambda_decay_effective.rows() != n || out.lambda_decay_effective.cols() != channels)
        out.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    // Only the rows of long-lived levels are ever written (the tables start zeroed): clearing
    // just those spares the memory of a level x level table per temperature in flight.
    for (int i : classes.long_lived) {
        std::fill_n(out.lambda_transition_effective.row(i) + 1, n, 0.0);
        if (channels > 0) std::fill_n(out.lambda_decay_effective.row(i) + 1, channels, 0.0);
    }

    const auto& long_lived = classes.long_lived;
    const int long_count = static_cast<int>(long_lived.size());
    if (long_count > 0) {
        fill_absorbing_chain(state, classes, rates, chain);
        reduce_transient_states(chain);
        const int short_count = chain.transient, first_channel = short_count + long_count;
        for (int b = 0; b < long_count; ++b) {
            const int i = long_lived[b];
            double* transition_out = out.lambda_transition_effective.row(i);
            for (int c = 0; c < long_count; ++c)
                if (c != b) transition_out[long_lived[c]] = chain.source_rate(b, short_count + c);
            double* decay_out = out.lambda_decay_effective.row(i);
            for (int r = 1; r <= channels; ++r) decay_out[r] = chain.source_rate(b, first_channel + r - 1);
        }
    }
    // The console lines belong to the specified rates; these rates only fill their own tables.
    out.nucleus =
        nucleus_decay_rates(state, classes, out.lambda_transition_effective, out.lambda_decay_effective).rates;
}

}  // namespace isorates
