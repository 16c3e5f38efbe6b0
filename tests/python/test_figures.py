"""The figures of --figures: each script is its template as it stands and reads its numbers from
the JSON file beside it, so that no text of the inputs (element symbols, file names) becomes code;
the data hold the numbers of the tables the run wrote; the figures draw what a referee looks for
(both half-life curves across the s-process window, the chain of links that carries the coupling,
a legend entry for each band with the number of networks, a palette that separates every class of
the atlas). figures(render=True) renders the scripts this run wrote, and RunResult.files lists what
the run wrote, not what was in the directory before."""
import ast
import colorsys
import json
import os
import re
import runpy
import shutil
import subprocess
import sys

import numpy as np
import pytest

import isorates
from conftest import BINARY, ROOT

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")


def symbols_with(root, line):
    """The shipped element_symbols.txt with `line` (bytes) for Mg and Al (Z = 12, 13), so that the
    nucleus of 26Al and the product of its decay both carry it."""
    lines = (root / "element_symbols.txt").read_bytes().split(b"\n")
    lines[11] = lines[12] = line
    return b"\n".join(lines)


def run_26al(work, symbols, *options):
    (work / "output").mkdir(parents=True)
    (work / "element_symbols.txt").write_bytes(symbols)
    shutil.copy(ROOT / "examples" / "26Al.sch", work)
    done = subprocess.run([BINARY, "--all-paths", "--figures", *options, "26Al.sch"], cwd=work, capture_output=True)
    assert done.returncode == 0, done.stderr
    return done


_PLAIN = {}


def plain_scripts(tmp_path_factory):
    """The scripts of a run with the shipped symbols, by figure."""
    if not _PLAIN:
        work = tmp_path_factory.mktemp("plain")
        run_26al(work, (ROOT / "element_symbols.txt").read_bytes())
        for script in (work / "output").glob("*.py"):
            _PLAIN[script.name.split("_", 1)[1]] = script.read_bytes()
    return _PLAIN


def render(script, *formats):
    """Runs `script` here, in this interpreter; its figure (matplotlib's Agg) and its names."""
    import matplotlib.pyplot as plt
    plt.close("all")
    argv = sys.argv
    sys.argv = [str(script), *(formats or ("png",))]
    try:
        namespace = runpy.run_path(str(script), run_name="__main__")
    finally:
        sys.argv = argv
    return plt.gcf(), namespace


def legend_texts(fig):
    return [t.get_text() for legend in fig.legends + [a.get_legend() for a in fig.axes if a.get_legend()]
            for t in legend.get_texts()]


# (the line of element_symbols.txt, the symbol as the data name the nucleus)
HOSTILE = [
    (b'\'"""f"""{open(*"xw")}\'', '"""f"""{open(*"xw")}'),  # would end a docstring, open an f-string
    (b"A\\N", "A\\N"),                                      # \N without a name: no valid escape
    (b"Al\\", "Al\\"),                                      # a backslash before a closing quote
    (b"$\\frac$", "\\$\\frac\\$"),                          # a formula matplotlib cannot set: escaped
    (b"'STYLE = {'", "STYLE = {"),                          # code the level-scheme script is built of
    (b"\xc4l", "\u00c4l"),                                  # Latin-1, no valid UTF-8
    ("Å".encode(), "Å"),                                    # UTF-8 stays as it is
]


@pytest.mark.parametrize("line, symbol", HOSTILE, ids=[repr(h[0]) for h in HOSTILE])
def test_every_script_is_its_template_reads_its_inputs_as_data_and_draws(tmp_path, tmp_path_factory, root, line,
                                                                         symbol):
    work = tmp_path / "run"
    run_26al(work, symbols_with(root, line))
    scripts = sorted((work / "output").glob("*.py"))
    assert len(scripts) == 3, scripts
    plain = plain_scripts(tmp_path_factory)
    elsewhere = tmp_path / "elsewhere"  # the working directory of the scripts: nothing may appear there
    elsewhere.mkdir()
    for script in scripts:
        figure = script.name.split("_", 1)[1]
        assert script.read_bytes() == plain[figure], script.name  # no input text in the script
        compile(script.read_bytes(), str(script), "exec", ast.PyCF_ONLY_AST)
        data = json.loads(script.with_suffix(".json").read_bytes().decode("utf-8"))
        assert data["nucleus"] == "$^{26}$" + symbol, script.name
        before = set((work / "output").iterdir())
        ran = subprocess.run([sys.executable, str(script), "png"], cwd=elsewhere, capture_output=True, text=True)
        assert ran.returncode == 0, f"{script.name}: {ran.stderr}"
        assert set((work / "output").iterdir()) - before == {script.with_suffix(".png")}
        assert script.with_suffix(".png").stat().st_size > 0
    assert list(elsewhere.iterdir()) == []


