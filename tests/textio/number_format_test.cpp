// Field layouts of free-format output: every table row and console number goes through these, so
// each case is a full field, compared byte for byte.
#include "textio/number_format.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <limits>
#include <string>

#include "textio/record.hpp"

namespace {

using isorates::format_integer;
using isorates::format_real;
using isorates::format_single;
using isorates::record;

// Used for the infinite cases, and multiplied by 0.0 to make the NaN that the rate code can
// produce.
constexpr double inf = std::numeric_limits<double>::infinity();

// One expected integer field, the whole 11 characters including leading blanks.
struct integer_case {
    std::int32_t value;
    const char* field;
};

TEST(NumberFormat, IntegersRightAlignedInEleven) {
    const integer_case cases[] = {
        {7, "          7"},
        {0, "          0"},
        {-7, "         -7"},
        {1000, "       1000"},
        {2147483647, " 2147483647"},
        {std::numeric_limits<std::int32_t>::min(), "-2147483648"},  // needs all 11 characters
    };
    // Streaming the value names the failing case, since these cases have no label.
    for (const auto& c : cases) EXPECT_EQ(format_integer(c.value), c.field) << c.value;
}

// what labels a case in the failure message; field is the whole expected 25-character field.
struct real_case {
    const char* what;
    double value;
    const char* field;
};

TEST(NumberFormat, DoublesSeventeenDigitsInTwentyFive) {
    const real_case cases[] = {
        // Fixed point: 17 significant digits right-aligned in 20, then 5 blanks.
        {"one", 1.0, "  1.0000000000000000     "},
        {"123.5", 123.5, "  123.50000000000000     "},
        {"one half", 0.5, " 0.50000000000000000     "},
        {"one third", 1.0 / 3.0, " 0.33333333333333331     "},
        {"minus one", -1.0, " -1.0000000000000000     "},
        {"zero", 0.0, "  0.0000000000000000     "},
        {"negative zero keeps its sign", -0.0, " -0.0000000000000000     "},
        {"1e16", 1e16, "  10000000000000000.     "},
        {"17 digits before the point", 12345678901234567.0, "  12345678901234568.     "},
        // The switch at 0.1: the literal 0.099999999999999999 is the double nearest 0.1, which is
        // at least 0.1; the double just below 0.1 is written in scientific notation.
        {"0.099999999999999999", 0.099999999999999999, " 0.10000000000000001     "},
        {"just below 0.1", std::nextafter(0.1, 0.0), "  9.9999999999999992E-002"},
        {"-0.1", -0.1, "-0.10000000000000001     "},
        // The switch at 1e17: 99999999999999999.0 is the double 1e17, scientific; the double just
        // below is fixed, with all 17 digits before the point.
        {"99999999999999999.0", 99999999999999999.0, "  1.0000000000000000E+017"},
        {"just below 1e17", std::nextafter(1e17, 0.0), "  99999999999999984.     "},
        // Scientific: digits of the exact binary value, rounded to nearest.
        {"0.05", 0.05, "  5.0000000000000003E-002"},
        {"double nearest 1E-20", 1e-20, "  9.9999999999999995E-021"},
        {"double nearest 2.5E-20", 2.5e-20, "  2.4999999999999999E-020"},
        {"1e100", 1e100, "  1.0000000000000000E+100"},
        {"negative, three-digit exponent", -2.5e-300, " -2.5000000000000000E-300"},
        {"largest double", std::numeric_limits<double>::max(), "  1.7976931348623157E+308"},
        {"most negative double", -std::numeric_limits<double>::max(), " -1.7976931348623157E+308"},
        {"smallest normal", std::numeric_limits<double>::min(), "  2.2250738585072014E-308"},
        {"largest subnormal", std::nextafter(std::numeric_limits<double>::min(), 0.0), "  2.2250738585072009E-308"},
        {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "  4.9406564584124654E-324"},
        {"negative subnormal", -std::numeric_limits<double>::denorm_min(), " -4.9406564584124654E-324"},
        // Not finite: right-aligned in the 25 characters.
        {"infinity", inf, "                 Infinity"},
        {"minus infinity", -inf, "                -Infinity"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "                      NaN"},
        {"0/0 from the rate code", 0.0 * inf, "                      NaN"},
    };
    // Each case is checked twice: the formatted field byte for byte, and the width of the expected
    // string itself, so a mistyped table entry fails as a width error instead of passing as a
    // wrong layout.
    for (const auto& c : cases) {
        EXPECT_EQ(format_real(c.value), c.field) << c.what;
        EXPECT_EQ(std::string(c.field).size(), 25u) << c.what;
    }
}

// One value of 17 distinct digits at every decimal exponent from -3 to 18, signs alternating: the
// point moves one column per power of ten through the fixed layout, and both switches to the
// exponent layout (below 0.1 and from 1e17) are crossed.
TEST(NumberFormat, ThePointAtEveryFixedPositionAndBothSwitches) {
    const real_case cases[] = {
        {"-9.8765432109876543e-3", -9.8765432109876543e-3, " -9.8765432109876542E-003"},
        {"9.8765432109876543e-2", 9.8765432109876543e-2, "  9.8765432109876539E-002"},
        {"-9.8765432109876543e-1", -9.8765432109876543e-1, "-0.98765432109876539     "},
        {"9.8765432109876543e0", 9.8765432109876543e0, "  9.8765432109876539     "},
        {"-9.8765432109876543e1", -9.8765432109876543e1, " -98.765432109876542     "},
        {"9.8765432109876543e2", 9.8765432109876543e2, "  987.65432109876542     "},
        {"-9.8765432109876543e3", -9.8765432109876543e3, " -9876.5432109876547     "},
        {"9.8765432109876543e4", 9.8765432109876543e4, "  98765.432109876536     "},
        {"-9.8765432109876543e5", -9.8765432109876543e5, " -987654.32109876547     "},
        {"9.8765432109876543e6", 9.8765432109876543e6, "  9876543.2109876536     "},
        {"-9.8765432109876543e7", -9.8765432109876543e7, " -98765432.109876543     "},
        {"9.8765432109876543e8", 9.8765432109876543e8, "  987654321.09876537     "},
        {"-9.8765432109876543e9", -9.8765432109876543e9, " -9876543210.9876537     "},
        {"9.8765432109876543e10", 9.8765432109876543e10, "  98765432109.876541     "},
        {"-9.8765432109876543e11", -9.8765432109876543e11, " -987654321098.76538     "},
        {"9.8765432109876543e12", 9.8765432109876543e12, "  9876543210987.6543     "},
        {"-9.8765432109876543e13", -9.8765432109876543e13, " -98765432109876.547     "},
        {"9.8765432109876543e14", 9.8765432109876543e14, "  987654321098765.38     "},
        {"-9.8765432109876543e15", -9.8765432109876543e15, " -9876543210987654.0     "},
        {"9.8765432109876543e16", 9.8765432109876543e16, "  98765432109876544.     "},
        {"-9.8765432109876543e17", -9.8765432109876543e17, " -9.8765432109876544E+017"},
        {"9.8765432109876543e18", 9.8765432109876543e18, "  9.8765432109876552E+018"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_real(c.value), c.field) << c.what;
}

// The layout rules written out plainly over the standard library's digits, to hold the field
// builder to on random bit patterns of every kind: both signs, every exponent, subnormals,
// zeros, infinities and NaNs with any payload.
std::string plain_field(double value) {
    // Every NaN, whatever its sign or payload, is written unsigned: 22 blanks and "NaN" fill the
    // 25 columns.
    if (std::isnan(value)) return std::string(22, ' ') + "NaN";
    // 17 + 8 and 16 + 9 both make 25, so the minus sign takes the place of one blank.
    if (std::isinf(value)) return value > 0 ? std::string(17, ' ') + "Infinity" : std::string(16, ' ') + "-Infinity";
    char text[64];
    // Precision 16 in scientific form gives 17 significant digits, e.g. "1.2345678901234567e+02",
    // the same digits format_real is held to.
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16).ptr;
    std::string sci(text, end);
    std::string sign;
    // The sign is set aside so that the digit positions below start at index 0; negative zero also
    // arrives with a '-' here, which keeps "-0.0000000000000000".
    if (sci[0] == '-') {
        sign = "-";
        sci.erase(0, 1);
    }
    const std::size_t e = sci.find('e');
    // The first digit plus the 16 after the point (index 1 is the '.') make the 17 digits as one
    // string.
    const std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    // std::stoi reads both "+02" and "-05"; zero is given exponent 0, which puts it in the fixed
    // layout with one digit before the point.
    const int exponent = value == 0 ? 0 : std::stoi(sci.substr(e + 1));
    // Pads on the left to width; s must be no wider than width, which holds here: a fixed value is
    // at most 19 characters and a scientific one at most 24.
    auto right = [](const std::string& s, std::size_t width) { return std::string(width - s.size(), ' ') + s; };
    // The fixed layout covers exponents -1 to 16, i.e. magnitudes from 0.1 up to below 1e17, the
    // two switches crossed in the tables above.
    if (exponent >= -1 && exponent < 17) {
        // Exponent -1 puts all 17 digits after "0.", e.g. 0.5 gives "0.50000000000000000";
        // otherwise exponent + 1 digits go before the point, e.g. exponent 2 gives
        // "987.65432109876542".
        const std::string fixed = exponent == -1 ? "0." + digits
                                                 : digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
                                                       digits.substr(static_cast<std::size_t>(exponent) + 1);
        // The 5 trailing blanks stand where an exponent would be, so both layouts are 25 wide.
        return right(sign + fixed, 20) + "     ";
    }
    char exp_text[16];
    // The exponent always has a sign and at least three digits: -2 gives "E-002", 308 gives
    // "E+308".
    std::snprintf(exp_text, sizeof exp_text, "E%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    // For example "-2.5000000000000000E-300" is 24 characters and gets one leading blank.
    return right(sign + digits.substr(0, 1) + "." + digits.substr(1) + exp_text, 25);
}

TEST(NumberFormat, RandomDoublesLaidOutByTheRules) {
    // A fixed seed makes every run draw the same 400000 values, so a failure reported by its bits
    // can be repeated.
    std::uint64_t x = 0x853C49E6748FEA9Bull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    // i % 4 chooses the kind of value, so each of the four kinds gets 100000 draws.
    for (int i = 0; i < 400000; ++i) {
        std::uint64_t bits = next();
        switch (i % 4) {
            case 0:
                break;  // any pattern
            case 1:
                // Sign and significand bits are kept; the biased exponent field is drawn from the
                // 0xB0 values starting at 0x3A0.
                bits = (bits & 0x800FFFFFFFFFFFFFull) | (0x3A0ull + bits % 0xB0) << 52;
                break;  // 1e-29..1e24
            case 2:
                // Clearing the exponent field leaves a subnormal, or a signed zero when the
                // significand bits happen to be zero.
                bits &= 0x800FFFFFFFFFFFFFull;                                                    // subnormal,
                // One in four of the case-2 draws gets an all-ones exponent: a NaN with a random
                // payload and sign.
                if (i % 16 == 2) bits |= 0x7FF0000000000000ull;                                   // NaN,
                // 6 % 16 is not 2, so these draws are not NaNs; keeping only the sign bit gives +0
                // or -0.
                if (i % 64 == 6) bits &= 0x8000000000000000ull;                                   // zero
                // 10 % 16 is not 2 either; an all-ones exponent with zero significand is infinity,
                // of either sign.
                if (i % 64 == 10) bits = (bits & 0x8000000000000000ull) | 0x7FF0000000000000ull;  // or infinity
                break;
            default: {
                // bits % 2001 gives 0..2000, so the value is an integer from -1000 to 1000, exact
                // in a double and including +0.
                const double integer = static_cast<double>(bits % 2001) - 1000.0;  // temperatures, counts
                std::memcpy(&bits, &integer, sizeof bits);
            }
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        const std::string got = format_real(value);
        // The first mismatch ends the test; printing the bits in hex identifies the value even
        // when it is a NaN.
        if (got != plain_field(value)) {
            ADD_FAILURE() << "bits " << std::hex << bits << ": [" << got << "] expected [" << plain_field(value) << "]";
            return;
        }
    }
}

// One expected single-precision field of 16 characters, with a label for the failure message.
struct single_case {
    const char* what;
    float value;
    const char* field;
};

// Floats get 9 significant digits in a field of 16; the switches lie at 0.1 and 1e9, and the fixed
// layout keeps 4 trailing blanks.
TEST(NumberFormat, SinglesNineDigitsInSixteen) {
    const single_case cases[] = {
        {"100", 100.0f, "  100.000000    "},
        {"30", 30.0f, "  30.0000000    "},
        {"one half", 0.5f, " 0.500000000    "},
        {"-2.5", -2.5f, " -2.50000000    "},
        {"zero", 0.0f, "  0.00000000    "},
        {"negative zero", -0.0f, " -0.00000000    "},
        {"1e-6f is not exactly 1e-6", 1e-6f, "  9.99999997E-07"},
        // The switch at 1e9: 999999999.0f is the float 1e9; the float below is fixed.
        {"999999999.0f", 999999999.0f, "  1.00000000E+09"},
        {"just below 1e9", std::nextafter(1e9f, 0.0f), "  999999936.    "},
        {"1e10", 1e10f, "  1.00000000E+10"},
        // The switch at 0.1.
        {"0.1f", 0.1f, " 0.100000001    "},
        {"just below 0.1f", std::nextafter(0.1f, 0.0f), "  9.99999940E-02"},
        {"largest float", std::numeric_limits<float>::max(), "  3.40282347E+38"},
        {"smallest normal float", std::numeric_limits<float>::min(), "  1.17549435E-38"},
        {"smallest subnormal float", std::numeric_limits<float>::denorm_min(), "  1.40129846E-45"},
        {"infinity", std::numeric_limits<float>::infinity(), "        Infinity"},
        {"minus infinity", -std::numeric_limits<float>::infinity(), "       -Infinity"},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), "             NaN"},
    };
    // As for doubles, the width of each expected field is checked too, here 16.
    for (const auto& c : cases) {
        EXPECT_EQ(format_single(c.value), c.field) << c.what;
        EXPECT_EQ(std::string(c.field).size(), 16u) << c.what;
    }
}

// rec is built by chained calls; line() is expected to give the whole line with its newline.
struct record_case {
    const char* what;
    record rec;
    const char* line;
};

// A non-empty line begins with one blank; texts join directly, and numbers need no separator
// because each is already a right-aligned field (11, 25 or 16 characters).
TEST(Record, SeparatorsAndLeadingBlank) {
    const record_case cases[] = {
        {"no items: an empty line, without the blank", record(), "\n"},
        {"one text", record().text("Kein ini file!"), " Kein ini file!\n"},
        {"text then integer", record().text("Number of levels:").integer(7), " Number of levels:           7\n"},
        {"adjacent texts follow each other directly", record().text("Relative path      : ").text("output/"),
         " Relative path      : output/\n"},
        {"a text keeps its trailing blanks", record().text("ab  ").text("c"), " ab  c\n"},
        {"an empty text adds nothing", record().text("").text("x"), " x\n"},
        {"number then text", record().text("Isomer time cut    : ").real(60).text(" s"),
         " Isomer time cut    :    60.000000000000000       s\n"},
        {"kT and a rate", record().real(1).real(2.5e-20), "   1.0000000000000000        2.4999999999999999E-020\n"},
        {"two integers", record().integer(26).integer(13), "          26          13\n"},
        {"single after text", record().text("x").single(100.0f), " x   100.000000    \n"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rec.line(), c.line) << c.what;
}

}  // namespace
