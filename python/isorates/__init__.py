"""Effective stellar rates of nuclear isomers, from Python.

The same engine as the ``isorates`` command-line tool, linked into this module: level schemes are
read and checked by the tool's own reader, the rates come from its kernel (the exact rates over all
paths, and the two-step rates under that name), and at the same kT every number is the one the
tool writes into its tables. ``Scheme.run`` runs the tool itself in this process.

    >>> import isorates, numpy as np
    >>> s = isorates.load("examples/26Al.sch")
    >>> r = s.rates(kt=np.arange(10.0, 101.0, 10.0))
    >>> r.transition.shape            # (kT, from, to) between the long-lived levels, all paths
    (10, 2, 2)
    >>> s.rates(kt=30.0).transition.shape   # one temperature in: no kT axis out
    (2, 2)

A scheme is a list of records as in the file: the nucleus (Z, N, isomer time cut), the decay
channels (ID, dZ, dN, energy) and the levels (ID, energy in keV, spin, parity, half-life in s,
then gamma records to lower levels and decay records through channels, each with its weight).
Every change goes through the reader again: a change that makes the tool stop raises ValueError
with the reader's message (naming the level), and anything the reader warns about becomes an
:class:`IsoratesWarning`.
"""

import copy as _copy
import csv as _csv
import math as _math
import os as _os
import warnings as _warnings

import numpy as _np

from . import _isorates
from ._isorates import format_real, format_row

__all__ = ["Scheme", "Level", "Channel", "Rates", "MethodRates", "RunResult", "RunError", "Links", "Trajectory", "Sensitivities",
           "Uncertainty", "IsoratesWarning", "load", "parse", "import_ripl", "atlas", "format_real", "format_row",
           "tool_path", "ELEMENT_SYMBOLS", "kt_per_t9", "KT_RANGE"]

#: keV per GK: kT = T9 x kt_per_t9.
kt_per_t9 = _isorates.kt_per_t9

#: The temperatures the tool computes (keV), as its tables: kT from 1 to 1000 keV.
KT_RANGE = (1.0, 1000.0)

#: The two methods, by the words of the files.
_METHODS = ("two-step", "all-paths")


def _temperatures(kt, t9):
    """The kT grid (keV) of ``kt`` or ``t9`` (GK), and whether one number was given."""
    if (kt is None) == (t9 is None):
        raise ValueError("give the temperatures as kt (keV) or as t9 (GK), one of them")
    given = _np.asarray(kt if t9 is None else t9, dtype=float)
    if given.ndim > 1:
        raise ValueError("the temperatures must be a number or a one-dimensional array")
    grid = _np.atleast_1d(given)
    kts = grid if t9 is None else grid * kt_per_t9
    low, high = KT_RANGE
    bad = ~((kts >= low) & (kts <= high))  # a NaN is bad too
    if bad.any():
        k = int(_np.argmax(bad))
        what = f"kt={float(grid[k])!r} keV" if t9 is None else f"t9={float(grid[k])!r} GK (kT = {float(kts[k])!r} keV)"
        raise ValueError(f"{what} is outside the tool's temperatures, kT from {low:g} to {high:g} keV "
                         f"(T9 {low / kt_per_t9:.4g} to {high / kt_per_t9:.4g}): the level scheme and its "
                         "estimates are not meant for other temperatures")
    return kts, given.ndim == 0


def _method(method):
    if method not in _METHODS:
        raise ValueError(f"method={method!r}: give \"all-paths\" (the exact rates) or \"two-step\"")
    return method


def _no_all_paths(function, all_paths):
    if all_paths is not None:
        raise TypeError(f"{function}() takes no all_paths: it computes the exact all-paths rates and the two-step "
                        "ones under their own name; choose with method=\"all-paths\" or \"two-step\" where a "
                        "method is chosen")


def _pandas(what):
    try:
        import pandas
    except ImportError:
        raise ImportError(f"{what}.to_dataframe() needs pandas, which is not installed for this Python: install "
                          "it (pip install pandas, or Debian's python3-pandas); the same numbers are here as "
                          "numpy arrays without it") from None
    return pandas


class IsoratesWarning(UserWarning):
    """What the level-scheme reader warns about (a slip the tool would go on with)."""


#: The element symbols the package carries (the tool's element_symbols.txt).
ELEMENT_SYMBOLS = _os.path.join(_os.path.dirname(__file__), "element_symbols.txt")


def _element_symbols():
    symbols = {0: "NN"}
    try:
        with open(ELEMENT_SYMBOLS, encoding="latin-1") as f:
            for z, line in enumerate(f, start=1):
                if line.strip():
                    symbols[z] = line.split()[0]
    except OSError:
        pass
    return symbols


_SYMBOLS = _element_symbols()


def _nuclide_label(z, n):
    return f"{z + n}{_SYMBOLS.get(z, 'Z=%d' % z)}"


def _jpi(spin, parity):
    j = f"{int(spin)}" if float(spin).is_integer() else f"{int(round(2 * spin))}/2"
    return j + ("+" if parity > 0 else "-" if parity < 0 else "?")


def _number(value):
    """A value as the scheme text gives it: integers plain, reals by the shortest exact repr."""
    if isinstance(value, (int, _np.integer)) and not isinstance(value, bool):
        return str(int(value))
    return repr(float(value))


class Channel:
    """A decay channel record: reaction ID, change of Z and N, energy (read-only view)."""

    __slots__ = ("id", "dz", "dn", "energy")

    def __init__(self, id, dz, dn, energy):
        self.id, self.dz, self.dn, self.energy = id, dz, dn, energy

    def __repr__(self):
        return f"Channel(id={self.id}, dz={self.dz}, dn={self.dn}, energy={self.energy!r})"


