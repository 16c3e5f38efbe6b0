#include "chart/atlas.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "chart/atlas_svg.hpp"
#include "figures/figures.hpp"
#include "chart/atlas_table.hpp"
#include "input/ripl_import.hpp"
#include "output/all_paths_tables.hpp"
#include "physics/estimate_policy.hpp"
#include "platform/parallel_for.hpp"
#include "physics/long_lived.hpp"
#include "rates/slowest_mode.hpp"
#include "output/file_names.hpp"
#include "output/rate_tables.hpp"
#include "run/driver.hpp"
#include "state/model_state.hpp"
#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/output_dir.hpp"
#include "textio/output_file.hpp"
#include "textio/printf_text.hpp"
#include "textio/round_trip.hpp"
#include "output/analysis_files.hpp"

namespace isorates {

namespace {

// Written as the run writes its outputs: into a unique temporary of the held directory (created
// anew, never through a link) that is renamed over the name, so that a reader never sees half a
// file and a link of that name is replaced, its target left alone.
void write_whole_file(const std::shared_ptr<output_dir>& dir, const std::string& path, const std::string& content) {
    output_file file(path, dir);
    file.append(content, content.size());
    file.close();
    file.commit();
}

void make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return;
    struct stat info;
    if (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    throw run_failed("cannot create the directory \"" + path + "\": " + std::strerror(errno));
}

// A value of the option table's text, checked.
bool parse_count(const std::string& text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= 1;
}

bool parse_positive(const std::string& text, double& value, bool zero_allowed) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && errno == 0 && std::isfinite(value) &&
           (zero_allowed ? value >= 0 : value > 0);
}

std::string scientific(double value) { return printf_text("%.6e", value); }

// The rows of one nuclide: one per isomer, or the one row that says why there is none.
using nuclide_rows = std::vector<atlas_row>;

struct nuclide_job {
    std::string file_path, file_name;
    ripl_nuclide nuclide;
};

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
    return std::string(by_estimates ? "no level above the ground state with a known half-life above the time cut; the "
                                      "long-lived ones are so by their estimates only (long_lived_by_estimates)"
                                    : "no long-lived level above the ground state") +
           " in the imported levels (they end: " + imported.stop_reason +
           (imported.dropped.empty() ? std::string(")")
                                     : "; " + std::to_string(imported.dropped.size()) + " +X level(s) dropped)");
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
    return printf_text("%.3f keV %s: ", state.e_level(i),
                       spin_parity_text(state.j_level(i), state.p_level(i) > 0 ? 1 : -1).c_str()) +
           (l.source == half_life_source::estimated ? "estimated half-life " + scientific(ln2 / state.lambda(i)) + " s"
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
        if (l.source == half_life_source::measured) {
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
        r.isomer_half_life_source = std::string(half_life_source_name(half_life_source::measured));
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

class atlas_progress {
public:
    atlas_progress(int total, int skipped) : total_(total), done_(skipped), terminal_(::isatty(2) == 1) {
        start_ = std::chrono::steady_clock::now();
    }
    void finished(bool failed) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++done_;
        if (failed) ++failed_;
        const auto now = std::chrono::steady_clock::now();
        if (terminal_) {
            if (now < next_ && done_ < total_) return;
            next_ = now + std::chrono::milliseconds(100);
            const std::string text = "\r" + line(now);
            shown_ = std::max(shown_, text.size());
            std::fputs(text.c_str(), stderr);
            std::fflush(stderr);
        } else if (total_ >= 20 && done_ % (total_ / 10) == 0) {
            std::fprintf(stderr, "%s\n", line(now).c_str());
        }
    }
    void erase() {
        if (terminal_ && shown_ > 0) std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
    }

private:
    std::string line(std::chrono::steady_clock::time_point now) const {
        const double seconds = std::chrono::duration<double>(now - start_).count();
        return printf_text("isorates: atlas: %d / %d nuclides, %d failed, %.1f s", done_, total_, failed_, seconds);
    }
    std::mutex mutex_;
    int total_, done_, failed_ = 0;
    bool terminal_;
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point start_, next_{};
};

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
        throw run_failed("cannot remove \"" + directory + "/" + marker_name + "\": " + std::strerror(errno));
    return dir;
}

// Writes the scheme and an init file that runs it into the nuclide's directory. The init file's
// fourth line, which a run does not read, states the atlas's options and the command that gives the
// same results.
void write_run_files(const std::shared_ptr<output_dir>& dir, const std::string& directory, const std::string& nuclide,
                     const std::string& scheme, const atlas_settings& settings) {
    write_whole_file(dir, directory + "/" + nuclide + ".sch", scheme);
    write_whole_file(dir, directory + "/isorates.ini",
                     "'" + directory +
                         "/'   output prefix (written by isorates --atlas; run from the same "
                         "directory as the atlas)\n'" +
                         nuclide + ".sch'   level scheme\n" + round_trip_text(settings.min_half_life) +
                         "   isomer time cut (s)\natlas options: " + options_text(settings) +
                         "; run again with: " + rerun_command(settings, directory + "/isorates.ini") + "\n");
}

// Sets up the state of one nuclide's run: its init file, the all-paths rates, its share of the
// descriptors, and a console kept in `console` instead of standard output.
void prepare_state(model_state& state, console_tail& console, const std::shared_ptr<output_dir>& dir,
                   const std::string& directory, const atlas_settings& settings, std::size_t held_files) {
    state.arguments = {directory + "/isorates.ini"};
    state.io.adopt_directory(directory + "/", dir);
    state.all_paths = true;
    // The atlas says its estimate policy once for every nuclide (run_atlas).
    state.say_estimates = false;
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

// The level files of a RIPL-3 directory (z000.dat ... z118.dat) in name order, which is Z order.
std::vector<std::string> ripl_files(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        throw run_failed("cannot open the RIPL-3 directory \"" + directory + "\": " + std::strerror(errno));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() >= 6 && name[0] == 'z' && name.compare(name.size() - 4, 4, ".dat") == 0) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.empty())
        throw run_failed("\"" + directory +
                         "\" holds no RIPL-3 level files (z000.dat ... z118.dat); see README.md for "
                         "where to get them");
    return names;
}

