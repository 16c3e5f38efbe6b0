"""The module's words say what its numbers are: .rate and .transition are the exact rates over all
paths and the two-step rates stand under their own name; one temperature in gives no kT axis
out; a temperature outside the tool's 1..1000 keV is refused in Python's terms; the nucleus is
told from level ID 0; methods are "two-step" and "all-paths"; the results become DataFrames."""
import sys
import types

import numpy as np
import pytest

import isorates

pytestmark = pytest.mark.filterwarnings("ignore::isorates.IsoratesWarning")

# Level IDs 0 (ground), 1 (6.3 s, long-lived) and 2 (short-lived, a gamma to each).
LEVEL_ZERO = ("13 13 1\n1\n2 -1 1 0.0\n3\n0 0.0 5 1 2.263e13 1\n1 2 1.0\n1 228.305 0 1 6.346 1\n1 2 1.0\n"
              "2 416.852 3 1 1.2e-9 2\n0 0 0.5\n0 1 0.5\n")


def test_rate_and_transition_are_the_exact_rates_and_two_step_is_named(root):
    # 26Al at 70 keV: the two-step nucleus rate is far from the exact one.
    r = isorates.load(root / "examples" / "26Al.sch").rates(kt=[30.0, 70.0])
    for name in ("transition", "decay", "rate", "half_life", "slow", "fast"):
        assert np.array_equal(getattr(r, name), getattr(r.all_paths, name)), name
    assert r.two_step.rate[1] < 1e-3 * r.rate[1]
    assert (r.method, r.two_step.method) == ("all-paths", "two-step")
    with pytest.raises(TypeError, match="two-step"):
        isorates.load(root / "examples" / "26Al.sch").rates(kt=[30.0], all_paths=True)


@pytest.mark.parametrize("given", [{"kt": 30.0}, {"kt": np.float64(30.0)}, {"t9": 30.0 / isorates.kt_per_t9}])
def test_one_temperature_in_gives_no_kt_axis_out(root, given):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    one = scheme.rates(**given)
    grid = scheme.rates(kt=[one.kt])
    assert one.transition.shape == (2, 2) and one.decay.shape == (2, 1) and one.excitation.ndim == 2
    assert isinstance(one.rate, float) and isinstance(one.kt, float) and isinstance(one.two_step.half_life, float)
    assert np.array_equal(one.transition, grid.transition[0]) and one.two_step.rate == grid.two_step.rate[0]
    assert grid.transition.shape == (1, 2, 2)  # a list of one keeps its axis


@pytest.mark.parametrize("call", [
    lambda s: s.rates(kt=0.0), lambda s: s.rates(kt=[10.0, 1000.5]), lambda s: s.rates(kt=float("nan")),
    lambda s: s.rates(kt=-5.0), lambda s: s.rates(t9=20.0), lambda s: s.rates(kt=0.99),
    lambda s: s.sensitivities(2000.0), lambda s: s.uncertainty(kt=[float("inf")], samples=10),
])
def test_a_temperature_outside_the_tools_range_is_refused_in_pythons_terms(root, call):
    with pytest.raises(ValueError, match=r"outside the tool's temperatures, kT from 1 to 1000 keV") as raised:
        call(isorates.load(root / "examples" / "26Al.sch"))
    assert "E+" not in str(raised.value) and "E-" not in str(raised.value)  # no table format


def test_the_nucleus_is_told_from_level_id_zero():
    scheme = isorates.parse(LEVEL_ZERO)
    sens = scheme.sensitivities(30.0)
    band = scheme.uncertainty(kt=30.0, samples=10)
    for labels in (sens, band):
        nucleus, up = labels.find("nucleus"), labels.find("transition", 0, 1)
        assert nucleus != up
        assert (labels.from_id[nucleus], labels.to_id[nucleus], labels.channel[nucleus]) == (None, None, None)
        assert (labels.from_id[up], labels.from_energy[up], labels.to_energy[up]) == (0, 0.0, 228.305)
        decay = labels.find("decay", 0, channel=2)  # the reaction ID of the file, not a channel number
        assert labels.to_id[decay] is None
    assert set(band.method) == {"two-step", "all-paths"} and sens.method == "all-paths"
    assert band.find("nucleus", channel=2, method="two-step") != band.find("nucleus", channel=2)
    assert scheme.sensitivities(30.0, method="two-step").method == "two-step"
    with pytest.raises(ValueError, match="method='standard'"):
        scheme.sensitivities(30.0, method="standard")
    links = scheme.links()
    assert set(links["channel"]) == {0, 2} and 0 in set(links["from_id"])


class _FakePandas(types.ModuleType):
    """Stands in for pandas: a DataFrame is its dict of columns."""

    def __init__(self):
        super().__init__("pandas")
        self.DataFrame = lambda columns: {k: list(v) for k, v in columns.items()}


def _frames(scheme):
    rates = scheme.rates(kt=[10.0, 30.0])
    return {"Rates": (rates, rates), "Sensitivities": (scheme.sensitivities(30.0), None),
            "Links": (scheme.links(), None), "Uncertainty": (scheme.uncertainty(kt=[10.0, 30.0], samples=10), None)}


def test_to_dataframe_gives_one_row_per_number_and_says_when_pandas_is_missing(root, monkeypatch):
    scheme = isorates.parse(LEVEL_ZERO)
    frames = _frames(scheme)
    monkeypatch.setitem(sys.modules, "pandas", None)  # not installed
    for name, (obj, _) in frames.items():
        with pytest.raises(ImportError, match=f"{name}.to_dataframe\\(\\) needs pandas"):
            obj.to_dataframe()
    monkeypatch.setitem(sys.modules, "pandas", _FakePandas())
    rates, sens, links, band = (frames[n][0] for n in ("Rates", "Sensitivities", "Links", "Uncertainty"))
    table = rates.to_dataframe()
    rows = list(zip(*(table[c] for c in ("kT_keV", "method", "quantity", "from_id", "to_id", "channel", "rate"))))
    assert (30.0, "all-paths", "nucleus", None, None, None, rates.rate[1]) in rows
    assert (10.0, "two-step", "transition", 1, 0, None, rates.two_step.transition[0, 1, 0]) in rows
    assert len(rows) == 2 * 2 * (2 + 2 + 1)  # kT x methods x (transitions, decays, nucleus)
    s = sens.to_dataframe()
    assert len(s["elasticity"]) == sens.elasticity.size
    nucleus = [e for e, q in zip(s["elasticity"], s["quantity"]) if q == "nucleus"]
    assert sum(nucleus) == pytest.approx(1.0, abs=1e-9)
    assert links.to_dataframe()["from_id"] == list(links["from_id"])
    b = band.to_dataframe()
    assert b["p50"] == list(band.percentiles[:, :, 2].reshape(-1)) and len(b["method"]) == band.central.size
