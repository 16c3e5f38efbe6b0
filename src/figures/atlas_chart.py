"""The chart of nuclides of an atlas: N across, Z up, each nuclide with an isomer coloured by the
class of its thermalization temperature (the lowest kT at which ground state and isomer exchange
faster than either is destroyed; all-paths method, the two-step one where all paths gave none),
the s-process range of the data file's "highlight" a class of its own; marks for "not reached below
1000 keV", "no isomer", "ground state short-lived" and "failed"; magic numbers dashed. Second
panel: the distribution of thermalization temperatures by method, or, when the atlas drew networks
(--uncertainty), each nuclide's 16-84 % band. The footer states the method, the estimate policy,
the Monte Carlo and the version.

Written by isorates --atlas --figures; reads the atlas table (CSV) beside it as well.
"""
# isorates: script_common.py
import csv  # noqa: E402
import re  # noqa: E402

import numpy as np  # noqa: E402

LOW, HIGH = DATA["highlight"]
MAGIC = (2, 8, 20, 28, 50, 82, 126)


def number(text):
    return float(text) if text is not None and text.strip() else None


options = {}
rows = []
with open(os.path.join(HERE, DATA["csv"]), newline="", encoding="utf-8", errors="replace") as f:
    lines = []
    for line in f:
        if line.startswith("#"):  # the atlas's options, name=value, before the header
            options.update(word.split("=", 1) for word in line[1:].split() if "=" in word)
        else:
            lines.append(line)
    rows = list(csv.DictReader(lines))


def category(row):
    if row["status"] != "ok":
        return "failed"
    if not row["isomer_keV"].strip():
        return "no isomer"
    if "ground state is not long-lived" in row["message"]:
        return "ground state short-lived"
    if number(row["therm_kT_all_paths"]) is None and number(row["therm_kT_two_step"]) is None:
        return "not reached below 1000 keV"
    kt = thermalization(row)
    if kt < LOW:
        return "kT below %g keV" % LOW
    if kt <= HIGH:
        return "kT %g-%g keV (s-process)" % (LOW, HIGH)
    if kt <= 100:
        return "kT %g-100 keV" % HIGH
    return "kT 100-1000 keV"


def thermalization(row):
    kt = number(row["therm_kT_all_paths"])
    return kt if kt is not None else number(row["therm_kT_two_step"])


# A nuclide with several isomers has a row for each (ground state to that isomer): the chart shows
# the one that thermalizes at the lowest kT, or the first row when none does.
def rank(row):
    kt = thermalization(row) if row["status"] == "ok" and row["isomer_keV"].strip() else None
    return (0, kt) if kt is not None else (1, 0.0)


chosen_rows = {}
for row in rows:
    if row["nuclide"] not in chosen_rows or rank(row) < rank(chosen_rows[row["nuclide"]]):
        chosen_rows[row["nuclide"]] = row
rows = list(chosen_rows.values())

# Every class its own colour and shape: viridis steps for the temperatures (light to dark as they
# rise), the s-process range in Okabe and Ito's vermilion, the other classes apart from all of them.
CLASSES = [
    ("kT below %g keV" % LOW, dict(marker="s", color="#FDE725", edgecolor="0.2")),
    ("kT %g-%g keV (s-process)" % (LOW, HIGH), dict(marker="s", color="#D55E00", edgecolor="0.2")),
    ("kT %g-100 keV" % HIGH, dict(marker="s", color="#21918C", edgecolor="0.2")),
    ("kT 100-1000 keV", dict(marker="s", color="#3B528B", edgecolor="0.2")),
    ("not reached below 1000 keV", dict(marker="s", color="black", edgecolor="black")),
    ("ground state short-lived", dict(marker="D", color="#CC79A7", edgecolor="0.2")),
    ("no isomer", dict(marker="s", color="0.88", edgecolor="0.88")),
    ("failed", dict(marker="x", color="#E69F00", lw=1.2)),
]

fig, (chart, spread) = plt.subplots(1, 2, figsize=(7.0, 3.6), width_ratios=(2.1, 1), layout="constrained")
if not rows:
    chart.text(0.5, 0.5, DATA["csv"] + " has no rows", transform=chart.transAxes, ha="center")
