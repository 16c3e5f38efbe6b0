#include "chart/atlas_svg.hpp"
#include "textio/printf_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace isorates {

namespace {

constexpr int cell = 8;  // side of one nuclide's square (px)
constexpr int margin_left = 48, margin_top = 40, margin_bottom = 44, legend_width = 210;

std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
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
    t = std::clamp(t, 0.0, 1.0) * last;
    const int k = std::min(static_cast<int>(t), last - 1);
    const double f = t - k;
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x",
                  static_cast<int>(std::lround(stops[k][0] + f * (stops[k + 1][0] - stops[k][0]))),
                  static_cast<int>(std::lround(stops[k][1] + f * (stops[k + 1][1] - stops[k][1]))),
                  static_cast<int>(std::lround(stops[k][2] + f * (stops[k + 1][2] - stops[k][2]))));
    return text;
}

// kT in keV on the logarithmic scale 1..1000.
double scale(int kt) { return std::log10(static_cast<double>(kt)) / 3.0; }

// The geometry of the chart: the N and Z ranges rounded up to the next ten, the plot area and the
// whole picture in px.
struct chart_frame {
    int max_n = 20, max_z = 10;
    int plot_w = 0, plot_h = 0, width = 0, height = 0;
    int x_of(int n) const { return margin_left + n * cell; }
    int y_of(int z) const { return margin_top + (max_z - z) * cell; }
};

// The part of the chart a square may take: every nucleus there is (Z up to 118, N below 200) with
// room to spare. A row outside it (an impossible nucleus that failed, or a table edited by hand) is
// in atlas.csv but not drawn, and the arithmetic of the drawing stays far from any overflow.
constexpr int drawn_max_z = 200, drawn_max_n = 400;
bool drawn(const atlas_row& r) { return r.z >= 0 && r.z <= drawn_max_z && r.n >= 0 && r.n <= drawn_max_n; }

// The frame that holds every nuclide of the rows, at least N = 20 and Z = 10.
chart_frame frame_for(const std::vector<atlas_row>& rows) {
    chart_frame f;
    for (const atlas_row& r : rows) {
        if (!drawn(r)) continue;
        f.max_n = std::max(f.max_n, r.n);
        f.max_z = std::max(f.max_z, r.z);
    }
    f.max_n = (f.max_n / 10 + 1) * 10;
    f.max_z = (f.max_z / 10 + 1) * 10;
    f.plot_w = (f.max_n + 1) * cell;
    f.plot_h = (f.max_z + 1) * cell;
    f.width = margin_left + f.plot_w + legend_width;
    f.height = margin_top + f.plot_h + margin_bottom;
    return f;
}

// Draws the opening of the document: its size, title, white background and heading.
void draw_heading(std::string& s, const chart_frame& f, std::size_t nuclides) {
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += printf_text(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
        "font-family=\"sans-serif\" font-size=\"11\">\n",
        f.width, f.height, f.width, f.height);
    s += "<title>Atlas of astromers: thermalization temperature (all paths)</title>\n";
    s += printf_text("<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", f.width, f.height);
    s += printf_text(
        "<text x=\"%d\" y=\"20\" font-size=\"14\">Thermalization temperature kT (keV), all paths; "
        "%zu nuclides</text>\n",
        margin_left, nuclides);
}

// Draws the frame of the plot and the N and Z axes, with ticks every 10.
void draw_axes(std::string& s, const chart_frame& f) {
    s += printf_text("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" stroke=\"#999999\"/>\n",
                     margin_left, margin_top, f.plot_w, f.plot_h);
    for (int n = 0; n <= f.max_n; n += 10)
        s += printf_text("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%d</text>\n", f.x_of(n) + cell / 2,
                         margin_top + f.plot_h + 14, n);
    for (int z = 0; z <= f.max_z; z += 10)
        s += printf_text("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d</text>\n", margin_left - 4, f.y_of(z) + cell,
                         z);
    s += printf_text("<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">N (neutrons)</text>\n", margin_left + f.plot_w / 2,
                     margin_top + f.plot_h + 32);
    s += printf_text(
        "<text x=\"14\" y=\"%d\" text-anchor=\"middle\" transform=\"rotate(-90 14 %d)\">Z (protons)</text>\n",
        margin_top + f.plot_h / 2, margin_top + f.plot_h / 2);
}

