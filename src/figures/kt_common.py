# isorates: script_common.py
import numpy as np  # noqa: E402
from matplotlib.lines import Line2D  # noqa: E402
from matplotlib.patches import Patch  # noqa: E402

plt.rcParams.update({"axes.labelsize": 7, "lines.linewidth": 1.2})
# Okabe and Ito's colours, which readers with the common colour-vision deficiencies tell apart.
COLORS = ["#0072B2", "#D55E00", "#009E73", "#CC79A7", "#E69F00", "#56B4E9", "#000000", "#F0E442"]
# The kT window of the s-process (keV): the y range is chosen from the values inside it, so that
# what happens there is never squeezed by values at temperatures no star reaches slowly.
WINDOW = (5.0, 100.0)
# At most this many decades below the top of the y range.
DECADES = 24

NOTES = []  # what the footer says besides DATA["footer"]: what is not drawn and why


def kt_figure():
    """The figure of one column with its log y axis, the kT of the data and their curves."""
    fig, ax = plt.subplots(figsize=(WIDTH, 2.6))
    ax.set_yscale("log")
    return fig, ax, column(DATA["kt"]), [column(c["y"]) for c in DATA["curves"]]


def column(values):
    """A list of the data file as floats; null (a value that is not finite) as nan."""
    return np.array([np.nan if v is None else v for v in values], dtype=float)


def positive(y):
    return np.where(np.isfinite(y) & (y > 0), y, np.nan)


def choose_log_range(ax, kt, curves, extra=()):
    """The y range from the values inside WINDOW (from all of them when none lies there), with
    `extra` values (a reference line) inside too."""
    inside = (kt >= WINDOW[0]) & (kt <= WINDOW[1])
    pool = np.concatenate([positive(y)[inside] for y in curves] + [positive(np.asarray(extra, dtype=float))])
    pool = pool[np.isfinite(pool)]
    if pool.size == 0:
        pool = np.concatenate([positive(y) for y in curves] + [np.empty(0)])
        pool = pool[np.isfinite(pool)]
    if pool.size == 0:
        # Nothing finite above 0 (a nucleus that does not decay has an infinite half-life at every
        # kT): a log axis still needs positive limits.
        ax.set_ylim(1.0, 10.0)
        NOTES.append("no finite positive values to draw")
        return 1.0, 10.0
    top = 10 ** np.ceil(np.log10(pool.max() * 3))
    bottom = max(10 ** np.floor(np.log10(pool.min() / 3)), top / 10.0 ** DECADES)
    ax.set_ylim(bottom, top)
    return bottom, top


def visible(y, bottom, top):
    y = positive(y)
    return bool(np.any((y >= bottom) & (y <= top)))


def dash_style(dashed):
    """The dash pattern of the channel numbered `dashed` (1, 2, ...) of a level with several."""
    return (0, [(4, 1.5), (1.2, 1.2), (6, 1.5, 1.2, 1.5), (2.5, 2.5)][(dashed - 1) % 4])


def draw(ax, kt, y, method, color, label, dashed=0):
    """Solid for all paths; dash-dot for the two-step method, faint beyond its validity limit; a
    channel of its level (dashed = 1, 2, ...) in a dash pattern of its own."""
    y = positive(y)
    style = dash_style(dashed) if dashed else ("-" if method == "all paths" else "-.")
    width = 0.8 if dashed else (1.4 if method == "all paths" else 1.0)
    valid_kt = DATA["valid_kt"]
    if method == "all paths" or valid_kt is None:
        ax.plot(kt, y, ls=style, color=color, lw=width, label=label)
        return
    inside = kt <= valid_kt
    ax.plot(kt[inside], y[inside], ls=style, color=color, lw=width, label=label)
    beyond = kt >= valid_kt
    ax.plot(kt[beyond], y[beyond], ls=style, color=color, lw=width, alpha=0.3)


