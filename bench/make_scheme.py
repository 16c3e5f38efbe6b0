#!/usr/bin/env python3
"""Writes a synthetic level scheme: a deterministic nucleus with a given number of levels,
long-lived levels and decay channels, for timing runs on level schemes of any size.

    make_scheme.py LEVELS LONG_LIVED CHANNELS SEED > scheme.sch

With a time cut of 1 s: the ground state and LONG_LIVED - 1 isomers (half-lives of minutes to
years, spread over the lower third of the scheme) are long-lived; every other level has a given
half-life between 1e-15 s and 1e-4 s, so the Weisskopf estimates never move a level across the
cut. Each level lists a few gamma transitions to lower levels and, for some, decays through the
channels; the transitions it does not list are filled in with Weisskopf estimates. The same
arguments always give the same bytes (a splitmix64 generator, no library random numbers).
"""
import sys

MASK = (1 << 64) - 1


class splitmix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def uniform(self):  # in [0, 1)
        return (self.next() >> 11) / float(1 << 53)

    def below(self, n):
        return self.next() % n


def main(argv):
    if len(argv) != 5:
        sys.stderr.write("usage: make_scheme.py LEVELS LONG_LIVED CHANNELS SEED\n")
        return 2
    levels, long_lived, channels, seed = (int(a) for a in argv[1:])
    if not (1 <= long_lived <= levels) or not (0 <= channels <= 100):
        sys.stderr.write("need 1 <= LONG_LIVED <= LEVELS and 0 <= CHANNELS <= 100\n")
        return 2
    rng = splitmix64(seed * 1000003 + levels * 7919 + long_lived * 101 + channels)
    z, n = 71, 105
    out = []
    out.append("%d %d 1.0   Z, N, isomer time cut (s): synthetic scheme %d/%d/%d seed %d"
               % (z, n, levels, long_lived, channels, seed))
    out.append("%d" % channels)
    products = [(1, -1), (-1, 1), (-2, -2), (0, -1), (-1, 0), (1, 0)]
    for r in range(channels):
        dz, dn = products[r % len(products)]
        out.append("%d %d %d %.1f" % (r + 1, dz, dn, 100.0 * r))
    out.append("%d" % levels)

    # Isomers: distinct indices among the lower third of the levels (the ground state is one).
    isomers = {0}
    span = max(long_lived, levels // 3)
    while len(isomers) < long_lived:
        isomers.add(1 + rng.below(max(1, span - 1)) if span > 1 else len(isomers))
    # Energies rise strictly up to about 6 MeV.
    spacing = 6000.0 / levels
    energy = 0.0
    ids = []
    for i in range(levels):
        if i > 0:
            energy += spacing * (0.2 + 1.6 * rng.uniform())
        level_id = 10 * i + 3
        ids.append(level_id)
        spin = rng.below(9) + (0.5 if (z + n) % 2 else 0.0)
        parity = 1.0 if rng.below(2) else -1.0
        if i in isomers:
            half_life = 0.0 if i == 0 else 10.0 ** (2.0 + 6.0 * rng.uniform())
        else:
            half_life = 10.0 ** (-15.0 + 11.0 * rng.uniform())
        records = []
        if i > 0:
            for _ in range(min(i, 1 + rng.below(4))):
                target = ids[i - 1 - rng.below(min(i, 40))]
                records.append("0 %d %.4f" % (target, 0.1 + 99.9 * rng.uniform()))
        if channels and (i in isomers or rng.below(4) == 0):
            for _ in range(1 + rng.below(min(channels, 3))):
                records.append("1 %d %.4f" % (1 + rng.below(channels), 0.01 + 10.0 * rng.uniform()))
        out.append("%d %.4f %.1f %.1f %.6e %d" % (level_id, energy, spin, parity, half_life, len(records)))
        out.extend("  " + r for r in records)
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
