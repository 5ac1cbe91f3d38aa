#!/usr/bin/python3
# Judges the FIR kernel arithmetic of the IDSP layer independently: generation by strength from
# the control kernels of zq4/dsp_fir.h, normalisation with the shift search, and convolution with
# scipy.signal.convolve2d. Input: lines "gen FAMILY DIR STRENGTH NORM SHIFT k0..k24" and
# "conv FAMILY DIR STRENGTH a0..a24 SHIFT k0..k24". Prints "ok N" or the first mismatch.
import re
import sys

import numpy as np
from scipy.signal import convolve2d

HEADER = sys.argv[2]
text = open(HEADER).read()
LIM = [int(v) for v in re.search(r"tap_limit\[taps\] = \{([^}]*)\}", text).group(1).split(",")]
body = text[text.index("lowpass_ctrl[dirs][5][taps] = {"):]
rows = [[int(v) for v in m.split(",")] for m in re.findall(r"\{([-0-9, ]+)\}", body)]
assert len(rows) == 45, len(rows)
LP = [rows[5 * d:5 * d + 5] for d in range(9)]

POS = [(r, c) for r in range(-3, 0) for c in range(-3, 4)] + [(0, -3), (0, -2), (0, -1), (0, 0)]


def ctrl(fam, d, j):
    k = LP[d][j]
    if fam == 0:
        return list(k)
    return [-v for v in k[:24]] + [256 - k[24]]


def fits(k):
    return all(-(LIM[i] + 1) <= k[i] <= LIM[i] for i in range(25))


def normalize(k, S, shift=4):
    kept, k = list(k), list(k)
    for n in range(4, -1, -1):
        k[24] = (S >> (4 - n)) - 2 * sum(k[:24])
        if fits(k):
            return n, k
        for i in range(25):
            v = kept[i]
            mag = (abs(v) + (1 << (4 - n)) - (i % 2)) >> (5 - n)
            k[i] = -mag if v < 0 else mag
    return shift, k


def away(n):
    return (n + 128) // 256 if n >= 0 else -((-n + 128) // 256)


def gen(fam, d, a, norm):
    x = 4 * a
    j = x // 256
    j2 = min(j + 1, 4)
    f = x - 256 * j
    q1, q2 = ctrl(1 if fam else 0, d, j), ctrl(1 if fam else 0, d, j2)
    k = [away(f * q2[i] + (256 - f) * q1[i]) for i in range(25)]
    if fam == 2:
        k = [-v for v in k]
    if norm:
        return normalize(k, 256 if fam == 0 else 0)
    return 4, k


def full(k):
    m = np.zeros((7, 7), dtype=np.int64)
    for i, (r, c) in enumerate(POS):
        m[r + 3][c + 3] = k[i]
        m[3 - r][3 - c] = k[i]
    return m


def conv(fam, d, s, a):
    _, b = gen(0, d, s, False)
    y = convolve2d(full(a), full(b), mode="same")
    y = (y + 128) >> 8
    k = [int(y[r + 3][c + 3]) for (r, c) in POS]
    return normalize(k, 256 if fam == 0 else 0)


n = 0
for line in open(sys.argv[1]):
    f = line.split()
    if not f:
        continue
    v = [int(x) for x in f[1:]]
    if f[0] == "gen":
        fam, d, s, norm, shift = v[:5]
        want = gen(fam, d, s, norm)
        got = (shift, v[5:30])
    else:
        fam, d, s = v[:3]
        a = v[3:28]
        want = conv(fam, d, s, a)
        got = (v[28], v[29:54])
    if tuple(want) != got:
        print("mismatch:", line.strip(), "want", want)
        sys.exit(1)
    n += 1
print("ok", n)
