"""The module's rates are the tool's: at integer kT every row of every table the binary writes
(both methods) is the module's doubles formatted by the tables' own row formatting.

"Bit for bit" here: a field holds 17 significant digits, correctly rounded, which names one double
only; equal fields therefore mean equal doubles. The fields are also read back and compared as
numbers, so a table that printed a wrong value the same way would not pass unnoticed."""
import numpy as np
import pytest

import isorates
from conftest import assert_tables_hold, run_binary


@pytest.mark.parametrize("example", ["26Al", "85Kr", "176Lu"])
def test_every_table_row_is_the_modules_double(tmp_path, root, example):
    scheme_file = root / "examples" / f"{example}.sch"
    tables = run_binary(tmp_path, scheme_file, "--all-paths")
    assert len(tables) >= 6
    rates = isorates.load(scheme_file).rates(kt=np.arange(1.0, 1001.0), excitation=False)
    assert_tables_hold(tables, rates)


def test_t9_grid_is_the_kt_grid_scaled(root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    t9 = np.array([0.1, 0.5, 1.0, 3.0])
    by_t9 = scheme.rates(t9=t9, excitation=False)
    by_kt = scheme.rates(kt=t9 * isorates.kt_per_t9, excitation=False)
    assert np.array_equal(by_t9.kt, by_kt.kt)
    assert np.array_equal(by_t9.transition, by_kt.transition)
    assert np.allclose(by_t9.t9, t9)


def test_all_paths_rates_obey_detailed_balance_and_excitation_its_boltzmann_factor(root):
    scheme = isorates.load(root / "examples" / "176Lu.sch")
    kt = np.array([5.0, 20.0, 60.0, 300.0])
    rates = scheme.rates(kt=kt)
    # Effective rates over all paths between the two long-lived levels: up / down = g2/g1 exp(-dE/kT).
    (e1, e2), (j1, j2) = rates.level_energy, [scheme.level(i).spin for i in rates.levels]
    up, down = rates.all_paths.transition[:, 0, 1], rates.all_paths.transition[:, 1, 0]
    expected = (2 * j2 + 1) / (2 * j1 + 1) * np.exp(-(e2 - e1) / kt)
    assert np.allclose(up / down, expected, rtol=1e-9)
    # Thermal excitation of one pair at two temperatures: the ratio is a Boltzmann factor alone.
    energies = np.array([scheme.level(i).energy for i in rates.all_levels])
    x = rates.excitation
    assert np.all(np.tril(x[0]) == 0)  # only upward rates
    i, j = np.argwhere(x[0] > 1e-300)[0]
    ratio = x[1, i, j] / x[2, i, j]
    assert ratio == pytest.approx(np.exp((energies[j] - energies[i]) * (1 / kt[2] - 1 / kt[1])), rel=1e-12)


def test_a_grid_whose_excitation_rates_would_not_fit_is_refused_before_computing(root):
    scheme = isorates.load(root / "examples" / "176Lu.sch")
    kt = np.linspace(1.0, 1000.0, 30000)  # 30000 x 80 x 80 doubles: 1.4 GiB
    with pytest.raises(ValueError, match="excitation=False"):
        scheme.rates(kt=kt)
    assert scheme.rates(kt=kt, excitation=False).transition.shape == (30000, 2, 2)