// Refuses, before anything is written, an output directory the paths of the tables cannot hold or
// the init files cannot quote, and a working directory without the element symbols every run reads.
void check_atlas_settings(const atlas_settings& settings) {
    // Every path a run writes is cut at 256 characters: leave room for the longest table name.
    if (settings.output_dir.size() + 90 > path_length)
        throw run_failed("the output directory \"" + settings.output_dir +
                         "\" is too long for the paths of the tables (at most " + std::to_string(path_length - 90) +
                         " characters); use a shorter or relative path");
    if (settings.output_dir.find_first_of("'\n") != std::string::npos)
        throw run_failed("the output directory \"" + settings.output_dir + "\" must not hold a quote or a line break");
    if (::access("element_symbols.txt", R_OK) != 0)
        throw run_failed(
            "element_symbols.txt is not in the working directory; the atlas runs every nuclide as a "
            "run does: start it where element_symbols.txt is");
}

// The row of an element file that cannot be listed: it stands in the table for the nuclides it holds.
atlas_row unreadable_row(const std::string& name, const std::string& message) {
    atlas_row row;
    const std::string shown = shown_text(name, name.size());  // a file name may hold any byte
    row.nuclide = shown.substr(1, shown.size() - 2);
    row.ripl_file = row.nuclide;
    row.status = "unreadable";
    row.message = message;
    return row;
}

