#pragma once
// The 17 significant decimal digits of a double, rounded to nearest (ties to even) from its exact
// binary value: the digits std::to_chars writes with 16 digits after the point, at a fraction of
// its cost. Every table field goes through here, so this is the hot path of writing output.
#include <cstdint>

namespace isorates {

// significand holds the 17 digits as an integer in [1e16, 1e17); exponent is the decimal exponent
// of the first digit, so the value rounds to significand x 10^(exponent - 16).
struct decimal17 {
    std::uint64_t significand;
    int exponent;
};

// For a finite value > 0 (subnormals included). Nothing else may be passed.
decimal17 seventeen_digits(double value);

// The two ways seventeen_digits works, open to the tests so each can be checked on its own.
namespace digits_detail {
// Multiplies by a 128-bit truncated power of ten and keeps a bound of the error. Declines (false)
// only when that bound cannot tell which way the 17th digit rounds: the value lies at, or within
// about 1e-19 of a unit of the 17th digit from, a half-way point.
bool scaled_by_table(double value, decimal17& result);
// Exact multi-word integer scaling, for 0 < value < 1e17; false for anything else.
bool scaled_exactly(double value, decimal17& result);
}  // namespace digits_detail

}  // namespace isorates
