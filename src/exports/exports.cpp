#include "exports/exports.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include <sys/stat.h>

#include "exports/export_mesa.hpp"
#include "exports/export_sampler.hpp"
#include "output/file_names.hpp"
#include "state/run_outcome.hpp"
#include "textio/input_file.hpp"
#include "textio/output_file.hpp"
#include "textio/record_reader.hpp"
#include "textio/text_lines.hpp"

namespace isorates {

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
            return "unknown export format \"" + name + "\" in --export; choose from mesa, mesa-weak, winnet, pynucastro, csv, starlib";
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
                             ": the export grid is one line of T9 values (GK), but line " +
                             std::to_string(grid_line) + " already held it; put every value on that line");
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
    if (::stat(path.c_str(), &entry) != 0 && errno == ENOENT) return std::nullopt;
    return read_bounded(path, {max_input_bytes, "network file",
                               "more than an export of this program writes: move it away", true});
}

const std::string* or_null(const std::optional<std::string>& text) { return text ? &*text : nullptr; }

}  // namespace

namespace {

// The files of every requested format; `directory` (with its slash) is where the shared lists and
// WinNet files that they add to are read.
std::vector<export_file> network_files(const model_state& state, const export_request& request,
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
        add(mesa_weak_files(state, mesa_rows, sampler.long_lived(), or_null(list)));
    }
    if (request.winnet) {
        const std::optional<std::string> rates = there(winnet_rates_name);
        const std::optional<std::string> temperatures = there(winnet_temperatures_name);
        add(winnet_files(state, sampler, request.grid_t9, or_null(rates), or_null(temperatures)));
    }
    if (request.pynucastro) add(pynucastro_files(state, sampler, request.grid_t9));
    if (request.csv) add(csv_files(state, sampler, request.grid_t9, &request));
    if (request.starlib) add(starlib_files(state, sampler.long_lived(), request));
    if (request.samples > 0 && (request.mesa || request.winnet)) {
        // The Monte Carlo's 16, 50 and 84 % rates, each a complete set of files of its own beside
        // the central one (which keeps its names), on the central set's grid: one batch of drawn
        // networks gives all three sets. (A grid refined on a percentile would chase the kinks
        // where one drawn network takes over the percentile from another.)
        export_sampler percentile(state, export_percentile{request.samples, request.seed, 2});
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
            const std::string note = std::string("Monte Carlo: the ") + set.percent + " % percentile of the rate over " +
                                     std::to_string(request.samples) + " drawn networks (seed " +
                                     std::to_string(request.seed) + "), not the central network's rate";
            if (request.mesa) {
                const std::optional<std::string> list = there(std::string("rate_list") + set.suffix + ".txt");
                add(mesa_files(state, percentile, mesa_rows_like(percentile, mesa_rows), or_null(list), set.suffix, note));
            }
            if (request.winnet && !winnet_grid.empty()) {
                auto suffixed = [&](const char* name) {
                    const std::string text(name);
                    return text.substr(0, text.size() - 4) + set.suffix + ".dat";
                };
                const std::optional<std::string> rates = there(suffixed(winnet_rates_name));
                const std::optional<std::string> temperatures = there(suffixed(winnet_temperatures_name));
                for (export_file& file :
                     winnet_files(state, percentile, winnet_grid, or_null(rates), or_null(temperatures))) {
                    file.name = suffixed(file.name.c_str());
                    files.push_back(std::move(file));
                }
            }
        }
    }
    return files;
}

}  // namespace

void write_exports(model_state& state, const export_request& request) {
    if (!request.any()) return;
    const auto started = std::chrono::steady_clock::now();
    export_sampler sampler(state);
    const std::vector<export_file> files = network_files(state, request, sampler, output_path(state, ""));
    if (files.empty())
        std::fprintf(stderr,
                     "isorates: export: nothing to write (fewer than two long-lived levels for mesa and "
                     "winnet, no beta or EC product for pynucastro and mesa-weak)\n");
    for (const export_file& file : files) {
        const std::string path = output_path(state, file.name);
        std::fprintf(stderr, "Export file: %s\n", path.c_str());
        const int unit = state.unit_counter;
        state.io.open_unknown(unit, path);
        ++state.unit_counter;
        state.io.write_line(unit, file.content);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "isorates: export: %zu files, rates at %ld temperatures in %.2f s\n", files.size(),
                 sampler.computed(), seconds);
}

std::size_t export_into_network(const model_state& state, const export_request& request, const std::string& directory) {
    if (!request.any()) return 0;
    if (::mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST)
        throw run_failed("cannot create the network directory \"" + directory + "\": " + std::strerror(errno));
    // Under the directory's lock, waited for: the nuclides that finish at the same time take turns.
    const std::shared_ptr<output_dir> held = output_dir::open(directory + "/", "rate_list.txt", dir_claim{false, "export", false, true});
    export_sampler sampler(state);
    const std::vector<export_file> files = network_files(state, request, sampler, directory + "/");
    std::vector<output_file> outputs;
    for (const export_file& file : files) {
        outputs.emplace_back(directory + "/" + file.name, held);
        outputs.back().append(file.content, file.content.size());
    }
    for (output_file& output : outputs) output.close();
    for (output_file& output : outputs) output.commit();
    return files.size();
}

}  // namespace isorates