// Selects every nuclide with an excited level of at least the minimum half-life below its
// completeness limit, in the order of the files (Z) and within a file (A); a file that cannot be
// listed adds a row to `unreadable` instead.
std::vector<nuclide_job> select_nuclides(const atlas_settings& settings, const std::vector<std::string>& files,
                                         std::vector<atlas_row>& unreadable) {
    std::vector<nuclide_job> jobs;
    for (const std::string& name : files) {
        const std::string path = settings.ripl_dir + "/" + name;
        try {
            // A named pipe would hold the atlas until something writes to it.
            struct stat info;
            if (::stat(path.c_str(), &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
                throw run_failed("\"" + path + "\" is a named pipe or a socket, not a RIPL-3 level file");
            for (ripl_nuclide& nuclide : list_ripl_nuclides(path, read_ripl_file(path)))
                if (nuclide.longest_excited_half_life >= settings.min_half_life)
                    jobs.push_back({path, name, std::move(nuclide)});
        } catch (const run_failed& e) {
            unreadable.push_back(unreadable_row(name, e.what()));
        }
    }
    return jobs;
}

// The nuclides of this shard: every shards-th one of the selection, from the shard-th on.
std::vector<nuclide_job> shard_of(std::vector<nuclide_job>& jobs, const atlas_settings& settings) {
    std::vector<nuclide_job> mine;
    for (std::size_t k = 0; k < jobs.size(); ++k)
        if (static_cast<int>(k % static_cast<std::size_t>(settings.shards)) == settings.shard - 1)
            mine.push_back(std::move(jobs[k]));
    return mine;
}

// Reads back the rows of the nuclides an earlier run with the same settings completed; the flags
// of the others (1: still to run) are returned. A row that reads back but did not complete is
// left in `rows` and run again.
std::vector<char> pending_nuclides(const std::vector<nuclide_job>& mine, const atlas_settings& settings,
                                   std::vector<nuclide_rows>& rows, int& skipped) {
    std::vector<char> pending(mine.size(), 1);
    for (std::size_t k = 0; k < mine.size(); ++k)
        if (mine[k].nuclide.refusal.empty() &&
            completed_before(settings.output_dir + "/" + mine[k].nuclide.nuclide, settings, rows[k])) {
            pending[k] = 0;
            ++skipped;
        }
    return pending;
}

// The runs side by side and the files each may keep open, within the process's descriptor limit
// (ulimit -n). A run needs a few descriptors whatever it holds: its directory, a file it reopens to
// write a block, an input file it reads, a probe of an existing output. The process keeps some for
// itself: the standard streams, the atlas directory, the element file being listed, libraries.
// Each run holds as many of what is left as its share allows, or none (it then reopens every file
// for each block, slower but complete); when even the runs' own needs do not fit, fewer run side by
// side, and standard error says so.
struct descriptor_shares {
    int workers = 1;
    std::size_t held_files = 0;
    unsigned long long limit = 0;
};

constexpr std::size_t descriptors_for_process = 32, descriptors_per_run = 4;

descriptor_shares share_descriptors(int wanted) {
    rlimit limit{};
    std::size_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0)
        descriptors = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t{1} << 24)
                          ? std::size_t{1} << 24
                          : static_cast<std::size_t>(limit.rlim_cur);
    descriptor_shares shares;
    shares.limit = descriptors;
    const std::size_t usable = descriptors > descriptors_for_process ? descriptors - descriptors_for_process : 0;
    const std::size_t fit = std::max<std::size_t>(1, usable / descriptors_per_run);
    shares.workers = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(wanted), fit));
    const std::size_t needed = static_cast<std::size_t>(shares.workers) * descriptors_per_run;
    shares.held_files = usable > needed ? (usable - needed) / static_cast<std::size_t>(shares.workers) : 0;
    return shares;
}

// The number of runs side by side: --jobs, else one per core; never more than there are nuclides
// or than the descriptors allow, and at least one.
descriptor_shares atlas_workers(const atlas_settings& settings, std::size_t nuclides) {
    const int wanted =
        settings.jobs > 0 ? settings.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int workers = std::max(1, std::min(wanted, static_cast<int>(std::min<std::size_t>(nuclides, 1u << 20))));
    descriptor_shares shares = share_descriptors(workers);
    if (shares.workers < workers)
        std::fprintf(stderr,
                     "isorates: atlas: %d jobs instead of %d: the limit of %llu open files (ulimit -n) leaves room for "
                     "no more runs side by side\n",
                     shares.workers, workers, shares.limit);
    return shares;
}

