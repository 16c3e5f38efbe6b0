/*
 * Turns the two RIPL-based modes of the command line into exit statuses. One imports a single
 * nuclide's level scheme from a RIPL file and writes it to standard output. The other checks the
 * atlas options into atlas_settings and then runs the whole atlas. Each command body runs inside
 * status_of, so a run_failed thrown during the option checks or the work becomes a message on
 * standard error and the failure status. Every option is checked before any RIPL file is read, so
 * a bad value stops the command early.
 */
#include "chart/atlas.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

#include "input/ripl_import.hpp"
#include "physics/estimate_policy.hpp"
#include "platform/parallel_for.hpp"
#include "run/driver.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

// A value of the option table's text, checked.
bool parse_count(const std::string& text, int& value) {
    // from_chars must consume the whole text: "8x" leaves end short and is refused, "0" fails the
    // value >= 1 test, and a number too large for int gives errc::result_out_of_range.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

// Accepts text only when strtod consumes all of it, reports no range error and gives a finite
// number, so "inf" is refused by isfinite. The empty check is needed because strtod on "" leaves
// end at the text's end. zero_allowed chooses between >= 0 and > 0.
bool parse_positive(const std::string& text, double& value, bool zero_allowed) {
    char* end = nullptr;
    // strtod sets errno only on a range error, so it is cleared first; a value left over from an
    // earlier call would otherwise refuse a good number.
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0 && std::isfinite(value) &&
           (zero_allowed ? value >= 0 : value > 0);
}

// The exit status of a command: its own, or 2 with the message on standard error when it ends
// with a diagnostic.
template <typename Command>
int status_of(Command&& command) {
    // Only run_failed is turned into a status here; any other exception goes on to the caller.
    try {
        return command();
    } catch (const run_failed& e) {
        std::fprintf(stderr, "isorates: %s\n", e.what());
        return exit_failed;
    }
}

}  // namespace

int run_import_command(const command_line& line) {
    const run_options& o = line.options;
    return status_of([&] {
        // The scheme goes to standard output, so a positional file is refused rather than silently
        // ignored.
        if (!line.positionals.empty())
            throw run_failed(fmt::format(
                "--import-ripl takes no level scheme or init file (found \"{}\"); the scheme goes to standard output",
                line.positionals.front()));
        if (o.nuclide.empty()) throw run_failed("--import-ripl needs --nuclide=NAME, for example --nuclide=26Al");
        ripl_import_options options;
        options.nuclide = o.nuclide;
        int a = 0;
        std::string symbol;
        // The mass number and symbol are only used to check the name's form; the import options
        // keep the name's text as given.
        if (!parse_nuclide_name(o.nuclide, a, symbol))
            throw run_failed(fmt::format("--nuclide={}: give the mass number and the symbol, like 26Al", o.nuclide));
        // An option left empty keeps the default of ripl_import_options.
        if (!o.nmax.empty() && !parse_count(o.nmax, options.nmax))
            throw run_failed(fmt::format("--nmax={}: give a number of levels, 1 or more", o.nmax));
        if (!o.emax.empty() && !parse_positive(o.emax, options.emax_kev, true))
            throw run_failed(fmt::format("--emax={}: give an energy in keV, 0 or more", o.emax));
        if (o.time_cut && !parse_positive(*o.time_cut, options.time_cut, false))
            throw run_failed(fmt::format("--time-cut={}: give a time in seconds above 0", *o.time_cut));
        // An empty value or "ripl" keeps the default spin policy; only "strict" changes it, and
        // any other text is refused.
        if (o.spin_policy == "strict")
            options.spins = ripl_spin_policy::strict;
        else if (!o.spin_policy.empty() && o.spin_policy != "ripl")
            throw run_failed(fmt::format("--spin-policy={}: give ripl or strict", o.spin_policy));
        const ripl_import_result result = import_ripl(o.import_ripl, read_ripl_file(o.import_ripl), options);
        for (const std::string& warning : result.warnings)
            std::fprintf(stderr, "isorates: warning: %s\n", warning.c_str());
        // The warnings and this summary go to standard error, so standard output carries the
        // scheme alone and can be redirected into a file.
        std::fprintf(stderr, "isorates: %s from %s: %zu levels up to %.3f keV (%s)\n", result.nuclide.c_str(),
                     o.import_ripl.c_str(), result.levels.size(), result.levels.back().energy_kev,
                     result.stop_reason.c_str());
        // Both the byte count and the flush are checked, so a full disk or a closed pipe ends as a
        // failure instead of exit_completed.
        if (std::fwrite(result.scheme.data(), 1, result.scheme.size(), stdout) != result.scheme.size() ||
            std::fflush(stdout) != 0)
            throw run_failed(std::string("cannot write standard output: ") + std::strerror(errno));
        return exit_completed;
    });
}

