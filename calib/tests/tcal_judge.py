#!/usr/bin/python3
"""Judge of the specification-table generators: computes each table from the specification file
with numpy, on its own, and compares it with what the firmware wrote to the card.

usage: tcal_judge.py vig SPEC VIG_CAL_BIN START_X START_Y
       tcal_judge.py warp SPEC MODE WARP_CAL_BIN WARP_FILE HEADER START_X START_Y TMPDIR
       tcal_judge.py ca SPEC CA_CAL_BIN HEADER START_X START_Y TMPDIR
Prints what differs and exits 1, or exits 0.
"""
import struct
import sys

import numpy as np


def read_spec(path):
    """Keyword -> list of token strings (the last line of a keyword wins); complete lines only."""
    data = open(path, 'rb').read().decode('latin-1')
    lens = {}
    lines = data.replace('\r', '\n').split('\n')
    if not data.endswith(('\n', '\r')):
        lines = lines[:-1]   # a last line without a line end is not read
    for line in lines:
        tok = [t for t in line.split(' ') if t]
        if tok:
            lens[tok[0]] = tok[1:]
    return lens


def sensor(lens, key='sensor'):
    t = lens[key]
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
    lens = read_spec(spec_path)
    w, h, scale, cx, cy = sensor(lens)
    shift = int(float(lens.get('gain_shift', ['0'])[0]))
    unity = 0 if shift >= 32 else 128 << shift
    d = np.array([float(x) for x in lens['distance']]) / scale
    tw, th = w // 64, h // 48
    jj, ii = np.mgrid[0:49, 0:65]
    x, y = tw * ii - cx, th * jj - cy
    r = np.sqrt(x.astype(float) ** 2 + y.astype(float) ** 2).reshape(-1)
    rec = bytearray(16104)
    rec[0], rec[1] = 1, shift
    struct.pack_into('<5I', rec, 4, sx & 0xffffffff, sy & 0xffffffff, w, h, 1)
    struct.pack_into('<2i', rec, 28, int(lens.get('zoom_step', ['0'])[0]), int(lens.get('zoom_unm', ['0'])[0]))
    for c, key in enumerate(['r_value', 'gr_value', 'gb_value', 'b_value']):
        p = interp(d, [float(x) for x in lens[key]], r)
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
    lens = read_spec(spec_path)
    if 'off_sensor_calibration' in lens:
        w, h, scale, cx, cy = sensor(lens, 'off_sensor_calibration')
        sx, sy = int(lens['off_sensor_calibration'][3]), int(lens['off_sensor_calibration'][4])
    else:
        w, h, scale, cx, cy = sensor(lens)
    e = np.array([float(x) for x in lens['expect']]) / scale
    red = np.array([float(x) for x in lens['redline']]) / scale
    blue = np.array([float(x) for x in lens['blueline']]) / scale
    method, comp, rr = int(lens['method'][0]), int(lens['Compensate_ratio'][0]), int(lens['r_ratio'][0])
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
                     512, 512, int(lens.get('zoom_step', ['0'])[0]) & 0xffff,
                     int(lens.get('distance', ['0'])[0]) & 0xffff, int(lens.get('aperture', ['0'])[0]) & 0xffff)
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