class Level:
    """One level of a :class:`Scheme`, by its ID. Setting energy, spin, parity or half_life changes
    the scheme (checked by the reader; ValueError when it would stop the tool). ``half_life`` is
    None when the file gives none (written as -1: estimated from the gamma rates)."""

    __slots__ = ("_scheme", "id")

    def __init__(self, scheme, level_id):
        self._scheme, self.id = scheme, level_id

    def _record(self):
        return self._scheme._level_record(self.id)

    def _get(name):
        return property(lambda self: self._record()[name],
                        lambda self, value: self._scheme.set_level(self.id, **{name: value}),
                        doc=f"The level's {name.replace('_', '-')} (settable).")

    energy = _get("energy")
    spin = _get("spin")
    parity = _get("parity")
    half_life = _get("half_life")
    del _get

    @property
    def gammas(self):
        """{target level ID: weight} of the gamma records, in file order (a copy)."""
        return {t: w for k, t, w, _ in self._record()["records"] if k == 0}

    @property
    def decays(self):
        """{reaction ID: weight} of the decay records, in file order (a copy)."""
        return {t: w for k, t, w, _ in self._record()["records"] if k == 1}

    @property
    def jpi(self):
        """Spin and parity as physicists write them ("5+", "11/2-")."""
        return _jpi(self.spin, self.parity)

    def set_gamma(self, target, weight):
        """Sets (or adds) the weight of the gamma to level ``target``."""
        self._scheme.set_gamma(self.id, target, weight)

    def set_decay(self, channel, weight):
        """Sets (or adds) the weight of the decay through reaction ID ``channel``."""
        self._scheme.set_decay(self.id, channel, weight)

    def __repr__(self):
        r = self._record()
        return (f"Level(id={self.id}, energy={r['energy']!r}, {self.jpi}, half_life={r['half_life']!r}, "
                f"gammas={self.gammas}, decays={self.decays})")


