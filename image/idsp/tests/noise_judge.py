#!/usr/bin/python3
# Judges the noise and HDR arithmetic of the IDSP layer independently, with numpy, from the rules
# the layer follows. Input lines (integers):
#   "cfa" gain_r gain_g gain_b, the 20 request fields (enable, noise_level[3], original_blend_str[3],
#         extent_regular[3], extent_fine[3], strength_fine[3], selectivity_regular,
#         selectivity_fine), then the 24 body bytes of CFA_NOISE_FILTER
#   "off" G A off: one colour's gain-dependent black offset
#   "le" radius w_r w_g w_b shift o_r o_g o_b luma_offset (local exposure)
#   "mix" radius w_r w_g w_b o_r o_g o_b luma_offset (HDR mixer)
#   "mctf" curve_mode, 4 x (alpha_1 alpha_2), 4 x 4 break points, 4 edges, 4 x 64 explicit curve
#          entries, then the 256 curve entries and the control word of the configuration
# Prints "ok N" (N lines judged) or the first mismatch.
import sys

import numpy as np

I16 = (-32768, 32767)


def sat(v, lo, hi): return max(lo, min(hi, v))


def bits(v): return int(v).bit_length()


def want_cfa(gain, q):
    enable, nl, blend, ext_reg, ext_fine, str_fine = q[0], q[1:4], q[4:7], q[7:10], q[10:13], q[13:16]
    sel_reg, sel_fine = q[16], q[17]
    if enable == 0:
        enable, nl = 1, [0, 0, 0]
    a_tab, b_tab = [0, 1, 1, 2, 2], [0, 0, 1, 0, 1]
    fine1, fine2 = a_tab[min(sel_reg // 50, 4)], b_tab[min(sel_reg // 50, 4)]
    coarse1, coarse2 = a_tab[min(sel_fine // 50, 4)], b_tab[min(sel_fine // 50, 4)]
    g = np.array(gain, dtype=object)
    t_fine = [min((int(nl[c]) * int(g[c]) + 2048) // 4096, 32767) for c in range(3)]
    t_coarse = [min(t_fine[c] * (str_fine[c] + 32) // 32, 32767) for c in range(3)]
    centre = [max(bits(min(blend[c] // 8, 31)), fine1) for c in range(3)]
    tc = [min(ext_fine[c] // 4, 63) for c in range(3)]
    tf = [min(ext_reg[c] // 4, 63) for c in range(3)]
    cut = [ext_reg[c] // 12 if ext_reg[c] < 128 else (ext_reg[c] - 128) // 24 + 10 for c in range(3)]
    b = np.zeros(24, dtype=np.uint8)
    b[0] = (enable & 3) | (0 << 2) | (coarse1 << 4) | (coarse2 << 6)
    b[1] = fine1 | (fine2 << 2) | (centre[0] << 4)
    b[2] = centre[1] | (centre[2] << 4)
    b[3:6], b[6:9], b[9:12] = tc, tf, cut
    b[12:18] = np.array(t_coarse, dtype='<u2').view(np.uint8)
    b[18:24] = np.array(t_fine, dtype='<u2').view(np.uint8)
    return b


def want_off(g, a):
    off = (16 * g - 65536) // 128 if 16 * g >= 65664 else 0
    return sat(off, 0, a + 2047)


def weighted(w, o): return w[0] * o[0] + w[2] * o[2] + 2 * w[1] * o[1]


def want_le(radius, w, shift, o):
    d = 2 * (radius + 2)
    return sat((d * d * weighted(w, o)) >> (shift + 6), *I16)


def want_mix(radius, w, o):
    d, s = radius + 2, 6
    if radius >= 5: d, s = 6, 8
    elif radius >= 3: s = 8
    elif radius >= 1: s = 7
    return sat((d * d * weighted(w, o)) >> (s + 4), *I16)


def trunc_div(a, b): return -((-a) // b) if (a < 0) != (b < 0) else a // b


def want_curve(mode, a1, a2, t, explicit):
    if a1 == -1 and a2 == -1:
        return np.array(explicit, dtype=np.int64)
    t = [min(v, 64) for v in t]

    def rise(a, b, p, q, x):
        if q <= p: return b
        d = (b - a) * (x - p)
        if mode == 1: return a + trunc_div(d, q - p)
        return a + ((d * (65535 // (q - p)) + 32768) >> 16)

    two = not (a2 == 0 or t[2] == 0 or t[3] == 0)
    out = np.zeros(64, dtype=np.int64)
    for x in range(64):
        if x < t[0]: v = a1
        elif not two: v = rise(a1, 255, t[0], t[1], x) if x < t[1] else 255
        elif x < t[1]: v = rise(a1, a2, t[0], t[1], x)
        elif x < t[2]: v = a2
        elif x < t[3]: v = rise(a2, 255, t[2], t[3], x)
        else: v = 255
        out[x] = v
    return out


def judge(line):
    kind, v = line[0], [int(x) for x in line[1:]]
    if kind == 'cfa':
        want, got = want_cfa(v[0:3], v[3:21]), np.array(v[21:45], dtype=np.uint8)
        return None if np.array_equal(want, got) else 'cfa %s: want %s got %s' % (v[:21], list(want), list(got))
    if kind == 'off':
        want = want_off(v[0], v[1])
        return None if want == v[2] else 'off G %d A %d: want %d got %d' % (v[0], v[1], want, v[2])
    if kind == 'le':
        want = want_le(v[0], v[1:4], v[4], v[5:8])
        return None if want == v[8] else 'le %s: want %d got %d' % (v[:8], want, v[8])
    if kind == 'mix':
        want = want_mix(v[0], v[1:4], v[4:7])
        return None if want == v[7] else 'mix %s: want %d got %d' % (v[:7], want, v[7])
    if kind == 'mctf':
        mode, alpha, t, edge = v[0], v[1:9], v[9:25], v[25:29]
        explicit = np.array(v[29:285]).reshape(4, 64)
        got, control = np.array(v[285:541]).reshape(4, 64), v[541]
        for c in range(4):
            src = 0 if mode == 1 else c
            want = want_curve(mode, alpha[2 * src], alpha[2 * src + 1], t[4 * src:4 * src + 4], explicit[src])
            if not np.array_equal(want, got[c]):
                return 'mctf mode %d curve %d: want %s got %s' % (mode, c, list(want), list(got[c]))
        want_control = 0xffffff if mode == 1 else sum((e & 63) << (6 * k) for k, e in enumerate(edge))
        if mode == 1: control &= 0xffffff
        return None if control == want_control else 'mctf control: want %x got %x' % (want_control, control)
    return 'unknown line ' + kind


n = 0
for text in open(sys.argv[1]):
    if not text.strip(): continue
    bad = judge(text.split())
    if bad:
        print(bad)
        sys.exit(1)
    n += 1
print('ok', n)
