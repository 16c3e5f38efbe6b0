#include "textio/record_reader.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "textio/fixed_text.hpp"
#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"

namespace isorates {

namespace {

bool is_blank_char(char c) { return c == ' ' || c == '\t'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string shown(std::string_view value) { return shown_text(value); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool parse_integer(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > std::int64_t{1} << 31) return false;
    }
    std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

bool parse_real(std::string_view text, double& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string_view body = text.substr(i);
    if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
        value = negative ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    if (equals_ignoring_case(body, "nan")) {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // digits [. digits] [exponent], at least one digit in the mantissa
    std::string normal = negative ? "-" : "";
    std::size_t mantissa_digits = 0;
    for (; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits) normal += text[i];
    if (i < text.size() && text[i] == '.') {
        normal += text[i++];
        for (; i < text.size() && is_digit(text[i]); ++i, ++mantissa_digits) normal += text[i];
    }
    if (mantissa_digits == 0) return false;
    if (i < text.size()) {
        char e = text[i];
        if (e != 'e' && e != 'E' && e != 'd' && e != 'D') return false;
        normal += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) normal += text[i++];
        std::size_t exponent_digits = 0, significant = 0;
        for (; i < text.size() && is_digit(text[i]); ++i, ++exponent_digits) {
            // Leading zeros say nothing; exponents beyond any double's range only need to stay
            // beyond it.
            if (significant == 0 && text[i] == '0') continue;
            if (significant++ < 6) normal += text[i];
        }
        if (significant == 0) normal += '0';
        if (exponent_digits == 0 || i != text.size()) return false;
    }
    // strtod rounds correctly and gives infinity or zero (or a subnormal) beyond the range.
    errno = 0;
    value = std::strtod(normal.c_str(), nullptr);
    return true;
}

struct record_reader::token {
    enum class what { value, null, slash, end_of_file, malformed } type;
    std::string text;
    std::int64_t repeat = 1;
};

record_reader::record_reader(std::string source, std::string content)
    : source_(std::move(source)), content_(std::move(content)) {}

record_reader record_reader::open_old(const std::string& path) {
    return record_reader(path, read_bounded(path, {max_input_bytes, "input file",
                                                   "far more than any level scheme or configuration: is it the right "
                                                   "file?"}));
}

bool record_reader::next_record() {
    if (next_record_start_ >= content_.size()) {
        in_record_ = false;
        return false;
    }
    pos_ = next_record_start_;
    std::size_t newline = content_.find('\n', pos_);
    if (newline == std::string::npos) {
        record_end_ = content_.size();
        next_record_start_ = content_.size();
    } else {
        record_end_ = newline;
        next_record_start_ = newline + 1;
    }
    if (record_end_ > pos_ && content_[record_end_ - 1] == '\r') --record_end_;
    ++line_;
    in_record_ = true;
    return true;
}

void record_reader::skip_blanks() {
    while (pos_ < record_end_ && is_blank_char(content_[pos_])) ++pos_;
}

// Moves to the first character of the next value, separator or slash; a record end acts as a
// blank. False at the end of the file.
bool record_reader::skip_to_value() {
    for (;;) {
        if (in_record_) {
            skip_blanks();
            if (!at_record_end()) return true;
        }
        if (!next_record()) return false;
    }
}

std::string record_reader::unquoted_word() {
    std::size_t start = pos_;
    while (pos_ < record_end_) {
        char c = content_[pos_];
        if (is_blank_char(c) || c == ',' || c == '/') break;
        ++pos_;
    }
    word_cut_by_slash_ = pos_ < record_end_ && content_[pos_] == '/' && pos_ + 1 < record_end_ &&
                         !is_blank_char(content_[pos_ + 1]) && content_[pos_ + 1] != ',';
    return content_.substr(start, pos_ - start);
}

// A quoted text from its opening mark; a doubled mark inside stands for one mark. The text may go
// on across record ends, which add nothing to it. False at the end of the file.
bool record_reader::quoted_text(std::string& text) {
    char mark = content_[pos_++];
    for (;;) {
        while (pos_ < record_end_) {
            char c = content_[pos_++];
            if (c != mark) {
                text += c;
            } else if (pos_ < record_end_ && content_[pos_] == mark) {
                text += mark;
                ++pos_;
            } else {
                return true;
            }
        }
        if (!next_record()) return false;
    }
}

record_reader::token record_reader::next_token(read_item::kind kind) {
    if (!skip_to_value()) return {token::what::end_of_file, {}};
    char c = content_[pos_];
    // A record end after a value counts as a blank: a comma met first on a later record is still
    // that value's separator, not a null value.
    if (c == ',' && separator_may_take_comma_) {
        ++pos_;
        separator_may_take_comma_ = false;
        if (!skip_to_value()) return {token::what::end_of_file, {}};
        c = content_[pos_];
    }
    separator_may_take_comma_ = false;
    if (c == '/') {
        ++pos_;
        return {token::what::slash, {}};
    }
    if (c == ',') {  // nothing between this comma and the previous separator: a null value
        ++pos_;
        return {token::what::null, {}};
    }
    token result{token::what::value, {}};
    // A repeat count: unsigned digits directly followed by an asterisk.
    std::size_t digits_end = pos_;
    while (digits_end < record_end_ && is_digit(content_[digits_end])) ++digits_end;
    if (digits_end > pos_ && digits_end < record_end_ && content_[digits_end] == '*') {
        std::int64_t repeat = 0;
        for (std::size_t i = pos_; i < digits_end; ++i) {
            repeat = repeat * 10 + (content_[i] - '0');
            if (repeat > std::numeric_limits<std::int32_t>::max())
                return {token::what::malformed, content_.substr(pos_, digits_end + 1 - pos_)};
        }
        if (repeat == 0) return {token::what::malformed, content_.substr(pos_, digits_end + 1 - pos_)};
        result.repeat = repeat;
        pos_ = digits_end + 1;
        if (pos_ >= record_end_ || is_blank_char(content_[pos_]) || content_[pos_] == ',' || content_[pos_] == '/')
            result.type = token::what::null;
    }
    if (result.type == token::what::value) {
        char first = content_[pos_];
        if (kind == read_item::kind::text && (first == '\'' || first == '"')) {
            if (!quoted_text(result.text)) return {token::what::end_of_file, {}};
        } else {
            result.text = unquoted_word();
        }
    }
    // The separator after a value: blanks and at most one comma, within this record; without a
    // comma here, the separator may still take one after the record end.
    skip_blanks();
    if (pos_ < record_end_ && content_[pos_] == ',')
        ++pos_;
    else
        separator_may_take_comma_ = true;
    return result;
}

bool record_reader::store(const read_item& it, std::string_view value) {
    switch (it.type) {
        case read_item::kind::integer: {
            std::int32_t v;
            if (!parse_integer(value, v)) return false;
            *static_cast<std::int32_t*>(it.target) = v;
            return true;
        }
        case read_item::kind::real: {
            double v;
            if (!parse_real(value, v)) return false;
            *static_cast<double*>(it.target) = v;
            return true;
        }
        case read_item::kind::text:
            // The field's length cuts the value; its trailing blanks are not kept (a padded field
            // and its trimmed text mean the same).
            *static_cast<std::string*>(it.target) = std::string(trimmed(value.substr(0, it.length)));
            last_text_length_ = trimmed(value).size();
            return true;
    }
    return false;
}

read_result record_reader::try_read(std::initializer_list<read_item> items) {
    // Every statement starts on a new record; a comma first in it is a null value.
    in_record_ = false;
    separator_may_take_comma_ = false;
    word_cut_by_slash_ = false;
    statement_first_line_ = 0;
    given_ = 0;
    last_text_length_ = 0;
    const read_item* it = items.begin();
    std::int64_t repeat_left = 0;
    bool repeat_is_null = false;
    std::string repeat_value;
    auto where = [&]() { return source_ + ", line " + std::to_string(line_); };

    auto mark_given = [&]() {
        const auto index = static_cast<std::size_t>(it - items.begin());
        if (index < 64) given_ |= std::uint64_t{1} << index;
    };
    for (; it != items.end(); ++it) {
        if (repeat_left > 0) {
            --repeat_left;
            if (!repeat_is_null && !store(*it, repeat_value))
                return {read_status::malformed,
                        where() + ": malformed value " + shown(repeat_value) + " for " + it->name};
            if (!repeat_is_null) mark_given();
            continue;
        }
        token t = next_token(it->type);
        if (statement_first_line_ == 0 && t.type != token::what::end_of_file) statement_first_line_ = line_;
        switch (t.type) {
            case token::what::end_of_file:
                return {read_status::end_of_file, source_ + ": end of file while reading " + it->name +
                                                      (line_ > 0 ? " (after line " + std::to_string(line_) + ")"
                                                                 : std::string(" (file is empty)"))};
            case token::what::malformed:
                return {read_status::malformed,
                        where() + ": malformed repeat count " + shown(t.text) + " for " + it->name};
            case token::what::slash:
                return {};
            case token::what::null:
                repeat_left = t.repeat - 1;
                repeat_is_null = true;
                continue;
            case token::what::value:
                if (!store(*it, t.text))
                    return {read_status::malformed,
                            where() + ": malformed value " + shown(t.text) + " for " + it->name};
                mark_given();
                repeat_left = t.repeat - 1;
                repeat_is_null = false;
                repeat_value = std::move(t.text);
                continue;
        }
    }
    return {};
}

void record_reader::read(std::initializer_list<read_item> items) {
    read_result result = try_read(items);
    if (result.status != read_status::ok) throw run_failed(result.message);
}

}  // namespace isorates
