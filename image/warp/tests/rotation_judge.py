#!/usr/bin/env python3
"""A turned warp grid against OpenCV's rotation matrix.

rotation_judge.py FILE
  FILE: "cols rows tile cx cy angle" (angle in radians), then cols x rows lines "x y" of the grid
  before the turn, then as many lines of the turned grid (1/16 pixel).

Each point's source (the point less its displacement, in whole pixels) is turned about the centre
by cv2.getRotationMatrix2D; the turned x displacement is the point less that source; the turned y
displacements of a row are those values taken linearly at the turned sources' x (ends held).
Prints the largest x and y differences in 1/16 pixel.
"""
import math
import sys

import cv2
import numpy as np

with open(sys.argv[1]) as f:
    head = f.readline().split()
    cols, rows, tile = int(head[0]), int(head[1]), int(head[2])
    cx, cy, angle = float(head[3]), float(head[4]), float(head[5])
    vals = np.array([[int(v) for v in line.split()] for line in f if line.strip()], dtype=np.float64)
before, after = vals[: cols * rows].reshape(rows, cols, 2), vals[cols * rows:].reshape(rows, cols, 2)
# OpenCV turns counter-clockwise for a positive angle on the picture (y down): the opposite sense.
m = cv2.getRotationMatrix2D((cx, cy), -math.degrees(angle), 1.0)
wx = wy = 0.0
xs = np.arange(cols) * tile
for j in range(rows):
    p = np.stack([xs, np.full(cols, j * tile)], axis=1).astype(np.float64)
    q = p - np.floor(before[j] / 16.0)
    src = q @ m[:, :2].T + m[:, 2]
    ex = 16.0 * (p[:, 0] - src[:, 0])
    ey_raw = 16.0 * (p[:, 1] - src[:, 1])
    ey = np.interp(src[:, 0], xs, ey_raw)
    wx = max(wx, float(np.abs(after[j, :, 0] - ex).max()))
    wy = max(wy, float(np.abs(after[j, :, 1] - ey).max()))
print("%.3f %.3f" % (wx, wy))
