# Written by isorates --figures. The numbers are in the JSON file of the same name beside this
# script (read here, never written into it); edit this script to restyle. Run it with the
# interpreter its first line names (isorates was built for it; it has numpy and matplotlib), from
# any directory: "PYTHON SCRIPT.py" writes SCRIPT.png and SCRIPT.pdf beside it, "PYTHON SCRIPT.py
# png" only the formats named.
import json
import os
import sys
import textwrap

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
STEM = os.path.join(HERE, os.path.splitext(os.path.basename(__file__))[0])
FORMATS = sys.argv[1:] or ["png", "pdf"]
# Sized for one column of a journal page (3.4 in wide), text in points as printed.
WIDTH = 3.4
plt.rcParams.update({"font.size": 7, "axes.titlesize": 7.5, "legend.fontsize": 6, "xtick.labelsize": 6.5,
                     "ytick.labelsize": 6.5})

with open(STEM + ".json", encoding="utf-8") as f:
    DATA = json.load(f)
