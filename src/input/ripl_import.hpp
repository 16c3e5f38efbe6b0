#pragma once
// Level schemes from the RIPL-3 discrete level library (IAEA; one file zZZZ.dat per element, both
// the 2009 and the 2015 layout). An element file holds one block per isotope: an identification
// record (symbol, A, Z, number of levels Nol, of gammas, completeness limit Nmax, Nc, Sn, Sp), then
// per level one fixed-column level record followed by its gamma records.
//
// The selection rules of the shipped example schemes:
//  - levels in RIPL order, at most `nmax` of them, none above RIPL's completeness limit Nmax (a
//    level number); the list ends at the first unknown spin (J < 0) or parity (p = 0), and with the
//    strict spin policy at the first spin RIPL did not find unique in ENSDF (flag other than 'u');
//  - "+X" levels (energy relative to an unknown band head) are dropped;
//  - gamma weights: EM fraction x Pe / sum(Pe) (gamma plus conversion electrons), falling back to
//    the gamma probabilities Pg and then to equal weights;
//  - decay channels only from the non-electromagnetic decay modes, EC and beta+ merged (same
//    daughter), beta-delayed particle branches taken off their parent beta branch; IT and G are
//    the gammas' share; identical repeated entries are read once;
//  - a blank half-life and -1 (stable) both become "not given";
//  - a repeated isotope block is read once (the first).
#include <string>
#include <string_view>
#include <vector>

namespace isorates {

enum class ripl_spin_policy { ripl, strict };

struct ripl_import_options {
    std::string nuclide;    // mass number and symbol, e.g. "26Al" (letter case does not matter)
    int nmax = 0;           // at most this many levels; 0: every level up to RIPL's completeness limit
    double emax_kev = -1;   // levels above this energy are not taken; negative: no limit
    double time_cut = 1.0;  // isomer time cut written into the nucleus record (s)
    ripl_spin_policy spins = ripl_spin_policy::ripl;
};

// One level of the written scheme, as the atlas reports it.
struct ripl_level {
    int number = 0;         // RIPL sequential level number, the level ID in the scheme
    double energy_kev = 0;  // as written (3 decimals)
    double spin = 0;
    int parity = 1;
    double half_life = -1;  // s; -1: not given (unknown or stable)
    std::string jpi;        // ENSDF spin-parity text
    std::string flag;       // RIPL spin flag
};

struct ripl_import_result {
    std::string scheme;                 // the level scheme, every line with a trailing comment
    std::vector<std::string> warnings;  // one sentence each, without a prefix
    std::string nuclide;                // canonical, e.g. "26Al"
    int z = 0, a = 0;
    int ripl_nmax = 0;
    std::vector<ripl_level> levels;  // the levels written, in order
    std::string stop_reason;
    std::vector<int> dropped;  // RIPL numbers of the "+X" levels left out
};

// Imports `options.nuclide` from the text of a RIPL-3 element file named `file_name` (for
// messages). Throws run_failed naming the file and, for a malformed record, its line, when the
// nuclide is not in the file, a record cannot be read, or no level would be left to run.
ripl_import_result import_ripl(std::string_view file_name, std::string_view content,
                               const ripl_import_options& options);

// One isotope block of an element file: its first occurrence, with what the atlas selects by.
struct ripl_nuclide {
    std::string nuclide;
    int z = 0, a = 0;
    int ripl_nmax = 0;
    // The longest half-life (s) of the levels 2..Nmax; -1 when none is given.
    double longest_excited_half_life = -1;
    // Why the identification record names no nucleus to run (a name that is not a mass number and
    // the symbol of its own Z, an impossible Z or N), naming the file and line; empty when it
    // does. `nuclide` is then the record's name shown for a message, never a file name.
    std::string refusal;
};

// Every isotope of an element file, in file order, each once; an isotope whose identification
// record is refused comes with its refusal. Throws run_failed like import_ripl for a record that
// cannot be read.
std::vector<ripl_nuclide> list_ripl_nuclides(std::string_view file_name, std::string_view content);

// The text of a RIPL-3 element file, read up to a bound far above the largest real one (1.8 MB);
// throws run_failed naming the file and the reason (a directory, a read error, a device that
// never ends) otherwise.
std::string read_ripl_file(const std::string& path);

// Every level of every isotope of an element file with its gammas and decay modes, for surveys of
// the measured data (the strength systematics) rather than for a scheme. A repeated isotope block
// is read once (the first), as the import does.
struct ripl_gamma {
    int final_level = 0;
    double energy_mev = 0, pg = 0, pe = 0, icc = 0;  // Eg, photon and total emission probability, ICC
};
struct ripl_level_data {
    int number = 0;
    double energy_mev = 0, spin = 0;
    int parity = 0;                 // +1, -1; 0 unknown
    double half_life = -1;          // s; -1 when not given
    std::string flag;               // RIPL spin flag: "u" when ENSDF gives the spin and parity uniquely
    bool uncertain_energy = false;  // energy relative to an unknown band head (+X)
    // The decay modes of the level by channel key ("EM" for IT and G, "SF", "B-", "EC", ...; empty
    // for a mode RIPL writes that is not known here).
    std::vector<std::string> modes;
    std::vector<ripl_gamma> gammas;
};
struct ripl_isotope {
    std::string nuclide;
    int z = 0, a = 0;
    std::vector<ripl_level_data> levels;
};
std::vector<ripl_isotope> read_ripl_isotopes(std::string_view file_name, std::string_view content);

// Mass number and symbol from a text like "26Al" or "26al": false when it is not of that form.
bool parse_nuclide_name(std::string_view text, int& a, std::string& symbol);

// The spin and parity as physicists write them: "5+", "11/2-".
std::string spin_parity_text(double spin, int parity);

}  // namespace isorates
