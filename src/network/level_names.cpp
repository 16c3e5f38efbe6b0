/*
 * Turns a network's levels into the names and energies that files and messages show, and reports
 * levels whose half-life is only a limit. An energy's decimals come from the shortest exponent
 * text that reads back to its double. fixed_text then prints the energy at that many places, with
 * trailing zeros dropped. A gamma's energy is rounded to the finer precision of its two levels.
 * half_life_limit_lines sums the rates each flagged level takes and weighs them against its limit.
 */
#include "network/level_names.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace isorates {

namespace {

// The shortest %.Ne text (N = 0..16) that reads back to `value`.
std::string shortest_exponent_text(double value) {
    char text[40];
    // Tries 0 to 16 digits after the point; 16 digits (17 significant) always read back for a
    // finite double, so a finite value ends the loop on a match. 575.8 first reads back at %.3e,
    // as 5.758e+02.
    for (int digits = 0; digits <= 16; ++digits) {
        std::snprintf(text, sizeof text, "%.*e", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

}  // namespace

std::int32_t scheme_level_id(const decay_network& state, int level) {
    // Level 0 and levels past the ID table, which is empty in a hand-built network, give -1.
    const auto i = static_cast<std::size_t>(level);
    return level >= 1 && i < state.level_id.size() ? state.level_id[i] : -1;
}

int decimal_places(double value) {
    if (!std::isfinite(value) || value == 0) return 0;
    const std::string text = shortest_exponent_text(value);
    const std::size_t e = text.find('e');
    const std::size_t point = text.find('.');
    // 575.8 as 5.758e+02 has 3 mantissa decimals minus exponent 2, giving 1 place; 1200 as 1.2e+03
    // gives 1 - 3 = -2, clamped to 0 below.
    const int mantissa_decimals = point == std::string::npos ? 0 : static_cast<int>(e - point - 1);
    const int exponent = std::atoi(text.c_str() + e + 1);
    const int places = mantissa_decimals - exponent;
    return places < 0 ? 0 : places > 17 ? 17 : places;
}

namespace {

// `value` at `places` decimals, trailing zeros (and a bare point) dropped; -0 written as 0.
std::string fixed_text(double value, int places) {
    // Room for %f of the largest doubles, which run to over 300 integer digits, plus up to 17
    // decimals.
    char text[400];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    std::string out = text;
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    // A small negative value rounded to no decimals prints as -0.
    if (out == "-0") out = "0";
    return out;
}

}  // namespace

std::string level_energy_text(const decay_network& state, int level) {
    const double e = state.e_level(level);
    if (!std::isfinite(e)) return fixed_text(e, 0);
    const double size = std::fabs(e);
    // Plain decimals for the energies of a scheme; the exponent form only where they would run long.
    if (size != 0 && (size < 1e-4 || size >= 1e15)) return shortest_exponent_text(e);
    return fixed_text(e, decimal_places(e));
}

std::string level_name(const decay_network& state, int level) {
    const std::int32_t id = scheme_level_id(state, level);
    const std::string energy = level_energy_text(state, level);
    return (id >= 0 ? "ID " + std::to_string(id) : "level " + std::to_string(level)) + " (" + energy + " keV)";
}

std::string energy_difference_text(const decay_network& state, int upper, int lower) {
    const double a = state.e_level(upper), b = state.e_level(lower);
    const double difference = a - b;
    if (!std::isfinite(difference)) return fixed_text(difference, 0);
    // Places come from each level's own energy, not from the difference: 575.8 (1 place) and
    // 538.14 (2 places) give 2, so 37.660000000000004 prints as 37.66.
    const int pa = decimal_places(a), pb = decimal_places(b);
    const int places = pa > pb ? pa : pb;
    return fixed_text(difference, places);
}

std::vector<std::string> half_life_limit_lines(const decay_network& state) {
    std::vector<std::string> lines;
    auto g = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", value);
        return std::string(text);
    };
    for (int i = 1; i <= state.number_levels; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (k >= state.half_life_limit.size() || !state.half_life_limit[k]) continue;
        double total = 0.0;
        for (int j = 1; j <= state.number_levels; ++j) total = total + state.lambda_transition(i, j);
        for (int r = 1; r <= state.number_reaction_types; ++r) total = total + state.lambda_decay(i, r);
        // The limit prints as ln2 / lambda(i), so a total at or below this rate means a half-life
        // at or above the limit.
        const double bound = state.lambda(i);
        std::string line = "level " + level_name(state, i) + ": half-life > " + g(ln2 / bound) +
                           " s, a lower limit (no decay seen); the rates take its estimated gammas, ";
        // Zero totals, and NaN, take this branch.
        if (!(total > 0))
            line += "which are none (it never decays in them), as the limit allows";
        else
            line += g(total) + " /s in all (half-life " + g(ln2 / total) + " s), " +
                    (total <= bound ? "which the limit allows" : "faster than the limit allows");
        lines.push_back(line);
    }
    return lines;
}

}  // namespace isorates
