"""Pillow's side of the G2 blit benchmark: the same bitmaps, decoded from their source PNGs,
pasted onto an 8-bit 960 x 240 image with their colour key as the mask, for at least a second.
Prints the pixels drawn per wall second."""
import sys
import time

from PIL import Image

folder, count, key = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tiles = []
for i in range(count):
    im = Image.open(f"{folder}/t{i}.png")
    im.load()
    mask = im.point(lambda v: 0 if v == key else 255, mode="L")
    tiles.append((im, mask))
canvas = Image.new("P", (960, 240))
tw, th = tiles[0][0].size
pixels, start = 0, time.perf_counter()
while True:
    k = 0
    for y in range(0, 240, th):
        for x in range(0, 960, tw):
            im, mask = tiles[k % count]
            canvas.paste(im, (x, y), mask)
            k += 1
    pixels += 960 * 240
    if time.perf_counter() - start >= 1.0:
        break
print(int(pixels / (time.perf_counter() - start)))
