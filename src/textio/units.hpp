#pragma once
// The open output files of a run, addressed by unit number as every phase knows them (20 upwards,
// in the order of opening), and standard output (unit 6). Buffered records are written in blocks;
// when all buffers together grow past a bound, every file is flushed, so memory stays bounded
// however many tables a run has. The first files keep their descriptors open while the process
// limit leaves room (small blocks, written straight through); the rest are reopened per block,
// which costs an open and a close each, so their blocks are larger.
//
// Every file is written under a temporary name and put in place when its unit is closed (see
// output_file): the tables first, then the report and the Weisskopf log, the plot scripts last, so
// that a report or a plot script never describes tables that are not there. A run that ends
// without closing its units (a stop, a diagnostic, an exception of a caller) abandons them: every
// file stays as it was before the run.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "textio/output_file.hpp"
#include "textio/record.hpp"

namespace isorates {

class units {
public:
    static constexpr int first_output_unit = 20;

    // The order in which closed files are put in place.
    enum class commit_order { table = 0, report = 1, plot_script = 2 };

    units() = default;
    units(units&&) = default;
    units& operator=(units&&) = default;
    units(const units&) = delete;
    units& operator=(const units&) = delete;
    // Units never closed are abandoned.
    ~units() { abandon_all(); }

    // Opens `path` with status "unknown" on `unit` (which must be the next unit in sequence). A path
    // that is an earlier output or an input of this run ends the run before anything is written:
    // the run would overwrite its own tables or its input. The first file of a directory locks it
    // against other runs.
    void open_unknown(int unit, std::string path, commit_order order = commit_order::table);
    // Marks an input file of this run (level scheme, init file, element symbols); one that is
    // already open as an output ends the run.
    void note_input(const std::string& path);
    // Appends one record to the file on `unit`.
    void write(int unit, const record& rec) { write_line(unit, rec.body(), true); }
    // Appends `line` (which ends in its own line feed unless `add_line_feed`).
    void write_line(int unit, std::string_view line, bool add_line_feed = false);
    // A hint that a record for `unit` comes soon (see output_file::prefetch_end).
    void prefetch_end(int unit) const {
        if (is_open(unit)) files_[static_cast<std::size_t>(unit - first_output_unit)].prefetch_end();
    }
    // Writes everything buffered, file by file in unit order, closes units first..last and puts
    // them in place: tables, then reports, then plot scripts.
    void close_range(int first, int last);
    // Drops what the run wrote to every open unit: each file stays as it was before the run (a
    // missing one is created empty). Never fails.
    void abandon_all() noexcept;
    // Writes everything buffered (on any end of the run, so that nothing written is lost).
    void flush_all();
    bool is_open(int unit) const;

    // Standard output: records, the prompt that does not end its line, and flushing.
    void console(const record& rec) { console_text(rec.body(), true); }
    void console_text(std::string_view text, bool add_line_feed = false);
    void flush_console();
    // When set, console text goes here instead of standard output (the atlas runs many nuclei in
    // one process and keeps each run's console to itself).
    std::function<void(std::string_view)> console_sink;

    // Bounds for buffering, set before the first file is opened; tests lower them to exercise the
    // block writes. A file that holds its descriptor is written in blocks of held_file_block, or
    // smaller ones (down to smallest_held_block) when so many files hold theirs that the blocks
    // together would pass held_blocks_budget: a run with --all-paths has twice the tables of one
    // without, and its buffers need not take twice the memory.
    std::size_t held_file_block = 16 * 1024;
    std::size_t smallest_held_block = 8 * 1024;
    std::size_t held_blocks_budget = 16 * 1024 * 1024;
    std::size_t file_block = 64 * 1024;
    // At most this many files hold their descriptor (fewer when the process limit is lower).
    std::size_t max_held_files = 65536;
    std::size_t total_budget = 64 * 1024 * 1024;

    // The directory `dir` (as the output paths name it, e.g. "out/26Al/"), opened and locked by
    // the caller, who writes into it before and after the run: the run writes into it too instead
    // of taking it again (a second lock of this process would be refused).
    void adopt_directory(const std::string& dir, std::shared_ptr<output_dir> held) { dirs_[dir] = std::move(held); }

private:
    struct file_id {
        unsigned long long device, inode;
        auto operator<=>(const file_id&) const = default;
    };
    static bool identify(const std::string& path, file_id& id);
    // The block a file is written in: small for a file that holds its descriptor, larger for one
    // that is reopened for each block.
    // (The share of the budget is worked out again only when the number of held files changes:
    // this runs for every record written.)
    std::size_t block_of(bool holds_descriptor) const {
        if (!holds_descriptor) return file_block;
        if (held_ != held_for_block_) {
            const std::size_t share = held_blocks_budget / (held_ > 0 ? held_ : 1);
            held_block_ = std::min(held_file_block, std::max(smallest_held_block, share));
            held_for_block_ = held_;
        }
        return held_block_;
    }
    output_file& at(int unit);
    std::shared_ptr<output_dir> directory_of(const std::string& path);
    std::set<file_id> input_ids_;
    std::map<file_id, std::string> output_ids_;  // existing outputs, as their directory entries
    std::set<std::string> output_paths_;
    std::map<std::string, std::shared_ptr<output_dir>> dirs_;
    std::vector<output_file> files_;  // files_[u - 20]
    std::vector<commit_order> order_;
    std::vector<bool> open_;
    std::size_t total_buffered_ = 0;
    std::size_t held_ = 0;  // files that hold their descriptor
    mutable std::size_t held_for_block_ = static_cast<std::size_t>(-1), held_block_ = 0;
    std::size_t held_limit_ = 0;  // how many may
    bool held_limit_known_ = false;
    std::string console_buffer_;
};

}  // namespace isorates
