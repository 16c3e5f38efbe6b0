#pragma once
// The exact field layouts of free-format output: every table row and every console number goes
// through one of these three, so that a value always looks the same wherever it is written.
#include <cstdint>
#include <string>

namespace isorates {

// 32-bit integer right-aligned in 11 characters (wider only if the number needs it).
void append_integer(std::string& out, std::int32_t value);

// Double in 25 characters, 17 significant digits, rounded to nearest from the exact binary value:
// fixed-point right-aligned in 20 characters plus 5 blanks when 0.1 <= |x| < 1e17 after rounding
// (or x is zero), otherwise d.ddddddddddddddddE+ddd right-aligned in 25. Infinity, -Infinity and
// NaN are right-aligned in the 25 characters.
void append_real(std::string& out, double value);

// Single-precision value in 16 characters, 9 significant digits: fixed-point right-aligned in 12
// plus 4 blanks when 0.1 <= |x| < 1e9 after rounding (or zero), else d.ddddddddE+dd in 16.
void append_single(std::string& out, float value);

std::string format_integer(std::int32_t value);
std::string format_real(double value);
std::string format_single(float value);

}  // namespace isorates