def test_scripts_and_messages_name_the_interpreter_they_were_built_for(tmp_path):
    """Not the first python3 on PATH (which may lack numpy): the one the build found."""
    done = run_26al(tmp_path, (ROOT / "element_symbols.txt").read_bytes())
    first = (tmp_path / "output" / "Al26_rates.py").read_text().split("\n", 1)[0]
    assert first.startswith("#!/"), first
    python = first[2:]
    assert not python.startswith("/usr/bin/env"), first
    assert subprocess.run([python, "-c", "import numpy, matplotlib"]).returncode == 0, python
    assert f"render the figures with numpy and matplotlib: {python} output/Al26_rates.py" in done.stderr.decode()


def test_the_data_hold_the_numbers_of_the_tables_the_run_wrote(tmp_path):
    done = run_26al(tmp_path, (ROOT / "element_symbols.txt").read_bytes(), "--uncertainty=4", "--seed=2")
    output = tmp_path / "output"
    tables = {p.name: np.loadtxt(p, skiprows=1, ndmin=2) for p in output.glob("*.dat")}
    # The validity limit drawn is where the run says its two-step rates stop agreeing with the
    # all-paths ones, not the count of excited pairs of general_information.txt.
    valid_kt = float(re.search(r"within [0-9.]+ % up to kT = ([0-9.]+) keV", done.stderr.decode()).group(1))
    for figure in ("rates", "half_life"):
        data = json.loads((output / f"Al26_{figure}.json").read_text())
        kt = np.array(data["kt"])
        # Every kT up to 50 keV and the last; fewer beyond, but the same in every curve.
        assert np.array_equal(kt[:50], np.arange(1.0, 51.0)) and kt[-1] == 1000
        rows = kt.astype(int) - 1
        assert data["valid_kt"] == valid_kt
        assert data["samples"] == 4 and "N = 4" in data["footer"] and "seed 2" in data["footer"]

        def drawn(method):
            return [np.array(c["y"], dtype=float) for c in data["curves"] if c["method"] == method]

        for name, table in tables.items():
            method = "all paths" if name.endswith("_allpaths.dat") else "two-step"
            if figure == "half_life" and "_effective_lifetime_" in name:
                expected = table[rows, 2]
            elif figure == "rates" and "_effective_transition_" in name:
                expected = table[rows, 1]
            else:
                continue
            assert any(np.allclose(y, expected, rtol=1e-5, atol=0) for y in drawn(method)), (figure, name)
        if figure == "rates":  # each level's decay: the sum of its channels
            for level in ("001", "002"):
                for suffix, method in (("wk", "two-step"), ("allpaths", "all paths")):
                    parts = [t[rows, 1] for n, t in tables.items()
                             if f"_level_{level}_to_" in n and "_decay_" in n and n.endswith(f"_{suffix}.dat")]
                    assert any(np.allclose(y, np.sum(parts, axis=0), rtol=1e-5) for y in drawn(method)), level
        with_band = [c for c in data["curves"] if c["band"]]
        assert with_band, figure
        for curve in with_band:
            band = curve["band"]
            low, high = np.array(band["p2_5"], dtype=float), np.array(band["p97_5"], dtype=float)
            assert np.all(low[np.isfinite(low)] <= high[np.isfinite(low)])


