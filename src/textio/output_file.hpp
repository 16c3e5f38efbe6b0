#pragma once
// An output file opened with status "unknown": created empty when missing, an existing file keeps
// its old content until this run writes its first record to it, which cuts it, so the file ends up
// holding exactly this run's records. Records are buffered and written in blocks. A file may keep
// its descriptor from opening to closing (as many as the descriptor limit allows); the others are
// opened for each block and closed again, so the number of tables a run may have does not depend
// on the descriptor limit. Every write and close is checked; a failure ends the run with a
// diagnostic naming the file.
#include <string>
#include <string_view>

namespace isorates {

class output_file {
public:
    // Creates the file when missing; fails (run_failed) when it cannot be created or opened.
    // With `hold_descriptor`, the descriptor stays open until close().
    explicit output_file(std::string path, bool hold_descriptor = false);
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    void append(std::string_view line) {
        // The whole block at once: a buffer that grows by doubling copies itself over and over.
        if (buffer_.capacity() == 0) buffer_.reserve(reserve_);
        buffer_.append(line);
    }
    std::size_t buffered() const { return buffer_.size(); }
    bool holds_descriptor() const { return fd_ >= 0; }
    // Room kept for the buffer at its first record.
    void reserve_block(std::size_t bytes) { reserve_ = bytes + 1024; }  // a line past the block
    // Writes the buffered records: the first time with truncation, later appended.
    void flush();
    // Writes what is buffered and gives up the descriptor. A held file that no longer is what its
    // path names (the file or its directory was removed or replaced during the run) ends the run:
    // what was written to it would be lost.
    void close();
    const std::string& path() const { return path_; }

private:
    void write_all(int fd);
    std::string path_;
    std::string buffer_;
    std::size_t reserve_ = 0;
    int fd_ = -1;
    bool written_ = false;
};

}  // namespace isorates
