// MESA user rate tables: one file per ordered pair of long-lived levels, r_<sym><A>-<i>_to_<sym><A>-<j>.dat,
// with i, j counting the long-lived levels from 1 = ground state (MESA's astromer species al26-1 and
// al26-2), plus the lines of rate_list.txt that switch them on. MESA's reader skips every line
// before the first whose first token reads as an integer, takes that integer as the row count and
// then reads rows of T8 and the rate in 1/s, interpolating in linear T8.
//
// The grid runs over T8 = 0.01..100. It starts from 201 points evenly spaced in log T8 and halves
// every interval whose midpoint rate differs from the straight line between its ends by more than
// half a percent of the rate computed there, for any of the tables (which share one grid); rates
// below 1e-100 /s count as met. The interpolation error MESA sees between rows is thus bounded by
// the midpoint check of the densest rate, with a margin of two below the 1 % it is held to.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "exports/export_sampler.hpp"
#include "exports/exports.hpp"

namespace isorates {

namespace {

constexpr double midpoint_tolerance = 0.005;
constexpr double negligible_rate = 1e-100;

struct grid_row {
    double t8 = 0;
    std::string t8_text;
    export_point point;
};

// A T8 of the grid as written (10 significant digits): every row is computed at exactly the value
// of its text.
double written_t8(double t8, std::string* text = nullptr) {
    const std::string written = format_g(t8, 10);
    if (text != nullptr) *text = written;
    return std::strtod(written.c_str(), nullptr);
}

// The rows at the given T8 values, computed together.
std::vector<grid_row> make_rows(export_sampler& sampler, const std::vector<double>& t8s) {
    std::vector<grid_row> rows(t8s.size());
    std::vector<double> kts;
    for (std::size_t k = 0; k < t8s.size(); ++k) {
        rows[k].t8 = written_t8(t8s[k], &rows[k].t8_text);
        kts.push_back(rows[k].t8 * kt_per_t8);
    }
    std::vector<export_point> points = sampler.at_each(kts);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].point = std::move(points[k]);
    return rows;
}

bool line_holds(const grid_row& lo, const grid_row& hi, const grid_row& mid) {
    const std::vector<double>&a = lo.point.chosen.transition, &b = hi.point.chosen.transition,
          &m = mid.point.chosen.transition;
    const double w = (mid.t8 - lo.t8) / (hi.t8 - lo.t8);
    for (std::size_t k = 0; k < m.size(); ++k) {
        if (!std::isfinite(a[k]) || !std::isfinite(b[k]) || !std::isfinite(m[k])) continue;
        if (std::max({a[k], b[k], m[k]}) < negligible_rate) continue;
        const double line = a[k] + (b[k] - a[k]) * w;
        if (std::fabs(line - m[k]) > midpoint_tolerance * m[k]) return false;
    }
    return true;
}

// The grid, refined breadth first: each round computes the midpoints of every interval still open
// at once (on the worker threads), keeps an interval whose midpoint lies on its line and splits the
// others. An interval whose midpoint cannot be written between its ends, or that has been halved
// 60 times, is kept as it is.
std::vector<grid_row> mesa_grid(export_sampler& sampler) {
    constexpr int start_points = 201;
    std::vector<double> start;
    for (int k = 0; k < start_points; ++k) start.push_back(std::pow(10.0, -2.0 + 4.0 * k / (start_points - 1)));
    std::vector<grid_row> rows = make_rows(sampler, start);
    struct interval {
        std::size_t lo, hi;
        int depth;
    };
    std::vector<interval> open;
    for (std::size_t k = 1; k < rows.size(); ++k) open.push_back({k - 1, k, 0});
    while (!open.empty()) {
        std::vector<interval> splittable;
        std::vector<double> mids;
        for (const interval& span : open) {
            const double mid = written_t8((rows[span.lo].t8 + rows[span.hi].t8) / 2);
            if (span.depth < 60 && mid > rows[span.lo].t8 && mid < rows[span.hi].t8) {
                splittable.push_back(span);
                mids.push_back(mid);
            }
        }
        std::vector<grid_row> mid_rows = make_rows(sampler, mids);
        open.clear();
        for (std::size_t k = 0; k < splittable.size(); ++k) {
            const interval span = splittable[k];
            if (line_holds(rows[span.lo], rows[span.hi], mid_rows[k])) continue;
            rows.push_back(std::move(mid_rows[k]));
            const std::size_t mid = rows.size() - 1;
            open.push_back({span.lo, mid, span.depth + 1});
            open.push_back({mid, span.hi, span.depth + 1});
        }
    }
    std::sort(rows.begin(), rows.end(), [](const grid_row& x, const grid_row& y) { return x.t8 < y.t8; });
    return rows;
}

}  // namespace

std::vector<export_file> mesa_files(const model_state& state, export_sampler& sampler) {
    const std::vector<int>& long_lived = sampler.long_lived();
    const std::size_t count = long_lived.size();
    std::vector<export_file> files;
    if (count < 2) return files;
    const std::vector<grid_row> rows = mesa_grid(sampler);
    std::vector<double> kts;
    for (const grid_row& row : rows) kts.push_back(row.point.kt);
    const std::vector<std::string> provenance = provenance_lines(state);
    const std::vector<std::string> flags = flag_lines(state, kts, "T8", t8_of);
    const std::string species = lower_symbol(state, state.z) + std::to_string(state.a);
    auto state_name = [&](std::size_t k) { return species + "-" + std::to_string(k + 1); };
    auto describe = [&](std::size_t k) {
        const int level = long_lived[k];
        return state_name(k) + " = level " + std::to_string(level) + " (" + format_g(state.e_level(level), 10) +
               " keV, J = " + format_g(state.j_level(level), 4) + ")";
    };

    std::string list = "! " + species + " long-lived states (isorates export)\n";
    for (const std::string& line : provenance) list += "! " + line + "\n";
    for (std::size_t k = 0; k < count; ++k) list += "! " + describe(k) + "\n";
    for (std::size_t a = 0; a < count; ++a) {
        for (std::size_t b = 0; b < count; ++b) {
            if (a == b) continue;
            const std::string rate = "r_" + state_name(a) + "_to_" + state_name(b);
            list += rate + " '" + rate + ".dat'\n";
            std::string text = "#  " + rate + "\n";
            text += "# effective rate from " + describe(a) + " to " + describe(b) + "\n";
            for (const std::string& line : provenance) text += "# " + line + "\n";
            text +=
                "# grid: linear interpolation in T8 between rows stays within 0.5 % of the rate computed at "
                "each midpoint (rates below 1e-100 /s excepted)\n";
            for (const std::string& line : flags) text += "# " + line + "\n";
            text += "# T8            RATE (1/s)\n";
            text += std::to_string(rows.size()) + "\n";
            for (const grid_row& row : rows) {
                double value = row.point.chosen.transition[a * count + b];
                // A rate below the smallest normal double has underflowed: written as zero.
                if (std::fabs(value) < std::numeric_limits<double>::min()) value = 0;
                std::string t8 = row.t8_text;
                if (t8.size() < 14) t8.insert(0, 14 - t8.size(), ' ');
                text += t8 + "  " + format_e(value, 10) + "\n";
            }
            files.push_back({rate + ".dat", std::move(text)});
        }
    }
    files.push_back({"rate_list.txt", std::move(list)});
    return files;
}

}  // namespace isorates
