// Weisskopf single-particle estimates: the worked values for A = 100 and 100 keV, the choice of
// electric or magnetic multipole from spins and parities, the double factorial, and the log that
// estimate_missing_half_lives and complete_gamma_rates write while they complete half-lives and transitions.
#include "input/weisskopf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/run_binary.hpp"
#include "textio/record.hpp"

namespace isorates {
namespace {

constexpr double ln2 = 0.6931471805599453;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Weisskopf, DoubleFactorial) {
    struct double_factorial_case {
        double x, expected;
    };
    const double_factorial_case cases[] = {
        {-3, 1},
        {0, 1},
        {1, 1},
        {1.99, 1},
        {2, 2},
        {2.5, 2.5},
        {3, 3},
        {5, 15},
        {7, 105},
        {8, 384},
        {27, 213458046676875.0},
        // A chain of thousands of factors overflows; an infinite argument must not recurse forever.
        {4097, inf},
        {1e9, inf},
        {1e300, inf},
        {inf, inf},
    };
    for (const double_factorial_case& c : cases)
        EXPECT_EQ(double_factorial(c.x), c.expected) << "double_factorial(" << c.x << ")";
    EXPECT_TRUE(std::isnan(double_factorial(std::numeric_limits<double>::quiet_NaN())));
}

// Two levels, A = 100: the ground state and a level 100 keV above it.
model_state pair_of_levels(double j_low, double p_low, double j_high, double p_high, double e_high = 100.0) {
    model_state s;
    s.a = 100;
    s.number_levels = 2;
    s.e_level = table1d<double>(1, 2);
    s.j_level = table1d<double>(1, 2);
    s.p_level = table1d<double>(1, 2);
    s.e_level(1) = 0.0, s.j_level(1) = j_low, s.p_level(1) = p_low;
    s.e_level(2) = e_high, s.j_level(2) = j_high, s.p_level(2) = p_high;
    s.lambda_transition_wk = table2d<double>(1, 2, 1, 2, 0.0);
    return s;
}

double estimate(double j_low, double p_low, double j_high, double p_high) {
    model_state s = pair_of_levels(j_low, p_low, j_high, p_high);
    estimate_gamma_rate(s, 2, 1);
    return s.lambda_transition_wk(2, 1);
}

TEST(Weisskopf, WorkedValuesForMassHundredAtHundredKeV) {
    struct worked {
        const char* name;
        double j_low, p_low, j_high, p_high, rate, half_life;
    };
    const worked cases[] = {
        {"M1: 3/2+ above 1/2+", 0.5, 1, 1.5, 1, 3.149e10, 2.201e-11},
        {"E1: 1- above 0+", 0, 1, 1, -1, 2.435e12, ln2 / 2.435e12},
        {"E2: 2+ above 0+", 0, 1, 2, 1, 4.107e5, 1.688e-6},
    };
    for (const worked& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = estimate(c.j_low, c.p_low, c.j_high, c.p_high);
        EXPECT_NEAR(rate / c.rate, 1.0, 2e-4) << rate;
        EXPECT_NEAR((ln2 / rate) / c.half_life, 1.0, 3e-4) << ln2 / rate;
    }
}

// The estimate in closed form, evaluated in another order and in long double:
// lambda(EL) = 2(L+1) / (L [(2L+1)!!]^2) (3/(L+3))^2 alpha c k^(2L+1) R^(2L), and lambda(ML) the same
// with 20(L+1), R^(2L-2) and the factor (hbar / m_p c)^2.
double closed_form(int a, double e_kev, double L, bool electric, long double double_factorial) {
    const long double hbar = 6.58211e-22L, c = 299792458.0L;
    const long double alpha = static_cast<double>(1.0f / 137.0f), mp = static_cast<double>(938.3f);
    const long double r = std::pow(static_cast<long double>(a), 0.3333333333333333L) * 1.26e-15L;
    const long double k = (e_kev / 1000.0L) / (hbar * c);
    const long double ll = L;
    long double rate = (electric ? 2.0L : 20.0L) * (ll + 1) / (ll * double_factorial * double_factorial) *
                       std::pow(3.0L / (ll + 3.0L), 2.0L) * alpha * c * std::pow(k, 2 * ll + 1);
    if (electric) return static_cast<double>(rate * std::pow(r, 2 * ll));
    const long double compton = hbar / ((mp / (c * c)) * c);
    return static_cast<double>(rate * std::pow(r, 2 * ll - 2) * compton * compton);
}

TEST(Weisskopf, MultipoleFromSpinsAndParities) {
    struct multipole {
        const char* name;
        double j_low, p_low, j_high, p_high;
        double L;
        bool electric;
        long double double_factorial;
    };
    const multipole cases[] = {
        {"M1", 0.5, 1, 1.5, 1, 1, false, 3},
        {"E1", 0, 1, 1, -1, 1, true, 3},
        {"E2", 0, 1, 2, 1, 2, true, 15},
        {"M2", 0, 1, 2, -1, 2, false, 15},
        {"E3, negative parities", 1, -1, 4, 1, 3, true, 105},
        {"M4 downwards in spin", 5, -1, 1, 1, 4, false, 945},
        // A parity of 0 counts as a change of parity.
        {"parity 0: E1", 0, 0, 1, 1, 1, true, 3},
        {"parity 0: M2", 0, 1, 2, 0, 2, false, 15},
        // Inconsistent spins: L = 0.5 is odd, the double factorial of 2 is 2.
        {"L = 0.5 same parity: magnetic", 1, 1, 0.5, 1, 0.5, false, 2},
        {"L = 0.5 parity change: electric", 0.5, 1, 1, -1, 0.5, true, 2},
    };
    for (const multipole& c : cases) {
        SCOPED_TRACE(c.name);
        const double rate = estimate(c.j_low, c.p_low, c.j_high, c.p_high);
        const double expected = closed_form(100, 100.0, c.L, c.electric, c.double_factorial);
        EXPECT_NEAR(rate / expected, 1.0, 1e-12) << rate << " vs " << expected;
    }
}

TEST(Weisskopf, EqualSpinsGiveZero) {
    EXPECT_EQ(estimate(2, 1, 2, 1), 0.0);
    EXPECT_EQ(estimate(2, 1, 2, -1), 0.0);
    EXPECT_EQ(estimate(0, 1, 0, 1), 0.0);
}

// --lowest-multipole: equal spins J > 0 get multipolarity 1, E1 across a parity change and M1
// without one, against the closed form and the worked values for A = 100 at 100 keV (M1 3.149e10,
// E1 2.435e12 1/s); 0 -> 0 and a half-integer spin difference get none; every other pair keeps
// its estimate to the bit.
TEST(Weisskopf, LowestMultipoleForEqualSpins) {
    struct lowest {
        const char* name;
        double j_low, p_low, j_high, p_high;
        double L;  // 0: no estimate
        bool electric;
        double worked;  // 0: no worked value
    };
    const lowest cases[] = {
        {"1+ -> 1+: M1", 1, 1, 1, 1, 1, false, 3.149e10},
        {"1- -> 1+: E1", 1, 1, 1, -1, 1, true, 2.435e12},
        {"7/2- -> 7/2-: M1", 3.5, -1, 3.5, -1, 1, false, 3.149e10},
        {"4+ -> 4-: E1", 4, -1, 4, 1, 1, true, 2.435e12},
        {"0+ -> 0+: none", 0, 1, 0, 1, 0, false, 0},
        {"0- -> 0+: none", 0, 1, 0, -1, 0, false, 0},
        {"1 -> 1/2: half-integer difference, none", 0.5, 1, 1, 1, 0, false, 0},
        {"5/2 -> 1: none", 1, 1, 2.5, -1, 0, false, 0},
    };
    for (const lowest& c : cases) {
        SCOPED_TRACE(c.name);
        model_state s = pair_of_levels(c.j_low, c.p_low, c.j_high, c.p_high);
        s.lowest_multipole = true;
        estimate_gamma_rate(s, 2, 1);
        const double rate = s.lambda_transition_wk(2, 1);
        if (c.L == 0) {
            EXPECT_EQ(rate, 0.0);
            continue;
        }
        EXPECT_NEAR(rate / closed_form(100, 100.0, c.L, c.electric, 3), 1.0, 1e-12) << rate;
        EXPECT_NEAR(rate / c.worked, 1.0, 2e-4) << rate;
    }
    const double differing[][4] = {{0, 1, 2, 1}, {0.5, 1, 1.5, 1}, {0, 1, 1, -1}, {5, -1, 1, 1}, {1, 1, 13, -1}};
    for (const auto& d : differing) {
        model_state with = pair_of_levels(d[0], d[1], d[2], d[3]);
        with.lowest_multipole = true;
        estimate_gamma_rate(with, 2, 1);
        EXPECT_EQ(with.lambda_transition_wk(2, 1), estimate(d[0], d[1], d[2], d[3])) << d[0] << " -> " << d[2];
    }
}

// The upper level is the higher-numbered one whichever argument it comes in; the value lands at
// (first, second).
TEST(Weisskopf, ArgumentOrder) {
    model_state s = pair_of_levels(0, 1, 2, 1);
    estimate_gamma_rate(s, 1, 2);
    estimate_gamma_rate(s, 2, 1);
    EXPECT_GT(s.lambda_transition_wk(2, 1), 0.0);
    EXPECT_EQ(s.lambda_transition_wk(1, 2), s.lambda_transition_wk(2, 1));
}

// Four levels of A = 100 with one decay channel:
//   1: 0 keV, 0+, no half-life          2: 100 keV, 2+, no half-life
//   3: 200 keV, 1-, lambda 2, decays only through the channel
//   4: 300 keV, 3-, lambda 1, branching 0.5 to level 2 and 0.5 into the channel
struct four_levels {
    test::temp_dir dir;
    model_state s;

