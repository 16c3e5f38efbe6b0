"""The command line's physics options from Python: estimates and structure files change the module's
rates exactly as they change the binary's tables; the links carry the binary's provenance; run(),
export() and figures() are the tool itself with its options as keywords, and refuse a keyword that
is no option."""
import csv
import io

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
    rates = scheme.rates(kt=np.arange(1.0, 1001.0), all_paths=True, excitation=False, estimates="systematics",
                         structure=structure)
    assert_tables_hold(tables, rates)
    plain = scheme.rates(kt=[30.0], excitation=False)
    assert plain.rate[0] != rates.rate[29]  # the options do change the rates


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
    rows = list(csv.DictReader(io.StringIO(links_file.read_text())))
    links = scheme.links()
    assert len(rows) == len(links["rate"])
    ids = [level.id for level in scheme.levels]
    for k, row in enumerate(rows):
        assert ids[int(row["from"]) - 1] == links["from_id"][k]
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
