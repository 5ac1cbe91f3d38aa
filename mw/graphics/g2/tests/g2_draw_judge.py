"""numpy's judgement of the G2 drawing tests' output. Usage: g2_draw_judge.py FOLDER
FOLDER holds disc.raw (321 x 321, radius 150 at the centre, value 7), pie.raw (81 x 81, centre
(40, 40), radius 30, 0 to 270 degrees, value 8) and blends.txt (lines "kind src dst color got").
Prints "ok" or what is wrong."""
import sys

import numpy as np

folder = sys.argv[1]
bad = []
disc = np.fromfile(f"{folder}/disc.raw", dtype=np.uint8).reshape(321, 321) == 7
if not (np.array_equal(disc, disc[::-1, :]) and np.array_equal(disc, disc[:, ::-1]) and np.array_equal(disc, disc.T)):
    bad.append("the disc is not symmetric")
area = disc.sum()
if abs(area - np.pi * 150 ** 2) > 0.01 * np.pi * 150 ** 2:
    bad.append(f"the disc's area {area} is not within 1 % of pi r^2")
ys, xs = np.nonzero(disc)
if ((xs - 160) ** 2 + (ys - 160) ** 2).max() > 151 ** 2:
    bad.append("the disc reaches past its radius")
pie = np.fromfile(f"{folder}/pie.raw", dtype=np.uint8).reshape(81, 81) == 8
ys, xs = np.nonzero(pie)
ang = np.degrees(np.arctan2(ys - 40, xs - 40)) % 360
if np.any((ang > 272) & (ang < 358)):
    bad.append("the pie reaches into the quarter it leaves out")
if abs(pie.sum() - 0.75 * np.pi * 30 ** 2) > 0.01 * 0.75 * np.pi * 30 ** 2 + 60:
    bad.append(f"the pie's area {pie.sum()} is not three quarters of the disc")
rows = np.loadtxt(f"{folder}/blends.txt", dtype=np.int64, ndmin=2)
kind, src, dst, color, got = rows.T
n4 = lambda v, s: (v >> s) & 15
n8 = lambda v, s: (v >> s) & 255
a4 = (n4(src, 12) * n4(color, 12)) >> 4
want4 = sum((((a4 * n4(src, s) + (16 - a4) * n4(dst, s)) >> 4) << s) for s in (0, 4, 8)) + (((a4 * a4 + (16 - a4) * n4(dst, 12)) >> 4) << 12)
a8 = n8(src, 24)
want8 = sum((((a8 * n8(src, s) + (256 - a8) * n8(dst, s)) >> 8) << s) for s in (0, 8, 16)) + (((a8 * a8 + (256 - a8) * n8(dst, 24)) >> 8) << 24)
y, u, v = n4(src, 8) * 16.0, n4(src, 4) * 16.0 - 128, n4(src, 0) * 16.0 - 128
c = lambda x: np.clip(np.trunc(x), 0, 255).astype(np.int64)
want16 = (c(y + 1.403 * v) << 16) | (c(y - 0.344 * u - 0.714 * v) << 8) | c(y + 1.77 * u)
Y, U, V = n8(src, 16), n8(src, 8) - 128, n8(src, 0) - 128
cl = lambda x: np.clip(x, 0, 255)
want32 = (src & 0xFF000000) | (cl((298 * Y + 409 * V + 128) >> 8) << 16) | (cl((298 * Y - 100 * U - 208 * V + 128) >> 8) << 8) | cl((298 * Y + 516 * U + 128) >> 8)
want = np.select([kind == 5, kind == 12, kind == 100, kind == 101], [want4, want8, want16, want32], src)
if np.any(want != got):
    i = int(np.argmax(want != got))
    bad.append(f"row {i}: kind {kind[i]} src {src[i]:#x} dst {dst[i]:#x} gave {got[i]:#x}, the formula {want[i]:#x}")
print("ok" if not bad else "; ".join(bad))
