#!/usr/bin/python3
# How straight a picture's grid lines are: dark lines every 40 pixels across and down a light
# ground. ImageMagick reads the picture (any format) as grey; each line's centre (the ink-weighted
# mean within 12 pixels of its place) is taken along the picture away from the crossings, and the
# RMS distance of the centres from each line's own best straight line is printed, in pixels.
# With --fringe: the largest distance of the vertical lines' red and of their blue centres from
# their green ones along the middle third's rows, in pixels.
import subprocess
import sys

import numpy as np

PITCH, REACH, GROUND = 40, 12, 180


def planes(path, colour):
    pnm = subprocess.run(["convert", path] + ([] if colour else ["-colorspace", "Gray"]) +
                         ["-depth", "8", ("ppm:-" if colour else "pgm:-")], capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:   # magic, width, height, maximum
        while pnm[at:at + 1].isspace():
            at += 1
        end = at
        while not pnm[end:end + 1].isspace():
            end += 1
        fields.append(pnm[at:end])
        at = end
    w, h, n = int(fields[1]), int(fields[2]), 3 if colour else 1
    p = np.frombuffer(pnm[at + 1:at + 1 + w * h * n], dtype=np.uint8).reshape(h, w, n).astype(float)
    return [p[:, :, c] for c in range(n)]


def centres(plane, at, rows):   # the vertical line near column `at` along each of `rows`
    k = np.arange(at - REACH, at + REACH + 1)
    wgt = np.clip(GROUND - plane[np.ix_(rows, k)], 0, None)
    return (wgt * k).sum(axis=1) / wgt.sum(axis=1)


def fringes(rgb):
    h, w = rgb[1].shape
    rows = [y for y in range(h // 3, 2 * h // 3) if 8 <= (y + 1) % PITCH <= PITCH - 6]
    worst = [0.0, 0.0]
    for at in range(PITCH, w - PITCH // 2, PITCH):
        g = centres(rgb[1], at, rows)
        for i, c in enumerate((0, 2)):
            worst[i] = max(worst[i], np.abs(centres(rgb[c], at, rows) - g).max())
    return worst


def residuals(plane):
    h, w = plane.shape
    out = []
    for rows in (True, False):   # horizontal lines: their centres down each column
        lines, along = (h, w) if rows else (w, h)
        for at in range(PITCH, lines - PITCH // 2, PITCH):
            t = [a for a in range(8, along - 8) if 8 <= (a + 1) % PITCH <= PITCH - 6]
            k = np.arange(at - REACH, at + REACH + 1)
            prof = np.array([plane[k, a] if rows else plane[a, k] for a in t])
            wgt = np.clip(GROUND - prof, 0, None)
            c = (wgt * k).sum(axis=1) / wgt.sum(axis=1)
            fit = np.polyval(np.polyfit(t, c, 1), t)
            out.extend(c - fit)
    return np.array(out)


if sys.argv[1] == "--fringe":
    print("%.4f %.4f" % tuple(fringes(planes(sys.argv[2], True))))
else:
    r = residuals(planes(sys.argv[1], False)[0])
    print("%.4f" % np.sqrt((r * r).mean()))