    four_levels() {
        const int n = 4;
        s.a = 100;
        s.number_levels = n;
        s.number_reaction_types = 1;
        s.e_level = table1d<double>(1, n);
        s.j_level = table1d<double>(1, n);
        s.p_level = table1d<double>(1, n);
        s.lambda = table1d<double>(1, n);
        const double e[] = {0, 100, 200, 300}, j[] = {0, 2, 1, 3}, p[] = {1, 1, -1, -1}, l[] = {-1, -1, 2, 1};
        for (int i = 1; i <= n; ++i) {
            s.e_level(i) = e[i - 1], s.j_level(i) = j[i - 1], s.p_level(i) = p[i - 1], s.lambda(i) = l[i - 1];
        }
        s.transition = table2d<double>(1, n, 1, n, 0.0);
        s.decay = table2d<double>(1, n, 1, 1, 0.0);
        s.decay(3, 1) = 1.0;
        s.transition(4, 2) = 0.5;
        s.decay(4, 1) = 0.5;
        s.lambda_transition_wk = table2d<double>(1, n, 1, n, 0.0);
        s.lambda_transition = table2d<double>(1, n, 1, n, 0.0);
        s.lambda_decay = table2d<double>(1, n, 1, 1, 0.0);
        s.io.open_unknown(20, (dir / "weisskopf_approximation.txt").string());
        s.files.weisskopf = 20;
    }
    // Partial rates from branchings, as the network set-up forms them between the two steps.
    void form_partial_rates() {
        for (int i = 1; i <= s.number_levels; ++i) {
            for (int k = 1; k <= s.number_levels; ++k) s.lambda_transition(i, k) = s.transition(i, k) * s.lambda(i);
            s.lambda_decay(i, 1) = s.decay(i, 1) * s.lambda(i);
        }
    }
    std::string log() {
        s.io.close_range(20, 20);
        return dir.read("weisskopf_approximation.txt");
    }
};

std::string half_life_line(double rate) {
    return record().text("Weisskopf - half life time:").real(ln2 / rate).text(" s").line();
}
std::string half_life_of_state(int i) {
    return record().text("Will assume Weisskopf approximation for half-live of state").integer(i).line();
}
std::string transition_of_state(int i, int j) {
    return record()
        .text("Will assume Weisskopf approximation for transition of state")
        .integer(i)
        .text(" to state")
        .integer(j)
        .line();
}

TEST(Weisskopf, InitWkEstimatesEveryDownwardPairAndMissingHalfLives) {
    four_levels f;
    model_state& s = f.s;
    estimate_missing_half_lives(s);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            SCOPED_TRACE(std::to_string(i) + " to " + std::to_string(j));
            if (j < i && s.j_level(i) != s.j_level(j))
                EXPECT_GT(s.lambda_transition_wk(i, j), 0.0);
            else
                EXPECT_EQ(s.lambda_transition_wk(i, j), 0.0);
        }
    // The ground state has nothing below it; level 2 gets its one estimate; known values stay.
    EXPECT_EQ(s.lambda(1), 0.0);
    EXPECT_EQ(s.lambda(2), s.lambda_transition_wk(2, 1));
    EXPECT_EQ(s.lambda(3), 2.0);
    EXPECT_EQ(s.lambda(4), 1.0);
    EXPECT_EQ(f.log(), half_life_of_state(1) + " Weisskopf - half life time:" + std::string(18, ' ') + "Infinity  s\n" +
                           half_life_of_state(2) + half_life_line(s.lambda(2)));
}

