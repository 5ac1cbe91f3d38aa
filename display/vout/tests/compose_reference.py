#!/usr/bin/python3
"""Composes the frame a video output should show from its description, independently of the DSP
model: the background colour, the input picture (I420) scaled into the video window, the OSD (an
8-bit CLUT pattern with an RGB palette and alphas, or ARGB4444 pixels) blended over it, and the
display path's colour matrix (or a TV set's decoding, with "decode": "tv"); writes it as an RGB
PNG, for "fields" as its two fields, the even lines above the odd ones.

usage: compose_reference.py DESCRIPTION.json OUT.png
"""
import json
import sys

import numpy as np
from PIL import Image


def bt601(r, g, b):
    """RGB (int arrays) to Y, Cb, Cr: the BT.601 weights in units of 2^-24, clamped to video ranges."""
    y = ((r * 0x4C8B43 + g * 0x9645A2 + b * 0x1D2F1B) >> 24) & 0xFF
    cb = ((0x80000000 + 0x90A3D7 * (b - y)) >> 24) & 0xFF
    cr = ((0x80000000 + 0xB6872B * (r - y)) >> 24) & 0xFF
    return np.clip(y, 16, 235), np.clip(cb, 16, 240), np.clip(cr, 16, 240)


def bt601_full(r, g, b):
    """RGB to Y, Cb, Cr with the weights 0.299, 0.587, 0.114 and 0.565, 0.713 in units of 2^-24,
    rounded down and not clamped."""
    y = (r * 5016387 + g * 9848226 + b * 1912603) // (1 << 24)
    cb = ((1 << 31) + 9479127 * (b - y)) // (1 << 24)
    cr = ((1 << 31) + 11962155 * (r - y)) // (1 << 24)
    return y, cb, cr


def sext(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


def csc(words, planes):
    """Six matrix words (13-bit coefficients, 10 fraction bits; offsets of 15 bits) and three clamps."""
    coef = [sext((words[i // 2] >> 16) if i % 2 else words[i // 2], 13) for i in range(9)]
    offs = [sext(words[4] >> 16, 15), sext(words[5], 15), sext(words[5] >> 16, 15)]
    rows = []
    for r in range(3):
        s = sum(coef[3 * r + k] * planes[k] for k in range(3))
        v = (s >> 10) + offs[r]
        hi, lo = words[6 + r] >> 16, words[6 + r] & 0xFFFF
        rows.append(np.clip(np.clip(v, min(lo, hi), hi), 0, 255))
    return rows  # G, B, R


def tv_decode(planes):
    """BT.601 limited-range YCbCr to full-range RGB, as a TV set decodes the analog picture."""
    l = 1.164383 * (planes[0] - 16)
    u, v = planes[1] - 128.0, planes[2] - 128.0
    rgb = [l + 1.596027 * v, l - 0.391762 * u - 0.812968 * v, l + 2.017232 * u]
    return [np.clip(np.floor(c + 0.5), 0, 255) for c in rgb]


def scale_index(n_dst, n_src):
    return (np.arange(n_dst, dtype=np.int64) * n_src) // n_dst


def main():
    d = json.load(open(sys.argv[1]))
    w, h = d["width"], d["height"]
    planes = [np.full((h, w), d["bg"][k], dtype=np.int64) for k in range(3)]

    # The input picture (I420 of vin_w x vin_h, or NV12 with "vin_nv12") scaled into the video
    # window.
    vw, vh = d["vin_size"]
    raw = np.fromfile(d["vin_file"], dtype=np.uint8, count=vw * vh * 3 // 2).astype(np.int64)
    if d.get("vin_nv12"):
        uv = raw[vw * vh:].reshape(vh // 2, vw // 2, 2)
        src = [raw[: vw * vh].reshape(vh, vw), uv[:, :, 0], uv[:, :, 1]]
    else:
        src = [raw[: vw * vh].reshape(vh, vw),
               raw[vw * vh: vw * vh * 5 // 4].reshape(vh // 2, vw // 2),
               raw[vw * vh * 5 // 4:].reshape(vh // 2, vw // 2)]
    x, y, ww, wh = d["video_win"]
    sy, sx = scale_index(wh, vh), scale_index(ww, vw)
    planes[0][y:y + wh, x:x + ww] = src[0][np.ix_(sy, sx)]
    planes[1][y:y + wh, x:x + ww] = src[1][np.ix_(sy // 2, sx // 2)]
    planes[2][y:y + wh, x:x + ww] = src[2][np.ix_(sy // 2, sx // 2)]

    # The OSD.
    x, y, ow, oh = d["osd_win"]
    pitch = d["osd_pitch"]
    buf = np.fromfile(d["osd_file"], dtype=np.uint8).astype(np.int64)
    if d["osd_format"] == "clut":
        idx = buf[: pitch * oh].reshape(oh, pitch)[:, :ow]
        pal = np.array(d["palette"], dtype=np.int64)  # 256 x (r, g, b, a)
        if d.get("palette_alpha4"):
            # 4-bit alphas, converted to full range by the display's own rule and the colours by
            # BT.601 weights without clamping (the table the display loads as it is).
            py, pu, pv = bt601_full(pal[:, 0], pal[:, 1], pal[:, 2])
            a4 = pal[:, 3] & 15
            pal[:, 3] = np.where(a4 == 15, 255, np.where(a4 == 0, 0, 16 * a4 + 8))
        else:
            py, pu, pv = bt601(pal[:, 0], pal[:, 1], pal[:, 2])
        a = pal[:, 3][idx]
        osd = [py[idx], pu[idx], pv[idx]]
        keep = idx != d["transparent_index"] if d["transparent_index"] is not None else np.ones_like(idx, bool)
    else:  # ARGB4444, little endian
        px = buf[: pitch * oh].reshape(oh, pitch)
        px = (px[:, 0:2 * ow:2] | (px[:, 1:2 * ow:2] << 8))
        a = ((px >> 12) & 15) * 17
        osd = list(bt601(((px >> 8) & 15) * 17, ((px >> 4) & 15) * 17, (px & 15) * 17))
        keep = np.ones_like(px, bool)
    for k in range(3):
        under = planes[k][y:y + oh, x:x + ow]
        mixed = (under * (255 - a) + osd[k] * a + 127) // 255
        planes[k][y:y + oh, x:x + ow] = np.where(keep, mixed, under)

    if d.get("decode") == "tv":
        r, g, b = tv_decode(planes)
    else:
        g, b, r = csc(d["csc"], planes)
    rgb = np.stack([r, g, b], axis=-1).astype(np.uint8)
    if d.get("fields"):
        # the frame as two fields, the even lines above the odd ones
        rgb = np.concatenate([rgb[0::2], rgb[1::2]])
    Image.fromarray(rgb, "RGB").save(sys.argv[2])


if __name__ == "__main__":
    main()
