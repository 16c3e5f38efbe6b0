#include "physics/strength_table.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "textio/run_outcome.hpp"
#include "textio/printf_text.hpp"
#include "textio/text_lines.hpp"

namespace isorates {

namespace {

constexpr double none = std::numeric_limits<double>::infinity();  // read from "inf" in a CSV

// Recommended upper limits (W.u.) by mass region (as mass_regions) and multipolarity
// (E1 E2 E3 E4 M1 M2 M3 M4): ENSDF evaluators' limits, the larger of isoscalar and isovector.
// Where the evaluators define none (M4 below A = 45, E4 above A = 150) the limit of the nearest
// region that has one stands in: without a limit the few M4 "measured" in light nuclei, spin
// assignments gone wrong at 1e7 W.u., would become the estimate of every missing M4.
constexpr double rul_table[5][8] = {
    {0.3, 100, 100, 100, 10, 3, 10, 30},  // A 6-20 (and below 6); M4 from A 45-89
    {0.1, 100, 100, 100, 10, 3, 10, 30},  // A 21-44; M4 from A 45-89
    {0.01, 300, 100, 100, 3, 1, 10, 30},  // A 45-89
    {0.01, 300, 100, 30, 3, 1, 10, 30},   // A 90-150
    {0.01, 1000, 100, 30, 2, 1, 10, 10},  // A > 150; E4 from A 90-150
};

std::size_t region_index(int mass_number) {
    for (std::size_t r = 0; r < mass_regions.size(); ++r)
        if (mass_number <= mass_regions[r].a_max) return r;
    return mass_regions.size() - 1;
}

constexpr const char* header = "multipolarity,A_min,A_max,transitions,median_log10_Wu,sigma_log10,rul_Wu";

// The shipped CSV, compiled in (generated from src/physics/strengths.csv by CMake).
constexpr const char shipped_csv[] =
#include "strengths_csv.inc"
    ;

bool to_int(std::string_view text, int& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool to_double(std::string_view text, double& value) {
    if (text == "inf") {
        value = none;
        return true;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

}  // namespace

std::string_view multipolarity_name(gamma_multipolarity m) {
    static constexpr const char* names[] = {"E1", "E2", "E3", "E4", "M1", "M2", "M3", "M4"};
    return names[static_cast<int>(m)];
}

bool parse_multipolarity(std::string_view text, gamma_multipolarity& m) {
    for (gamma_multipolarity candidate : all_multipolarities)
        if (multipolarity_name(candidate) == text) {
            m = candidate;
            return true;
        }
    return false;
}

int multipole_order(gamma_multipolarity m) { return static_cast<int>(m) % 4 + 1; }
bool is_electric(gamma_multipolarity m) { return static_cast<int>(m) < 4; }

bool multipolarity_of(int order, bool electric, gamma_multipolarity& m) {
    if (order < 1 || order > 4) return false;
    m = static_cast<gamma_multipolarity>((electric ? 0 : 4) + order - 1);
    return true;
}

double recommended_upper_limit(gamma_multipolarity m, int mass_number) {
    return rul_table[region_index(mass_number)][static_cast<int>(m)];
}

double central_strength_wu(const strength_group& group) {
    return std::fmin(std::pow(10.0, group.median_log10_wu), group.rul_wu);
}

std::vector<strength_group> parse_strength_csv(std::string_view source, std::string_view text) {
    std::vector<strength_group> groups;
    for_each_line(text, [&](long line_number, std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto fail = [&](const std::string& what) {
            throw run_failed(printf_text("%.*s, line %ld: %s", static_cast<int>(source.size()), source.data(),
                                         line_number, what.c_str()));
        };
        if (line_number == 1) {
            if (line != header) fail(std::string("expected the header line \"") + header + "\"");
            return;
        }
        if (line.empty()) return;
        const std::vector<std::string_view> f = split_fields(line, ',');
        strength_group g;
        if (f.size() != 7) fail("expected 7 comma-separated values");
        if (!parse_multipolarity(f[0], g.multipolarity))
            fail("multipolarity \"" + std::string(f[0]) + "\" is not E1..E4, M1..M4");
        if (!to_int(f[1], g.a_min) || !to_int(f[2], g.a_max) || g.a_min < 1 || g.a_max < g.a_min)
            fail("A_min and A_max must be mass numbers with A_min <= A_max");
        if (!to_int(f[3], g.transitions) || g.transitions < 0) fail("transitions must be a count");
        if (!to_double(f[4], g.median_log10_wu) || !to_double(f[5], g.sigma_log10) || g.sigma_log10 < 0 ||
            !to_double(f[6], g.rul_wu) || !(g.rul_wu > 0))
            fail("median_log10_Wu, sigma_log10 (>= 0) and rul_Wu (> 0 or inf) must be numbers");
        groups.push_back(g);
    });
    for (gamma_multipolarity m : all_multipolarities)
        for (const mass_region& region : mass_regions) {
            bool found = false;
            for (const strength_group& g : groups) found = found || (g.multipolarity == m && g.a_min == region.a_min);
            if (!found)
                throw run_failed(printf_text("%.*s: no group for %s at A = %d-%d", static_cast<int>(source.size()),
                                             source.data(), std::string(multipolarity_name(m)).c_str(), region.a_min,
                                             region.a_max));
        }
    return groups;
}

std::string strength_csv(const std::vector<strength_group>& groups) {
    std::string out = std::string(header) + "\n";
    for (const strength_group& g : groups)
        out += printf_text("%s,%d,%d,%d,%.3f,%.3f,%s\n", std::string(multipolarity_name(g.multipolarity)).c_str(),
                           g.a_min, g.a_max, g.transitions, g.median_log10_wu, g.sigma_log10,
                           std::isinf(g.rul_wu) ? "inf" : printf_text("%g", g.rul_wu).c_str());
    return out;
}

const std::vector<strength_group>& shipped_strengths() {
    static const std::vector<strength_group> table = parse_strength_csv("src/physics/strengths.csv", shipped_csv);
    return table;
}

const strength_group& strength_for(gamma_multipolarity m, int mass_number) {
    const std::vector<strength_group>& table = shipped_strengths();
    const mass_region& region = mass_regions[region_index(mass_number)];
    for (const strength_group& g : table)
        if (g.multipolarity == m && g.a_min == region.a_min) return g;
    // parse_strength_csv guarantees every group; this is never reached.
    return table.front();
}

}  // namespace isorates
