#pragma once
// Free-format input: values separated by blanks, tabs or one comma; a record end continues the
// read; a slash ends the statement; null values (",,", "r*") leave an item as it was; "r*value"
// repeats a value; quoted texts with doubled quotes; unquoted texts end at a blank, comma, slash or
// record end. Every read statement starts on a new record and skips the rest of the record where
// its last value stood. The reader works on a file's bytes or on a text (a command-line argument).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace isorates {

// One item of a read list: where the value goes, of which kind, and its name for diagnostics.
struct read_item {
    enum class kind { integer, real, text };
    kind type;
    void* target;
    std::size_t length;  // declared length of a text item
    const char* name;
};

inline read_item item(std::int32_t& value, const char* name) { return {read_item::kind::integer, &value, 0, name}; }
inline read_item item(double& value, const char* name) { return {read_item::kind::real, &value, 0, name}; }
// A text item of the declared length: a longer value is cut to it; trailing blanks are dropped.
inline read_item item(std::string& value, std::size_t length, const char* name) {
    return {read_item::kind::text, &value, length, name};
}

enum class read_status { ok, end_of_file, malformed };

struct read_result {
    read_status status = read_status::ok;
    std::string message;  // for a failure: what went wrong, with line and item
};

class record_reader {
public:
    // `source` names the file (or the argument) in diagnostics.
    record_reader(std::string source, std::string content);

    // Opens an existing file and reads it whole; a missing or unreadable file ends the run.
    static record_reader open_old(const std::string& path);

    // Reads one statement; on failure the items already filled keep their new values, the others
    // keep their old ones, and the status tells what happened.
    read_result try_read(std::initializer_list<read_item> items);
    // Reads one statement; a failure ends the run with a diagnostic naming source, line and item.
    void read(std::initializer_list<read_item> items);

    const std::string& source() const { return source_; }
    // The whole text read, for a second look at what the values leave aside (a comment).
    const std::string& content() const { return content_; }

    // Whether the last unquoted text ended at a slash with more text right behind it ("out/26Al"
    // read as "out"): a path that needed quotes. The line is that of the current record.
    bool last_word_cut_by_slash() const { return word_cut_by_slash_; }
    // Length of the last text value stored, trailing blanks aside, before it was cut to its field.
    std::size_t last_text_length() const { return last_text_length_; }
    long line() const { return line_; }
    // Where the last statement found its values: the line of its first value (or null value or
    // slash), 0 when it met none; line() is then the line of its last one. A statement whose
    // values run over several lines often means a value missing at the end of the first line.
    long statement_first_line() const { return statement_first_line_; }
    // Whether item `index` (0-based) of the last statement received a value; false for an item
    // left as it was by a null value, a slash or a failure. Items from the 64th on always say false.
    bool item_given(std::size_t index) const { return index < 64 && ((given_ >> index) & 1u) != 0; }

    // Records that the next statement and those after it can still read: a count that claims more
    // statements than this cannot be read in full, whatever the records hold.
    std::size_t records_left() const {
        if (next_record_start_ >= content_.size()) return 0;
        std::size_t count = 0;
        for (std::size_t i = next_record_start_; i < content_.size(); ++i) count += content_[i] == '\n';
        return content_.back() == '\n' ? count : count + 1;
    }

private:
    struct token;
    bool next_record();
    bool at_record_end() const { return pos_ >= record_end_; }
    void skip_blanks();
    bool skip_to_value();
    token next_token(read_item::kind kind);
    std::string unquoted_word();
    bool quoted_text(std::string& text);
    bool store(const read_item& it, std::string_view value);

    std::string source_;
    std::string content_;
    std::size_t next_record_start_ = 0;  // where the next statement's first record begins
    std::size_t pos_ = 0, record_end_ = 0;
    long line_ = 0;  // 1-based number of the current record
    bool in_record_ = false;
    bool separator_may_take_comma_ = false;  // the last value's separator has seen no comma yet
    bool word_cut_by_slash_ = false;
    long statement_first_line_ = 0;
    std::uint64_t given_ = 0;  // bit i: item i of the last statement received a value
    std::size_t last_text_length_ = 0;
};

// The most an input file may hold: far above any real level scheme, so that a wrong file (a
// device, a disk image) ends the run with a message instead of filling the memory.
constexpr std::uint64_t max_input_bytes = std::uint64_t{256} << 20;

// Converts a free-format integer or double value; false when malformed.
bool parse_integer(std::string_view text, std::int32_t& value);
bool parse_real(std::string_view text, double& value);

}  // namespace isorates
