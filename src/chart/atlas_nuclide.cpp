#include "chart/atlas_nuclide.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstring>
#include <sstream>

#include "physics/estimate_policy.hpp"
#include "physics/long_lived.hpp"
#include "rates/slowest_mode.hpp"
#include "run/driver.hpp"
#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"

namespace isorates::atlas_parts {

void make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    struct stat info;
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    throw run_failed(fmt::format("cannot create the directory \"{}\": {}", path, std::strerror(errno)));
}

// Written as the run writes its outputs: into a unique temporary of the held directory (created
// anew, never through a link) that is renamed over the name, so that a reader never sees half a
// file and a link of that name is replaced, its target left alone.
void write_whole_file(const std::shared_ptr<output_dir>& dir, const std::string& path, const std::string& content) {
    output_file file(path, dir);
    file.append(content, content.size());
    file.close();
    file.commit();
}

std::string scientific(double value) { return printf_text("%.6e", value); }

// The console of one run, kept to its last few kilobytes: enough for the message of a stop.
struct console_tail {
    std::string text;
    void add(std::string_view more) {
        text.append(more);
        if (text.size() > 8192) text.erase(0, text.size() - 4096);
    }
    // The last two lines that are not blank, trimmed, joined.
    std::string last_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            const std::size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos) continue;
            line = line.substr(first);
            while (!line.empty() && line.back() == ' ') line.pop_back();
            lines.push_back(line);
        }
        std::string out;
        for (std::size_t k = lines.size() > 2 ? lines.size() - 2 : 0; k < lines.size(); ++k) {
            if (!out.empty()) out += " / ";
            out += lines[k];
        }
        return out;
    }
};

// Every option that changes what a nuclide's run gives, with its value: the completion mark, the
// init file and the comment lines of atlas.csv all state these, and a nuclide completed with
// other values is run again. An option that shapes the results joins this list, and nowhere else.
// `run_flag`: what a plain run of the nuclide's init file needs on its command line to give the
// same results (empty when the init file or the scheme carries the option).
struct result_option {
    const char* name;
    std::string value, run_flag;
};

std::vector<result_option> result_options(const atlas_settings& s) {
    std::vector<result_option> options = {
        {"min-half-life", round_trip_text(s.min_half_life), ""},  // the selection and the time cut (init file)
        {"nmax", std::to_string(s.nmax), ""},                     // the levels imported (scheme)
        {"estimates", policy_name(s.estimates),
         s.estimates == estimate_policy::specified ? "" : std::string("--estimates=") + policy_name(s.estimates)},
    };
    // The exports of a nuclide are written when it runs: a nuclide completed without them (or with
    // others) is run again, so a resumed atlas leaves no nuclide out of its network directory.
    if (!s.export_text.empty()) options.push_back({"export", s.export_text, ""});
    // The band of the thermalization temperature: the samples drawn, and the key of the draws.
    if (s.sampling.samples > 0) {
        options.push_back({"uncertainty", std::to_string(s.sampling.samples), ""});
        options.push_back({"seed", std::to_string(s.sampling.seed), ""});
    }
    return options;
}

// "min-half-life=1 nmax=0 estimates=systematics"
std::string options_text(const atlas_settings& s) {
    std::string out;
    for (const result_option& o : result_options(s)) {
        if (!out.empty()) out.push_back(' ');
        out.append(o.name).append("=").append(o.value);
    }
    return out;
}

// The command that runs a nuclide again by itself from its init file, with the same results.
std::string rerun_command(const atlas_settings& s, const std::string& ini_path) {
    std::string out = "isorates --all-paths";
    for (const result_option& o : result_options(s))
        if (!o.run_flag.empty()) out += " " + o.run_flag;
    return out + " " + ini_path;
}

std::string settings_line(const atlas_settings& s) { return "# isorates atlas row; " + options_text(s); }

constexpr const char* marker_name = "atlas_row.txt";

