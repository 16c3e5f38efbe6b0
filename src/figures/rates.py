"""Effective transition rates between the long-lived levels of a nucleus (both ways) and each
level's effective decay rate (summed over its channels; a level with several channels also per
channel, dashed) against kT: the all-paths method solid, the two-step method dash-dot and faint
beyond its validity limit; thermalization temperatures marked; shaded, when the run drew networks
(--uncertainty), the 16-84 % and 2.5-97.5 % bands of the Monte Carlo.
"""
# isorates: kt_common.py

fig, ax, kt, curves = kt_figure()
bottom, top = choose_log_range(ax, kt, curves)
bands = False
hidden = []
entries = {}  # legend: one entry per quantity in its colour; the methods by line style
mark_temperatures(ax)
for curve, y in zip(DATA["curves"], curves):
    if not visible(y, bottom, top):
        hidden.append(curve["label"] + ", " + curve["method"])
        continue
    color = COLORS[curve["color"] % len(COLORS)]
    bands = shade_band(ax, curve["band"], color) or bands
    draw(ax, kt, y, curve["method"], color, None, curve["dashed"])
    entries.setdefault(curve["label"], Line2D([], [], color=color, lw=1.2 if not curve["dashed"] else 0.9,
                                              ls=dash_style(curve["dashed"]) if curve["dashed"] else "-"))
if hidden:
    NOTES.append("Below %.0e /s at every kT, not drawn: %s." % (bottom, "; ".join(hidden)))
handles, labels = method_entries()
finish(fig, ax, "effective rate $\\lambda$ (1/s)", "effective rates", bands,
       list(entries.values()) + handles, list(entries) + labels)
save(fig)
