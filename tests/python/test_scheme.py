"""Schemes as objects: read by the tool's reader, written back to a file that the binary reads to
the same network, changed in memory exactly as the same change in a file, and refused (ValueError
naming the level, the scheme left as it was) when a change would make the tool stop or warn."""
import warnings

import numpy as np
import pytest

import isorates
from conftest import assert_tables_hold, run_binary


@pytest.mark.parametrize("example", ["26Al", "176Lu"])
def test_written_scheme_gives_the_binary_the_same_tables(tmp_path, root, example):
    original = root / "examples" / f"{example}.sch"
    written = tmp_path / f"{example}.sch"
    isorates.load(original).save(written)
    assert run_binary(tmp_path / "written", written, "--all-paths") == \
        run_binary(tmp_path / "original", original, "--all-paths")


def test_change_in_memory_is_the_same_change_in_the_file(tmp_path, root):
    text = (root / "examples" / "26Al.sch").read_text()
    # Level 5 (1759 keV) decays to level 4 with weight 0.0196 and to level 3 with 0.98: make the
    # branch to level 4 as strong as the other, in the file and in memory.
    line = "0 4 1.960980e-02   # gamma Eg=701.3keV ICC=0 (Pe)"
    assert text.count(line) == 1
    changed_file = tmp_path / "26Al.sch"
    changed_file.write_text(text.replace(line, "0 4 9.803902e-01"))
    tables = run_binary(tmp_path / "run", changed_file, "--all-paths")

    scheme = isorates.parse(text, "26Al.sch")
    kt = np.arange(1.0, 1001.0)
    before = scheme.rates(kt=kt, excitation=False)
    scheme.set_gamma(5, 4, 9.803902e-01)
    after = scheme.rates(kt=kt, excitation=False)
    assert_tables_hold(tables, after)
    assert scheme.level(5).gammas == {4: 9.803902e-01, 3: 9.803902e-01}
    assert not np.array_equal(before.transition, after.transition)  # the rate moved


def test_free_format_features_are_read_as_the_tool_reads_them():
    # Commas, a slash (the weight left as the previous record gave it) and a record's values
    # over two lines.
    text = "13,13,1\n1\n2 -1 1 0.0\n2\n1 0.0 5 1 2.263e13 1\n1 2 1.0\n2 228.305 0 1\n6.346 2\n0 1 0.25\n1 2 /\n"
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        scheme = isorates.parse(text)
    assert (scheme.z, scheme.n, scheme.time_cut) == (13, 13, 1.0)
    assert scheme.level(2).half_life == 6.346
    assert scheme.level(2).gammas == {1: 0.25} and scheme.level(2).decays == {2: 0.25}
    again = isorates.parse(scheme.to_text())
    assert again.to_text() == scheme.to_text()


def test_level_changes_are_read_back_and_written():
    text = "13 13 1\n1\n2 -1 1 0.0\n2\n1 0.0 5 1 2.263e13 1\n1 2 1.0\n2 228.305 0 1 6.346 1\n1 2 1.0\n"
    scheme = isorates.parse(text)
    scheme.set_level(2, energy=300.5, half_life=2.5)
    scheme.level(2).spin = 1
    scheme.level(2).set_gamma(1, 0.5)
    assert "2 300.5 1.0 1.0 2.5 2" in scheme.to_text()
    assert isorates.parse(scheme.to_text()).level(2).gammas == {1: 0.5}
    scheme.set_level(2, estimate_half_life=True)
    assert scheme.level(2).half_life is None and "2 300.5 1.0 1.0 -1.0 2" in scheme.to_text()
    scheme.remove_gamma(2, 1)
    assert scheme.level(2).gammas == {}
    # A second channel, beta- decay (dZ = +1, dN = -1) to 26Si, with a decay of level 2 through it.
    scheme.add_channel(3, 1, -1, 4.0)
    scheme.set_decay(2, 3, 0.25)
    scheme.set_channel(3, energy=5.0)
    again = isorates.parse(scheme.to_text())
    assert [(c.id, c.dz, c.dn, c.energy) for c in again.channels] == [(2, -1, 1, 0.0), (3, 1, -1, 5.0)]
    assert again.level(2).decays == {2: 1.0, 3: 0.25}
    assert again.rates(kt=[30.0]).channel_products == ["26Mg", "26Si"]