int run_atlas_command(const command_line& line) {
    const run_options& o = line.options;
    return status_of([&] {
        if (!line.positionals.empty())
            throw run_failed(
                fmt::format("--atlas takes no level scheme or init file (found \"{}\")", line.positionals.front()));
        if (o.output.empty()) throw run_failed("--atlas needs --output=DIR, the directory for the results");
        atlas_settings settings;
        // The --atlas value is the directory holding the RIPL element files.
        settings.ripl_dir = o.atlas;
        // No --estimates and no --lowest-multipole: the atlas's default, the measured systematics.
        std::string policy_error;
        // The policy is resolved even when both options are absent, so that its errors are
        // checked; in that case the result is then replaced by systematics.
        const std::optional<estimate_policy> policy =
            resolve_estimate_policy(o.estimates, o.lowest_multipole, policy_error);
        if (!policy) throw run_failed(policy_error);
        if (o.estimates.empty() && !o.lowest_multipole)
            settings.estimates = estimate_policy::systematics;
        else
            settings.estimates = *policy;
        // Trailing slashes are trimmed so that paths joined as output_dir + "/" + name have a
        // single slash: "out///" becomes "out", while "/" stays "/" because the loop stops at one
        // character.
        settings.output_dir = o.output;
        while (settings.output_dir.size() > 1 && settings.output_dir.back() == '/') settings.output_dir.pop_back();
        if (!o.min_half_life.empty() && !parse_positive(o.min_half_life, settings.min_half_life, false))
            throw run_failed(fmt::format("--min-half-life={}: give a time in seconds above 0", o.min_half_life));
        if (!o.nmax.empty() && !parse_count(o.nmax, settings.nmax))
            throw run_failed(fmt::format("--nmax={}: give a number of levels, 1 or more", o.nmax));
        if (!o.jobs.empty() && !parse_count(o.jobs, settings.jobs))
            throw run_failed(fmt::format("--jobs={}: give a number of parallel runs, 1 or more", o.jobs));
        if (!o.shard.empty()) {
            const std::size_t slash = o.shard.find('/');
            // "--shard=2/8" splits at the first slash into shard 2 of 8. "9/8" fails shard >
            // shards, "0/8" fails parse_count's lower bound, and "2/8/1" fails because "8/1" is
            // not a whole number.
            if (slash == std::string::npos || !parse_count(o.shard.substr(0, slash), settings.shard) ||
                !parse_count(o.shard.substr(slash + 1), settings.shards) || settings.shard > settings.shards)
                throw run_failed(
                    fmt::format("--shard={}: give K/N with 1 <= K <= N, for example --shard=2/8", o.shard));
        }
        if (!o.export_grid.empty() && o.export_formats.empty())
            throw run_failed(
                "--export-grid needs --export=LIST (the grid is for the winnet, pynucastro and csv files)");
        if (!o.export_formats.empty()) {
            if (const std::string error = parse_export_list(o.export_formats, settings.exports); !error.empty())
                throw run_failed(error);
            // export_text keeps the formats and the grid file's name. It goes into each nuclide's
            // completion mark, so changing either one runs completed nuclides again.
            settings.export_text = o.export_formats + (o.export_grid.empty() ? "" : ";grid=" + o.export_grid);
            if (!o.export_grid.empty()) settings.exports.grid_t9 = read_export_grid(o.export_grid);
        }
        if (!o.uncertainty.empty()) {
            if (const std::string error = parse_sample_count(o.uncertainty, settings.sampling.samples); !error.empty())
                throw run_failed(error);
        }
        if (!o.seed.empty()) {
            // The seed is refused without --uncertainty, since only the sampling uses it.
            if (o.uncertainty.empty())
                throw run_failed(
                    "--seed=S keys the draws of the thermalization temperature's band: give it with "
                    "--uncertainty=N");
            if (const std::string error = parse_seed(o.seed, settings.sampling.seed); !error.empty())
                throw run_failed(error);
        }
        settings.figures = o.figures;
        if (!o.highlight.empty()) {
            std::string error = parse_highlight(o.highlight, settings.highlight_low, settings.highlight_high);
            // An error from parse_highlight itself is reported in preference to the missing
            // --figures.
            if (error.empty() && !o.figures)
                error = "--highlight sets apart a range of the chart of --figures: give it with --figures";
            if (!error.empty()) throw run_failed(error);
        }
        // The time covers run_atlas alone, not the option checks above.
        const auto start = std::chrono::steady_clock::now();
        const atlas_outcome outcome = run_atlas(settings);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "isorates: atlas: %d nuclides (%d run, %d complete before, %d failed) in %.1f s; %s, %s\n",
                     outcome.nuclides, outcome.ran, outcome.skipped, outcome.failed, seconds, outcome.csv_path.c_str(),
                     outcome.svg_path.c_str());
        // Said once here instead of once per nuclide: every row's own limit is in the table.
        if (outcome.judged > 0)
            std::fprintf(stderr,
                         "isorates: atlas: validity: the two-step rates of %d of %d nuclides depart from their "
                         "all-paths rates by more than 10 %% below kT = 1000 keV (atlas.csv's two_step_valid_to_kT "
                         "says up to which kT each holds)\n",
                         outcome.departing, outcome.judged);
        // As a run warns for its band: a central value the drawn networks do not support.
        if (outcome.outside_two_step + outcome.outside_all_paths > 0)
            std::fprintf(stderr,
                         "isorates: warning: atlas: the central thermalization temperature lies outside the "
                         "2.5-97.5 %% band of its samples in %d of %d rows by the two-step rates and %d by all "
                         "paths (atlas.csv's therm_kT_*_central_percentile): there the central network is not what the "
                         "drawn ones typically give (its estimates, spins or K are not the data's typical values)\n",
                         outcome.outside_two_step, outcome.banded, outcome.outside_all_paths);
        // The command completes even when some nuclides failed; their count appears only in the
        // summary on standard error.
        return exit_completed;
    });
}

// Picks the command by the line's mode and returns -1 for every other mode.
int run_ripl_command(const command_line& line) {
    // Which options go with which mode was checked before (options_not_applying).
    switch (mode_of(line)) {
        case run_mode::import_ripl:
            return run_import_command(line);
        case run_mode::atlas:
            return run_atlas_command(line);
        default:
            return -1;
    }
}

}  // namespace isorates
