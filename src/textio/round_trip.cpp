/*
 * Writes doubles as text that reads back to the same double, and reads the strict plain-decimal
 * numbers that options take. round_trip_text first tries the requested printf precision and keeps
 * it when strtod returns the exact value; only otherwise does it add significant digits, up to 17.
 * read_decimal checks the whole text against its grammar before handing it to strtod.
 */
#include "textio/round_trip.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace isorates {

namespace {

std::string written(double value, char conversion, int precision) {
    // The format is built from the conversion letter, so 'g' gives "%.*g" and 'e' gives "%.*e",
    // with the precision passed as an argument.
    const char format[] = {'%', '.', '*', conversion, '\0'};
    char text[64];
    std::snprintf(text, sizeof text, format, precision, value);
    return text;
}

bool reads_back(const std::string& text, double value) { return std::strtod(text.c_str(), nullptr) == value; }

}  // namespace

std::string round_trip_text(double value, char conversion, int precision) {
    std::string text = written(value, conversion, precision);
    if (!std::isfinite(value) || reads_back(text, value)) return text;
    // Significant digits: precision for %g, one more than the precision for %e.
    const int shift = conversion == 'e' ? 1 : 0;
    // With precision 6, 'g' next tries 7 significant digits (precision 7), while 'e' next tries 8
    // significant digits (precision 7, since %e shows one digit before the point).
    for (int digits = precision + shift + 1; digits <= 17; ++digits) {
        text = written(value, conversion, digits - shift);
        if (reads_back(text, value)) return text;
    }
    // Reached only when no width up to 17 matched; the text is then the 17-digit form.
    return text;
}

bool read_decimal(const std::string& text, double& value) {
    std::size_t at = 0, digits = 0;
    auto digit_run = [&] {
        std::size_t run = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++run;
        return run;
    };
    digits += digit_run();
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += digit_run();
    }
    // ".5" and "5." pass, but a lone "." has no digits and fails.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        // "3e" and "3e+" are rejected: an exponent needs at least one digit.
        if (digit_run() == 0) return false;
    }
    if (at != text.size()) return false;
    value = std::strtod(text.c_str(), nullptr);
    // Text that overflows, such as "1e400", becomes infinity and is rejected.
    return std::isfinite(value);
}

}  // namespace isorates
