#!/usr/bin/env python3
"""Judge of the warp table made from distortion arrays: recomputes the table with numpy from the
radial model (radial pass, re-sampling of the horizontal component along each column, edge
repair) and compares it with the firmware's, and checks the site image and `.warp` file layouts.

usage: warp_arrays_judge.py ARGS.json TABLE.bin [SITE.bin WARP.warp]
ARGS.json: {"w", "h", "x", "y", "cx", "cy", "pixel", "real", "expect", "ratio", "extra"}
TABLE.bin: the firmware's 12388-byte table.
"""
import json
import math
import struct
import sys

import numpy as np

TILE = 128


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def interp(a, v, r):
    n = len(a)
    for k in range(n - 1):
        if a[k] < r <= a[k + 1]:
            return v[k] + (v[k + 1] - v[k]) * (r - a[k]) / (a[k + 1] - a[k])
    if r > a[-1]:
        k = n - 2
        return v[k] + (v[k + 1] - v[k]) * (r - a[k]) / (a[k + 1] - a[k])
    raise ValueError('no interval for %f' % r)


def table(p):
    w, h = p['w'], p['h']
    cx = p['cx'] or w // 2
    cy = p['cy'] or h // 2
    ratio = p['ratio'] or 100
    cols, rows = (w + TILE - 1) // TILE + 1, (h + TILE - 1) // TILE + 1
    real = np.array(p['real'], dtype=np.float64) / p['pixel']
    expect = np.array(p['expect'], dtype=np.float64) / p['pixel']
    curve = expect - real
    t1 = np.zeros((rows, cols, 2), dtype=np.int64)
    t2 = np.zeros((rows, cols, 2), dtype=np.int64)
    for j in range(rows):
        for i in range(cols):
            x, y = TILE * i - cx, TILE * j - cy
            r = math.sqrt(x * x + y * y)
            if r == 0:
                continue
            d = interp(expect, curve, r)
            ux, uy = x / r, y / r
            t1[j, i] = (int(-d * ux * ratio / 100), int(-d * uy * ratio / 100))
            t2[j, i] = (int((-d * ux * 16) * ratio / 100), int((-d * uy * 16) * ratio / 100))
    for t in range(rows):
        for c in range(cols):
            Y = TILE * t
            e = next((e for e in range(1, rows) if t1[e, c, 1] + TILE * e > Y), None)
            done = False
            if e is not None:
                y0 = t1[e - 1, c, 1] + TILE * (e - 1)
                if Y >= y0:
                    y1 = t1[e, c, 1] + TILE * e
                    s = ((Y - y0) / (y1 - y0) + (e - 1)) * TILE
                    if s <= h:
                        a = int(s) // TILE
                        a1 = a + 1 if a + 1 < rows else a
                        t2[t, c, 0] = int(16 * (t1[a, c, 0] + (s - TILE * a) * (t1[a1, c, 0] - t1[a, c, 0]) / TILE))
                        done = True
            if not done:
                t2[t, c, 0] = 16 * t1[t, c, 0]

    def R(c, k):
        return int(math.sqrt((TILE * c - cx) ** 2 + (TILE * k - cy) ** 2))

    def breaks(v, w_):
        return (v > 0 and w_ > v) or (v < 0 and w_ < v)

    for c in range(cols):
        for n in range(rows // 2):
            if breaks(t2[n, c, 0], t2[n + 1, c, 0]):
                for k in range(n, -1, -1):
                    den = R(c, k + 1) - R(c, k + 2)
                    t2[k, c, 0] = t2[k + 1, c, 0] + tdiv(int(t2[k + 1, c, 0] - t2[k + 2, c, 0]) * (R(c, k) - R(c, k + 1)), den) if den else t2[k + 1, c, 0]
                break
        for i in range(rows - 1, rows // 2, -1):
            if breaks(t2[i, c, 0], t2[i - 1, c, 0]):
                for k in range(i, rows):
                    den = R(c, k - 1) - R(c, k - 2)
                    t2[k, c, 0] = t2[k - 1, c, 0] + tdiv(int(t2[k - 1, c, 0] - t2[k - 2, c, 0]) * (R(c, k) - R(c, k - 1)), den) if den else t2[k - 1, c, 0]
                break
    return cols, rows, t2


def main():
    p = json.load(open(sys.argv[1]))
    cols, rows, want = table(p)
    fw = open(sys.argv[2], 'rb').read()
    assert len(fw) == 12388, len(fw)
    ver, en, tx, ty, c, r = struct.unpack_from('<IBBBBB', fw, 0)
    assert (ver, en, tx, ty, c, r) == (0x20100209, 1, 128, 128, cols, rows), (ver, en, tx, ty, c, r)
    x, y, w, h, samp, mx, my, extra = struct.unpack_from('<IIIIIhhh', fw, 12)
    assert (x, y, w, h, samp, mx, my, extra) == (p['x'], p['y'], p['w'], p['h'], 1, 10000, 10000, p['extra']), \
        (x, y, w, h, samp, mx, my, extra)
    got = np.frombuffer(fw[100:100 + cols * rows * 4], dtype='<i2').reshape(rows, cols, 2)
    bad = np.argwhere(got != want.astype(np.int16))
    assert len(bad) == 0, 'table differs at %s: %s against %s' % (
        bad[:5].tolist(), [int(got[tuple(b)]) for b in bad[:5]], [int(want[tuple(b)]) for b in bad[:5]])
    if len(sys.argv) > 4:
        site = open(sys.argv[3], 'rb').read()
        assert len(site) == 65536, len(site)
        assert struct.unpack_from('<III', site, 0) == (1, 1, 0x20100209)
        assert tuple(site[12:20]) == (1, 128, 128, cols, rows, 0, 0, 0), tuple(site[12:20])
        assert struct.unpack_from('<IIIIIhhh', site, 20) == (p['x'], p['y'], p['w'], p['h'], 1, 10000, 10000, p['extra'])
        assert site[46:108] == bytes(62)
        assert site[108:108 + cols * rows * 4] == fw[100:100 + cols * rows * 4]
        assert site[108 + cols * rows * 4:] == bytes(65536 - 108 - cols * rows * 4)
        warp = open(sys.argv[4], 'rb').read()
        assert len(warp) == 65492, len(warp)
        head = struct.unpack_from('<16I', warp, 0)
        assert head == (0x20100209, cols, rows, 128, 128, p['w'], p['h'], p['x'], p['y'], p['w'], p['h'], 2, 1, 0, 0, 0), head
        assert warp[64:] == site[108:]
    print('ok %dx%d' % (cols, rows))


if __name__ == '__main__':
    main()
