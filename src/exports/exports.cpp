#include "exports/exports.hpp"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exports/export_sampler.hpp"
#include "output/file_names.hpp"
#include "state/run_outcome.hpp"

namespace isorates {

std::string parse_export_list(const std::string& list, export_request& request) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (name == "mesa")
            request.mesa = true;
        else if (name == "winnet")
            request.winnet = true;
        else if (name == "pynucastro")
            request.pynucastro = true;
        else if (name == "csv")
            request.csv = true;
        else if (name.empty())
            return "--export=\"" + list +
                   "\" has an empty format name; give a comma-separated list of mesa, "
                   "winnet, pynucastro, csv";
        else
            return "unknown export format \"" + name + "\" in --export; choose from mesa, winnet, pynucastro, csv";
        if (comma == std::string::npos) return {};
        start = comma + 1;
    }
}

std::vector<double> parse_export_grid(const std::string& text, const std::string& source) {
    std::vector<double> grid;
    std::istringstream lines(text);
    std::string line;
    int number = 0, grid_line = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        bool any = false;
        while (words >> word) {
            if (!any && grid_line != 0)
                throw run_failed(source + ", line " + std::to_string(number) +
                                 ": the export grid is one line of T9 values (GK), but line " +
                                 std::to_string(grid_line) + " already held it; put every value on that line");
            any = true;
            const char* begin = word.c_str();
            char* end = nullptr;
            errno = 0;
            const double t9 = std::strtod(begin, &end);
            if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(t9) || !(t9 > 0))
                throw run_failed(source + ", line " + std::to_string(number) + ": \"" + word +
                                 "\" is not a temperature T9 > 0 in GK (e.g. 0.01 or 1.5e-3)");
            if (!grid.empty() && !(t9 > grid.back()))
                throw run_failed(source + ", line " + std::to_string(number) + ": T9 = " + word +
                                 " does not exceed the value before it; the grid must ascend strictly");
            grid.push_back(t9);
        }
        if (any) grid_line = number;
    }
    if (grid.empty())
        throw run_failed(source + ": no T9 values; the export grid is one line of ascending T9 values in GK");
    return grid;
}

std::vector<double> read_export_grid(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw run_failed("cannot open the export grid " + path + " (--export-grid): " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw run_failed("cannot read the export grid " + path + " (--export-grid)");
    return parse_export_grid(text.str(), path);
}

void write_exports(model_state& state, const export_request& request) {
    if (!request.any()) return;
    const auto started = std::chrono::steady_clock::now();
    export_sampler sampler(state);
    std::vector<export_file> files;
    auto add = [&](std::vector<export_file> more) {
        for (export_file& file : more) files.push_back(std::move(file));
    };
    if (request.mesa) add(mesa_files(state, sampler));
    if (request.winnet) add(winnet_files(state, sampler, request.grid_t9));
    if (request.pynucastro) add(pynucastro_files(state, sampler, request.grid_t9));
    if (request.csv) add(csv_files(state, sampler, request.grid_t9));
    if (files.empty())
        std::fprintf(stderr,
                     "isorates: export: nothing to write (fewer than two long-lived levels for mesa and "
                     "winnet, no beta or EC product for pynucastro)\n");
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

}  // namespace isorates
