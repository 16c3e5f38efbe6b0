"""Scheme.trajectory follows the nucleus in this process as --trajectory does: the same
populations as the binary's file, every nucleus counted at every point, a bad start refused, and
Ctrl-C heard."""
import _thread
import subprocess
import threading
import time as clock

import numpy as np
import pytest

import isorates
from conftest import BINARY


@pytest.fixture(autouse=True)
def _solver(root):
    """A build without SUNDIALS (CVODE) has no trajectories: these tests skip there."""
    try:
        isorates.load(root / "examples" / "26Al.sch").trajectory([0.0, 1.0], [0.1, 0.1])
    except Exception as e:  # noqa: BLE001 - the module's error type for a run that cannot be made
        if "without SUNDIALS" in str(e):
            pytest.skip("built without SUNDIALS (CVODE)")
        raise


def _explosive(root):
    rows = np.loadtxt(root / "examples" / "explosive.trajectory", comments="#", ndmin=2)
    return rows[:, 0], rows[:, 1], rows[:, 2]


def test_every_nucleus_is_counted_and_the_populations_are_the_binarys(tmp_path, root):
    time, t9, rho = _explosive(root)
    scheme = isorates.load(root / "examples" / "26Al.sch")
    path = scheme.trajectory(time, t9, rho)
    assert list(path["levels"]) == [1, 2]
    for name in ("full", "two_step", "all_paths", "equilibrium"):
        d = path[name]
        total = d["populations"].sum(axis=1) + d["excited"] + d["decayed"]
        assert np.allclose(total, 1.0, rtol=0, atol=1e-10), name
    # The binary along the same file: its CSV holds the same full-equation populations.
    (tmp_path / "output").mkdir()
    (tmp_path / "element_symbols.txt").write_bytes((root / "element_symbols.txt").read_bytes())
    (tmp_path / "26Al.sch").write_bytes((root / "examples" / "26Al.sch").read_bytes())
    (tmp_path / "explosive.trajectory").write_bytes((root / "examples" / "explosive.trajectory").read_bytes())
    done = subprocess.run([BINARY, "--trajectory=explosive.trajectory", "26Al.sch"], cwd=tmp_path,
                          capture_output=True)
    assert done.returncode == 0, done.stderr
    (csv_path,) = list((tmp_path / "output").glob("*_trajectory.csv"))
    lines = [line for line in csv_path.read_text().splitlines() if not line.startswith("#")]
    header = lines[0].split(",")
    rows = np.array([[float(x) for x in line.split(",")] for line in lines[1:]])
    assert np.allclose(rows[:, header.index("time_s")], path["time"], rtol=1e-12)
    for k, level in enumerate(path["levels"]):
        for name in ("full", "all_paths"):
            column = rows[:, header.index(f"{name}_level{level}")]
            assert np.allclose(column, path[name]["populations"][:, k], rtol=1e-9, atol=1e-15), (name, level)


def test_a_start_that_is_not_one_and_a_trajectory_that_runs_back_are_refused(root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    with pytest.raises(ValueError, match="start"):
        scheme.trajectory([0.0, 1.0], [1.0, 0.5], start="hot")
    with pytest.raises(ValueError):
        scheme.trajectory([1.0, 0.0], [1.0, 0.5])


def test_ctrl_c_ends_a_trajectory_and_leaves_the_module_working(root):
    scheme = isorates.load(root / "examples" / "180Ta.sch")
    # Every level of 180Ta at 200,000 output points: far more than a second of work.
    time = np.linspace(0.0, 4.0, 200_000)
    t9 = 2.0 * np.exp(-time / 0.5)
    timer = threading.Timer(0.5, _thread.interrupt_main)
    started = clock.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        scheme.trajectory(time, t9)
    assert clock.monotonic() - started < 5
    timer.join()
    assert scheme.trajectory([0.0, 1.0], [0.1, 0.1])["full"]["decayed"].shape == (2,)
