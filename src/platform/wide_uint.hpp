#pragma once
// An unsigned 128-bit integer: the compiler's own where it has one, otherwise two 64-bit words
// with the few operations exact decimal conversion needs (products of 64-bit numbers, shifts,
// sums, differences and comparisons), all modulo 2^128 like the built-in type.
#include <cstdint>

#include "platform/platform.hpp"

namespace isorates {

#if ISORATES_HAVE_INT128

__extension__ typedef unsigned __int128 u128;

#else

class u128 {
public:
    constexpr u128() = default;
    constexpr u128(std::uint64_t low) : lo_(low) {}  // NOLINT: converts like the built-in type
    constexpr explicit operator std::uint64_t() const { return lo_; }

    friend constexpr u128 operator*(u128 a, u128 b) {
        // Low 128 bits of the product: the full 64 x 64 product of the low words, plus the cross
        // terms in the high word.
        u128 r = mul_64(a.lo_, b.lo_);
        r.hi_ += a.lo_ * b.hi_ + a.hi_ * b.lo_;
        return r;
    }
    friend constexpr u128 operator+(u128 a, u128 b) {
        u128 r;
        r.lo_ = a.lo_ + b.lo_;
        r.hi_ = a.hi_ + b.hi_ + (r.lo_ < a.lo_ ? 1 : 0);
        return r;
    }
    friend constexpr u128 operator-(u128 a, u128 b) {
        u128 r;
        r.lo_ = a.lo_ - b.lo_;
        r.hi_ = a.hi_ - b.hi_ - (a.lo_ < b.lo_ ? 1 : 0);
        return r;
    }
    friend constexpr u128 operator<<(u128 a, int s) {
        if (s <= 0) return a;
        if (s >= 128) return u128();
        u128 r;
        if (s >= 64) {
            r.hi_ = a.lo_ << (s - 64);
        } else {
            r.hi_ = (a.hi_ << s) | (a.lo_ >> (64 - s));
            r.lo_ = a.lo_ << s;
        }
        return r;
    }
    friend constexpr u128 operator>>(u128 a, int s) {
        if (s <= 0) return a;
        if (s >= 128) return u128();
        u128 r;
        if (s >= 64) {
            r.lo_ = a.hi_ >> (s - 64);
        } else {
            r.lo_ = (a.lo_ >> s) | (a.hi_ << (64 - s));
            r.hi_ = a.hi_ >> s;
        }
        return r;
    }
    friend constexpr bool operator==(u128 a, u128 b) { return a.lo_ == b.lo_ && a.hi_ == b.hi_; }
    friend constexpr bool operator!=(u128 a, u128 b) { return !(a == b); }
    friend constexpr bool operator<(u128 a, u128 b) { return a.hi_ != b.hi_ ? a.hi_ < b.hi_ : a.lo_ < b.lo_; }
    friend constexpr bool operator>(u128 a, u128 b) { return b < a; }

private:
    // 64 x 64 -> 128 from four 32 x 32 -> 64 products.
    static constexpr u128 mul_64(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
        const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
        const std::uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
        u128 r;
        r.lo_ = (middle << 32) | (p00 & 0xffffffffu);
        r.hi_ = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
        return r;
    }

    std::uint64_t lo_ = 0, hi_ = 0;
};

#endif

}  // namespace isorates
