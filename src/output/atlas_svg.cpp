/*
 * Builds a standalone SVG chart of nuclides as one string: each row becomes an 8-px square at (N,
 * Z) whose fill shows the all-paths thermalization temperature on a logarithmic colour scale, with
 * a hover title giving the value or the failure. The plot size is fixed first from the largest N
 * and Z among the rows, then the axes, the cells and a legend with a colour bar and two swatches
 * are appended in that order. Small helpers escape title text, interpolate the palette, map kT to
 * [0, 1] and fill printf patterns.
 */
#include "output/atlas_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace isorates {

namespace {

constexpr int cell = 8;        // side of one nuclide's square (px)
// legend_width reserves the strip right of the plot where the colour bar and swatches are drawn,
// starting 30 px past the plot's edge.
constexpr int margin_left = 48, margin_top = 40, margin_bottom = 44, legend_width = 210;

// Makes free text fit inside an SVG title element: the four markup characters become entities and
// control characters other than tab are dropped, so "A<B & C" becomes "A&lt;B &amp; C"; bytes of
// 0x80 and above pass unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters are not allowed in XML 1.0 text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// Perceptually ordered colours (viridis at six stops), interpolated linearly; t in [0, 1].
std::string colour(double t) {
    static constexpr double stops[][3] = {{68, 1, 84},    {65, 68, 135},  {42, 120, 142},
                                          {34, 168, 132}, {122, 209, 81}, {253, 231, 37}};
    constexpr int last = 5;
    // t is scaled to [0, 5]; k picks the segment and f the position within it. For t = 0.5: 2.5
    // gives k = 2, f = 0.5, halfway between the third and fourth stops. t = 1 gives 5, which min
    // caps to k = 4 with f = 1, so k + 1 never passes the last stop.
    t = std::clamp(t, 0.0, 1.0) * last;
    const int k = std::min(static_cast<int>(t), last - 1);
    const double f = t - k;
    // "#rrggbb" plus the terminator fills exactly eight bytes; each component stays within 0..255
    // because it lies between two stops.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x",
                  static_cast<int>(std::lround(stops[k][0] + f * (stops[k + 1][0] - stops[k][0]))),
                  static_cast<int>(std::lround(stops[k][1] + f * (stops[k + 1][1] - stops[k][1]))),
                  static_cast<int>(std::lround(stops[k][2] + f * (stops[k + 1][2] - stops[k][2]))));
    return text;
}

// kT in keV on the logarithmic scale 1..1000.
double scale(int kt) { return std::log10(static_cast<double>(kt)) / 3.0; }

