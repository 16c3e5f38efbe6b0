// Two ways to the same digits. The quick one multiplies the 53-bit significand by 10^q held to
// 128 bits and reads the 17 digits and a 64-bit fraction off the top of the product; the table
// is truncated, so the product is never above the exact one and falls short of it by less than
// 1/8 of the fraction's last bit, which settles the rounding unless the fraction lies within a
// few of its last bits of one half. There (exact ties of values with short binary fractions, and
// about 1 value in 2^60 at random) the exact multi-word scaling decides, and from 1e17 up, where
// it does not reach, the standard library's conversion.
#include "textio/decimal_digits.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/wide_uint.hpp"

namespace isorates {

namespace {

using u64 = std::uint64_t;

// 5^s for s = 0..max_scale as little-endian 64-bit words (10^s = 5^s x 2^s, and the factor 2^s
// only moves the binary point). The smallest subnormal, 4.9e-324, needs 10^340 to bring its first
// digit to the 17th place.
constexpr int max_scale = 341;
constexpr int max_words = 14;

struct power_table {
    std::array<std::array<u64, max_words>, max_scale + 1> words{};
    std::array<int, max_scale + 1> length{};
    power_table() {
        words[0][0] = 1;
        length[0] = 1;
        for (int s = 1; s <= max_scale; ++s) {
            u64 carry = 0;
            int n = length[static_cast<std::size_t>(s - 1)];
            for (int w = 0; w < n; ++w) {
                const u128 product =
                    static_cast<u128>(words[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(w)]) * 5u + carry;
                words[static_cast<std::size_t>(s)][static_cast<std::size_t>(w)] = static_cast<u64>(product);
                carry = static_cast<u64>(product >> 64);
            }
            if (carry != 0) words[static_cast<std::size_t>(s)][static_cast<std::size_t>(n++)] = carry;
            length[static_cast<std::size_t>(s)] = n;
        }
    }
};

const power_table& powers() {
    static const power_table table;
    return table;
}

constexpr std::array<u64, 28> five_powers = [] {
    std::array<u64, 28> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 5;
    return p;
}();

constexpr u64 ten16 = 10000000000000000ull;
constexpr u64 ten17 = 100000000000000000ull;

// 10^q ~ (high x 2^64 + low) x 2^exp2, truncated to 128 bits (decimal_digits_powers.py).
struct power_of_ten {
    u64 high;
    u64 low;
    int exp2;
};
#include "textio/decimal_digits_powers.inc"

// floor(x log10 2) for the binary exponents of doubles, -1074 <= x <= 1023 (the generator of the
// table checks every one).
constexpr int floor_log10_pow2(int x) { return (x * 78913) >> 18; }

// round(m x 10^scale / 2^shift) = round(m x 5^scale / 2^(shift - scale)), ties to even; false if
// the result does not fit in 64 bits.
bool scaled(u64 m, int scale, int shift, u64& result) {
    shift -= scale;
    if (shift < 0) return false;
    const power_table& table = powers();
    const auto& p = table.words[static_cast<std::size_t>(scale)];
    const int n = table.length[static_cast<std::size_t>(scale)];
    u64 product[max_words + 2] = {};
    u64 carry = 0;
    for (int w = 0; w < n; ++w) {
        const u128 t = static_cast<u128>(p[static_cast<std::size_t>(w)]) * m + carry;
        product[w] = static_cast<u64>(t);
        carry = static_cast<u64>(t >> 64);
    }
    product[n] = carry;
    const int words = n + 1;
    // Bits shift .. shift + 63 of the product; every higher bit must be 0.
    auto word = [&](int i) -> u64 { return i >= 0 && i < words ? product[i] : 0; };
    const int q = shift / 64, r = shift % 64;
    u64 low;
    int first_zero_word;
    if (r == 0) {
        low = word(q);
        first_zero_word = q + 1;
    } else {
        low = (word(q) >> r) | (word(q + 1) << (64 - r));
        if ((word(q + 1) >> r) != 0) return false;
        first_zero_word = q + 2;
    }
    for (int i = first_zero_word; i < words; ++i)
        if (word(i) != 0) return false;
    bool round_bit = false, sticky = false;
    if (shift > 0) {
        const int b = shift - 1;
        round_bit = (word(b / 64) >> (b % 64)) & 1u;
        const int bq = b / 64, br = b % 64;
        if (br != 0 && (word(bq) & ((u64{1} << br) - 1)) != 0) sticky = true;
        for (int i = 0; i < bq && !sticky; ++i)
            if (word(i) != 0) sticky = true;
    }
    u64 value = low;
    if (round_bit && (sticky || (value & 1u))) ++value;
    result = value;
    return true;
}

}  // namespace

bool digits_detail::scaled_by_table(double value, decimal17& result) {
    u64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>(bits >> 52);
    u64 m = bits & ((u64{1} << 52) - 1);
    int e;
    if (field == 0) {  // subnormal: move the leading bit up to bit 52
        const int shift = __builtin_clzll(m) - 11;
        m <<= shift;
        e = -1074 - shift;
    } else {
        m |= u64{1} << 52;
        e = field - 1075;
    }
    // value = m x 2^e with 2^52 <= m < 2^53, so 10^k <= 2^(e+52) <= value < 10^(k+2), and
    // value x 10^(16-k) lies in [1e16, 1e18).
    const int k = floor_log10_pow2(e + 52);
    const power_of_ten& p = powers_of_ten[16 - k - power_q_min];
    // m x (high, low) is the 181-bit product; the exact one exceeds it by less than m < 2^53.
    const u128 low_product = static_cast<u128>(m) * p.low;
    const u128 upper = static_cast<u128>(m) * p.high + static_cast<u64>(low_product >> 64);
    const u64 lowest = static_cast<u64>(low_product);
    // The units digit of value x 10^(16-k) sits at bit -(e + exp2) >= 120 of the product, so
    // the error is below 2^53 / 2^120 of a unit, 1/8 of the last bit of the 64-bit fraction f.
    const int r = -(e + p.exp2) - 64;  // 56..63
    u64 n = static_cast<u64>(upper >> r);
    const u64 f = static_cast<u64>(upper << (64 - r)) | (lowest >> r);
    // The exact fraction lies in [f, f + 1.125) / 2^64; a carry out of it only adds one to n,
    // which rounds the same way. Decline wherever a half-way point could lie in that range.
    int exponent = k;
    if (n >= ten17) {
        // The first digit is one place higher: drop the last digit d, rounding on (d + f) / 10.
        const u64 d = n % 10;
        n /= 10;
        if ((d == 5 && f <= 4) || (d == 4 && f >= ~u64{0} - 4)) return false;
        n += d >= 5;
        exponent = k + 1;
    } else {
        constexpr u64 half = u64{1} << 63;
        if (f - (half - 4) <= 8) return false;  // half - 4 <= f <= half + 4
        n += f > half;
    }
    if (n == ten17) {  // rounded up to the next power of ten
        n = ten16;
        ++exponent;
    }
    result = {n, exponent};
    return true;
}

bool digits_detail::scaled_exactly(double value, decimal17& result) {
    if (!(value > 0) || !(value < 1e17)) return false;
    u64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int field = static_cast<int>(bits >> 52);
    u64 m = bits & ((u64{1} << 52) - 1);
    int e;
    if (field == 0) {
        e = -1074;
    } else {
        m |= u64{1} << 52;
        e = field - 1075;
    }
    // Decimal exponent of the first digit, estimated from the binary one and corrected below.
    const int bit_length = 64 - __builtin_clzll(m);
    int decimal = static_cast<int>(std::floor((e + bit_length - 1) * 0.30102999566398120));
    u64 n = 0;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 4) return false;
        const int scale = 16 - decimal;
        if (scale < 0 || scale > max_scale) return false;
        if (e >= 0) {
            // Below 1e17, m x 2^e < 2^57: the product with 10^scale is exact in 128 bits.
            if (scale > 19) return false;
            const u128 exact = (static_cast<u128>(m) << e) * five_powers[static_cast<std::size_t>(scale)] << scale;
            if ((exact >> 64) != 0) return false;
            n = static_cast<u64>(exact);
        } else if (scale <= 27) {
            // 10^scale / 2^shift = 5^scale / 2^(shift - scale), and 5^27 < 2^63: one 128-bit product.
            const int shift = -e - scale;
            const u128 product = static_cast<u128>(m) * five_powers[static_cast<std::size_t>(scale)];
            if (shift <= 0) {
                if (shift < -60 || (product >> (64 + shift)) != 0) return false;
                n = static_cast<u64>(product << -shift);
            } else if (shift >= 128) {
                return false;
            } else {
                const u128 kept = product >> shift;
                if ((kept >> 64) != 0) return false;
                n = static_cast<u64>(kept);
                const u128 below = product - (kept << shift);  // the bits shifted out
                const u128 half = static_cast<u128>(1) << (shift - 1);
                if (below > half || (below == half && (n & 1u))) ++n;
            }
        } else if (!scaled(m, scale, -e, n)) {
            return false;
        }
        if (n == ten17) {  // rounded up to the next power of ten
            n = ten16;
            ++decimal;
            break;
        }
        if (n > ten17) {
            ++decimal;
        } else if (n < ten16) {
            --decimal;
        } else {
            break;
        }
    }
    result = {n, decimal};
    return true;
}

decimal17 seventeen_digits(double value) {
    decimal17 result;
    if (digits_detail::scaled_by_table(value, result)) return result;
    // At or near a half-way point: settle it exactly.
    if (digits_detail::scaled_exactly(value, result)) return result;
    // Only 1e17 and above reach here, and only within about 1e-19 of a digit's half-way point.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16);
    u64 n = 0;
    const char* c = text;
    for (; c < written.ptr && *c != 'e'; ++c)
        if (*c != '.') n = n * 10 + static_cast<u64>(*c - '0');
    int exponent = 0;
    std::from_chars(c + 1 + (c[1] == '+' ? 1 : 0), written.ptr, exponent);
    return {n, exponent};
}

}  // namespace isorates
