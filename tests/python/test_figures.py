"""The figure scripts of --figures carry the text of the inputs (element symbols in captions, labels
and table names) only as escaped string literals: whatever symbol element_symbols.txt gives, each
script parses, runs no code of its own making, and draws. figures(render=True) renders the scripts
this run wrote, and RunResult.files lists what the run wrote, not what was in the directory before."""
import ast
import shutil
import subprocess
import sys

import pytest

import isorates
from conftest import BINARY

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")


def symbols_with(root, line):
    """The shipped element_symbols.txt with `line` (bytes) for Mg and Al (Z = 12, 13), so that the
    nucleus of 26Al and the product of its decay both carry it."""
    lines = (root / "element_symbols.txt").read_bytes().split(b"\n")
    lines[11] = lines[12] = line
    return b"\n".join(lines)


# (the line of element_symbols.txt, the symbol as a script's docstring names it)
HOSTILE = [
    (b'\'"""f"""{open(*"xw")}\'', '"""f"""{open(*"xw")}'),  # ends the docstring, opens an f-string
    (b"A\\N", "A\\N"),                                      # \N without a name: no valid escape
    (b"Al\\", "Al\\"),                                      # a backslash before a closing quote
    (b"$\\frac$", "$\\frac$"),                              # a formula matplotlib cannot set
    (b"'STYLE = {'", "STYLE = {"),                          # code the level-scheme script is built of
    (b"\xc4l", "\u00c4l"),                                  # Latin-1, no valid UTF-8
    ("Å".encode(), "Å"),                                    # UTF-8 stays as it is
]


@pytest.mark.parametrize("line, symbol", HOSTILE, ids=[repr(h[0]) for h in HOSTILE])
def test_every_script_parses_runs_nothing_from_its_inputs_and_draws(tmp_path, root, line, symbol):
    work = tmp_path / "run"
    (work / "output").mkdir(parents=True)
    (work / "element_symbols.txt").write_bytes(symbols_with(root, line))
    shutil.copy(root / "examples" / "26Al.sch", work)
    done = subprocess.run([BINARY, "--all-paths", "--figures", "26Al.sch"], cwd=work, capture_output=True)
    assert done.returncode == 0, done.stderr
    scripts = sorted((work / "output").glob("*.py"))
    assert len(scripts) == 3, scripts
    elsewhere = tmp_path / "elsewhere"  # the working directory of the scripts: nothing may appear there
    elsewhere.mkdir()
    for script in scripts:
        tree = compile(script.read_bytes(), str(script), "exec", ast.PyCF_ONLY_AST)
        assert f"of {symbol}26 " in ast.get_docstring(tree, clean=False), script.name
        before = set((work / "output").iterdir())
        ran = subprocess.run([sys.executable, str(script), "png"], cwd=elsewhere, capture_output=True, text=True)
        assert ran.returncode == 0, f"{script.name}: {ran.stderr}"
        assert set((work / "output").iterdir()) - before == {script.with_suffix(".png")}
        assert script.with_suffix(".png").stat().st_size > 0
    assert list(elsewhere.iterdir()) == []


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
    assert names == written | scripts | {n[:-3] + ext for n in scripts for ext in (".png", ".pdf")}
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
