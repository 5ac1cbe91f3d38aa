#!/usr/bin/env python3
"""Reference checks of the exposure arithmetic, written from the rules of the exposure units.

  ae_reference.py apex FILE      the APEX table, the sensor's shutter times and Tv, the Av of
                                 f-numbers, against 2^x and log2 computed here
  ae_reference.py tables FILE    the exposure tables of every build in FILE (see ae_table_test)

Prints what is wrong and exits 1; exits 0 when every check holds.
"""
import math
import sys

errors = []


def bad(msg):
    if len(errors) < 40:
        print(msg)
    errors.append(msg)


def check_apex(path):
    rows = shutters = fnos = 0
    for line in open(path):
        f = line.split()
        if f[0] == 'apex':
            i, c0, c1, c2, c3 = map(int, f[1:])
            rows += 1
            want = (8 * i, round(100 * 2 ** (i / 256)), round(3200 * 2 ** (i / 128)), round(66112 * 2 ** (i / 128)))
            for col, (got, w) in enumerate(zip((c0, c1, c2, c3), want)):
                if abs(got - w) > 1:
                    bad('apex row %d column %d: %d, want %d' % (i, col, got, w))
        elif f[0] == 'shutter':
            i, time512, tv = map(int, f[1:])
            shutters += 1
            t = 8 * 2 ** (-i / 128)
            # The sensor keeps a few exact flicker-friendly times; all lie within 0.5 %.
            if abs(time512 / 512e6 - t) > 0.005 * t:
                bad('shutter %d: %.9f s, want %.9f s' % (i, time512 / 512e6, t))
            if abs(tv / 1024 - math.log2(1 / t)) > 1 / 1024:
                bad('Tv of shutter %d: %.4f, want %.4f' % (i, tv / 1024, math.log2(1 / t)))
        elif f[0] == 'fno':
            n, av = map(int, f[1:])
            fnos += 1
            want = 2 * math.log2(n / 100)
            if abs(av / 1024 - want) > 0.03:
                bad('Av of F%.2f: %.4f, want %.4f' % (n / 100, av / 1024, want))
        elif f[0] == 'apply':
            v, d, unit, got = map(int, f[1:])
            steps = unit if unit in (16, 32, 64, 128) else 256
            want = min(65535, v * 2 ** (d / steps))
            # The power table rounds to 1/1024; whole stops down shift the value first.
            k = abs(d) * (256 // steps) // 256
            slack = 1 + 0.002 * want + (2 ** k / 2 ** (abs(d) / steps) if d < 0 else 0)
            if abs(got - want) > slack:
                bad('ev_apply_delta(%d, %d, %d) = %d, want %.2f' % (v, d, unit, got, want))
        elif f[0] == 'calc':
            a, b, unit, got = map(int, f[1:])
            steps = unit if unit in (16, 32, 64, 128) else 256
            want = math.log2(b / a) * steps
            big = max(a, b)
            k = max(0, int(math.log2(big / min(a, b))))
            # Whole stops counted on big >> k; the fraction in 1/256 stop, found on an integer
            # product (so within one unit of the small value), then shifted down.
            small = max(1, min(a, b))
            slack = 1 + steps * (math.log2(1 + 2 ** k / big) + math.log2(1 + 1 / small) + 0.004)
            if abs(got - want) > slack:
                bad('ev_calc_delta(%d, %d, %d) = %d, want %.2f' % (a, b, unit, got, want))
    if rows != 1920 or shutters != 2048 or fnos == 0:
        bad('counts: %d APEX rows, %d shutters, %d f-numbers' % (rows, shutters, fnos))


# The listed builders' overlaps, in row order (the overlap of s5 into s4 first), from the
# dispatch table of the exposure tables; zero overlaps are no run.
LISTED = {
    (1100, 0): [65, 65, 33, 65],
    (1050, 1): [65, 65, 33, 33],
    (1050, 0): [65, 65, 33, 33],
    (45, 0): [0, 33, 33, 65],
    (1045, 0): [65, 65, 65, 33],
    (65535, 0): [65, 65, 65, 65],
}
HZ60 = {30, 60, 120, 15, 8, 240, 65535}
HZ50 = {25, 1025, 50, 100, 200, 13, 6, 1006, 1013, 1050, 1100}


def group_indexes(agc_db, dgain_db, units):
    """G240 .. G8 from the totals, each group no more gain than the slower one next to it."""
    d = [a + b for a, b in zip(agc_db, dgain_db)]
    for k in range(4, -1, -1):
        d[k] = min(d[k], d[k + 1])
    return [2048 - x * units // 6 for x in d]


def check_build(b, times, gains):
    code, locked, units, high = b['code'], b['locked'], b['units'], b['high']
    tag = 'code %d locked %d binning %d' % (code, locked, b['binning'])
    rows = b['rows']
    h = units // 2
    g = group_indexes(b['agc_db'], b['dgain_db'], units)
    split = b['split']
    if not rows or rows[0][0] != 0:
        bad('%s: row 0 empty' % tag)
        return
    if rows[-1][0] != high:
        bad('%s: highest EV index %d, last filled row %d' % (tag, high, rows[-1][0]))
    if len(rows) != high + 1:
        bad('%s: %d filled rows for %d EV indexes (a hole)' % (tag, len(rows), high + 1))
    K = None
    ref = None
    prev = {}
    runs, run = [], 0
    steps = {}
    step_rows = {}   # shutter of a step -> (its first row, its least AGC index)
    for r, sa, aa, sb, ab in rows:
        both = sa and sb
        if both:
            run += 1
        elif run:
            runs.append(run)
            run = 0
        for name, s, a in (('A', sa, aa), ('B', sb, ab)):
            if not s:
                continue
            if K is None:
                K = s + a - r
            if s + a - r != K:
                bad('%s: row %d table %s: shutter %d + AGC %d != row + %d' % (tag, r, name, s, a, K))
            if a < g[5]:
                bad('%s: row %d table %s: AGC %d above the gain limit %d' % (tag, r, name, a, g[5]))
            # Exposure = time x sensor gain x digital gain, from the sensor's own tables.
            row = max(0, min(2048 - a, len(split) - 1))
            sensor, dgain = split[row]
            e = math.log2(times[s] * gains[sensor] / 256 * dgain / 4096)
            if ref is None:
                ref = e + r / units
            if abs(e + r / units - ref) > 0.03:
                bad('%s: row %d table %s: exposure off the one-unit-per-row line by %.4f stop'
                    % (tag, r, name, e + r / units - ref))
            if name in prev and prev[name][0] == r - 1:
                fall = prev[name][1] - e
                # The sensor's exact flicker-friendly times sit up to 0.0053 stop off 2^(-i/128).
                if abs(fall - 1 / units) > 0.8 / units:
                    bad('%s: row %d table %s: exposure falls %.5f stop, want %.5f' % (tag, r, name, fall, 1 / units))
            prev[name] = (r, e)
            if a < 2048:
                steps[s] = steps.get(s, 0) + 1
                first, least = step_rows.get(s, (r, a))
                step_rows[s] = (min(first, r), min(least, a))
    if run:
        runs.append(run)
    # The gain of each step stays within its group's limit: the steps from the longest shutter
    # take the limits of 8, 15, 30, 60, 120 and 240 fps in turn (a smaller AGC index is more gain).
    held = sorted((first, least, s) for s, (first, least) in step_rows.items() if steps[s] >= 2)
    for i, (first, least, s) in enumerate(held[:6]):
        if least < g[5 - i]:
            bad('%s: step %d (shutter %d from row %d): AGC %d past its group limit %d'
                % (tag, i, s, first, least, g[5 - i]))
    # Flicker: the shutter steps (a shutter held over several rows while the gain changes) are
    # whole multiples of the lamp's half period, down to the frame-period limit of 1/120 or
    # 1/100 s; only the codes above 120 fps have steps shorter than that.
    if code in HZ60 | HZ50:
        q, last = (120, 1268) if code in HZ60 else (100, 1234)
        for s, n_rows in sorted(steps.items()):
            if n_rows < 2:
                continue
            if s <= last:
                n = times[s] * q
                if abs(n - round(n)) > 0.01 * max(1, n):
                    bad('%s: a step at %.6f s is not a multiple of 1/%d s' % (tag, times[s], q))
            elif code not in (200, 240, 65535):
                bad('%s: a step at %.6f s, shorter than 1/%d s' % (tag, times[s], q))
    want = LISTED.get((code, locked))
    if b['program'] in (0, 2, 3, 4, 6):
        pass   # one segment in both tables, or shutter rows alone: no steps to overlap
    elif want is not None:
        if runs != [o for o in want if o]:
            bad('%s: overlaps %s, want %s' % (tag, runs, [o for o in want if o]))
    else:
        for n in runs:
            if n not in (h - 1, h):
                bad('%s: an overlap of %d rows, want %d (or %d)' % (tag, n, h, h - 1))
        if not runs:
            bad('%s: no overlaps' % tag)


def check_tables(path):
    times, gains, builds = {}, {}, []
    cur = None
    for line in open(path):
        f = line.split()
        if f[0] == 'time':
            times[int(f[1])] = int(f[2]) / 512e6
        elif f[0] == 'gain':
            gains[int(f[1])] = int(f[2])
        elif f[0] == 'build':
            v = list(map(int, f[1:]))
            cur = {'code': v[0], 'locked': v[1], 'binning': v[2], 'units': v[3], 'high': v[4], 'program': v[5],
                   'agc_db': v[6:12], 'dgain_db': v[12:18], 'rows': [], 'split': []}
            builds.append(cur)
        elif f[0] == 'split':
            cur['split'].append((int(f[1]), int(f[2])))
        elif f[0] == 'row':
            cur['rows'].append(tuple(map(int, f[1:])))
    for b in builds:
        check_build(b, times, gains)
    print('%d builds checked' % len(builds))
    if not builds:
        bad('no builds')


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('apex', 'tables'):
        print(__doc__)
        return 2
    (check_apex if sys.argv[1] == 'apex' else check_tables)(sys.argv[2])
    if errors:
        print('%d faults' % len(errors))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
