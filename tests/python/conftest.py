"""Fixtures of the Python module's tests: the tool's binary, the repository and runs of the binary
in a directory of their own. ctest sets ISORATES_BINARY, ISORATES_SOURCE_DIR, ISORATES_BUILD_DIR and
PYTHONPATH (the package in the build tree)."""
import os
import pathlib
import re
import shutil
import subprocess

import numpy as np

import pytest

import isorates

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


def assert_tables_hold(tables, rates):
    """Every row of every rate table (the binary's, both methods) is rates' doubles at integer kT
    1..1000 as the tables format a row: equal 17-digit fields name equal doubles. The fields are
    also read back as numbers."""
    kt = rates.kt
    assert np.array_equal(kt, np.arange(1.0, 1001.0))
    position = {level_id: k for k, level_id in enumerate(rates.levels)}
    index_to_id = list(rates.all_levels)  # the file names number the levels in file order
    product_channels = {}  # the file names give the product as "026Mg"
    for c, product in enumerate(rates.channel_products):
        mass, symbol = re.match(r"(\d+)(.*)", product).groups()
        product_channels.setdefault(f"{int(mass):03d}{symbol}", []).append(c)
    for name, text in tables.items():
        kind, level, target, method = table_of(name)
        m = rates.two_step if method == "wk" else rates.all_paths
        if kind == "nucleus":
            columns = [m.rate, m.half_life, m.slow, m.fast]
        else:
            a = position[index_to_id[level - 1]]
            if kind == "transition":
                columns = [m.transition[:, a, position[index_to_id[target - 1]]]]
            else:
                (c,) = product_channels[target]
                columns = [m.decay[:, a, c]]
        lines = text.splitlines()[1:]
        assert len(lines) == len(kt), name
        for k, line in enumerate(lines):
            expected = isorates.format_row([kt[k]] + [float(col[k]) for col in columns])
            assert line == expected, f"{name}, kT = {kt[k]}"
            read_back = [float(field) for field in line.replace("E", "e").split()[1:]]
            assert read_back == [float(col[k]) for col in columns], f"{name}, kT = {kt[k]}"