// The order in which the nuclides are taken: the largest schemes first (the cost grows about as
// the cube of the level count), so that no job is left with one big nuclide at the end while the
// others wait; equal sizes keep file order.
std::vector<std::size_t> largest_first(const std::vector<nuclide_job>& mine) {
    std::vector<std::size_t> order(mine.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return mine[a].nuclide.ripl_nmax > mine[b].nuclide.ripl_nmax;
    });
    return order;
}

// Runs every pending nuclide on `workers` threads (this one included), each row into its place in
// file order. A failure outside the run of a nuclide (its element file unreadable) marks only its
// row. A thread reads an element file again only when its next nuclide comes from another file.
void run_pending(const std::vector<nuclide_job>& mine, const std::vector<char>& pending,
                 std::vector<nuclide_rows>& rows, const atlas_settings& settings, const descriptor_shares& shares,
                 atlas_progress& progress) {
    const int workers = shares.workers;
    const std::size_t held_files = shares.held_files;
    const std::vector<std::size_t> order = largest_first(mine);
    // Per worker: the element file it read last, kept for its next nuclide.
    struct cached_file {
        std::string path, content;
    };
    std::vector<cached_file> cache(static_cast<std::size_t>(std::max(workers, 1)));
    parallel_for(workers, order.size(), [&](std::size_t w, std::size_t taken) {
        std::string& cached_path = cache[w].path;
        std::string& content = cache[w].content;
        const std::size_t k = order[taken];
        if (!pending[k]) return;
        const nuclide_job& job = mine[k];
        if (!job.nuclide.refusal.empty()) {
            rows[k] = {refused_row(job)};
            progress.finished(true);
            return;
        }
        try {
            if (job.file_path != cached_path) {
                content.clear();
                cached_path.clear();
                content = read_ripl_file(job.file_path);
                cached_path = job.file_path;
            }
            rows[k] = run_nuclide(job, content, settings, held_files);
        } catch (const std::exception& e) {
            atlas_row row;
            identify(job, row);
            row.status = "error";
            row.message = e.what();
            rows[k] = {row};
        }
        progress.finished(rows[k].front().status != "ok");
    });
}

// The rows that did not complete: every unreadable element file and every nuclide not "ok".
int failed_rows(const std::vector<atlas_row>& unreadable, const std::vector<nuclide_rows>& rows) {
    int failed = static_cast<int>(unreadable.size());
    for (const nuclide_rows& nuclide : rows)
        if (nuclide.empty() || nuclide.front().status != "ok") ++failed;
    return failed;
}

// Writes the table and the chart of the atlas (DIR/atlas.csv and .svg, or the shard's own pair),
// the unreadable element files first, then the nuclides in file order; their paths go into the
// outcome.
void write_atlas(const std::shared_ptr<output_dir>& dir, const atlas_settings& settings,
                 const std::vector<atlas_row>& unreadable, const std::vector<nuclide_rows>& rows,
                 atlas_outcome& outcome) {
    // The options every row was run with, on comment lines before the header.
    const bool sampled = settings.sampling.samples > 0;
    std::string csv = "# isorates --atlas: " + options_text(settings) + "\n" + atlas_csv_header(sampled);
    for (const atlas_row& row : unreadable) csv += atlas_csv_line(row, sampled);
    std::vector<atlas_row> every_row;
    for (const nuclide_rows& nuclide : rows) every_row.insert(every_row.end(), nuclide.begin(), nuclide.end());
    for (const atlas_row& row : every_row) csv += atlas_csv_line(row, sampled);
    const std::string base = settings.shards > 1 ? settings.output_dir + printf_text("/atlas_shard_%d_of_%d",
                                                                                     settings.shard, settings.shards)
                                                 : settings.output_dir + "/atlas";
    outcome.csv_path = base + ".csv";
    outcome.svg_path = base + ".svg";
    write_whole_file(dir, outcome.csv_path, csv);
    write_whole_file(dir, outcome.svg_path, atlas_svg(every_row));
    if (settings.figures) {
        const std::string chart = base + "_chart.py";
        write_whole_file(dir, chart,
                         chart_script(outcome.csv_path.substr(outcome.csv_path.rfind('/') + 1), settings.highlight_low,
                                      settings.highlight_high));
        std::fprintf(stderr, "Figure script: %s\n", chart.c_str());
    }
}

}  // namespace