// The rows of an earlier run of this nuclide with the same settings that completed.
// A directory that is a link counts as never completed (the run will refuse it).
bool completed_before(const std::string& directory, const atlas_settings& settings, nuclide_rows& rows) {
    struct stat info, mark_info;
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A mark is a file of short lines (the settings, then the nuclide's rows), written by the
    // atlas: a link, a pipe, anything larger or unreadable is no mark of this atlas.
    if (::lstat((directory + "/" + marker_name).c_str(), &mark_info) != 0 || !S_ISREG(mark_info.st_mode)) return false;
    std::string mark;
    try {
        mark = read_bounded(directory + "/" + marker_name, {std::uint64_t{64} << 10, "completion mark", ""});
    } catch (const run_failed&) {
        return false;
    }
    const std::size_t first_end = mark.find('\n');
    if (first_end == std::string::npos || mark.substr(0, first_end) != settings_line(settings)) return false;
    nuclide_rows read;
    for (std::size_t start = first_end + 1; start < mark.size();) {
        const std::size_t end = mark.find('\n', start);
        if (end == std::string::npos) return false;
        atlas_row row;
        if (!parse_atlas_csv_line(mark.substr(start, end - start), row) || row.status != "ok") return false;
        read.push_back(std::move(row));
        start = end + 1;
    }
    if (read.empty()) return false;
    rows = std::move(read);
    return true;
}

// The half-life of level i as the atlas shows it: RIPL's where it gives one, else ln 2 over the
// level's total decay rate in the run; blank for a stable level, or one with no half-life given
// and no decay known.
std::string half_life_text(const model_state& state, const ripl_import_result& imported, int i) {
    const ripl_level& level = imported.levels[static_cast<std::size_t>(i - 1)];
    if (level.half_life > 0) return scientific(level.half_life);
    if (state.lambda(i) > 0) return scientific(ln2 / state.lambda(i));
    return std::string();
}

// Why a nuclide has no isomer to report: where its imported level list ended, and how many "+X"
// levels were left out of it.
std::string no_isomer_message(const ripl_import_result& imported, bool by_estimates) {
    return fmt::format(
        "{} in the imported levels (they end: {}{})",
        by_estimates ? "no level above the ground state with a known half-life above the time cut; the "
                       "long-lived ones are so by their estimates only (long_lived_by_estimates)"
                     : "no long-lived level above the ground state",
        imported.stop_reason,
        imported.dropped.empty() ? std::string() : fmt::format("; {} +X level(s) dropped", imported.dropped.size()));
}

// The effective half-life of the nucleus (all paths) at kT = 10, 30 and 86 keV; a temperature the
// run did not reach stays blank.
void nucleus_half_lives(const atlas_rate_record& record, atlas_row& row) {
    auto at = [&](int kt) {
        const std::optional<double> half_life = record.nucleus_half_life(kt);
        return half_life ? scientific(*half_life) : std::string();
    };
    row.half_life_kt10_s = at(10);
    row.half_life_kt30_s = at(30);
    row.half_life_kt86_s = at(86);
}

// The effective half-life of the nucleus at kT = 30 keV from the slowest mode of the system of all
// its long-lived levels (all-paths rates): the transitions between every pair of them and the
// decay of each, summed over its channels. "inf" when the system keeps some population.
std::string slowest_mode_half_life_kt30(const atlas_rate_record& record,
                                        const std::vector<long_lived_level>& long_lived) {
    std::vector<int> levels;
    for (const long_lived_level& l : long_lived) levels.push_back(l.level);
    std::vector<double> transition, decay;
    record.slowest_mode_rates_kt30(levels, transition, decay);
    return scientific(ln2 / slowest_mode_rate(static_cast<int>(levels.size()), transition, decay));
}

// A level long-lived only by its estimates, as the column long_lived_by_estimates lists it:
// "61.900 keV 1/2-: no estimate reaches it" or "...: estimated half-life 3.9e+18 s".
std::string by_estimates_text(const model_state& state, const long_lived_level& l) {
    const int i = l.level;
    return fmt::format("{:.3f} keV {}: {}", state.e_level(i),
                       spin_parity_text(state.j_level(i), state.p_level(i) > 0 ? 1 : -1),
                       l.source == half_life_source::estimated
                           ? fmt::format("estimated half-life {} s", scientific(ln2 / state.lambda(i)))
                           : std::string("no estimate reaches it"));
}

// The rows of a nuclide the run has completed, from `base` (its identification): one per isomer,
// a long-lived level above the ground state whose half-life RIPL-3 gives. A level long-lived only
// because its estimates are small or vanish (all its lower levels share its spin, say) is never
// the isomer of a row: it is listed in long_lived_by_estimates. What the state holds after the
// run, and the rates the run's temperature loop showed `record`.
nuclide_rows fill_rows(const model_state& state, const ripl_import_result& imported, const atlas_rate_record& record,
                       const atlas_row& base, const atlas_sampling& sampling) {
    atlas_row row = base;
    row.levels = state.number_levels;
    const std::vector<long_lived_level> long_lived = long_lived_levels(state);
    row.long_lived = static_cast<int>(long_lived.size());
    if (state.number_levels >= 1 && static_cast<std::size_t>(state.number_levels) == imported.levels.size()) {
        row.ground_spin_parity = spin_parity_text(state.j_level(1), state.p_level(1) > 0 ? 1 : -1);
        row.ground_half_life_s = half_life_text(state, imported, 1);
        row.ground_half_life_source = std::string(half_life_source_name(level_half_life_source(state, 1)));
    }
    std::vector<int> isomers;
    for (const long_lived_level& l : long_lived) {
        if (l.level == 1) continue;
        if (l.status == long_lived_status::isomer) {
            isomers.push_back(l.level);
        } else {
            if (!row.long_lived_by_estimates.empty()) row.long_lived_by_estimates += "; ";
            row.long_lived_by_estimates += by_estimates_text(state, l);
        }
    }
    if (isomers.empty()) {
        row.message = no_isomer_message(imported, !row.long_lived_by_estimates.empty());
        return {row};
    }
    nucleus_half_lives(record, row);
    row.half_life_slowest_mode_kt30_s = slowest_mode_half_life_kt30(record, long_lived);
    if (state.summary.two_step_judged) row.two_step_valid_kt = printf_text("%g", state.summary.agree_kt);
    nuclide_rows rows;
    std::vector<int> sampled;  // the isomer of each row with a thermalization temperature, else 0
    for (int isomer : isomers) {
        atlas_row r = row;
        r.isomer_kev = printf_text("%.3f", state.e_level(isomer));
        r.isomer_spin_parity = spin_parity_text(state.j_level(isomer), state.p_level(isomer) > 0 ? 1 : -1);
        r.isomer_half_life_s = half_life_text(state, imported, isomer);
        r.isomer_half_life_source = std::string(half_life_source_name(level_half_life_source(state, isomer)));
        if (!is_long_lived(state, 1)) {
            r.message = "the ground state is not long-lived (half-life below the time cut)";
            sampled.push_back(0);
        } else {
            r.therm_two_step = thermalization_kt(record.thermalization(false, isomer));
            r.therm_all_paths = thermalization_kt(record.thermalization(true, isomer));
            sampled.push_back(isomer);
        }
        rows.push_back(std::move(r));
    }
    sample_atlas_rows(state, sampling, sampled, rows);
    return rows;
}

// The columns that name a nuclide and its element file; the rest of the row is left as it is.
void identify(const nuclide_job& job, atlas_row& row) {
    row.nuclide = job.nuclide.nuclide;
    row.z = job.nuclide.z;
    row.n = job.nuclide.a - job.nuclide.z;
    row.ripl_file = job.file_name;
}

// The row of a nuclide whose identification record is refused: no directory, no run.
atlas_row refused_row(const nuclide_job& job) {
    atlas_row row;
    identify(job, row);
    row.status = "import";
    row.message = job.nuclide.refusal;
    return row;
}

// The level scheme of a nuclide from its element file, with the atlas's level count and time cut.
ripl_import_result import_nuclide(const nuclide_job& job, const std::string& content, const atlas_settings& settings) {
    ripl_import_options options;
    options.nuclide = job.nuclide.nuclide;
    options.nmax = settings.nmax;
    options.time_cut = settings.min_half_life;
    return import_ripl(job.file_name, content, options);
}

// Makes and takes the nuclide's directory for this atlas alone (a link there is refused), and
// removes the mark of an earlier completed run: from here on the directory no longer counts as
// complete.
std::shared_ptr<output_dir> take_nuclide_directory(const std::string& directory, const std::string& nuclide) {
    struct stat info;
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) make_directory(directory);
    std::shared_ptr<output_dir> dir =
        output_dir::open(directory, directory + "/" + nuclide + ".sch", {false, "atlas", true});
    if (::unlinkat(dir->fd(), marker_name, 0) != 0 && errno != ENOENT)
        throw run_failed(fmt::format("cannot remove \"{}/{}\": {}", directory, marker_name, std::strerror(errno)));
    return dir;
}

