#!/usr/bin/python3
# How straight a picture's grid lines are: dark lines every 40 pixels across and down a light
# ground. ImageMagick reads the picture (any format) as grey; each line's centre (the ink-weighted
# mean within 12 pixels of its place) is taken along the picture away from the crossings, and the
# RMS distance of the centres from each line's own best straight line is printed, in pixels.
import subprocess
import sys

import numpy as np

PITCH, REACH, GROUND = 40, 12, 180


def grey(path):
    pgm = subprocess.run(["convert", path, "-colorspace", "Gray", "-depth", "8", "pgm:-"],
                         capture_output=True, check=True).stdout
    fields, at = [], 0
    while len(fields) < 4:   # magic, width, height, maximum
        while pgm[at:at + 1].isspace():
            at += 1
        end = at
        while not pgm[end:end + 1].isspace():
            end += 1
        fields.append(pgm[at:end])
        at = end
    w, h = int(fields[1]), int(fields[2])
    return np.frombuffer(pgm[at + 1:at + 1 + w * h], dtype=np.uint8).reshape(h, w).astype(float)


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


r = residuals(grey(sys.argv[1]))
print("%.4f" % np.sqrt((r * r).mean()))
