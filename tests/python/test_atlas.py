"""The atlas from Python: the same atlas.csv as the binary's with the same options, its rows
returned as a table."""
import csv
import shutil
import subprocess
import sys

import pytest

import isorates
from conftest import BINARY


@pytest.mark.parametrize("samples", [0, 10])
def test_atlas_rows_are_the_binarys_atlas(tmp_path, root, monkeypatch, samples):
    ripl = root / "tests" / "input" / "ripl"
    shutil.copy(root / "element_symbols.txt", tmp_path)
    band = [f"--uncertainty={samples}", "--seed=4"] if samples else []
    subprocess.run([BINARY, f"--atlas={ripl}", "--output=by_binary", "--nmax=15", "--jobs=2", *band], cwd=tmp_path,
                   check=True, capture_output=True)
    monkeypatch.chdir(tmp_path)
    rows = isorates.atlas(ripl, "by_module", nmax=15, jobs=2, uncertainty=samples, seed=4)
    assert (tmp_path / "by_module" / "atlas.csv").read_bytes() == (tmp_path / "by_binary" / "atlas.csv").read_bytes()
    with open(tmp_path / "by_binary" / "atlas.csv", newline="") as f:
        expected = list(csv.DictReader(line for line in f if not line.startswith("#")))
    if "pandas" in sys.modules or _has_pandas():
        rows = rows.to_dict("records")
    assert [r["nuclide"] for r in rows] == [r["nuclide"] for r in expected]
    assert [r["Z"] for r in rows] == [int(r["Z"]) for r in expected]
    assert [r["isomer_keV"] for r in rows] == [float(r["isomer_keV"]) for r in expected]


def _has_pandas():
    try:
        import pandas  # noqa: F401
    except ImportError:
        return False
    return True


def test_atlas_without_element_symbols_says_what_to_do(tmp_path, root, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="element_symbols.txt is not in the working directory"):
        isorates.atlas(root / "tests" / "input" / "ripl", "out")
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("min_half_life", [0.0, -1.0, float("nan"), float("inf")])
def test_atlas_refuses_a_time_cut_that_is_not_a_finite_positive_time(tmp_path, root, monkeypatch, min_half_life):
    shutil.copy(root / "element_symbols.txt", tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match="min_half_life"):
        isorates.atlas(root / "tests" / "input" / "ripl", "out", nmax=15, jobs=2, min_half_life=min_half_life)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["element_symbols.txt"]


@pytest.mark.parametrize("samples", [-1, 1000001, 2 ** 40, 2.5])
def test_atlas_refuses_a_sample_count_the_binary_refuses(tmp_path, root, monkeypatch, samples):
    shutil.copy(root / "element_symbols.txt", tmp_path)
    monkeypatch.chdir(tmp_path)
    with pytest.raises(ValueError, match=r"uncertainty=.*1 to 1000000"):
        isorates.atlas(root / "tests" / "input" / "ripl", "out", nmax=15, jobs=2, uncertainty=samples)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["element_symbols.txt"]
