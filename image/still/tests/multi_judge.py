#!/usr/bin/python3
# Judges the multi-frame statistics routines and the HDR tone curve independently, with numpy and
# scipy. Input lines (integers separated by blanks):
#   smooth TAPS k0..k(TAPS-1) N v0..v(N-1) o0..o(N-1)     the firmware's output o of smoothing v
#   median N TOTAL v0..v(N-1) RESULT
#   mode N v0..v(N-1) RESULT
#   tone LEVELS CUM_SHIFT ALPHA LOW HIGH h0..h63 c0..c255  the working triple before the call
# Prints "ok N" (N lines judged) or the first mismatch.
import sys

import numpy as np
from scipy.interpolate import CubicSpline


def smooth(taps, k, v):
    n = len(v)
    half = taps // 2
    idx = np.arange(-half, n - half + taps - 1)
    # Mirror: -i reads i, past the end the index reflects back from n - 1.
    while (idx < 0).any() or (idx > n - 1).any():
        idx = np.where(idx < 0, -idx, idx)
        idx = np.where(idx > n - 1, 2 * (n - 1) - idx, idx)
    padded = np.asarray(v, dtype=np.int64)[idx]
    return np.correlate(padded, np.asarray(k, dtype=np.int64), mode="valid") & 0xffffffff


def median(v, total):
    v = np.asarray(v, dtype=np.float64)
    n = len(v)
    c = np.cumsum(v)
    h = float(total // 2)
    i = int(np.searchsorted(c, h, side="left"))
    i = min(i, n - 1)
    if 0 < i < n - 1:
        centre = c[i] - v[i] / 2
        if h > centre:
            if (c[i] + v[i + 1] / 2) - h < h - centre:
                i += 1
        elif h < centre:
            if h - (c[i - 1] - v[i - 1] / 2) <= centre - h:
                i -= 1
    return i - n // 2


def tone(levels, cum_shift, alpha, low, high, hist):
    cum = np.concatenate([[0], np.cumsum(np.asarray(hist, dtype=np.int64))])
    c = cum[64] >> cum_shift
    if (alpha, low, high) == (0, 0, 0):
        above = np.nonzero(cum[:64] > c)[0]
        low = int(above[0]) if len(above) else 64
        if low > 0:
            low -= 1
        below = [k for k in range(64, 0, -1) if cum[k] < cum[64] - c]
        high = below[0] if below else 0
        if high < 64:
            high += 1
        alpha = 5
    step = 1024 >> (levels - 1)
    xs, ys = [], []

    def split(a, b, depth):
        half = (cum[a] + cum[b] + 1) // 2
        s = next((j for j in range(a, b) if cum[j] > half), b)
        m = (a + b) // 2
        at = m + int(alpha * (s - m) / 10)   # toward zero
        if depth < levels and a < at < b:
            split(a, at, depth + 1)
            split(at, b, depth + 1)
            return
        if not xs:
            xs.append(a * 256)
            ys.append(0)
        xs.append(b * 256)
        ys.append(step * (len(ys)))

    split(low, high, 1)
    xs = np.asarray(xs, dtype=np.float64)
    ys = np.asarray(ys, dtype=np.float64)
    top = 1
    while top < xs[-1]:
        top <<= 1
    x = np.arange(256) * top / 256.0
    if len(xs) >= 2 and np.all(np.diff(xs) > 0):
        y = CubicSpline(xs, ys, bc_type="natural")(x)
    else:
        return None, low, high
    v = np.floor(y + 0.5)
    v = np.clip(v, 0, 1023)
    q = np.arange(256) // 4
    v[q < low] = 0
    v[q > high] = 1023
    return np.maximum.accumulate(v), low, high


def main():
    count = 0
    for line in open(sys.argv[1]):
        w = line.split()
        if not w:
            continue
        kind, a = w[0], [int(t) for t in w[1:]]
        if kind == "smooth":
            taps = a[0]
            k = a[1:1 + taps]
            n = a[1 + taps]
            v = a[2 + taps:2 + taps + n]
            o = a[2 + taps + n:2 + taps + 2 * n]
            want = smooth(taps, k, v)
            if list(want) != o:
                print("smooth mismatch", taps, k, v, o, list(want))
                return
        elif kind == "median":
            n, total = a[0], a[1]
            v, got = a[2:2 + n], a[2 + n]
            if median(v, total) != got:
                print("median mismatch", v, total, got, median(v, total))
                return
        elif kind == "mode":
            n = a[0]
            v, got = a[1:1 + n], a[1 + n]
            want = int(np.argmax(v)) - n // 2
            if want != got:
                print("mode mismatch", v, got, want)
                return
        elif kind == "tone":
            levels, shift, alpha, low, high = a[:5]
            hist, curve = a[5:69], np.asarray(a[69:325])
            if np.any(np.diff(curve) < 0):
                print("tone curve falls", list(curve))
                return
            want, lo, hi = tone(levels, shift, alpha, low, high, hist)
            if want is None:
                print("tone judge has no spline", lo, hi)
                return
            d = np.abs(want - curve)
            if d.max() > 1:
                i = int(np.argmax(d))
                print("tone mismatch at", i, "firmware", int(curve[i]), "scipy", want[i], "low", lo, "high", hi,
                      "levels", levels)
                return
        else:
            print("unknown line", kind)
            return
        count += 1
    print("ok", count)


main()
