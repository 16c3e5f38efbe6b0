#pragma once
// The 17 significant decimal digits of a double, rounded to nearest (ties to even) from its exact
// binary value, by integer arithmetic: the value m x 2^e is scaled by an exact power of ten held
// as a multi-word integer and shifted, so no step rounds before the one that is meant to. About
// ten times faster than the general conversion of the standard library, with the same digits.
namespace isorates {

// For a finite positive value below 1e17: writes the digits (no sign, no point) to digits[0..16]
// and the decimal exponent of the first one, and returns true. Returns false for any other value
// (zero, negative, not finite, 1e17 or more), which the caller converts the general way.
bool seventeen_digits(double value, char* digits, int& exponent);

}  // namespace isorates