atlas_outcome run_atlas(const atlas_settings& settings) {
    check_atlas_settings(settings);
    const std::vector<std::string> files = ripl_files(settings.ripl_dir);
    make_directory(settings.output_dir);
    // Held to the end: a second atlas into this directory ends at once. Shards share it (each
    // writes its own nuclides and its own table); a nuclide's directory is then taken alone.
    const std::shared_ptr<output_dir> dir = output_dir::open(settings.output_dir, settings.output_dir + "/atlas.csv",
                                                             {settings.shards > 1, "atlas", false});
    std::vector<atlas_row> unreadable;
    std::vector<nuclide_job> jobs = select_nuclides(settings, files, unreadable);
    const std::vector<nuclide_job> mine = shard_of(jobs, settings);

    atlas_outcome outcome;
    outcome.nuclides = static_cast<int>(mine.size());
    std::vector<nuclide_rows> rows(mine.size());
    const std::vector<char> pending = pending_nuclides(mine, settings, rows, outcome.skipped);
    const descriptor_shares shares = atlas_workers(settings, mine.size());
    const int workers = shares.workers;
    // Once for every nuclide, not once per run: how the atlas estimates, and why a run of one
    // scheme alone, which estimates as specified by default, can thermalize elsewhere.
    std::fprintf(stderr, "isorates: atlas: estimates: %s for every nuclide%s\n",
                 policy_summary(settings.estimates).c_str(),
                 settings.estimates == estimate_policy::systematics
                     ? " (the atlas's default); a run of one scheme estimates as specified unless given "
                       "--estimates=systematics, so its thermalization temperatures can differ from atlas.csv's"
                     : "");
    std::fprintf(stderr, "isorates: atlas: %zu nuclides%s, %d complete from an earlier run, %d job%s\n", mine.size(),
                 settings.shards > 1 ? printf_text(" in shard %d/%d", settings.shard, settings.shards).c_str() : "",
                 outcome.skipped, workers, workers == 1 ? "" : "s");
    atlas_progress progress(outcome.nuclides, outcome.skipped);
    run_pending(mine, pending, rows, settings, shares, progress);
    progress.erase();
    outcome.failed = failed_rows(unreadable, rows);
    outcome.ran = outcome.nuclides - outcome.skipped;
    write_atlas(dir, settings, unreadable, rows, outcome);
    return outcome;
}

