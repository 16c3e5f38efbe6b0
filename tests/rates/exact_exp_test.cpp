// The vectorised exponential must give exactly the bits of std::exp for every argument: it is
// used for every detailed-balance factor, and one changed bit shows in the tables.
#include "rates/exact_exp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rates/exact_exp_table.hpp"

namespace isorates {
namespace {

std::uint64_t bits_of(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}
double from_bits(std::uint64_t u) {
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

struct xorshift {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * static_cast<double>(next() >> 11) * 0x1p-53; }
};

// Runs exp_row over `args` (in rows of varying length, so that every split between the vector
// body and the scalar rest is met) and reports the first argument whose result differs.
void expect_same_as_std_exp(const std::vector<double>& args, const std::string& what) {
    std::vector<double> out(args.size());
    std::size_t at = 0;
    int length = 0;
    while (at < args.size()) {
        const int count =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(length % 13), args.size() - at));
        exp_row(out.data() + at, args.data() + at, count);
        at += static_cast<std::size_t>(count);
        ++length;
    }
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const double expected = std::exp(args[i]);
        if (bits_of(out[i]) == bits_of(expected)) continue;
        if (wrong++ == 0)
            ADD_FAILURE() << what << ": exp(" << std::hexfloat << args[i] << ") gave " << out[i] << ", std::exp "
                          << expected;
    }
    EXPECT_EQ(wrong, 0u) << what << ": " << wrong << " of " << args.size() << " results differ (" << exp_row_kind()
                         << " path)";
}

TEST(ExactExp, RandomArgumentsOverTheWholeRange) {
    xorshift rng{0x9e3779b97f4a7c15ull};
    struct span {
        const char* name;
        double lo, hi;
    };
    // Detailed-balance arguments (-gap / kT) lie mostly in the first spans; the others reach the
    // overflow, the subnormal results and below.
    const span spans[] = {{"-1..0", -1, 0},           {"-40..0", -40, 0}, {"-746..0", -746, 0},
                          {"-760..-700", -760, -700}, {"0..720", 0, 720}, {"-1e-6..1e-6", -1e-6, 1e-6}};
    for (const span& s : spans) {
        std::vector<double> args(2'000'000);
        for (double& a : args) a = rng.uniform(s.lo, s.hi);
        expect_same_as_std_exp(args, s.name);
    }
    // Any bit pattern: NaN payloads, infinities, subnormal and huge arguments.
    std::vector<double> args(1'000'000);
    for (double& a : args) a = from_bits(rng.next());
    expect_same_as_std_exp(args, "random bit patterns");
}

// Where the result is hardest: arguments next to multiples of ln 2 / 16, which land on or beside
// table points and powers of two, the edges of the fast range, and the special values.
TEST(ExactExp, TablePointsEdgesAndSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> args = {0.0,
                                -0.0,
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN(),
                                -708.0,
                                709.0,
                                -746.0,
                                -745.1332191019412,
                                -745.1332191019411,
                                709.782712893384,
                                709.7827128933841,
                                std::numeric_limits<double>::denorm_min(),
                                -std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::max(),
                                -std::numeric_limits<double>::max(),
                                1.0,
                                -1.0};
    const double step = std::log(2.0) / 16;
    for (int k = -16'400; k <= 16'400; ++k) {
        const double center = k * step;
        double below = center, above = center;
        for (int i = 0; i < 3; ++i) {
            args.push_back(below);
            args.push_back(above);
            below = std::nextafter(below, -inf);
            above = std::nextafter(above, inf);
        }
    }
    // Nearly all ordinary arguments are settled without the library; the rest must still match.
    for (std::uint64_t u = bits_of(-708.0) - 2000; u <= bits_of(-708.0) + 2000; ++u) args.push_back(from_bits(u));
    for (std::uint64_t u = bits_of(709.0) - 2000; u <= bits_of(709.0) + 2000; ++u) args.push_back(from_bits(u));
    expect_same_as_std_exp(args, "table points and edges");
}

TEST(ExactExp, InPlaceAndTheTableItself) {
    std::vector<double> row = {-1.5, -0.25, 0.0, -30.0, -800.0, -2.0, -3.0};
    std::vector<double> expected;
    for (double x : row) expected.push_back(std::exp(x));
    exp_row(row.data(), row.data(), static_cast<int>(row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) EXPECT_EQ(bits_of(row[i]), bits_of(expected[i])) << i;

    // Each table entry is 2^(j/16) split in two: the high part is the rounded value, and the
    // pair agrees with exp2 in long double to its precision.
    for (int j = 0; j < 16; ++j) {
        const long double exact = std::exp2(static_cast<long double>(j) / 16);
        EXPECT_EQ(exact_exp_table::power_hi[j], static_cast<double>(exact)) << j;
        const long double pair = static_cast<long double>(exact_exp_table::power_hi[j]) +
                                 static_cast<long double>(exact_exp_table::power_lo[j]);
        EXPECT_LE(std::fabs(pair - exact), 2 * std::numeric_limits<long double>::epsilon()) << j;
    }
    const long double step = static_cast<long double>(exact_exp_table::step_1) + exact_exp_table::step_2;
    EXPECT_LE(std::fabs(step - std::log(2.0L) / 16), 1e-19L);
}

}  // namespace
}  // namespace isorates
