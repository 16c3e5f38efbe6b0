#pragma once
// Grids on which a network's own interpolation between rows holds. Each network reads its table
// in its own variable (T8 for MESA, T9 for WinNet, log10 T for pynucastro) and interpolates in its
// own way between rows; a grid is refined until that interpolation, applied to the rates computed
// at the two ends of every interval, stays within a tolerance of the rate computed directly at
// the interval's midpoint.
#include <functional>
#include <string>
#include <vector>

#include "exports/export_sampler.hpp"

namespace isorates {

struct grid_row {
    double x = 0;        // the network's variable, exactly as written
    std::string text;    // as written
    export_point point;  // every rate at that temperature
};

struct grid_rule {
    // The text a file holds for x; the row is computed at the value that text reads back as.
    std::function<std::string(double)> write;
    // kT in keV at x.
    std::function<double(double)> kt_of;
    // The network's value at x between rows (x0, v0) and (x1, v1).
    std::function<double(double x0, double v0, double x1, double v1, double x)> between;
    // The rates the network reads from one row.
    std::function<void(const export_point&, std::vector<double>&)> rates;
    double tolerance = 0.005;  // relative, at every midpoint
    double floor = 1e-100;     // where both the interpolated and the direct rate lie below, it holds
    int max_depth = 60;        // halvings of one starting interval at most
};

// The rows at each of `xs` (ascending), computed together.
std::vector<grid_row> rows_at(export_sampler& sampler, const std::vector<double>& xs, const grid_rule& rule);

// Starts from the rows at `start` (ascending) and halves, breadth first, every interval whose
// midpoint misses the rule; returns the rows in ascending order. An interval whose midpoint cannot
// be written between its ends, or that has been halved max_depth times, is kept as it is.
std::vector<grid_row> refined_grid(export_sampler& sampler, const std::vector<double>& start, const grid_rule& rule);

// `count` values evenly spaced in log10 from `low` to `high`, both included.
std::vector<double> log_spaced(double low, double high, int count);

}  // namespace isorates