// Results longer than 511 characters are truncated by snprintf, not written past the buffer.
std::string format(const char* pattern, auto... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

std::string atlas_svg(const std::vector<atlas_row>& rows) {
    // Floors of 20 neutrons and 10 protons keep an empty or tiny row list from producing a
    // degenerate plot.
    int max_n = 20, max_z = 10;
    for (const atlas_row& r : rows) {
        max_n = std::max(max_n, r.n);
        max_z = std::max(max_z, r.z);
    }
    // Rounded up to the next multiple of ten strictly above: 27 becomes 30 and 30 becomes 40, so
    // the last tick of ten always lies inside the frame.
    max_n = (max_n / 10 + 1) * 10;
    max_z = (max_z / 10 + 1) * 10;
    const int plot_w = (max_n + 1) * cell, plot_h = (max_z + 1) * cell;
    const int width = margin_left + plot_w + legend_width, height = margin_top + plot_h + margin_bottom;
    auto x_of = [&](int n) { return margin_left + n * cell; };
    // Z grows upward: z = max_z maps to margin_top and z = 0 to the bottom row, which ends at
    // margin_top + plot_h.
    auto y_of = [&](int z) { return margin_top + (max_z - z) * cell; };

    std::string s;
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                "font-family=\"sans-serif\" font-size=\"11\">\n",
                width, height, width, height);
    s += "<title>Atlas of astromers: thermalization temperature (all paths)</title>\n";
    s += format("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
    s += format("<text x=\"%d\" y=\"20\" font-size=\"14\">Thermalization temperature kT (keV), all paths; "
                "%zu nuclides</text>\n",
                margin_left, rows.size());
    // Axes with ticks every 10.
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#999999\"/>\n",
                margin_left, margin_top, plot_w, plot_h);
    for (int n = 0; n <= max_n; n += 10)
        s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", x_of(n) + cell / 2,
                    margin_top + plot_h + 14, n);
    for (int z = 0; z <= max_z; z += 10)
        s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n", margin_left - 4, y_of(z) + cell, z);
    s += format("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">N (neutrons)</text>\n", margin_left + plot_w / 2,
                margin_top + plot_h + 32);
    // The Z label is rotated a quarter turn about its own anchor at x = 14, vertically centred on
    // the plot.
    s += format("<text x=\"14\" y=\"%d\" text-anchor=\"middle\" transform=\"rotate(-90 14 %d)\">Z (protons)</text>\n",
                margin_top + plot_h / 2, margin_top + plot_h / 2);

    for (const atlas_row& r : rows) {
        // A row whose status is not "ok" is a white square outlined in red titled with status and
        // message; an ok row with a temperature is coloured by it; any other ok row stays grey,
        // titled with its message or "not below 1000 keV" when the message is empty.
        std::string fill = "#c8c8c8", stroke = "none", value = r.message.empty() ? "not below 1000 keV" : r.message;
        if (r.status != "ok") {
            fill = "#ffffff";
            stroke = "#d62728";
            value = r.status + ": " + r.message;
        } else if (r.therm_all_paths) {
            // For 30 keV: log10(30) / 3 is about 0.49, near the middle of the palette.
            fill = colour(scale(*r.therm_all_paths));
            value = std::to_string(*r.therm_all_paths) + " keV";
        }
        s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"%s\">", x_of(r.n),
                    y_of(r.z), cell, cell, fill.c_str(), stroke.c_str());
        s += "<title>" + escaped(r.nuclide + ": " + value) + "</title></rect>\n";
    }

    // Legend: a colour bar with ticks at 1, 10, 100, 1000 keV and the two special swatches.
    const int lx = margin_left + plot_w + 30, ly = margin_top + 24, bar_h = 160, bar_w = 16;
    s += format("<text x=\"%d\" y=\"%d\">kT (keV)</text>\n", lx, ly - 12);
    constexpr int steps = 32;
    // Thirty-two 5-px bands, stacked bottom to top, each take the colour at their own midpoint;
    // band k spans from ly + 155 - 5k.
    for (int k = 0; k < steps; ++k) {
        const double t = (k + 0.5) / steps;
        s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", lx,
                    ly + bar_h - (k + 1) * bar_h / steps, bar_w, bar_h / steps, colour(t).c_str());
    }
    for (int kt : {1, 10, 100, 1000}) {
        // Ticks use the cells' scale: 1 keV at the bar's bottom, 1000 keV at its top, 10 and 100
        // keV a third and two thirds of the way up.
        const int y = ly + bar_h - static_cast<int>(std::lround(scale(kt) * bar_h));
        s += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000000\"/>\n", lx + bar_w, y,
                    lx + bar_w + 4, y);
        s += format("<text x=\"%d\" y=\"%d\">%d</text>\n", lx + bar_w + 7, y + 4, kt);
    }
    const int sy = ly + bar_h + 24;
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#c8c8c8\"/>\n", lx, sy, cell, cell);
    s += format("<text x=\"%d\" y=\"%d\">not reached, or no isomer</text>\n", lx + cell + 6, sy + cell);
    s += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#ffffff\" stroke=\"#d62728\"/>\n", lx,
                sy + 18, cell, cell);
    s += format("<text x=\"%d\" y=\"%d\">import or run failed</text>\n", lx + cell + 6, sy + 18 + cell);
    s += "</svg>\n";
    return s;
}

}  // namespace isorates
