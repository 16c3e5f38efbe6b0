"""The module's rates are the tool's: at integer kT every row of every table the binary writes
(both methods) is the module's doubles formatted by the tables' own row formatting.

"Bit for bit" here: a field holds 17 significant digits, correctly rounded, which names one double
only; equal fields therefore mean equal doubles. The fields are also read back and compared as
numbers, so a table that printed a wrong value the same way would not pass unnoticed."""
import re

import numpy as np
import pytest

import isorates
from conftest import run_binary, table_of


@pytest.mark.parametrize("example", ["26Al", "85Kr", "176Lu"])
def test_every_table_row_is_the_modules_double(tmp_path, root, example):
    scheme_file = root / "examples" / f"{example}.sch"
    tables = run_binary(tmp_path, scheme_file, "--all-paths")
    assert len(tables) >= 6
    kt = np.arange(1.0, 1001.0)
    rates = isorates.load(scheme_file).rates(kt=kt, all_paths=True, excitation=False)
    position = {level_id: k for k, level_id in enumerate(rates.levels)}
    index_to_id = list(rates.all_levels)
    product_channels = {}  # the file names give the product as "026Mg"
    for c, product in enumerate(rates.channel_products):
        mass, symbol = re.match(r"(\d+)(.*)", product).groups()
        product_channels.setdefault(f"{int(mass):03d}{symbol}", []).append(c)
    for name, text in tables.items():
        kind, level, target, method = table_of(name)
        m = rates if method == "wk" else rates.all_paths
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


def test_t9_grid_is_the_kt_grid_scaled(root):
    scheme = isorates.load(root / "examples" / "26Al.sch")
    t9 = np.array([0.1, 0.5, 1.0, 3.0])
    by_t9 = scheme.rates(t9=t9, excitation=False)
    by_kt = scheme.rates(kt=t9 * isorates.kt_per_t9, excitation=False)
    assert np.array_equal(by_t9.kt, by_kt.kt)
    assert np.array_equal(by_t9.transition, by_kt.transition)
    assert np.allclose(by_t9.t9, t9)