class Scheme:
    """A level scheme in memory, as the records of a scheme file. Make one with :func:`load`,
    :func:`parse` or :func:`import_ripl`; read and change its levels, gammas and decays; compute
    its rates (:meth:`rates`) or write it back (:meth:`to_text`, :meth:`save`): the tool reads the
    written text to the same network."""

    def __init__(self, text, source="<scheme>", *, strict=True):
        """Reads ``text`` as the tool reads a scheme file named ``source``. What the reader warns
        about in the text becomes an IsoratesWarning. ``strict``: a later change that the reader
        warns about is refused (ValueError with the warning) instead of made with a warning."""
        self.source = source
        self.strict = strict
        self._read_records(text)
        # The reader's verdict on the file as given; the records must give the very same network.
        network = _isorates.Network(text, source)
        self._warn(network.levels()["warnings"], [])
        self._warnings = network.levels()["warnings"]
        if network.fingerprint() != self._network().fingerprint():
            raise ValueError(f"{source}: the records could not be taken over exactly (the file uses a "
                             "free-format feature across records); give each record its values on one line")

    # --- reading -----------------------------------------------------------------------------
    def _read_records(self, text):
        reader = _isorates.StatementReader(self.source, text)
        lines = text.split("\n")

        def comment(values, first, last):
            if first != last or not 1 <= first <= len(lines):
                return ""
            line = lines[first - 1].rstrip("\r")
            words = line.split(None, values)
            if len(words) <= values or any(c in " ".join(words[:values]) for c in ",/*'\""):
                return ""
            return words[values].strip()

        def read(kinds, previous, names):
            values, given, first, last = reader.read(kinds, [float(p) for p in previous], names)
            return values, comment(len(kinds), first, last)

        (z, n, time_cut), self.title = read("iir", [0, 0, 0.0], ["proton number", "neutron number",
                                                                 "isomer time cut"])
        self.z, self.n, self.time_cut = z, n, time_cut
        (count,), note = read("i", [0], ["number of reaction types"])
        self._count_comments = {"channels": note}
        self._channels = []
        previous = [0, 0, 0, 0.0]
        for _ in range(max(count, 0)):
            previous, note = read("iiir", previous, ["reaction ID", "change of proton number",
                                                    "change of neutron number", "energy"])
            self._channels.append({"id": previous[0], "dz": previous[1], "dn": previous[2],
                                   "energy": previous[3], "comment": note})
        (count,), note = read("i", [0], ["number of levels"])
        self._count_comments["levels"] = note
        self._levels = []
        level = [0, 0.0, 0.0, 0.0, 0.0, 0]
        record = [0, 0, 0.0]
        for _ in range(max(count, 0)):
            level, note = read("irrrri", level, ["level ID", "level energy", "spin", "parity",
                                                 "half-life", "number of transitions"])
            records = []
            for _ in range(max(level[5], 0)):
                record, rnote = read("iir", record, ["transition type", "transition target ID",
                                                     "branching"])
                records.append([record[0], record[1], record[2], rnote])
            half_life = None if level[4] == -1.0 else level[4]
            self._levels.append({"id": level[0], "energy": level[1], "spin": level[2], "parity": level[3],
                                 "half_life": half_life, "records": records, "comment": note})

    # --- the network --------------------------------------------------------------------------
    def _network(self, all_paths=False, lowest_multipole=False, estimates=None, structure=None):
        return _isorates.Network(self.to_text(), self.source, all_paths=all_paths,
                                 lowest_multipole=lowest_multipole, estimates=estimates or "",
                                 structure=_os.fspath(structure) if structure is not None else "")

    @staticmethod
    def _warn(lines, before):
        for line in lines:
            if line not in before:
                _warnings.warn(line, IsoratesWarning, stacklevel=4)

    def _change(self, apply):
        """Applies ``apply`` to a copy of the records; keeps it when the reader takes the result."""
        saved = _copy.deepcopy((self.z, self.n, self.time_cut, self._channels, self._levels))
        try:
            apply()
            lines = self._network().levels()["warnings"]
            new = [line for line in lines if line not in self._warnings]
            if new and self.strict:
                raise ValueError("\n".join(new) + "\n(the change is not made; Scheme(..., strict=False) "
                                 "makes such changes with a warning)")
        except Exception:
            self.z, self.n, self.time_cut, self._channels, self._levels = saved
            raise
        self._warn(lines, self._warnings)
        self._warnings = lines

    def _record_of(self, records, record_id, what, plural):
        """The record with ID ``record_id`` of ``records``; ValueError naming the IDs there are."""
        for record in records:
            if record["id"] == record_id:
                return record
        raise ValueError(f"{self.source}: no {what} {record_id} in the scheme "
                         f"({plural}: {', '.join(str(r['id']) for r in records)})")

    def _level_record(self, level_id):
        return self._record_of(self._levels, level_id, "level ID", "levels")

    # --- reading the scheme -------------------------------------------------------------------
    @property
    def levels(self):
        """The levels in file order (views; see :class:`Level`)."""
        return tuple(Level(self, r["id"]) for r in self._levels)

    def level(self, level_id):
        """The level of that ID (ValueError when there is none)."""
        self._level_record(level_id)
        return Level(self, level_id)

    @property
    def channels(self):
        """The decay channels in file order."""
        return tuple(Channel(c["id"], c["dz"], c["dn"], c["energy"]) for c in self._channels)

    @property
    def warnings(self):
        """What the reader warns about in the scheme as it stands."""
        return list(self._warnings)

    # --- changing the scheme ------------------------------------------------------------------
    def set_level(self, level_id, *, energy=None, spin=None, parity=None, half_life=None,
                  estimate_half_life=False):
        """Changes a level's energy (keV), spin, parity (+1 or -1) or half-life (s). With
        ``estimate_half_life=True`` the half-life is dropped (-1 in the file): the tool then
        estimates it from the gamma rates."""
        record = self._level_record(level_id)
        values = {"energy": energy, "spin": spin, "parity": parity}
        for name, value in values.items():
            if value is not None and not isinstance(value, (int, float, _np.integer, _np.floating)):
                raise ValueError(f"level ID {level_id}: {name} must be a number, not {value!r}")
        if half_life is not None and estimate_half_life:
            raise ValueError(f"level ID {level_id}: give half_life or estimate_half_life, not both")
        # What a file may hold with a meaning of its own (-1: no half-life) or unchecked, but a
        # change from Python never means: a level energy that is not a number, a half-life that
        # is not positive.
        if energy is not None and not (_math.isfinite(energy) and energy >= 0):
            raise ValueError(f"level ID {level_id}: energy {energy!r} keV is not a finite value >= 0")
        if half_life is not None and not (isinstance(half_life, (int, float, _np.integer, _np.floating))
                                          and half_life > 0):
            raise ValueError(f"level ID {level_id}: half-life {half_life!r} s is not positive (for none, "
                             "estimated from the gamma rates: estimate_half_life=True)")

        def apply():
            for name, value in values.items():
                if value is not None:
                    record[name] = float(value)
            if half_life is not None:
                record["half_life"] = float(half_life)
            if estimate_half_life:
                record["half_life"] = None
            record["comment"] = ""
        self._change(apply)

    def _set_record(self, level_id, kind, target, weight):
        record = self._level_record(level_id)
        if not isinstance(weight, (int, float, _np.integer, _np.floating)):
            raise ValueError(f"level ID {level_id}: the weight must be a number, not {weight!r}")
        if kind == 0:
            earlier = [r["id"] for r in self._levels[:self._levels.index(record)]]
            if target not in earlier:
                raise ValueError(f"level ID {level_id}: a gamma goes to a level listed before it; "
                                 f"{target} is none of {earlier}")
        elif target not in [c["id"] for c in self._channels]:
            raise ValueError(f"level ID {level_id}: no decay channel of reaction ID {target} "
                             f"(channels: {[c['id'] for c in self._channels]})")

        def apply():
            for entry in record["records"]:
                if entry[0] == kind and entry[1] == target:
                    entry[2], entry[3] = float(weight), ""
                    return
            record["records"].append([kind, target, float(weight), ""])
        self._change(apply)

    def set_gamma(self, level_id, target, weight):
        """Sets the weight of the gamma from ``level_id`` to the lower level ``target`` (a record
        is added when there is none). Weights are normalised per level by the reader."""
        self._set_record(level_id, 0, target, weight)

    def set_decay(self, level_id, channel, weight):
        """Sets the weight of the decay of ``level_id`` through reaction ID ``channel``."""
        self._set_record(level_id, 1, channel, weight)

    def remove_gamma(self, level_id, target):
        """Removes the gamma record from ``level_id`` to ``target``."""
        self._remove_record(level_id, 0, target)

    def remove_decay(self, level_id, channel):
        """Removes the decay record of ``level_id`` through ``channel``."""
        self._remove_record(level_id, 1, channel)

    def _remove_record(self, level_id, kind, target):
        record = self._level_record(level_id)
        kept = [r for r in record["records"] if not (r[0] == kind and r[1] == target)]
        if len(kept) == len(record["records"]):
            raise ValueError(f"level ID {level_id}: has no {'gamma to' if kind == 0 else 'decay through'} "
                             f"{target}")

        def apply():
            record["records"] = kept
        self._change(apply)

    def set_channel(self, channel, *, dz=None, dn=None, energy=None):
        """Changes the decay channel of reaction ID ``channel``: its change of proton number
        ``dz``, of neutron number ``dn`` (which give the product) and its ``energy``."""
        record = self._channel_record(channel)
        for name, value in (("dz", dz), ("dn", dn)):
            if value is not None and not isinstance(value, (int, _np.integer)):
                raise ValueError(f"decay channel {channel}: {name} must be an integer, not {value!r}")

        def apply():
            for name, value in (("dz", dz), ("dn", dn)):
                if value is not None:
                    record[name] = int(value)
            if energy is not None:
                record["energy"] = float(energy)
            record["comment"] = ""
        self._change(apply)

    def add_channel(self, channel, dz, dn, energy=0.0):
        """Adds a decay channel of reaction ID ``channel`` (1..100, not yet used); levels decay
        through it by :meth:`set_decay`."""
        if not all(isinstance(v, (int, _np.integer)) for v in (channel, dz, dn)):
            raise ValueError(f"decay channel {channel!r}: the reaction ID, dz and dn are integers")

        def apply():
            self._channels.append({"id": int(channel), "dz": int(dz), "dn": int(dn), "energy": float(energy),
                                   "comment": ""})
        self._change(apply)

    def _channel_record(self, channel):
        return self._record_of(self._channels, channel, "decay channel of reaction ID", "channels")

    def __repr__(self):
        return (f"Scheme({self.source!r}: Z={self.z}, N={self.n}, time cut {self.time_cut} s, "
                f"{len(self._channels)} channels, {len(self._levels)} levels)")

    def set_time_cut(self, seconds):
        """The isomer time cut (s) of the nucleus record: levels living longer are long-lived."""
        if not (isinstance(seconds, (int, float, _np.integer, _np.floating)) and 0 < seconds < _math.inf):
            raise ValueError(f"{self.source}: the isomer time cut must be a positive number of seconds, "
                             f"not {seconds!r}")

        def apply():
            self.time_cut = float(seconds)
        self._change(apply)

    def copy(self):
        """An independent copy."""
        return _copy.deepcopy(self)

    # --- writing ------------------------------------------------------------------------------
    def to_text(self):
        """The scheme as a file the tool reads to the same network (one record per line)."""
        def line(values, note=""):
            text = " ".join(_number(v) for v in values)
            return text + ("   " + note if note else "") + "\n"
        out = [line([self.z, self.n, float(self.time_cut)], self.title),
               line([len(self._channels)], self._count_comments.get("channels", ""))]
        for c in self._channels:
            out.append(line([c["id"], c["dz"], c["dn"], float(c["energy"])], c["comment"]))
        out.append(line([len(self._levels)], self._count_comments.get("levels", "")))
        for r in self._levels:
            half_life = -1.0 if r["half_life"] is None else r["half_life"]
            out.append(line([r["id"], r["energy"], r["spin"], r["parity"], half_life, len(r["records"])],
                            r["comment"]))
            for kind, target, weight, note in r["records"]:
                out.append(line([kind, target, float(weight)], note))
        return "".join(out)

    def save(self, path):
        """Writes :meth:`to_text` to ``path``."""
        with open(path, "w", encoding="latin-1") as f:
            f.write(self.to_text())

    # --- rates --------------------------------------------------------------------------------
    def rates(self, kt=None, *, t9=None, lowest_multipole=False, estimates=None, structure=None, threads=0,
              excitation=True, all_paths=None):
        """The rates at every temperature of ``kt`` (keV) or ``t9`` (GK), 1 to 1000 keV as the
        tool's tables (ValueError otherwise), computed by the tool's kernel on its worker threads
        with the GIL released (Ctrl-C stops them): a :class:`Rates` whose ``rate``,
        ``transition``, ``decay`` ... are the exact rates over all paths, with the two-step rates
        as ``two_step``. One number in: arrays without the kT axis out (numbers for the nucleus).
        ``excitation``: keep the thermal excitation rates of every pair of levels (kT x levels x
        levels). ``lowest_multipole``: as --lowest-multipole (equal spins J > 0 estimated as E1
        or M1). ``estimates``: as --estimates ("specified", "lowest-multipole", "systematics");
        ``structure``: a structure file (K of levels, chosen strengths) as --structure."""
        _no_all_paths("rates", all_paths)
        kts, scalar = _temperatures(kt, t9)
        network = self._network(all_paths=True, lowest_multipole=lowest_multipole, estimates=estimates,
                                structure=structure)
        info = network.levels()
        excitation_bytes = 8.0 * len(kts) * len(info["id"]) ** 2
        if excitation and excitation_bytes > 2 ** 30:
            raise ValueError(f"the excitation rates of {len(kts)} temperatures x {len(info['id'])}^2 levels "
                             f"would take {excitation_bytes / 2 ** 30:.1f} GiB: pass excitation=False, or "
                             "fewer temperatures per call")
        raw = network.rates(_np.ascontiguousarray(kts), threads=threads, excitation=excitation)
        return Rates(kts, info, raw, scalar)

    def trajectory(self, time, T9, rho=None, *, start="ground", lowest_multipole=False, estimates=None,
                   structure=None):
        """The nucleus along a stellar trajectory, as ``--trajectory`` follows it: ``time`` (s,
        ascending) and ``T9`` (GK) per point, ``rho`` (g/cm3) optional and only carried along;
        ``start`` "ground" (every nucleus in the ground state) or "equilibrium" (thermal
        equilibrium at the first point). Returns :class:`Trajectory`: ``time``, ``t9``, the
        long-lived ``levels`` (scheme IDs) and ``level_energy``, and per description ("full": the
        rate equations of every level; "two_step", "all_paths": the long-lived levels as species
        coupled by that method's effective rates; "equilibrium": one species) a dict with
        ``populations[point, level]``, ``excited``, ``decayed``, ``final_ratio`` (isomer over
        ground state at the end), ``frozen``, ``freeze_time``, ``freeze_t9``; the largest relative
        differences of the species from the full equations so far, the first short-lived level
        out of its steady state (``departed_level``) and the ``verdict`` the run prints."""
        time = [float(t) for t in _np.atleast_1d(_np.asarray(time, dtype=float))]
        t9 = [float(t) for t in _np.atleast_1d(_np.asarray(T9, dtype=float))]
        density = [] if rho is None else [float(d) for d in _np.atleast_1d(_np.asarray(rho, dtype=float))]
        out = self._network(lowest_multipole=lowest_multipole, estimates=estimates,
                            structure=structure).trajectory(time, t9, density, start)
        return Trajectory(out)

    def links(self, *, with_zero=True, lowest_multipole=False, estimates=None, structure=None):
        """The links of the completed network, as ``--links`` lists them: :class:`Links`, a dict
        of arrays ``from_id`` and ``from_energy`` (keV), ``to_id`` and ``to_energy`` (the level a
        gamma goes to; 0 and NaN for a decay), ``channel`` (the reaction ID of a decay; 0 for a
        gamma), ``energy`` (keV), ``multipolarity`` ("E2", "M1", "none"), ``rate`` (1/s) and
        ``provenance`` ("measured", "half-life-estimated", "estimated", "chosen", "zero")."""
        return Links(self._network(lowest_multipole=lowest_multipole, estimates=estimates,
                                   structure=structure).links(with_zero=with_zero))

    def sensitivities(self, kt, *, method="all-paths", lowest_multipole=False, estimates=None, structure=None,
                      all_paths=None):
        """Which links each effective rate hangs on at one ``kt`` (keV, 1 to 1000), as
        ``--sensitivity`` computes them, by ``method`` ("all-paths", the exact rates, or
        "two-step"): a :class:`Sensitivities` with ``elasticity[r, p]`` = d ln R_r / d ln
        lambda_p of rate r for link p (the links with a rate, ``links``); the elasticities of
        each rate sum to 1."""
        _no_all_paths("sensitivities", all_paths)
        exact = _method(method) == "all-paths"
        if _np.ndim(kt) != 0:
            raise ValueError("sensitivities() takes one temperature, kt in keV")
        (kt,), _ = _temperatures(kt, None)
        network = self._network(all_paths=exact, lowest_multipole=lowest_multipole, estimates=estimates,
                                structure=structure)
        info = network.levels()
        return Sensitivities(float(kt), method, Links(network.links(with_zero=False)),
                             network.sensitivities(float(kt), all_paths=exact), info)

    def uncertainty(self, kt=None, *, t9=None, samples=100, seed=1, lowest_multipole=False, estimates=None,
                    structure=None, threads=0, all_paths=None):
        """Monte Carlo percentiles of every rate, as ``--all-paths --uncertainty=samples
        --seed=seed`` computes them, at every temperature of ``kt`` (keV) or ``t9`` (GK), 1 to
        1000 keV: an :class:`Uncertainty` with ``central[k, r]`` (the central network's rate) and
        ``percentiles[k, r, q]`` for q = 2.5, 16, 50, 84, 97.5 %, the rates of both methods
        labelled by ``method``, ``quantity``, ``from_id``, ``to_id`` and ``channel``. The same
        seed gives the same numbers at any ``threads``. ``samples``: 1 to 1000000, as the binary
        takes them (ValueError otherwise). The networks are drawn on worker threads with the GIL
        released; Ctrl-C stops them (KeyboardInterrupt)."""
        _no_all_paths("uncertainty", all_paths)
        kts, _ = _temperatures(kt, t9)
        network = self._network(all_paths=True, lowest_multipole=lowest_multipole, estimates=estimates,
                                structure=structure)
        raw = network.uncertainty(_np.ascontiguousarray(kts), samples, seed=int(seed), threads=threads)
        return Uncertainty(kts, raw, network.levels())

    def run(self, directory, **options):
        """Runs the tool on this scheme in ``directory`` (created when missing) with the options of
        its command line, each as a keyword: ``all_paths=True`` is ``--all-paths``,
        ``export="mesa,csv"`` is ``--export=mesa,csv``, ``figures=True``, ``figures_kt=30``,
        ``estimates="systematics"``, ``structure="x.structure"``, ``slowest_mode=True``,
        ``links=True``, ``sensitivity=True`` or ``sensitivity=[10, 30]``, ``uncertainty=100``,
        ``seed=7``, ``export_grid="grid.txt"``. Relative paths (``directory``, ``structure``,
        ``export_grid``) are taken from the caller's working directory. The scheme is saved there as
        ``<name>.sch`` beside element_symbols.txt, each replacing whatever entry had that name (a
        link is replaced, never written through); the outputs go to ``directory/output``. The run
        is the tool's own code in this process (not the binary): its relative paths are taken
        from ``directory`` as if the tool ran there, without changing this process's working
        directory; the GIL is released, and Ctrl-C ends it (KeyboardInterrupt) leaving every
        output file as it was. Returns a :class:`RunResult` with what the run wrote to standard
        output and error; raises :class:`RunError` (a RuntimeError) with the tool's message and
        exit ``status`` when the run does not complete."""
        import pathlib
        directory = pathlib.Path(_os.path.abspath(_os.fspath(directory)))
        arguments = []
        for key, value in options.items():
            option = "--" + key.replace("_", "-")
            if key not in _RUN_OPTIONS:
                raise TypeError(f"run() got an unknown option {key!r} (options: {', '.join(sorted(_RUN_OPTIONS))})")
            if value is None or value is False:
                continue
            if value is True:
                arguments.append(option)
            elif key in _RUN_PATH_OPTIONS:
                # The tool runs in the run directory: a relative path is made absolute here, in the
                # caller's directory, so that it names the file the caller means.
                arguments.append(option + "=" + _os.path.abspath(_os.fspath(value)))
            elif isinstance(value, (list, tuple)):
                arguments.append(option + "=" + ",".join(str(v) for v in value))
            else:
                arguments.append(option + "=" + _os.fspath(value) if isinstance(value, _os.PathLike)
                                 else option + "=" + str(value))
        (directory / "output").mkdir(parents=True, exist_ok=True)
        with open(ELEMENT_SYMBOLS, "rb") as f:
            _replace_file(directory / "element_symbols.txt", f.read())
        name = _nuclide_label(self.z, self.n) + ".sch"
        _replace_file(directory / name, self.to_text().encode("latin-1"))
        before = _file_states(directory / "output")
        done = _isorates.run([name] + arguments, str(directory))
        if done["status"] != 0:
            raise RunError(done["status"], done["stdout"], done["stderr"])
        return RunResult(directory, _written_since(directory / "output", before), done["stdout"], done["stderr"])

    def export(self, directory, formats, **options):
        """The rates in the files of reaction networks, as ``--export=formats`` (e.g.
        ``"mesa,winnet,pynucastro,csv"``) writes them: :meth:`run` with ``export=formats``."""
        return self.run(directory, export=formats, **options)

    def figures(self, directory, *, render=False, **options):
        """The matplotlib scripts of ``--figures`` (:meth:`run` with ``figures=True``); with
        ``render=True`` each script this run wrote is run with this interpreter to PNG and PDF, and
        ``files`` lists the images too. Other scripts in the output directory (an earlier run's, a
        user's) are neither run nor listed."""
        result = self.run(directory, figures=True, **options)
        if render:
            import subprocess
            import sys
            output = result.directory / "output"
            before = _file_states(output)
            for script in (p for p in result.files if p.suffix == ".py"):
                done = subprocess.run([sys.executable, script.name], cwd=script.parent, capture_output=True, text=True)
                if done.returncode != 0:
                    raise RuntimeError(f"{script.name}: {done.stderr.strip()}")
            result.files = sorted(set(result.files) | set(_written_since(output, before)))
        return result


