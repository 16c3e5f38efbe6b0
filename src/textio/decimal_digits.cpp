#include "textio/decimal_digits.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace isorates {

namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // GCC and Clang: exact 64 x 64-bit products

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
                const u128 product = static_cast<u128>(words[static_cast<std::size_t>(s - 1)][static_cast<std::size_t>(w)]) * 5u + carry;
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

bool seventeen_digits(double value, char* digits, int& exponent) {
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
    for (int i = 16; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    exponent = decimal;
    return true;
}

}  // namespace isorates
