"""The command line's physics options from Python: estimates and structure files change the module's
rates exactly as they change the binary's tables; the links carry the binary's provenance; run(),
export() and figures() are the tool itself with its options as keywords, and refuse a keyword that
is no option."""
import csv
import io
import re

import numpy as np
import pytest

import isorates

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")
from conftest import assert_tables_hold, run_binary


def test_estimates_and_structure_move_the_rates_as_in_the_binary(tmp_path, root):
    scheme_file = root / "examples" / "176Lu.sch"
    structure = root / "examples" / "176Lu.structure"
    options = ("--all-paths", "--estimates=systematics", f"--structure={structure}")
    tables = run_binary(tmp_path, scheme_file, *options)
    scheme = isorates.load(scheme_file)
    rates = scheme.rates(kt=np.arange(1.0, 1001.0), excitation=False, estimates="systematics",
                         structure=structure)
    assert_tables_hold(tables, rates)
    plain = scheme.rates(kt=[30.0], excitation=False)
    assert plain.two_step.rate[0] != rates.two_step.rate[29]  # the options do change the rates


@pytest.mark.parametrize("keywords, message", [
    ({"estimates": "guesswork"}, "--estimates=guesswork"),
    ({"estimates": "specified", "lowest_multipole": True}, "--lowest-multipole"),
    ({"structure": "/nonexistent.structure"}, "nonexistent.structure"),
])
def test_bad_physics_options_raise_value_error(root, keywords, message):
    with pytest.raises(ValueError, match=message):
        isorates.load(root / "examples" / "26Al.sch").rates(kt=[30.0], **keywords)


def test_links_are_those_the_binary_lists(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    result = scheme.run(tmp_path, links=True)
    (links_file,) = [p for p in result.files if p.name.endswith("_links.csv")]
    rows = _rows(links_file)
    links = scheme.links()
    assert len(rows) == len(links["rate"])
    for k, row in enumerate(rows):
        assert int(row["link_from_id"]) == links["from_id"][k]
        assert float(row["rate_per_s"]) == links["rate"][k]
        assert row["provenance"] == links["provenance"][k]
    assert {"measured", "estimated"} <= set(links["provenance"])


def test_run_export_and_figures_are_the_tool_with_its_options(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    exported = scheme.export(tmp_path / "e", "csv,winnet", all_paths=True)
    names = {p.name for p in exported.files}
    assert "026Al_effective_rates.csv" in names and "winnet_tabulated_rates.dat" in names
    figures = scheme.figures(tmp_path / "f", render=True)
    assert any(p.suffix == ".png" for p in figures.files) and any(p.suffix == ".py" for p in figures.files)
    with pytest.raises(TypeError, match="unknown option 'all_path'"):
        scheme.run(tmp_path / "g", all_path=True)
    with pytest.raises(RuntimeError, match="--export"):
        scheme.run(tmp_path / "h", export="nonsense")


def _rows(path):
    lines = [line for line in path.read_text().splitlines() if not line.startswith("#")]
    return list(csv.DictReader(io.StringIO("\n".join(lines))))


def test_sensitivities_are_the_binarys_and_each_rate_sums_to_one(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    result = scheme.run(tmp_path, all_paths=True, sensitivity=[30])
    (path,) = [p for p in result.files if p.name.endswith("_sensitivity.csv")]
    rows = _rows(path)
    for method in ("two-step", "all-paths"):
        s = scheme.sensitivities(30.0, method=method)
        assert np.allclose(s.elasticity.sum(axis=1), 1.0, atol=1e-9)
        position = {(int(f), int(t), int(c)): p for p, (f, t, c) in
                    enumerate(zip(s.links["from_id"], s.links["to_id"], s.links["channel"]))}
        compared = 0
        for row in rows:
            if row["method"] != method or row["quantity"] != "transition" or row["link"] != "gamma":
                continue
            # The file names levels by their scheme IDs, as the module does.
            r = next(r for r in range(len(s.rate)) if s.quantity[r] == "transition"
                     and s.from_id[r] == int(row["from_id"]) and s.to_id[r] == int(row["to"]))
            p = position[(int(row["link_from_id"]), int(row["link_to"]), 0)]
            assert float(row["elasticity"]) == s.elasticity[r, p]
            compared += 1
        assert compared > 0


def test_uncertainty_is_the_binarys_at_any_thread_count(tmp_path, root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    result = scheme.run(tmp_path, all_paths=True, uncertainty=20, seed=5)
    (path,) = [p for p in result.files if p.name.endswith("_uncertainty.csv")]
    row = next(r for r in _rows(path) if r["kT_keV"] == "30" and r["method"] == "all-paths"
               and r["quantity"] == "transition" and r["from_id"] == "1" and r["to"] == "2")
    one = scheme.uncertainty(kt=[30.0], samples=20, seed=5, threads=1)
    two = scheme.uncertainty(kt=[30.0], samples=20, seed=5, threads=2)
    assert np.array_equal(one.percentiles, two.percentiles)
    ids = [level.id for level in scheme.levels]
    r = one.find("transition", ids[0], ids[1], method="all-paths")
    expected = [float(row[c]) for c in ("p2_5", "p16", "p50", "p84", "p97_5")]
    assert list(one.percentiles[0, r]) == expected
    assert one.central[0, r] == float(row["rate_per_s"])


@pytest.mark.parametrize("samples", [0, -1, 1000001, 2 ** 40, 2.5, "100", True, None])
def test_a_sample_count_the_binary_refuses_is_refused_before_sampling(root, samples):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    with pytest.raises(ValueError, match=r"samples=.*1 to 1000000"):
        scheme.uncertainty(kt=[30.0], samples=samples)



def test_run_keywords_are_the_binarys_run_options(root):
    """Scheme.run()'s keywords come from the binary's option table: each is an option --help lists
    and a run of one nucleus takes, and the options a run takes that run() leaves to itself (the
    output directory, the modes) are not among them."""
    import subprocess
    from conftest import BINARY
    help_text = subprocess.run([BINARY, "--help"], capture_output=True, text=True, check=True).stdout
    listed = set(re.findall(r"^  --([a-z-]+)", help_text, re.M))
    keywords = {k.replace("_", "-") for k in isorates._RUN_OPTIONS}
    assert keywords <= listed, keywords - listed
    assert {"all-paths", "export", "structure", "uncertainty", "seed", "sensitivity"} <= keywords
    assert not keywords & {"help", "version", "output", "check", "atlas", "import-ripl", "derive-strengths"}
    with pytest.raises(TypeError, match="unknown option"):
        isorates.load(root / "examples" / "26Al.sch").run("unused", output="x")
