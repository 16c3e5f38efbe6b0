"""Effective half-life of a nucleus (ln 2 over the effective rate of its nucleus table) against kT:
the all-paths method solid, the two-step method dash-dot and faint beyond its validity limit; the
laboratory half-life of the ground state as reference; the N-state slowest mode when the run has it
(--slowest-mode); shaded, when the run drew networks (--uncertainty), the 16-84 % and 2.5-97.5 %
bands of the Monte Carlo.
"""
# isorates: kt_common.py

fig, ax, kt, curves = kt_figure()
slowest = DATA["slowest_mode"]
if slowest is not None:
    curves.append(column(slowest["y"]))
ground = DATA["ground_half_life"]
bottom, top = choose_log_range(ax, kt, curves, [] if ground is None else [ground])
bands = False
mark_temperatures(ax)
for curve in DATA["curves"]:
    y = column(curve["y"])
    color = COLORS[6] if curve["method"] == "all paths" else COLORS[0]
    if not visible(y, bottom, top):
        NOTES.append("The %s half-life lies outside the range drawn at every kT." % curve["method"])
        continue
    bands = shade_band(ax, curve["band"], color) or bands
    draw(ax, kt, y, curve["method"], color, curve["label"])
if slowest is not None:
    ax.plot(kt, positive(column(slowest["y"])), ":", color=COLORS[3], lw=1.3, label="N-state slowest mode")
if ground is not None:
    ax.axhline(ground, color=COLORS[1], lw=0.8, ls="--", label="laboratory half-life, " + DATA["ground_label"])
else:
    NOTES.append("The ground state is stable.")
if any(np.any(positive(y) > top) for y in curves):
    NOTES.append("Half-lives above %.0e s, at temperatures below the s-process window, not shown." % top)
finish(fig, ax, "effective half-life (s)", "effective half-life", bands)
save(fig)
