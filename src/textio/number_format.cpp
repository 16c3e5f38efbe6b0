#include "textio/number_format.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "textio/decimal_digits.hpp"

namespace isorates {
namespace {

void append_right_aligned(std::string& out, const char* text, std::size_t length, std::size_t width) {
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

// The general layout, from the digits of the standard library's conversion; single precision
// values take it (they are few: console lines only). Doubles have their own path below.
//   digits: the `precision` significant digits, exponent: decimal exponent of the first digit.
// Fixed-point when -1 <= exponent < fixed_limit, else scientific with `exponent_digits` digits.
struct layout {
    int precision;            // significant digits: 17 for doubles, 9 for single precision
    int fixed_limit;          // exponent below which fixed-point is used: 17 (1e17) or 9 (1e9)
    int exponent_digits;      // 3 for doubles, 2 for single precision
    std::size_t fixed_width;  // 20 or 12
    std::size_t trailing;     // 5 or 4 blanks after a fixed-point value
    std::size_t width;        // 25 or 16
};

template <typename T>
void append_floating(std::string& out, T value, const layout& how) {
    if (std::isnan(value)) {
        append_right_aligned(out, "NaN", 3, how.width);
        return;
    }
    if (std::isinf(value)) {
        if (value > 0)
            append_right_aligned(out, "Infinity", 8, how.width);
        else
            append_right_aligned(out, "-Infinity", 9, how.width);
        return;
    }
    bool negative;
    char digits[32];
    int n = 0;
    int exponent = 0;
    // Scientific digits, correctly rounded to nearest: "-d.ddddde-xx".
    char sci[64];
    auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, how.precision - 1);
    const char* p = sci;
    negative = (*p == '-');
    if (negative) ++p;
    for (; p < result.ptr && *p != 'e'; ++p)
        if (*p != '.') digits[n++] = *p;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), result.ptr, exponent);
    if (value == 0) exponent = 0;

    char text[64];
    int len = 0;
    if (negative) text[len++] = '-';
    if (exponent >= -1 && exponent < how.fixed_limit) {
        if (exponent == -1) {
            text[len++] = '0';
            text[len++] = '.';
            for (int i = 0; i < n; ++i) text[len++] = digits[i];
        } else {
            for (int i = 0; i <= exponent; ++i) text[len++] = digits[i];
            text[len++] = '.';
            for (int i = exponent + 1; i < n; ++i) text[len++] = digits[i];
        }
        append_right_aligned(out, text, static_cast<std::size_t>(len), how.fixed_width);
        out.append(how.trailing, ' ');
        return;
    }
    text[len++] = digits[0];
    text[len++] = '.';
    for (int i = 1; i < n; ++i) text[len++] = digits[i];
    text[len++] = 'E';
    text[len++] = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    char exp_text[8];
    int exp_len = 0;
    for (int i = 0; i < how.exponent_digits; ++i) {
        exp_text[how.exponent_digits - 1 - i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    exp_len = how.exponent_digits;
    std::memcpy(text + len, exp_text, static_cast<std::size_t>(exp_len));
    len += exp_len;
    append_right_aligned(out, text, static_cast<std::size_t>(len), how.width);
}

// "00".."99": two digits per division.
constexpr std::array<char, 200> digit_pairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Writes the 8 decimal digits of x < 1e8, with leading zeros.
inline void write_eight_digits(char* to, std::uint32_t x) {
    const std::uint32_t high = x / 10000, low = x % 10000;
    std::memcpy(to, &digit_pairs[2 * (high / 100)], 2);
    std::memcpy(to + 2, &digit_pairs[2 * (high % 100)], 2);
    std::memcpy(to + 4, &digit_pairs[2 * (low / 100)], 2);
    std::memcpy(to + 6, &digit_pairs[2 * (low % 100)], 2);
}

// The 25-character double field, built in place: the 17 digits always end in column 20, in
// every layout (fixed "  ddd.dddd     ", fixed " 0.ddd     " and "  d.ddddE+ddd"), so they are
// written there first and the leading digits moved one column left to open the point.
void append_double_field(std::string& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t magnitude = bits & ~(std::uint64_t{1} << 63);
    if (magnitude >= 0x7FF0000000000000u) {  // infinity or NaN
        if (magnitude > 0x7FF0000000000000u)
            append_right_aligned(out, "NaN", 3, 25);
        else if (negative)
            append_right_aligned(out, "-Infinity", 9, 25);
        else
            append_right_aligned(out, "Infinity", 8, 25);
        return;
    }
    decimal17 decimal{0, 0};  // zero: "0.0000000000000000", fixed-point
    if (magnitude != 0) decimal = seventeen_digits(std::fabs(value));

    const std::size_t at = out.size();
    out.append(25, ' ');
    char* field = out.data() + at;
    const std::uint64_t top = decimal.significand / 100000000;  // first 9 digits
    field[3] = static_cast<char>('0' + top / 100000000);
    write_eight_digits(field + 4, static_cast<std::uint32_t>(top % 100000000));
    write_eight_digits(field + 12, static_cast<std::uint32_t>(decimal.significand % 100000000));

    const int exponent = decimal.exponent;
    const bool fixed = exponent >= -1 && exponent < 17;
    if (fixed && exponent == -1) {
        field[1] = '0';
        field[2] = '.';
        if (negative) field[0] = '-';
    } else {
        // Digits before the point: exponent + 1 when fixed, one when scientific.
        const int before = fixed ? exponent + 1 : 1;
        std::memmove(field + 2, field + 3, static_cast<std::size_t>(before));
        field[2 + before] = '.';
        if (negative) field[1] = '-';
        if (!fixed) {
            field[20] = 'E';
            field[21] = exponent < 0 ? '-' : '+';
            const int e = exponent < 0 ? -exponent : exponent;  // at most 324
            field[22] = static_cast<char>('0' + e / 100);
            std::memcpy(field + 23, &digit_pairs[static_cast<std::size_t>(2 * (e % 100))], 2);
        }
    }
}

constexpr layout single_layout{9, 9, 2, 12, 4, 16};

}  // namespace

void append_integer(std::string& out, std::int32_t value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    append_right_aligned(out, text, static_cast<std::size_t>(result.ptr - text), 11);
}

void append_real(std::string& out, double value) { append_double_field(out, value); }
void append_single(std::string& out, float value) { append_floating(out, value, single_layout); }

std::string format_integer(std::int32_t value) {
    std::string s;
    append_integer(s, value);
    return s;
}
std::string format_real(double value) {
    std::string s;
    append_real(s, value);
    return s;
}
std::string format_single(float value) {
    std::string s;
    append_single(s, value);
    return s;
}

}  // namespace isorates
