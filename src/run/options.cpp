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

// Every option in one table: the parser, the "unknown option" check and --help agree through it.
constexpr option_spec option_table[] = {
    {"help", false, [](run_options& o, const std::string&) { o.help = true; }},
    {"version", false, [](run_options& o, const std::string&) { o.version = true; }},
    {"all-paths", false, [](run_options& o, const std::string&) { o.all_paths = true; }},
    {"export", true,
     [](run_options& o, const std::string& v) { o.export_formats += (o.export_formats.empty() ? "" : ",") + v; }},
    {"export-grid", true, [](run_options& o, const std::string& v) { o.export_grid = v; }},
    {"lowest-multipole", false, [](run_options& o, const std::string&) { o.lowest_multipole = true; }},
    {"check", true, [](run_options& o, const std::string& v) { o.check = v; }},
    {"time-cut", true, [](run_options& o, const std::string& v) { o.time_cut = v; }},
    {"import-ripl", true, [](run_options& o, const std::string& v) { o.import_ripl = v; }},
    {"nuclide", true, [](run_options& o, const std::string& v) { o.nuclide = v; }},
    {"nmax", true, [](run_options& o, const std::string& v) { o.nmax = v; }},
    {"emax", true, [](run_options& o, const std::string& v) { o.emax = v; }},
    {"spin-policy", true, [](run_options& o, const std::string& v) { o.spin_policy = v; }},
    {"atlas", true, [](run_options& o, const std::string& v) { o.atlas = v; }},
    {"output", true, [](run_options& o, const std::string& v) { o.output = v; }},
    {"min-half-life", true, [](run_options& o, const std::string& v) { o.min_half_life = v; }},
    {"jobs", true, [](run_options& o, const std::string& v) { o.jobs = v; }},
    {"shard", true, [](run_options& o, const std::string& v) { o.shard = v; }},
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
