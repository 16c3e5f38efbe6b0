#include "textio/units.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "state/run_outcome.hpp"

namespace isorates {

void units::open_unknown(int unit, std::string path) {
    std::size_t index = static_cast<std::size_t>(unit - first_output_unit);
    if (unit < first_output_unit || index != files_.size())
        throw run_failed("internal error: unit " + std::to_string(unit) + " opened out of sequence");
    // Only a file that exists already can be one of this run's: a missing one is created new.
    file_id id{};
    if (identify(path, id)) {
        if (output_ids_.count(id) != 0)
            throw run_failed("output file \"" + path +
                             "\" is the same file as an earlier output of this run (paths are cut after 256 "
                             "characters): their contents would overwrite each other");
        if (input_ids_.count(id) != 0)
            throw run_failed("output file \"" + path + "\" is an input file of this run and would be overwritten");
    }
    if (!held_limit_known_) {
        // Descriptors left for everything else the process opens: standard streams, the input
        // files, the libraries.
        constexpr rlim_t kept_free = 64;
        rlimit limit{};
        rlim_t soft = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
        if (soft == RLIM_INFINITY || soft > max_held_files + kept_free) soft = max_held_files + kept_free;
        held_limit_ = soft > kept_free ? static_cast<std::size_t>(soft - kept_free) : 0;
        held_limit_known_ = true;
    }
    const bool hold = held_ < held_limit_;
    files_.emplace_back(path, hold);
    files_.back().reserve_block(block_of(hold));
    if (hold) ++held_;
    open_.push_back(true);
    if (identify(path, id)) output_ids_.insert(id);
}

void units::note_input(const std::string& path) {
    file_id id{};
    if (!identify(path, id)) return;
    if (output_ids_.count(id) != 0)
        throw run_failed("input file \"" + path + "\" is also an output file of this run and would be overwritten");
    input_ids_.insert(id);
}

bool units::identify(const std::string& path, file_id& id) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

bool units::is_open(int unit) const {
    std::size_t index = static_cast<std::size_t>(unit - first_output_unit);
    return unit >= first_output_unit && index < files_.size() && open_[index];
}

output_file& units::at(int unit) {
    if (!is_open(unit)) throw run_failed("internal error: write to unit " + std::to_string(unit) + ", which is not open");
    return files_[static_cast<std::size_t>(unit - first_output_unit)];
}

void units::write_line(int unit, std::string_view line, bool add_line_feed) {
    output_file& file = at(unit);
    file.append(line);
    if (add_line_feed) file.append("\n");
    total_buffered_ += line.size() + (add_line_feed ? 1 : 0);
    if (file.buffered() >= block_of(file.holds_descriptor())) {
        total_buffered_ -= file.buffered();
        file.flush();
    }
    if (total_buffered_ >= total_budget) flush_all();
}

void units::flush_all() {
    for (std::size_t i = 0; i < files_.size(); ++i)
        if (open_[i]) files_[i].flush();
    total_buffered_ = 0;
    flush_console();
}

void units::close_range(int first, int last) {
    for (int u = first; u <= last; ++u) {
        if (!is_open(u)) continue;
        output_file& file = at(u);
        total_buffered_ -= file.buffered();
        if (file.holds_descriptor()) --held_;
        open_[static_cast<std::size_t>(u - first_output_unit)] = false;
        file.close();
    }
}

void units::console_text(std::string_view text, bool add_line_feed) {
    console_buffer_.append(text);
    if (add_line_feed) console_buffer_.push_back('\n');
    if (console_buffer_.size() >= 64 * 1024) flush_console();
}

void units::flush_console() {
    if (console_buffer_.empty()) return;
    if (console_sink) {
        console_sink(console_buffer_);
        console_buffer_.clear();
        return;
    }
    std::size_t size = console_buffer_.size();
    std::size_t n = std::fwrite(console_buffer_.data(), 1, size, stdout);
    console_buffer_.clear();
    if (n != size || std::fflush(stdout) != 0)
        throw run_failed(std::string("cannot write standard output: ") + std::strerror(errno));
}

}  // namespace isorates
