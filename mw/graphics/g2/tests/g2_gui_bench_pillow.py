"""Pillow's side of the G2 render benchmark: the bitmaps (b0.pgm ...) pasted and the texts
"Text 0" ... drawn with ImageDraw.text in the same TrueType font at 20 pixels, at the positions
of the firmware's canvas, on an 8-bit 960 x 240 image, for at least a second. Prints the whole
redraws per wall second.

usage: g2_gui_bench_pillow.py FOLDER FONT.ttf COUNT"""
import sys
import time

from PIL import Image, ImageDraw, ImageFont

folder, font_file, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
bmps = [Image.open(f"{folder}/b{i}.pgm") for i in range(count)]
for b in bmps:
    b.load()
font = ImageFont.truetype(font_file, 20)
canvas = Image.new("L", (960, 240))
draw = ImageDraw.Draw(canvas)
n, start = 0, time.perf_counter()
while True:
    draw.rectangle((0, 0, 959, 239), fill=0)
    for i in range(count):
        x, y = 10 + (i % 5) * 190, 10 + (i // 5) * 75
        canvas.paste(bmps[i], (x, y))
        draw.text((x + 45, y), f"Text {i}", font=font, fill=40 + i)
    n += 1
    if time.perf_counter() - start >= 1.0:
        break
print(n / (time.perf_counter() - start))
