#include "textio/round_trip.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace isorates {

namespace {

std::string written(double value, char conversion, int precision) {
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
    for (int digits = precision + shift + 1; digits <= 17; ++digits) {
        text = written(value, conversion, digits - shift);
        if (reads_back(text, value)) return text;
    }
    return text;
}

}  // namespace isorates