# The options of the command line that run() passes through, by keyword: the library's own table
# of the binary's options, so the two cannot disagree.
_RUN_OPTIONS = frozenset(_isorates.run_options())
# Those of them that name a file.
_RUN_PATH_OPTIONS = {"export_grid", "structure"}


def _replace_file(path, data):
    """Puts ``data`` in place of the directory entry ``path`` as the tool writes its files: into a
    temporary of a unique name beside it, which then replaces the entry. A symbolic or hard link
    of that name is replaced, never written through, and a failure leaves the entry as it was.
    A new file gets the mode 0666 less the umask; a regular file replaced keeps its mode."""
    import secrets
    import stat
    path = _os.fspath(path)
    folder, base = _os.path.split(path)
    try:
        before = _os.lstat(path)
        mode = stat.S_IMODE(before.st_mode) if stat.S_ISREG(before.st_mode) else None
    except FileNotFoundError:
        mode = None
    flags = _os.O_WRONLY | _os.O_CREAT | _os.O_EXCL | getattr(_os, "O_NOFOLLOW", 0) | getattr(_os, "O_CLOEXEC", 0)
    while True:
        temporary = _os.path.join(folder, f".{base}.{secrets.token_hex(6)}.partial")
        try:
            fd = _os.open(temporary, flags, 0o666)
            break
        except FileExistsError:
            continue
    try:
        with _os.fdopen(fd, "wb") as f:
            if mode is not None:
                _os.fchmod(f.fileno(), mode)
            f.write(data)
        if _os.path.isdir(path) and not _os.path.islink(path):
            raise IsADirectoryError(21, "is a directory, not a file the run can write; move it away", path)
        _os.replace(temporary, path)
    except BaseException:
        try:
            _os.unlink(temporary)
        except OSError:
            pass
        raise


