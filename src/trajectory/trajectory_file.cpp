/*
 * Reads a stellar trajectory from text or from arrays and gives its temperature between points.
 * parse_trajectory reads each non-blank line as a point of time, T9 and optional density, keeps
 * the line number, and takes "# interpolation:" comments as the interpolation setting.
 * read_trajectory_file passes it a size-bounded file, and make_trajectory takes vectors directly.
 * Both routes end in check_points, so every trajectory they return has at least two points, finite
 * values, T9 above zero and strictly rising times, which t9_at relies on.
 */
#include "trajectory/trajectory_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "textio/input_file.hpp"
#include "textio/printf_text.hpp"
#include "textio/run_outcome.hpp"

namespace isorates {

namespace {

// Line numbers start at 1, so a line of 0 marks a message about the whole input or about arrays,
// written "name: what" instead of "name, line N: what".
[[noreturn]] void refuse(const std::string& name, int line, const std::string& what) {
    throw run_failed(line > 0 ? printf_text("%s, line %d: %s", name.c_str(), line, what.c_str()) : name + ": " + what);
}

// The whole word must be consumed and the value must be finite: "2.5e3" reads, "2.5s" stops early
// and fails, and "nan" or "inf" parse but fail the isfinite test.
bool read_number(const std::string& word, double& value) {
    const char* begin = word.c_str();
    char* end = nullptr;
    value = std::strtod(begin, &end);
    return end != begin && *end == '\0' && std::isfinite(value);
}

std::string trimmed_lower(std::string text) {
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The checks every trajectory passes, whether read from a file or given as arrays; `lines` gives
// the line of each point (empty: arrays, messages name the point's index).
void check_points(const trajectory& t, const std::vector<int>& lines, const std::string& name) {
    auto where = [&](std::size_t k) { return lines.empty() ? 0 : lines[k]; };
    auto point = [&](std::size_t k) { return lines.empty() ? printf_text("point %zu: ", k) : std::string(); };
    if (t.time.size() < 2)
        refuse(
            name, 0,
            printf_text("%zu point(s); a trajectory needs at least two lines of time (s) and T9 (GK)", t.time.size()));
    if (!t.density.empty() && t.density.size() != t.time.size())
        refuse(name, 0, "density given for some points only: give it on every line or on none");
    // Times must rise strictly, so a repeated time is refused too; this keeps the t1 - t0 that
    // t9_at divides by above zero.
    for (std::size_t k = 0; k < t.time.size(); ++k) {
        if (!std::isfinite(t.time[k]) || !std::isfinite(t.t9[k]))
            refuse(name, where(k), point(k) + "time and T9 must be finite numbers");
        if (!(t.t9[k] > 0))
            refuse(name, where(k), point(k) + printf_text("T9 = %g; temperatures must be above zero", t.t9[k]));
        if (!t.density.empty() && !(t.density[k] >= 0 && std::isfinite(t.density[k])))
            refuse(name, where(k), point(k) + "the density must be a finite number, zero or above");
        if (k > 0 && !(t.time[k] > t.time[k - 1]))
            refuse(name, where(k),
                   point(k) + printf_text("time %.17g s does not follow %.17g s; times must increase from line to line",
                                          t.time[k], t.time[k - 1]));
    }
}

}  // namespace

// Between the end points, upper_bound finds the first time above t, so k runs from 1 to size - 1
// and [k - 1, k] brackets t; at an interior node f is 0 and that node's T9 comes back exactly.
// With times 0 and 2 s and T9 4 and 1, t = 1 s gives f = 0.5: linear gives 2.5, log-linear gives
// exp((ln 4 + ln 1) / 2) = 2.
double trajectory::t9_at(double t) const {
    if (t <= time.front()) return t9.front();
    if (t >= time.back()) return t9.back();
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(time.begin(), time.end(), t) - time.begin());
    const double t0 = time[k - 1], t1 = time[k];
    const double f = (t - t0) / (t1 - t0);
    if (interpolation == trajectory_interpolation::linear) return t9[k - 1] + f * (t9[k] - t9[k - 1]);
    return std::exp(std::log(t9[k - 1]) + f * (std::log(t9[k]) - std::log(t9[k - 1])));
}

trajectory parse_trajectory(const std::string& text, const std::string& name) {
    trajectory t;
    t.source = name;
    std::vector<int> lines;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (line[first] == '#') {
            const std::string comment = trimmed_lower(line.substr(first + 1));
            const std::string key = "interpolation:";
            // The comment is trimmed and lowered first, so "#  Interpolation: LOG" matches; other
            // comments are skipped, and a later interpolation line overrides an earlier one.
            if (comment.compare(0, key.size(), key) == 0) {
                const std::string how = trimmed_lower(comment.substr(key.size()));
                if (how == "log-linear" || how == "loglinear" || how == "log")
                    t.interpolation = trajectory_interpolation::log_linear;
                else if (how == "linear")
                    t.interpolation = trajectory_interpolation::linear;
                else
                    refuse(name, number,
                           "interpolation \"" + how +
                               "\" is not known: write \"# interpolation: log-linear\" "
                               "(ln T9 linear in time) or \"# interpolation: linear\"");
            }
            continue;
        }
        std::istringstream words(line);
        std::vector<std::string> columns;
        for (std::string w; words >> w;) columns.push_back(w);
        if (columns.size() < 2)
            refuse(name, number, "a point needs time (s) and T9 (GK), then optionally density (g/cm3)");
        double values[3] = {0, 0, 0};
        // Only the first three columns are read; further columns are neither parsed nor checked.
        const std::size_t wanted = std::min<std::size_t>(columns.size(), 3);
        static const char* const column_names[] = {"time", "T9", "density"};
        for (std::size_t c = 0; c < wanted; ++c)
            if (!read_number(columns[c], values[c]))
                refuse(name, number,
                       printf_text("the %s column reads %s, not a finite number", column_names[c],
                                   shown_text(columns[c]).c_str()));
        // The first point decides whether the file carries density, and every later line must
        // agree, so the message names the offending line.
        if (!t.time.empty() && (columns.size() >= 3) != !t.density.empty())
            refuse(name, number, "density given on some lines only: give it on every line or on none");
        t.time.push_back(values[0]);
        t.t9.push_back(values[1]);
        if (columns.size() >= 3) t.density.push_back(values[2]);
        lines.push_back(number);
    }
    check_points(t, lines, name);
    return t;
}

// The bound is 256 << 20 = 268,435,456 bytes; the path also serves as the name in messages.
trajectory read_trajectory_file(const std::string& path) {
    const input_bound bound{std::uint64_t{256} << 20, "trajectory file", "thin it out to fewer points"};
    return parse_trajectory(read_bounded(path, bound), path);
}

trajectory make_trajectory(std::vector<double> time, std::vector<double> t9, std::vector<double> density,
                           const std::string& name) {
    trajectory t;
    t.source = name;
    // The lengths are compared here because check_points indexes t9 by the indices of time; the
    // length of density is left to check_points.
    if (time.size() != t9.size()) refuse(name, 0, "time and T9 must have the same length");
    t.time = std::move(time);
    t.t9 = std::move(t9);
    t.density = std::move(density);
    check_points(t, {}, name);
    return t;
}

}  // namespace isorates
