#!/usr/bin/python3
"""Judges colour-table entries against the ITU-R BT.601 formula computed with numpy.

usage: clut_reference.py ENTRIES.txt
ENTRIES.txt: one "r g b entry" line per colour (entry in hex, A << 24 | Y << 16 | Cb << 8 | Cr).
Prints the largest difference of a component from the formula (Y = 0.299 R + 0.587 G + 0.114 B
rounded down, Cb = 128 + 0.564 (B - Y), Cr = 128 + 0.713 (R - Y) rounded down, clamped to 16-235
and 16-240) and exits 1 when it is more than one step.
"""
import sys

import numpy as np

rows = np.array([[int(v, 16) if i == 3 else int(v) for i, v in enumerate(line.split())]
                 for line in open(sys.argv[1]) if line.strip()], dtype=np.int64)
r, g, b, e = rows.T
y = np.floor(0.299 * r + 0.587 * g + 0.114 * b)
want = np.stack([np.clip(y, 16, 235),
                 np.clip(np.floor(128 + 0.564 * (b - y)), 16, 240),
                 np.clip(np.floor(128 + 0.713 * (r - y)), 16, 240)], axis=1)
got = np.stack([(e >> 16) & 0xff, (e >> 8) & 0xff, e & 0xff], axis=1)
worst = int(np.abs(want - got).max())
print(worst)
sys.exit(0 if worst <= 1 else 1)