def _file_states(directory):
    """{name: what changes when the file is written} of the files in ``directory``. The tool puts
    every file in place by renaming a new one over it, so a file it wrote has a new inode even
    when its content and its time stamp are those of the file before."""
    states = {}
    for entry in _os.scandir(directory):
        if entry.is_file():
            st = entry.stat()
            states[entry.name] = (st.st_ino, st.st_size, st.st_mtime_ns, st.st_ctime_ns)
    return states


def _written_since(directory, before):
    """The paths of the files in ``directory`` that were made or written after ``before`` was
    taken (see _file_states), sorted."""
    import pathlib
    after = _file_states(directory)
    return sorted(pathlib.Path(directory) / name for name, state in after.items() if before.get(name) != state)


class RunError(RuntimeError):
    """A run of the tool that did not complete: ``status`` is the tool's exit status (1: stopped by
    a check of the input, whose message is on standard output; 2: ended by a diagnostic on standard
    error), ``stdout`` and ``stderr`` what it wrote. The message is the tool's own."""

    def __init__(self, status, stdout, stderr):
        self.status, self.stdout, self.stderr = status, stdout, stderr
        said = stderr.strip()
        if status == 1:  # the stop's message is the last part of standard output
            said = "\n".join(part for part in (said, "\n".join(stdout.strip().splitlines()[-3:])) if part)
        super().__init__(f"isorates ended with status {status}: {said}")


