"""Level scheme of a nucleus at one kT with the gamma links its coupling hangs on: the levels at
their energies with spin-parity and half-life (long-lived ones bold); as arrows, the strongest chain
of links from the ground state to the isomer (the chain whose weakest link has the largest
elasticity, drawn heavy) and the other links whose elasticity for the effective rate from the ground
state to the isomer is at least DATA["min_elasticity"] in size. Arrow width: the elasticity
d ln lambda_eff / d ln lambda_link; colour its sign (blue: a stronger link raises the rate,
vermilion: lowers it); line style the provenance of the link's rate. The elasticities stand in the
legend, never on the arrows.
"""
# isorates: script_common.py
from matplotlib.lines import Line2D  # noqa: E402

RAISES, LOWERS = "#0072B2", "#D55E00"  # Okabe and Ito's blue and vermilion
STYLE = {"measured": "-", "half-life-estimated": "-.", "estimated": "--", "chosen": ":"}
OTHERS_DRAWN = 6  # links besides the chain, strongest first

levels = {level["n"]: level for level in DATA["levels"]}
order = {n: k for k, n in enumerate(DATA["chain"])}  # the chain's levels from the ground state on
chain = sorted((link for link in DATA["links"] if link["chain"]),
               key=lambda link: min(order[link["upper"]], order[link["lower"]]))
others = sorted((link for link in DATA["links"]
                 if not link["chain"] and abs(link["elasticity"]) >= DATA["min_elasticity"]),
                key=lambda link: -abs(link["elasticity"]))
left_out = len(others) - OTHERS_DRAWN
others = others[:OTHERS_DRAWN]
drawn = chain + others
shown = {n for n, level in levels.items() if level["long_lived"]}
shown |= {n for link in drawn for n in (link["upper"], link["lower"])}
if not drawn:  # nothing carries the coupling: the lowest levels, to show the scheme
    shown |= {level["n"] for level in sorted(DATA["levels"], key=lambda level: level["energy"])[:8]}
top = max([levels[n]["energy"] for n in shown] + [1.0]) * 1.08
hidden = sum(1 for level in DATA["levels"] if level["energy"] > top)


def label(level):
    """Energy, spin-parity and half-life; marks for a spin drawn at random, an estimated
    half-life and one that is a lower limit."""
    spin = level["spin_parity"] + ("$^\\dagger$" if level["spin_random"] else "")
    half_life = (">" if level["half_life_limit"] else "") + level["half_life"]
    if level["half_life_estimated"]:
        half_life += "*"
    return "%s keV %s, %s" % (level["energy_text"], spin, half_life)


fig, ax = plt.subplots(figsize=(WIDTH, 3.0))
for level in DATA["levels"]:
    if level["energy"] <= top:
        ax.plot([0, 1], [level["energy"]] * 2, color="black" if level["long_lived"] else "0.75",
                lw=1.8 if level["long_lived"] else 0.5, solid_capstyle="butt")
# Labels right of the levels, moved apart where they would overlap, joined to their level.
placed = []
gap = top * 0.055
for level in sorted(DATA["levels"], key=lambda level: level["energy"]):
    if level["n"] not in shown or level["energy"] > top:
        continue
    y = max(level["energy"], placed[-1] + gap) if placed else level["energy"]
    placed.append(y)
    ax.annotate(label(level), xy=(1, level["energy"]), xytext=(1.05, y), va="center", fontsize=6,
                fontweight="bold" if level["long_lived"] else "normal",
                arrowprops=dict(arrowstyle="-", color="0.6", lw=0.4))
handles = []
for index, link in enumerate(drawn):
    x = 0.08 + 0.84 * (index + 0.5) / len(drawn)
    e = link["elasticity"]
    color = RAISES if e > 0 else LOWERS
    width = (0.6 + 2.4 * min(abs(e), 1.0)) * (1.0 if link["chain"] else 0.6)
    style = STYLE.get(link["provenance"], "-")
    if link["chain"]:  # under the chain's arrows, a light band: the path the coupling takes
        ax.plot([x, x], [levels[link["lower"]]["energy"], levels[link["upper"]]["energy"]], color="#E8E8E8",
                lw=7, solid_capstyle="butt", zorder=0)
    ax.annotate("", xy=(x, levels[link["lower"]]["energy"]), xytext=(x, levels[link["upper"]]["energy"]),
                arrowprops=dict(arrowstyle="-|>,head_width=0.25,head_length=0.5", color=color, lw=width,
                                ls=style, shrinkA=0, shrinkB=0))
    handles.append(Line2D([], [], color=color, lw=width, ls=style,
                          label="%s $\\rightarrow$ %s keV: %+.2g%s" % (
                              levels[link["upper"]]["energy_text"], levels[link["lower"]]["energy_text"], e,
                              " (chain)" if link["chain"] else "")))
ax.set_xlim(0, 1.75)
ax.set_ylim(-0.04 * top, max(top, placed[-1] + gap if placed else top))
ax.set_xticks([])
ax.set_ylabel("excitation energy (keV)")
for side in ("top", "right", "bottom"):
    ax.spines[side].set_visible(False)
ax.set_title("%s at kT = %g keV: %s" % (DATA["nucleus"], DATA["kt"], DATA["kt_reason"]))
below = ax
if handles:
    below = ax.legend(handles=handles, loc="upper left", bbox_to_anchor=(-0.12, -0.03), frameon=False,
                      title="elasticity of $\\lambda_\\mathrm{eff}$ to each link", title_fontsize=6,
                      handlelength=2.6, borderaxespad=0, alignment="left")
notes = [DATA["caption"],
         "Blue: a stronger link raises the rate, vermilion: lowers it; solid measured, dash-dot half-life "
         "estimated, dashed estimated, dotted chosen in a structure file. Grey underlay: the chain of links that carries the coupling "
         "(its weakest link carries the largest flux at this kT)."]
marks = [text for flag, text in (("half_life_estimated", "* half-life estimated"),
                                 ("half_life_limit", "> half-life a lower limit"),
                                 ("spin_random", "\u2020 spin drawn at random by RIPL-3"))
         if any(level[flag] for level in DATA["levels"] if level["n"] in shown)]
if marks:
    notes.append("; ".join(marks) + ".")
if left_out > 0:
    notes.append("%d weaker links above the cut of %g not drawn." % (left_out, DATA["min_elasticity"]))
if hidden:
    notes.append("%d levels above %.0f keV not drawn." % (hidden, top))
notes.append(DATA["footer"])
fig.canvas.draw()
box = below.get_window_extent().transformed(fig.transFigure.inverted())
fig.text(0.01, box.y0 - 0.02, "\n".join(line for note in notes for line in textwrap.wrap(note, 78)),
         fontsize=5.5, color="0.3", va="top", ha="left")
for fmt in FORMATS:
    fig.savefig(STEM + "." + fmt, dpi=300, bbox_inches="tight", pad_inches=0.03)
