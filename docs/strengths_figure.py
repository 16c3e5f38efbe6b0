"""The measured gamma strengths against the recommended upper limits: for each multipolarity and
mass region of src/physics/strengths.csv (derived from RIPL-3 by isorates --derive-strengths), the
median of log10 B(W.u.) with its 16-84 % spread (half-width sigma_log10) and its upper limit.
The Weisskopf completion of the specified runs assumes 1 W.u. for every missing link (dotted line).

    python3 docs/strengths_figure.py [src/physics/strengths.csv] [docs/strengths.png]
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

table = sys.argv[1] if len(sys.argv) > 1 else "src/physics/strengths.csv"
image = sys.argv[2] if len(sys.argv) > 2 else "docs/strengths.png"
with open(table, newline="") as f:
    rows = list(csv.DictReader(f))

kinds = ["E1", "M1", "E2", "M2", "E3", "M3", "E4", "M4"]
regions = sorted({(int(r["A_min"]), int(r["A_max"])) for r in rows})
colors = plt.cm.viridis(np.linspace(0.0, 0.85, len(regions)))
fig, ax = plt.subplots(figsize=(8.0, 4.8), layout="constrained")
width = 0.8 / len(regions)
for k, kind in enumerate(kinds):
    for g, region in enumerate(regions):
        group = [r for r in rows if r["multipolarity"] == kind and (int(r["A_min"]), int(r["A_max"])) == region]
        if not group:
            continue
        r = group[0]
        x = k - 0.4 + (g + 0.5) * width
        median, sigma, rul = float(r["median_log10_Wu"]), float(r["sigma_log10"]), float(r["rul_Wu"])
        label = "A %d-%d" % region if k == 0 else None
        ax.errorbar(x, median, yerr=sigma, fmt="o", ms=4, color=colors[g], capsize=2, label=label)
        ax.plot([x - width / 2, x + width / 2], [np.log10(rul)] * 2, color="tab:red", lw=1.5)
        ax.annotate(r["transitions"], (x, median - sigma), textcoords="offset points", xytext=(0, -9),
                    ha="center", fontsize=5, color="0.35")
ax.plot([], [], color="tab:red", lw=1.5, label="recommended upper limit")
ax.axhline(0.0, color="0.4", lw=0.8, ls=":", label="1 W.u. (the specified estimate)")
ax.set_xticks(range(len(kinds)), kinds)
ax.set_xlabel("multipolarity (lowest multipole of the transition)")
ax.set_ylabel("log$_{10}$ B (W.u.): median and 16-84 % spread")
ax.set_title("Gamma strengths measured in RIPL-3, by multipolarity and mass region")
ax.legend(fontsize=7, ncol=2, loc="upper left")
ax.grid(True, axis="y", alpha=0.3)
fig.savefig(image, dpi=130)