TEST(Weisskopf, GetRatesWkFillsMissingTransitionsAndRenormalises) {
    four_levels f;
    model_state& s = f.s;
    estimate_missing_half_lives(s);
    f.form_partial_rates();
    const std::size_t init_log_records = 4;
    complete_gamma_rates(s);

    const auto& wk = s.lambda_transition_wk;
    // Upper level ascending, lower level descending; given branchings (4 to 2) are not filled.
    std::string expected_fill = transition_of_state(2, 1) + half_life_line(wk(2, 1)) + transition_of_state(3, 2) +
                                half_life_line(wk(3, 2)) + transition_of_state(3, 1) + half_life_line(wk(3, 1)) +
                                transition_of_state(4, 3) + half_life_line(wk(4, 3)) + transition_of_state(4, 1) +
                                half_life_line(wk(4, 1));
    std::string log = f.log();
    std::size_t at = 0;
    for (std::size_t r = 0; r < init_log_records; ++r) at = log.find('\n', at) + 1;
    EXPECT_EQ(log.substr(at), expected_fill);

    EXPECT_EQ(s.lambda_transition(3, 2), wk(3, 2));
    EXPECT_EQ(s.lambda_transition(4, 2), 0.5);  // branching x lambda, kept
    EXPECT_EQ(s.lambda_transition(4, 3), wk(4, 3));
    // Ratios over all gamma and decay rates of the level; lambda itself stays.
    const double total_3 = 2.0 + (wk(3, 1) + wk(3, 2));
    EXPECT_DOUBLE_EQ(s.transition(3, 1), wk(3, 1) / total_3);
    EXPECT_DOUBLE_EQ(s.transition(3, 2), wk(3, 2) / total_3);
    const double total_4 = 0.5 + (wk(4, 1) + 0.5 + wk(4, 3));
    EXPECT_DOUBLE_EQ(s.transition(4, 2), 0.5 / total_4);
    EXPECT_DOUBLE_EQ(s.transition(4, 3), wk(4, 3) / total_4);
    EXPECT_EQ(s.lambda(4), 1.0);
    // Level 2's only way out is the estimate it took its half-life from.
    EXPECT_EQ(s.transition(2, 1), 1.0);
    // The ground state has no rate at all: 0/0.
    EXPECT_TRUE(std::isnan(s.transition(1, 1)));
}

}  // namespace
}  // namespace isorates