// Writes the scheme and an init file that runs it into the nuclide's directory. The init file's
// fourth line, which a run does not read, states the atlas's options and the command that gives the
// same results.
void write_run_files(const std::shared_ptr<output_dir>& dir, const std::string& directory, const std::string& nuclide,
                     const std::string& scheme, const atlas_settings& settings) {
    write_whole_file(dir, directory + "/" + nuclide + ".sch", scheme);
    write_whole_file(dir, directory + "/isorates.ini",
                     fmt::format("'{}/'   output prefix (written by isorates --atlas; run from the same directory "
                                 "as the atlas)\n"
                                 "'{}.sch'   level scheme\n"
                                 "{}   isomer time cut (s)\n"
                                 "atlas options: {}; run again with: {}\n",
                                 directory, nuclide, round_trip_text(settings.min_half_life), options_text(settings),
                                 rerun_command(settings, directory + "/isorates.ini")));
}

// Sets up the state of one nuclide's run: its init file, the all-paths rates, its share of the
// descriptors, and a console kept in `console` instead of standard output.
void prepare_state(model_state& state, console_tail& console, const std::shared_ptr<output_dir>& dir,
                   const std::string& directory, const atlas_settings& settings, std::size_t held_files) {
    state.arguments = {directory + "/isorates.ini"};
    state.io.adopt_directory(directory + "/", dir);
    state.all_paths = true;
    // The atlas says its estimate policy once for every nuclide and how many nuclides' two-step
    // rates depart (run_atlas); each nuclide's validity is its row's two_step_valid_to_kT.
    state.say_notes = false;
    state.io.max_held_files = held_files;
    set_estimate_policy(state, settings.estimates);
    // The warnings of the level scheme are kept, not said: 389 runs would flood standard error.
    state.warnings.sink = nullptr;
    state.io.console_sink = [&console](std::string_view text) { console.add(text); };
}

