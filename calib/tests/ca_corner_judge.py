#!/usr/bin/env python3
"""Per-channel shift of a Bayer checkerboard measured by OpenCV, against a stored CA table.

ca_corner_judge.py RAW W H PITCH CX CY CHANNEL TABLE MARGIN
  RAW      16-bit little-endian RGGB frame, W x H (rows of W samples)
  PITCH    chart field side in pixels (whole fields from the frame's edges)
  CX CY    the chart crossing at the lens centre
  CHANNEL  R or B: the stored channel
  TABLE    text: "tile_x tile_y cols rows" then one "vx vy" line per grid point (1/16 pixel)
  MARGIN   grid points closer than this to the frame's edge are not judged

Finds the inner corners of each colour plane (findChessboardCorners, cornerSubPix), pairs the
channel's corners with green's by their chart index, fits the shift (channel - green) as an affine
function of the position by least squares, and prints the largest distance, in 1/16 pixel, of a
stored vector from the correction the fit gives there (minus the fitted shift), and the corner count.
"""
import sys

import cv2
import numpy as np


def plane(raw, ox, oy, lo, hi):
    p = raw[oy::2, ox::2].astype(np.float64)
    g = np.clip((p - lo) * 255.0 / (hi - lo), 0, 255).astype(np.uint8)
    return cv2.copyMakeBorder(g, 40, 40, 40, 40, cv2.BORDER_CONSTANT, value=255)


def corners(img, ox, oy, inner, pitch, cx, cy):
    ok, c = cv2.findChessboardCorners(img, inner)
    if not ok:
        sys.exit("no board found in plane %d,%d" % (ox, oy))
    crit = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 50, 0.001)
    c = cv2.cornerSubPix(img, c, (5, 5), (-1, -1), crit).reshape(-1, 2)
    full = (c - 40.0) * 2.0 + np.array([ox, oy], dtype=np.float64)
    out = {}
    for x, y in full:
        out[(int(round((x - cx) / pitch)), int(round((y - cy) / pitch)))] = (x, y)
    return out


def main():
    path, w, h, pitch, cx, cy, ch, table, margin = sys.argv[1:10]
    w, h, pitch, cx, cy, margin = int(w), int(h), float(pitch), float(cx), float(cy), float(margin)
    raw = np.fromfile(path, dtype="<u2").reshape(h, w)
    lo, hi = float(raw.min()), float(raw.max())
    inner = (int(round(w / pitch)) - 1, int(round(h / pitch)) - 1)
    off = {"R": (0, 0), "G": (1, 0), "B": (1, 1)}
    g = corners(plane(raw, 1, 0, lo, hi), 1, 0, inner, pitch, cx, cy)
    c = corners(plane(raw, *off[ch], lo, hi), *off[ch], inner, pitch, cx, cy)
    keys = sorted(set(g) & set(c))
    pos = np.array([g[k] for k in keys])
    shift = np.array([c[k] for k in keys]) - pos
    a = np.column_stack([np.ones(len(pos)), pos[:, 0], pos[:, 1]])
    fx = np.linalg.lstsq(a, shift[:, 0], rcond=None)[0]
    fy = np.linalg.lstsq(a, shift[:, 1], rcond=None)[0]
    with open(table) as f:
        tx, ty, cols, rows = (int(v) for v in f.readline().split())
        vec = [tuple(int(v) for v in line.split()) for line in f]
    worst = 0.0
    for j in range(rows):
        for i in range(cols):
            x, y = i * tx, j * ty
            if x < margin or y < margin or x > w - margin or y > h - margin:
                continue
            want = -16.0 * np.array([fx @ [1, x, y], fy @ [1, x, y]])
            worst = max(worst, float(np.hypot(*(np.array(vec[j * cols + i]) - want))))
    print("%.3f %d" % (worst, len(keys)))


main()
