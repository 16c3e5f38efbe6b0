#include "rates/all_paths.hpp"

#include <cstddef>

#include "rates/effective_rates.hpp"

namespace isorates {

void reduce_transient_states(std::vector<double>& rates, int transient, int sources, int columns) {
    const std::size_t width = static_cast<std::size_t>(columns);
    double* const m = rates.data();
    // What each row sends into transient states that have no way out at all: a hidden absorbing
    // column, so that such a state keeps its share instead of dropping out of the outflows.
    thread_local std::vector<double> lost;
    lost.assign(static_cast<std::size_t>(transient + sources), 0.0);
    // Highest first: at low temperature the excitation into a high level is 0 for most rows, so
    // those rows are passed over.
    for (int n = transient - 1; n >= 0; --n) {
        double* pivot = m + static_cast<std::size_t>(n) * width;
        // Outflow of n toward what remains: the lower transient states and every absorbing state.
        double out = lost[n];
        for (int t = 0; t < n; ++t) out = out + pivot[t];
        for (int t = transient; t < columns; ++t) out = out + pivot[t];
        // Turn the rates of n into the probabilities of its next step.
        double lost_share = 1.0;
        if (out != 0) {
            lost_share = lost[n] / out;
            for (int t = 0; t < n; ++t) pivot[t] = pivot[t] / out;
            for (int t = transient; t < columns; ++t) pivot[t] = pivot[t] / out;
        }
        auto fold = [&](int r) {
            double* row = m + static_cast<std::size_t>(r) * width;
            const double into = row[n];
            if (into == 0) return;
            // The entry (r, r) takes up returns to r itself; it is never read as a way out.
            for (int t = 0; t < n; ++t) row[t] = row[t] + into * pivot[t];
            for (int t = transient; t < columns; ++t) row[t] = row[t] + into * pivot[t];
            lost[r] = lost[r] + into * lost_share;
        };
        for (int r = 0; r < n; ++r) fold(r);
        for (int r = transient; r < transient + sources; ++r) fold(r);
    }
}

void compute_all_paths_rates(const model_state& state, const level_classes& classes, rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    all_paths_rates& out = rates.all_paths;
    if (out.lambda_transition_effective.rows() != n || out.lambda_transition_effective.cols() != n)
        out.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    if (out.lambda_decay_effective.rows() != n || out.lambda_decay_effective.cols() != channels)
        out.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    out.lambda_transition_effective.fill(0.0);
    out.lambda_decay_effective.fill(0.0);

    const auto& long_lived = classes.long_lived;
    const auto& short_lived = classes.short_lived;
    const int long_count = static_cast<int>(long_lived.size());
    const int short_count = static_cast<int>(short_lived.size());
    if (long_count > 0) {
        // Column of every level: short-lived levels first (transient), then the long-lived ones
        // and the channels (absorbing). Rows: the short-lived levels, then the long-lived sources.
        // A level in neither class (its decay constant is not a number) is no step of any path.
        std::vector<int> column(static_cast<std::size_t>(n) + 1, -1);
        for (int a = 0; a < short_count; ++a) column[short_lived[a]] = a;
        for (int b = 0; b < long_count; ++b) column[long_lived[b]] = short_count + b;
        const int first_channel = short_count + long_count;
        const int columns = first_channel + channels;
        // One working matrix per thread, kept from one temperature to the next.
        thread_local std::vector<double> m;
        m.assign(static_cast<std::size_t>(short_count + long_count) * columns, 0.0);

        // Every way out of level k: gamma transitions down (a transition onto the level itself
        // changes nothing), thermal excitation up, and the decay channels.
        auto fill_row = [&](int k, double* row) {
            const double* down = state.lambda_transition.row(k);
            const double* up = rates.lambda_kt.row(k);
            for (int l = 1; l < k; ++l)
                if (column[l] >= 0) row[column[l]] = down[l];
            for (int l = k + 1; l <= n; ++l)
                if (column[l] >= 0) row[column[l]] = up[l];
            const double* decay = state.lambda_decay.row(k);
            for (int r = 1; r <= channels; ++r) row[first_channel + r - 1] = decay[r];
        };
        for (int a = 0; a < short_count; ++a) fill_row(short_lived[a], &m[static_cast<std::size_t>(a) * columns]);
        for (int b = 0; b < long_count; ++b)
            fill_row(long_lived[b], &m[static_cast<std::size_t>(short_count + b) * columns]);

        reduce_transient_states(m, short_count, long_count, columns);

        for (int b = 0; b < long_count; ++b) {
            const int i = long_lived[b];
            const double* row = &m[static_cast<std::size_t>(short_count + b) * columns];
            double* transition_out = out.lambda_transition_effective.row(i);
            for (int c = 0; c < long_count; ++c)
                if (c != b) transition_out[long_lived[c]] = row[short_count + c];
            double* decay_out = out.lambda_decay_effective.row(i);
            for (int r = 1; r <= channels; ++r) decay_out[r] = row[first_channel + r - 1];
        }
    }
    // The console lines belong to the specified rates; these rates only fill their own tables.
    out.nucleus = nucleus_decay_rates(state, classes, out.lambda_transition_effective, out.lambda_decay_effective).rates;
}

}  // namespace isorates
