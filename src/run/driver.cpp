#include "run/driver.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "input/decay_network.hpp"
#include "input/scheme_check.hpp"
#include "output/plot_scripts.hpp"
#include "physics/estimate_policy.hpp"
#include "physics/strength_derivation.hpp"
#include "output/rate_tables.hpp"
#include "output/report.hpp"
#include "output/slowest_mode_table.hpp"
#include "rates/effective_rates.hpp"
#include "chart/atlas.hpp"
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
    state.warnings.finish();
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

void run(model_state& state, const run_settings& settings) {
    state.allocation_ceiling = settings.allocation_ceiling;
    initfiles(state);
    progress(state, "**************** initfiles ok");
    initdecay(state);
    if (const std::string note = estimates_note(state); !note.empty()) std::fputs(note.c_str(), stderr);
    progress(state, "**************** initdecay ok");
    initoutput(state);
    open_slowest_mode_table(state);  // only with --slowest-mode
    progress(state, "**************** initoutput ok");
    run_temperature_loop(state, settings.loop);
    make_general_output(state);
    make_gle(state);
    write_analysis(state, settings.analysis);  // only with --links, --sensitivity, --uncertainty
    const std::vector<std::string> withdrawn = write_exports(state, settings.exports);  // only with --export
    // Standard output first: a run whose console cannot be written (a closed pipe, a full disk)
    // ends with status 2 and must leave the earlier files as they were.
    state.io.flush_console();
    close_files(state);
    remove_exported(withdrawn);  // once the lists that no longer name them are in place
    state.io.flush_console();
    write_figures(state, settings.figures);  // only with --figures; reads the tables back
}

