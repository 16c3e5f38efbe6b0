#include "run/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "input/decay_network.hpp"
#include "output/plot_scripts.hpp"
#include "output/rate_tables.hpp"
#include "output/report.hpp"
#include "rates/effective_rates.hpp"
#include "run/config.hpp"
#include "run/options.hpp"
#include "run/usage.hpp"
#include "state/run_outcome.hpp"
#include "textio/output_dir.hpp"

namespace isorates {

namespace {

void progress(model_state& state, const char* text) { state.io.console(record().text(text)); }

// A run that ends before completing: the console lines written so far go out (a stop's message
// among them), and every output file stays as it was before the run, a missing one created empty
// as a file opened "unknown" is. A failure of standard output here is reported but does not
// replace the outcome that is already being reported.
void flush_after_end(model_state& state) {
    state.io.abandon_all();
    try {
        state.io.flush_console();
    } catch (const run_failed& e) {
        std::fprintf(stderr, "isorates: %s\n", e.what());
    }
}

}  // namespace

void close_files(model_state& state) {
    int last = state.unit_counter - 1;
    if (last >= units::first_output_unit) state.io.close_range(units::first_output_unit, last);
}

void run(model_state& state) {
    state.wk_completion = 1;
    initfiles(state);
    progress(state, "**************** initfiles ok");
    initdecay(state);
    progress(state, "**************** initdecay ok");
    initoutput(state);
    progress(state, "**************** initoutput ok");
    run_temperature_loop(state);
    make_general_output(state);
    make_gle(state);
    // Standard output first: a run whose console cannot be written (a closed pipe, a full disk)
    // ends with status 2 and must leave the earlier files as they were.
    state.io.flush_console();
    close_files(state);
    state.io.flush_console();
}

int run_process(const std::vector<std::string>& arguments) {
    install_interrupt_cleanup();
    const parse_result parsed = parse_command_line(arguments);
    if (!parsed.parsed) {
        std::fprintf(stderr, "isorates: %s\n", parsed.error.c_str());
        return exit_failed;
    }
    const command_line& line = *parsed.parsed;
    if (line.options.help || line.options.version) {
        std::fputs(line.options.help ? usage_text() : version_text(), stdout);
        if (std::fflush(stdout) != 0) {
            std::fprintf(stderr, "isorates: cannot write standard output: %s\n", std::strerror(errno));
            return exit_failed;
        }
        return exit_completed;
    }
    model_state state;
    state.arguments = line.positionals;
    state.all_paths = line.options.all_paths;
    try {
        run(state);
        return exit_completed;
    } catch (const run_stopped&) {
        flush_after_end(state);
        return exit_stopped;
    } catch (const run_failed& e) {
        flush_after_end(state);
        std::fprintf(stderr, "isorates: %s\n", e.what());
        return exit_failed;
    } catch (const std::bad_alloc&) {
        flush_after_end(state);
        std::fprintf(stderr, "isorates: out of memory\n");
        return exit_failed;
    } catch (const std::exception& e) {
        // A fault of the program itself, not of the input: still a diagnostic and status 2 rather
        // than an abort, with every earlier file kept as it was.
        flush_after_end(state);
        std::fprintf(stderr, "isorates: internal error: %s\n", e.what());
        return exit_failed;
    }
}

}  // namespace isorates
