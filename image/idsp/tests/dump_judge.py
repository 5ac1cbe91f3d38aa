#!/usr/bin/python3
# The lines the IDSP parameter printers must print, generated field by field from the raw bytes of
# each record (little-endian, the layouts the layer declares). Input: one case a line,
# "KIND TITLE HEX" (TITLE "-" for none). Output: "== N" before the lines of case N.
import struct
import sys

POINTS = [0, 85, 170, 256]
T0 = [64, 48, 32, 24]
T1 = [192, 160, 128, 96]


def interp(x, y):
    if x <= 0: return y[0]
    for k in range(3):
        x0, x1 = POINTS[k], POINTS[k + 1]
        if x > x1: continue
        num, den = (y[k + 1] - y[k]) * (x - x0), x1 - x0
        q = (2 * num + den) // (2 * den) if num >= 0 else -((-2 * num + den) // (2 * den))
        return y[k] + q
    return y[3]


def level(title, b):
    names = ['low', 'low_delta', 'low_strength', 'mid_strength', 'high', 'high_delta', 'high_strength']
    return ['---- Dump idsp level: %s ----' % title] + ['%s = %d' % (n, v) for n, v in zip(names, b)]


def asf(title, b):
    v = struct.unpack('<BB225h9H9H9H4HHB7B', b)
    sel, coef = v[0], v[2:227]
    amounts, dirs, isos = v[227:236], v[236:245], v[245:254]
    dir_s, iso_s, max_change = v[254], v[255], v[256]
    wide, lvl = v[259], v[260:267]
    s = 256 if sel == 2 else max(dirs + isos) if sel == 1 else max(iso_s, dir_s)
    out = ['---- Dump asf: %s ----' % title, 'specify_firs = %d' % sel,
           'fir_coefs = %d %d ... %d' % (coef[0], coef[1], coef[224]),
           'iso_strengths = ' + ' '.join(str(x) for x in isos), 'dir_strengths = ' + ' '.join(str(x) for x in dirs),
           'iso_strength = %d' % iso_s, 'max_change = %d' % max_change,
           'directional_decide_t0 = %d' % interp(s, T0), 'directional_decide_t1 = %d' % interp(s, T1),
           'wide_edge_detect = %d' % wide]
    return out + level(title, lvl)


def u(b, off, n): return int.from_bytes(b[off:off + n], 'little')


def level_control(title, b):
    f = [('select', 8, 4), ('group_index', 4, 4), ('area', 21, 1), ('low', 12, 1), ('low_0', 13, 1), ('low_delta', 14, 1),
         ('low_val', 15, 1), ('high', 16, 1), ('high_0', 17, 1), ('high_delta', 18, 1), ('high_val', 19, 1),
         ('base_val', 20, 1), ('level_control_clip_low', 22, 2), ('level_control_clip_low2', 24, 2),
         ('level_control_clip_high', 26, 2), ('level_control_clip_high2', 28, 2)]
    out = ['---- Dump level control: %s ----' % title]
    for n, o, w in f:
        v = u(b, o, w)
        if w == 4 and v >= 1 << 31: v -= 1 << 32
        out.append('%s = %d' % (n, v))
    return out + ['-------------------------------------']


def chroma(title, b):
    f = [('enable', 4, 1), ('mode', 6, 2), ('shift_center_u', 12, 2), ('shift_center_v', 14, 2), ('shift_ring1', 16, 2),
         ('shift_ring2', 18, 2), ('target_u', 20, 2), ('target_v', 22, 2), ('thresh_u', 8, 2), ('thresh_v', 10, 2)]
    return ['%s.cmd_code = 0x%x' % (title, u(b, 0, 4))] + ['%s.%s = %d' % (title, n, u(b, o, w)) for n, o, w in f]


def cfa(title, b):
    out = ['%s.cmd_code = 0x%x' % (title, u(b, 0, 4))]
    bits = [('enable', 4, 0, 2), ('mode', 4, 2, 2), ('shift_coarse_ring1', 4, 4, 2), ('shift_coarse_ring2', 4, 6, 2),
            ('shift_fine_ring1', 5, 0, 2), ('shift_fine_ring2', 5, 2, 2), ('shift_center_red', 5, 4, 4),
            ('shift_center_green', 6, 0, 4), ('shift_center_blue', 6, 4, 4)]
    out += ['%s.%s = %d' % (title, n, (b[o] >> lo) & ((1 << w) - 1)) for n, o, lo, w in bits]
    i = 7
    for kind in ('target_coarse', 'target_fine', 'cutoff'):
        for c in ('red', 'green', 'blue'):
            out.append('%s.%s_%s = %d' % (title, kind, c, b[i]))
            i += 1
    i = 16
    for kind in ('thresh_coarse', 'thresh_fine'):
        for c in ('red', 'green', 'blue'):
            out.append('%s.%s_%s = %d' % (title, kind, c, u(b, i, 2)))
            i += 2
    for n, o in (('enable_grgb_mismatch_correction', 28), ('thresh_grgb_mismatch_wide', 30), ('thresh_grgb_mismatch_reject', 32)):
        out.append('%s.%s = %d' % (title, n, u(b, o, 2)))
    return out


TAP_BYTE = [12, 13, 14, 15, 16, 17, 18, 19, 4, 5, 6, 7, 8, 20, 21, 9, 2, 0, 3, 10, 22, 23, 11, 1]


def tap_bits(byte): return 8 if byte < 2 else 7 if byte < 4 else 6 if byte < 12 else 5


def signed(v, bits): return v - (1 << bits) if v >> (bits - 1) else v


def fir(_title, b):
    out = ['Dump FIR']
    for d in range(9):
        blk = b[28 * d:28 * d + 28]
        vals = [signed(blk[4 + TAP_BYTE[i]] & ((1 << tap_bits(TAP_BYTE[i])) - 1), tap_bits(TAP_BYTE[i])) for i in range(24)]
        vals.append(signed(u(blk, 0, 4) & 0x1ff, 9))
        out.append(''.join('%4d ' % v for v in vals))
    sw = u(b, 252, 4)
    out.append(''.join('%4d ' % ((sw >> (3 * d)) & 7) for d in range(9)))
    return out + ['Dump FIR end']


def fir7(_title, b):
    k = struct.unpack('<25i', b)
    m = [[0] * 7 for _ in range(7)]
    for i in range(24):
        r, c = (i // 7, i % 7) if i < 21 else (3, i - 21)
        m[r][c] = m[6 - r][6 - c] = k[i]
    m[3][3] = k[24]
    return [''.join('%2d ' % v for v in row) for row in m]


KINDS = dict(asf=asf, lvl=lambda t, b: level(t, b), lc=level_control, cn=chroma, cfa=cfa, fir=fir, fir7=fir7)
for n, line in enumerate(open(sys.argv[1])):
    kind, title, hexs = line.split()
    print('== %d' % n)
    for out in KINDS[kind](title, bytes.fromhex(hexs)):
        print(out)
