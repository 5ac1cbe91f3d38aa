#!/usr/bin/env python3
"""Flat-field frames with a planted lens fall-off, and the judge of the vignette tables.

gen OUT W H KIND ZOOM SEED        a 16-bit raw frame at its line pitch (width rounded up to 16)
    KIND: shade (cos^4 on two channels, polynomials on the others, steeper with ZOOM), flat,
          dark (shade with a black top-left corner), saturated
table RAW W H BAYER BLACK SHIFT COMP DARK THRESH TABLE [PLANT ZOOM]
    recomputes the gains of TABLE (a 16104-byte vig_table) from RAW and compares them point by
    point; with PLANT also checks them against the inverse of the planted shading
unpack TABLE                      prints the gain shift and the first gains of each plane
spec TABLE ...                    the gains of a specification table, see spec()
"""
import json
import sys

import numpy as np

GW, GH = 65, 49


def pitch(w):
    return (w + 15) & ~15


def grid_pos(i, last, side):
    p = side - 1 if i >= last else (i * side + last // 2) // last
    return p & ~1


def shading(w, h, zoom):
    """Relative brightness of the four cell positions at every pixel (1.0 at the centre)."""
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    cx, cy = (w - 1) / 2.0, (h - 1) / 2.0
    r = np.hypot(x - cx, y - cy) / np.hypot(cx, cy)
    k = 1.0 + 0.25 * zoom
    theta = np.arctan(r * 0.55 * k)
    cos4 = np.cos(theta) ** 4
    poly1 = 1.0 - 0.30 * k * r ** 2 + 0.05 * r ** 4
    poly2 = 1.0 - 0.22 * k * r ** 2 - 0.06 * r ** 4
    cos4b = np.cos(theta * 0.9) ** 4
    return [cos4, poly1, poly2, cos4b]


def gen(out, w, h, kind, zoom, seed):
    rng = np.random.default_rng(seed)
    level = [9000.0, 12000.0, 11800.0, 7000.0]
    frame = np.zeros((h, pitch(w)), dtype=np.uint16)
    if kind == "flat":
        frame[:, :w] = 8000
    else:
        sh = shading(w, h, zoom)
        img = np.zeros((h, w))
        for pos in range(4):
            py, px = pos >> 1, pos & 1
            img[py::2, px::2] = level[pos] * sh[pos][py::2, px::2]
        img += rng.normal(0, 20, img.shape)
        if kind == "saturated":
            img[h // 2 - 40:h // 2 + 40, w // 2 - 40:w // 2 + 40] = 16383
        if kind == "dark":
            img[0:h // 12, 0:w // 12] = 20
        frame[:, :w] = np.clip(np.rint(img), 0, 16383).astype(np.uint16)
    frame.tofile(out)


COLOUR_POS = [[0, 1, 2, 3], [3, 2, 1, 0], [1, 0, 3, 2], [2, 3, 0, 1]]
PLANE_POS = [[0, 1, 2, 3], [3, 1, 2, 0], [1, 0, 3, 2], [2, 0, 3, 1]]


def measure(raw, w, h, bayer, black):
    blk = [0, 0, 0, 0]
    for k in range(4):
        blk[COLOUR_POS[bayer][k]] = black
    v = (raw[:, :w].astype(np.int64) & 0x3FFF)
    vals = np.zeros((4, GH * GW), dtype=np.int64)
    xs = [grid_pos(c, GW - 1, w) for c in range(GW)]
    ys = [grid_pos(r, GH - 1, h) for r in range(GH)]
    for r in range(GH):
        y = ys[r]
        y0, y1 = max(0, y - 14), min(h - 1, y + 14)
        for c in range(GW):
            x = xs[c]
            x0, x1 = max(0, x - 14), min(w - 1, x + 14)
            win = v[y0:y1 + 1, x0:x1 + 1]
            for pos in range(4):
                py, px = pos >> 1, pos & 1
                sy = y0 + ((py - y0) & 1)
                sx = x0 + ((px - x0) & 1)
                s = win[sy - y0::2, sx - x0::2].ravel() + blk[pos]
                s = np.where(s < 0, 0, s)
                m = int(np.partition(s, len(s) // 2)[len(s) // 2]) if len(s) else 0
                vals[pos, r * GW + c] = m if m else 1
    return vals, blk


def dark_corners(vals, n):
    mx = vals.max(axis=1)
    thr = mx // 8
    N = GW * GH
    for bottom, right in ((False, False), (True, False), (False, True), (True, True)):
        for i in range(n):
            r = GH - n + i if bottom else n - 1 - i
            for j in range(n):
                c = GW - n + j if right else n - 1 - j
                at = r * GW + c
                dark = any(vals[k, at] < thr[k] for k in range(4))
                s = np.zeros(4, dtype=np.int64)
                cnt = 0
                for nb in (at - 1, at + 1, at - GW, at + GW):
                    if 0 <= nb < N and any(vals[k, nb] > thr[k] for k in range(4)):
                        s += vals[:, nb]
                        cnt += 1
                if cnt == 0:
                    continue
                for k in range(4):
                    avg = int(s[k]) // cnt
                    if avg == 0:
                        continue
                    if 3 * vals[k, at] < 2 * avg:
                        dark = True
                    if dark:
                        vals[k, at] = avg


def expected(raw, w, h, bayer, black, shift, comp, dark, thresh):
    vals, blk = measure(raw, w, h, bayer, black)
    mx = vals.max(axis=1)
    if dark:
        dark_corners(vals, dark)
    mn = vals.min(axis=1)
    for k in range(4):
        if mx[k] > blk[k] + 15384:
            return {"code": -13}
    mn = np.where(mn == 0, 1, mn)
    ratio = int(max(int(mx[k]) * 1024 // int(mn[k]) for k in range(4)))
    if thresh and ratio >= thresh:
        return {"code": -14, "ratio": ratio}
    if shift == 255:
        shift = 0 if ratio >= 4096 else 1 if ratio >= 2048 else 2 if ratio >= 1024 else 3
    M = mx.astype(np.uint64)[:, None]
    S = vals.astype(np.uint64)
    num = (M * np.uint64(comp) + S * np.uint64((1024 - comp) & 0xFFFFFFFF)) & np.uint64(0xFFFFFFFF)
    g = (((num >> np.uint64(10)) << np.uint64(7 + shift)) & np.uint64(0xFFFFFFFF)) // S
    top = g.max(axis=0)
    g = np.where(top > 1023, g * np.uint64(1023) // np.maximum(top, 1), g)
    pp = PLANE_POS[bayer if bayer < 4 else 0]
    planes = np.stack([g[pp[p]] for p in range(4)])
    avg = [int(vals[k].sum()) // (GW * GH) for k in range(4)]
    g = (avg[pp[1]] + avg[pp[2]]) * 2048
    g_r, g_b = g // avg[pp[0]], g // avg[pp[3]]
    colour = [g_r, g_b, g_r * 4096 // g_b]
    return {"code": 0, "ratio": ratio, "shift": shift, "planes": planes, "vals": vals, "colour": colour}


def unpack_plane(b):
    w = np.frombuffer(b, dtype="<u2").astype(np.uint32)
    out = []
    for i in range(0, 1995, 5):
        w0, w1, w2, w3, w4 = w[i:i + 5]
        out += [w0 & 0x3FF, (w0 >> 10 | w1 << 6) & 0x3FF, (w1 >> 4) & 0x3FF, (w1 >> 14 | w2 << 2) & 0x3FF,
                (w2 >> 8 | w3 << 8) & 0x3FF, (w3 >> 2) & 0x3FF, (w3 >> 12 | w4 << 4) & 0x3FF, (w4 >> 6) & 0x3FF]
    return np.array(out[:GW * GH], dtype=np.uint64)


def read_table(path):
    t = open(path, "rb").read()
    assert len(t) == 16104, len(t)
    planes = np.stack([unpack_plane(t[104 + 4000 * p:104 + 4000 * p + 3990]) for p in range(4)])
    assert t[104 + 3990:104 + 4000] == bytes(10)
    return t, planes


def table(args):
    rawp, w, h, bayer, black, shift, comp, dark, thresh, tab = args[:10]
    w, h, bayer, black, shift, comp, dark, thresh = map(int, (w, h, bayer, black, shift, comp, dark, thresh))
    raw = np.fromfile(rawp, dtype=np.uint16).reshape(h, pitch(w))
    e = expected(raw, w, h, bayer, black, shift, comp, dark, thresh)
    t, planes = read_table(tab)
    print("ratio", e["ratio"])
    if e["code"] != 0:
        print("code", e["code"])
        return
    assert t[0] == 1 and t[1] == e["shift"], (t[0], t[1], e["shift"])
    colour = list(np.frombuffer(t[36:48], dtype="<u4"))
    assert colour == e["colour"], (colour, e["colour"])
    diff = np.argwhere(planes != e["planes"])
    assert len(diff) == 0, "gains differ at %s: %s against %s" % (
        diff[:4].tolist(), planes[tuple(diff[0])], e["planes"][tuple(diff[0])])
    if len(args) > 10:
        zoom = int(args[11])
        sh = shading(w, h, zoom)
        unity = 1 << (7 + e["shift"])
        worst = 0.0
        pp = PLANE_POS[bayer]
        for p in range(4):
            pos = pp[p]
            planted = []
            for r in range(GH):
                for c in range(GW):
                    y, x = grid_pos(r, GH - 1, h), grid_pos(c, GW - 1, w)
                    y += ((pos >> 1) - y) & 1
                    x += ((pos & 1) - x) & 1
                    planted.append(sh[pos][min(y, h - 1), min(x, w - 1)])
            planted = np.array(planted)
            want = planted.max() / planted
            got = planes[p].astype(np.float64) / unity
            worst = max(worst, float(np.abs(got / want - 1).max()))
        print("worst %.4f" % worst)
        assert worst < 0.02, worst
    print("ok")


def spec(args):
    """spec TABLE W H CX CY PIXEL THRESH STRENGTH D,.. R,.. GR,.. GB,.. B,..: the gains of the formulas."""
    tab, w, h, cx, cy, pix, thresh, strength = args[:8]
    w, h, cx, cy, thresh, strength = map(int, (w, h, cx, cy, thresh, strength))
    pix = float(pix)
    lists = [np.array([float(v) for v in a.split(",")]) for a in args[8:13]]
    d = lists[0] / pix
    if cx == 0:
        cx = w // 2
    if cx < w * 3 // 8 or cx > w * 5 // 8:
        cx = w // 2
    if cy == 0:
        cy = h // 2
    if cy < h * 3 // 8 or cy > h * 5 // 8:
        cy = h // 2
    if strength == 0:
        strength = 100
    m = min(100.0, min(float(l.min()) for l in lists[1:]))
    e = min(int(102400.0 / m), thresh)
    shift = 3 if e < 1024 else 2 if e < 2048 else 1 if e < 4096 else 0
    unity = 128 << shift
    largest = min(thresh >> (3 - shift), 1023)
    factor = (strength * unity // 100) & 0xFFFF
    tw, th = w // 64, h // 48
    t, planes = read_table(tab)
    assert t[1] == shift, (t[1], shift)
    for r in range(GH):
        for c in range(GW):
            rho = np.sqrt(float(c * tw - cx) ** 2 + float(r * th - cy) ** 2)
            i = None
            for k in range(len(d) - 1):
                if d[k] <= rho <= d[k + 1]:
                    i = k
                    break
            if i is None:
                i = len(d) - 2
            for ch in range(4):
                v = lists[1 + ch]
                val = v[i] + (v[i + 1] - v[i]) * (rho - d[i]) / (d[i + 1] - d[i])
                g = (100.0 / val - 1.0) * factor + unity
                g = int(g) if g > 0 else 0
                g = min(g, largest)
                got = int(planes[ch, r * GW + c])
                assert got == g, (r, c, ch, got, g)
    print("ok shift", shift, "unity", unity)


def bench(args):
    import time
    w, h = 4000, 3000
    rng = np.random.default_rng(1)
    raw = rng.integers(2000, 9000, size=(h, pitch(w)), dtype=np.uint16)
    t0 = time.perf_counter()
    xs = [grid_pos(c, GW - 1, w) for c in range(GW)]
    ys = [grid_pos(r, GH - 1, h) for r in range(GH)]
    for y in ys:
        for x in xs:
            win = raw[max(0, y - 14):y + 15, max(0, x - 14):x + 15]
            for pos in range(4):
                np.median(win[pos >> 1::2, pos & 1::2])
    print("numpy %.3f" % (time.perf_counter() - t0))


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "gen":
        gen(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6]), int(sys.argv[7]))
    elif cmd == "table":
        table(sys.argv[2:])
    elif cmd == "spec":
        spec(sys.argv[2:])
    elif cmd == "bench":
        bench(sys.argv[2:])
