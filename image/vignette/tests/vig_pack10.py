#!/usr/bin/env python3
"""Packs 10-bit gains eight to five little-endian 16-bit words, one little-endian bit stream:
gain 0 in bits 0-9 of word 0, gain 1 in bits 10-15 of word 0 and 0-3 of word 1, ...

usage: vig_pack10.py GAINS_TXT OUT_BIN   (whitespace-separated gains, a multiple of 8 of them)
"""
import struct
import sys

gains = [int(v) for v in open(sys.argv[1]).read().split()]
assert len(gains) % 8 == 0
out = bytearray()
for g in range(0, len(gains), 8):
    stream = 0
    for k, v in enumerate(gains[g:g + 8]):
        assert 0 <= v < 1024
        stream |= v << (10 * k)
    out += struct.pack('<5H', *[(stream >> (16 * i)) & 0xffff for i in range(5)])
open(sys.argv[2], 'wb').write(out)