def shade_band(ax, band, color, invert=False):
    """The 16-84 % and 2.5-97.5 % bands of a curve from the Monte Carlo; True when drawn."""
    if not band:
        return False
    kt = column(band["kt"])
    p025, p16, p84, p975 = (column(band[k]) for k in ("p2_5", "p16", "p84", "p97_5"))
    ax.fill_between(kt, positive(p025), positive(p975), color=color, alpha=0.13, lw=0)
    ax.fill_between(kt, positive(p16), positive(p84), color=color, alpha=0.3, lw=0)
    return True


def mark_temperatures(ax):
    """The validity limit of the two-step method and the thermalization temperatures (one line
    where both methods give the same), as lines with their entries in the legend."""
    if DATA["valid_kt"] is not None:
        ax.axvline(DATA["valid_kt"], color="0.55", ls=":", lw=0.9,
                   label="two-step valid up to kT = %g keV" % DATA["valid_kt"])
    methods = {}
    for method, kt in DATA["thermalization_kt"]:
        methods.setdefault(kt, []).append(method)
    for kt, names in methods.items():
        ax.axvline(kt, color="0.2", ls="-" if "all paths" in names else "-.", lw=0.7,
                   label="thermalization at kT = %g keV (%s)" % (kt, ", ".join(names)))


def method_entries():
    """Legend entries of the line styles, when the figure has both methods."""
    methods = {curve["method"] for curve in DATA["curves"]}
    if len(methods) < 2:
        return [], []
    return ([Line2D([], [], color="0.2", lw=1.4), Line2D([], [], color="0.2", lw=1.0, ls="-.")],
            ["all paths", "two-step (faint beyond its validity limit)"])


def finish(fig, ax, ylabel, title, bands, handles=None, labels=None):
    """Axes, the legend under the plot (bands with the number of networks drawn), the footer."""
    ax.set_xscale("log")
    ax.set_xlim(1, 1000)
    ax.set_xlabel("kT (keV)")
    ax.set_ylabel(ylabel)
    ax.set_title(DATA["nucleus"] + ": " + title)
    ax.grid(True, which="major", alpha=0.25, lw=0.5)
    if handles is None:
        handles, labels = ax.get_legend_handles_labels()
    # The marked temperatures after the curves.
    marks = [(h, lab) for h, lab in zip(handles, labels) if lab.startswith(("two-step valid", "thermal"))]
    marks += [(h, lab) for h, lab in zip(*ax.get_legend_handles_labels())
              if lab.startswith(("two-step valid", "thermal")) and lab not in labels]
    curves = [(h, lab) for h, lab in zip(handles, labels) if (h, lab) not in marks]
    handles = [h for h, _ in curves + marks]
    labels = [lab for _, lab in curves + marks]
    if bands:
        n = DATA["samples"]
        handles += [Patch(color="0.45", alpha=0.45), Patch(color="0.45", alpha=0.18)]
        labels += ["16-84 %% band, N = %d networks" % n, "2.5-97.5 %% band, N = %d networks" % n]
    footer(fig, ax, handles, labels, DATA["footer"], NOTES)


def footer(fig, ax, handles, labels, text, notes):
    """The legend and under it the footer (method, estimate policy, Monte Carlo, version, and what
    is not drawn), both below everything the axes draw."""
    renderer = fig.canvas.get_renderer()
    to_figure = fig.transFigure.inverted()
    box = ax.get_tightbbox(renderer).transformed(to_figure)
    left = ax.get_position().x0 - 0.12
    below = box.y0 - 0.01
    if handles:
        legend = fig.legend(handles, labels, loc="upper left", bbox_to_anchor=(left, below), frameon=False,
                            handlelength=2.6, borderaxespad=0, borderpad=0)
        fig.canvas.draw()
        below = legend.get_window_extent(renderer).transformed(to_figure).y0 - 0.01
    lines = textwrap.wrap(text, 80) + [line for note in notes for line in textwrap.wrap(note, 80)]
    fig.text(left, below, "\n".join(lines), fontsize=5.5, color="0.3", va="top", ha="left")


def save(fig):
    for fmt in FORMATS:
        fig.savefig(STEM + "." + fmt, dpi=300, bbox_inches="tight", pad_inches=0.03)
