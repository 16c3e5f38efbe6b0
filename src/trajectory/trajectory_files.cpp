/*
 * Writes the results of follow_trajectory as text: a CSV of every description's populations at
 * each output point, a CSV of each description's freeze-out, and a Python plotting script that
 * reads both. The script finds its columns by name, so it depends on the header forms
 * description_levelN, description_excited and description_decayed written by trajectory_csv. It
 * also depends on the froze, freeze_time_s and freeze_T9 columns of freezeout_csv.
 */
#include <string>

#include "network/nuclide_names.hpp"
#include "textio/printf_text.hpp"
#include "trajectory/trajectory.hpp"

namespace isorates {

namespace {

// Exponent form with ten digits after the point, the same format as every number in the population
// CSV.
std::string number(double x) { return printf_text("%.10e", x); }

}  // namespace

std::string trajectory_csv(const decay_network&, const trajectory_result& r) {
    // This array fixes the column order: with long-lived levels 1 and 2 and no density, the header
    // runs time_s,T9,full_level1,full_level2,full_excited,full_decayed, then the same four for
    // two_step, all_paths and equilibrium, then the two difference columns.
    const trajectory_description* descriptions[] = {&r.full, &r.two_step, &r.all_paths, &r.equilibrium};
    std::string text = "time_s,T9";
    if (!r.density.empty()) text += ",density_g_cm3";
    for (const trajectory_description* d : descriptions) {
        for (int level : r.long_lived) text += printf_text(",%s_level%d", d->name.c_str(), level);
        text += printf_text(",%s_excited,%s_decayed", d->name.c_str(), d->name.c_str());
    }
    text += ",largest_rel_diff_two_step,largest_rel_diff_all_paths\n";
    // Every description's vectors are indexed by the same point p as r.time, so each must hold one
    // entry per output point.
    for (std::size_t p = 0; p < r.time.size(); ++p) {
        text += printf_text("%.10e,%.10e", r.time[p], r.t9[p]);
        if (!r.density.empty()) text += printf_text(",%.10e", r.density[p]);
        for (const trajectory_description* d : descriptions) {
            for (double y : d->long_lived[p]) text += printf_text(",%.10e", y);
            text += printf_text(",%.10e,%.10e", d->excited[p], d->decayed[p]);
        }
        text += printf_text(",%.10e,%.10e\n", r.largest_two_step_difference[p], r.largest_all_paths_difference[p]);
    }
    return text;
}

std::string freezeout_csv(const trajectory_result& r) {
    std::string text = printf_text(
        "description,isomer_level,ground_level,final_isomer_to_ground,froze,freeze_time_s,"
        "freeze_T9\n");
    for (const trajectory_description* d : {&r.full, &r.two_step, &r.all_paths, &r.equilibrium}) {
        const freeze_out& f = d->freeze;
        // A missing isomer is checked first; otherwise the state is frozen, then not frozen when
        // the ratio followed to the last point, then never in equilibrium.
        const char* state = r.isomer == 0     ? "no isomer"
                            : f.frozen        ? "frozen"
                            : f.ever_followed ? "not frozen"
                                              : "never in equilibrium";
        // The ratio, time and T9 fields are left empty where they have no value; the script
        // converts only rows marked frozen, so it never parses an empty field.
        text += printf_text("%s,%d,%d,%s,%s,%s,%s\n", d->name.c_str(), r.isomer, r.ground,
                            r.isomer == 0 ? "" : number(f.final_ratio).c_str(), state,
                            f.frozen ? number(f.time).c_str() : "", f.frozen ? number(f.t9).c_str() : "");
    }
    return text;
}

std::string trajectory_figure_script(const decay_network& network, const std::string& csv_name,
                                     const std::string& freezeout_name, const std::string& image_name) {
    std::string script = R"py(#!/usr/bin/env python3
# Populations of the long-lived states of NUCLIDE along the trajectory, against time and against T9:
# the full rate equations of every level (solid), the two long-lived species with the all-paths
# (dashed) and two-step (dotted) effective rates, and one species in thermal equilibrium (thin).
# Vertical lines mark where the isomer-to-ground ratio froze out (full equations).
# Run with python3 (matplotlib, numpy) in the directory of the tables: writes IMAGE.
import csv
import os
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "CSV")) as f:
    rows = list(csv.reader(f))
head, data = rows[0], np.array([[float(x) for x in row] for row in rows[1:]])
column = {name: data[:, k] for k, name in enumerate(head)}
levels = [name[len("full_"):] for name in head if name.startswith("full_level")]
freeze = {}
with open(os.path.join(here, "FREEZEOUT")) as f:
    for row in csv.DictReader(f):
        if row["froze"] == "frozen":
            freeze[row["description"]] = (float(row["freeze_time_s"]), float(row["freeze_T9"]))

styles = [("full", "-", 2.0), ("all_paths", "--", 1.5), ("two_step", ":", 1.5), ("equilibrium", "-", 0.7)]
fig, axes = plt.subplots(1, 2, figsize=(12, 4.8))
for ax, x, label in ((axes[0], column["time_s"], "time (s)"), (axes[1], column["T9"], "T9 (GK)")):
    for k, level in enumerate(levels + ["decayed"]):
        colour = "C%d" % k
        for description, dash, width in styles:
            y = column["%s_%s" % (description, level)]
            y = np.where(y > 0, y, np.nan)
            ax.plot(x, y, linestyle=dash, linewidth=width, color=colour,
                    label="%s %s" % (level, description) if ax is axes[0] else None)
    if "full" in freeze:
        ax.axvline(freeze["full"][0 if ax is axes[0] else 1], color="grey", linewidth=0.8)
    ax.set_xlabel(label)
    ax.set_ylabel("population")
    ax.set_yscale("log")
    ax.set_ylim(1e-12, 2)
    if x.min() > 0:
        ax.set_xscale("log")
axes[1].invert_xaxis()
axes[0].legend(fontsize=6, ncol=2)
fig.suptitle("NUCLIDE along the trajectory")
fig.tight_layout()
fig.savefig(os.path.join(here, "IMAGE"), dpi=120)
)py";
    // Each search resumes after the inserted value, so a value that contains its own key is not
    // replaced again. The keys are upper case and find is case-sensitive, so the script's
    // lowercase csv module name is left alone.
    auto replace_all = [&](const std::string& key, const std::string& value) {
        for (std::size_t at = script.find(key); at != std::string::npos; at = script.find(key, at + value.size()))
            script.replace(at, key.size(), value);
    };
    replace_all("NUCLIDE", nuclide_stem(network));
    replace_all("FREEZEOUT", freezeout_name);
    replace_all("CSV", csv_name);
    replace_all("IMAGE", image_name);
    return script;
}

}  // namespace isorates
