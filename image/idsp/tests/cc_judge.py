#!/usr/bin/python3
# Judges the colour tables and the chroma median k-table of the IDSP layer independently, with
# numpy in the precisions the layer documents. Input lines:
#   "lut" 16 node positions, 256 curve entries, 4096 table words (img_util_build_3d_lut)
#   "de1" P1 P2 P3 (as float32 bit patterns), 576 register words, 4096 table words (digital effect 1)
#   "kt" cb_str cr_str, 72 k values, 24 packed words (the chroma median k-table)
# Prints "ok N" or the first mismatch.
import math
import sys

import numpy as np

ROWS = [
    [[0] * 9] * 4,
    [[26, 29, 31, 5, 26, 30, 0, 5, 29], [22, 31, 31, 8, 29, 30, 0, 8, 31], [31, 31, 31, 10, 31, 31, 0, 10, 31],
     [19, 22, 24, 12, 19, 23, 0, 12, 22]],
    [[26, 29, 31, 22, 26, 30, 20, 26, 29], [22, 31, 31, 22, 29, 30, 15, 22, 31], [31, 31, 31, 29, 31, 31, 28, 31, 31],
     [19, 22, 24, 18, 19, 23, 16, 19, 22]],
    [[31] * 9] * 4,
]


def node(n):
    if n <= 64: return n
    if n <= 96: return 64 + 2 * (n - 64)
    if n <= 128: return 128 + 4 * (n - 96)
    if n <= 224: return 256 + 8 * (n - 128)
    if n <= 288: return 1024 + 16 * (n - 224)
    return 2079 + 32 * (n - 289)


def curve_at(curve, a):
    a = max(a, 0)
    if a >= 16320:
        return curve[255]
    i, f = a // 64, a % 64
    return curve[i] + ((f * (curve[i + 1] - curve[i]) + 32) >> 6)


def want_lut(pos, curve):
    m = [min(max(curve_at(curve, p), 0), 1023) for p in pos]
    i, j, k = np.meshgrid(np.arange(16), np.arange(16), np.arange(16), indexing="ij")
    mm = np.array(m)
    return (mm[i] | (mm[j] << 10) | (mm[k] << 20)).reshape(-1)


def third(vals):
    w = np.zeros(192, dtype=np.int64)
    v = np.clip(np.array(vals), 0, 4095)
    w[:176] = v[0::2] | (v[1::2] << 12)
    return w


def want_de1(p1, p2, p3):
    e = []
    for i in range(352):
        x = np.float32(np.float32(i) + p2) * p3
        q = float(p1) / (math.exp(float(x)) + 1.0) if x < 709 else 0.0
        t = 4095 if q != q else int(max(min(q, 1e9), -1e9))
        e.append(min(max(4095 - t, 0), 4095))
    n = [node(k) for k in range(352)]
    reg = np.concatenate([third(e), third(n), third(n)])
    cube = np.zeros(4096, dtype=np.int64)
    for pl in range(16):
        for j in range(16):
            for k in range(16):
                u, v = 17 * j - 128, 17 * k - 128
                s = min(np.float32(math.sqrt(u * u + v * v) / 512.0), np.float32(1))
                w = int(np.float32(np.float32(1) - s) * np.float32(1023))
                cube[pl * 256 + j * 16 + k] = min((w * pl + 7) // 15, 1023) | (min((1023 * j + 7) // 15, 1023) << 10) | (
                    min((1023 * k + 7) // 15, 1023) << 20)
    return reg, cube


def want_kt(cb, cr):
    k = np.zeros(72, dtype=np.int64)
    for half, s in enumerate((cb, cr)):
        t = 3 * s
        u, f = min(t // 256, 3), t % 256
        for i in range(4):
            for j in range(9):
                k[18 * i + 9 * half + j] = ((256 - f) * ROWS[u][i][j] + f * ROWS[min(u + 1, 3)][i][j] + 128) // 256
    packed = k[0::3] + 32 * k[1::3] + 1024 * k[2::3]
    return k, packed


def f32(bits):
    return np.frombuffer(np.uint32(bits).tobytes(), dtype=np.float32)[0]


count = 0
for line in open(sys.argv[1]):
    t = line.split()
    if not t:
        continue
    v = [int(x) for x in t[1:]]
    if t[0] == "lut":
        got, want = np.array(v[272:]), want_lut(v[:16], v[16:272])
    elif t[0] == "de1":
        reg, cube = want_de1(f32(v[0]), f32(v[1]), f32(v[2]))
        got, want = np.array(v[3:]), np.concatenate([reg, cube])
    elif t[0] == "kt":
        k, p = want_kt(v[0], v[1])
        got, want = np.array(v[2:]), np.concatenate([k, p])
    else:
        print("unknown line", t[0])
        sys.exit(1)
    if got.shape != want.shape or not np.array_equal(got & 0x3fffffff, want):
        bad = np.nonzero((got & 0x3fffffff) != want)[0] if got.shape == want.shape else [-1]
        print("mismatch", t[0], v[:3], "at", bad[:5], got[bad[:5]] if got.shape == want.shape else got.shape, want[bad[:5]])
        sys.exit(1)
    count += 1
print("ok", count)
