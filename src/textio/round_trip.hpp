#pragma once
// Numbers written into files that are read again (a level scheme, an init file): the text must
// read back as the very double that was written, or a time cut of 6.3459996 s becomes 6.346 s.
#include <string>

namespace isorates {

// `value` written with printf's conversion `conversion` ('g' or 'e') and `precision` when that
// text reads back as the same double (the usual case: the bytes stay as they always were);
// otherwise with the fewest significant digits, in the same conversion, that do (17 always do).
// Infinities and NaN are written as printf writes them.
std::string round_trip_text(double value, char conversion = 'g', int precision = 6);

// A number as the options that take one read it (--sensitivity, --figures-kt, --highlight):
// plain decimal, digits with an optional point and an optional exponent (30, 30.0, 3e1, .5), and
// nothing else around it: no sign, no blank, no hexadecimal, no inf or nan. True with the value
// (correctly rounded) when `text` is one and the double is finite.
bool read_decimal(const std::string& text, double& value);

}  // namespace isorates
