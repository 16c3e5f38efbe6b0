"""Scheme.run() and the files around it: the paths of its options are the caller's, as any Python
function takes them, and what it writes into the run directory replaces a link of that name
instead of writing through it into a file elsewhere."""
import os
import pathlib
import shutil
import subprocess

import pytest

import isorates
from conftest import BINARY

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")


def _outputs(directory):
    return {p.name: p.read_bytes() for p in (pathlib.Path(directory) / "output").iterdir() if p.is_file()}


def _binary_outputs(workdir, scheme_file, *options):
    """The binary's outputs and standard error, run on the scheme as run() saves it (the tables
    and exports name their scheme file)."""
    workdir.mkdir(parents=True)
    shutil.copy(isorates.ELEMENT_SYMBOLS, workdir)
    (workdir / "output").mkdir()
    name = pathlib.Path(scheme_file).name
    (workdir / name).write_text(isorates.load(scheme_file).to_text(), encoding="latin-1")
    done = subprocess.run([BINARY, name, *options], cwd=workdir, check=True, capture_output=True, text=True)
    return _outputs(workdir), done.stderr


# (scheme, option, the file in the caller's directory, a valid file of the same name that would
# change the numbers, the other options of the run)
PATH_OPTIONS = [
    ("176Lu.sch", "structure", None, "f_nu 1000\nK 1 7\nK 2 1\n", {"estimates": "systematics", "all_paths": True}),
    ("26Al.sch", "export_grid", "0.01 0.1 1 5\n", "0.02 0.2 2 6\n", {"export": "winnet,csv"}),
]


@pytest.mark.parametrize("decoy", [False, True], ids=["alone", "same-named file in the run directory"])
@pytest.mark.parametrize("example, option, text, decoy_text, others", PATH_OPTIONS, ids=[p[1] for p in PATH_OPTIONS])
@pytest.mark.parametrize("as_path", [False, True], ids=["str", "PathLike"])
def test_relative_paths_are_taken_from_the_callers_directory(tmp_path, root, monkeypatch, example, option, text,
                                                             decoy_text, others, decoy, as_path):
    name = "given.txt"
    caller = tmp_path / "caller"
    caller.mkdir()
    if text is None:
        shutil.copy(root / "examples" / example.replace(".sch", ".structure"), caller / name)
    else:
        (caller / name).write_text(text)
    run_dir = caller / "runs" / "here"
    if decoy:
        run_dir.mkdir(parents=True)
        (run_dir / name).write_text(decoy_text)
    expected, says = _binary_outputs(tmp_path / "binary", root / "examples" / example,
                               *[f"--{k.replace('_', '-')}" + ("" if v is True else f"={v}") for k, v in others.items()],
                               f"--{option.replace('_', '-')}={caller / name}")
    monkeypatch.chdir(caller)
    scheme = isorates.load(root / "examples" / example)
    result = scheme.run("runs/here", **others, **{option: pathlib.Path(name) if as_path else name})
    assert _outputs(run_dir) == expected
    # What the tool says of the file names the caller's (the progress lines carry timings).
    assert [line for line in result.stderr.splitlines() if name in line] == \
        [line for line in says.splitlines() if name in line]
    if decoy:
        assert (run_dir / name).read_text() == decoy_text  # read by nobody, left as it was
    # A wrong relative path names the path as given and the caller's directory does not hold it.
    with pytest.raises(RuntimeError, match="missing.txt"):
        scheme.run("runs/here", **others, **{option: "missing.txt"})


@pytest.mark.parametrize("dangling", [False, True], ids=["link to a file", "dangling link"])
def test_run_replaces_links_in_the_run_directory_and_writes_nothing_elsewhere(tmp_path, root, dangling):
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    victims = {"element_symbols.txt": elsewhere / "symbols_kept.txt", "26Al.sch": elsewhere / "scheme_kept.sch"}
    if not dangling:
        for target in victims.values():
            target.write_bytes(b"a file of another owner\n")
    run_dir = tmp_path / "run"
    run_dir.mkdir()
    for name, target in victims.items():
        (run_dir / name).symlink_to(target)
    before = {p.name: p.read_bytes() for p in elsewhere.iterdir()}
    scheme = isorates.load(root / "examples" / "26Al.sch")
    result = scheme.run(run_dir, all_paths=True)
    assert {p.name: p.read_bytes() for p in elsewhere.iterdir()} == before
    for name in victims:
        assert not (run_dir / name).is_symlink() and (run_dir / name).is_file()
    assert (run_dir / "element_symbols.txt").read_bytes() == pathlib.Path(isorates.ELEMENT_SYMBOLS).read_bytes()
    assert (run_dir / "26Al.sch").read_text(encoding="latin-1") == scheme.to_text()
    assert sorted(os.listdir(run_dir)) == ["26Al.sch", "element_symbols.txt", "output"]  # no temporaries left
    assert _outputs(run_dir) == _binary_outputs(tmp_path / "binary", root / "examples" / "26Al.sch", "--all-paths")[0]
    assert result.files


def test_a_run_directory_entry_that_cannot_be_replaced_fails_naming_it(tmp_path, root):
    run_dir = tmp_path / "run"
    (run_dir / "element_symbols.txt").mkdir(parents=True)
    with pytest.raises(OSError, match="element_symbols.txt"):
        isorates.load(root / "examples" / "26Al.sch").run(run_dir)
    assert sorted(os.listdir(run_dir)) == ["element_symbols.txt", "output"]  # no temporaries left
    assert not any((run_dir / "output").iterdir())