class RunResult:
    """A run of the tool: its ``directory``, the ``files`` it wrote under ``directory/output``
    (paths), and its ``stdout`` and ``stderr``."""

    def __init__(self, directory, files, stdout, stderr):
        self.directory, self.files, self.stdout, self.stderr = directory, files, stdout, stderr

    def __repr__(self):
        return f"RunResult({self.directory}, {len(self.files)} files)"


def tool_path():
    """The isorates binary (for a shell or a batch job; :meth:`Scheme.run` needs none, it runs the
    same code in this process): $ISORATES_BINARY, else the binary of the build tree this package
    was built in, else ``isorates`` on PATH."""
    import shutil
    given = _os.environ.get("ISORATES_BINARY")
    if given:
        return given
    beside = _os.path.join(_os.path.dirname(_os.path.dirname(_os.path.dirname(_os.path.abspath(__file__)))),
                           "isorates")
    if _os.path.isfile(beside) and _os.access(beside, _os.X_OK):
        return beside
    found = shutil.which("isorates")
    if found is None:
        raise RuntimeError("the isorates binary is not found: install it (cmake --install) or set ISORATES_BINARY")
    return found


def _level_energies(info):
    return {int(i): float(e) for i, e in zip(info["id"], info["energy"])}


def _labels(raw, info):
    """Turns the compiled labels (0 where a rate has no level or channel) into IDs or None, with
    the levels' energies beside them."""
    energy = _level_energies(info)
    # 0 is a legal level ID: which levels a rate has is told by its quantity. Reaction IDs are 1..100.
    quantity = raw["quantity"]
    raw["from_id"] = [None if q == "nucleus" else int(v) for q, v in zip(quantity, raw["from_id"])]
    raw["to_id"] = [int(v) if q == "transition" else None for q, v in zip(quantity, raw["to_id"])]
    raw["channel"] = [None if v == 0 else int(v) for v in raw["channel"]]
    raw["from_energy"] = [None if i is None else energy[i] for i in raw["from_id"]]
    raw["to_energy"] = [None if i is None else energy[i] for i in raw["to_id"]]
    return raw


_LABELS = ("method", "quantity", "from_id", "from_energy", "to_id", "to_energy", "channel")


class Links(dict):
    """The links of a network as :meth:`Scheme.links` gives them: a dict of arrays, one entry per
    link; :meth:`to_dataframe` makes a table of them."""

    def to_dataframe(self):
        """A pandas DataFrame, one row per link (a decay's ``to_id`` 0 and ``to_energy`` NaN, a
        gamma's ``channel`` 0)."""
        return _pandas("Links").DataFrame({k: list(v) if isinstance(v, list) else v for k, v in self.items()})


class Trajectory(dict):
    """The populations along a trajectory as :meth:`Scheme.trajectory` gives them (a dict);
    :meth:`to_dataframe` makes one row per point with every description's populations."""

    def to_dataframe(self):
        """A pandas DataFrame, one row per point: time, T9, and for each description its
        population of every long-lived level (``all_paths_1`` for scheme ID 1), excited and decayed."""
        columns = {"time": self["time"], "t9": self["t9"]}
        for name in ("full", "two_step", "all_paths", "equilibrium"):
            d = self[name]
            for k, level in enumerate(self["levels"]):
                columns[f"{name}_{level}"] = d["populations"][:, k]
            columns[f"{name}_excited"] = d["excited"]
            columns[f"{name}_decayed"] = d["decayed"]
        return _pandas("Trajectory").DataFrame(columns)


