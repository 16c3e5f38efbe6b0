#pragma once
// One free-format output record: a leading blank, items separated by one blank except between two
// adjacent texts, which follow each other directly. A record without items is an empty line.
#include <cstdint>
#include <string>
#include <string_view>

#include "textio/number_format.hpp"

namespace isorates {

class record {
public:
    // Room for a typical record at once, instead of growing by doubling.
    record() { line_.reserve(96); }
    record& text(std::string_view value) {
        if (last_ != kind::text) separate();
        line_.append(value);
        last_ = kind::text;
        return *this;
    }
    record& integer(std::int32_t value) {
        separate();
        append_integer(line_, value);
        last_ = kind::number;
        return *this;
    }
    record& real(double value) {
        separate();
        append_real(line_, value);
        last_ = kind::number;
        return *this;
    }
    record& single(float value) {
        separate();
        append_single(line_, value);
        last_ = kind::number;
        return *this;
    }
    // The record as a line, ending in a line feed.
    std::string line() const { return line_ + '\n'; }
    const std::string& body() const { return line_; }

private:
    enum class kind { none, text, number };
    void separate() { line_.push_back(' '); }
    std::string line_;
    kind last_ = kind::none;
};

}  // namespace isorates