namespace {

// The exit status of a command: its own, or 2 with the message on standard error when it ends
// with a diagnostic.
template <typename Command>
int status_of(Command&& command) {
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
        if (!line.positionals.empty())
            throw run_failed("--import-ripl takes no level scheme or init file (found \"" + line.positionals.front() +
                             "\"); the scheme goes to standard output");
        if (o.nuclide.empty()) throw run_failed("--import-ripl needs --nuclide=NAME, for example --nuclide=26Al");
        ripl_import_options options;
        options.nuclide = o.nuclide;
        int a = 0;
        std::string symbol;
        if (!parse_nuclide_name(o.nuclide, a, symbol))
            throw run_failed("--nuclide=" + o.nuclide + ": give the mass number and the symbol, like 26Al");
        if (!o.nmax.empty() && !parse_count(o.nmax, options.nmax))
            throw run_failed("--nmax=" + o.nmax + ": give a number of levels, 1 or more");
        if (!o.emax.empty() && !parse_positive(o.emax, options.emax_kev, true))
            throw run_failed("--emax=" + o.emax + ": give an energy in keV, 0 or more");
        if (o.time_cut && !parse_positive(*o.time_cut, options.time_cut, false))
            throw run_failed("--time-cut=" + *o.time_cut + ": give a time in seconds above 0");
        if (o.spin_policy == "strict")
            options.spins = ripl_spin_policy::strict;
        else if (!o.spin_policy.empty() && o.spin_policy != "ripl")
            throw run_failed("--spin-policy=" + o.spin_policy + ": give ripl or strict");
        const ripl_import_result result = import_ripl(o.import_ripl, read_ripl_file(o.import_ripl), options);
        for (const std::string& warning : result.warnings)
            std::fprintf(stderr, "isorates: warning: %s\n", warning.c_str());
        std::fprintf(stderr, "isorates: %s from %s: %zu levels up to %.3f keV (%s)\n", result.nuclide.c_str(),
                     o.import_ripl.c_str(), result.levels.size(), result.levels.back().energy_kev,
                     result.stop_reason.c_str());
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
            throw run_failed("--atlas takes no level scheme or init file (found \"" + line.positionals.front() + "\")");
        if (o.output.empty()) throw run_failed("--atlas needs --output=DIR, the directory for the results");
        atlas_settings settings;
        settings.ripl_dir = o.atlas;
        // No --estimates and no --lowest-multipole: the atlas's default, the measured systematics.
        std::string policy_error;
        const std::optional<estimate_policy> policy =
            resolve_estimate_policy(o.estimates, o.lowest_multipole, policy_error);
        if (!policy) throw run_failed(policy_error);
        if (o.estimates.empty() && !o.lowest_multipole)
            settings.estimates = estimate_policy::systematics;
        else
            settings.estimates = *policy;
        settings.output_dir = o.output;
        while (settings.output_dir.size() > 1 && settings.output_dir.back() == '/') settings.output_dir.pop_back();
        if (!o.min_half_life.empty() && !parse_positive(o.min_half_life, settings.min_half_life, false))
            throw run_failed("--min-half-life=" + o.min_half_life + ": give a time in seconds above 0");
        if (!o.nmax.empty() && !parse_count(o.nmax, settings.nmax))
            throw run_failed("--nmax=" + o.nmax + ": give a number of levels, 1 or more");
        if (!o.jobs.empty() && !parse_count(o.jobs, settings.jobs))
            throw run_failed("--jobs=" + o.jobs + ": give a number of parallel runs, 1 or more");
        if (!o.shard.empty()) {
            const std::size_t slash = o.shard.find('/');
            if (slash == std::string::npos || !parse_count(o.shard.substr(0, slash), settings.shard) ||
                !parse_count(o.shard.substr(slash + 1), settings.shards) || settings.shard > settings.shards)
                throw run_failed("--shard=" + o.shard + ": give K/N with 1 <= K <= N, for example --shard=2/8");
        }
        if (!o.export_grid.empty() && o.export_formats.empty())
            throw run_failed(
                "--export-grid needs --export=LIST (the grid is for the winnet, pynucastro and csv files)");
        if (!o.export_formats.empty()) {
            if (const std::string error = parse_export_list(o.export_formats, settings.exports); !error.empty())
                throw run_failed(error);
            settings.export_text = o.export_formats + (o.export_grid.empty() ? "" : ";grid=" + o.export_grid);
            if (!o.export_grid.empty()) settings.exports.grid_t9 = read_export_grid(o.export_grid);
        }
        if (!o.uncertainty.empty()) {
            if (const std::string error = parse_sample_count(o.uncertainty, settings.sampling.samples); !error.empty())
                throw run_failed(error);
        }
        if (!o.seed.empty()) {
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
            if (error.empty() && !o.figures)
                error = "--highlight sets apart a range of the chart of --figures: give it with --figures";
            if (!error.empty()) throw run_failed(error);
        }
        const auto start = std::chrono::steady_clock::now();
        const atlas_outcome outcome = run_atlas(settings);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "isorates: atlas: %d nuclides (%d run, %d complete before, %d failed) in %.1f s; %s, %s\n",
                     outcome.nuclides, outcome.ran, outcome.skipped, outcome.failed, seconds, outcome.csv_path.c_str(),
                     outcome.svg_path.c_str());
        return exit_completed;
    });
}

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