class Sensitivities:
    """Elasticities of the effective rates at one ``kt`` by one ``method`` ("all-paths" or
    "two-step"): ``elasticity[r, p]`` of rate r for link p of ``links`` (:class:`Links`). Rate r
    is labelled by ``quantity[r]`` ("transition", "decay", "nucleus"), ``from_id[r]`` and
    ``to_id[r]`` (level IDs; None where the rate has none: the nucleus has no level), their
    ``from_energy`` and ``to_energy`` (keV), ``channel[r]`` (the reaction ID of a decay; None for a
    transition and for the nucleus' total); its value ``rate[r]`` and the share resting on
    estimated links ``estimated_share[r]``."""

    def __init__(self, kt, method, links, raw, info):
        self.kt, self.method, self.links = kt, method, links
        for name, value in _labels(raw, info).items():
            setattr(self, name, value)

    def find(self, quantity, from_id=None, to_id=None, channel=None):
        """The index r of a rate by its labels (ValueError when there is none), e.g.
        ``find("nucleus")``, ``find("transition", 1, 2)``, ``find("decay", 2, channel=2)``."""
        for r in range(len(self.quantity)):
            if (self.quantity[r], self.from_id[r], self.to_id[r], self.channel[r]) == (quantity, from_id, to_id,
                                                                                        channel):
                return r
        raise ValueError(f"no {self.method} {quantity} rate from {from_id} to {to_id} channel {channel}")

    def top(self, r, count=3):
        """The ``count`` links rate r hangs on most: (from_id, to_id or "channel C" with C the
        reaction ID, elasticity, provenance), largest |elasticity| first."""
        order = _np.argsort(-_np.abs(self.elasticity[r]), kind="stable")[:count]
        return [(int(self.links["from_id"][p]),
                 int(self.links["to_id"][p]) if self.links["channel"][p] == 0 else f"channel {self.links['channel'][p]}",
                 float(self.elasticity[r, p]), self.links["provenance"][p]) for p in order]

    def to_dataframe(self):
        """A pandas DataFrame, one row per rate and link: the rate's labels, its ``rate`` and
        ``estimated_share``, the link's ``link_from_id``, ``link_from_energy``, ``link_to_id``,
        ``link_to_energy``, ``link_channel``, ``link_provenance``, and the ``elasticity``."""
        pandas = _pandas("Sensitivities")
        rates, links = self.elasticity.shape
        columns = {"kT_keV": _np.full(rates * links, self.kt), "method": [self.method] * (rates * links)}
        for name in _LABELS[1:]:
            columns[name] = _np.repeat(_np.array(getattr(self, name), dtype=object), links)
        columns["rate"] = _np.repeat(self.rate, links)
        columns["estimated_share"] = _np.repeat(self.estimated_share, links)
        for name in ("from_id", "from_energy", "to_id", "to_energy", "channel", "provenance"):
            columns["link_" + name] = _np.tile(_np.asarray(self.links[name]), rates)
        columns["elasticity"] = self.elasticity.reshape(-1)
        return pandas.DataFrame(columns)

    def __repr__(self):
        return f"Sensitivities(kT {self.kt} keV, {self.method}: {self.elasticity.shape[0]} rates x {self.elasticity.shape[1]} links)"


class Uncertainty:
    """Monte Carlo percentiles: ``kt`` and ``t9``; ``central[k, r]``; ``percentiles[k, r, q]`` for
    q in ``levels`` (0.025, 0.16, 0.5, 0.84, 0.975); rate r labelled by ``method[r]``
    ("two-step" or "all-paths"), ``quantity[r]`` ("transition", "decay", "nucleus"),
    ``from_id[r]``, ``to_id[r]`` (level IDs, None where the rate has none), ``from_energy``,
    ``to_energy`` (keV), ``channel[r]`` (reaction ID; None for a transition and the nucleus'
    total); ``sampled_links``."""

    levels = (0.025, 0.16, 0.5, 0.84, 0.975)

    def __init__(self, kts, raw, info):
        self.kt = _np.array(kts, dtype=float)
        self.t9 = self.kt / kt_per_t9
        for name, value in _labels(raw, info).items():
            setattr(self, name, value)

    def find(self, quantity, from_id=None, to_id=None, channel=None, method="all-paths"):
        """The index r of a rate by its labels (ValueError when there is none), e.g.
        ``find("nucleus")``, ``find("transition", 1, 2, method="two-step")``."""
        _method(method)
        for r in range(len(self.method)):
            if (self.method[r], self.quantity[r], self.from_id[r], self.to_id[r], self.channel[r]) == (
                    method, quantity, from_id, to_id, channel):
                return r
        raise ValueError(f"no {method} {quantity} rate from {from_id} to {to_id} channel {channel}")

    def to_dataframe(self):
        """The bands as a pandas DataFrame, one row per temperature and rate: ``kT_keV``,
        ``T9``, the rate's labels, ``central`` and the percentiles ``p2_5``, ``p16``, ``p50``,
        ``p84``, ``p97_5``."""
        pandas = _pandas("Uncertainty")
        k, r = self.central.shape
        columns = {"kT_keV": _np.repeat(self.kt, r), "T9": _np.repeat(self.t9, r)}
        for name in _LABELS:
            columns[name] = _np.tile(_np.array(getattr(self, name), dtype=object), k)
        columns["central"] = self.central.reshape(-1)
        for q, name in enumerate(("p2_5", "p16", "p50", "p84", "p97_5")):
            columns[name] = self.percentiles[:, :, q].reshape(-1)
        return pandas.DataFrame(columns)

    def __repr__(self):
        return f"Uncertainty({len(self.kt)} temperatures x {len(self.method)} rates)"


class MethodRates:
    """The rates of one method at every kT: ``transition[k, a, b]`` from long-lived level a to b,
    ``decay[k, a, c]`` of long-lived level a through channel c (1/s), and the nucleus' ``rate``
    (1/s) and ``half_life`` (s) with the ``slow`` and ``fast`` eigen-rates, the ``two_state``
    bound and the ``equilibrium`` rate they are taken from. Given one kT, without that axis."""

    _ARRAYS = ("transition", "decay", "rate", "half_life", "slow", "fast", "two_state", "equilibrium",
               "negative_discriminant", "no_long_lived_level")

    def __init__(self, method, arrays, scalar=False):
        self.method = method
        for name, value in arrays.items():
            if scalar:
                value = value[0]
                value = value.item() if _np.ndim(value) == 0 else value
            setattr(self, name, value)

    def __repr__(self):
        return f"MethodRates({self.method}: transition{_np.shape(self.transition)}, decay{_np.shape(self.decay)})"