def tdiv(a, b):
    """C's integer division, truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def warp_table(lens, mode):
    """The final grid (width, height) and its (h, v) vectors in 1/16 pixel, unsaturated."""
    if 'off_sensor_calibration' in lens:
        w, h, scale, cx, cy = sensor(lens, 'off_sensor_calibration')
    else:
        w, h, scale, cx, cy = sensor(lens)
    real = np.array([float(x) for x in lens['real']]) / scale
    exp = np.array([float(x) for x in lens['expect']]) / scale
    comp, rr = int(lens['Compensate_ratio'][0]), int(lens['r_ratio'][0])
    swa_x = int(lens.get('Compensate_ratio_swa_x', ['100'])[0])
    swa_y = int(lens.get('Compensate_ratio_swa_y', ['100'])[0])
    T = 64
    gw, gh = (w + 63) // 64 + 1, (h + 63) // 64 + 1
    fw, fh = gw, gh
    ex = ey = 0
    if mode in (20, 21):
        diag = np.sqrt(float(w) * w + float(h) * h)
        M, N = int(exp[-1] * w / diag), int(exp[-1] * h / diag)
        ex, ey = ((M >> 1) // T) * 2, ((N >> 1) // T) * 2
        gw, gh = gw + 2 * ex, gh + 2 * ey
    ox, oy = T * ex + cx, T * ey + cy
    jj, ii = np.mgrid[0:gh, 0:gw]
    x = (T * ii - ox).astype(float)
    y = (T * jj - oy).astype(float)
    r = np.sqrt(x * x + y * y)
    q = rr * r / 100
    d = interp(exp, exp - real, q)
    with np.errstate(invalid='ignore', divide='ignore'):
        ux, uy = np.where(r > 0, x / r, 0), np.where(r > 0, y / r, 0)
    d = np.where(q == 0, 0, d)
    t1x = np.trunc(-d * ux * comp / 100).astype(np.int64)
    t1y = np.trunc(-d * uy * comp / 100).astype(np.int64)
    t2x = np.trunc(-d * ux * 16 * comp / 100).astype(np.int64)
    t2y = np.trunc(-d * uy * 16 * comp / 100).astype(np.int64)
    t1x, t1y, t2x, t2y = [a.tolist() for a in (t1x, t1y, t2x, t2y)]
    # rows' mapped positions: the horizontal component re-sampled
    for t in range(gh):
        yt = t * T
        for u in range(gw):
            v = next((v for v in range(1, gh) if yt < t1y[v][u] + v * T), None)
            val = 16 * t1x[t][u]
            if v is not None:
                y0, y1 = t1y[v - 1][u] + (v - 1) * T, t1y[v][u] + v * T
                if yt >= y0:
                    sp = ((yt - y0) / (y1 - y0) + (v - 1)) * T
                    a = int(sp) // T
                    if sp <= gh * T and a + 1 < gh:
                        val = int(16 * (t1x[a][u] + (sp - a * T) * (t1x[a + 1][u] - t1x[a][u]) / T))
            t2x[t][u] = val
    # edges continued from inside where a column turns
    def bad(v, w_):
        return v < w_ if v >= 1 else (v < 0 and w_ < v)
    for t in range(gw):
        R = lambda k: int(np.sqrt(float(t * T - ox) ** 2 + float(k * T - oy) ** 2))
        def ext(k, n1, n2):
            den = R(n1) - R(n2)
            a, b = t2x[n1][t], t2x[n2][t]
            t2x[k][t] = a + tdiv((a - b) * (R(k) - R(n1)), den) if den else a
        for n in range(gh // 2):
            if n + 2 < gh and bad(t2x[n][t], t2x[n + 1][t]):
                for k in range(n, -1, -1):
                    ext(k, k + 1, k + 2)
                break
        for i in range(gh - 1, gh // 2, -1):
            if i >= 2 and bad(t2x[i][t], t2x[i - 1][t]):
                for k in range(i, gh):
                    ext(k, k - 1, k - 2)
                break
    if mode not in (20, 21):
        return fw, fh, t2x, t2y
    t1x = [[v >> 4 for v in row] for row in t2x]
    t1y = [[v >> 4 for v in row] for row in t2y]
    outx = [[0] * fw for _ in range(fh)]
    outy = [[0] * fw for _ in range(fh)]
    hr, hc = cy // T + ey, cx // T + ex
    FY, FX = float(oy - hr * T), float(ox - hc * T)
    def col(X):
        u = next((u for u in range(gw) if X < t1x[hr][u] + u * T), None)
        if u is None or u < 1 or hr + 1 >= gh:
            return None
        P = lambda k: t1x[hr][k] + (t1x[hr + 1][k] - t1x[hr][k]) * FY / T + k * T
        den = P(u) - P(u - 1)
        if den == 0:
            return None
        return u, T * (P(u) - X) / den
    for c in range(ex, gw - ex):
        found = col(c * T)
        for i in range(ey, gh - ey):
            if found is None:
                outx[i - ey][c - ex] = 16 * t1x[i][c]
                continue
            u, f = found
            base = f - T * (u - c)
            val = t1x[i][u] + (t1x[i][u - 1] - t1x[i][u]) * f / T
            outx[i - ey][c - ex] = int(16 * (val - base) * swa_x / 100)
    for rr_ in range(ey, gh - ey):
        Y = rr_ * T
        e = next((e for e in range(gh) if Y < t1y[e][hc] + e * T), None)
        g = None
        if e is not None and e >= 1 and hc + 1 < gw:
            Q = lambda k: t1y[k][hc] + (t1y[k][hc + 1] - t1y[k][hc]) * FX / T + k * T
            den = Q(e) - Q(e - 1)
            if den != 0:
                g = T * (Q(e) - Y) / den
        for c in range(ex, gw - ex):
            found = col(c * T) if g is not None else None
            if found is None:
                outy[rr_ - ey][c - ex] = 16 * t1y[rr_][c]
                continue
            u, f = found
            base_y = g - T * (e - rr_)
            A = t1y[e][u] + (t1y[e - 1][u] - t1y[e][u]) * g / T
            B = t1y[e][u - 1] + (t1y[e - 1][u - 1] - t1y[e][u - 1]) * g / T
            val = A + (B - A) * f / T
            outy[rr_ - ey][c - ex] = int(16 * (val - base_y) * swa_y / 100)
    return fw, fh, outx, outy


def judge_warp(spec_path, mode, cal_bin, warp_file, header, sx, sy, tmp):
    lens = read_spec(spec_path)
    if 'off_sensor_calibration' in lens:
        w, h = int(lens['off_sensor_calibration'][0]), int(lens['off_sensor_calibration'][1])
        sx, sy = int(lens['off_sensor_calibration'][3]), int(lens['off_sensor_calibration'][4])
    else:
        w, h = int(lens['sensor'][0]), int(lens['sensor'][1])
    fw, fh, hx, vy = warp_table(lens, mode)
    sat = lambda v: max(-32768, min(32767, v))
    pairs = []
    for j in range(fh):
        for i in range(fw):
            pairs += [sat(hx[j][i]), sat(vy[j][i])]
    area = struct.pack('<%dh' % len(pairs), *pairs)
    area += bytes(65428 - len(area))
    head = bytearray(108)
    struct.pack_into('<3I5B3x4iI3H', head, 0, 1, 1, 0x20100209, 1, 64, 64, fw, fh, sx, sy, w, h, 1, 10000, 10000,
                     int(lens.get('zoom_step', ['0'])[0]) & 0xffff)
    H = [0x20100209, fw, fh, 64, 64, w, h, sx, sy, w, h, 2, 1, 0, 0, 0]
    bad = compare(open(cal_bin, 'rb').read(), bytes(head) + area, 'warp_cal.bin')
    bad |= compare(open(warp_file, 'rb').read(), struct.pack('<16i', *H) + area, 'warp_by_spec.warp')
    arrays = header_arrays(header, ['calib_warp_header_spec', 'horizontal', 'vertical'], tmp)
    if arrays['calib_warp_header_spec'][:16] != H:
        print('header words %s, want %s' % (arrays['calib_warp_header_spec'][:16], H))
        bad = 1
    n = fw * fh
    if arrays['horizontal'][:n] != pairs[0::2] or arrays['vertical'][:n] != pairs[1::2]:
        print('header tables differ from the computed ones')
        bad = 1
    if len(arrays['horizontal']) != 2 * n:
        print('header table size %d, want %d' % (len(arrays['horizontal']), 2 * n))
        bad = 1
    return bad


def main(argv):
    if argv[1] == 'vig':
        return judge_vig(argv[2], argv[3], int(argv[4]), int(argv[5]))
    if argv[1] == 'warp':
        return judge_warp(argv[2], int(argv[3]), argv[4], argv[5], argv[6], int(argv[7]), int(argv[8]), argv[9])
    if argv[1] == 'ca':
        return judge_ca(argv[2], argv[3], argv[4], int(argv[5]), int(argv[6]), argv[7])
    print('unknown judge ' + argv[1])
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