TWO_LEVELS = "13 13 1\n1\n2 -1 1 0.0\n3\n1 0.0 5 1 2.263e13 1\n1 2 1.0\n2 228.305 0 1 6.346 1\n1 2 1.0\n" \
             "3 416.852 3 1 1.2e-9 1\n0 1 1.0\n"


@pytest.mark.parametrize("change, says", [
    (lambda s: s.set_level(3, energy=100.0), "not above level 2"),          # the reader stops
    (lambda s: s.set_level(3, spin=-1), "spin -1 of level ID 3"),            # the reader warns
    (lambda s: s.set_level(3, parity=0), "parity 0 of level ID 3"),
    (lambda s: s.set_gamma(3, 2, -0.5), "weight -0.5 of level ID 3"),
    (lambda s: s.set_gamma(3, 2, float("nan")), "weight nan of level ID 3"),
    (lambda s: s.set_level(3, energy=float("nan")), "level ID 3: energy nan"),  # beyond the reader
    (lambda s: s.set_level(3, half_life=-5), "level ID 3: half-life -5"),
    (lambda s: s.set_level(3, spin="3"), "level ID 3: spin must be a number"),
    (lambda s: s.set_gamma(2, 3, 0.5), "level ID 2: a gamma goes to a level listed before it"),
    (lambda s: s.set_decay(3, 7, 0.5), "level ID 3: no decay channel of reaction ID 7"),
    (lambda s: s.remove_gamma(3, 2), "level ID 3: has no gamma to 2"),
    (lambda s: s.set_level(9, energy=1.0), "no level ID 9"),
    (lambda s: s.set_time_cut(-1), "isomer time cut"),
    (lambda s: s.add_channel(0, -1, 1), "Reaction-ID must not be 0|reaction ID 0"),
    (lambda s: s.add_channel(2, 1, -1), "not unique|already used"),
    (lambda s: s.set_channel(5, dz=1), "no decay channel of reaction ID 5"),
])
def test_bad_change_is_refused_and_leaves_the_scheme(change, says):
    scheme = isorates.parse(TWO_LEVELS)
    before = scheme.to_text()
    with pytest.raises(ValueError, match=says.replace("(", r"\(")):
        change(scheme)
    assert scheme.to_text() == before


def test_not_strict_makes_a_change_the_reader_warns_about_with_a_warning():
    scheme = isorates.parse(TWO_LEVELS, strict=False)
    with pytest.warns(isorates.IsoratesWarning, match="parity 0 of level ID 3"):
        scheme.set_level(3, parity=0)
    assert scheme.level(3).parity == 0


@pytest.mark.parametrize("text, says", [
    ("13 13 1\n1\n2 -1 1 0.0\n1\n1 0.0 5 1 2.2e13 1\n1 9 1.0\n", "Reaction-ID 9|reaction ID 9"),
    ("13 13 1\n1\n2 -1 1 0.0\n2\n1 0.0 5 1 2.2e13 1\n1 2 1.0\n", "line"),   # a level missing
    ("13 13 x\n", "line 1"),
])
def test_a_text_the_tool_refuses_raises_value_error(text, says):
    with pytest.raises(ValueError, match=says):
        isorates.parse(text)


def test_ripl_import_is_the_importers_scheme(tmp_path, root):
    import subprocess
    from conftest import BINARY
    ripl = root / "tests" / "input" / "ripl" / "z036.dat"
    done = subprocess.run([BINARY, f"--import-ripl={ripl}", "--nuclide=85Kr", "--nmax=12", "--time-cut=10"],
                          capture_output=True, text=True, check=True)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        scheme = isorates.import_ripl(ripl, "85kr", nmax=12, time_cut=10)
        from_binary = isorates.parse(done.stdout)
    assert scheme.ripl["nuclide"] == "85Kr" and len(scheme.levels) == 12
    assert scheme.to_text() == from_binary.to_text()
    assert scheme.time_cut == 10
    with pytest.raises(ValueError, match="86Xx|not"):
        isorates.import_ripl(ripl, "86Xx")


@pytest.mark.parametrize("time_cut", [0.0, -1.0, float("nan"), float("inf"), -float("inf")])
def test_ripl_import_refuses_a_time_cut_that_is_not_a_finite_positive_time(root, time_cut):
    with pytest.raises(ValueError, match="time_cut"):
        isorates.import_ripl(root / "tests" / "input" / "ripl" / "z036.dat", "85Kr", nmax=12, time_cut=time_cut)