def test_180ta_half_life_shows_both_curves_across_the_s_process_window(tmp_path):
    (tmp_path / "output").mkdir()
    for name in ("180Ta.sch", "180Ta.structure"):
        shutil.copy(ROOT / "examples" / name, tmp_path)
    shutil.copy(ROOT / "element_symbols.txt", tmp_path)
    done = subprocess.run([BINARY, "--estimates=systematics", "--structure=180Ta.structure", "--all-paths",
                           "--uncertainty=10", "--figures", "180Ta.sch"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    fig, _ = render(tmp_path / "output" / "Ta180_half_life.py")
    ax = fig.axes[0]
    bottom, top = ax.get_ylim()
    curves = {line.get_label(): line for line in ax.get_lines() if line.get_label().startswith("effective")}
    assert set(curves) == {"effective, all paths", "effective, two-step method"}
    for label, line in curves.items():
        # The curve with its faint continuation beyond the validity limit, which has no label.
        parts = [other for other in ax.get_lines()
                 if other.get_color() == line.get_color() and other.get_linestyle() == line.get_linestyle()]
        kt, y = (np.concatenate([np.asarray(p.get_data()[k], dtype=float) for p in parts]) for k in (0, 1))
        window = (kt >= 8) & (kt <= 30)
        assert window.any() and np.all((y[window] >= bottom) & (y[window] <= top)), label
    laboratory = json.loads((tmp_path / "output" / "Ta180_half_life.json").read_text())["ground_half_life"]
    assert bottom <= laboratory <= top
    texts = legend_texts(fig)
    assert "16-84 % band, N = 10 networks" in texts and "2.5-97.5 % band, N = 10 networks" in texts
    footer = " ".join(" ".join(t.get_text() for t in fig.texts).split())  # lines wrapped as they fall
    assert "estimates: systematics" in footer and "N = 10" in footer and "isorates " in footer
    # No label on a curve: every text of the axes is its title or tick labels, none inside the plot.
    assert not ax.texts


def test_the_level_scheme_shows_the_chain_that_carries_26al_coupling(tmp_path):
    run_26al(tmp_path, (ROOT / "element_symbols.txt").read_bytes())
    data = json.loads((tmp_path / "output" / "Al26_levels.json").read_text())
    energy = {level["n"]: round(level["energy"]) for level in data["levels"]}
    assert [energy[n] for n in data["chain"]] == [0, 417, 1058, 228]
    fig, _ = render(tmp_path / "output" / "Al26_levels.py")
    texts = legend_texts(fig)
    for upper, lower in ((417, 0), (1058, 417), (1058, 228)):
        assert any(t.startswith(f"{upper} $\\rightarrow$ {lower} keV") and t.endswith("(chain)") for t in texts), texts
    title = fig.axes[0].get_title()
    assert "((" not in title and "))" not in title and "kT = %g keV" % data["kt"] in title


def test_figures_render_and_list_only_what_this_run_wrote(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    first = scheme.run(tmp_path, all_paths=True)
    written = {p.name for p in first.files}
    assert written and written == {p.name for p in (tmp_path / "output").iterdir()}

    # A user's script and an earlier run's files beside the new ones: none is run or listed.
    foreign = tmp_path / "output" / "foreign.py"
    foreign.write_text("open('foreign_ran', 'w').close()\n")
    (tmp_path / "output" / "Xx9_rates.py").write_text("open('old_script_ran', 'w').close()\n")
    (tmp_path / "output" / "notes.txt").write_text("kept\n")
    again = scheme.run(tmp_path, all_paths=True)
    # A file the run writes again is written by this run, even with the same content.
    assert {p.name for p in again.files} == written

    figures = scheme.figures(tmp_path, all_paths=True, render=True)
    names = {p.name for p in figures.files}
    scripts = {n for n in names if n.endswith(".py")}
    assert len(scripts) == 3 and not scripts & {"foreign.py", "Xx9_rates.py"}
    data = {n[:-3] + ".json" for n in scripts}
    assert names == written | scripts | data | {n[:-3] + ext for n in scripts for ext in (".png", ".pdf")}
    assert all(p.is_file() for p in figures.files)
    output = tmp_path / "output"
    assert not (output / "foreign_ran").exists() and not (output / "old_script_ran").exists()
    assert (output / "notes.txt").read_text() == "kept\n"


def test_the_atlas_chart_sets_the_names_of_its_rows_as_text(tmp_path, root):
    """A file of the RIPL-3 directory that cannot be read stands in the atlas under its own name,
    which may hold any character; the chart labels the Z axis with the names of the rows as they
    are, never as formulas."""
    ripl = tmp_path / "ripl"
    ripl.mkdir()
    shutil.copy(root / "tests" / "input" / "ripl" / "z013.dat", ripl)
    (ripl / "z0$\\frac$.dat").write_text("not a level file\n")
    shutil.copy(root / "element_symbols.txt", tmp_path)
    done = subprocess.run([BINARY, f"--atlas={ripl}", "--output=atlas", "--nmax=15", "--jobs=2", "--figures"],
                          cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "z0$\\frac$.dat,0,0," in (tmp_path / "atlas" / "atlas.csv").read_text()
    chart = tmp_path / "atlas" / "atlas_chart.py"
    ran = subprocess.run([sys.executable, str(chart), "png"], cwd=tmp_path, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    assert chart.with_suffix(".png").stat().st_size > 0


def test_the_atlas_chart_separates_every_class_and_shows_the_band(tmp_path, root):
    shutil.copy(root / "element_symbols.txt", tmp_path)
    done = subprocess.run([BINARY, f"--atlas={root / 'tests' / 'input' / 'ripl'}", "--output=atlas", "--nmax=20",
                           "--jobs=2", "--figures", "--uncertainty=4"], cwd=tmp_path, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    fig, namespace = render(tmp_path / "atlas" / "atlas_chart.py")
    chart, spread = fig.axes[:2]
    assert "16-84 % band, N = 4 networks" in [t.get_text() for t in spread.get_legend().get_texts()]
    footer = " ".join(" ".join(t.get_text() for t in fig.texts).split())  # lines wrapped as they fall
    assert "estimates: systematics" in footer and "all-paths method" in footer and "N = 4, seed 1" in footer

    # Every class of the palette (read from the script, drawn or not in this small atlas): colours
    # at least this far apart, and no class but "no isomer" a grey.
    import matplotlib.colors as mcolors
    classes = {kind: np.array(mcolors.to_rgb(style["color"])) for kind, style in namespace["CLASSES"]}
    kinds = list(classes)
    for i, a in enumerate(kinds):
        for b in kinds[i + 1:]:
            assert np.linalg.norm(classes[a] - classes[b]) > 0.25, (a, b)
    for kind, rgb in classes.items():
        lightness, saturation = colorsys.rgb_to_hls(*rgb)[1:]
        grey = saturation < 0.2 and 0.15 < lightness < 0.95
        assert grey == (kind == "no isomer"), kind
    assert os.path.exists(tmp_path / "atlas" / "atlas_chart.png")
