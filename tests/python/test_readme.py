"""The Python session of docs/python.md runs as written, from the repository's root (here: a
directory that shows the repository's tests/ and examples/), and does what it says."""
import os
import re
import subprocess
import sys

import isorates


def test_readme_session_runs_as_written(tmp_path, root):
    readme = (root / "docs" / "python.md").read_text()
    section = readme[readme.index("## From Python"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    for name in ("tests", "examples"):
        os.symlink(root / name, tmp_path / name)
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True,
                          env=dict(os.environ, MPLBACKEND="Agg"))
    assert done.returncode == 0, done.stderr
    assert (tmp_path / "85Kr_rates.png").stat().st_size > 10000
    # The rate moves as the session says: up at 30 keV, down by about a quarter from 40 keV on.
    ratios = [float(x) for x in re.search(r"\[([^\]]*)\]\s*$", done.stdout.strip(), re.S).group(1).split()]
    assert len(ratios) == 10 and 1.01 < ratios[2] < 1.03
    assert all(0.7 < r < 0.8 for r in ratios[3:])
    # The links of the rate are named with their provenance.
    assert re.search(r"\(\d+, \d+, [-0-9.e]+, '(measured|estimated|half-life-estimated)'\)", done.stdout)
    changed = isorates.load(tmp_path / "85Kr_changed.sch")
    assert changed.level(7).gammas[4] == 0.5