// Runs the nuclide in this process, the rates of its rows kept in `record` as they are computed;
// how a run that does not complete ends goes into the row's status and message.
void run_into_row(model_state& state, const console_tail& console, atlas_rate_record& record, atlas_row& row) {
    // The nuclides run side by side, each on one thread: the temperature loop of a run stays on
    // its own thread and draws no progress line of its own.
    run_settings one_thread;
    one_thread.loop.threads = 1;
    one_thread.loop.show_progress = false;
    one_thread.loop.observe = [&record](const model_state& s, const rates_at_kt& rates) { record.take(s, rates); };
    try {
        run(state, one_thread);
    } catch (const run_stopped&) {
        row.status = "stopped";
        row.message = console.last_lines();
    } catch (const run_failed& e) {
        row.status = "failed";
        row.message = e.what();
    } catch (const std::bad_alloc&) {
        row.status = "memory";
        row.message = "out of memory";
    } catch (const std::exception& e) {
        row.status = "error";
        row.message = std::string("internal error: ") + e.what();
    }
}

// One nuclide: import, write the scheme and an init file into its directory, run it there in
// this process with the all-paths rates, and make its rows of the state and the rates it computed.
nuclide_rows run_nuclide(const nuclide_job& job, const std::string& content, const atlas_settings& settings,
                         std::size_t held_files) {
    atlas_row row;
    identify(job, row);
    const std::string directory = settings.output_dir + "/" + job.nuclide.nuclide;
    ripl_import_result imported;
    try {
        imported = import_nuclide(job, content, settings);
        row.import_warnings = static_cast<int>(imported.warnings.size());
    } catch (const run_failed& e) {
        row.status = "import";
        row.message = e.what();
        return {row};
    }
    std::shared_ptr<output_dir> dir;
    try {
        dir = take_nuclide_directory(directory, job.nuclide.nuclide);
        write_run_files(dir, directory, job.nuclide.nuclide, imported.scheme, settings);
    } catch (const run_failed& e) {
        row.status = "failed";
        row.message = e.what();
        return {row};
    }
    model_state state;
    console_tail console;
    prepare_state(state, console, dir, directory, settings, held_files);
    atlas_rate_record record;
    run_into_row(state, console, record, row);
    if (row.status != "ok") {
        // Every file of the nuclide stays as it was before this run.
        state.io.abandon_all();
        row.levels = static_cast<int>(imported.levels.size());
        return {row};
    }
    try {
        nuclide_rows rows = fill_rows(state, imported, record, row, settings.sampling);
        export_into_network(state, export_source_of(state), settings.exports, settings.output_dir + "/network");
        std::string mark = settings_line(settings) + "\n";
        for (const atlas_row& r : rows) mark += atlas_csv_line(r, settings.sampling.samples > 0);
        write_whole_file(dir, directory + "/" + marker_name, mark);
        return rows;
    } catch (const run_failed& e) {
        row.status = "failed";
        row.message = e.what();
    }
    return {row};
}

}  // namespace isorates::atlas_parts
