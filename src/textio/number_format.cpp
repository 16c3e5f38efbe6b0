#include "textio/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "textio/decimal_digits.hpp"

namespace isorates {
namespace {

void append_right_aligned(std::string& out, const char* text, std::size_t length, std::size_t width) {
    if (length < width) out.append(width - length, ' ');
    out.append(text, length);
}

// Lays out one finite value given its rounded significant digits.
//   digits: the `precision` significant digits, exponent: decimal exponent of the first digit.
// Fixed-point when -1 <= exponent < fixed_limit, else scientific with `exponent_digits` digits.
struct layout {
    int precision;        // significant digits: 17 for doubles, 9 for single precision
    int fixed_limit;      // exponent below which fixed-point is used: 17 (1e17) or 9 (1e9)
    int exponent_digits;  // 3 for doubles, 2 for single precision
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
    if (std::is_same_v<T, double> && how.precision == 17 &&
        seventeen_digits(static_cast<double>(std::fabs(value)), digits, exponent)) {
        // The same digits by integer arithmetic, for every value the tables commonly hold.
        negative = std::signbit(value);
        n = 17;
    } else {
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
    }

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

constexpr layout double_layout{17, 17, 3, 20, 5, 25};
constexpr layout single_layout{9, 9, 2, 12, 4, 16};

}  // namespace

void append_integer(std::string& out, std::int32_t value) {
    char text[16];
    auto result = std::to_chars(text, text + sizeof text, value);
    append_right_aligned(out, text, static_cast<std::size_t>(result.ptr - text), 11);
}

void append_real(std::string& out, double value) { append_floating(out, value, double_layout); }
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
