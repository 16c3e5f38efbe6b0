/*
 * Builds the run's decay network. read_level_scheme presets the ID maps and reads the levels, and
 * complete_network then fills in the rates in a fixed order: it loads the structure file, creates
 * zeroed tables, estimates missing half-lives, scales branchings into partial rates, completes
 * gamma rates, classifies the levels and checks the whole network. set_up_network also writes the
 * level overview to the Weisskopf unit and resets the run summary.
 */
#include "input/decay_network.hpp"

#include "input/level_scheme.hpp"
#include "input/scheme_checks.hpp"
#include "input/weisskopf.hpp"
#include "input/structure_file.hpp"
#include "input/run_budget.hpp"

namespace isorates {

namespace {

void create_network_tables(model_state& state) {
    // A count of 0 or less leaves every table empty.
    const int n = state.number_levels > 0 ? state.number_levels : 0;
    const int channels = state.number_reaction_types > 0 ? state.number_reaction_types : 0;
    state.lambda_transition = table2d<double>(1, n, 1, n, 0.0);
    state.lambda_decay = table2d<double>(1, n, 1, channels, 0.0);
}

void form_partial_rates(model_state& state) {
    for (int i = 1; i <= state.number_levels; ++i) {
        const double total = state.lambda(i);
        for (int k = 1; k <= state.number_levels; ++k) state.lambda_transition(i, k) = state.transition(i, k) * total;
        for (int r = 1; r <= state.number_reaction_types; ++r) state.lambda_decay(i, r) = state.decay(i, r) * total;
    }
}

// Both counts are reset first, so calling this again does not add to them. Each level goes into
// exactly one of the two counts.
void count_level_classes(model_state& state) {
    state.number_isomers = 0;
    state.number_intermediate = 0;
    for (int i = 1; i <= state.number_levels; ++i)
        ++(counts_as_isomer_in_overview(state, i) ? state.number_isomers : state.number_intermediate);
}

void write_level_overview(model_state& state) {
    const int unit = state.files.weisskopf;
    state.io.write(unit, record());
    state.io.write(unit, record().text("General level information:"));
    for (int i = 1; i <= state.number_levels; ++i) {
        // The half-life is ln2 divided by the level's total rate, so lambda 0.693 s^-1 gives about
        // 1 s.
        const double half_life = ln2 / state.lambda(i);
        const char* what = counts_as_isomer_in_overview(state, i) ? " - isomer, half-life time: "
                                                                  : " - intermediate state, half-life time: ";
        state.io.write(unit, record().text("Level ").integer(i).text(what).real(half_life).text(" s"));
    }
    state.io.write(unit, record().text("Number of long-lived states  :").integer(state.number_isomers));
    state.io.write(unit, record().text("Number of intermediate states:").integer(state.number_intermediate));
}

}  // namespace

void read_level_scheme(model_state& state) {
    // The level table is sized max_level_id + 1 so that external IDs index it directly. Every
    // reaction ID starts at -1 until read_levels assigns it.
    state.internal_level_id = level_id_table(max_level_id + 1);
    state.internal_reaction_id.assign(max_reaction_id + 1, -1);
    read_levels(state);
}

void complete_network(model_state& state) {
    // The whole run must fit in memory and on the disk: said before the first record of the
    // Weisskopf log. The check mode writes nothing and keeps no tables per temperature.
    if (!state.check_only) check_run_fits(state);
    load_structure_file(state);  // K and chosen rates, checked against the scheme just read
    create_network_tables(state);
    estimate_missing_half_lives(state);
    form_partial_rates(state);
    complete_gamma_rates(state);
    keep_half_life_limits(state);
    count_level_classes(state);
    check_network(state);
    state.warnings.finish();
}

void build_network(model_state& state) {
    read_level_scheme(state);
    complete_network(state);
}

void set_up_network(model_state& state) {
    build_network(state);
    write_level_overview(state);
    state.summary = run_summary();
}

}  // namespace isorates
