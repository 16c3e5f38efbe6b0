/*
 * Writes a self-contained Python script that draws the atlas chart of nuclides from the atlas CSV.
 * chart_script joins fixed raw-string pieces of Python and splices in only two inputs: the CSV
 * file name, which py_string turns into a one-line string literal, and the highlight range, which
 * py_number writes as Python numbers. py_escaped uses utf8_length to copy valid UTF-8 unchanged
 * and to turn every other byte into an escape, so the script parses whatever bytes the file name
 * holds. tex_text escapes "$" for text set into matplotlib labels.
 */
#include <cmath>
#include <cstdio>

#include "figures/figures.hpp"
#include "figures/python_text.hpp"
#include "textio/printf_text.hpp"

namespace isorates {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there starts none (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or cut short): Python refuses
// a source file that holds such a byte.
std::size_t utf8_length(const std::string& text, std::size_t i) {
    // Reads past the end of the text as 0, which fails every range check below, so a sequence cut
    // short at the end returns 0 rather than reading out of bounds.
    const auto byte = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xbf;  // the range of the second byte
    // Lead bytes 0xc0 and 0xc1 fall through to the final else, since they could only start
    // overlong two-byte forms; 0xf5 and above are refused the same way.
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0) low = 0xa0;   // overlong
        if (lead == 0xed) high = 0x9f;  // surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0) low = 0x90;   // overlong
        if (lead == 0xf4) high = 0x8f;  // beyond U+10FFFF
    } else
        return 0;
    // Only the second byte has a range narrower than 0x80..0xbf, set by the lead byte above; every
    // later byte is checked as a plain continuation byte.
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
    return length;
}

// Escapes text for a double-quoted Python literal, byte by byte. A valid UTF-8 sequence is copied
// whole and skips the closing ++i. A control byte, DEL or a byte that starts no valid sequence
// becomes \xNN, which Python reads as the character U+00NN. A line feed is kept raw only when
// keep_line_feeds is set.
std::string py_escaped(const std::string& text, bool keep_line_feeds) {
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const unsigned char u = static_cast<unsigned char>(c);
        const std::size_t length = utf8_length(text, i);
        // Backslash and double quote are ASCII, so utf8_length gave 1 for them and the ++i below
        // advances correctly.
        if (c == '\\' || c == '"') {
            s += '\\';
            s += c;
        } else if (c == '\n' && keep_line_feeds) {
            s += c;
        } else if (u < 0x20 || u == 0x7f || length == 0) {
            s += printf_text("\\x%02x", static_cast<unsigned>(u));
        } else {
            s.append(text, i, length);
            i += length;
            continue;
        }
        ++i;
    }
    return s;
}

}  // namespace

// With line feeds escaped as \x0a, the literal always stays on one source line.
std::string py_string(const std::string& text) { return "\"" + py_escaped(text, false) + "\""; }

// No quotes are added here; the caller writes the literal's delimiters around the result.
std::string py_long_text(const std::string& text) { return py_escaped(text, true); }

// Puts a backslash before each "$" and leaves every other byte alone, backslashes included. For
// example, "a$b" becomes "a\$b".
std::string tex_text(const std::string& text) {
    std::string s;
    for (const char c : text) {
        if (c == '$') s += '\\';
        s += c;
    }
    return s;
}

// %g would print "nan" or "inf", which Python reads as undefined names, so non-finite values are
// spelled as float(...) calls. Seventeen significant digits let every finite double read back to
// the same value; 0.1, for example, is written as 0.10000000000000001.
std::string py_number(double value) {
    if (std::isnan(value)) return "float(\"nan\")";
    if (std::isinf(value)) return value > 0 ? "float(\"inf\")" : "-float(\"inf\")";
    return printf_text("%.17g", value);
}

