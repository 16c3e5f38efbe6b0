// MESA user rate tables: one file per ordered pair of long-lived levels, r_<sym><A>-<i>_to_<sym><A>-<j>.dat,
// with i, j counting the long-lived levels from 1 = ground state (MESA's astromer species al26-1 and
// al26-2), plus the lines of rate_list.txt that switch them on. MESA's reader skips every line
// before the first whose first token reads as an integer, takes that integer as the row count and
// then reads rows of T8 and the rate in 1/s. It interpolates them with a monotone (Steffen) cubic in
// T8, samples that at 2000 points per decade of T and interpolates those with a monotone cubic in
// log T; it clips below the first row and above its max_safe_logT_for_rates.
//
// The grid runs over T8 = 0.002..200, the range of MESA's rate cache. It starts from 251 points
// evenly spaced in log T8 and halves every interval whose midpoint rate differs from the straight
// line between its ends by more than half a percent of the rate computed there, for any of the
// tables and any decay rate of a long-lived state (which share one grid); rates below 1e-100 /s count as met. Where a
// straight line holds to half a percent, the monotone cubic, which follows the curvature the line ignores, holds too
// (the tests read the files with MESA's scheme and check every midpoint to 1 %).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "exports/export_grid.hpp"
#include "exports/export_mesa.hpp"
#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"

namespace isorates {

namespace {

// The rule: T8 as written with 10 significant digits, linear interpolation in T8 of every
// transition rate and every decay rate of a long-lived state (mesa-weak), half a percent.
grid_rule mesa_rule() {
    grid_rule rule;
    rule.write = [](double t8) { return format_g(t8, 10); };
    rule.kt_of = [](double t8) { return t8 * kt_per_t8; };
    rule.between = [](double x0, double v0, double x1, double v1, double x) {
        return v0 + (v1 - v0) * ((x - x0) / (x1 - x0));
    };
    rule.rates = [](const export_point& point, std::vector<double>& out) {
        out = point.chosen.transition;
        out.insert(out.end(), point.chosen.decay.begin(), point.chosen.decay.end());
    };
    return rule;
}

}  // namespace

std::vector<grid_row> mesa_grid(export_sampler& sampler) {
    return refined_grid(sampler, log_spaced(0.002, 200, 251), mesa_rule());
}

std::vector<grid_row> mesa_rows_like(export_sampler& sampler, const std::vector<grid_row>& like) {
    std::vector<double> xs;
    for (const grid_row& row : like) xs.push_back(row.x);
    return rows_at(sampler, xs, mesa_rule());
}

// rate_list.txt with this nucleus' lines (its "! <species>: " comments and its r_<species>-...
// rates) replaced by `ours`, where the first of them stood, and every other line kept.
std::string merged_rate_list(const std::string* old_list, const std::string& species, const std::string& ours) {
    if (old_list == nullptr) return ours;
    const std::string comment = "! " + species + ": ", rate = "r_" + species + "-";
    std::string merged;
    bool placed = false;
    std::size_t start = 0;
    while (start < old_list->size()) {
        std::size_t end = old_list->find('\n', start);
        if (end == std::string::npos) end = old_list->size();
        const std::string line = old_list->substr(start, end - start);
        start = end + 1;
        const std::size_t first = line.find_first_not_of(" \t");
        const bool mine = first != std::string::npos && (line.compare(first, comment.size(), comment) == 0 ||
                                                         line.compare(first, rate.size(), rate) == 0);
        if (!mine) {
            merged += line + "\n";
        } else if (!placed) {
            merged += ours;
            placed = true;
        }
    }
    return placed ? merged : merged + ours;
}

std::vector<export_file> mesa_files(const decay_network& state, export_sampler& sampler,
                                    const std::vector<grid_row>& rows, const std::string* old_list,
                                    const std::string& suffix, const std::string& note) {
    const std::vector<int>& long_lived = sampler.long_lived();
    const std::size_t count = long_lived.size();
    std::vector<export_file> files;
    if (count < 2) return files;
    std::vector<double> kts;
    for (const grid_row& row : rows) kts.push_back(row.point.kt);
    const std::vector<std::string> provenance = provenance_lines(state, sampler.source());
    const std::vector<std::string> flags = flag_lines(sampler.source(), kts, "T8", t8_of);
    const std::string species = lower_symbol(state, state.z) + std::to_string(state.a);
    auto state_name = [&](std::size_t k) { return species + "-" + std::to_string(k + 1); };
    auto describe = [&](std::size_t k) {
        const int level = long_lived[k];
        return fmt::format("{} = level {} ({} keV, J = {})", state_name(k), level, format_g(state.e_level(level), 10),
                           format_g(state.j_level(level), 4));
    };

    const std::string key = fmt::format("! {}: ", species);
    std::string list = key + "long-lived states (isorates export)\n";
    for (const std::string& line : provenance) list += fmt::format("{}{}\n", key, line);
    for (std::size_t k = 0; k < count; ++k) list += fmt::format("{}{}\n", key, describe(k));
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            if (a == b) continue;
            const std::string rate = fmt::format("r_{}_to_{}", state_name(a), state_name(b));
            list += fmt::format("{} '{}{}.dat'\n", rate, rate, suffix);
            std::string text = fmt::format("#  {}\n", rate);
            text += fmt::format("# effective rate from {} to {}\n", describe(a), describe(b));
            if (!note.empty()) text += fmt::format("# {}\n", note);
            for (const std::string& line : provenance) text += fmt::format("# {}\n", line);
            text +=
                "# grid: T8 = 0.002..200; linear interpolation in T8 between rows stays within 0.5 % of the rate "
                "computed at each midpoint (rates below 1e-100 /s excepted)\n";
            for (const std::string& line : flags) text += fmt::format("# {}\n", line);
            text += "# T8            RATE (1/s)\n";
            text += std::to_string(rows.size()) + "\n";
            for (const grid_row& row : rows) {
                double value = row.point.chosen.transition[a * count + b];
                // A rate below the smallest normal double has underflowed: written as zero.
                if (std::fabs(value) < std::numeric_limits<double>::min()) value = 0;
                std::string t8 = row.text;
                if (t8.size() < 14) t8.insert(0, 14 - t8.size(), ' ');
                text += t8 + "  " + format_e(value, 10) + "\n";
            }
            files.push_back({rate + suffix + ".dat", std::move(text)});
        }
    }
    files.push_back({"rate_list" + suffix + ".txt", merged_rate_list(old_list, species, list)});
    return files;
}

}  // namespace isorates