z = np.array([int(r["Z"]) for r in rows], dtype=float)
n = np.array([int(r["N"]) for r in rows], dtype=float)
kinds = np.array([category(r) for r in rows], dtype=str)
for kind, style in CLASSES:
    chosen = kinds == kind
    if chosen.any():
        size = 5 if kind == "no isomer" else 9
        chart.scatter(n[chosen], z[chosen], s=size, label="%s (%d)" % (kind, chosen.sum()),
                      zorder=1 if kind == "no isomer" else 2, **{"lw": 0.3, **style})
if rows:
    nmin, nmax, zmin, zmax = n.min() - 2, n.max() + 2, z.min() - 1.5, z.max() + 1.5
    chart.set_xlim(nmin, nmax)
    chart.set_ylim(zmin, zmax)
    for magic in MAGIC:
        if nmin < magic < nmax:
            chart.axvline(magic, color="0.55", lw=0.5, ls="--", zorder=0)
        if zmin < magic < zmax:
            chart.axhline(magic, color="0.55", lw=0.5, ls="--", zorder=0)
    symbols = {}
    for r in rows:
        # The symbol as element_symbols.txt gives it, its "$" escaped: text, never a formula.
        symbols[int(r["Z"])] = re.sub(r"^[0-9]+", "", r["nuclide"]).replace("$", r"\$")
    ticks = sorted(symbols)
    step = max(1, round(len(ticks) / 25))
    chart.set_yticks(ticks[::step], ["%s %d" % (symbols[t], t) for t in ticks[::step]], fontsize=5.5)
chart.set_xlabel("neutron number N")
chart.set_ylabel("element, proton number Z")
chart.set_title("Thermalization temperature of the isomers")
if chart.get_legend_handles_labels()[0]:
    chart.legend(loc="upper left", markerscale=1.5, frameon=False)

band = "therm_kT_all_paths_p16" in (rows[0] if rows else {})
samples = options.get("uncertainty")
if band:
    # Each thermalized nuclide's band, sorted by its temperature.
    chosen = sorted((r for r in rows if r["status"] == "ok" and thermalization(r) is not None),
                    key=thermalization)
    for y, r in enumerate(chosen):
        p16, p84 = (number(r["therm_kT_all_paths_" + p]) or number(r["therm_kT_two_step_" + p])
                    for p in ("p16", "p84"))
        if p16 is not None and p84 is not None:
            spread.plot([p16, p84], [y, y], color="#0072B2", lw=2.2, solid_capstyle="butt",
                        label="16-84 %% band, N = %s networks" % samples if y == 0 else None)
    spread.plot([thermalization(r) for r in chosen], range(len(chosen)), "|", color="black", ms=4, mew=0.8,
                label="central network")
    spread.set_ylabel("nuclides, by thermalization kT")
    spread.set_title("Band of each nuclide")
else:
    bins = np.logspace(0, 3, 31)
    for column, label, color in (("therm_kT_two_step", "two-step", "#0072B2"),
                                 ("therm_kT_all_paths", "all paths", "black")):
        values = [number(r[column]) for r in rows if r["status"] == "ok" and number(r[column]) is not None]
        if values:
            spread.hist(values, bins=bins, histtype="step", lw=1.2, color=color,
                        label="%s (%d)" % (label, len(values)))
    spread.set_ylabel("number of nuclides")
    spread.yaxis.set_major_locator(plt.MaxNLocator(integer=True))
    spread.set_title("Distribution by method")
spread.axvspan(LOW, HIGH, color="#D55E00", alpha=0.15, lw=0, label="s-process range %g-%g keV" % (LOW, HIGH))
spread.set_xscale("log")
spread.set_xlim(1, 1000)
spread.set_xlabel("thermalization temperature kT (keV)")
spread.legend(loc="lower right" if band else "upper right", framealpha=0.9, edgecolor="none")
footer = ("Thermalization kT by the all-paths method (two-step where all paths gave none); estimates: %s; "
          "time cut %s s; levels per nucleus %s; %s; %s."
          % (options.get("estimates", "specified"), options.get("min-half-life", "?"), "all" if options.get("nmax") == "0" else options.get("nmax", "?"),
             "Monte Carlo N = %s, seed %s" % (samples, options.get("seed", "?")) if samples else "no Monte Carlo",
             DATA["version"]))
fig.get_layout_engine().set(h_pad=0.02)
fig.canvas.draw()
fig.text(0.005, -0.01, "\n".join(textwrap.wrap(footer, 160)), fontsize=5.5, color="0.3", va="top", ha="left")
for fmt in FORMATS:
    fig.savefig(STEM + "." + fmt, dpi=300, bbox_inches="tight", pad_inches=0.03)
