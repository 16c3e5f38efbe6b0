#include "exports/exports.hpp"

#include "output/two_step_validity.hpp"
#include "physics/estimate_policy.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

#include <dirent.h>
#include <sys/stat.h>

#include "exports/export_mesa.hpp"
#include "exports/export_sampler.hpp"
#include "output/file_names.hpp"
#include "textio/run_environment.hpp"
#include "textio/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/output_file.hpp"
#include "textio/record_reader.hpp"
#include "textio/text_lines.hpp"

namespace isorates {

export_source export_source_of(const model_state& state) {
    const run_summary& s = state.summary;
    export_source source{state.decay_file, state.all_paths, s.two_step_judged ? s.agree_kt : s.max_kt, {}, {}};
    if (s.two_step_judged)
        source.validity = two_step_agreement_text(s, state.validity_tolerance) + " (--validity-tolerance)";
    else
        source.validity = "not compared with the all-paths rates; limit " + format_g(s.max_kt, 6) +
                          " keV from the count of excited pairs (general_information.txt)";
    source.estimates = estimates_summary(state);
    return source;
}

std::string parse_export_list(const std::string& list, export_request& request) {
    for (const std::string_view field : split_fields(list, ',')) {
        const std::string name(field);
        if (name == "mesa")
            request.mesa = true;
        else if (name == "mesa-weak" && !hdf5_available())
            return "the MESA weak-rate tables (--export=mesa-weak) are HDF5 files, and this build of isorates has no "
                   "HDF5: install libhdf5-dev and build it again";
        else if (name == "mesa-weak")
            request.mesa_weak = true;
        else if (name == "winnet")
            request.winnet = true;
        else if (name == "pynucastro")
            request.pynucastro = true;
        else if (name == "csv")
            request.csv = true;
        else if (name == "starlib")
            request.starlib = true;
        else if (name.empty())
            return "--export=\"" + list +
                   "\" has an empty format name; give a comma-separated list of mesa, "
                   "mesa-weak, winnet, pynucastro, csv, starlib";
        else
            return "unknown export format \"" + name +
                   "\" in --export; choose from mesa, mesa-weak, winnet, pynucastro, csv, starlib";
    }
    return {};
}

namespace {

// A value from a grid file as a message shows it: at most a short prefix, control characters
// escaped, so that a megabyte token or a binary file does not flood the terminal.
std::string shown_value(const std::string& word) {
    constexpr std::size_t shown = 24;
    std::string text;
    for (std::size_t k = 0; k < word.size() && k < shown; ++k) {
        const auto ch = static_cast<unsigned char>(word[k]);
        if (ch >= 0x20 && ch < 0x7f) {
            text += static_cast<char>(ch);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            text += escaped;
        }
    }
    if (word.size() <= shown) return "\"" + text + "\"";
    return "\"" + text + "...\" (" + std::to_string(word.size()) + " characters)";
}

}  // namespace

std::vector<double> parse_export_grid(const std::string& text, const std::string& source, std::size_t* line_chars) {
    std::vector<double> grid;
    long grid_line = 0;
    for_each_line(text, [&](long number, std::string_view text_line) {
        std::string line(text_line);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // WinNet's temperature file may carry comment lines; they are skipped here as there.
        if (first == std::string::npos || line[first] == '#') return;
        if (grid_line != 0)
            throw run_failed(source + ", line " + std::to_string(number) +
                             ": the export grid is one line of T9 values (GK), but line " + std::to_string(grid_line) +
                             " already held it; put every value on that line");
        grid_line = number;
        if (line_chars != nullptr) *line_chars = line.size();
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            const char* begin = word.c_str();
            char* stop = nullptr;
            errno = 0;
            const double t9 = std::strtod(begin, &stop);
            if (stop == begin || *stop != '\0' || errno == ERANGE || !std::isfinite(t9) || !(t9 > 0))
                throw run_failed(source + ", line " + std::to_string(number) + ": " + shown_value(word) +
                                 " is not a temperature T9 > 0 in GK (e.g. 0.01 or 1.5e-3)");
            if (!grid.empty() && !(t9 > grid.back()))
                throw run_failed(source + ", line " + std::to_string(number) + ": T9 = " + shown_value(word) +
                                 " does not exceed the value before it; the grid must ascend strictly");
            grid.push_back(t9);
        }
    });
    if (grid.empty())
        throw run_failed(source + ": no T9 values; the export grid is one line of ascending T9 values in GK");
    return grid;
}

