// The integer-arithmetic digits must be the digits of the standard library's correctly rounded
// conversion for every value they take on: random bit patterns over the whole range, the
// neighbours of every power of ten (where the decimal exponent changes and rounding can carry
// into a new digit), subnormals, integers and binary fractions with short exact expansions.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "textio/decimal_digits.hpp"

namespace isorates {
namespace {

std::string library_digits(double value, int& exponent) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16);
    std::string digits;
    const char* p = text;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p != '.') digits.push_back(*p);
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    return digits;
}

// Checks one value; returns false on a difference so that a loop can stop at the first one.
bool agrees(double value) {
    char digits[17];
    int exponent = 0;
    const bool taken = seventeen_digits(value, digits, exponent);
    const bool in_range = value > 0 && value < 1e17;
    EXPECT_TRUE(taken || !in_range) << "declined " << value;
    if (!in_range) {
        EXPECT_FALSE(taken) << value;
        return !taken;
    }
    if (!taken) return true;
    int expected_exponent = 0;
    const std::string expected = library_digits(value, expected_exponent);
    const std::string got(digits, 17);
    EXPECT_EQ(got, expected) << "value " << value;
    EXPECT_EQ(exponent, expected_exponent) << "value " << value;
    return got == expected && exponent == expected_exponent;
}

TEST(SeventeenDigits, MatchesTheLibraryConversion) {
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    for (int i = 0; i < 300000; ++i) {
        const std::uint64_t bits = next() & 0x7FFFFFFFFFFFFFFFull;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value) && !agrees(value)) return;
        const std::uint64_t small = next() % 0x0010000000000000ull;  // subnormals
        std::memcpy(&value, &small, sizeof value);
        if (!agrees(value)) return;
        if (!agrees(static_cast<double>(next() % 100000000000000000ull))) return;
        if (!agrees(static_cast<double>(next() % 1000000) / 1024.0)) return;
    }
    for (int power = -323; power <= 17; ++power) {
        const double ten = std::pow(10.0, power);
        double value = ten;
        for (int step = 0; step < 40; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 80; ++step, value = std::nextafter(value, 1e300))
            if (!agrees(value)) return;
    }
    const double edges[] = {4.9406564584124654e-324, 2.2250738585072009e-308, 2.2250738585072014e-308,
                            0.1, 0.5, 1.0, 9.9999999999999995e16, 99999999999999984.0, 1e17, 0.0, -1.0};
    for (double value : edges)
        if (!agrees(value)) return;
}

}  // namespace
}  // namespace isorates
