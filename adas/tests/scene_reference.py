#!/usr/bin/python3
"""The scene geometry computed on its own, in double precision: for each case given as
W,H,HFOV_DEG,VFOV_DEG,CAM_HEIGHT_M,SKY,BOTTOM,VANISH_X, prints
NEAR_ROW LEFT_X0 LEFT_Y0 LEFT_X1 LEFT_Y1 RIGHT_X0 RIGHT_Y0 RIGHT_X1 RIGHT_Y1 LDW_NEAR_ROW (percent)."""
import sys

import numpy as np

NEAR_M = 4.5
LANE_M = 3.7

for arg in sys.argv[1:]:
    w, h, hfov_deg, vfov_deg, cam, sky, bottom, vx = (float(v) for v in arg.split(","))
    hfov, vfov = np.radians(hfov_deg), np.radians(vfov_deg)
    # the row at which the road NEAR_M ahead is seen, below the horizon by its angle
    near = sky + 100.0 * np.arctan2(cam, NEAR_M) / vfov
    rows_below = h * (near - sky) / 100.0
    # a lane LANE_M wide at that row: metres to pixels along the row, with the two angles' scales
    lane_px = LANE_M / cam * rows_below * (w * vfov) / (h * hfov)
    half = 100.0 * lane_px / w / 2.0
    left = np.array([vx, sky, vx - half, near])
    right = np.array([vx, sky, vx + half, near])
    values = [near, *left, *right, min(near, bottom)]
    print(" ".join("%.6f" % v for v in values))
