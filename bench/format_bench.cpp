// Average cost of formatting one double into its 25-character table field, over values of the
// kinds a rate table holds: temperatures, rates from 1e-300 to 1e300, fixed-point and exponent
// layouts, zeros and the non-finite values.
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "textio/number_format.hpp"

int main() {
    std::vector<double> values;
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 4096; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        const double mantissa = 1.0 + static_cast<double>(x >> 11) / 9007199254740992.0;
        const int exponent = static_cast<int>(x % 601) - 300;
        values.push_back(i % 4 == 0 ? static_cast<double>(i % 1000 + 1) : mantissa * std::pow(10.0, exponent));
    }
    values[7] = 0.0;
    values[11] = std::numeric_limits<double>::infinity();
    values[13] = std::numeric_limits<double>::quiet_NaN();

    std::string line;
    line.reserve(64);
    std::size_t checksum = 0;
    const int rounds = 500;
    // Processor time of this thread, so that other work on the machine does not count.
    auto cpu_ns = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
    };
    const double cpu_start = cpu_ns();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (double v : values) {
            line.clear();
            isorates::append_real(line, v);
            checksum += static_cast<unsigned char>(line[static_cast<std::size_t>(r) % 25]);
        }
    const auto stop = std::chrono::steady_clock::now();
    const double fields = static_cast<double>(rounds) * static_cast<double>(values.size());
    const double cpu = (cpu_ns() - cpu_start) / fields;
    const double wall = std::chrono::duration<double, std::nano>(stop - start).count() / fields;
    std::printf(
        "append_real: %.1f ns of processor time per 25-character field (%.1f ns elapsed; %.0f fields, checksum %zu)\n",
        cpu, wall, fields, checksum);
    return 0;
}
