#pragma once
// Level schemes shared by the reader tests and the whole-run tests: a small one that completes,
// and one with as many long-lived levels (and so rate tables) as a test needs.
#include <string>

namespace isorates::test {

// Z = 26, N = 30 (56Fe); one beta channel (reaction 1: Z + 1, N - 1); three levels:
//   ID 5: ground state, spin 0, half-life 0 (none given), no transitions;
//   ID 7: 100 keV, spin 2, 3.5e-9 s, one transition to ID 5 (a single one carries weight 1);
//   ID 9: 250 keV, spin 4, a 600 s isomer: gamma 20 to ID 7 and beta 80 through reaction 1.
inline const std::string small_scheme =
    "26 30\n"
    "1\n"
    "1 1 -1 0.0\n"
    "3\n"
    "5 0.0 0.0 1.0 0.0 0\n"
    "7 100.0 2.0 1.0 3.5e-9 1\n"
    "0 5 0.0\n"
    "9 250.0 4.0 1.0 600.0 2\n"
    "0 7 20.0\n"
    "1 1 80.0\n";

// 26Al with three channels (beta+, beta-, alpha-like), `long_lived` levels 10 keV apart that live
// a million seconds (the ground state a billion), each decaying to the one below and through every
// channel, and two short-lived levels above them feeding the lowest and the highest long-lived
// level.
inline std::string many_isomers_scheme(int long_lived) {
    std::string text = "13 13\n3\n1 1 -1 0.0\n2 -1 1 0.0\n3 -2 -2 0.0\n" + std::to_string(long_lived + 2) + "\n";
    for (int i = 1; i <= long_lived; ++i) {
        const std::string spin = std::to_string(i % 3);
        text += std::to_string(i) + " " + std::to_string(10 * (i - 1)) + ".0 " + spin + " 1 " +
                (i == 1 ? "1e9" : "1e6") + " " + (i == 1 ? "3" : "4") + "\n";
        if (i > 1) text += "0 " + std::to_string(i - 1) + " 8\n";
        text += "1 1 1\n1 2 1\n1 3 1\n";
    }
    for (int k = 1; k <= 2; ++k)
        text += std::to_string(100000 + k) + " " + std::to_string(10 * long_lived + 100 * k) +
                ".0 2 1 1e-12 2\n0 1 1\n0 " + std::to_string(long_lived) + " 1\n";
    return text;
}

// Five levels of a deformed odd-odd nucleus, 176Lu-like (Z = 71, N = 105): a 7- ground state
// (K = 7 in the structure tests), a 1- isomer (K = 0), an 8- band member (K = 7), a 3- of unknown K
// and a 2+ (K = 0). The scheme gives one gamma, 3- -> 8-; every other link is estimated.
inline const std::string deformed_scheme =
    "71 105 1.0\n1\n1 1 -1 0.0\n5\n"
    "1 0.0 7 -1 1e18 1\n1 1 1.0\n"
    "2 100.0 1 -1 1e4 1\n1 1 1.0\n"
    "3 200.0 8 -1 -1 0\n"
    "4 300.0 3 -1 -1 1\n0 3 1.0\n"
    "5 400.0 2 1 -1 0\n";

// 26Al-like, for the Monte Carlo: a 0+ ground state and a 0+ isomer at 450 keV (no photon between
// them), both decaying by beta, and a 2+ level at 500 keV with a half-life of 1 ps that decays to
// the ground state (given). Its E2 to the isomer, 50 keV, is the one estimate, about 1e-12 of the
// level's width: the rates between isomer and ground state through the 2+ level are
// proportional to it.
inline const std::string one_estimate_scheme =
    "13 13 1.0\n1\n1 1 -1 0.0\n3\n"
    "1 0.0 0 1 1e18 1\n1 1 1.0\n"
    "2 450.0 0 1 1e4 1\n1 1 1.0\n"
    "3 500.0 2 1 1e-12 1\n0 1 1.0\n";

}  // namespace isorates::test
