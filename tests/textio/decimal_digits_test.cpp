// The 17 digits must be those of the standard library's correctly rounded conversion for every
// finite double. Each of the two methods is held to that on its own: the 128-bit table product
// wherever it answers, and the exact multi-word scaling for every value below 1e17. The cases
// that matter: random bit patterns over the whole range, the neighbours of every power of ten
// (where the decimal exponent changes and the table entry changes), values that round up into
// an 18th digit, exact half-way points between two 17-digit decimals and their neighbours,
// subnormals, integers and binary fractions with short exact expansions.
//
// ISORATES_DIGITS_SAMPLES=<count> sets the number of random rounds (five values each); the
// default keeps the test to about a second, a long run takes a billion or more.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "textio/decimal_digits.hpp"

namespace isorates {
namespace {

decimal17 library_digits(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16);
    decimal17 d{0, 0};
    const char* p = text;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p != '.') d.significand = d.significand * 10 + static_cast<std::uint64_t>(*p - '0');
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, d.exponent);
    return d;
}

double from_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string describe(double value) {
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::hex);
    return std::string(text, result.ptr) + " (" + std::to_string(value) + ")";
}

// Checks one finite value > 0 by every method that takes it; false on the first difference so
// that a loop can stop there instead of flooding the log.
bool agrees(double value) {
    const decimal17 expected = library_digits(value);
    bool ok = true;
    auto same = [&](const decimal17& got, const char* method) {
        if (got.significand == expected.significand && got.exponent == expected.exponent) return;
        ADD_FAILURE() << method << " of " << describe(value) << ": " << got.significand << "e" << got.exponent
                      << ", library " << expected.significand << "e" << expected.exponent;
        ok = false;
    };
    same(seventeen_digits(value), "seventeen_digits");
    decimal17 d{};
    if (digits_detail::scaled_by_table(value, d)) same(d, "table product");
    const bool exact = digits_detail::scaled_exactly(value, d);
    if (value < 1e17) {
        if (exact)
            same(d, "exact scaling");
        else {
            ADD_FAILURE() << "exact scaling declined " << describe(value);
            ok = false;
        }
    } else if (exact) {
        ADD_FAILURE() << "exact scaling answered for " << describe(value) << ", which is 1e17 or more";
        ok = false;
    }
    return ok;
}

std::uint64_t xorshift(std::uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

TEST(SeventeenDigits, RandomValuesMatchTheLibraryConversion) {
    long long rounds = 1000000;
    if (const char* env = std::getenv("ISORATES_DIGITS_SAMPLES")) rounds = std::atoll(env);
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (long long i = 0; i < rounds; ++i) {
        const double any = from_bits(xorshift(x) & 0x7FFFFFFFFFFFFFFFull);
        if (std::isfinite(any) && any != 0 && !agrees(any)) return;
        const double subnormal = from_bits(xorshift(x) % 0x0010000000000000ull);
        if (subnormal != 0 && !agrees(subnormal)) return;
        // Same significand bits, binary exponent drawn evenly: every table entry is used often.
        const double spread = from_bits((xorshift(x) & 0x000FFFFFFFFFFFFFull) | ((x >> 52) % 2046 + 1) << 52);
        if (!agrees(spread)) return;
        const double integer = static_cast<double>(xorshift(x) % 100000000000000000ull + 1);
        if (!agrees(integer)) return;
        const double binary_fraction = static_cast<double>(xorshift(x) % 1000000 + 1) / 1024.0;
        if (!agrees(binary_fraction)) return;
    }
}

TEST(SeventeenDigits, PowersOfTenAndTheirNeighbours) {
    for (int power = -323; power <= 308; ++power) {
        double value = std::pow(10.0, power);
        for (int step = 0; step < 20; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 40; ++step, value = std::nextafter(value, 1e308))
            if (value > 0 && !agrees(value)) return;
    }
}

// A double just below 10^k within half a unit of the 17th digit rounds to 1.0000000000000000
// x 10^k: the carry out of the leading 9s moves the exponent. Some doubles next to most powers
// of ten do this (13 between 1e-300 and 1e308); the test finds them by their 20 digits.
TEST(SeventeenDigits, RoundingCarriesIntoAnEighteenthDigit) {
    int found = 0;
    for (int power = -300; power <= 308; ++power) {
        double value = std::pow(10.0, power);
        for (int step = 0; step < 3; ++step) value = std::nextafter(value, 0.0);
        for (int step = 0; step < 6; ++step, value = std::nextafter(value, 1e308)) {
            char text[64];
            auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 19).ptr;
            if (std::string(text, end).rfind("9.999999999999999", 0) != 0) continue;
            const decimal17 expected = library_digits(value);
            if (expected.significand != 10000000000000000ull) continue;
            ++found;
            const decimal17 got = seventeen_digits(value);
            EXPECT_EQ(got.significand, 10000000000000000ull) << describe(value);
            EXPECT_EQ(got.exponent, expected.exponent) << describe(value);
            if (!agrees(value)) return;
        }
    }
    EXPECT_GE(found, 10) << "too few values that carry were found to test the carry";
}

