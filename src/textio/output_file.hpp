#pragma once
// An output file opened with status "unknown", written so that nothing is lost: its records go to
// a temporary file in the same directory (see output_dir), which replaces the file's directory
// entry only when the run commits it. Until then the file keeps what it held before the run; a
// file that was missing appears (empty) only when the run ends without committing it, as a file
// opened "unknown" always did. A symbolic or hard link of that name is replaced, never written
// through. A named pipe or a device of that name is written directly (there is nothing to keep).
//
// Records are buffered and written in blocks. A file may keep its descriptor from opening to
// closing (as many as the descriptor limit allows); the others are opened for each block and
// closed again, checking that the temporary is still the same file, so the number of tables a run
// may have does not depend on the descriptor limit. Every write, close and rename is checked; a
// failure ends the run with a diagnostic naming the file.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "textio/output_dir.hpp"

namespace isorates {

class output_file {
public:
    // Fails (run_failed) when the file cannot be created or opened for writing, or is a directory.
    // With `hold_descriptor`, the descriptor stays open until close().
    output_file(std::string path, std::shared_ptr<output_dir> dir, bool hold_descriptor = false);
    output_file(output_file&& other) noexcept;
    output_file& operator=(output_file&& other) noexcept;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    // A file neither committed nor abandoned is abandoned.
    ~output_file();

    // `block`: the size at which the buffer will be written; the whole block (and a line past it)
    // is reserved at the first record, since a buffer that grows by doubling copies itself over
    // and over.
    void append(std::string_view line, std::size_t block) {
        if (buffer_.capacity() == 0) buffer_.reserve(block + 1024);
        buffer_.append(line);
    }
    std::size_t buffered() const { return buffer_.size(); }
    // Asks the processor for the end of the buffer, where the next record goes.
    void prefetch_end() const { ISORATES_PREFETCH_FOR_WRITE(buffer_.data() + buffer_.size()); }
    bool holds_descriptor() const { return fd_ >= 0; }
    // Writes the buffered records.
    void flush();
    // Writes what is buffered and gives up the descriptor. A file that no longer is what the run
    // created (removed or replaced during the run) ends the run: what was written to it would be
    // lost.
    void close();
    // After close(): puts this run's content in place of the file (when the run wrote to it;
    // otherwise as abandon()).
    void commit();
    // Drops this run's content: the file stays as it was before the run, and a file that was
    // missing is created empty. Never fails.
    void abandon() noexcept;
    const std::string& path() const { return path_; }

private:
    void write_all(int fd);
    void check_same(int fd) const;
    std::string path_;                 // as the run names it
    std::string name_;                 // its name in the directory
    std::shared_ptr<output_dir> dir_;  // null: written directly (a named pipe or a device)
    std::string temporary_;
    std::size_t slot_ = 0;
    dev_t device_ = 0;  // of the file written (the temporary, or the pipe or device)
    ino_t inode_ = 0;
    std::uint64_t bytes_written_ = 0;
    std::string buffer_;
    int fd_ = -1;
    bool written_ = false;
    bool existed_ = false;  // the name existed when the run opened it
    bool finished_ = true;  // committed or abandoned (or moved from)
};

}  // namespace isorates
