"""Scheme.run() is the tool's own code in this process: two different runs in one process write
the very files and standard output of the binary, without the binary and without changing the
process's working directory; a run that fails raises RunError with the tool's message and exit
status; Ctrl-C ends a run and leaves its output files as they were."""
import _thread
import os
import pathlib
import shutil
import subprocess
import threading
import time

import pytest

import isorates
from conftest import BINARY

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")


def _tree(directory):
    return {p.name: p.read_bytes() for p in (pathlib.Path(directory) / "output").iterdir()}


def _binary(workdir, scheme, *options):
    """The binary on the scheme as run() saves it: (its output files, its standard output, the
    notes of its standard error)."""
    workdir.mkdir(parents=True)
    shutil.copy(isorates.ELEMENT_SYMBOLS, workdir)
    (workdir / "output").mkdir()
    name = isorates._nuclide_label(scheme.z, scheme.n) + ".sch"
    (workdir / name).write_text(scheme.to_text(), encoding="latin-1")
    done = subprocess.run([BINARY, name, *options], cwd=workdir, check=True, capture_output=True, text=True)
    return _tree(workdir), done.stdout, _notes(done.stderr)


def _notes(stderr):
    """The lines of standard error that say what the rates rest on (their text has no timing)."""
    return [line for line in stderr.splitlines() if line.startswith(("isorates: validity:", "isorates: estimates:"))]


# (example, run() keywords, the same options of the binary)
RUNS = [
    ("26Al", {"all_paths": True, "links": True, "export": "csv,winnet"}, ["--all-paths", "--links", "--export=csv,winnet"]),
    ("85Kr", {"sensitivity": [30], "uncertainty": 20, "seed": 3, "figures": True},
     ["--sensitivity=30", "--uncertainty=20", "--seed=3", "--figures"]),
    ("26Al", {"slowest_mode": True}, ["--slowest-mode"]),
]


def test_runs_in_one_process_write_the_binarys_files_without_the_binary(tmp_path, root, monkeypatch):
    expected = [_binary(tmp_path / f"binary{k}", isorates.load(root / "examples" / f"{name}.sch"), *options)
                for k, (name, _, options) in enumerate(RUNS)]
    monkeypatch.setenv("ISORATES_BINARY", str(tmp_path / "no-such-binary"))  # run() must not need one
    monkeypatch.setenv("PATH", "")
    monkeypatch.chdir(tmp_path)
    results = {}

    def run(k):
        name, keywords, _ = RUNS[k]
        results[k] = isorates.load(root / "examples" / f"{name}.sch").run(f"runs/{k}", **keywords)

    run(0)
    # The second in another thread while this one goes on: the run holds no GIL.
    ticks = 0
    worker = threading.Thread(target=run, args=(1,))
    worker.start()
    while worker.is_alive():
        ticks += 1
        time.sleep(0.001)
    worker.join()
    run(2)
    assert ticks > 20
    assert os.getcwd() == str(tmp_path)
    for k, (files, stdout, notes) in enumerate(expected):
        assert _tree(tmp_path / "runs" / str(k)) == files, RUNS[k]
        assert results[k].stdout == stdout
        assert notes and _notes(results[k].stderr) == notes, RUNS[k]  # said to the run, not the process
        assert {p.name for p in results[k].files} == set(files)
    assert "Export file: output/" in results[0].stderr  # the run's standard error is kept


# (keywords, exit status, what the message says)
FAILURES = [
    ({"export": "nonsense"}, 2, 'unknown export format "nonsense"'),
    ({"structure": "missing.structure"}, 2, "missing.structure"),
    ({"figures_kt": 30}, 2, "--figures-kt"),
]


@pytest.mark.parametrize("keywords, status, says", FAILURES, ids=[f[2] for f in FAILURES])
def test_a_failed_run_raises_run_error_with_the_tools_message_and_status(tmp_path, root, keywords, status, says):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    with pytest.raises(isorates.RunError, match=says) as raised:
        scheme.run(tmp_path, **keywords)
    assert raised.value.status == status and says in raised.value.stderr
    assert isinstance(raised.value, RuntimeError)


def test_ctrl_c_ends_a_run_and_leaves_its_files_as_they_were(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    scheme.run(tmp_path, all_paths=True)
    before = _tree(tmp_path)
    timer = threading.Timer(0.5, _thread.interrupt_main)
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        scheme.run(tmp_path, all_paths=True, uncertainty=1000000)  # minutes of work
    assert time.monotonic() - started < 10
    timer.join()
    assert _tree(tmp_path) == before  # no temporaries left, no file changed
    assert scheme.run(tmp_path, all_paths=True).files
    assert _tree(tmp_path) == before
