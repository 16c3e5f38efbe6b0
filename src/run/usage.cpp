/*
 * Holds the --help text: a fixed description of the modes, input files, output tables, exit
 * statuses and a batch example, wrapped around the option list that options_help() builds from the
 * option table.
 */
#include "run/usage.hpp"

#include "run/options.hpp"

namespace isorates {

// The text is built on the first call into a function-local static and returned by reference, so
// the option list inside it is composed once per process and callers share one string. C++ makes
// that first initialisation thread-safe.
const std::string& usage_text() {
    // Raw string literals keep the line breaks, quotes and column alignment as written. When
    // editing, keep each description aligned under its column. options_help() is spliced between
    // the two literals, directly after the "Options" heading. The %s in the xargs example is shell
    // printf syntax, so this text must be written as plain text, never used as a printf format.
    // The exit statuses, file names and output layout described here are produced by other code
    // and must be changed together with it.
    static const std::string text = std::string(
                                        R"(isorates - effective stellar transition and decay rates of nuclear isomers

For one nucleus and every temperature kT = 1, 2, ..., 1000 keV: thermal excitation rates by
detailed balance, effective transition rates between the long-lived levels, effective decay
rates per long-lived level and decay channel, and the effective decay rate and half-life of the
nucleus. Levels with a half-life above the isomer time cut are long-lived (ground state,
isomers); the others are short-lived levels through which the long-lived ones connect.

Usage (options may stand anywhere; -- ends them):
  isorates SCHEME.sch        the level scheme file itself; the isomer time cut is the
                             third value of its first record; output goes to output/
  isorates INITFILE          a three-record init file:
                               1: output directory prefix, put directly before every output
                                  file name (quote it when it holds a slash: 'out/26Al/')
                               2: level scheme file name within that directory
                               3: isomer time cut in seconds
  isorates - SCHEME CUT DIR  no init file: level scheme levels/SCHEME, time cut CUT seconds,
                             output into output/DIR/
  isorates                   asks for the name of the init file (or .sch file)

Options (each may be given once; --export again, its lists joined):
)") + options_help() + R"(
Warnings about the level scheme (and every stop, with its line) go to standard error, one line
each: FILE, line N: what was found; what it means for the results. Standard output and the
files stay as they are.

Input files:
  element_symbols.txt   in the working directory: one element symbol per line, in order of Z
  level scheme          Z N [time cut]; the decay channels (ID dZ dN energy); the levels
                        (ID, energy keV, spin, parity, half-life s or -1, number of records),
                        each followed by its records: 0 target-level branching (gamma) or
                        1 channel-ID branching (decay). Examples of real nuclei: examples/*.sch

Output (in the output directory, which must exist; with --output=DIR the report and the
Weisskopf file are kept also in DIR/AAAXx/, which the run creates):
  general_information.txt         level counts, time cut, highest valid temperature (a count
                                  of excited pairs; standard error says where the two-step
                                  rates agree with the all-paths rates)
  weisskopf_approximation.txt     the Weisskopf estimates used, then the list of levels
  AAAXx_level_III_to_AAAYy_effective_decay_wk.dat
                                  kT (keV), effective decay rate (1/s) of long-lived level III
                                  into product AAAYy, one per level and channel
  AAAXx_level_III_to_level_JJJ_effective_transition_wk.dat
                                  kT (keV), effective rate (1/s) from level III to level JJJ
  AAAXx_effective_lifetime_wk.dat kT (keV), effective decay rate (1/s) and half-life (s) of the
                                  nucleus, slow and fast eigen-rate (1/s) of its first two
                                  long-lived levels
  XxA_1_2.gle, XxA_beta.gle       GLE scripts plotting the transition and the decay rates;
                                  render in the output directory with: gle -d png XxA_1_2.gle
Each table has one header line and 1000 rows. Progress and input echoes go to standard output;
when standard error is a terminal, long runs show a progress line there.

Exit status:
  0  the run completed
  1  the level scheme failed a check (the message is on standard output)
  2  a file could not be opened, read or written, or a value was malformed (message on
     standard error); also for an unknown option, an option the mode does not use
     (--export with --import-ripl, say), two modes at once, or an option with an empty value

Many nuclei at once: give each its own output directory, or one --output=DIR (each nucleus'
report then stays in DIR/AAAXx/). With levels/26Al.sch, levels/34Cl.sch, ... :
  printf '%s\n' 26Al 34Cl | xargs -P 2 -I{} sh -c 'mkdir -p output/{} && isorates - {}.sch 1 {}'
See docs/guide.md for the level scheme format, every column and more.
)";
    // Every call returns the same object, so a caller may keep the reference for the life of the
    // program.
    return text;
}

}  // namespace isorates