std::vector<double> read_export_grid(const std::string& path, std::size_t* line_chars) {
    // Far above any grid a network reads (WinNet's line holds fewer than 10000 characters), so
    // that a wrong file (a device, a disk image) ends the run with a message, not in the memory.
    const std::string text =
        read_bounded(path, {std::uint64_t{1} << 20, "export grid (--export-grid)",
                            "where an export grid is one line of T9 values: is it the right file?"});
    return parse_export_grid(text, path, line_chars);
}

namespace {

// The content of a file of the output directory that an export adds to, or nothing when it is
// missing. Read under the directory's lock, which the run holds from its first file on.
std::optional<std::string> existing_file(const std::string& path) {
    struct stat entry;
    if (::stat(on_disk(path).c_str(), &entry) != 0 && errno == ENOENT) return std::nullopt;
    return read_bounded(
        path, {max_input_bytes, "network file", "more than an export of this program writes: move it away", true});
}

const std::string* or_null(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

}  // namespace

namespace {

constexpr const char* percentile_suffixes[] = {"_p16", "_p50", "_p84"};

// The name of one of the WinNet files in the set of `suffix` ("" for the central rates).
std::string suffixed(const char* name, const std::string& suffix) {
    const std::string text(name);
    return text.substr(0, text.size() - 4) + suffix + ".dat";
}

using file_reader = std::function<std::optional<std::string>(const std::string&)>;

// The state names of the STARLIB tables of the directory other than this nucleus' own. Only the
// tables of the same element can hold a name of its states (each name starts with the symbol and
// has a marker where a mass number has a digit), and only those are read.
void starlib_names_taken(const decay_network& state, const std::string& directory, const file_reader& there,
                         std::map<std::string, std::string>& taken) {
    const std::string ending = element_symbol(state, state.z) + "_starlib.dat";
    const std::string own = padded_number(state.a) + ending;
    const std::size_t slash = directory.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : directory.substr(0, slash + 1);
    const std::string prefix = slash == std::string::npos ? directory : directory.substr(slash + 1);
    DIR* listing = ::opendir(on_disk(folder).c_str());
    if (listing == nullptr) return;
    std::vector<std::string> tables;
    while (const dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        name.erase(0, prefix.size());
        if (name == own || name.size() <= ending.size() ||
            name.compare(name.size() - ending.size(), ending.size(), ending) != 0 ||
            name.find_first_not_of("0123456789") != name.size() - ending.size())
            continue;
        tables.push_back(name);
    }
    ::closedir(listing);
    for (const std::string& table : tables) {
        const std::optional<std::string> text = there(table);
        if (!text) continue;
        // A header: columns 1-2 the chapter, the states from column 6 in 5 characters each, the
        // label in 44-47; the rows of a table are shorter.
        for_each_line(*text, [&](long, std::string_view line) {
            if (line.size() < 48 || (line.substr(43, 4) != "isom" && line.substr(43, 4) != "isod")) return;
            const std::size_t fields = line.substr(43, 4) == "isom" ? 2 : 1;
            for (std::size_t f = 0; f < fields; ++f) {
                std::string name(line.substr(5 + 5 * f, 5));
                name.erase(0, std::min(name.find_first_not_of(' '), name.size()));
                if (!name.empty()) taken.emplace(name, table);
            }
        });
    }
}

// The names of this nucleus' long-lived states in its WinNet and STARLIB files: none that another
// nucleus holds in the directory, in any WinNet set there (the central one and the 16, 50 and
// 84 % sets) or in another STARLIB table.
std::vector<std::string> network_state_names(const decay_network& state, std::size_t count,
                                             const std::string& directory, const file_reader& there) {
    std::map<std::string, std::string> taken;
    const std::string key = nucleus_key(state);
    for (const std::string suffix : {"", "_p16", "_p50", "_p84"}) {
        const std::string temperatures_name = suffixed(winnet_temperatures_name, suffix);
        const std::string rates_name = suffixed(winnet_rates_name, suffix);
        std::set<std::string> mine;
        if (const std::optional<std::string> text = there(temperatures_name)) {
            for (const auto& [holder, names] : winnet_held_names(*text)) {
                if (holder == key) {
                    mine = names;
                    continue;
                }
                for (const std::string& name : names)
                    taken.emplace(name, nucleus_of_key(holder) + "'s in " + temperatures_name);
            }
        }
        if (const std::optional<std::string> text = there(rates_name))
            for (const std::string& name : winnet_rate_names(*text))
                if (mine.count(name) == 0) taken.emplace(name, "a rate of " + rates_name);
    }
    starlib_names_taken(state, directory, there, taken);
    return choose_state_names(state, count, taken, directory);
}

// This nucleus' 16, 50 and 84 % sets of MESA and WinNet taken out of the directory: an export
// without --uncertainty leaves no percentile of the rates of an earlier one beside its central
// rates (after a change of the scheme they would describe another nucleus). Its lines leave the
// percentile rate lists, the tables they pointed at are removed, and its rates and comments leave
// the WinNet sets; a list or set with nothing left is removed.
std::vector<export_file> withdrawn_percentile_sets(const decay_network& state, const export_request& request,
                                                   const file_reader& there) {
    std::vector<export_file> files;
    const std::string species = lower_symbol(state, state.z) + std::to_string(state.a);
    for (const std::string suffix : percentile_suffixes) {
        if (request.mesa) {
            const std::string list_name = "rate_list" + suffix + ".txt";
            const std::optional<std::string> list = there(list_name);
            if (list) {
                const std::string rate = "r_" + species + "-";
                std::vector<std::string> tables;
                bool ours = false;
                for_each_line(*list, [&](long, std::string_view line) {
                    const std::size_t first = line.find_first_not_of(" \t");
                    if (first == std::string_view::npos) return;
                    line.remove_prefix(first);
                    if (line.rfind("! " + species + ": ", 0) == 0) ours = true;
                    if (line.rfind(rate, 0) != 0) return;
                    ours = true;
                    // r_<species>-i_to_<species>-j 'r_<species>-i_to_<species>-j_p16.dat'
                    const std::size_t open = line.find('\''), close = line.rfind('\'');
                    if (open == std::string_view::npos || close <= open + 1) return;
                    const std::string table(line.substr(open + 1, close - open - 1));
                    if (table.find('/') == std::string::npos && table.rfind(rate, 0) == 0 &&
                        table.size() > suffix.size() + 4 &&
                        table.compare(table.size() - suffix.size() - 4, std::string::npos, suffix + ".dat") == 0)
                        tables.push_back(table);
                });
                if (ours) {
                    std::string rest = merged_rate_list(&*list, species, "");
                    const bool empty = rest.find_first_not_of(" \t\n") == std::string::npos;
                    files.push_back({list_name, empty ? std::string() : std::move(rest), empty});
                    for (const std::string& table : tables)
                        if (there(table)) files.push_back({table, std::string(), true});
                }
            }
        }
        if (request.winnet) {
            const std::optional<std::string> rates = there(suffixed(winnet_rates_name, suffix));
            const std::optional<std::string> temperatures = there(suffixed(winnet_temperatures_name, suffix));
            if (rates && temperatures)
                for (export_file& file : winnet_without(state, *rates, *temperatures, suffix))
                    files.push_back(std::move(file));
        }
    }
    return files;
}

// The files of every requested format; `directory` (with its slash) is where the shared lists and
// WinNet files that they add to are read.
std::vector<export_file> network_files(const decay_network& state, const export_request& request,
                                       export_sampler& sampler, const std::string& directory) {
    std::vector<export_file> files;
    auto add = [&](std::vector<export_file> more) {
        for (export_file& file : more) files.push_back(std::move(file));
    };
    auto there = [&](const std::string& name) { return existing_file(directory + name); };
    std::vector<grid_row> mesa_rows;
    if (request.mesa || request.mesa_weak) mesa_rows = mesa_grid(sampler);
    if (request.mesa) {
        const std::optional<std::string> list = there("rate_list.txt");
        add(mesa_files(state, sampler, mesa_rows, or_null(list)));
    }
    if (request.mesa_weak) {
        const std::optional<std::string> list = there("weak_rate_list.txt");
        add(mesa_weak_files(state, sampler.source(), mesa_rows, sampler.long_lived(), or_null(list)));
    }
    std::vector<std::string> names;
    // STARLIB names the states of its decays even for one long-lived state; WinNet writes rates
    // between two or more.
    if (request.starlib || (request.winnet && sampler.long_lived().size() >= 2))
        names = network_state_names(state, sampler.long_lived().size(), directory, there);
    if (request.winnet) {
        const std::optional<std::string> rates = there(winnet_rates_name);
        const std::optional<std::string> temperatures = there(winnet_temperatures_name);
        add(winnet_files(state, sampler, request.grid_t9, names, or_null(rates), or_null(temperatures)));
    }
    if (request.pynucastro) add(pynucastro_files(state, sampler, request.grid_t9));
    if (request.csv) add(csv_files(state, sampler, request.grid_t9, &request));
    if (request.starlib) add(starlib_files(state, sampler.source(), sampler.long_lived(), request, names));
    if (request.samples == 0 && (request.mesa || request.winnet)) add(withdrawn_percentile_sets(state, request, there));
    if (request.samples > 0 && (request.mesa || request.winnet)) {
        // The Monte Carlo's 16, 50 and 84 % rates, each a complete set of files of its own beside
        // the central one (which keeps its names), on the central set's grid: one batch of drawn
        // networks gives all three sets. (A grid refined on a percentile would chase the kinks
        // where one drawn network takes over the percentile from another.)
        export_sampler percentile(state, sampler.source(), export_percentile{request.samples, request.seed, 2});
        std::vector<double> winnet_grid;
        if (request.winnet) {
            for (const export_file& file : files)
                if (file.name == winnet_temperatures_name) winnet_grid = parse_export_grid(file.content, file.name);
        }
        const struct {
            std::size_t index;
            const char* suffix;
            const char* percent;
        } sets[] = {{1, "_p16", "16"}, {2, "_p50", "50"}, {3, "_p84", "84"}};
        for (const auto& set : sets) {
            percentile.choose_percentile(set.index);
            const std::string note = std::string("Monte Carlo: the ") + set.percent +
                                     " % percentile of the rate over " + std::to_string(request.samples) +
                                     " drawn networks (seed " + std::to_string(request.seed) +
                                     "), not the central network's rate";
            if (request.mesa) {
                const std::optional<std::string> list = there(std::string("rate_list") + set.suffix + ".txt");
                add(mesa_files(state, percentile, mesa_rows_like(percentile, mesa_rows), or_null(list), set.suffix,
                               note));
            }
            if (request.winnet && !winnet_grid.empty()) {
                const std::optional<std::string> rates = there(suffixed(winnet_rates_name, set.suffix));
                const std::optional<std::string> temperatures = there(suffixed(winnet_temperatures_name, set.suffix));
                for (export_file& file :
                     winnet_files(state, percentile, winnet_grid, names, or_null(rates), or_null(temperatures), true)) {
                    file.name = suffixed(file.name.c_str(), set.suffix);
                    files.push_back(std::move(file));
                }
            }
        }
    }
    return files;
}

}  // namespace

std::vector<std::string> write_exports(model_state& state, const export_request& request) {
    if (!request.any()) return {};
    const auto started = std::chrono::steady_clock::now();
    export_sampler sampler(state, export_source_of(state));
    const std::vector<export_file> files = network_files(state, request, sampler, output_path(state, ""));
    if (files.empty())
        print_standard_error(
            "isorates: export: nothing to write (fewer than two long-lived levels for mesa and "
            "winnet, no beta or EC product for pynucastro and mesa-weak)\n");
    std::vector<std::string> removed;
    for (const export_file& file : files) {
        const std::string path = output_path(state, file.name);
        if (file.remove) {
            removed.push_back(path);
            continue;
        }
        print_standard_error("Export file: %s\n", path.c_str());
        const int unit = state.next_unit;
        state.io.open_unknown(unit, path);
        ++state.next_unit;
        state.io.write_line(unit, file.content);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    print_standard_error("isorates: export: %zu files, rates at %ld temperatures in %.2f s\n",
                         files.size() - removed.size(), sampler.computed(), seconds);
    // Without the Monte Carlo the only percentile files are those this export takes the nucleus
    // out of.
    auto percentile_file = [](const export_file& file) {
        return file.remove || file.name.rfind("rate_list_p", 0) == 0 ||
               (file.name.rfind("winnet_tabulated_", 0) == 0 && file.name.find("_p") != std::string::npos);
    };
    if (request.samples == 0 && std::any_of(files.begin(), files.end(), percentile_file))
        print_standard_error(
            "isorates: export: without --uncertainty this export takes %s's 16, 50 and 84 %% sets of an "
            "earlier one out of the percentile files: they no longer belong to its rates\n",
            (std::to_string(state.a) + element_symbol(state, state.z)).c_str());
    return removed;
}

void remove_exported(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (std::remove(on_disk(path).c_str()) != 0 && errno != ENOENT)
            throw run_failed("cannot remove " + path + ": " + std::strerror(errno) +
                             "; remove it by hand, it holds rates of an earlier export");
        print_standard_error("Export file removed: %s\n", path.c_str());
    }
}

std::size_t export_into_network(const decay_network& state, const export_source& source, const export_request& request,
                                const std::string& directory) {
    if (!request.any()) return 0;
    if (::mkdir(on_disk(directory).c_str(), 0777) != 0 && errno != EEXIST)
        throw run_failed("cannot create the network directory \"" + directory + "\": " + std::strerror(errno));
    // Under the directory's lock, waited for: the nuclides that finish at the same time take turns.
    const std::shared_ptr<output_dir> held =
        output_dir::open(directory + "/", "rate_list.txt", dir_claim{false, "export", false, true});
    export_sampler sampler(state, source);
    const std::vector<export_file> files = network_files(state, request, sampler, directory + "/");
    std::vector<output_file> outputs;
    std::vector<std::string> removed;
    for (const export_file& file : files) {
        if (file.remove) {
            removed.push_back(directory + "/" + file.name);
            continue;
        }
        outputs.emplace_back(directory + "/" + file.name, held);
        outputs.back().append(file.content, file.content.size());
    }
    for (output_file& output : outputs) output.close();
    for (output_file& output : outputs) output.commit();
    // Only once the lists that no longer name them are in place.
    for (const std::string& path : removed)
        if (std::remove(on_disk(path).c_str()) != 0 && errno != ENOENT)
            throw run_failed("cannot remove " + path + ": " + std::strerror(errno) +
                             "; remove it by hand, it holds rates of an earlier export");
    return outputs.size();
}

}  // namespace isorates
