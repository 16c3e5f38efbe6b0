/*
 * Turns the process's arguments into one run: parse_command_line reads them, then run_command
 * refuses options that cannot apply, answers --help and --version, and hands --check,
 * --derive-strengths, --atlas and --import-ripl to their own commands. Otherwise it gathers the
 * export, analysis, trajectory, figure and method options into a copy of the given run_settings
 * and a fresh model_state for run_to_status. Each option it refuses prints one line beginning
 * "isorates:" on standard error and returns exit_failed before any run starts. The sample count
 * and seed of the analysis options are copied into the export, trajectory and figure settings, so
 * those options must be taken first. The method options come after them because their default
 * depends on whether rates go to exports, figures or the Monte Carlo.
 */
#include "cli/command_line.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "chart/atlas.hpp"
#include "input/scheme_check.hpp"
#include "input/strength_derivation.hpp"
#include "physics/estimate_policy.hpp"
#include "run/options.hpp"
#include "run/usage.hpp"
#include "textio/output_dir.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/version.hpp"

namespace isorates {

namespace {

// --help and --version: the text on standard output, and a failure to write it reported.
int print_text(const char* text) {
    // A failed write of the help or version text ends with exit_failed rather than exit_completed,
    // so a caller reading that output learns it was cut off.
    if (!write_standard_output(text)) {
        print_standard_error("isorates: cannot write standard output: %s\n", std::strerror(errno));
        return exit_failed;
    }
    return exit_completed;
}

// The files for reaction networks that the options ask for; false (with the reason on standard
// error) when the list or the grid cannot be taken. Checked before anything is read or written.
bool take_export_options(const run_options& options, export_request& exports) {
    // With neither --export nor --export-grid, exports is left as given and nothing is checked.
    if (options.export_formats.empty() && options.export_grid.empty()) return true;
    std::string error = parse_export_list(options.export_formats, exports);
    // Reaching here with an empty list means a grid was given alone; this message replaces
    // whatever parse_export_list returned for the empty list.
    if (options.export_formats.empty())
        error = "--export-grid needs --export=LIST (the grid is for the winnet, pynucastro and csv files)";
    // The grid file is read only when the list parsed; a run_failed thrown while reading becomes
    // the message.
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
    // At most one message is printed: the first error found skips the later checks.
    if (!error.empty()) print_standard_error("isorates: %s\n", error.c_str());
    return error.empty();
}

// The method of the rates the exports, figures and Monte Carlo take (--method, --all-paths) and the
// tolerance of the two-step rates; false (with the reason on standard error) when they cannot be
// taken. Without --method those files take the all-paths rates, whose tables are then written too.
bool take_method_options(const run_options& options, bool rates_go_elsewhere, model_state& state) {
    const std::string& method = options.method;
    // An empty --method means no method was named, which is allowed.
    if (!method.empty() && method != "two-step" && method != "all-paths") {
        std::fprintf(stderr, "isorates: --method=%s: give two-step or all-paths\n", method.c_str());
        return false;
    }
    if (options.all_paths && method == "two-step") {
        std::fprintf(stderr, "isorates: --all-paths and --method=two-step ask for different rates: give one of them\n");
        return false;
    }
    if (!options.validity_tolerance.empty()) {
        const std::string& text = options.validity_tolerance;
        char* end = nullptr;
        errno = 0;
        const double tolerance = std::strtod(text.c_str(), &end);
        // Decimal numbers only: no hexadecimal, no inf or nan, nothing after the number.
        const bool decimal = text.find_first_not_of("0123456789.eE+-") == std::string::npos;
        // The character check rejects text strtod would accept, such as "inf", "nan" or "0x1p-3";
        // end must reach the text's end, so "0.1abc" fails; errno catches out-of-range values such
        // as "1e999"; !(tolerance > 0) rejects 0 and negative values. Example: "0.05" passes and
        // sets a 5 % tolerance.
        if (!decimal || end != text.c_str() + text.size() || errno != 0 || !(tolerance > 0) ||
            !std::isfinite(tolerance)) {
            std::fprintf(stderr,
                         "isorates: --validity-tolerance=%s: give the relative difference as a decimal number "
                         "above 0 (0.1 is 10 %%)\n",
                         text.c_str());
            return false;
        }
        state.validity_tolerance = tolerance;
    }
    // two_step_by_name records only an explicit --method=two-step. Example: --export=csv with no
    // method gives all_paths true and two_step_by_name false.
    state.two_step_by_name = method == "two-step";
    state.all_paths = options.all_paths || method == "all-paths" || (method.empty() && rates_go_elsewhere);
    // The note is printed only when the all-paths default was taken without being asked for, and
    // it does not stop the run.
    if (method.empty() && !options.all_paths && rates_go_elsewhere)
        std::fputs(
            "isorates: method: the exports, figures and Monte Carlo take the all-paths rates (the default; "
            "--method=two-step for the two-step ones), and their *_allpaths.dat tables are written beside "
            "the two-step *_wk.dat tables\n",
            stderr);
    return true;
}

// The questions of trust the options ask (--links, --sensitivity, --uncertainty, --seed); false
// (with the reason on standard error) when a value cannot be taken.
bool take_analysis_options(const run_options& options, analysis_request& analysis) {
    std::string error;
    analysis.links = options.links;
    // Each later parse runs only while no earlier one failed, so the message names the first bad
    // value.
    if (options.sensitivity) error = parse_sensitivity_temperatures(*options.sensitivity, analysis.sensitivity_kt);
    if (error.empty() && !options.uncertainty.empty())
        error = parse_sample_count(options.uncertainty, analysis.samples);
    if (error.empty() && !options.seed.empty()) {
        error = parse_seed(options.seed, analysis.seed);
        // A seed without --uncertainty is refused even when it parsed, since only the sampled
        // networks use it.
        if (error.empty() && options.uncertainty.empty())
            error = "--seed=S keys the Monte Carlo draws: give it with --uncertainty=N";
    }
    if (!error.empty()) print_standard_error("isorates: %s\n", error.c_str());
    return error.empty();
}

}  // namespace

int run_process(const std::vector<std::string>& arguments, const run_settings& settings) {
    // Interrupt cleanup is installed here only; run_command leaves the process's handlers alone,
    // so an embedding host calls it directly.
    install_interrupt_cleanup();
    return run_command(arguments, settings);
}

int run_command(const std::vector<std::string>& arguments, const run_settings& settings) {
    const parse_result parsed = parse_command_line(arguments);
    if (!parsed.parsed) {
        print_standard_error("isorates: %s\n", parsed.error.c_str());
        return exit_failed;
    }
    const command_line& line = *parsed.parsed;
    // Help wins when both are given, and neither one checks any other option.
    if (line.options.help || line.options.version)
        return print_text(line.options.help ? usage_text().c_str() : version_text());
    // options_not_applying returns the text of a refusal, empty when every given option fits the
    // mode.
    if (const std::string refused = options_not_applying(line); !refused.empty()) {
        print_standard_error("isorates: %s\n", refused.c_str());
        return exit_failed;
    }
    std::string policy_error;
    // The policy is resolved before the mode is chosen, so a bad --estimates or --lowest-multipole
    // value is refused in every mode that reaches this point.
    const std::optional<estimate_policy> policy =
        resolve_estimate_policy(line.options.estimates, line.options.lowest_multipole, policy_error);
    if (!policy) {
        print_standard_error("isorates: %s\n", policy_error.c_str());
        return exit_failed;
    }
    const run_options& o = line.options;
    if (!o.derive_strengths.empty() && line.given.size() > 1) {
        print_standard_error(
            "isorates: --derive-strengths=RIPL_DIR writes the strength table and takes no other "
            "option\n");
        return exit_failed;
    }
    // --check returns the status of the scheme check and takes no export, analysis or method
    // option.
    if (line.options.check) {
        if (!line.positionals.empty()) {
            print_standard_error("isorates: --check takes the level scheme as its value and nothing else (\"%s\")\n",
                                 line.positionals.front().c_str());
            return exit_failed;
        }
        return check_level_scheme({*line.options.check, line.options.time_cut, *policy, line.options.structure});
    }
    if (!line.options.derive_strengths.empty()) {
        if (!line.positionals.empty()) {
            print_standard_error(
                "isorates: --derive-strengths takes the RIPL-3 directory as its value and nothing "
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
    // The copy keeps the caller's settings unchanged; every option below writes into it.
    run_settings with_exports = settings;
    if (!take_export_options(line.options, with_exports.exports)) return exit_failed;
    if (!take_analysis_options(line.options, with_exports.analysis)) return exit_failed;
    // take_analysis_options must run before this, because the parsed sample count and seed are
    // shared with the exports, the trajectory and the figures.
    with_exports.exports.samples = with_exports.analysis.samples;
    with_exports.exports.seed = with_exports.analysis.seed;
    // The starlib file needs sampled networks, so it is refused when no sample count was given.
    if (with_exports.exports.starlib && with_exports.exports.samples == 0) {
        print_standard_error(
            "isorates: --export=starlib writes the median and factor uncertainty of each rate: give "
            "it with --uncertainty=N (N sampled networks, 100 to 1000 is usual)\n");
        return exit_failed;
    }
    if (const std::string error =
            take_trajectory_options(line.options.trajectory, line.options.trajectory_start, with_exports.trajectory);
        !error.empty()) {
        std::fprintf(stderr, "isorates: %s\n", error.c_str());
        return exit_failed;
    }
    with_exports.trajectory.samples = with_exports.analysis.samples;
    with_exports.trajectory.seed = with_exports.analysis.seed;
    with_exports.figures.on = line.options.figures;
    // Figures get uncertainty bands only when samples were asked for.
    with_exports.figures.bands = with_exports.analysis.samples > 0;
    with_exports.figures.samples = with_exports.analysis.samples;
    with_exports.figures.seed = with_exports.analysis.seed;
    if (!line.options.figures_kt.empty()) {
        double kt = 0;
        std::string error = parse_figure_kt(line.options.figures_kt, kt);
        // The value is parsed before --figures is checked, so a malformed value gets its own
        // message first.
        if (error.empty() && !line.options.figures)
            error = "--figures-kt chooses the kT of a figure: give it with --figures";
        if (!error.empty()) {
            print_standard_error("isorates: %s\n", error.c_str());
            return exit_failed;
        }
        with_exports.figures.kt = kt;
    }
    model_state state;
    state.arguments = line.positionals;
    // Any export, any figure or any sample count makes the method default to all-paths in
    // take_method_options.
    const bool rates_go_elsewhere =
        with_exports.exports.any() || with_exports.figures.on || with_exports.analysis.samples > 0;
    if (!take_method_options(line.options, rates_go_elsewhere, state)) return exit_failed;
    if (!line.options.output.empty()) {
        state.output_option = line.options.output;
        // The non-empty check above lets back() be called; the added slash makes "out" and "out/"
        // give the same output_option.
        if (state.output_option.back() != '/') state.output_option += '/';
    }
    state.slowest_mode_table = line.options.slowest_mode;
    set_estimate_policy(state, *policy);
    state.estimates.structure_file = line.options.structure;
    if (!line.options.unseen_cap.empty()) {
        const std::optional<unseen_cap_setting> cap = parse_unseen_cap(line.options.unseen_cap);
        // parse_unseen_cap returns nothing for text it cannot take, which ends the command before
        // any run.
        if (!cap) {
            std::fprintf(stderr,
                         "isorates: --unseen-cap=%s: give weakest, off or a fraction F with 0 < F <= 1 of the "
                         "level's decay\n",
                         line.options.unseen_cap.c_str());
            return exit_failed;
        }
        state.estimates.unseen_cap = *cap;
    }
    return run_to_status(state, with_exports);
}

}  // namespace isorates