// Returns the whole script text. The caller writes it to disk; the script then finds the CSV by
// name beside itself.
std::string chart_script(const std::string& csv_name, double highlight_low, double highlight_high) {
    // A raw string, so the Python quotes, backslashes and regex text need no C++ escaping; none of
    // the pieces may contain the closing sequence )PY".
    std::string s = R"PY(#!/usr/bin/env python3
"""The chart of nuclides of an atlas: N across, Z up, each nuclide with an isomer coloured by its
thermalization temperature (the lowest kT at which ground state and isomer exchange faster than
either is destroyed; all-paths method, the two-step one where all paths gave none), with the
s-process range HIGHLIGHT in a palette of its own; marks for "not reached below 1000 keV",
"no isomer", "ground state short-lived" and "failed"; magic numbers marked. Second panel: the
distribution of thermalization temperatures for both methods.

Reads the atlas table CSV beside it. Written by isorates --atlas --figures; needs only numpy and
matplotlib:
    python3 atlas_chart.py      # writes atlas_chart.png and atlas_chart.pdf beside it
    python3 atlas_chart.py png  # only the formats named
"""
import csv
import os
import re
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.colors import ListedColormap, LogNorm  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STEM = os.path.join(HERE, os.path.splitext(os.path.basename(__file__))[0])
FORMATS = sys.argv[1:] or ["png", "pdf"]
)PY";
    // The name passes through py_string, so quotes, backslashes, line feeds or invalid bytes in it
    // cannot end the literal or break the source.
    s += "CSV = " + py_string(csv_name) + "  # the atlas table, beside this script\n";
    s += "# The s-process range of kT (keV), drawn in a palette of its own (--highlight).\n";
    // Writes both bounds as Python numbers; 8 and 30, for example, give "HIGHLIGHT = (8, 30)". The
    // script unpacks this tuple as low and high for the palette and the shaded band.
    s += "HIGHLIGHT = (" + py_number(highlight_low) + ", " + py_number(highlight_high) + ")\n";
    // In the script, rank gives a thermalized row (0, kT) and every other row (1, 0.0), so the
    // lowest kT sorts first. Because the comparison is strict, the earlier row wins a tie. The
    // palette divides by log(low), so it assumes a low bound other than 1 keV.
    s += R"PY(MAGIC = (2, 8, 20, 28, 50, 82, 126)
KT_RANGE = (1.0, 1000.0)


def number(text):
    return float(text) if text.strip() else None


rows = []
with open(os.path.join(HERE, CSV), newline="") as f:
    # Comment lines (the atlas's options) come before the header.
    for row in csv.DictReader(line for line in f if not line.startswith("#")):
        rows.append(row)


def category(row):
    if row["status"] != "ok":
        return "failed"
    if not row["isomer_keV"].strip():
        return "no isomer"
    if "ground state is not long-lived" in row["message"]:
        return "ground state short-lived"
    if number(row["therm_kT_all_paths"]) is None and number(row["therm_kT_two_step"]) is None:
        return "not reached"
    return "thermalized"


def thermalization(row):
    kt = number(row["therm_kT_all_paths"])
    return kt if kt is not None else number(row["therm_kT_two_step"])


# A nuclide with several isomers has a row for each (ground state to that isomer): the chart shows
# the one that thermalizes at the lowest kT, or the first row when none does.
def rank(row):
    kt = thermalization(row) if category(row) == "thermalized" else None
    return (0, kt) if kt is not None else (1, 0.0)


chosen_rows = {}
for row in rows:
    if row["nuclide"] not in chosen_rows or rank(row) < rank(chosen_rows[row["nuclide"]]):
        chosen_rows[row["nuclide"]] = row
rows = list(chosen_rows.values())


# One palette over log kT: blues below the s-process range, yellow to red inside it, purples above.
low, high = HIGHLIGHT
samples = np.logspace(np.log10(KT_RANGE[0]), np.log10(KT_RANGE[1]), 512)
colors = []
for kt in samples:
    if kt < low:
        colors.append(plt.cm.Blues(0.35 + 0.6 * np.log(kt) / np.log(low)))
    elif kt <= high:
        colors.append(plt.cm.autumn_r(0.15 + 0.85 * (np.log(kt) - np.log(low)) / (np.log(high) - np.log(low))))
    else:
        colors.append(plt.cm.Purples(0.35 + 0.6 * (np.log(kt) - np.log(high)) / (np.log(KT_RANGE[1]) - np.log(high))))
palette = ListedColormap(colors)
norm = LogNorm(*KT_RANGE)

fig, (chart, spread) = plt.subplots(1, 2, figsize=(12, 6), width_ratios=(2.2, 1), layout="constrained")
if not rows:
    chart.text(0.5, 0.5, CSV + " has no rows", transform=chart.transAxes, ha="center")
