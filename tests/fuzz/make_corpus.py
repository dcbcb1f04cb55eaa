#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (tests/fuzz/corpus/): a few inputs per driver, in the byte
layout that kelvara_fuzz.cpp reads (the files are committed; run this again after changing it).

Each seed spells out the sizes and the way each array is filled; whatever it leaves out the
fuzzer fills with made values. Usage: make_corpus.py [folder]."""
import os
import struct
import sys

SPECIALS = ["nan", "-nan", "inf", "-inf", "0", "-0", "denorm_min", "-denorm_min",
            "max_subnormal", "dbl_min", "dbl_max", "-dbl_max", "1e300", "-1e300", "1e-300",
            "sqrt_overflow", "0.5", "0.5+", "1.1", "1+", "1e-5", "-1"]


def made():
    """A value selector that asks for a made value."""
    return [0]


def exact(v):
    """An exact small value: a multiple of 1/8 from -4 to 3.875."""
    b = 128 + int(v * 8)
    assert 96 <= b < 160 and (b - 128) / 8.0 == v, v
    return [b]


def special(name):
    return [160 + SPECIALS.index(name)]


def raw(v):
    return [224] + list(struct.pack(">d", v))


def fill_made():
    return [0]


def fill_each(*values):
    return [1] + [b for v in values for b in v]


def fill_constant(value):
    return [2] + value


def fill_placed(*placements):
    """Made values, with (position, value) placed; a negative position counts from the end."""
    out = [3, len(placements)]
    for at, value in placements:
        out += [(-1 - at) << 1 | 1 if at < 0 else at << 1] + value
    return out


def kernel(npoints, width, ncodes, weights, x, y, codes, rate):
    assert -2 <= npoints <= 200 and -2 <= width <= max(npoints, 0) + 12 and 0 <= ncodes <= 40
    return [0, npoints + 2, width + 2, ncodes] + weights + x + y + codes + rate


def assign(nobj, npoints, ncodes, width, weights, data, codes, norms=None, ties=None):
    assert -1 <= nobj <= 70 and -2 <= npoints <= 40 and (-1 <= ncodes <= 20 or 60 <= ncodes <= 70)
    out = [1, nobj + 1, npoints + 2]
    out += [1, ncodes - 60] if ncodes >= 60 else [0, ncodes + 1]
    out += [width + 2] + weights + data + codes
    out += [0] if norms is None else [1] + norms[0] + norms[1]
    if ties is not None:
        out += [0] + ties  # no wcc() call, then the near ties
    return out


def near_ties(ncodes, nobj):
    """Every code a copy of the one before, moved by 0 or 1 ulp at position 0; objects alternately
    equal to a code and halfway between two."""
    codes = [b for c in range(1, ncodes) for b in ((((c - 1) % c) << 2) | (1 + c % 2), 0)]
    objects = [((i % ncodes) << 2) | (1 if i % 2 else 2) for i in range(nobj)]
    return [3] + codes + objects


def grid_distances(rows, cols):
    """Manhattan distances between the units of a rows x cols map, read value by value."""
    units = [(u // cols, u % cols) for u in range(rows * cols)]
    return fill_each(*[exact(abs(a[0] - b[0]) + abs(a[1] - b[1])) for a in units for b in units])


def trainer(driver, nobj, npx, ncodes, niter, width, weights, xdata, unitdist, alphas, radius,
            npy=0, ydata=None, xweight=None, seed=1, codes=None):
    out = [driver, nobj + 1, npx + 1]
    if driver != 2:
        out += [npy + 1]
    out += [15, ncodes - 63] if ncodes >= 63 else [0, ncodes + 1]
    out += [niter + 1, width + 2] + weights + xdata + (ydata or fill_made()) + unitdist
    out += alphas[0] + alphas[1] + radius + (xweight or exact(0.5)) + [seed]
    out += [0] if codes is None else [1] + codes[0] + codes[1]
    return out


ONLINE, EUCL, TANI = 2, 3, 4
taper = fill_constant(exact(0.25))
rates = (exact(0.5), exact(0.125))

SEEDS = {
    # The kernel: empty and negative lengths, lag 0 alone, windows past the pattern, long
    # windows over several blocks of lags, special values at the ends, non-positive-definite
    # weights, many codes.
    "kernel-empty": kernel(0, 3, 2, fill_made(), fill_made(), fill_made(), fill_made(), made()),
    "kernel-negative": kernel(-2, -2, 3, fill_made(), fill_made(), fill_made(), fill_made(),
                              made()),
    "kernel-lag0": kernel(13, 1, 4, fill_made(), fill_made(), fill_made(), fill_made(), made()),
    "kernel-past-end": kernel(9, 21, 5, fill_made(), fill_made(), fill_made(), fill_made(), made()),
    "kernel-long": kernel(200, 150, 3, fill_made(), fill_made(), fill_made(), fill_made(), made()),
    "kernel-lanes": kernel(33, 17, 12, fill_made(), fill_made(), fill_made(), fill_made(), made()),
    "kernel-code-blocks": kernel(150, 60, 37, fill_made(), fill_made(), fill_made(),
                                 fill_placed((-1, special("inf")), (0, special("-0"))), made()),
    "kernel-short-codes": kernel(3, 14, 19, fill_made(), fill_made(), fill_made(), fill_made(),
                                 made()),
    "kernel-inf-end": kernel(17, 12, 3, fill_constant(exact(0.5)),
                             fill_placed((-1, special("inf"))), fill_made(), fill_made(), made()),
    "kernel-nan-start": kernel(41, 9, 7, fill_made(), fill_placed((0, special("nan"))),
                               fill_placed((1, special("-inf"))), fill_made(), made()),
    "kernel-nan-weight": kernel(8, 5, 2, fill_placed((-1, special("nan"))), fill_made(),
                                fill_made(), fill_made(), made()),
    "kernel-inf-weight": kernel(6, 18, 2, fill_placed((-1, special("inf"))), fill_made(),
                                fill_made(), fill_made(), made()),
    "kernel-not-definite": kernel(3, 2, 1, fill_constant(exact(1.0)),
                                  fill_each(exact(1), exact(-1), exact(1)), fill_made(),
                                  fill_made(), made()),
    "kernel-subnormal": kernel(25, 6, 4, fill_made(), fill_constant(special("denorm_min")),
                               fill_constant(special("max_subnormal")), fill_made(), made()),
    "kernel-huge": kernel(16, 4, 4, fill_made(), fill_constant(special("sqrt_overflow")),
                          fill_constant(special("dbl_max")), fill_made(), special("inf")),
    "kernel-signed-zero": kernel(12, 3, 3, fill_constant(special("-0")),
                                 fill_constant(special("-0")), fill_made(), fill_made(),
                                 special("nan")),
    "kernel-raw": kernel(5, 3, 2, fill_each(raw(1.5), raw(-2.0**-1074), raw(1e308)),
                         fill_each(raw(1.0 / 3), raw(-0.0), raw(2.0**-1022), raw(7.0),
                                   raw(-1e-300)),
                         fill_made(), fill_made(), raw(-0.5)),
    # The assignment: several blocks of codes, ties, a zero code, norms read from the bytes,
    # nothing to assign.
    "assign-basic": assign(5, 20, 6, 4, fill_made(), fill_made(), fill_made()),
    "assign-blocks": assign(3, 10, 70, 2, taper, fill_made(), fill_made()),
    "assign-lag0": assign(6, 7, 9, 1, fill_made(), fill_made(), fill_made()),
    "assign-object-batches": assign(40, 30, 17, 1, fill_made(), fill_made(), fill_made()),
    "assign-object-batches-lags": assign(37, 11, 20, 3, taper, fill_made(),
                                         fill_placed((5, special("inf")))),
    "assign-ties": assign(4, 9, 8, 3, taper, fill_made(), fill_constant(exact(1.0))),
    "assign-zero-code": assign(4, 12, 5, 4, taper, fill_made(), fill_each(*[exact(0)] * 12)),
    "assign-read-norms": assign(3, 8, 4, 2, taper, fill_made(), fill_made(),
                                (fill_constant(special("0")), fill_placed((0, special("nan"))))),
    "assign-none": assign(-1, -2, -1, -2, fill_made(), fill_made(), fill_made()),
    "assign-near-ties": assign(6, 12, 10, 4, taper, fill_made(), fill_made(),
                               ties=near_ties(10, 6)),
    # The online trainer on a 2 x 3 map; failures (a zero object, no codes), no passes, no
    # objects, a map past one block of sums, NaN unit distances, the schedule's bound.
    "online-basic": trainer(ONLINE, 6, 12, 6, 3, 3, taper, fill_made(), grid_distances(2, 3),
                            rates, exact(2.5)),
    "online-zero-object": trainer(ONLINE, 3, 8, 6, 2, 2, taper, fill_constant(exact(0)),
                                  grid_distances(2, 3), rates, exact(2.5)),
    "online-no-codes": trainer(ONLINE, 4, 6, 0, 2, 2, taper, fill_made(), fill_made(), rates,
                               exact(2.0)),
    "online-no-passes": trainer(ONLINE, 4, 6, 6, 0, 2, taper, fill_made(), grid_distances(2, 3),
                                rates, exact(2.0)),
    "online-no-objects": trainer(ONLINE, 0, 6, 6, 2, 2, taper, fill_made(), grid_distances(2, 3),
                                 rates, exact(2.0)),
    "online-big-map": trainer(ONLINE, 5, 10, 65, 1, 3, taper, fill_made(), fill_made(), rates,
                              exact(3.0)),
    "online-nan-distance": trainer(ONLINE, 5, 9, 4, 2, 4, taper, fill_made(),
                                   fill_constant(special("nan")), rates, exact(1.5)),
    "online-radius-bound": trainer(ONLINE, 8, 5, 3, 4, 9, fill_made(), fill_made(),
                                   fill_made(), rates, special("1.1")),
    "online-not-definite": trainer(ONLINE, 6, 4, 4, 2, 2, fill_constant(exact(1.0)), fill_made(),
                                   grid_distances(2, 2), rates, exact(2.0)),
    "online-codes-read": trainer(ONLINE, 4, 7, 4, 3, 3, taper, fill_made(), grid_distances(2, 2),
                                 (exact(1.0), exact(0)), exact(3.5),
                                 codes=(fill_placed((-1, special("inf"))), fill_made())),
    # The XY-fused trainers: both Y distances, the X or the Y distance alone, an empty and a
    # one-value Y block, values on the mismatch threshold.
    "eucl-basic": trainer(EUCL, 6, 12, 6, 3, 3, taper, fill_made(), grid_distances(2, 3), rates,
                          exact(2.5), npy=3),
    "eucl-x-alone": trainer(EUCL, 8, 10, 4, 4, 5, taper, fill_made(), grid_distances(2, 2), rates,
                            exact(2.0), npy=2, xweight=exact(1.0)),
    "eucl-y-alone": trainer(EUCL, 8, 10, 4, 4, 5, taper, fill_made(), grid_distances(2, 2), rates,
                            exact(2.0), npy=2, xweight=exact(0)),
    "eucl-no-y": trainer(EUCL, 4, 6, 4, 2, 2, taper, fill_made(), grid_distances(2, 2), rates,
                         exact(2.0), npy=0),
    "eucl-big-map": trainer(EUCL, 4, 8, 64, 1, 2, taper, fill_made(), fill_made(), rates,
                            exact(3.0), npy=2),
    "eucl-nan-y": trainer(EUCL, 5, 6, 6, 2, 3, taper, fill_made(), grid_distances(2, 3), rates,
                          exact(2.0), npy=3, ydata=fill_placed((-1, special("nan")))),
    "tani-basic": trainer(TANI, 6, 12, 6, 3, 3, taper, fill_made(), grid_distances(2, 3), rates,
                          exact(2.5), npy=4,
                          ydata=fill_each(*[exact(v) for v in [0, 1, 0, 1, 1, 0, 0.5, 1, 0, 0, 1, 1,
                                                               1, 0.5, 0.5, 0, 0, 1, 1, 0, 1, 0,
                                                               0, 1]])),
    "tani-threshold": trainer(TANI, 4, 5, 4, 2, 2, taper, fill_made(), grid_distances(2, 2), rates,
                              exact(2.0), npy=3, ydata=fill_constant(special("0.5+"))),
    "tani-one-y": trainer(TANI, 5, 8, 4, 2, 3, taper, fill_made(), grid_distances(2, 2), rates,
                          exact(1.0), npy=1, xweight=exact(0)),
    "tani-no-x": trainer(TANI, 5, -1, 4, 2, -2, fill_made(), fill_made(), grid_distances(2, 2),
                         rates, exact(2.0), npy=5),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes(data))
    print(f"{len(SEEDS)} seeds in {folder}")


if __name__ == "__main__":
    main()