namespace {

// --help and --version: the text on standard output, and a failure to write it reported.
int print_text(const char* text) {
    // A text longer than the stream's buffer fails in fputs itself, not in the flush.
    const bool written = std::fputs(text, stdout) != EOF;
    if (std::fflush(stdout) != 0 || !written) {
        std::fprintf(stderr, "isorates: cannot write standard output: %s\n", std::strerror(errno));
        return exit_failed;
    }
    return exit_completed;
}

// The files for reaction networks that the options ask for; false (with the reason on standard
// error) when the list or the grid cannot be taken. Checked before anything is read or written.
bool take_export_options(const run_options& options, export_request& exports) {
    if (options.export_formats.empty() && options.export_grid.empty()) return true;
    std::string error = parse_export_list(options.export_formats, exports);
    if (options.export_formats.empty())
        error = "--export-grid needs --export=LIST (the grid is for the winnet, pynucastro and csv files)";
    if (error.empty() && !options.export_grid.empty()) {
        try {
            std::size_t line_chars = 0;
            exports.grid_t9 = read_export_grid(options.export_grid, &line_chars);
            exports.grid_file = options.export_grid;
            // WinNet reads its temperature line into 10000 characters and cuts the rest off.
            if (exports.winnet && line_chars >= 10000)
                error = options.export_grid + ": the grid line holds " + std::to_string(line_chars) +
                        " characters; WinNet reads at most 9999 of it: write the values shorter or fewer";
        } catch (const run_failed& e) {
            error = e.what();
        }
    }
    if (!error.empty()) std::fprintf(stderr, "isorates: %s\n", error.c_str());
    return error.empty();
}

// The questions of trust the options ask (--links, --sensitivity, --uncertainty, --seed); false
// (with the reason on standard error) when a value cannot be taken.
bool take_analysis_options(const run_options& options, analysis_request& analysis) {
    std::string error;
    analysis.links = options.links;
    if (options.sensitivity) error = parse_sensitivity_temperatures(*options.sensitivity, analysis.sensitivity_kt);
    if (error.empty() && !options.uncertainty.empty()) error = parse_sample_count(options.uncertainty, analysis.samples);
    if (error.empty() && !options.seed.empty()) {
        error = parse_seed(options.seed, analysis.seed);
        if (error.empty() && options.uncertainty.empty())
            error = "--seed=S keys the Monte Carlo draws: give it with --uncertainty=N";
    }
    if (!error.empty()) std::fprintf(stderr, "isorates: %s\n", error.c_str());
    return error.empty();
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

}  // namespace

int run_process(const std::vector<std::string>& arguments, const run_settings& settings) {
    install_interrupt_cleanup();
    const parse_result parsed = parse_command_line(arguments);
    if (!parsed.parsed) {
        std::fprintf(stderr, "isorates: %s\n", parsed.error.c_str());
        return exit_failed;
    }
    const command_line& line = *parsed.parsed;
    if (line.options.help || line.options.version) return print_text(line.options.help ? usage_text() : version_text());
    if (const std::string refused = options_not_applying(line); !refused.empty()) {
        std::fprintf(stderr, "isorates: %s\n", refused.c_str());
        return exit_failed;
    }
    std::string policy_error;
    const std::optional<estimate_policy> policy =
        resolve_estimate_policy(line.options.estimates, line.options.lowest_multipole, policy_error);
    if (!policy) {
        std::fprintf(stderr, "isorates: %s\n", policy_error.c_str());
        return exit_failed;
    }
    const run_options& o = line.options;
    if (!o.derive_strengths.empty() && line.given.size() > 1) {
        std::fprintf(stderr, "isorates: --derive-strengths=RIPL_DIR writes the strength table and takes no other "
                             "option\n");
        return exit_failed;
    }
    if (line.options.check) {
        if (!line.positionals.empty()) {
            std::fprintf(stderr, "isorates: --check takes the level scheme as its value and nothing else (\"%s\")\n",
                         line.positionals.front().c_str());
            return exit_failed;
        }
        return check_level_scheme({*line.options.check, line.options.time_cut, *policy, line.options.structure});
    }
    if (!line.options.derive_strengths.empty()) {
        if (!line.positionals.empty()) {
            std::fprintf(stderr, "isorates: --derive-strengths takes the RIPL-3 directory as its value and nothing "
                                 "else (\"%s\")\n",
                         line.positionals.front().c_str());
            return exit_failed;
        }
        return run_derive_strengths(line.options.derive_strengths);
    }
    if (const run_mode mode = mode_of(line); mode == run_mode::atlas || mode == run_mode::import_ripl) {
        // The atlas resolves its policy itself: its default is not a plain run's.
        return run_ripl_command(line);  // --import-ripl, --atlas
    }
    run_settings with_exports = settings;
    if (!take_export_options(line.options, with_exports.exports)) return exit_failed;
    if (!take_analysis_options(line.options, with_exports.analysis)) return exit_failed;
    with_exports.exports.samples = with_exports.analysis.samples;
    with_exports.exports.seed = with_exports.analysis.seed;
    if (with_exports.exports.starlib && with_exports.exports.samples == 0) {
        std::fprintf(stderr, "isorates: --export=starlib writes the median and factor uncertainty of each rate: give "
                             "it with --uncertainty=N (N sampled networks, 100 to 1000 is usual)\n");
        return exit_failed;
    }
    with_exports.figures.on = line.options.figures;
    with_exports.figures.bands = with_exports.analysis.samples > 0;
    if (!line.options.figures_kt.empty()) {
        double kt = 0;
        std::string error = parse_figure_kt(line.options.figures_kt, kt);
        if (error.empty() && !line.options.figures) error = "--figures-kt chooses the kT of a figure: give it with --figures";
        if (!error.empty()) {
            std::fprintf(stderr, "isorates: %s\n", error.c_str());
            return exit_failed;
        }
        with_exports.figures.kt = kt;
    }
    model_state state;
    state.arguments = line.positionals;
    state.all_paths = line.options.all_paths;
    if (!line.options.output.empty()) {
        state.output_option = line.options.output;
        if (state.output_option.back() != '/') state.output_option += '/';
    }
    state.slowest_mode_table = line.options.slowest_mode;
    set_estimate_policy(state, *policy);
    state.estimates.structure_file = line.options.structure;
    return run_to_status(state, with_exports);
}

}  // namespace isorates
