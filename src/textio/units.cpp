/*
 * Manages a run's output units, numbered from first_output_unit and opened strictly in sequence.
 * Each unit gets an output_file, and files in the same directory share one output_dir. Opening
 * rejects paths already written by the run and files that are inputs of the run; note_input
 * applies the same check in the other direction. Writes are buffered per file and counted against
 * a total budget, and the number of files that hold a descriptor is capped by the process limit.
 * close_range checks that the directories are still in place, then commits the closed files:
 * tables first, then reports, then plot scripts. abandon_all drops every file.
 */
#include "textio/units.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

// The key is the text up to and including the last slash ("out/a.dat" gives "out/", a bare name
// gives "."), so two spellings of one directory get separate entries.
std::shared_ptr<output_dir> units::directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    auto found = dirs_.find(dir);
    if (found != dirs_.end()) return found->second;
    std::shared_ptr<output_dir> opened = output_dir::open(dir, path);
    dirs_.emplace(dir, opened);
    return opened;
}

void units::open_unknown(int unit, std::string path, commit_order order) {
    std::size_t index = static_cast<std::size_t>(unit - first_output_unit);
    // Only the next unit in sequence may be opened: its index must equal the number already
    // opened.
    if (unit < first_output_unit || index != files_.size())
        throw run_failed("internal error: unit " + std::to_string(unit) + " opened out of sequence");
    // This catches a repeated spelling only; other names for the same file are caught through the
    // device and inode below.
    if (!output_paths_.insert(path).second)
        throw run_failed("output file \"" + path +
                         "\" would be written twice by this run: the two contents would overwrite each other");
    // The name as a directory entry (a link is replaced, not followed). Two names of one entry
    // (a file system that ignores case) would overwrite each other; hard links are separate names.
    struct stat entry;
    // lstat identifies a link itself, not its target. A path that does not exist yet skips these
    // checks.
    if (::lstat(on_disk(path).c_str(), &entry) == 0) {
        const file_id id{static_cast<unsigned long long>(entry.st_dev), static_cast<unsigned long long>(entry.st_ino)};
        if (input_ids_.count(id) != 0)
            throw run_failed("output file \"" + path + "\" is an input file of this run and would be overwritten");
        auto earlier = output_ids_.find(id);
        // Only a regular file with a single link counts as a clash; hard links (several links) are
        // separate names.
        if (earlier != output_ids_.end() && S_ISREG(entry.st_mode) && entry.st_nlink == 1)
            throw run_failed("output file \"" + path + "\" is the same file as the earlier output \"" +
                             earlier->second +
                             "\" of this run (the file system does not tell the names apart): "
                             "their contents would overwrite each other");
        output_ids_.emplace(id, path);
    }
    std::shared_ptr<output_dir> dir = directory_of(path);
    // The limit is worked out once, on the first open.
    if (!held_limit_known_) {
        // Descriptors left for everything else the process opens: standard streams, the input
        // files, the libraries.
        constexpr rlim_t kept_free = 64;
        rlimit limit{};
        rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
        // With a soft limit of 1024 and max_held_files of at least 960, the held limit is 1024 -
        // 64 = 960. If getrlimit fails, the limit is 0 and no file holds a descriptor.
        if (soft == RLIM_INFINITY || soft > max_held_files + kept_free) soft = max_held_files + kept_free;
        held_limit_ = soft > kept_free ? static_cast<std::size_t>(soft - kept_free) : 0;
        held_limit_known_ = true;
    }
    // Files opened past the limit are recorded as not holding a descriptor.
    const bool hold = held_ < held_limit_;
    files_.emplace_back(path, std::move(dir), hold);
    if (hold) ++held_;
    open_.push_back(true);
    order_.push_back(order);
}

void units::note_input(const std::string& path) {
    file_id id{};
    if (!identify(path, id)) return;
    if (output_ids_.count(id) != 0 || output_paths_.count(path) != 0)
        throw run_failed("input file \"" + path + "\" is also an output file of this run and would be overwritten");
    input_ids_.insert(id);
}

bool units::identify(const std::string& path, file_id& id) {
    struct stat info;
    if (::stat(on_disk(path).c_str(), &info) != 0) return false;
    id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

bool units::is_open(int unit) const {
    std::size_t index = static_cast<std::size_t>(unit - first_output_unit);
    return unit >= first_output_unit && index < files_.size() && open_[index];
}

output_file& units::at(int unit) {
    if (!is_open(unit))
        throw run_failed("internal error: write to unit " + std::to_string(unit) + ", which is not open");
    return files_[static_cast<std::size_t>(unit - first_output_unit)];
}

void units::write_line(int unit, std::string_view line, bool add_line_feed) {
    output_file& file = at(unit);
    // The block size depends on whether the file holds a descriptor.
    const std::size_t block = block_of(file.holds_descriptor());
    file.append(line, block);
    if (add_line_feed) file.append("\n", block);
    total_buffered_ += line.size() + (add_line_feed ? 1 : 0);
    if (file.buffered() >= block) {
        // The file's bytes are removed from the total before it flushes, so total_buffered_ counts
        // only unflushed text.
        total_buffered_ -= file.buffered();
        file.flush();
    }
    // Going over the total budget flushes every open file and the console.
    if (total_buffered_ >= total_budget) flush_all();
}

void units::flush_all() {
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (open_[i]) files_[i].flush();
    total_buffered_ = 0;
    flush_console();
}

void units::close_range(int first, int last) {
    std::vector<int> closed;
    for (int u = first; u <= last; ++u) {
        // Units in the range that are closed or were never opened are skipped.
        if (!is_open(u)) continue;
        output_file& file = at(u);
        total_buffered_ -= file.buffered();
        if (file.holds_descriptor()) --held_;
        open_[static_cast<std::size_t>(u - first_output_unit)] = false;
        file.close();
        closed.push_back(u);
    }
    // The directory must still be the one the run opened: files put into a directory that was
    // removed, moved away or replaced would not be where the run's path says.
    for (const auto& [name, dir] : dirs_)
        if (!closed.empty() && !dir->still_named())
            throw run_failed("the output directory \"" + name +
                             "\" was removed or replaced during the run: the run's files are lost");
    // Within each commit order, units are committed in range order.
    for (commit_order order : {commit_order::table, commit_order::report, commit_order::plot_script})
        for (int u : closed) {
            const std::size_t index = static_cast<std::size_t>(u - first_output_unit);
            if (order_[index] == order) files_[index].commit();
        }
}

// Every file is marked closed and the counters are reset, without flushing.
void units::abandon_all() noexcept {
    for (std::size_t i = 0; i < files_.size(); ++i) {
        files_[i].abandon();
        open_[i] = false;
    }
    total_buffered_ = 0;
    held_ = 0;
}

void units::console_text(std::string_view text, bool add_line_feed) {
    console_buffer_.append(text);
    if (add_line_feed) console_buffer_.push_back('\n');
    // The console buffer is written once it reaches 64 KiB.
    if (console_buffer_.size() >= 64 * 1024) flush_console();
}

void units::flush_console() {
    if (console_buffer_.empty()) return;
    if (console_sink) {
        // The sink's result is not checked, and the buffer is cleared either way.
        console_sink(console_buffer_);
        console_buffer_.clear();
        return;
    }
    const bool written = write_standard_output(console_buffer_);
    // The buffer is cleared even when the write fails, so that text is dropped before the run
    // fails.
    console_buffer_.clear();
    if (!written) throw run_failed(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace isorates
