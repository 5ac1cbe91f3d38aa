#!/usr/bin/python3
"""The forward-collision module's pictures computed on their own in numpy.

intake PLANE W H OUT
    PLANE holds H rows of W bytes; OUT gets the work image (at most 240 rows): a 576 x 320 plane
    keeps three of every four columns and the rows g * 4 // 3, any other taller plane is scaled
    nearest-neighbour with one factor from the heights. Prints the work size.
region W H QUAD OUT
    QUAD: eight integers x0,y0,...,x3,y3, the lane quad. Prints roi (x y w h), then one line per
    roi row: left row right row width; OUT gets the lane mask (H rows of W bytes).
tables
    Prints the 256 entries of the grey-level response table, then the 2049 of the contrast one.
contrast IMG W H GAIN OUT
    IMG holds H rows of W bytes; OUT gets the contrast map of the whole image with the gain GAIN;
    prints the gain for the next frame.
"""
import sys

import numpy as np


def work_size(w, h):
    if h <= 240:
        return w, h
    return max(1, (w * 240 // h) & ~3), 240


def intake(path, w, h, out):
    plane = np.fromfile(path, dtype=np.uint8).reshape(h, w)
    W, H = work_size(w, h)
    if (W, H) == (w, h):
        img = plane.copy()
    elif (w, h, W, H) == (576, 320, 432, 240):
        rows = np.arange(240) * 320 // 240
        cols = np.array([c for c in range(576) if c % 4 != 3])
        img = plane[rows][:, cols]
    else:
        s = 256 * h // H
        rows = np.minimum((s * np.arange(H)) >> 8, h - 1)
        cols = np.minimum((s * np.arange(W)) >> 8, w - 1)
        img = plane[rows][:, cols]
    img.astype(np.uint8).tofile(out)
    print(W, H)


def tdiv(n, d):
    """Integer division toward zero."""
    q = abs(n) // abs(d)
    return q if (n >= 0) == (d > 0) else -q


def region(W, H, quad, out):
    q = np.array(quad, dtype=np.int64).reshape(4, 2)
    x0, y0 = q.min(axis=0)
    x1, y1 = q.max(axis=0)
    # the bounds, held inside the picture
    rx, ry = max(0, x0), max(0, y0)
    rw, rh = max(0, min(x1, W) - rx), max(0, min(y1, H) - ry)
    cx, cy = tdiv(int(q[:, 0].sum()), 4), tdiv(int(q[:, 1].sum()), 4)
    edges = {}
    for i in range(4):
        P, Q = q[i], q[(i + 1) % 4]
        if not (min(P[1], Q[1]) <= cy <= max(P[1], Q[1])):
            continue
        mid = (P[0] + Q[0]) / 2
        side = 'L' if mid < cx else 'R' if mid > cx else None
        if side is None or side in edges:
            continue
        a = int(P[1] - Q[1]) or 1
        b = int(Q[0] - P[0])
        c = -(a * int(P[0])) - b * int(P[1])
        edges[side] = (a, b, c)
    mask = np.zeros((H, W), dtype=np.uint8)
    print(rx, ry, rw, rh)
    top = (W - 1) * 1024 + 1023
    for y in range(ry, ry + rh):
        if 'L' not in edges or 'R' not in edges:
            print(0, y, 0, y, 0)
            continue
        (aL, bL, cL), (aR, bR, cR) = edges['L'], edges['R']
        l = min(max(tdiv(-1024 * (cL + bL * y), aL), 0), top)
        r = min(max(tdiv(-1024 * (cR + bR * y), aR), 0), top)
        li, ri = l >> 10, r >> 10
        width = abs(l - r) >> 10 if li < ri else 0
        print(li, y, ri, y, width)
        if width >= 1:
            mask[y, li:li + abs(ri - li)] = 255
    mask.tofile(out)


def tables():
    e1, e2 = float(np.float32(0.2)), float(np.float32(0.3))
    t1 = np.trunc(2048.0 * np.power(np.arange(256, dtype=np.float64) / 255.0, e1)).astype(np.int64)
    t2 = np.trunc(2048.0 * np.power(np.arange(2049, dtype=np.float64) / 2048.0, e2)).astype(np.int64)
    return t1, t2


def contrast(path, w, h, gain, out):
    img = np.fromfile(path, dtype=np.uint8).reshape(h, w)
    t1, t2 = tables()
    r = t1[img]
    res = np.full((h, w), 128, dtype=np.uint8)
    acc = 0
    if h > 4 and w > 4:
        c = r[2:h - 2, 2:w - 2]
        s = (r[0:h - 4, 2:w - 2] + r[4:h, 2:w - 2] + r[2:h - 2, 0:w - 4] + r[2:h - 2, 4:w]) >> 2
        d = c - s
        acc = int(t2[np.abs(d)].sum())
        v = d * gain
        o = ((v * 255) >> 12) + 128
        o = np.where(v < -2048, 0, np.where(v > 2048, 255, o))
        res[2:h - 2, 2:w - 2] = o.astype(np.uint8)
    res.tofile(out)
    mean = np.float32(acc) / np.float32(max(1, w * h * 2048))
    q = np.float32(np.power(np.float64(mean), 3.33333))
    if q == 0:
        q = np.float32(0.0001)
    g = (np.float32(1) / q) / np.float32(10)
    print(int(min(32767, max(1, np.trunc(g)))))


if __name__ == '__main__':
    if sys.argv[1] == 'tables':
        t1, t2 = tables()
        print(' '.join(str(v) for v in t1))
        print(' '.join(str(v) for v in t2))
    elif sys.argv[1] == 'contrast':
        contrast(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    elif sys.argv[1] == 'intake':
        intake(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        region(int(sys.argv[2]), int(sys.argv[3]), [int(v) for v in sys.argv[4].split(',')], sys.argv[5])
