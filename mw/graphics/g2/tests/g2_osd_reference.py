#!/usr/bin/python3
"""Composes the 8-bit OSD a G2 canvas should give, independently of the firmware: each shown
object's rectangle by the placement rule (size mode, alignment nibble, quarter turns, clipped to
the canvas), bitmaps pasted from their source art (palette-index PNGs) inside that rectangle by
the alignment, plain objects filled with their first colour, layers drawn bottom up in the order
the objects were shown; then optionally turned clockwise. Writes the indices as raw bytes, or as
an image when OUT ends in .png or .pgm.

usage: g2_osd_reference.py SCENE.json OUT.bin|OUT.png|OUT.pgm
SCENE: {"width", "height", "fill", "rotate": 0|90|180|270, "art": {"id": "file.png"},
        "objects": [{"attr", "x", "y", "w", "h", "vals", "mode", "content", "color1"}, ...]}
"""
import json
import sys

from PIL import Image, ImageDraw


def place(o, cw, ch):
    mode, turns = o["mode"] >> 24, (o["mode"] >> 16) & 0xFF
    hi, lo = o["vals"] >> 16, o["vals"] & 0xFFFF
    dw, dh = o["w"], o["h"]
    if mode == 1:
        dw, dh = o["w"] * hi // 100, o["h"] * lo // 100
    elif mode == 2:
        dw, dh = hi, lo
    if turns in (1, 3):
        dw, dh = dh, dw
    if dw <= 0 or dh <= 0:
        return None
    x, y = o["x"], o["y"]
    a = (o["attr"] >> 4) & 15
    if mode != 3:
        if 6 <= a <= 8:
            x = o["x"] + int((o["w"] - dw) / 2)
        elif 9 <= a <= 11:
            x = o["x"] + o["w"] - dw
        if a in (3, 6, 9):
            y = o["y"] + int((o["h"] - dh) / 2)
        elif a in (5, 8, 11):
            y = o["y"] + o["h"] - dh
    if x < 0:
        dw, x = dw + x, 0
    if y < 0:
        dh, y = dh + y, 0
    x1, y1 = min(x + dw - 1, cw - 1), min(y + dh - 1, ch - 1)
    if dw <= 0 or dh <= 0 or x1 < x or y1 < y:
        return None
    return x, y, x1, y1


def main():
    s = json.load(open(sys.argv[1]))
    cw, ch = s["width"], s["height"]
    img = Image.new("L", (cw, ch), s["fill"])
    art = {int(k): Image.open(v).convert("L") for k, v in s["art"].items()}
    objs = s["objects"]
    for layer in range(16):
        for o in objs:
            if (o["attr"] >> 8) & 15 != layer:
                continue
            r = place(o, cw, ch)
            if r is None:
                continue
            x0, y0, x1, y1 = r
            if o["attr"] & 15 == 4:
                b = art[o["content"]]
                pw, ph = x1 - x0 + 1, y1 - y0 + 1
                a = (o["attr"] >> 4) & 15
                x, y = x0, y0
                if pw > b.width:
                    x += (pw - b.width) // 2 if 6 <= a <= 8 else pw - b.width if 9 <= a <= 11 else 0
                if ph > b.height:
                    y += (ph - b.height) // 2 if a in (3, 6, 9) else ph - b.height if a in (5, 8, 11) else 0
                crop = b.crop((0, 0, min(b.width, x1 - x + 1), min(b.height, y1 - y + 1)))
                img.paste(crop, (x, y))
            else:
                ImageDraw.Draw(img).rectangle((x0, y0, x1, y1), fill=o["color1"])
    rot = s.get("rotate", 0)
    if rot:
        img = img.rotate(-rot, expand=True)   # Pillow turns counter-clockwise
    if sys.argv[2].endswith((".png", ".pgm")):
        img.save(sys.argv[2])
    else:
        open(sys.argv[2], "wb").write(img.tobytes())


if __name__ == "__main__":
    main()
