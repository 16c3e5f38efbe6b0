#include "run/usage.hpp"

namespace isorates {

const char* usage_text() {
    return R"(isorates - effective stellar transition and decay rates of nuclear isomers

Usage:
  isorates INITFILE          configuration from a three-record init file:
                               1: output directory prefix (quote it when it holds a slash)
                               2: level scheme file name within that directory
                               3: isomer time cut in seconds
  isorates SCHEME.sch        the level scheme file itself; the time cut is the third value of
                             its first record, output goes to output/
  isorates - SCHEME CUT DIR  no init file: level scheme levels/SCHEME, time cut CUT seconds,
                             output into output/DIR/
  isorates                   asks for the name of the init file (or .sch file) on standard input

Input files:
  element_symbols.txt        in the working directory, one element symbol per line (H, He, ...)
  level scheme               nucleus (Z N), decay channels, levels with their transitions

Output (in the output directory, which must exist):
  general_information.txt      counts, time cut, highest valid temperature
  weisskopf_approximation.txt  Weisskopf estimates used, and the list of levels
  *_effective_decay_wk.dat     kT and effective decay rate per long-lived level and channel
  *_effective_transition_wk.dat  kT and effective rate between two long-lived levels
  *_effective_lifetime_wk.dat  kT, effective decay rate and half-life of the nucleus, eigen-rates
  *_1_2.gle, *_beta.gle        GLE plot scripts of the transition and decay rates

Exit status:
  0  the run completed
  1  the level scheme failed a check (the message is on standard output)
  2  a file could not be opened, read or written, or a value was malformed (message on
     standard error)
)";
}

const char* version_text() { return "isorates 1.0.0\n"; }

}  // namespace isorates
