#!/usr/bin/python3
# Builds a CFA statistics block from a synthetic Bayer frame that carries a black pedestal, and the
# block the near-black correction must leave, with numpy, from the rules the IDSP layer follows:
#   near_black_judge.py DIR A OFF0R OFF0G OFF0B OFF1R OFF1G OFF1B POS AWB_MAX AE_MAX
# Writes DIR/in.bin and DIR/want.bin (12672 bytes), DIR/in2.bin and DIR/want2.bin (the second
# exposure's 1024-byte histogram block). Prints "ok".
import sys

import numpy as np

d = sys.argv[1]
A = int(sys.argv[2])
off = [[int(v) for v in sys.argv[3:6]], [int(v) for v in sys.argv[6:9]]]
pos, awb_max, ae_max = int(sys.argv[9]), int(sys.argv[10]), int(sys.argv[11])

rng = np.random.default_rng(7)
H, W = 192, 256
AWB = dict(w=32, h=32, s=7, cols=8, rows=6, first=4)
AE = dict(w=64, h=64, s=11, cols=4, rows=3, first=2)
AF = dict(w=64, h=64, s=11, cols=4, rows=3, first=2)

# The scene: a ramp from black to near full scale across, brighter downwards, with noise; each
# exposure's half (the right half is the second exposure) carries its own pedestal.
x = np.linspace(0, 1, W)[None, :]
y = np.linspace(0.2, 1, H)[:, None]
scene = (x ** 2 * y * 24000 + rng.normal(0, 20, (H, W))).clip(0, 16383)
colour = np.zeros((H, W), int)           # 0 r, 1 g, 2 b (RGGB)
colour[0::2, 1::2] = 1
colour[1::2, 0::2] = 1
colour[1::2, 1::2] = 2
ped = np.zeros((H, W))
for e, cols in ((0, slice(0, W // 2)), (1, slice(W // 2, W))):
    for c in range(3):
        m = np.zeros((H, W), bool)
        m[:, cols] = colour[:, cols] == c
        ped[m] = off[e][c] + 512
raw = (scene + ped).clip(0, 16383).astype(np.int64)

blk = np.zeros(12672, np.uint8)


def put16(o, v): blk[o:o + 2] = np.frombuffer(np.uint16(v).tobytes(), np.uint8)
def put32(o, v): blk[o:o + 4] = np.frombuffer(np.uint32(v).tobytes(), np.uint8)
def get16(b, o): return int(np.frombuffer(b[o:o + 2].tobytes(), np.uint16)[0])


for k, at in ((AWB, (8, 10, 12)), (AE, (22, 24, 28)), (AF, (40, 42, 46))):
    put16(at[0], k['w']), put16(at[1], k['h']), put16(at[2], k['s'])
put16(48, AWB['cols']), put16(50, AWB['rows']), put16(52, AE['cols']), put16(54, AE['rows'])
put16(56, AF['cols']), put16(58, AF['rows'])
for i, v in enumerate([11, 22, 33, 0xffffffff, 0xffffffff, 0xffffffff]): put32(76 + 4 * i, v)
put16(122, AWB['first']), put16(124, AE['first']), put16(126, AF['first'])

for t in range(AWB['cols'] * AWB['rows']):
    r0, c0 = (t // AWB['cols']) * 32, (t % AWB['cols']) * 32
    tile, cl = raw[r0:r0 + 32, c0:c0 + 32], colour[r0:r0 + 32, c0:c0 + 32]
    hot = tile >= 16383
    sums = [int(tile[cl == c].sum()) // (2 if c == 1 else 1) >> AWB['s'] for c in range(3)]
    o = 130 + 10 * t
    for c in range(3): put16(o + 2 * c, min(sums[c], 65535))
    put16(o + 6, int(hot.sum())), put16(o + 8, 0)
luma = raw  # the model's luma of a Bayer sample is the sample itself
for t in range(AE['cols'] * AE['rows']):
    r0, c0 = (t // AE['cols']) * 64, (t % AE['cols']) * 64
    tile = luma[r0:r0 + 64, c0:c0 + 64]
    put16(10370 + 6 * t, min(int(tile.sum()) >> AE['s'], 65535)), put16(10370 + 6 * t + 2, 0), put16(10370 + 6 * t + 4, 0)
    put16(10946 + 6 * t, min(int(tile.sum()) >> AF['s'], 65535))
hist2 = np.zeros(256, np.uint32)
for e, cols in ((0, slice(0, W // 2)), (1, slice(W // 2, W))):
    h = np.zeros((4, 64), np.uint32)
    for c in range(3): h[c] = np.bincount(raw[:, cols][colour[:, cols] == c] >> 8, minlength=64)[:64]
    h[3] = np.bincount(raw[:, cols].ravel() >> 8, minlength=64)[:64]
    if e == 0: blk[11522:11522 + 1024] = np.frombuffer(h.tobytes(), np.uint8)
    else: hist2 = h.copy()

want = blk.copy()
want2 = hist2.copy()
rule = [1, 1, 1, 0, 0][pos] if pos < 5 else 1


def offs(e):
    r, g, b = off[e]
    return [r, g, b, (r + 2 * g + b) // 4]


def exp_of(i, k): return 0 if rule == 1 or i % k['cols'] < k['first'] else 1


for t in range(AWB['cols'] * AWB['rows']):
    o = 130 + 10 * t
    e = offs(exp_of(t, AWB))
    n = 32 * 32 - get16(want, o + 6) - get16(want, o + 8)
    T = ((n * awb_max) // 4) * 127 // 128
    s = [get16(want, o + 2 * c) for c in range(3)]
    if any((v << AWB['s']) <= T for v in s):
        for c in range(3):
            v = max(0, s[c] - ((n * (e[c] + 512)) >> (AWB['s'] + 2)))
            want[o + 2 * c:o + 2 * c + 2] = np.frombuffer(np.uint16(v).tobytes(), np.uint8)
for t in range(AE['cols'] * AE['rows']):
    o = 10370 + 6 * t
    e = offs(exp_of(t, AE))
    n = 64 * 64
    Y = get16(want, o)
    if (Y << AE['s']) <= n * ae_max * 127 // 128:
        want[o:o + 2] = np.frombuffer(np.uint16(max(0, Y - ((n * (e[3] + 512)) >> AE['s']))).tobytes(), np.uint8)
    o = 10946 + 6 * t
    e = offs(exp_of(t, AF))
    Z = get16(want, o)
    want[o:o + 2] = np.frombuffer(np.uint16(max(0, Z - (((e[3] - A) * 64 * 64) >> AF['s']))).tobytes(), np.uint8)
for e, h in ((0, None), (1, want2)):
    if e == 1 and rule == 1: ex = offs(0)
    else: ex = offs(e)
    arr = np.frombuffer(want[11522:11522 + 1024].tobytes(), np.uint32).reshape(4, 64).copy() if e == 0 else h
    for c in range(4):
        k = min(max((ex[c] - A) >> 8, 0), 64)
        if k: arr[c] = np.concatenate([arr[c][k:], np.zeros(k, np.uint32)])
    if e == 0: want[11522:11522 + 1024] = np.frombuffer(arr.tobytes(), np.uint8)
    else: want2 = arr

blk.tofile(d + '/in.bin')
want.tofile(d + '/want.bin')
hist2.astype(np.uint32).tofile(d + '/in2.bin')
want2.astype(np.uint32).tofile(d + '/want2.bin')
dark = sum(1 for t in range(48) if get16(want, 130 + 10 * t) != get16(blk, 130 + 10 * t))
print('ok', dark)
