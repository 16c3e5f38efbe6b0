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
constexpr unsigned in_any = in_run | in_check | in_import | in_atlas;

// One long option. Options that take a value receive it in `set`; flags receive an empty text.
enum class value_kind {
    none,      // a flag
    required,  // --name=VALUE or --name VALUE
    optional,  // --name or --name=VALUE (never the next word, which would be ambiguous)
};
struct option_spec {
    std::string_view name;
    value_kind takes_value;
    void (*set)(run_options&, const std::string&);
    unsigned modes;  // where it applies; given anywhere else, the command line is refused
};

// The two ways an option lands in run_options: a flag turns its member on, a value is stored as
// typed (the commands check it and say what is wrong).
template <bool run_options::*flag>
void turn_on(run_options& o, const std::string&) {
    o.*flag = true;
}
template <auto member>
void store(run_options& o, const std::string& value) {
    o.*member = value;
}
template <auto member>
void store_optional(run_options& o, const std::string& value) {
    o.*member = value;
}
// --export may be given again: the lists are joined.
void add_export_formats(run_options& o, const std::string& value) {
    o.export_formats += (o.export_formats.empty() ? "" : ",") + value;
}

// Every option in one table: the parser, the "unknown option" check and --help agree through it.
constexpr option_spec option_table[] = {
    {"help", value_kind::none, turn_on<&run_options::help>, in_any},
    {"version", value_kind::none, turn_on<&run_options::version>, in_any},
    // The atlas always computes both methods; --all-paths there asks for what it does anyway.
    {"all-paths", value_kind::none, turn_on<&run_options::all_paths>, in_run | in_atlas},
    {"export", value_kind::required, add_export_formats, in_run | in_atlas},
    {"export-grid", value_kind::required, store<&run_options::export_grid>, in_run | in_atlas},
    {"figures", value_kind::none, turn_on<&run_options::figures>, in_run | in_atlas},
    {"figures-kt", value_kind::required, store<&run_options::figures_kt>, in_run},
    {"lowest-multipole", value_kind::none, turn_on<&run_options::lowest_multipole>, in_run | in_check | in_atlas},
    {"slowest-mode", value_kind::none, turn_on<&run_options::slowest_mode>, in_run},
    {"estimates", value_kind::required, store<&run_options::estimates>, in_run | in_check | in_atlas},
    {"structure", value_kind::required, store<&run_options::structure>, in_run | in_check},
    // A mode of its own that takes no other option (the driver says so); a run as far as this
    // table is concerned.
    {"derive-strengths", value_kind::required, store<&run_options::derive_strengths>, in_run},
    {"check", value_kind::required, store<&run_options::check>, in_check},
    {"time-cut", value_kind::required, store<&run_options::time_cut>, in_check | in_import},
    {"import-ripl", value_kind::required, store<&run_options::import_ripl>, in_import},
    {"nuclide", value_kind::required, store<&run_options::nuclide>, in_import},
    {"nmax", value_kind::required, store<&run_options::nmax>, in_import | in_atlas},
    {"emax", value_kind::required, store<&run_options::emax>, in_import},
    {"spin-policy", value_kind::required, store<&run_options::spin_policy>, in_import},
    {"atlas", value_kind::required, store<&run_options::atlas>, in_atlas},
    {"output", value_kind::required, store<&run_options::output>, in_run | in_atlas},
    {"min-half-life", value_kind::required, store<&run_options::min_half_life>, in_atlas},
    {"jobs", value_kind::required, store<&run_options::jobs>, in_atlas},
    {"shard", value_kind::required, store<&run_options::shard>, in_atlas},
    {"highlight", value_kind::required, store<&run_options::highlight>, in_atlas},
    {"links", value_kind::none, turn_on<&run_options::links>, in_run},
    {"sensitivity", value_kind::optional, store_optional<&run_options::sensitivity>, in_run},
    {"uncertainty", value_kind::required, store<&run_options::uncertainty>, in_run | in_atlas},
    {"seed", value_kind::required, store<&run_options::seed>, in_run | in_atlas},
};

const option_spec* find_option(std::string_view name) {
    for (const option_spec& spec : option_table)
        if (spec.name == name) return &spec;
    return nullptr;
}

}  // namespace

parse_result parse_command_line(const std::vector<std::string>& arguments) {
    command_line line;
    bool options_ended = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            line.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const option_spec* spec = find_option(name);
        if (spec == nullptr) return {std::nullopt, "unknown option \"" + word + "\" (see isorates --help)"};
        std::string value;
        if (spec->takes_value == value_kind::optional) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
                if (value.empty())
                    return {std::nullopt, "option --" + name + " is given an empty value (--" + name + " or --" + name +
                                              "=VALUE)"};
            }
        } else if (spec->takes_value == value_kind::required) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return {std::nullopt, "option --" + name + " needs a value (--" + name + "=VALUE)"};
            }
            // No option means anything by an empty value ("--export=" would export nothing).
            if (value.empty())
                return {std::nullopt, "option --" + name + " is given an empty value (--" + name + "=VALUE)"};
        } else if (equals != std::string::npos) {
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
        line.given.push_back(name);
    }
    return {std::move(line), {}};
}

run_mode mode_of(const command_line& line) {
    const run_options& o = line.options;
    if (o.check) return run_mode::check;
    if (!o.import_ripl.empty()) return run_mode::import_ripl;
    if (!o.atlas.empty()) return run_mode::atlas;
    return run_mode::run;
}

std::string options_not_applying(const command_line& line) {
    // The options that select a mode, and how each mode is named in a message.
    constexpr std::string_view mode_options[] = {"check", "import-ripl", "atlas"};
    constexpr const char* mode_names[] = {"a run", "--check SCHEME", "--import-ripl=FILE", "--atlas=DIR"};
    const std::string_view* first = nullptr;
    for (const std::string& name : line.given)
        for (const std::string_view& mode : mode_options)
            if (name == mode) {
                if (first != nullptr && *first != mode)
                    return "--" + std::string(*first) + " and --" + std::string(mode) + " cannot be given together";
                first = &mode;
            }
    const run_mode mode = mode_of(line);
    const unsigned bit = 1u << static_cast<unsigned>(mode);
    for (const std::string& name : line.given) {
        const option_spec* spec = find_option(name);
        if (spec == nullptr || (spec->modes & bit) != 0) continue;
        std::string where;
        for (unsigned m = 0; m < 4; ++m)
            if ((spec->modes & (1u << m)) != 0) where += (where.empty() ? "" : " or ") + std::string(mode_names[m]);
        return "--" + name + " goes with " + where + ", not with " + mode_names[static_cast<unsigned>(mode)] +
               " (see isorates --help)";
    }
    return {};
}

}  // namespace isorates
