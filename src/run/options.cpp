/*
 * Parses the long options of the command line against one table that also gives the --help text
 * and the keywords the Python module passes through to a run. parse_command_line splits the words
 * into positionals and options, stores each option's value into run_options through the table's
 * setter, and records each option name in command-line order in `given`. mode_of then picks the
 * mode from the stored values. options_not_applying checks the recorded names against each
 * option's mode bits. Both read only a command_line that parse_command_line returned, so parsing
 * must come first.
 */
#include "run/options.hpp"

#include <algorithm>
#include <string_view>

namespace isorates {

namespace {

// The modes an option applies to, as a set of bits.
constexpr unsigned in_run = 1u << static_cast<unsigned>(run_mode::run);
constexpr unsigned in_check = 1u << static_cast<unsigned>(run_mode::check);
constexpr unsigned in_import = 1u << static_cast<unsigned>(run_mode::import_ripl);
constexpr unsigned in_atlas = 1u << static_cast<unsigned>(run_mode::atlas);
// Help and version carry this full mask, so they fit with every mode.
constexpr unsigned in_any = in_run | in_check | in_import | in_atlas;

// One long option. Options that take a value receive it in `set`; flags receive an empty text.
enum class value_kind {
    none,      // a flag
    required,  // --name=VALUE or --name VALUE
    // An optional value counts only when written after '='; given bare, the setter receives an
    // empty text.
    optional,  // --name or --name=VALUE (never the next word, which would be ambiguous)
};
// The parser reads takes_value and set, options_not_applying reads modes, options_help reads
// syntax and help, and python_run_options reads python_run.
struct option_spec {
    // Without the leading dashes: compared with the text between "--" and the first '=' of a word.
    std::string_view name;
    value_kind takes_value;
    // Receives the value as typed, or an empty text for a flag or for an optional option given
    // bare.
    void (*set)(run_options&, const std::string&);
    unsigned modes;  // where it applies; given anywhere else, the command line is refused
    // For --help and the option reference: how it is written ("--export=LIST") and what it does,
    // in lines of at most 76 characters.
    std::string_view syntax;
    // Each line break in it is indented to the description column by options_help.
    std::string_view help;
    // A keyword of the Python module's Scheme.run(), which passes it through to a run.
    bool python_run = false;
};

// The two ways an option lands in run_options: a flag turns its member on, a value is stored as
// typed (the commands check it and say what is wrong).
template <bool run_options::*flag>
void turn_on(run_options& o, const std::string&) {
    // The value is ignored; a repeated flag just stays on, since the parser refuses repeats only
    // for options that take a value.
    o.*flag = true;
}
template <auto member>
void store(run_options& o, const std::string& value) {
    // Stored as typed, without checking; the parser refuses a second occurrence before it reaches
    // here.
    o.*member = value;
}
template <auto member>
void store_optional(run_options& o, const std::string& value) {
    // Given bare, the option arrives here with an empty text, and that text is stored just as a
    // value would be.
    o.*member = value;
}
// --export may be given again: the lists are joined.
void add_export_formats(run_options& o, const std::string& value) {
    // For example, --export=mesa --export=csv leaves "mesa,csv". The parser recognises this setter
    // by its address, and that is what lets --export repeat.
    o.export_formats += (o.export_formats.empty() ? "" : ",") + value;
}

// Every option in one table: the parser, the "unknown option" check and --help agree through it.
constexpr option_spec option_table[] = {
    {"help", value_kind::none, turn_on<&run_options::help>, in_any, "--help", "this text"},
    {"version", value_kind::none, turn_on<&run_options::version>, in_any, "--version", "the version"},
    // The atlas always computes both methods; --all-paths there asks for what it does anyway.
    {"all-paths", value_kind::none, turn_on<&run_options::all_paths>, in_run | in_atlas, "--all-paths",
     "also writes *_allpaths tables computed over all paths (any number of short-lived\nlevels), and a plot script "
     "comparing them with the standard rates",
     true},
    {"method", value_kind::required, store<&run_options::method>, in_run, "--method=METHOD",
     "the rates the exports, figures and Monte Carlo take: all-paths (the default\nwith any of them; also writes the "
     "*_allpaths tables, as --all-paths) or\ntwo-step (paths through at most two short-lived levels, as the *_wk "
     "tables)"},
    {"validity-tolerance", value_kind::required, store<&run_options::validity_tolerance>, in_run,
     "--validity-tolerance=F",
     "how far (relative) a two-step rate may lie from the all-paths rate and still\ncount as valid (default 0.1, "
     "10 %); the run says on standard error up to which\nkT every two-step rate agrees"},
    {"export", value_kind::required, add_export_formats, in_run | in_atlas, "--export=LIST",
     "also writes rates for reaction networks: mesa, mesa-weak, winnet, pynucastro,\ncsv, starlib (any of them, "
     "comma-separated; starlib with --uncertainty); the\nall-paths rates unless --method=two-step; may be given again "
     "(the "
     "lists are joined)",
     true},
    {"export-grid", value_kind::required, store<&run_options::export_grid>, in_run | in_atlas, "--export-grid=FILE",
     "one line of T9 values (GK) for the winnet, pynucastro and csv files", true},
    {"figures", value_kind::none, turn_on<&run_options::figures>, in_run | in_atlas, "--figures",
     "also writes a Python script per figure (matplotlib): rates, effective half-life\nand level scheme against kT; "
     "python3 FIGURE.py renders it; with --atlas the chart",
     true},
    {"figures-kt", value_kind::required, store<&run_options::figures_kt>, in_run, "--figures-kt=KT",
     "the kT (keV) of the level-scheme figure (default: the thermalization\ntemperature)", true},
    {"lowest-multipole", value_kind::none, turn_on<&run_options::lowest_multipole>, in_run | in_check | in_atlas,
     "--lowest-multipole",
     "estimates a transition between levels of equal spin J > 0 as E1 or M1\n(multipolarity 1) instead of giving it "
     "none; 0 -> 0 still has none",
     true},
    {"slowest-mode", value_kind::none, turn_on<&run_options::slowest_mode>, in_run, "--slowest-mode",
     "also writes <AAA><Sym>_slowest_mode_wk.dat: the effective decay rate of the\nnucleus from the slowest mode of "
     "all its long-lived levels (the nucleus table\ntakes the first two); with --all-paths also from the all-paths "
     "rates",
     true},
    {"estimates", value_kind::required, store<&run_options::estimates>, in_run | in_check | in_atlas,
     "--estimates=POLICY",
     "how links the scheme does not give are estimated: specified (the default for a\nrun: 1 W.u. at the lowest "
     "multipole, none between equal spins), lowest-multipole\n(also L = 1 between equal spins) or systematics (the "
     "measured median strength of\nthe multipolarity and mass region, at most the recommended upper limit; "
     "the\natlas's default)",
     true},
    {"unseen-cap", value_kind::required, store<&run_options::unseen_cap>, in_run, "--unseen-cap=CAP",
     "caps the estimate of a gamma a level does not list, when the level lists its\nbranchings, at what an "
     "experiment would have seen: weakest (its weakest listed\nbranching), a fraction 0 < F <= 1 of its decay, or off; "
     "the Monte Carlo's draws\nare held at weakest without the option",
     true},
    {"structure", value_kind::required, store<&run_options::structure>, in_run | in_check, "--structure=FILE",
     "K of levels (K-forbidden estimates hindered by f_nu^nu) and chosen strengths or\npartial half-lives of links; "
     "see docs/guide.md",
     true},
    // A mode of its own that takes no other option (the driver says so); a run as far as this
    // table is concerned.
    {"derive-strengths", value_kind::required, store<&run_options::derive_strengths>, in_run,
     "--derive-strengths=RIPL_DIR",
     "writes the strength table of the systematics (CSV) derived from the measured\ntransitions of the RIPL-3 files "
     "zZZZ.dat in RIPL_DIR; takes no other option"},
    {"check", value_kind::required, store<&run_options::check>, in_check, "--check SCHEME",
     "reads and checks the level scheme as a run would, writes no file: a table of the\nlevels, then every warning; "
     "exit status 0 would run, 1 a check stops it, 2 it\ncannot be read. Takes --time-cut, --estimates, --structure, "
     "--lowest-multipole"},
    {"time-cut", value_kind::required, store<&run_options::time_cut>, in_check | in_import, "--time-cut=S",
     "the isomer time cut in seconds, finite and above 0 (with --check: else the third\nvalue of the scheme's first "
     "record; with --import-ripl: default 1)"},
    {"import-ripl", value_kind::required, store<&run_options::import_ripl>, in_import, "--import-ripl=FILE",
     "writes the level scheme of one nuclide (--nuclide) of a RIPL-3 level file\n(zZZZ.dat) to standard output: levels "
     "up to RIPL's completeness limit"},
    {"nuclide", value_kind::required, store<&run_options::nuclide>, in_import, "--nuclide=26Al",
     "the nuclide --import-ripl takes from its file"},
    {"nmax", value_kind::required, store<&run_options::nmax>, in_import | in_atlas, "--nmax=N",
     "at most N levels of each nuclide (--import-ripl, --atlas)"},
    {"emax", value_kind::required, store<&run_options::emax>, in_import, "--emax=KEV",
     "no level above KEV (--import-ripl)"},
    {"spin-policy", value_kind::required, store<&run_options::spin_policy>, in_import, "--spin-policy=ripl|strict",
     "strict stops the import at the first spin that is not unique in ENSDF\n(--import-ripl; default ripl)"},
    {"atlas", value_kind::required, store<&run_options::atlas>, in_atlas, "--atlas=RIPL_DIR",
     "imports and runs (with --all-paths) every nuclide of RIPL_DIR/z*.dat with a level\nabove the ground state living "
     "at least --min-half-life into --output=DIR, in\nparallel, and writes DIR/atlas.csv and DIR/atlas.svg, a row per "
     "isomer;\ncomplete nuclides are skipped on a second run"},
    {"output", value_kind::required, store<&run_options::output>, in_run | in_atlas, "--output=DIR",
     "the directory of every output file: of a run (in place of the one its mode\ntakes), or of the atlas (required "
     "there)"},
    {"min-half-life", value_kind::required, store<&run_options::min_half_life>, in_atlas, "--min-half-life=S",
     "the shortest half-life of an isomer of the atlas, and its time cut (default 1 s)"},
    {"jobs", value_kind::required, store<&run_options::jobs>, in_atlas, "--jobs=N",
     "nuclides the atlas runs side by side (default: one per core)"},
    {"shard", value_kind::required, store<&run_options::shard>, in_atlas, "--shard=K/N",
     "the atlas takes every N-th nuclide from the K-th (a Slurm array task)"},
    {"highlight", value_kind::required, store<&run_options::highlight>, in_atlas, "--highlight=KT1:KT2",
     "the kT range (keV) the atlas chart sets apart (default 8:30)"},
    {"links", value_kind::none, turn_on<&run_options::links>, in_run, "--links",
     "also writes <AAA><Sym>_links.csv: every gamma link and partial decay rate of the\ncompleted network with its "
     "provenance (measured, half-life-estimated, estimated,\nchosen, zero)",
     true},
    {"sensitivity", value_kind::optional, store_optional<&run_options::sensitivity>, in_run, "--sensitivity[=KT,...]",
     "also writes <AAA><Sym>_sensitivity.csv: the elasticity d ln R / d ln p of every\neffective rate R for every link "
     "p, at kT = 10, 30, 86 keV or the list given\n(decimal numbers, each once); on standard error the links each rate "
     "hangs on most",
     true},
    {"uncertainty", value_kind::required, store<&run_options::uncertainty>, in_run | in_atlas, "--uncertainty=N",
     "Monte Carlo over N networks (1 to 1000000) whose estimated links are drawn from\nthe measured strength "
     "distributions: <AAA><Sym>_uncertainty.csv, the 2.5, 16, 50,\n84 and 97.5 % percentiles of every rate; with "
     "--atlas the thermalization\ntemperature of each isomer at 16/50/84 %",
     true},
    {"seed", value_kind::required, store<&run_options::seed>, in_run | in_atlas, "--seed=S",
     "the key of the Monte Carlo's draws (with --uncertainty; default 1)", true},
    {"trajectory", value_kind::required, store<&run_options::trajectory>, in_run, "--trajectory=FILE",
     "also follows the nucleus along a stellar trajectory (time s, T9, density per\nline, # comments): "
     "<AAA><Sym>_trajectory.csv, the populations of the\nlong-lived states by every level's rate equations, by "
     "two species with the\neffective rates, and in thermal equilibrium; <AAA><Sym>_freezeout.csv and\n"
     "<AAA><Sym>_trajectory.py; on standard error whether two species suffice;\nwith --uncertainty=N the band "
     "of the final isomer-to-ground ratio\n(<AAA><Sym>_freezeout_band.csv)"},
    {"trajectory-start", value_kind::required, store<&run_options::trajectory_start>, in_run,
     "--trajectory-start=ground|equilibrium",
     "the population at the trajectory's first point: the ground state alone\n(default) or thermal equilibrium"},
};

// A linear search in table order; an unknown name gives nullptr, which the parser turns into its
// "unknown option" message.
const option_spec* find_option(std::string_view name) {
    for (const option_spec& spec : option_table)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

// One entry per table row, in table order: two blanks, the syntax, then the description starting
// in column 17.
std::string options_help() {
    std::string text;
    for (const option_spec& spec : option_table) {
        text += "  ";
        // For example, "--help" (6 characters) is padded with 14 - 6 = 8 blanks, so 2 + 6 + 8 = 16
        // characters precede its description. "--export=LIST" (13 characters) is over 12, so its
        // description starts on the next line.
        text += spec.syntax;
        // The description beside a short syntax, else on the lines below it, from column 17.
        if (spec.syntax.size() <= 12)
            text += std::string(14 - spec.syntax.size(), ' ');
        else
            text += "\n" + std::string(16, ' ');
        // Each line break of the help is followed by the same 16 blanks, so the continuation lines
        // sit under the first line of the description.
        for (char c : spec.help) text += c == '\n' ? std::string("\n") + std::string(16, ' ') : std::string(1, c);
        text += '\n';
    }
    return text;
}

// The names of the rows marked python_run, in table order and spelled with underscores, for
// example "all-paths" becomes "all_paths".
std::vector<std::string> python_run_options() {
    std::vector<std::string> names;
    for (const option_spec& spec : option_table) {
        if (!spec.python_run) continue;
        std::string name(spec.name);
        std::replace(name.begin(), name.end(), '-', '_');
        names.push_back(name);
    }
    return names;
}

// Words are read left to right; the first refused word ends parsing with no command line and a
// message naming that word.
parse_result parse_command_line(const std::vector<std::string>& arguments) {
    command_line line;
    // After a bare "--", every later word is a positional, even one starting with "--".
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // A word shorter than two characters or not starting with "--" is a positional. So a lone
        // "-" (the command-line mode) and a short form such as "-h" both pass through as
        // positionals.
        if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            line.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        // The text after "--" up to the first '=', so "--export=mesa" gives "export". "--=x" gives
        // an empty name, which no table entry has.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const option_spec* spec = find_option(name);
        if (spec == nullptr) return {std::nullopt, "unknown option \"" + word + "\" (see isorates --help)"};
        std::string value;
        // An optional value is taken only from '='; the next word is never consumed, so in
        // "--sensitivity 10" the 10 stays a positional.
        if (spec->takes_value == value_kind::optional) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                // "--sensitivity=" is refused rather than read as the bare option.
                if (value.empty())
                    return {std::nullopt,
                            "option --" + name + " is given an empty value (--" + name + " or --" + name + "=VALUE)"};
            }
        } else if (spec->takes_value == value_kind::required) {
            // A required value comes from '=', or else from the next word whatever it looks like.
            // "--output --figures" stores "--figures" as the directory and skips that word.
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                // Reached only when a required option is the last word.
                return {std::nullopt, "option --" + name + " needs a value (--" + name + "=VALUE)"};
            }
            // No option means anything by an empty value ("--export=" would export nothing).
            if (value.empty())
                return {std::nullopt, "option --" + name + " is given an empty value (--" + name + "=VALUE)"};
        } else if (equals != std::string::npos) {
            // A flag written with '=' is refused, even when nothing follows the '='.
            return {std::nullopt, "option --" + name + " takes no value"};
        }
        // An option that holds one value would otherwise take the last one given and drop the
        // others without a word; only --export adds its lists up.
        if (spec->takes_value != value_kind::none && spec->set != add_export_formats &&
            std::find(line.given.begin(), line.given.end(), name) != line.given.end())
            return {std::nullopt, "option --" + name +
                                      " is given more than once; give it once (only --export may be repeated: its "
                                      "lists are joined)"};
        spec->set(line.options, value);
        // Recorded after setting, in command-line order, with repeated flags and repeated --export
        // included. The repeat check above and options_not_applying both read this list.
        line.given.push_back(name);
    }
    // A message left empty marks success.
    return {std::move(line), {}};
}

