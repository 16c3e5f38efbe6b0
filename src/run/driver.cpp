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
#include "run/atlas.hpp"
#include "run/config.hpp"
#include "run/options.hpp"
#include "run/usage.hpp"
#include "state/run_outcome.hpp"

namespace isorates {

namespace {

void progress(model_state& state, const char* text) { state.io.console(record().text(text)); }

// Writes out whatever the run had written so far; a failure here is reported but does not
// replace the outcome that is already being reported.
void flush_after_end(model_state& state) {
    try {
        state.io.flush_all();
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
    close_files(state);
    state.io.flush_console();
}

int run_process(const std::vector<std::string>& arguments) {
    const parse_result parsed = parse_command_line(arguments);
    if (!parsed.parsed) {
        std::fprintf(stderr, "isorates: %s\n", parsed.error.c_str());
        return exit_failed;
    }
    const command_line& line = *parsed.parsed;
    if (line.options.help || line.options.version) {
        // The help text is longer than stdout's buffer: a write error can surface in fputs already.
        const int written = std::fputs(line.options.help ? usage_text() : version_text(), stdout);
        if (written == EOF || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "isorates: cannot write standard output: %s\n", std::strerror(errno));
            return exit_failed;
        }
        return exit_completed;
    }
    if (const int status = run_ripl_command(line); status >= 0) return status;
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
        // than an abort, with everything written so far kept.
        flush_after_end(state);
        std::fprintf(stderr, "isorates: internal error: %s\n", e.what());
        return exit_failed;
    }
}

}  // namespace isorates
