#include "input/decay_network.hpp"

#include "input/level_scheme.hpp"
#include "input/weisskopf.hpp"
#include "run/run_budget.hpp"

namespace isorates {

namespace {

void create_network_tables(model_state& state) {
    // A count of 0 or less leaves every table empty (but for the nucleus table's unit).
    const int n = state.number_levels > 0 ? state.number_levels : 0;
    const int channels = state.number_reaction_types > 0 ? state.number_reaction_types : 0;
    state.lambda_transition = table2d<double>(1, n, 1, n, 0.0);
    state.lambda_transition_effective = table2d<double>(1, n, 1, n, 0.0);
    state.lambda_kt = table2d<double>(1, n, 1, n, 0.0);
    state.lambda_decay = table2d<double>(1, n, 1, channels, 0.0);
    state.lambda_decay_effective = table2d<double>(1, n, 1, channels, 0.0);
    state.output_unit_decay = table2d<std::int32_t>(0, n, 0, channels + 20, 0);
    state.output_unit_transition = table2d<std::int32_t>(1, n, 1, n, 0);
    state.transition_output_file = name_table(n, n);
    state.decay_output_file = name_table(n, channels);
}

void form_partial_rates(model_state& state) {
    for (int i = 1; i <= state.number_levels; ++i) {
        const double total = state.lambda(i);
        for (int k = 1; k <= state.number_levels; ++k)
            state.lambda_transition(i, k) = state.transition(i, k) * total;
        for (int r = 1; r <= state.number_reaction_types; ++r) state.lambda_decay(i, r) = state.decay(i, r) * total;
    }
}

void write_level_overview(model_state& state) {
    const int unit = state.output_unit_generals[4];
    state.io.write(unit, record());
    state.io.write(unit, record().text("General level information:"));
    for (int i = 1; i <= state.number_levels; ++i) {
        const double half_life = ln2 / state.lambda(i);
        if (state.lambda(i) <= state.lambda_cut) {
            ++state.number_isomers;
            state.io.write(unit, record().text("Level ").integer(i).text(" - isomer, half-life time: ").real(half_life).text(" s"));
        } else {
            ++state.number_intermediate;
            state.io.write(unit, record()
                                     .text("Level ")
                                     .integer(i)
                                     .text(" - intermediate state, half-life time: ")
                                     .real(half_life)
                                     .text(" s"));
        }
    }
    state.io.write(unit, record().text("Number of long-lived states  :").integer(state.number_isomers));
    state.io.write(unit, record().text("Number of intermediate states:").integer(state.number_intermediate));
}

}  // namespace

void initdecay(model_state& state) {
    state.internal_level_id = level_id_table(max_level_id + 1);
    state.internal_reaction_id.assign(max_reaction_id + 1, -1);
    initlevels(state);
    check_run_fits(state);  // before the first record of the Weisskopf log
    create_network_tables(state);
    init_wk(state);
    form_partial_rates(state);
    get_rates_wk(state);
    write_level_overview(state);
    state.max_kt = 0;
    state.min_beta = 1e15;
    state.max_beta = 1e-20;
}

}  // namespace isorates
