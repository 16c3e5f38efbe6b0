#include "output/rate_tables.hpp"

#include <cmath>

#include "output/all_paths_tables.hpp"
#include "output/file_names.hpp"
#include "rates/effective_rates.hpp"

namespace isorates {

namespace {

constexpr const char* decay_header = "kT (keV)             effective decay rate (1/s)";
constexpr const char* transition_header = "kT (keV)             effective transition rate (1/s)";
constexpr const char* nucleus_header =
    "kT (keV)             effective decay rate of isotope (1/s)    effective half life of isotope (s)";

// Opens one table on the next unit, reports it and writes its header; returns the unit.
int open_table(model_state& state, const std::string& name, const char* header) {
    state.output_file = fixed_text(output_path(state, name), path_length);
    std::string path(trimmed(state.output_file));
    state.io.console(record().text("Output file: ").text(path));
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    state.io.write(unit, record().text(header));
    ++state.unit_counter;
    return unit;
}

int open_plot_script(model_state& state, const std::string& name, const char* label, int element) {
    state.gle_file = fixed_text(output_path(state, name), path_length);
    std::string path(trimmed(state.gle_file));
    state.io.console(record().text(label).text(path));
    const int unit = state.unit_counter;
    state.io.open_unknown(unit, path);
    state.output_unit_generals[element] = unit;
    ++state.unit_counter;
    return unit;
}

// max(x, y) and min(x, y) as the running extremes take them: y when y beats x or x is not a
// number, else x.
double larger(double x, double y) { return (y > x || std::isnan(x)) ? y : x; }
double smaller(double x, double y) { return (x > y || std::isnan(x)) ? y : x; }

void write_row(model_state& state, int unit, double kt, double value) {
    state.io.write(unit, record().real(kt).real(value));
}

}  // namespace

void initoutput(model_state& state) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) {
            std::string name = decay_table_name(state, i, r);
            state.decay_output_file.set(i, r, name);
            state.output_unit_decay(i, r) = open_table(state, name, decay_header);
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int j = 1; j <= n; ++j) {
            if (j == i || !is_long_lived(state, j)) continue;
            std::string name = transition_table_name(state, i, j);
            state.transition_output_file.set(i, j, name);
            state.output_unit_transition(i, j) = open_table(state, name, transition_header);
        }
    }
    state.output_unit_decay(0, 0) = open_table(state, nucleus_table_name(state), nucleus_header);
    open_plot_script(state, transition_plot_name(state), "Gle file 1-2: ", 2);
    open_plot_script(state, decay_plot_name(state), "Gle file beta: ", 3);
    open_all_paths_tables(state);  // only with --all-paths
}

void output(model_state& state, const rates_at_kt& rates) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    const double kt = rates.kt;

    // Valid temperature: at most one pair (intermediate level, higher level) whose thermal
    // excitation exceeds a tenth of the intermediate level's decay constant.
    int offending = 0;
    for (int i = 1; i <= n && offending <= 1; ++i) {
        const double lambda = state.lambda(i);
        if (!(lambda >= state.lambda_cut)) continue;
        const double* up = rates.lambda_kt.row(i);
        for (int j = i + 1; j <= n; ++j)
            if (10 * up[j] > lambda) ++offending;
    }
    if (offending <= 1 && kt > state.max_kt) state.max_kt = kt;

    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) {
            const double rate = rates.lambda_decay_effective(i, r);
            write_row(state, state.output_unit_decay(i, r), kt, rate);
            if (kt <= state.max_kt) state.max_beta = larger(rate, state.max_beta);
            if (kt <= state.max_kt) state.min_beta = smaller(rate, state.min_beta);
        }
        for (int j = 1; j <= n; ++j) {
            if (j == i || !is_long_lived(state, j)) continue;
            write_row(state, state.output_unit_transition(i, j), kt, rates.lambda_transition_effective(i, j));
        }
    }
    const auto& rate = rates.effective_decay_rate;
    state.io.write(state.output_unit_decay(0, 0),
                   record().real(kt).real(rate[3]).real(ln2 / rate[3]).real(rate[4]).real(rate[5]));
    write_all_paths_rows(state, rates);  // only with --all-paths
}

void output(model_state& state) {
    rates_at_kt rates;
    rates.kt = state.kt;
    rates.lambda_kt = std::move(state.lambda_kt);
    rates.lambda_transition_effective = std::move(state.lambda_transition_effective);
    rates.lambda_decay_effective = std::move(state.lambda_decay_effective);
    rates.effective_decay_rate = state.effective_decay_rate;
    output(state, rates);
    state.lambda_kt = std::move(rates.lambda_kt);
    state.lambda_transition_effective = std::move(rates.lambda_transition_effective);
    state.lambda_decay_effective = std::move(rates.lambda_decay_effective);
}

void run_temperature_loop(model_state& state) {
    for (int step = 1; step <= 1000; ++step) {
        state.kt = static_cast<double>(step);
        calculate_rates(state);
        output(state);
    }
}

}  // namespace isorates
