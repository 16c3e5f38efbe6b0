#pragma once
// Sums and products of the nucleus' proton and neutron numbers are 32-bit integer arithmetic; for
// absurd inputs they wrap around as two's complement rather than being undefined.
#include <cstdint>

namespace isorates {

inline std::int32_t wrapping_add(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) + static_cast<std::uint32_t>(y));
}
inline std::int32_t wrapping_sub(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(y));
}
inline std::int32_t wrapping_mul(std::int32_t x, std::int32_t y) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) * static_cast<std::uint32_t>(y));
}

}  // namespace isorates
