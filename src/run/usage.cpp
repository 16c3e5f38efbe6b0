#include "run/usage.hpp"

namespace isorates {

const char* usage_text() {
    return R"(isorates - effective stellar transition and decay rates of nuclear isomers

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

Options:
  --all-paths   also writes *_allpaths tables computed over all paths (any number of
                short-lived levels), and a plot script comparing them with the standard rates
  --estimates=POLICY  how links the scheme does not give are estimated: specified (the
                default: 1 W.u. at the lowest multipole, none between equal spins),
                lowest-multipole (also L = 1 between equal spins; --lowest-multipole is the same)
                or systematics (the measured median strength of the multipolarity and mass
                region, at most the recommended upper limit); see README.md
  --structure=FILE  K of levels (K-forbidden estimates hindered by f_nu^nu) and chosen
                strengths or partial half-lives of links; see README.md
  --derive-strengths=RIPL_DIR  writes the strength table of the systematics (CSV) derived
                from the measured transitions of the RIPL-3 files zZZZ.dat in RIPL_DIR
  --slowest-mode  also writes <AAA><Sym>_slowest_mode_wk.dat: the effective decay rate of
                the nucleus from the slowest mode of all its long-lived levels (the nucleus table
                takes the first two); with --all-paths also from the all-paths rates
  --export=LIST also writes rates for reaction networks: mesa,winnet,pynucastro,csv,starlib
                (any of them, comma-separated; starlib with --uncertainty), all-paths rates
                with --all-paths; see README.md
  --export-grid=FILE  one line of T9 values (GK) for the winnet, pynucastro and csv files
  --figures     also writes a Python script per figure (matplotlib): rates, effective
                half-life and level scheme against kT; python3 FIGURE.py renders it
  --figures-kt=KT
                the kT (keV) of the level-scheme figure (default: the thermalization
                temperature)
  --links       also writes <AAA><Sym>_links.csv: every gamma link and partial decay rate of
                the completed network with its provenance (measured, half-life-estimated,
                estimated, chosen, zero)
  --sensitivity[=KT,...]
                also writes <AAA><Sym>_sensitivity.csv: the elasticity d ln R / d ln p of
                every effective rate R for every link p, at kT = 10, 30, 86 keV or the list
                given; on standard error the links each rate hangs on most
  --uncertainty=N [--seed=S]
                Monte Carlo over N networks whose estimated links are drawn from the
                measured strength distributions: <AAA><Sym>_uncertainty.csv, the 2.5, 16,
                50, 84 and 97.5 % percentiles of every rate (see README.md)
  --lowest-multipole
                estimates a transition between levels of equal spin J > 0 as E1 or M1
                (multipolarity 1) instead of giving it none; 0 -> 0 still has none
  --check SCHEME
                reads and checks the level scheme as a run would, writes no file: a
                table of the levels, then every warning; exit status 0 would run, 1 a
                check stops it, 2 it cannot be read. Takes --time-cut=S (seconds; else
                the third value of the scheme's first record) and --lowest-multipole
  --help        this text
  --import-ripl=FILE --nuclide=26Al [--nmax=N] [--emax=KEV] [--time-cut=S]
                [--spin-policy=ripl|strict]
                writes the level scheme of one nuclide of a RIPL-3 level file (zZZZ.dat) to
                standard output: levels up to RIPL's completeness limit (at most N; none above
                KEV), time cut S seconds (default 1); strict stops at the first spin that is
                not unique in ENSDF
  --atlas=RIPL_DIR --output=DIR [--min-half-life=S] [--nmax=N] [--jobs=N] [--shard=K/N]
                imports and runs (with --all-paths) every nuclide of RIPL_DIR/z*.dat with a
                level above the ground state living at least S seconds (default 1; also the
                time cut) into DIR/<A><Sym>/, in parallel (N jobs, default all cores), and
                writes DIR/atlas.csv and DIR/atlas.svg; complete nuclides are skipped on a
                second run; --shard=K/N takes every N-th nuclide from the K-th;
                --figures also writes DIR/atlas_chart.py (matplotlib), its s-process range
                --highlight=KT1:KT2 in keV (default 8:30); the atlas estimates with
                --estimates=systematics unless --estimates says otherwise; a row per isomer;
                --uncertainty=N [--seed=S] adds each isomer's thermalization temperature at
                16/50/84 % over N drawn networks and the estimated share of its rates
  --version     the version

Warnings about the level scheme (and every stop, with its line) go to standard error, one line
each: FILE, line N: what was found; what it means for the results. Standard output and the
files stay as they are.

Input files:
  element_symbols.txt   in the working directory: one element symbol per line, in order of Z
  level scheme          Z N [time cut]; the decay channels (ID dZ dN energy); the levels
                        (ID, energy keV, spin, parity, half-life s or -1, number of records),
                        each followed by its records: 0 target-level branching (gamma) or
                        1 channel-ID branching (decay). Examples of real nuclei: examples/*.sch

Output (in the output directory, which must exist; the tool never creates directories):
  general_information.txt         level counts, time cut, highest valid temperature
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

Many nuclei at once: give each its own output directory (the report and the Weisskopf file have
fixed names). With levels/26Al.sch, levels/34Cl.sch, ... :
  printf '%s\n' 26Al 34Cl | xargs -P 2 -I{} sh -c 'mkdir -p output/{} && isorates - {}.sch 1 {}'
See README.md for the level scheme format, every column and more.
)";
}

}  // namespace isorates