class Rates(MethodRates):
    """Rates over a temperature grid, labelled. Attributes: ``kt`` (keV) and ``t9`` (GK);
    ``levels`` (IDs of the long-lived levels, the axes of ``transition`` and ``decay``) with
    ``level_energy`` and ``level_jpi``; ``channels`` (reaction IDs) with ``channel_products``
    (e.g. "26Mg"); the exact rates over all paths (see :class:`MethodRates`: ``transition``,
    ``decay``, ``rate``, ``half_life`` ...), also as ``all_paths``; the two-step rates as
    ``two_step`` (a :class:`MethodRates`); ``excitation[k, i, j]``, the thermal excitation rate
    from level i up to level j over all levels (``all_levels`` their IDs), or None;
    ``offending_pairs``, per kT, the pairs of a short-lived level whose excitation rate is not
    well below its decay. Given one kT (a number), every array comes without the kT axis and
    the nucleus' numbers are floats."""

    def __init__(self, kts, info, raw, scalar=False):
        super().__init__("all-paths", raw["all_paths"], scalar)
        self.all_paths = MethodRates("all-paths", raw["all_paths"], scalar)
        self.two_step = MethodRates("two-step", raw["standard"], scalar)
        self.kt = _np.array(kts, dtype=float)
        self.t9 = self.kt / kt_per_t9
        long_lived = info["long_lived"]
        self.all_levels = info["id"]
        self.levels = info["id"][long_lived]
        self.level_energy = info["energy"][long_lived]
        self.level_jpi = [_jpi(j, p) for j, p in zip(info["spin"][long_lived], info["parity"][long_lived])]
        self.channels = _np.array(info["channel_id"], dtype=_np.int32)
        self.channel_products = [_nuclide_label(z, n) for z, n in zip(info["product_z"], info["product_n"])]
        self.excitation = raw.get("excitation")
        self.offending_pairs = raw["offending_pairs"]
        if scalar:
            self.kt, self.t9 = float(self.kt[0]), float(self.t9[0])
            if self.excitation is not None:
                self.excitation = self.excitation[0]
            self.offending_pairs = int(self.offending_pairs[0])

    def to_dataframe(self):
        """A pandas DataFrame, one row per temperature, method and rate: ``kT_keV``, ``T9``,
        ``method`` ("all-paths", "two-step"), ``quantity`` ("transition", "decay", "nucleus"),
        ``from_id``, ``from_energy``, ``to_id``, ``to_energy`` (None where the rate has no such
        level), ``channel`` (reaction ID of a decay), ``rate`` (1/s)."""
        pandas = _pandas("Rates")
        kts = _np.atleast_1d(self.kt)
        rows = {name: [] for name in ("kT_keV", "T9", "method", "quantity", "from_id", "from_energy", "to_id",
                                      "to_energy", "channel", "rate")}

        def add(method, quantity, a, b, c, values):
            values = _np.atleast_1d(values)
            for k, kt in enumerate(kts):
                for name, value in zip(rows, (kt, kt / kt_per_t9, method, quantity,
                                              None if a is None else int(self.levels[a]),
                                              None if a is None else float(self.level_energy[a]),
                                              None if b is None else int(self.levels[b]),
                                              None if b is None else float(self.level_energy[b]),
                                              None if c is None else int(self.channels[c]), float(values[k]))):
                    rows[name].append(value)

        for m in (self.all_paths, self.two_step):
            transition = _np.reshape(m.transition, (len(kts), len(self.levels), len(self.levels)))
            decay = _np.reshape(m.decay, (len(kts), len(self.levels), len(self.channels)))
            for a in range(len(self.levels)):
                for b in range(len(self.levels)):
                    if a != b:
                        add(m.method, "transition", a, b, None, transition[:, a, b])
                for c in range(len(self.channels)):
                    add(m.method, "decay", a, None, c, decay[:, a, c])
            add(m.method, "nucleus", None, None, None, m.rate)
        return pandas.DataFrame(rows)

    def __repr__(self):
        return (f"Rates({_np.size(self.kt)} temperature(s); long-lived levels {list(self.levels)}; channels "
                f"{self.channel_products}; all paths, and two-step as .two_step)")


def parse(text, source="<text>", *, strict=True):
    """A :class:`Scheme` from the text of a scheme file (``source`` names it in messages)."""
    return Scheme(text, source, strict=strict)


def load(path, *, strict=True):
    """A :class:`Scheme` from a scheme file."""
    with open(path, encoding="latin-1", newline="") as f:
        return Scheme(f.read(), str(path), strict=strict)


def import_ripl(file, nuclide, *, nmax=0, emax_kev=None, time_cut=1.0, strict_spins=False, strict=True):
    """Imports ``nuclide`` ("85Kr") from a RIPL-3 element file (``z036.dat``) as --import-ripl
    does: at most ``nmax`` levels (0: up to RIPL's completeness limit), none above ``emax_kev``,
    the isomer ``time_cut`` (s, finite and above 0) into the nucleus record; ``strict_spins`` ends the list at the
    first spin RIPL did not find unique. The importer's warnings become IsoratesWarnings."""
    result = _isorates.import_ripl(str(file), nuclide, nmax=nmax,
                                   emax_kev=-1.0 if emax_kev is None else float(emax_kev),
                                   time_cut=float(time_cut), strict_spins=strict_spins)
    for line in result["warnings"]:
        _warnings.warn(line, IsoratesWarning, stacklevel=2)
    scheme = Scheme(result["scheme"], f"{file} ({result['nuclide']})", strict=strict)
    scheme.ripl = {k: v for k, v in result.items() if k != "scheme"}
    return scheme


def _typed(value):
    for convert in (int, float):
        try:
            return convert(value)
        except ValueError:
            pass
    return value


def atlas(ripl_dir, output_dir, *, min_half_life=1.0, nmax=0, jobs=0, estimates=None, lowest_multipole=False,
          uncertainty=0, seed=1):
    """Runs the atlas as ``--atlas=RIPL_DIR --output=DIR`` does (every nuclide with a long-lived
    excited level, ``jobs`` at once, 0: every core) and returns the rows of its atlas.csv: a pandas
    DataFrame when pandas is installed, else a list of dicts (numbers converted). Like the tool,
    the atlas reads element_symbols.txt from the working directory (the package's copy is
    ``isorates.ELEMENT_SYMBOLS``). ``min_half_life`` (s, finite and above 0) selects the nuclides and is
    their isomer time cut. ``estimates``: as ``--estimates`` ("specified", "lowest-multipole"
    or "systematics"; None: the atlas's default, systematics). ``uncertainty=N`` (``seed``): the
    band of each isomer's thermalization temperature over N drawn networks (1 to 1000000), as
    --uncertainty."""
    if not _os.path.exists("element_symbols.txt"):
        raise ValueError(f"element_symbols.txt is not in the working directory ({_os.getcwd()}): the atlas "
                         f"names its files by it, as the tool does; copy it there, e.g. "
                         f"shutil.copy(isorates.ELEMENT_SYMBOLS, '.')")
    outcome = _isorates.atlas(str(ripl_dir), str(output_dir), min_half_life=float(min_half_life),
                              nmax=nmax, jobs=jobs, estimates=estimates or "",
                              lowest_multipole=lowest_multipole, uncertainty=uncertainty, seed=int(seed))
    # atlas.csv opens with comment lines ("# isorates --atlas: min-half-life=1 ..."), the options
    # its rows were computed with; the table starts at its header after them.
    with open(outcome["csv_path"], newline="", encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    comments = 0
    while comments < len(lines) and lines[comments].startswith("#"):
        comments += 1
    try:
        import pandas
    except ImportError:
        return [{k: _typed(v) for k, v in row.items()} for row in _csv.DictReader(lines[comments:])]
    return pandas.read_csv(outcome["csv_path"], skiprows=comments)
