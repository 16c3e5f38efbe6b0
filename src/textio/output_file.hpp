#pragma once
// An output file opened with status "unknown": created empty when missing, an existing file keeps
// its old content until this run writes its first record to it, which cuts it, so the file ends up
// holding exactly this run's records. Records are buffered and written in blocks; no descriptor is
// held between blocks, so the number of tables a run may have does not depend on the descriptor
// limit. Every write and close is checked; a failure ends the run with a diagnostic naming the file.
#include <string>
#include <string_view>

namespace isorates {

class output_file {
public:
    // Creates the file when missing; fails (run_failed) when it cannot be created or opened.
    explicit output_file(std::string path);
    output_file(output_file&&) noexcept = default;
    output_file& operator=(output_file&&) noexcept = default;
    ~output_file() = default;

    void append(std::string_view line) { buffer_.append(line); }
    std::size_t buffered() const { return buffer_.size(); }
    // Writes the buffered records: the first time with truncation, later appended.
    void flush();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string buffer_;
    bool written_ = false;
};

}  // namespace isorates