// When several mode options are set, check wins over import, and import over atlas.
// options_not_applying, not this function, refuses such a mixture.
run_mode mode_of(const command_line& line) {
    const run_options& o = line.options;
    if (o.check) return run_mode::check;
    if (!o.import_ripl.empty()) return run_mode::import_ripl;
    if (!o.atlas.empty()) return run_mode::atlas;
    return run_mode::run;
}

// Returns an empty text when every option fits, otherwise a message for the first problem found.
std::string options_not_applying(const command_line& line) {
    // The options that select a mode, and how each mode is named in a message.
    constexpr std::string_view mode_options[] = {"check", "import-ripl", "atlas"};
    // Indexed by the numeric value of run_mode, so this order must follow the bits in_run,
    // in_check, in_import and in_atlas; the loop below walks those four bits.
    constexpr const char* mode_names[] = {"a run", "--check SCHEME", "--import-ripl=FILE", "--atlas=DIR"};
    // Points into mode_options at the first mode option met. A different one met later gives, for
    // example, "--check and --atlas cannot be given together".
    const std::string_view* first = nullptr;
    for (const std::string& name : line.given)
        for (const std::string_view& mode : mode_options)
            if (name == mode) {
                if (first != nullptr && *first != mode)
                    return "--" + std::string(*first) + " and --" + std::string(mode) + " cannot be given together";
                first = &mode;
            }
    // The mode is judged only after the mode options are known not to conflict.
    const run_mode mode = mode_of(line);
    const unsigned bit = 1u << static_cast<unsigned>(mode);
    for (const std::string& name : line.given) {
        const option_spec* spec = find_option(name);
        // Names not in the table are passed over; every other given option must carry the bit of
        // the chosen mode.
        if (spec == nullptr || (spec->modes & bit) != 0) continue;
        std::string where;
        // Lists every mode the option applies to, joined by "or". For example, --jobs given to a
        // run yields "--jobs goes with --atlas=DIR, not with a run (see isorates --help)", and
        // only the first misplaced option is reported.
        for (unsigned m = 0; m < 4; ++m)
            if ((spec->modes & (1u << m)) != 0) where += (where.empty() ? "" : " or ") + std::string(mode_names[m]);
        return "--" + name + " goes with " + where + ", not with " + mode_names[static_cast<unsigned>(mode)] +
               " (see isorates --help)";
    }
    return {};
}

}  // namespace isorates
