#!/usr/bin/env python3
"""OpenCV's view of the DSP model's pictures (8-bit grey PGM files).

picture_judge.py corners PGM COLS ROWS
  findChessboardCorners and cornerSubPix on the picture (COLS x ROWS inner corners); prints the RMS
  distance of the corners from a straight line fitted through each row and each column of them, the
  worst row or column's RMS, and the corner count.
picture_judge.py zoom A.pgm B.pgm
  SIFT features of both pictures matched (ratio test), a similarity transform from A to B fitted
  with RANSAC (estimateAffinePartial2D); prints its scale and the point it keeps fixed (x y).
"""
import sys

import cv2
import numpy as np


def corners(path, cols, rows):
    img = cv2.imread(path, cv2.IMREAD_GRAYSCALE)
    ok, c = cv2.findChessboardCorners(img, (cols, rows))
    if not ok:
        sys.exit("no board found")
    crit = (cv2.TERM_CRITERIA_EPS + cv2.TERM_CRITERIA_MAX_ITER, 50, 0.001)
    c = cv2.cornerSubPix(img, c, (5, 5), (-1, -1), crit).reshape(rows, cols, 2)
    res, worst = [], 0.0
    for line in list(c) + list(c.transpose(1, 0, 2)):
        # fit the coordinate across the line against the one along it
        along = 0 if np.ptp(line[:, 0]) > np.ptp(line[:, 1]) else 1
        t, v = line[:, along], line[:, 1 - along]
        d = v - np.polyval(np.polyfit(t, v, 1), t)
        res.append(d)
        worst = max(worst, float(np.sqrt(np.mean(d ** 2))))
    allr = np.concatenate(res)
    print("%.4f %.4f %d" % (float(np.sqrt(np.mean(allr ** 2))), worst, cols * rows))


def zoom(a_path, b_path):
    a = cv2.imread(a_path, cv2.IMREAD_GRAYSCALE)
    b = cv2.imread(b_path, cv2.IMREAD_GRAYSCALE)
    sift = cv2.SIFT_create()
    ka, da = sift.detectAndCompute(a, None)
    kb, db = sift.detectAndCompute(b, None)
    good = [m for m, n in cv2.BFMatcher().knnMatch(da, db, k=2) if m.distance < 0.7 * n.distance]
    if len(good) < 8:
        sys.exit("too few matches: %d" % len(good))
    pa = np.float32([ka[m.queryIdx].pt for m in good])
    pb = np.float32([kb[m.trainIdx].pt for m in good])
    m, inl = cv2.estimateAffinePartial2D(pa, pb, method=cv2.RANSAC, ransacReprojThreshold=1.0)
    s = float(np.hypot(m[0, 0], m[1, 0]))
    # the fixed point c of b = M a: (I - A) c = t
    c = np.linalg.solve(np.eye(2) - m[:, :2], m[:, 2])
    print("%.5f %.3f %.3f %d" % (s, c[0], c[1], int(inl.sum())))


if sys.argv[1] == "corners":
    corners(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
else:
    zoom(sys.argv[2], sys.argv[3])
