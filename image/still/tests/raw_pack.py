#!/usr/bin/env python3
"""Packs random block-floating-point RAW rows as the still pipeline keeps them.

Usage: raw_pack.py DEPTH BITS GROUP WIDTH ROWS PITCH_EXTRA SEED
Prints the packed buffer in hex on the first line, the samples (row by row, every column) on the
second, the pitch on the third. Each unit of a row is a 3-bit exponent then GROUP mantissas of
BITS bits, little-endian bit order over little-endian 32-bit words; units alternate between the
even and the odd columns.
"""
import random
import sys

depth, bits, group, width, rows, extra, seed = (int(a) for a in sys.argv[1:8])
base = max(0, depth - bits - 7)
unit_bits = bits * group + 3
units = width // group
row_bytes = (units * unit_bits + 31) // 32 * 4 + 4
pitch = row_bytes + extra
start = pitch // 4 * 4
rng = random.Random(seed)
buf = bytearray(start * (rows - 1) + row_bytes)
samples = []
for y in range(rows):
    row = [0] * width
    acc = 0
    for u in range(units):
        e = rng.randrange(8)
        value = e
        for k in range(group):
            m = rng.randrange(1 << bits)
            value |= m << (3 + k * bits)
            col = (u & 1) + 2 * ((u // 2) * group + k)
            row[col] = (m << (base + e)) & 0xFFFF
        acc |= value << (u * unit_bits)
    buf[start * y:start * y + row_bytes] = acc.to_bytes(row_bytes, "little")
    samples += row
print(buf.hex())
print(" ".join(str(s) for s in samples))
print(pitch)
