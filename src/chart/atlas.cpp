#include "chart/atlas.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "chart/atlas_svg.hpp"
#include "platform/parallel_for.hpp"
#include "output/file_names.hpp"
#include "run/driver.hpp"
#include "textio/input_file.hpp"
#include "uncertainty/monte_carlo.hpp"
#include "chart/atlas_nuclide.hpp"
#include "physics/estimate_policy.hpp"

namespace isorates {

namespace {

using atlas_parts::completed_before;
using atlas_parts::identify;
using atlas_parts::make_directory;
using atlas_parts::nuclide_job;
using atlas_parts::nuclide_rows;
using atlas_parts::options_text;
using atlas_parts::refused_row;
using atlas_parts::run_nuclide;
using atlas_parts::write_whole_file;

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
        return fmt::format("isorates: atlas: {} / {} nuclides, {} failed, {:.1f} s", done_, total_, failed_, seconds);
    }
    std::mutex mutex_;
    int total_, done_, failed_ = 0;
    bool terminal_;
    std::size_t shown_ = 0;
    std::chrono::steady_clock::time_point start_, next_{};
};

// The level files of a RIPL-3 directory (z000.dat ... z118.dat) in name order, which is Z order.
std::vector<std::string> ripl_files(const std::string& directory) {
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr)
        throw run_failed(fmt::format("cannot open the RIPL-3 directory \"{}\": {}", directory, std::strerror(errno)));
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() >= 6 && name[0] == 'z' && name.compare(name.size() - 4, 4, ".dat") == 0) names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    if (names.empty())
        throw run_failed(fmt::format(
            "\"{}\" holds no RIPL-3 level files (z000.dat ... z118.dat); see README.md for where to get them",
            directory));
    return names;
}

// Refuses, before anything is written, an output directory the paths of the tables cannot hold or
// the init files cannot quote, and a working directory without the element symbols every run reads.
void check_atlas_settings(const atlas_settings& settings) {
    // Every path a run writes is cut at 256 characters: leave room for the longest table name.
    if (settings.output_dir.size() + 90 > path_length)
        throw run_failed(
            fmt::format("the output directory \"{}\" is too long for the paths of the tables (at most {} "
                        "characters); use a shorter or relative path",
                        settings.output_dir, path_length - 90));
    if (settings.output_dir.find_first_of("'\n") != std::string::npos)
        throw run_failed(
            fmt::format("the output directory \"{}\" must not hold a quote or a line break", settings.output_dir));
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
                throw run_failed(fmt::format("\"{}\" is a named pipe or a socket, not a RIPL-3 level file", path));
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
    const std::string base = settings.shards > 1 ? fmt::format("{}/atlas_shard_{}_of_{}", settings.output_dir,
                                                               settings.shard, settings.shards)
                                                 : settings.output_dir + "/atlas";
    outcome.csv_path = base + ".csv";
    outcome.svg_path = base + ".svg";
    write_whole_file(dir, outcome.csv_path, csv);
    write_whole_file(dir, outcome.svg_path, atlas_svg(every_row));
    if (settings.figures) {
        const std::string csv_name = outcome.csv_path.substr(outcome.csv_path.rfind('/') + 1);
        for (const figure_script& file :
             chart_files(base + "_chart", csv_name, settings.highlight_low, settings.highlight_high)) {
            write_whole_file(dir, file.name, file.content);
            const bool script = file.name.compare(file.name.size() - 3, 3, ".py") == 0;
            std::fprintf(stderr, "%s: %s\n", script ? "Figure script" : "Figure data", file.name.c_str());
        }
        std::fputs(render_hint(base + "_chart.py").c_str(), stderr);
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
                 settings.shards > 1 ? fmt::format(" in shard {}/{}", settings.shard, settings.shards).c_str() : "",
                 outcome.skipped, workers, workers == 1 ? "" : "s");
    atlas_progress progress(outcome.nuclides, outcome.skipped);
    run_pending(mine, pending, rows, settings, shares, progress);
    progress.erase();
    outcome.failed = failed_rows(unreadable, rows);
    outcome.ran = outcome.nuclides - outcome.skipped;
    for (const nuclide_rows& nuclide : rows) {
        // One validity per nuclide, the same on each of its rows.
        if (nuclide.empty() || nuclide.front().two_step_valid_kt.empty()) continue;
        ++outcome.judged;
        if (nuclide.front().two_step_valid_kt != "1000") ++outcome.departing;
    }
    for (const nuclide_rows& nuclide : rows)
        for (const atlas_row& row : nuclide) {
            if (!row.uncertainty) continue;
            ++outcome.banded;
            const auto outside = [](const std::string& percent) {
                return !percent.empty() && outside_band(std::strtod(percent.c_str(), nullptr) / 100);
            };
            outcome.outside_two_step += outside(row.uncertainty->therm_two_step_central) ? 1 : 0;
            outcome.outside_all_paths += outside(row.uncertainty->therm_all_paths_central) ? 1 : 0;
        }
    write_atlas(dir, settings, unreadable, rows, outcome);
    return outcome;
}

}  // namespace isorates
