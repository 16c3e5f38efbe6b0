#include "output/rate_tables.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/all_paths_tables.hpp"
#include "output/file_names.hpp"
#include "rates/effective_rates.hpp"

namespace isorates {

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

namespace {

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

// One row as a free-format record of two doubles writes it: a blank, the kT field, a blank, the
// value field. The kT field is the same for every table of a temperature and is formed once.
void append_row(std::string& text, const std::string& kt_field, double value) {
    text.push_back(' ');
    text.append(kt_field);
    text.push_back(' ');
    append_real(text, value);
    text.push_back('\n');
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
    const double kt = rates.kt;

    // Valid temperature: at most one pair (intermediate level, higher level) whose thermal
    // excitation exceeds a tenth of the intermediate level's decay constant; the rate calculation
    // counts them along with the excitation rates.
    if (rates.offending_pairs <= 1 && kt > state.max_kt) state.max_kt = kt;

    thread_local std::string formatted_here;
    const std::string* rows = &rates.formatted_rows;
    if (rows->empty()) {
        format_table_rows(state, rates, formatted_here);
        rows = &formatted_here;
    }
    // The next row of the text, in the order it was formatted.
    std::size_t at = 0;
    auto next_row = [&] {
        const std::size_t end = rows->find('\n', at) + 1;
        std::string_view row(rows->data() + at, end - at);
        at = end;
        return row;
    };
    for_each_rate_table(
        state,
        [&](int i, int r) {
            const double rate = rates.lambda_decay_effective(i, r);
            state.io.write_line(state.output_unit_decay(i, r), next_row());
            if (kt <= state.max_kt) state.max_beta = larger(rate, state.max_beta);
            if (kt <= state.max_kt) state.min_beta = smaller(rate, state.min_beta);
        },
        [&](int i, int j) { state.io.write_line(state.output_unit_transition(i, j), next_row()); });
    write_nucleus_row(state, state.output_unit_decay(0, 0), kt, rates.nucleus);
    write_all_paths_rows(state, rates);  // only with --all-paths
}

void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text) {
    text.clear();
    std::string kt_field;
    append_real(kt_field, rates.kt);
    for_each_rate_table(
        state, [&](int i, int r) { append_row(text, kt_field, rates.lambda_decay_effective(i, r)); },
        [&](int i, int j) { append_row(text, kt_field, rates.lambda_transition_effective(i, j)); });
}

void write_nucleus_row(model_state& state, int unit, double kt, const nucleus_rates& rate) {
    state.io.write(unit, record().real(kt).real(rate.effective).real(ln2 / rate.effective).real(rate.slow).real(rate.fast));
}

void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates) {
    if (rates.negative_discriminant) state.io.console(record().text("no solution to DGL").real(rates.kt));
    // No pair is chosen: the two level numbers are written as 0.
    if (rates.no_long_lived_level) state.io.console(record().integer(0).integer(0).integer(state.number_isomers));
}

}  // namespace isorates
