#include "run/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "input/decay_network.hpp"
#include "output/plot_scripts.hpp"
#include "physics/estimate_policy.hpp"
#include "output/rate_tables.hpp"
#include "output/report.hpp"
#include "output/two_step_validity.hpp"
#include "output/slowest_mode_table.hpp"
#include "rates/effective_rates.hpp"
#include "run/config.hpp"
#include "run/policy_comparison.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

void progress(model_state& state, const char* text) { state.io.console(record().text(text)); }

// A run that ends before completing: the console lines written so far go out (a stop's message
// among them), and every output file stays as it was before the run, a missing one created empty
// as a file opened "unknown" is. A failure of standard output here is reported but does not
// replace the outcome that is already being reported.
void flush_after_end(model_state& state) {
    state.warnings.finish();
    state.io.abandon_all();
    try {
        state.io.flush_console();
    } catch (const run_failed& e) {
        print_standard_error("isorates: %s\n", e.what());
    }
}

}  // namespace

void close_files(model_state& state) {
    int last = state.next_unit - 1;
    if (last >= units::first_output_unit) state.io.close_range(units::first_output_unit, last);
}

void run(model_state& state, const run_settings& settings) {
    state.allocation_ceiling = settings.allocation_ceiling;
    configure_run(state);
    progress(state, "**************** initfiles ok");
    set_up_network(state);
    if (const std::string note = estimates_note(state); !note.empty() && state.say_notes) write_standard_error(note);
    progress(state, "**************** initdecay ok");
    open_rate_tables(state);
    open_slowest_mode_table(state);  // only with --slowest-mode
    progress(state, "**************** initoutput ok");
    run_temperature_loop(state, settings.loop);
    if (const std::string note = two_step_validity_note(state); !note.empty() && state.say_notes)
        write_standard_error(note);
    if (const std::string note = systematics_note(state); !note.empty()) write_standard_error(note);
    write_report(state);
    write_plot_scripts(state);
    write_analysis(state, settings.analysis);      // only with --links, --sensitivity, --uncertainty
    write_trajectory(state, settings.trajectory);  // only with --trajectory
    const std::vector<std::string> withdrawn = write_exports(state, settings.exports);  // only with --export
    // Standard output first: a run whose console cannot be written (a closed pipe, a full disk)
    // ends with status 2 and must leave the earlier files as they were.
    state.io.flush_console();
    close_files(state);
    remove_exported(withdrawn);  // once the lists that no longer name them are in place
    keep_nucleus_report(state);  // only with --output
    state.io.flush_console();
    write_figures(state, settings.figures);  // only with --figures; reads the tables back
}

// The run, with every way it can end turned into its exit status.
int run_to_status(model_state& state, const run_settings& settings) {
    try {
        run(state, settings);
        return exit_completed;
    } catch (const run_stopped&) {
        flush_after_end(state);
        return exit_stopped;
    } catch (const run_failed& e) {
        flush_after_end(state);
        print_standard_error("isorates: %s\n", e.what());
        return exit_failed;
    } catch (const std::bad_alloc&) {
        flush_after_end(state);
        print_standard_error("isorates: out of memory\n");
        return exit_failed;
    } catch (const std::exception& e) {
        // A fault of the program itself, not of the input: still a diagnostic and status 2 rather
        // than an abort, with everything written so far kept.
        flush_after_end(state);
        print_standard_error("isorates: internal error: %s\n", e.what());
        return exit_failed;
    }
}

}  // namespace isorates
