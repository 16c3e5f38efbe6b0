#pragma once
// A small level scheme that completes, shared by the reader tests and the whole-run tests.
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

}  // namespace isorates::test
