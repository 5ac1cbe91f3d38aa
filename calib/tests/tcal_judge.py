#!/usr/bin/python3
"""Judge of the specification-table generators: computes each table from the specification file
with numpy, on its own, and compares it with what the firmware wrote to the card.

usage: tcal_judge.py vig SPEC VIG_CAL_BIN START_X START_Y
       tcal_judge.py warp SPEC MODE WARP_CAL_BIN WARP_FILE HEADER START_X START_Y ARRAYS_BIN
       tcal_judge.py ca SPEC CA_CAL_BIN HEADER START_X START_Y TMPDIR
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


def header_arrays(header, names, tmp):
    """Compiles the generated header with gcc (syntax, then a tiny program of ours that prints
    the named arrays) and returns {name: [values]}."""
    import os
    import subprocess
    defs = ['-Ds32=int', '-Ds16=short']
    r = subprocess.run(['gcc', '-fsyntax-only', '-x', 'c'] + defs + ['-Dcalib_warp_table_spec=', header],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit('the header does not compile:\n' + r.stderr)
    prog = os.path.join(tmp, 'dump_header.c')
    with open(prog, 'w') as f:
        f.write('#include <stdio.h>\n#include "%s"\nint main(void) {\n' % os.path.abspath(header))
        for n in names:
            f.write('  printf("%s");\n' % n)
            f.write('  for (unsigned i = 0; i < sizeof %s / sizeof %s[0]; i++) printf(" %%d", (int)%s[i]);\n' % (n, n, n))
            f.write('  printf("\\n");\n')
        f.write('  return 0;\n}\n')
    exe = os.path.join(tmp, 'dump_header')
    r = subprocess.run(['gcc', '-x', 'c'] + defs + ['-Dcalib_warp_table_spec=', '-o', exe, prog],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit('the dump program does not build:\n' + r.stderr)
    out = subprocess.run([exe], capture_output=True, text=True, check=True).stdout
    arrays = {}
    for line in out.splitlines():
        t = line.split()
        arrays[t[0]] = [int(x) for x in t[1:]]
    return arrays


def judge_ca(spec_path, bin_path, header, sx, sy, tmp):
    spec = read_spec(spec_path)
    if 'off_sensor_calibration' in spec:
        w, h, scale, cx, cy = sensor(spec, 'off_sensor_calibration')
        sx, sy = int(spec['off_sensor_calibration'][3]), int(spec['off_sensor_calibration'][4])
    else:
        w, h, scale, cx, cy = sensor(spec)
    e = np.array([float(x) for x in spec['expect']]) / scale
    red = np.array([float(x) for x in spec['redline']]) / scale
    blue = np.array([float(x) for x in spec['blueline']]) / scale
    method, comp, rr = int(spec['method'][0]), int(spec['Compensate_ratio'][0]), int(spec['r_ratio'][0])
    gw, gh = (w + 127) // 128 + 1, (h + 127) // 128 + 1
    jj, ii = np.mgrid[0:gh, 0:gw]
    x = (128 * ii - cx).astype(float).reshape(-1)
    y = (128 * jj - cy).astype(float).reshape(-1)
    r = np.sqrt(x * x + y * y)
    q = rr * r / 100
    R, B = interp(e, red, q), interp(e, blue, q)
    with np.errstate(invalid='ignore', divide='ignore'):
        ux, uy = np.where(r > 0, x / r, 0), np.where(r > 0, y / r, 0)
    rx, ry, bx, by = -R * ux * 16, -R * uy * 16, -B * ux * 16, -B * uy * 16
    mx, my = (rx + bx) / 2, (ry + by) / 2
    srb, srr, sbb = np.sum(rx * bx + ry * by), np.sum(rx * rx + ry * ry), np.sum(bx * bx + by * by)
    srm, sbm, smm = np.sum(rx * mx + ry * my), np.sum(bx * mx + by * my), np.sum(mx * mx + my * my)
    div = lambda a, b: a / b if b != 0 else 0.0
    if method == 0:
        k1, k2, k3, k4 = div(srb, sbb), div(srb, srr), div(srm, smm), div(sbm, smm)
        E = [np.sum(rx ** 2 + ry ** 2), np.sum(bx ** 2 + by ** 2),
             np.sum((k1 * bx - rx) ** 2 + (k1 * by - ry) ** 2), np.sum((k2 * rx - bx) ** 2 + (k2 * ry - by) ** 2),
             np.sum((k3 * mx - rx) ** 2 + (k3 * my - ry) ** 2 + (k4 * mx - bx) ** 2 + (k4 * my - by) ** 2)]
        method = 1 + min(range(5), key=lambda i: (E[i], i))
    rs, bs = {1: (0, -256), 2: (-256, 0), 3: (int(-256 * div(srb, sbb)), -256), 4: (-256, int(-256 * div(srb, srr))),
              5: (int(-256 * div(srm, smm)), int(-256 * div(sbm, smm)))}[method]
    mult = 1.0
    if not (-256 <= rs <= 255 and -256 <= bs <= 255):
        ri, bi = -256 <= rs <= 255, -256 <= bs <= 255
        equal = abs(rs) == abs(bs)
        if equal:
            d = rs if rs > 0 else bs
        elif ri != bi:
            d = bs if ri else rs
        else:
            d = rs if abs(rs) > abs(bs) else bs
        rs, bs = int(-256.0 * rs / d), int(-256.0 * bs / d)
        if equal:
            rs, bs = (255, bs) if rs == 256 else (rs, 255 if bs == 256 else bs)
        mult = -d / 256
    hv = {1: (bx, by), 3: (bx, by), 2: (rx, ry), 4: (rx, ry), 5: (mx, my)}[method]
    th = np.clip(np.trunc(hv[0] * mult * comp / 100), -256, 256).astype(np.int16)
    tv = np.clip(np.trunc(hv[1] * mult * comp / 100), -64, 64).astype(np.int16)
    table = np.stack([th, tv], axis=1).reshape(-1)
    head = bytearray(108)
    struct.pack_into('<3I5B3x4iI2i5H', head, 0, 1, 1, 0x20101015, 1, 128, 128, gw, gh, sx, sy, w, h, 1, rs, bs,
                     512, 512, int(spec.get('zoom_step', ['0'])[0]) & 0xffff,
                     int(spec.get('distance', ['0'])[0]) & 0xffff, int(spec.get('aperture', ['0'])[0]) & 0xffff)
    want = bytes(head) + table.astype('<i2').tobytes()
    want += bytes(65536 - len(want))
    bad = compare(open(bin_path, 'rb').read(), want, 'CA site image')
    arrays = header_arrays(header, ['calib_ca_header_spec', 'calib_ca_table_spec'], tmp)
    H = [0x20101015, gw, gh, 128, 128, w, h, sx, sy, w, h, 2, 1, rs, bs, 0]
    if arrays['calib_ca_header_spec'][:16] != H or any(arrays['calib_ca_header_spec'][16:]):
        print('header words %s, want %s' % (arrays['calib_ca_header_spec'][:16], H))
        bad = 1
    if arrays['calib_ca_table_spec'][:len(table)] != [int(v) for v in table]:
        print('header table differs from the computed one')
        bad = 1
    print('method %d red %d blue %d mult %g' % (method, rs, bs, mult))
    return bad


def main(argv):
    if argv[1] == 'vig':
        return judge_vig(argv[2], argv[3], int(argv[4]), int(argv[5]))
    if argv[1] == 'ca':
        return judge_ca(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]), argv[7])
    print('unknown judge ' + argv[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
