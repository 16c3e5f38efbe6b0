#include "rates/rate_plan.hpp"

#include "rates/all_paths.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace isorates {

namespace {

// Detailed balance, row by row of the lower level j, for every higher level i:
//   lambda_kt(j, i) = (g(i) lambda_transition(i, j)) / g(j) x exp((e(j) - e(i)) / kT),
// with the coefficient and the gap stored so that only the exponential remains per temperature.
// A zero, negative or not-a-number gamma rate excites nothing: coefficient 0, gap -infinity.
void plan_excitation(const decay_network& state, int n, rate_plan& plan) {
    const std::size_t pairs = n > 0 ? static_cast<std::size_t>(n) * static_cast<std::size_t>(n - 1) / 2 : 0;
    plan.excitation_start.assign(static_cast<std::size_t>(n) + 2, 0);
    plan.coefficient.resize(pairs);
    plan.energy_gap.resize(pairs);
    plan.counted_row.assign(static_cast<std::size_t>(n) + 1, 0);
    plan.long_lived_row.assign(static_cast<std::size_t>(n) + 1, 0);
    std::size_t at = 0;
    for (int j = 1; j <= n; ++j) {
        plan.excitation_start[static_cast<std::size_t>(j)] = at;
        plan.counted_row[static_cast<std::size_t>(j)] = is_short_lived(state, j) ? 1 : 0;
        plan.long_lived_row[static_cast<std::size_t>(j)] = is_long_lived(state, j) ? 1 : 0;
        for (int i = j + 1; i <= n; ++i, ++at) {
            const double d = state.lambda_transition(i, j);
            if (d > 0) {
                plan.coefficient[at] = (state.g_level(i) * d) / state.g_level(j);
                plan.energy_gap[at] = state.e_level(j) - state.e_level(i);
            } else {
                plan.coefficient[at] = 0.0;
                plan.energy_gap[at] = -std::numeric_limits<double>::infinity();
            }
        }
    }
    plan.excitation_start[static_cast<std::size_t>(n) + 1] = at;
}

// The branchings the path sums read, in the numbering of the short-lived levels: b(l, c) of each
// short-lived level l toward each target column c (long-lived levels, then channels), and the
// cascade b(k, l) from every higher short-lived level k into l. Records whether all of them are
// bounded, which lets a zero factor drop a whole term.
void plan_path_sums(const decay_network& state, int channels, rate_plan& plan) {
    const auto& long_lived = plan.classes.long_lived;
    const auto& short_lived = plan.classes.short_lived;
    const int long_count = static_cast<int>(long_lived.size());
    const int short_count = static_cast<int>(short_lived.size());
    const int columns = long_count + channels;
    plan.short_count = short_count;
    plan.long_count = long_count;
    plan.columns = columns;
    plan.branch.resize(static_cast<std::size_t>(short_count) * static_cast<std::size_t>(columns));
    bool bounded = true;
    auto check = [&](double value) {
        if (!(std::fabs(value) <= safe_magnitude)) bounded = false;
    };
    for (int a = 0; a < short_count; ++a) {
        const int l = short_lived[static_cast<std::size_t>(a)];
        // data() + offset, not &branch[offset]: with no columns (no long-lived level and no
        // channel) the table is empty and indexing it would bind a reference to nothing.
        double* row = plan.branch.data() + static_cast<std::size_t>(a) * static_cast<std::size_t>(columns);
        for (int c = 0; c < long_count; ++c) row[c] = state.transition(l, long_lived[static_cast<std::size_t>(c)]);
        for (int r = 1; r <= channels; ++r) row[long_count + r - 1] = state.decay(l, r);
        for (int c = 0; c < columns; ++c) check(row[c]);
    }
    plan.cascade_start.assign(static_cast<std::size_t>(short_count) + 1, 0);
    const std::size_t short_pairs =
        short_count > 0 ? static_cast<std::size_t>(short_count) * static_cast<std::size_t>(short_count - 1) / 2 : 0;
    plan.cascade.resize(short_pairs);
    std::size_t at = 0;
    for (int b = 0; b < short_count; ++b) {
        plan.cascade_start[static_cast<std::size_t>(b)] = at;
        const int l = short_lived[static_cast<std::size_t>(b)];
        for (int a = b + 1; a < short_count; ++a, ++at) {
            const double value = state.transition(short_lived[static_cast<std::size_t>(a)], l);
            plan.cascade[at] = value;
            check(value);
        }
    }
    plan.cascade_start[static_cast<std::size_t>(short_count)] = at;
    plan.branchings_bounded = bounded;
}

std::shared_ptr<const rate_plan> make_plan(const decay_network& state, bool with_all_paths) {
    auto plan = std::make_shared<rate_plan>();
    // A count below zero reads no level or channel: the network is empty.
    const int n = std::max(0, state.number_levels), channels = std::max(0, state.number_reaction_types);
    plan->revision = state.revision.value();
    plan->with_all_paths = with_all_paths;
    plan->levels = state.number_levels;
    plan->channels = state.number_reaction_types;
    plan->lambda_cut = state.lambda_cut;
    plan->classes = classify_levels(state);
    plan_excitation(state, n, *plan);
    plan_path_sums(state, channels, *plan);
    if (with_all_paths) plan->balanced_chain = make_balanced_chain_plan(state, plan->classes);
    return plan;
}

bool same_value(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

const rate_plan& plan_for(const decay_network& state, rates_at_kt& rates) {
    const rate_plan* plan = rates.plan.get();
    if (plan == nullptr || plan->revision != state.revision.value() || plan->with_all_paths != rates.with_all_paths ||
        plan->levels != state.number_levels || plan->channels != state.number_reaction_types ||
        !same_value(plan->lambda_cut, state.lambda_cut)) {
        rates.plan = make_plan(state, rates.with_all_paths);
        rates.cleared_for = nullptr;
    }
    return *rates.plan;
}

}  // namespace isorates