// Draws the square of one nuclide with its tooltip: coloured by the all-paths thermalization
// temperature, grey when there is none (the tooltip says why), white outlined red when the import
// or the run failed.
void draw_nuclide(std::string& s, const chart_frame& f, const atlas_row& r) {
    std::string fill = "#c8c8c8", stroke = "none", value = r.message.empty() ? "not below 1000 keV" : r.message;
    if (r.status != "ok") {
        fill = "#ffffff";
        stroke = "#d62728";
        value = r.status + ": " + r.message;
    } else if (r.therm_all_paths) {
        fill = colour(scale(*r.therm_all_paths));
        value = std::to_string(*r.therm_all_paths) + " keV";
    }
    s += printf_text("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\" stroke=\"%s\">", f.x_of(r.n),
                     f.y_of(r.z), cell, cell, fill.c_str(), stroke.c_str());
    s += "<title>" + escaped(r.nuclide + ": " + value) + "</title></rect>\n";
}

// Draws the legend right of the plot: a colour bar with ticks at 1, 10, 100 and 1000 keV, and the
// two special swatches.
void draw_legend(std::string& s, const chart_frame& f) {
    const int lx = margin_left + f.plot_w + 30, ly = margin_top + 24, bar_h = 160, bar_w = 16;
    s += printf_text("<text x=\"%d\" y=\"%d\">kT (keV)</text>\n", lx, ly - 12);
    constexpr int steps = 32;
    for (int k = 0; k < steps; ++k) {
        const double t = (k + 0.5) / steps;
        s += printf_text("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\"/>\n", lx,
                         ly + bar_h - (k + 1) * bar_h / steps, bar_w, bar_h / steps, colour(t).c_str());
    }
    for (int kt : {1, 10, 100, 1000}) {
        const int y = ly + bar_h - static_cast<int>(std::lround(scale(kt) * bar_h));
        s += printf_text("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000000\"/>\n", lx + bar_w, y,
                         lx + bar_w + 4, y);
        s += printf_text("<text x=\"%d\" y=\"%d\">%d</text>\n", lx + bar_w + 7, y + 4, kt);
    }
    const int sy = ly + bar_h + 24;
    s += printf_text("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#c8c8c8\"/>\n", lx, sy, cell, cell);
    s += printf_text("<text x=\"%d\" y=\"%d\">not reached, or no isomer</text>\n", lx + cell + 6, sy + cell);
    s += printf_text("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#ffffff\" stroke=\"#d62728\"/>\n", lx,
                     sy + 18, cell, cell);
    s += printf_text("<text x=\"%d\" y=\"%d\">import or run failed</text>\n", lx + cell + 6, sy + 18 + cell);
}

// One square per nuclide: of the rows of a nuclide with several isomers (adjacent in the table),
// the one that thermalizes at the lowest all-paths kT; a nuclide none of whose isomers thermalizes
// keeps its first row.
std::vector<atlas_row> one_per_nuclide(const std::vector<atlas_row>& all) {
    std::vector<atlas_row> rows;
    for (const atlas_row& r : all) {
        if (rows.empty() || rows.back().nuclide != r.nuclide) {
            rows.push_back(r);
            continue;
        }
        const atlas_row& kept = rows.back();
        if (r.status == "ok" && r.therm_all_paths &&
            (!kept.therm_all_paths || *r.therm_all_paths < *kept.therm_all_paths))
            rows.back() = r;
    }
    return rows;
}

}  // namespace

std::string atlas_svg(const std::vector<atlas_row>& every_row) {
    const std::vector<atlas_row> rows = one_per_nuclide(every_row);
    const chart_frame frame = frame_for(rows);
    std::string s;
    draw_heading(s, frame, rows.size());
    draw_axes(s, frame);
    for (const atlas_row& r : rows)
        if (drawn(r)) draw_nuclide(s, frame, r);
    draw_legend(s, frame);
    s += "</svg>\n";
    return s;
}

}  // namespace isorates
