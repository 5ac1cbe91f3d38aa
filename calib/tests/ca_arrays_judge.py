#!/usr/bin/env python3
"""Judge of the CA table made from lateral-colour arrays: recomputes the red and blue vectors,
the sums, the least-squares choice, the scale factors with their normalisation and the stored
table with numpy, compares them with the firmware's table, and reads the one-table site image.

usage: ca_arrays_judge.py ARGS.json TABLE.bin [SITE.bin]
ARGS.json: {"w", "h", "x", "y", "cx", "cy", "pixel", "red", "blue", "expect", "strength",
            "method", "extra"}
TABLE.bin: the firmware's 12388-byte table. Prints the chosen method and the scales on success.
"""
import json
import struct
import sys

import numpy as np

TILE = 128


def interp(a, v, r):
    for k in range(len(a) - 1):
        if a[k] < r <= a[k + 1]:
            break
    else:
        if r <= a[-1]:
            raise ValueError('no interval for %f' % r)
        k = len(a) - 2
    return v[k] + (v[k + 1] - v[k]) * (r - a[k]) / (a[k + 1] - a[k])


def model(p):
    w, h = p['w'], p['h']
    cx, cy = p['cx'] or w // 2, p['cy'] or h // 2
    cols, rows = (w + TILE - 1) // TILE + 1, (h + TILE - 1) // TILE + 1
    px = p['pixel']
    e = np.array(p['expect']) / px
    rc, bc = np.array(p['red']) / px, np.array(p['blue']) / px
    jj, ii = np.mgrid[0:rows, 0:cols]
    x = (TILE * ii - cx).astype(float).ravel()
    y = (TILE * jj - cy).astype(float).ravel()
    r = np.hypot(x, y)
    R = np.array([interp(e, rc, q) if q > 0 else 0.0 for q in r])
    B = np.array([interp(e, bc, q) if q > 0 else 0.0 for q in r])
    with np.errstate(invalid='ignore', divide='ignore'):
        ux, uy = np.where(r > 0, x / r, 0.0), np.where(r > 0, y / r, 0.0)
    red = np.stack([-16 * R * ux, -16 * R * uy], 1)
    blue = np.stack([-16 * B * ux, -16 * B * uy], 1)
    mean = (red + blue) / 2
    d = lambda a, b: float((a * b).sum())
    Srb, Srr, Sbb = d(red, blue), d(red, red), d(blue, blue)
    Srm, Sbm, Smm = d(red, mean), d(blue, mean), d(mean, mean)
    method = p['method']
    if method == 0:
        q = lambda a, b: a / b if b != 0 else 1.0
        k1, k2, k3, k4 = q(Srb, Sbb), q(Srb, Srr), q(Srm, Smm), q(Sbm, Smm)
        E = [Srr, Sbb, ((k1 * blue - red) ** 2).sum(), ((k2 * red - blue) ** 2).sum(),
             ((k3 * mean - red) ** 2).sum() + ((k4 * mean - blue) ** 2).sum()]
        method = 1
        for m in range(2, 6):
            if E[m - 1] < E[method - 1]:
                method = m
    t = lambda v: int(np.trunc(v))
    rs, bs = {1: (0, -256), 2: (-256, 0),
              3: (t(-256 * Srb / Sbb) if Sbb else 0, -256),
              4: (-256, t(-256 * Srb / Srr) if Srr else 0),
              5: (t(-256 * Srm / Smm) if Smm else 0, t(-256 * Sbm / Smm) if Smm else 0)}[method]
    M = 1.0
    out = lambda s: s < -256 or s > 255
    if out(rs) or out(bs):
        D = rs if out(rs) else bs
        rs, bs, M = t(-256.0 * rs / D), t(-256.0 * bs / D), -D / 256.0
    field = {1: blue, 3: blue, 2: red, 4: red, 5: mean}[method]
    tab = np.trunc(field * M * p['strength'] / 100).astype(np.int64)
    tab[:, 1] = np.clip(tab[:, 1], -64, 64)
    return method, rs, bs, cols, rows, tab


def main(argv):
    p = json.load(open(argv[1]))
    method, rs, bs, cols, rows, tab = model(p)
    raw = open(argv[2], 'rb').read()
    bad = []
    version, enable, tx, ty, c, r = struct.unpack_from('<IBBBBB', raw, 0)
    x, y, w, h, samp, frs, fbs, mx, my, extra, dist, ap = struct.unpack_from('<5I2i5h', raw, 12)
    want = (0x20101015, 1, 128, 128, cols, rows, p['x'], p['y'], p['w'], p['h'], 1, rs, bs, 512, 512, p['extra'], 0, 0)
    got = (version, enable, tx, ty, c, r, x, y, w, h, samp, frs, fbs, mx, my, extra, dist, ap)
    if got != want:
        bad.append('table header %s, want %s' % (got, want))
    vec = np.frombuffer(raw, '<i2', cols * rows * 2, 100).reshape(-1, 2).astype(np.int64)
    diff = np.abs(vec - tab)
    if diff.max() > 0:
        k = int(diff.max(1).argmax())
        bad.append('%d of %d vectors differ; at %d: %s, want %s' % ((diff.max(1) > 0).sum(), len(tab), k, vec[k], tab[k]))
    if len(argv) > 3:
        s = open(argv[3], 'rb').read()
        if len(s) != 65536:
            bad.append('site image of %d bytes' % len(s))
        head = struct.unpack_from('<3I5B3x5I2i5H', s, 0)
        want = (1, 1, 0x20101015, 1, 128, 128, cols, rows, p['x'], p['y'], p['w'], p['h'], 1, rs & 0xffffffff, bs & 0xffffffff,
                512, 512, p['extra'] & 0xffff, 0, 0)
        got = head[:13] + (head[13] & 0xffffffff, head[14] & 0xffffffff) + head[15:]
        if got != want:
            bad.append('site head %s, want %s' % (got, want))
        if any(s[58:108]):
            bad.append('site bytes 58..107 not zero')
        sv = np.frombuffer(s, '<i2', cols * rows * 2, 108).reshape(-1, 2)
        if (sv != vec).any():
            bad.append('site table differs from the table')
        if any(s[108 + cols * rows * 4:]):
            bad.append('site image not zero after the table')
    if bad:
        print('\n'.join(bad))
        return 1
    print('method %d scales %d %d' % (method, rs, bs))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