// y / 2^j with y odd and y x 5^j an 18-digit integer is exactly half-way between two 17-digit
// decimals: ties to even. The table product cannot decide these and must leave them to the
// exact scaling; the neighbours on either side are no longer ties and round away from them.
TEST(SeventeenDigits, ExactHalfWayPointsRoundToEven) {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    int ties = 0;
    for (int j = 2; j <= 24; ++j) {
        std::uint64_t five_j = 1;
        for (int i = 0; i < j; ++i) five_j *= 5;
        const std::uint64_t low = 100000000000000000ull / five_j + 1;
        const std::uint64_t high = std::min<std::uint64_t>(999999999999999999ull / five_j, (1ull << 53) - 1);
        if (low > high) continue;
        for (int trial = 0; trial < 200; ++trial) {
            const std::uint64_t y = (low + xorshift(x) % (high - low + 1)) | 1u;
            if (y > high) continue;
            const double value = std::ldexp(static_cast<double>(y), -j);
            const std::uint64_t decimal = y * five_j;  // the exact 18 digits, last one 5
            if (decimal % 10 != 5) continue;
            ++ties;
            const std::uint64_t lower = decimal / 10;
            const std::uint64_t even = lower % 2 == 0 ? lower : lower + 1;
            decimal17 d{};
            EXPECT_FALSE(digits_detail::scaled_by_table(value, d)) << "decided a tie: " << describe(value);
            const decimal17 got = seventeen_digits(value);
            if (even == 100000000000000000ull)
                EXPECT_EQ(got.significand, 10000000000000000ull) << describe(value);
            else
                EXPECT_EQ(got.significand, even) << describe(value);
            if (!agrees(value) || !agrees(std::nextafter(value, 0.0)) || !agrees(std::nextafter(value, 1e308))) return;
        }
    }
    EXPECT_GT(ties, 1000);
}

TEST(SeventeenDigits, EdgesOfTheRange) {
    struct edge {
        const char* what;
        double value;
        std::uint64_t significand;
        int exponent;
    };
    const edge edges[] = {
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), 49406564584124654ull, -324},
        {"largest subnormal", std::nextafter(std::numeric_limits<double>::min(), 0.0), 22250738585072009ull, -308},
        {"smallest normal", std::numeric_limits<double>::min(), 22250738585072014ull, -308},
        {"largest double", std::numeric_limits<double>::max(), 17976931348623157ull, 308},
        {"one", 1.0, 10000000000000000ull, 0},
        {"0.1", 0.1, 10000000000000001ull, -1},
        {"1e17, the first double written with an exponent", 1e17, 10000000000000000ull, 17},
        {"just below 1e17", std::nextafter(1e17, 0.0), 99999999999999984ull, 16},
        {"2^53 + 2: 17 digits, all exact", 9007199254740994.0, 90071992547409940ull, 15},
        {"1e23: the nearest double is below", 1e23, 99999999999999992ull, 22},
    };
    for (const auto& e : edges) {
        const decimal17 got = seventeen_digits(e.value);
        EXPECT_EQ(got.significand, e.significand) << e.what;
        EXPECT_EQ(got.exponent, e.exponent) << e.what;
        agrees(e.value);
    }
}

}  // namespace
}  // namespace isorates
