"""Fixtures of the Python module's tests: the tool's binary, the repository and runs of the binary
in a directory of their own. ctest sets ISORATES_BINARY, ISORATES_SOURCE_DIR, ISORATES_BUILD_DIR and
PYTHONPATH (the package in the build tree)."""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(os.environ.get("ISORATES_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
BINARY = os.environ.get("ISORATES_BINARY", str(ROOT / "build" / "isorates"))


@pytest.fixture
def root():
    return ROOT


def run_binary(workdir, scheme, *options):
    """Runs the binary on `scheme` in `workdir`; returns {file name: text} of its output tables."""
    workdir = pathlib.Path(workdir)
    workdir.mkdir(parents=True, exist_ok=True)
    shutil.copy(ROOT / "element_symbols.txt", workdir)
    (workdir / "output").mkdir(exist_ok=True)
    done = subprocess.run([BINARY, str(scheme), *options], cwd=workdir, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return {p.name: p.read_text() for p in (workdir / "output").glob("*.dat")}


TABLE = re.compile(r"_level_(\d+)_to_(?:level_(\d+)|(\d+[A-Za-z]+))_effective_(transition|decay)_(wk|allpaths)\.dat$")


def table_of(name):
    """(kind, level index, target index or product, method) of a rate table's file name; the
    nucleus table gives ("nucleus", None, None, method)."""
    m = TABLE.search(name)
    if m:
        level, to_level, product, kind, method = m.groups()
        return kind, int(level), int(to_level) if to_level else product, method
    m = re.search(r"_effective_lifetime_(wk|allpaths)\.dat$", name)
    assert m, name
    return "nucleus", None, None, m.group(1)
