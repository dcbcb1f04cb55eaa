#!/usr/bin/env python3
"""Writes the kernel's golden rows to kernel_golden.csv beside this script (or to the path given),
the one table that kernel_test.cpp and the R package's tests/package/identical.R both read.

Each row's inputs are searched for so that the defined order of operations gives a different
rounded result from every tempting alternative: a fused multiply-add, a reversed or pairwise sum,
forward and backward lag sums combined before weighting, backward first, lags descending, one
chain for both directions. A kernel that drifts to any of them fails the row.
Python floats are IEEE doubles without contraction, so the plain expressions below are the
reference arithmetic; fused operations are rounded once from exact rationals.
"""
import math
import os
import random
import struct
import sys
from fractions import Fraction


def fma(a, b, c):
    return float(Fraction(a) * Fraction(b) + Fraction(c))


def bits(v):
    return "0x%016x" % struct.unpack("<Q", struct.pack("<d", v))[0]


def chain(a, b, fused=False, order="asc"):
    idx = list(range(min(len(a), len(b))))
    if order == "rev":
        idx.reverse()
    if order == "pair":  # two interleaved partial sums, as a naive 2-lane vector loop would do
        s0 = s1 = 0.0
        for i in idx:
            if i % 2 == 0:
                s0 = s0 + a[i] * b[i]
            else:
                s1 = s1 + a[i] * b[i]
        return s0 + s1
    s = 0.0
    for i in idx:
        s = fma(a[i], b[i], s) if fused else s + a[i] * b[i]
    return s


def crosscorr(x, y, w, width, fused=False, order="asc", combine=False, bwdfirst=False,
              desc=False, onechain=False):
    n = len(x)
    total = chain(x, y, fused, order)
    lags = list(range(1, width))
    if desc:
        lags.reverse()
    for k in lags:
        m = max(n - k, 0)
        if onechain:
            s = 0.0
            for j in range(m):
                s = s + x[j] * y[j + k]
                s = s + x[j + k] * y[j]
            total = total + s * w[k]
            continue
        f = chain(x[:m], y[k:k + m], fused, order)
        b = chain(x[k:k + m], y[:m], fused, order)
        if combine:
            total = total + (f + b) * w[k]
            continue
        first, second = (b, f) if bwdfirst else (f, b)
        if fused:
            total = fma(first, w[k], fma(0.0, 0.0, total))
            total = fma(second, w[k], total)
        else:
            total = total + first * w[k]
            total = total + second * w[k]
    return total


def autocorr(x, w, width, fused=False, order="asc"):
    n = len(x)
    s = chain(x, x, fused, order)
    for k in range(1, width):
        m = max(n - k, 0)
        lagged = chain(x[:m], x[k:k + m], fused, order)
        if fused:
            s = fma(lagged, 2.0 * w[k], s)
        else:
            p = lagged * w[k]
            s = s + (p + p)
    return math.sqrt(s) if s >= 0 else float("nan")


def value(r):
    return r.choice([-1, 1]) * (1 + r.getrandbits(40) / 2**40) * 2.0 ** r.randint(-30, 30)


def weight(r):
    return (1 + r.getrandbits(20) / 2**20) * r.choice([0.5, 0.25, -0.75])


def values(vals):
    return " ".join(v.hex() if math.isfinite(v) else "NaN" for v in vals)


def search_crosscorr(r, n, width):
    while True:
        x = [value(r) for _ in range(n)]
        y = [value(r) for _ in range(n)]
        w = [float("nan")] + [weight(r) for _ in range(width - 1)]
        ref = crosscorr(x, y, w, width)
        alts = [crosscorr(x, y, w, width, fused=True), crosscorr(x, y, w, width, order="rev"),
                crosscorr(x, y, w, width, order="pair")]
        if width > 1:
            alts += [crosscorr(x, y, w, width, combine=True),
                     crosscorr(x, y, w, width, bwdfirst=True),
                     crosscorr(x, y, w, width, onechain=True)]
        if width > 2:
            alts.append(crosscorr(x, y, w, width, desc=True))
        if math.isfinite(ref) and all(a != ref for a in alts):
            return x, y, w, ref


def search_autocorr(r, n, width):
    while True:
        x = [value(r) for _ in range(n)]
        w = [float("nan")] + [abs(weight(r)) * 0.4 for _ in range(width - 1)]
        ref = autocorr(x, w, width)
        alts = [autocorr(x, w, width, fused=True), autocorr(x, w, width, order="rev"),
                autocorr(x, w, width, order="pair")]
        if math.isfinite(ref) and all(a != ref for a in alts):
            return x, w, ref


HEADER = """\
# The kernel's golden rows, written by make_kernel_golden.py: do not edit by hand.
# kind: cross (wcc_crosscorr of x and y) or auto (wcc_autocorr of x); expected: the result's
# 64 bits in hexadecimal; x, y, weights: hexadecimal doubles separated by spaces. weights[0] is
# NaN and must never be read. Every row is rounded differently by a fused multiply-add, a
# reversed or two-lane sum, forward and backward combined before weighting, backward first,
# descending lags, or one chain for both directions.
kind,width,expected,x,y,weights
"""


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__),
                                                              "kernel_golden.csv")
    r = random.Random(20261222)
    lines = []
    for n, width in [(7, 1), (7, 4), (9, 3), (5, 8)]:
        x, y, w, ref = search_crosscorr(r, n, width)
        w = w if width > 1 else [float("nan")]
        lines.append("cross,%d,%s,%s,%s,%s" % (width, bits(ref), values(x), values(y), values(w)))
    for n, width in [(8, 1), (8, 3), (6, 6)]:
        x, w, ref = search_autocorr(r, n, width)
        w = w if width > 1 else [float("nan")]
        lines.append("auto,%d,%s,%s,,%s" % (width, bits(ref), values(x), values(w)))
    with open(path, "w") as out:
        out.write(HEADER + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
