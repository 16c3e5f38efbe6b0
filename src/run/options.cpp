#include "run/options.hpp"

#include <string_view>

namespace isorates {

namespace {

// One long option. Options that take a value receive it in `set`; flags receive an empty text.
struct option_spec {
    std::string_view name;
    bool takes_value;
    void (*set)(run_options&, const std::string&);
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
// --export may be given again: the lists are joined.
void add_export_formats(run_options& o, const std::string& value) {
    o.export_formats += (o.export_formats.empty() ? "" : ",") + value;
}

// Every option in one table: the parser, the "unknown option" check and --help agree through it.
constexpr option_spec option_table[] = {
    {"help", false, turn_on<&run_options::help>},
    {"version", false, turn_on<&run_options::version>},
    {"all-paths", false, turn_on<&run_options::all_paths>},
    {"slowest-mode", false, turn_on<&run_options::slowest_mode>},
    {"export", true, add_export_formats},
    {"export-grid", true, store<&run_options::export_grid>},
    {"lowest-multipole", false, turn_on<&run_options::lowest_multipole>},
    {"estimates", true, store<&run_options::estimates>},
    {"structure", true, store<&run_options::structure>},
    {"derive-strengths", true, store<&run_options::derive_strengths>},
    {"check", true, store<&run_options::check>},
    {"time-cut", true, store<&run_options::time_cut>},
    {"import-ripl", true, store<&run_options::import_ripl>},
    {"nuclide", true, store<&run_options::nuclide>},
    {"nmax", true, store<&run_options::nmax>},
    {"emax", true, store<&run_options::emax>},
    {"spin-policy", true, store<&run_options::spin_policy>},
    {"atlas", true, store<&run_options::atlas>},
    {"output", true, store<&run_options::output>},
    {"min-half-life", true, store<&run_options::min_half_life>},
    {"jobs", true, store<&run_options::jobs>},
    {"shard", true, store<&run_options::shard>},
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
        if (spec->takes_value) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                return {std::nullopt, "option --" + name + " needs a value (--" + name + "=VALUE)"};
            }
        } else if (equals != std::string::npos) {
            return {std::nullopt, "option --" + name + " takes no value"};
        }
        spec->set(line.options, value);
    }
    return {std::move(line), {}};
}

}  // namespace isorates
