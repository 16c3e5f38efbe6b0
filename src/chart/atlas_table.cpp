#include "chart/atlas_table.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace isorates {

std::optional<int> thermalization_kt(const thermalization_rates& r) {
    const std::size_t n = std::min({r.ground_to_isomer.size(), r.isomer_to_ground.size(), r.ground_decay.size(),
                                    r.isomer_decay.size()});
    for (std::size_t k = 0; k < n; ++k) {
        const double up = r.ground_to_isomer[k], down = r.isomer_to_ground[k];
        if (down > r.isomer_decay[k] && up > r.ground_decay[k] && down > age_of_universe_rate &&
            up > age_of_universe_rate)
            return static_cast<int>(k) + 1;
    }
    return std::nullopt;
}

namespace {

constexpr const char* columns[] = {
    "nuclide", "Z", "N", "levels", "long_lived", "isomer_keV", "isomer_spin_parity", "isomer_half_life_s",
    "therm_kT_two_step", "therm_kT_all_paths", "half_life_kT10_s", "half_life_kT30_s", "half_life_kT86_s",
    "status", "message", "ground_spin_parity", "ground_half_life_s", "ripl_file", "import_warnings",
    // Appended, so that readers of the columns above keep working.
    "isomer_half_life_source", "ground_half_life_source", "long_lived_by_estimates", "half_life_slowest_mode_kT30_s",
};
constexpr std::size_t column_count = sizeof columns / sizeof columns[0];

std::string quoted(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    if (text.find_first_of(",\"") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string number(const std::optional<int>& value) { return value ? std::to_string(*value) : std::string(); }

std::vector<std::string> fields_of(const atlas_row& r) {
    return {r.nuclide,
            std::to_string(r.z),
            std::to_string(r.n),
            std::to_string(r.levels),
            std::to_string(r.long_lived),
            r.isomer_kev,
            r.isomer_spin_parity,
            r.isomer_half_life_s,
            number(r.therm_two_step),
            number(r.therm_all_paths),
            r.half_life_kt10_s,
            r.half_life_kt30_s,
            r.half_life_kt86_s,
            r.status,
            r.message,
            r.ground_spin_parity,
            r.ground_half_life_s,
            r.ripl_file,
            std::to_string(r.import_warnings),
            r.isomer_half_life_source,
            r.ground_half_life_source,
            r.long_lived_by_estimates,
            r.half_life_slowest_mode_kt30_s};
}

bool to_int(const std::string& text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool to_optional(const std::string& text, std::optional<int>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    int v = 0;
    if (!to_int(text, v)) return false;
    value = v;
    return true;
}

}  // namespace

std::string atlas_csv_header() {
    std::string out;
    for (std::size_t i = 0; i < column_count; ++i) {
        if (i != 0) out += ',';
        out += columns[i];
    }
    return out + "\n";
}

std::string atlas_csv_line(const atlas_row& row) {
    std::string out;
    const std::vector<std::string> fields = fields_of(row);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out += ',';
        out += quoted(fields[i]);
    }
    return out + "\n";
}

bool parse_atlas_csv_line(const std::string& line, atlas_row& row) {
    std::vector<std::string> f;
    std::string current;
    bool in_quotes = false, was_quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_quotes) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else if (c == '"') {
                in_quotes = false;
            } else {
                current += c;
            }
        } else if (c == '"' && current.empty() && !was_quoted) {
            in_quotes = was_quoted = true;
        } else if (c == ',') {
            f.push_back(current);
            current.clear();
            was_quoted = false;
        } else if (c == '\n' || c == '\r') {
            break;
        } else {
            current += c;
        }
    }
    if (in_quotes) return false;
    f.push_back(current);
    if (f.size() != column_count) return false;
    atlas_row r;
    r.nuclide = f[0];
    if (!to_int(f[1], r.z) || !to_int(f[2], r.n) || !to_int(f[3], r.levels) || !to_int(f[4], r.long_lived) ||
        !to_optional(f[8], r.therm_two_step) || !to_optional(f[9], r.therm_all_paths) ||
        !to_int(f[18], r.import_warnings))
        return false;
    r.isomer_kev = f[5];
    r.isomer_spin_parity = f[6];
    r.isomer_half_life_s = f[7];
    r.half_life_kt10_s = f[10];
    r.half_life_kt30_s = f[11];
    r.half_life_kt86_s = f[12];
    r.status = f[13];
    r.message = f[14];
    r.ground_spin_parity = f[15];
    r.ground_half_life_s = f[16];
    r.ripl_file = f[17];
    r.isomer_half_life_source = f[19];
    r.ground_half_life_source = f[20];
    r.long_lived_by_estimates = f[21];
    r.half_life_slowest_mode_kt30_s = f[22];
    row = std::move(r);
    return true;
}

}  // namespace isorates
