/*
 * Builds the temperature grids of the network exports. rows_at computes rates at values exactly as
 * a file will hold them, and refined_grid halves intervals breadth first until the rule's
 * interpolation matches the direct rates at each midpoint. Each pass collects the midpoints of all
 * open intervals and computes them in one at_each call; new rows are appended and intervals refer
 * to them by index, so the rows are sorted once, at the end.
 */
#include "exports/export_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace isorates {

namespace {

// Whether the rule's interpolation between `lo` and `hi` meets the rates of `mid`.
bool holds(const grid_row& lo, const grid_row& hi, const grid_row& mid, const grid_rule& rule, std::vector<double>& a,
           std::vector<double>& b, std::vector<double>& m) {
    // Rates not finite at either end or the midpoint are skipped, and a rate whose read and direct
    // values both lie below floor passes. Example: tolerance 0.005, m = 2e-5, read = 2.02e-5 gives
    // a difference of 2e-7 above 1e-7, so the interval fails.
    rule.rates(lo.point, a);
    rule.rates(hi.point, b);
    rule.rates(mid.point, m);
    for (std::size_t k = 0; k < m.size(); ++k) {
        if (!std::isfinite(a[k]) || !std::isfinite(b[k]) || !std::isfinite(m[k])) continue;
        const double read = rule.between(lo.x, a[k], hi.x, b[k], mid.x);
        if (std::max(read, m[k]) < rule.floor) continue;
        if (!(std::fabs(read - m[k]) <= rule.tolerance * m[k])) return false;
    }
    return true;
}

// The value a file really holds: the written text read back by strtod, so rows are computed at the
// temperature a network would see.
double written(const grid_rule& rule, double x, std::string* text = nullptr) {
    const std::string t = rule.write(x);
    if (text != nullptr) *text = t;
    return std::strtod(t.c_str(), nullptr);
}

}  // namespace

std::vector<double> log_spaced(double low, double high, int count) {
    std::vector<double> values;
    const double a = std::log10(low), b = std::log10(high);
    for (int k = 0; k < count; ++k)
        values.push_back(k == 0 ? low : k == count - 1 ? high : std::pow(10.0, a + (b - a) * k / (count - 1)));
    return values;
}

std::vector<grid_row> rows_at(export_sampler& sampler, const std::vector<double>& xs, const grid_rule& rule) {
    std::vector<grid_row> rows(xs.size());
    std::vector<double> kts;
    for (std::size_t k = 0; k < xs.size(); ++k) {
        // Each x is replaced by its written value, so rows[k].x can differ from xs[k].
        rows[k].x = written(rule, xs[k], &rows[k].text);
        kts.push_back(rule.kt_of(rows[k].x));
    }
    std::vector<export_point> points = sampler.at_each(kts);
    for (std::size_t k = 0; k < rows.size(); ++k) rows[k].point = std::move(points[k]);
    return rows;
}

std::vector<grid_row> refined_grid(export_sampler& sampler, const std::vector<double>& start, const grid_rule& rule) {
    // The starting values as written, each once.
    std::vector<double> xs;
    for (double x : start) xs.push_back(written(rule, x));
    std::sort(xs.begin(), xs.end());
    // Starting values that write to the same text collapse into a single row.
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::vector<grid_row> rows = rows_at(sampler, xs, rule);
    struct interval {
        std::size_t lo, hi;
        int depth;
    };
    std::vector<interval> open;
    for (std::size_t k = 1; k < rows.size(); ++k) open.push_back({k - 1, k, 0});
    std::vector<double> a, b, m;
    while (!open.empty()) {
        std::vector<interval> splittable;
        std::vector<double> mids;
        for (const interval& span : open) {
            // The midpoint is rounded by write too; when it lands on an end the interval cannot
            // split and leaves open.
            const double mid = written(rule, (rows[span.lo].x + rows[span.hi].x) / 2);
            if (span.depth < rule.max_depth && mid > rows[span.lo].x && mid < rows[span.hi].x) {
                splittable.push_back(span);
                mids.push_back(mid);
            }
        }
        std::vector<grid_row> mid_rows = rows_at(sampler, mids, rule);
        open.clear();
        for (std::size_t k = 0; k < splittable.size(); ++k) {
            const interval span = splittable[k];
            // A midpoint that meets the rule closes its interval and its row is dropped; otherwise
            // it becomes a row and both halves reopen one level deeper.
            if (holds(rows[span.lo], rows[span.hi], mid_rows[k], rule, a, b, m)) continue;
            rows.push_back(std::move(mid_rows[k]));
            const std::size_t mid = rows.size() - 1;
            open.push_back({span.lo, mid, span.depth + 1});
            open.push_back({mid, span.hi, span.depth + 1});
        }
    }
    // Sorting is deferred to here because open intervals hold indices into rows.
    std::sort(rows.begin(), rows.end(), [](const grid_row& x, const grid_row& y) { return x.x < y.x; });
    return rows;
}

}  // namespace isorates
