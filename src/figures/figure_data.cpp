/*
 * Turns values into JSON text for the figure data files: strings with every byte made parseable,
 * numbers cut to six significant digits, and flat number arrays. It also names the interpreter for
 * the scripts' first line. json_string uses utf8_length to tell valid UTF-8 from stray bytes, and
 * json_numbers builds on json_number.
 */
#include "figures/figure_data.hpp"

#include <cmath>

#include "textio/printf_text.hpp"

#ifndef ISORATES_FIGURE_PYTHON
// Used when the build does not define the interpreter; a bare name is looked up through env by
// figure_shebang.
#define ISORATES_FIGURE_PYTHON "python3"
#endif

namespace isorates {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short).
std::size_t utf8_length(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // overlong
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;   // overlong
        if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF
    } else
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

}  // namespace

std::string json_string(const std::string& text) {
    std::string s = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const std::size_t length = utf8_length(text, i);
        if (c == '\\' || c == '"') {
            s += '\\';
            s += c;
        } else if (u < 0x20 || u == 0x7f || length == 0) {
            s += printf_text("\\u%04x", static_cast<unsigned>(u));
        } else {
            s.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
    }
    return s + "\"";
}

std::string json_number(double value) {
    // JSON has no NaN or infinity literal, so any non-finite value becomes null.
    if (!std::isfinite(value)) return "null";
    // %g output such as 1.23457e+08 for 123456789 is valid JSON, and six digits keep the data
    // files small.
    return printf_text("%.6g", value);
}

std::string json_numbers(const std::vector<double>& values) {
    // An empty vector gives "[]".
    std::string s = "[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k != 0) s += ", ";
        s += json_number(values[k]);
    }
    return s + "]";
}

std::string tex_text(const std::string& text) {
    std::string s;
    for (const char c : text) {
        if (c == '$') s += '\\';
        s += c;
    }
    return s;
}

const char* figure_python() { return ISORATES_FIGURE_PYTHON; }

std::string figure_shebang() {
    const std::string python = figure_python();
    // The name is used directly only when it starts with "/". Otherwise env looks it up, so
    // "python3" gives "#!/usr/bin/env python3" and a line feed.
    return python.find('/') == 0 ? "#!" + python + "\n" : "#!/usr/bin/env " + python + "\n";
}

}  // namespace isorates