z = np.array([int(r["Z"]) for r in rows], dtype=float)
n = np.array([int(r["N"]) for r in rows], dtype=float)
kinds = np.array([category(r) for r in rows], dtype=str)
marks = {
    "no isomer": dict(marker="s", facecolor="0.92", edgecolor="0.75", s=22, lw=0.4),
    "ground state short-lived": dict(marker="s", facecolor="white", edgecolor="tab:purple", s=22, lw=0.8),
    "not reached": dict(marker="s", facecolor="white", edgecolor="black", s=22, lw=0.8),
    "failed": dict(marker="x", color="tab:red", s=24, lw=1.0),
}
for kind, style in marks.items():
    chosen = kinds == kind
    if chosen.any():
        label = "not reached below 1000 keV" if kind == "not reached" else kind
        chart.scatter(n[chosen], z[chosen], label="%s (%d)" % (label, chosen.sum()), **style)
hot = kinds == "thermalized"
if hot.any():
    kt = np.array([thermalization(r) for r, h in zip(rows, hot) if h])
    points = chart.scatter(n[hot], z[hot], c=kt, cmap=palette, norm=norm, marker="s", s=30, edgecolor="black",
                           lw=0.3, label="thermalized (%d)" % hot.sum())
else:
    points = plt.cm.ScalarMappable(norm=norm, cmap=palette)
bar = fig.colorbar(points, ax=chart, pad=0.01)
bar.set_label("thermalization temperature kT (keV)")
bar.ax.axhspan(low, high, xmin=0, xmax=0.08, color="black")
for edge in HIGHLIGHT:
    bar.ax.axhline(edge, color="black", lw=0.8)
if rows:
    nmin, nmax, zmin, zmax = n.min() - 2, n.max() + 2, z.min() - 1.5, z.max() + 1.5
    chart.set_xlim(nmin, nmax)
    chart.set_ylim(zmin, zmax)
    for magic in MAGIC:
        if nmin < magic < nmax:
            chart.axvline(magic, color="0.55", lw=0.7, ls="--", zorder=0)
        if zmin < magic < zmax:
            chart.axhline(magic, color="0.55", lw=0.7, ls="--", zorder=0)
    symbols = {}
    for r in rows:
        # The symbol as element_symbols.txt gives it, its "$" escaped: text, never a formula.
        symbols[int(r["Z"])] = re.sub(r"^[0-9]+", "", r["nuclide"]).replace("$", r"\$")
    ticks = sorted(symbols)
    step = max(1, round(len(ticks) / 30))
    chart.set_yticks(ticks[::step], ["%s %d" % (symbols[t], t) for t in ticks[::step]], fontsize=7)
chart.set_xlabel("neutron number N")
chart.set_ylabel("element, proton number Z")
chart.set_title("Thermalization temperature of the isomers (dashed: magic numbers)", fontsize=10)
if chart.get_legend_handles_labels()[0]:
    chart.legend(fontsize=7, loc="upper left")

bins = np.logspace(0, 3, 31)
spread.axvspan(low, high, color="gold", alpha=0.25, lw=0, label="highlighted range %g-%g keV" % HIGHLIGHT)
for column, label, color in (("therm_kT_two_step", "two-step", "tab:blue"), ("therm_kT_all_paths", "all paths", "black")):
    values = [number(r[column]) for r in rows if r["status"] == "ok" and number(r[column]) is not None]
    if values:
        spread.hist(values, bins=bins, histtype="step", lw=1.5, color=color, label="%s (%d)" % (label, len(values)))
spread.set_xscale("log")
spread.set_xlim(*KT_RANGE)
spread.set_xlabel("thermalization temperature kT (keV)")
spread.set_ylabel("number of nuclides")
spread.yaxis.set_major_locator(plt.MaxNLocator(integer=True))
spread.set_title("Distribution by method", fontsize=10)
spread.legend(fontsize=7)
for fmt in FORMATS:
    fig.savefig(STEM + "." + fmt, dpi=150)
)PY";
    // The text ends with the savefig loop and a line feed, so the file needs nothing appended.
    return s;
}

}  // namespace isorates
