/*
 * Compares the two-step rates with the all-paths rates temperature by temperature and turns the
 * outcome, kept in state.summary, into a note for standard error. judge_two_step sets agree_kt at
 * each temperature where every table agrees. It stops at the first departure, where it stores
 * depart_kt and the departing table's two values. Because it returns early once depart_kt > 0,
 * agree_kt stays at the last agreeing kT before that departure. two_step_agreement_text and
 * two_step_validity_note only read these fields after the loop.
 */
#include "output/two_step_validity.hpp"

#include <cmath>

#include "output/file_names.hpp"
#include "output/rate_tables.hpp"
#include "textio/printf_text.hpp"

namespace isorates {

bool two_step_agrees(double two_step, double all_paths, double tolerance) {
    // Both below 1e-30, such as 1e-31 against 5e-31, agree whatever their ratio.
    if (std::fabs(two_step) < negligible_rate && std::fabs(all_paths) < negligible_rate) return true;
    // NaN or an infinite difference never agrees.
    return std::fabs(two_step - all_paths) <= tolerance * std::fabs(all_paths);
}

void judge_two_step(model_state& state, const rates_at_kt& rates) {
    run_summary& s = state.summary;
    // The test on depart_kt > 0 stops all judging after the first departing temperature.
    if (!state.judge_two_step || !rates.with_all_paths || s.depart_kt > 0) return;
    // A kernel that leaves the all-paths rates out (a harness's reference loops) sizes no tables
    // for them: nothing to judge by.
    const all_paths_rates& exact = rates.all_paths;
    if (exact.lambda_transition_effective.rows() != state.number_levels ||
        exact.lambda_decay_effective.cols() != state.number_reaction_types)
        return;
    // The flag is set before the loop, so a run whose first judged temperature already departs
    // still counts as judged.
    s.two_step_judged = true;
    for (const rate_table& table : state.tables.tables()) {
        const bool nucleus = table.kind == table_kind::nucleus;
        // Nucleus tables compare the nucleus' effective rates. Every other table goes through
        // table_value with each rate set, which picks the decay or transition rate by the table's
        // kind.
        const double two_step = nucleus ? rates.nucleus.effective : table_value(table, rates);
        const double all_paths = nucleus ? rates.all_paths.nucleus.effective : table_value(table, rates.all_paths);
        if (!two_step_agrees(two_step, all_paths, state.validity_tolerance)) {
            // The first departing table in registry order is the one reported; the tables after it
            // are not checked at this kT.
            s.depart_kt = rates.kt;
            s.departing_table = table.name;
            s.departing_two_step = two_step;
            s.departing_all_paths = all_paths;
            return;
        }
    }
    // Reached only when every table agrees at this kT.
    s.agree_kt = rates.kt;
}

std::string two_step_agreement_text(const run_summary& s, double tolerance) {
    // A tolerance of 0.1 prints "within 10 %".
    const std::string within = printf_text("within %g %%", 100 * tolerance);
    if (s.depart_kt == 0) return "agree with the all-paths rates " + within + " at every kT from 1 to 1000 keV";
    // A departure with no agree_kt means the first judged temperature already departed.
    if (s.agree_kt == 0)
        return printf_text(
            "depart from the all-paths rates by more than %g %% from kT = %g keV on (no kT of the run "
            "is valid)",
            100 * tolerance, s.depart_kt);
    return printf_text("agree with the all-paths rates %s up to kT = %g keV and depart from %g keV", within.c_str(),
                       s.agree_kt, s.depart_kt);
}

std::string two_step_validity_note(const model_state& state) {
    const run_summary& s = state.summary;
    if (!s.two_step_judged) return {};
    std::string note = "isorates: validity: the two-step tables (*" + table_suffix(state) +
                       ") follow paths through at most two short-lived levels; they " +
                       two_step_agreement_text(s, state.validity_tolerance);
    if (s.depart_kt > 0)
        note += printf_text(" (%s: %.4g /s, all paths %.4g /s at %g keV)", s.departing_table.c_str(),
                            s.departing_two_step, s.departing_all_paths, s.depart_kt);
    note += printf_text("; general_information.txt's highest valid temperature (%g keV) counts excited pairs only",
                        s.max_kt);
    if (s.depart_kt > 0) {
        // "beyond that" is added only when there is an agreeing range for it to follow.
        note += s.agree_kt > 0 ? "; beyond that" : ";";
        note += state.all_paths ? " use the *_allpaths.dat tables"
                                : " use the all-paths rates (--all-paths writes their tables)";
    }
    return note + "\n";
}

}  // namespace isorates
