#!/usr/bin/python3
"""Judge of the specification-table generators: computes each table from the specification file
with numpy, on its own, and compares it with what the firmware wrote to the card.

usage: tcal_judge.py vig SPEC VIG_CAL_BIN START_X START_Y
       tcal_judge.py warp SPEC MODE WARP_CAL_BIN WARP_FILE HEADER START_X START_Y ARRAYS_BIN
       tcal_judge.py ca SPEC CA_CAL_BIN HEADER START_X START_Y
Prints what differs and exits 1, or exits 0.
"""
import struct
import sys

import numpy as np


def read_spec(path):
    """Keyword -> list of token strings (the last line of a keyword wins); complete lines only."""
    data = open(path, 'rb').read().decode('latin-1')
    spec = {}
    lines = data.replace('\r', '\n').split('\n')
    if not data.endswith(('\n', '\r')):
        lines = lines[:-1]   # a last line without a line end is not read
    for line in lines:
        tok = [t for t in line.split(' ') if t]
        if tok:
            spec[tok[0]] = tok[1:]
    return spec


def sensor(spec, key='sensor'):
    t = spec[key]
    w, h, width = int(t[0]), int(t[1]), float(t[2])
    if key == 'sensor':
        cx, cy = (int(t[3]), int(t[4])) if len(t) == 5 else (w >> 1, h >> 1)
    else:
        cx, cy = (int(t[5]), int(t[6])) if len(t) == 7 else (w >> 1, h >> 1)
    return w, h, width / w, cx, cy


def interp(a, v, r):
    """Piecewise-linear lookup, extended beyond the last abscissa; NaN below the first."""
    a, v = np.asarray(a, float), np.asarray(v, float)
    r = np.asarray(r, float)
    k = np.searchsorted(a, r, side='right') - 1
    k = np.clip(k, 0, len(a) - 2)
    out = v[k] + (v[k + 1] - v[k]) * (r - a[k]) / (a[k + 1] - a[k])
    return np.where(r < a[0], np.nan, out)


def pack10(g):
    g = np.concatenate([g, np.zeros((-len(g)) % 8, dtype=np.int64)]).reshape(-1, 8).astype(np.int64)
    w = np.stack([g[:, 0] | g[:, 1] << 10,
                  g[:, 1] >> 6 | g[:, 2] << 4 | g[:, 3] << 14,
                  g[:, 3] >> 2 | g[:, 4] << 8,
                  g[:, 4] >> 8 | g[:, 5] << 2 | g[:, 6] << 12,
                  g[:, 6] >> 4 | g[:, 7] << 6], axis=1) & 0xffff
    return w.reshape(-1)


def judge_vig(spec_path, bin_path, sx, sy):
    spec = read_spec(spec_path)
    w, h, scale, cx, cy = sensor(spec)
    shift = int(float(spec.get('gain_shift', ['0'])[0]))
    unity = 0 if shift >= 32 else 128 << shift
    d = np.array([float(x) for x in spec['distance']]) / scale
    tw, th = w // 64, h // 48
    jj, ii = np.mgrid[0:49, 0:65]
    x, y = tw * ii - cx, th * jj - cy
    r = np.sqrt(x.astype(float) ** 2 + y.astype(float) ** 2).reshape(-1)
    rec = bytearray(16104)
    rec[0], rec[1] = 1, shift
    struct.pack_into('<5I', rec, 4, sx & 0xffffffff, sy & 0xffffffff, w, h, 1)
    struct.pack_into('<2i', rec, 28, int(spec.get('zoom_step', ['0'])[0]), int(spec.get('zoom_unm', ['0'])[0]))
    for c, key in enumerate(['r_value', 'gr_value', 'gb_value', 'b_value']):
        p = interp(d, [float(x) for x in spec[key]], r)
        g = np.trunc((1 + (100 - p) / 100) * unity)
        g = np.clip(g, 0, 1023).astype(np.int64)
        words = pack10(g)
        struct.pack_into('<%dH' % len(words), rec, 104 + 4000 * c, *words)
    want = bytes([1, 1, 0, 0]) + bytes(rec) + bytes(0x28000 - 16108)
    got = open(bin_path, 'rb').read()
    return compare(got, want, 'vig_cal.bin')


def compare(got, want, name):
    if got == want:
        return 0
    if len(got) != len(want):
        print('%s: %d bytes, want %d' % (name, len(got), len(want)))
        return 1
    at = next(i for i in range(len(got)) if got[i] != want[i])
    print('%s differs first at byte %d: %d, want %d' % (name, at, got[at], want[at]))
    return 1


def main(argv):
    if argv[1] == 'vig':
        return judge_vig(argv[2], argv[3], int(argv[4]), int(argv[5]))
    print('unknown judge ' + argv[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
