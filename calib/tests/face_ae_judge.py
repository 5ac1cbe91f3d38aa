#!/usr/bin/env python3
"""Reference of the face-priority exposure step, for the calibration tests.

Reads a JSON scenario on stdin: {"geom": [x_off, y_off, tile_w, tile_h, cols, rows], "grid": [96
tile lumas], "steps": [{"mode", "rate", "params": [[enable, ratio, max_weight, rise, fall] x 2],
"luma", "target", "zoom", "faces": {"enabled", "seq", "rects": [[x0, y0, x1, y1], ...]}}]} and
prints one line per step: "ret luma target tracked weight" and the report "F G FT T" or "-".
The tile weighting is a numpy outer product; integer divisions truncate towards zero as the
firmware's do.
"""
import json
import sys

import numpy as np


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def tmod(a, b):
    return a - b * tdiv(a, b)


def span_to_tiles(s, e, o, t, m):
    if e - s < t // 2:
        return (-1, -1), (0, 0)
    q0, r0 = tdiv(s - o, t), tmod(s - o, t)
    q1, r1 = tdiv(e - o, t), tmod(e - o, t)
    start = q0
    if q0 >= q1:
        end, w = q0, (16, 0)
    else:
        end, rest = q1 + 1, r1
        if q1 + 1 > m:
            end, rest = m, t
        w = (tdiv((t - r0) * 16, t), tdiv(rest * 16, t))
    if start > m:
        return (-1, -1), (0, 0)
    return (start, min(end, m)), w


def edge_weights(span, w):
    a, b = span
    out = np.full(b - a + 1, 16, dtype=np.int64)
    out[-1] = w[1]
    out[0] = w[0]   # the first-tile weight wins when the span is one tile
    return out


class FaceAe:
    def __init__(self, geom, grid):
        self.geom = geom
        self.grid = np.array(grid, dtype=np.int64)
        self.reset = 1
        self.limit, self.fall, self.rise = 2048, 1, 1
        self.win_sum = self.ref = self.win_count = self.win_samples = 0
        self.stable = self.prev = self.tracked = self.weight = 0
        self.kept = {"enabled": 0, "seq": 0, "rects": []}

    def measure(self, zoom_status, fresh):
        z = zoom_status >> 4 if zoom_status > 0 and (zoom_status >> 4) else 4096
        if not fresh["enabled"]:
            self.kept = {"enabled": 0, "seq": self.kept["seq"], "rects": []}
        elif not self.kept["rects"] or fresh["seq"] != self.kept["seq"]:
            self.kept = dict(fresh, rects=fresh["rects"][:20])
        rects = self.kept["rects"]
        if not rects:
            return []
        xo, yo, tw, th, cols, rows = self.geom
        grid = self.grid[: rows * cols].reshape(rows, cols)
        faces = []
        for x0, y0, x1, y1 in rects:
            m = lambda v: (v * 4096) // z
            xs, xw = span_to_tiles(m(x0), m(x1), xo, tw, cols - 1)
            ys, yw = span_to_tiles(m(y0), m(y1), yo, th, rows - 1)
            if not (xs[0] > 0 and ys[0] > 0) or ys[1] < ys[0]:
                faces.append((0, 0))
                continue
            w = np.outer(edge_weights(ys, yw), edge_weights(xs, xw))
            tiles = grid[ys[0]: ys[1] + 1, xs[0]: xs[1] + 1]
            faces.append((int((w * tiles).sum()) // int(w.sum()), w.size))
        return faces

    def step(self, s):
        p = s["params"][1 if s["mode"] == 1 else 0]
        enable, ratio, maxw, rise_t, fall_t = p
        luma, target = s["luma"], s["target"]
        keep = (0, luma, target, None)
        if enable == 0:
            self.reset = 1
            return keep
        if enable != 1 or maxw == 0:
            return keep
        if self.reset:
            self.prev = self.tracked = self.weight = 0
            self.reset = 0
            return keep
        r = max(s["rate"], 1)
        faces = self.measure(s["zoom"], s["faces"])
        n = len(faces)
        if self.prev == 0 and n == 0:
            return keep
        F = 0
        if n:
            ks = [k if k else 1 for _, k in faces]
            F = tdiv(sum(l * k for (l, _), k in zip(faces, ks)), sum(ks))
        if F == 0 and self.tracked == 0:
            self.prev = 0
            return keep
        ret = 0
        if n > 0 and F > 0:
            self.stable = min(self.stable + 1, 2 * r) if n == self.prev else 0
            if self.stable < r:
                st = max(240 // r, 1)
                t = self.tracked
                if t < F - 320:
                    t += 32 * st
                elif t < F - 64:
                    t += 4 * st
                elif t > F + 320:
                    t -= 32 * st
                elif t > F + 64:
                    t -= 4 * st
                else:
                    self.stable = r
                self.tracked = max(t, 0)
                self.ref = self.tracked
                self.win_count = self.win_sum = self.win_samples = 0
                ret = 1
            else:
                if self.win_count > 0:
                    self.win_count -= 1
                    self.win_sum += F
                    self.win_samples += 1
                    if self.win_count == 0:
                        self.ref = tdiv(self.win_sum, self.win_samples)
                        self.win_count, self.win_sum, self.win_samples = r // 8, 0, 0
                else:
                    self.win_count, self.win_sum, self.win_samples = r // 8, 0, 0
                d = self.ref - self.tracked
                for lim, mv in ((384, 256), (256, 128), (128, 64), (64, 32)):
                    if d > lim:
                        self.tracked += mv
                        break
                    if d < -lim:
                        self.tracked -= mv
                        break
                self.tracked = max(self.tracked, 0)
            W = maxw * 128
            self.limit = W
            self.rise = W // max(((rise_t + 1) * r) // 30, 1)
            self.fall = W // max(((fall_t + 1) * r) // 30, 1)
            if self.weight < W:
                self.weight = min(self.weight + self.rise, W)
            self.prev = n
        elif self.weight > 0 and self.tracked > 0:
            self.weight = max(self.weight - self.fall, 0)
        else:
            self.prev = self.stable = self.tracked = 0
            return keep
        G, T = luma, target
        FT = (ratio * T) >> 7
        report = (F, G, FT, T) if F > 0 else None
        nt = tdiv(T * (2048 - self.limit) + FT * self.limit, 2048)
        ng = tdiv(G * (2048 - self.weight) + self.tracked * self.weight, 2048)
        return ret, ng, nt, report


def main():
    sc = json.load(sys.stdin)
    ae = FaceAe(sc["geom"], sc["grid"])
    for s in sc["steps"]:
        ret, luma, target, rep = ae.step(s)
        rep_s = "-" if rep is None else " ".join(str(v & 0xFFFF) for v in rep)
        print(f"{ret} {luma} {target} {ae.tracked} {ae.weight} {rep_s}")


if __name__ == "__main__":
    main()
