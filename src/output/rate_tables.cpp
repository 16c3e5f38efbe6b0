#include "output/rate_tables.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "output/all_paths_tables.hpp"
#include "output/file_names.hpp"
#include "output/two_step_validity.hpp"
#include "rates/effective_rates.hpp"
#include "input/run_budget.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

int open_table(model_state& state, const std::string& name, const char* header) {
    const std::string path = output_path(state, name);
    state.io.console(record().text("Output file: ").text(path));
    const int unit = state.next_unit;
    state.io.open_unknown(unit, path);
    state.io.write(unit, record().text(header));
    ++state.next_unit;
    return unit;
}

namespace {

int open_plot_script(model_state& state, const std::string& name, const char* label) {
    const std::string path = output_path(state, name);
    state.io.console(record().text(label).text(path));
    const int unit = state.next_unit;
    state.io.open_unknown(unit, path, units::commit_order::plot_script);
    ++state.next_unit;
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

// The reaction ID of channel r, as the level scheme names it.
int reaction_id_of(const model_state& state, int r) {
    for (int id = 1; id <= max_reaction_id; ++id)
        if (state.internal_reaction_id[static_cast<std::size_t>(id)] == r) return id;
    return r;
}

// Two channels whose products have the same mass number and element symbol would write their
// tables under one name, each overwriting the other: the run ends before any table is opened,
// naming the two reactions and why.
void refuse_channels_sharing_a_name(const model_state& state, int level) {
    const int channels = state.number_reaction_types;
    for (int r = 1; r <= channels; ++r)
        for (int s = r + 1; s <= channels; ++s) {
            const std::string name = decay_table_name(state, level, r);
            if (name != decay_table_name(state, level, s)) continue;
            const std::string first =
                "Z = " + std::to_string(state.z_product(r)) + ", N = " + std::to_string(state.n_product(r));
            const std::string second =
                "Z = " + std::to_string(state.z_product(s)) + ", N = " + std::to_string(state.n_product(s));
            std::string why = first == second ? "both lead to the same product nucleus (" + first + ")"
                                              : "lead to products (" + first + ") and (" + second +
                                                    ") with the same mass number and element symbol";
            throw run_failed("the reactions with IDs " + std::to_string(reaction_id_of(state, r)) + " and " +
                             std::to_string(reaction_id_of(state, s)) + " of the level scheme " + why +
                             ": their tables would have the same name \"" + name +
                             "\" and overwrite each other; give each product nucleus one reaction");
        }
}

}  // namespace

// The tables in the order they are opened (and their paths reported): every decay table, level by
// level and channel by channel, then every transition table, then the nucleus table.
void open_rate_tables(model_state& state) {
    const int n = state.number_levels, channels = state.number_reaction_types;
    check_tables_fit(state);
    for (int i = 1; i <= n; ++i)
        if (is_long_lived(state, i)) {
            refuse_channels_sharing_a_name(state, i);
            break;
        }
    state.tables = table_registry();
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int r = 1; r <= channels; ++r) {
            std::string name = decay_table_name(state, i, r);
            const int unit = open_table(state, name, decay_header);
            state.tables.add({table_kind::decay, i, r, std::move(name), unit, 0});
        }
    }
    for (int i = 1; i <= n; ++i) {
        if (!is_long_lived(state, i)) continue;
        for (int j = 1; j <= n; ++j) {
            if (j == i || !is_long_lived(state, j)) continue;
            std::string name = transition_table_name(state, i, j);
            const int unit = open_table(state, name, transition_header);
            state.tables.add({table_kind::transition, i, j, std::move(name), unit, 0});
        }
    }
    std::string nucleus = nucleus_table_name(state);
    const int unit = open_table(state, nucleus, nucleus_header);
    state.tables.add({table_kind::nucleus, 0, 0, std::move(nucleus), unit, 0});
    state.files.transition_plot = open_plot_script(state, transition_plot_name(state), "Gle file 1-2: ");
    state.files.decay_plot = open_plot_script(state, decay_plot_name(state), "Gle file beta: ");
    open_all_paths_tables(state);  // only with --all-paths
}

void write_registry_rows(model_state& state, const std::string& rows, int rate_table::*unit) {
    // The next row is the next table's. Each table has a buffer of its own, a thousand of them
    // and more: the one eight tables ahead is asked for while this one is written.
    std::size_t at = 0;
    const auto& tables = state.tables.tables();
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (t + 8 < tables.size()) state.io.prefetch_end(tables[t + 8].*unit);
        const rate_table& table = tables[t];
        if (table.kind == table_kind::nucleus) continue;
        const std::size_t end = rows.find('\n', at) + 1;
        state.io.write_line(table.*unit, std::string_view(rows.data() + at, end - at));
        at = end;
    }
}

void write_rate_rows(model_state& state, const rates_at_kt& rates) {
    const double kt = rates.kt;

    // Valid temperature: at most one pair (intermediate level, higher level) whose thermal
    // excitation exceeds a tenth of the intermediate level's decay constant; the rate calculation
    // counts them along with the excitation rates.
    if (rates.offending_pairs <= 1 && kt > state.summary.max_kt) state.summary.max_kt = kt;

    thread_local std::string formatted_here;
    const std::string* rows = &rates.formatted_rows;
    if (rows->empty()) {
        format_table_rows(state, rates, formatted_here);
        rows = &formatted_here;
    }
    write_registry_rows(state, *rows, &rate_table::unit);
    if (kt <= state.summary.max_kt)
        for (const rate_table& table : state.tables.tables()) {
            if (table.kind != table_kind::decay) continue;
            const double rate = rates.lambda_decay_effective(table.level, table.target);
            state.summary.max_beta = larger(rate, state.summary.max_beta);
            state.summary.min_beta = smaller(rate, state.summary.min_beta);
        }
    write_nucleus_row(state, state.tables.nucleus()->unit, kt, rates.nucleus);
    write_all_paths_rows(state, rates);  // only with --all-paths
    judge_two_step(state, rates);
}

void format_table_rows(const model_state& state, const rates_at_kt& rates, std::string& text) {
    text.clear();
    std::string kt_field;
    append_real(kt_field, rates.kt);
    for (const rate_table& table : state.tables.tables())
        if (table.kind != table_kind::nucleus) append_row(text, kt_field, table_value(table, rates));
}

void write_nucleus_row(model_state& state, int unit, double kt, const nucleus_rates& rate) {
    state.io.write(unit,
                   record().real(kt).real(rate.effective).real(ln2 / rate.effective).real(rate.slow).real(rate.fast));
}

void report_nucleus_rate_lines(model_state& state, const rates_at_kt& rates) {
    if (rates.negative_discriminant) state.io.console(record().text("no solution to DGL").real(rates.kt));
    // No pair is chosen: the two level numbers are written as 0.
    if (rates.no_long_lived_level) state.io.console(record().integer(0).integer(0).integer(state.number_isomers));
}

}  // namespace isorates
