// Lens (zoom and focus) calibration (see calib_lens.h): the entry with its debug file and message
// log, the motor wait, the focus value, lens 21's focus peak search, AF and zoom calibrations and
// focus and zoom backlash, and lens 22's focus offsets. The lens is told by the lens driver's id
// byte; the procedures run in the caller's task and block it while the motors move.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/aaa_service.h"
#include "aaa/aaa_store.h"
#include "aaa/exp_index.h"
#include "aaa/lens.h"
#include "calib/calib_codes.h"
#include "calib/calib_lens.h"
#include "calib/calib_mshutter.h"
#include "core/byteorder.h"
#include "core/print.h"
#include "mwsys/registry.h"
#include "storage/ff.h"
#include "storage/scardmgr.h"

namespace {

constexpr UB LENS_L21 = 21, LENS_L22 = 22, LENS_L23 = 23, LENS_L24 = 24;
constexpr UB MODE_CAL = 1, MODE_MSHUTTER = 3, MODE_FOCUS_BL = 4, MODE_ZOOM_BL = 5, MODE_PEAK = 128, MODE_ZOOM_TEST = 129,
             MODE_ZOOM_CAL = 130, MODE_FOCUS_PI = 131, MODE_SCAN_VS_SAF = 132, MODE_SAF_POSITION = 133, MODE_VERSION = 255;
constexpr int L23_VERSION = 100, L24_VERSION = 103;
constexpr UW MSG_BYTES = 1024;
constexpr UW KEY_UNITS = 48;                       // 16-bit units read from cat.sec
constexpr UW CTL_ZOOM_TEST_STEP = 256, ZOOM_TEST_LAST = 14;
constexpr UW CTL_TEMPERATURE = 272, CTL_ZOOM_OFFSET_STORED = 274, CTL_CAL_POINTS = 275, CTL_CAL_POSITIONS = 276;
constexpr W NO_ZOOM_OFFSET = -277;
constexpr UW TEMP_SOURCE = 5;
constexpr UB SUB_AF = 1, SUB_ZOOM = 2;
constexpr UW CTL_ZOOM_BACKLASH = 30, CTL_WT_TARGET = 277;
constexpr W ZOOM_TELE_PULSES = 835;                // wide end to the tele calibration point
constexpr W ZOOM_WIDE_START = 196, ZOOM_TELE_START = 20;   // their peak searches' starts (steps)
constexpr int ZOOM_TRIALS = 200;                   // bound on the zoom offset's trials
constexpr UW BL_PEAKS = 16, BL_DONE = 5;           // the backlash's peak buffer, the peaks it takes
constexpr int BL_SAMPLES = 2000;                   // bound on a backlash sweep's samples
constexpr UW CTL_CAL_ZOOM_POSITION = 9, CTL_FOCUS_OFFSET_BASE = 17, CTL_TEMPERATURE_OFFSET = 36;
constexpr UW L22_POINTS = 17, L22_FIRST_PASS = 12, L22_WORDS = 50, L22_DISTANCE = 7, L22_ZOOM_SPEED = 480;
constexpr UB L22_OFFSETS = 4;
constexpr W L22_START = 360, L22_BEFORE = 140, L22_AFTER = 80;   // focus steps
constexpr UW FOCUS_BL_WORD = 128, ZOOM_BL_WORD = 256, BL_WORDS = 128, BL_PEAK_WORD = 16;
constexpr UW L21_HEADER_WORDS = 16, L21_RESULT_WORDS = 128, L21_RESULT_BYTES_OUT = 4;
constexpr UW IMG_AF_SEARCH_START = 0xc50010b0u;   // with 1 before a focus search
constexpr int WAIT_POLL_MS = 10, WAIT_LIMIT_MS = 60000;

// The lens information the procedures read.
struct lens_facts {
    UB id = 0;
    W pps = 1;             // focus pulses per step
    W near = 0, far = 0;   // focus limits (pulses; near is up the scale)
    UW focus_speed = 0;    // the lens's maximum focus speed
    UW zoom_speed = 0;     // the lens's zoom speed
};

struct run_state {
    int debug = 0;
    ff_file *log = nullptr;
    bool verbose = false;
} g;

lens_facts facts()
{
    UB info[LENS_INFO_BYTES] = {};
    lens_facts f;
    if (lens_get_info(info) != 0) return f;
    f.id = info[LENS_INFO_KIND];
    f.far = W(rd_le32(info + LENS_INFO_FOCUS_WORDS));
    f.near = W(rd_le32(info + LENS_INFO_FOCUS_WORDS + 4));
    f.pps = rd_le16(info + LENS_INFO_FOCUS_HALVES) ? W(rd_le16(info + LENS_INFO_FOCUS_HALVES)) : 1;
    f.focus_speed = rd_le16(info + LENS_INFO_FOCUS_HALVES + 2);
    f.zoom_speed = rd_le16(info + LENS_INFO_ZOOM_EXTRA);
    return f;
}

UW focus_speed(const lens_facts &f)
{
    const UW s = UW(f.pps) * 600;
    return f.focus_speed && f.focus_speed < s ? f.focus_speed : s;
}

W focus_position()
{
    lens_focus_status st{};
    return lens_get_focus_status(&st) == 0 ? W(st.position) : 0;
}

UW zoom_point()
{
    lens_zoom_status z{};
    return lens_get_zoom_status(&z) == 0 ? z.point : 0;
}

W control(UW cmd, UW arg = 0)
{
    W v = 0;
    return lens_ioctl(cmd, arg, &v) < 0 ? -1 : v;
}

void focus_to(W pulses, UW speed)
{
    const aaa_focus_move m{AAA_FOCUS_ABS, speed, pulses};
    lens_focus_move(&m);
    lens_cal_wait_stop();
}

void focus_by(UW mode, W pulses, UW speed)
{
    const aaa_focus_move m{mode, speed, pulses};
    lens_focus_move(&m);
    lens_cal_wait_stop();
}

UW zoom_speed(const lens_facts &f, UW limit = 600) { return f.zoom_speed && f.zoom_speed < limit ? f.zoom_speed : limit; }

// The zoom moved to a position (in pulses) from where its status says it is.
void zoom_to(W to, UW speed)
{
    const W at = W(zoom_point());
    if (to > at) lens_zoom_in(speed, UW(to - at));
    else if (to < at) lens_zoom_out(speed, UW(at - to));
    lens_cal_wait_stop();
}

// Whether the caller's buffer (if any) holds `words` result words; a smaller one is refused.
bool buffer_fits(const lens_cal_arg *a, UW words)
{
    if (!a->buffer || a->size >= words * 2) return true;
    log_printf("lens calibration: a buffer of %u bytes holds no result of %u", unsigned(a->size), unsigned(words * 2));
    return false;
}

// The nominal focus (pulses) of a zoom point at a distance, from the lens's focus table.
W nominal_focus(UW zp, UW distance)
{
    W v = 0;
    return lens_focus_lookup(zp, distance, &v) != 0 ? 0 : v;
}

// The card drive of the debug files: slot 3 ("d:"), then 11 ("l:"), then 4 ("e:"), a later
// present slot overriding an earlier one; 0 without a medium.
char debug_drive()
{
    char d = 0;
    const struct {
        int slot;
        char letter;
    } order[] = {{3, 'd'}, {11, 'l'}, {4, 'e'}};
    for (const auto &o : order) {
        scardmgr_status st{};
        if (scardmgr_get_status(o.slot, &st) == 0 && st.present) d = o.letter;
    }
    return d;
}

// The next blank-separated token of the text at *at (ended in place), null at its end.
char *token(char **at)
{
    char *p = *at;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
    if (!*p) return nullptr;
    char *t = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
    if (*p) *p++ = 0;
    *at = p;
    return t;
}

// "key <access word> <state>" in cat.sec gives the debug state; anything else leaves it at 0.
int debug_state(char drive)
{
    if (!drive) return 0;
    char path[16];
    snprintf(path, sizeof path, "%c:\\cat.sec", drive);
    ff_file *f = ff_fopen(path, "r");
    if (!f) return 0;
    char text[KEY_UNITS * 2 + 1] = {};
    ff_fread(text, 1, KEY_UNITS * 2, f);
    ff_fclose(f);
    char *at = text;
    const char *key = token(&at), *word = token(&at), *state = token(&at);
    if (!key || strcmp(key, "key") != 0 || !word || strcmp(word, LENS_CAL_ACCESS_WORD) != 0 || !state) return 0;
    return atoi(state);
}

void set_enable(const UB *enable)
{
    UB rec[8] = {};
    if (enable) memcpy(rec, enable, sizeof rec);
    VQP_img_algo_cmd(IMG_AAA_SWITCH_SET, UW(reinterpret_cast<uintptr_t>(rec)), 0);
}

// The peak-search counters: a new maximum counts up, values below it count down.
struct peak_track {
    W fv_max = -1, fp_max = 0;
    int up = 0, down = 0;
    bool sample(W fv, W fp)   // true for a new maximum
    {
        if (fv > fv_max) {
            fv_max = fv, fp_max = fp;
            up++;
            down = 0;
            return true;
        }
        down = fv < fv_max ? down + 1 : 0;
        return false;
    }
};

void sample_msg(UW zp, W fp, W fv, const peak_track &t, const char *phase, const char *pass = "")
{
    if (g.verbose)
        lens_cal_msg("zp: %d, fp: %d, fv: %d, fv_max: %d, fp_max: %d(%s)%s, cb_up: %d, cb_down: %d", int(zp), int(fp),
                     int(fv), int(t.fv_max), int(t.fp_max), phase, pass, t.up, t.down);
}

int not_built(UB id, UB mode)
{
    log_printf("lens calibration mode %u of lens %u not built", unsigned(mode), unsigned(id));
    return -1;
}

// The 3A switched off for a search: the exposure and white balance then stay as they are.
constexpr UB SEARCH_ENABLE[8] = {};

// The lens initialised and the 3A switched off, as every calibration starts.
void init_for_search()
{
    const lens_init_param init{};
    lens_init(&init);
    lens_cal_wait_stop();
    set_enable(SEARCH_ENABLE);
}


// The exposure of channel 0's video: its aperture value (the iris field) and gain.
ae_exp_record exposure()
{
    ae_exp_record e{};
    if (VQP_img_algo_cmd(IMG_AE_INFO_GET, 0, UW(reinterpret_cast<uintptr_t>(&e))) != 0) e = ae_exp_record{};
    return e;
}

// The exposure again at a new zoom point: the gain following the aperture's change from `base`.
ae_exp_record reexpose(const ae_exp_record &base)
{
    ae_exp_record e = exposure();
    e.agc = H(base.agc - (e.iris - base.iris) * 128 / 100);
    ae_exp_record pair[2] = {e, {}};
    VQP_img_algo_cmd(IMG_VIDEO_AE_SET, UW(reinterpret_cast<uintptr_t>(pair)), 1);
    return e;
}

// A coarse and a fine focus search's constants (steps in focus steps, waits in ms).
struct search_rule {
    W coarse_step;
    int coarse_limit;
    int up, down;        // the coarse search stops after more rises and falls than these
    int restart_below;   // a value below the maximum restarts fewer rises than this
    W back_off;          // from the coarse peak, against the search's direction
    int fine_limit;
    int fine_up, fine_down;
    int coarse_ms, fine_ms;
};
constexpr search_rule L22_RULE{10, 140, 2, 3, 4, 36, 600, 5, 3, 100, 120};

// A coarse and a fine search from where the focus is, towards near (`dir` 1) or far (-1): the
// peak in pulses, -1 after a failed coarse search, -2 after a failed fine one. A focus limit in
// the way fails the search.
W focus_search(const search_rule &r, const lens_facts &f, UW speed, UW zp, W dir, const char *pass)
{
    const UW way = dir > 0 ? AAA_FOCUS_NEAR : AAA_FOCUS_FAR;
    const auto inside = [&](W p) { return p >= f.far && p <= f.near; };
    peak_track t;
    bool found = false;
    for (int step = 0; step < r.coarse_limit && !found; step++) {
        dly_tsk(r.coarse_ms);
        const W fv = lens_cal_af_value(), fp = focus_position();
        if (!t.sample(fv, fp) && t.up < r.restart_below) t.up = 0;
        sample_msg(zp, fp, fv, t, "coarse", pass);
        found = t.up > r.up && t.down > r.down;
        if (found) break;
        if (!inside(fp + dir * r.coarse_step * f.pps)) break;
        focus_by(way, r.coarse_step * f.pps, speed);
    }
    if (!found) return -1;
    W back = t.fp_max - dir * r.back_off * f.pps;
    back = back < f.far ? f.far : back > f.near ? f.near : back;
    focus_to(back, speed);
    peak_track fine;
    for (int step = 0; step < r.fine_limit; step++) {
        dly_tsk(r.fine_ms);
        const W fv = lens_cal_af_value(), fp = focus_position();
        fine.sample(fv, fp);
        sample_msg(zp, fp, fv, fine, "fine", pass);
        if (fine.up > r.fine_up && fine.down > r.fine_down) return fine.fp_max;
        if (!inside(fp + dir * f.pps)) break;
        focus_by(way, f.pps, speed);
    }
    return -2;
}

// One zoom point's coarse and fine search of lens 21's AF calibration (see the Part's table):
// the peak in pulses, -1 after a failed coarse search, -2 after a failed fine one. A near limit
// in the way ends the search at the peak so far and is noted in `near_hit`.
W l21_af_point(const lens_facts &f, UW speed, UW zp, W *near_hit)
{
    peak_track t;
    W base = -1;
    bool found = false, stopped = false;
    for (int step = 0; step < 140; step++) {
        dly_tsk(100);
        const W fv = lens_cal_af_value(), fp = focus_position();
        if (base < 0) base = fv;
        t.sample(fv, fp);
        sample_msg(zp, fp, fv, t, "coarse");
        if (t.up > 0 && t.down > 0 && t.fv_max > base * 110 / 100 && fv < t.fv_max * 90 / 100) {
            found = true;
            break;
        }
        if (fp + 10 * f.pps > f.near) {
            log_printf("!!!!!! Hit NEAR Boundary!!");
            *near_hit = fp;
            found = stopped = true;
            break;
        }
        focus_by(AAA_FOCUS_NEAR, 10 * f.pps, speed);
    }
    if (!found) {
        log_printf("3. Lens calibration fail(coarse)(zp: %d)", int(zp));
        return -1;
    }
    if (stopped) return t.fp_max;
    const W back = t.fp_max - 20 * f.pps;
    focus_to(back < f.far ? f.far : back, speed);
    peak_track fine;
    for (int step = 0; step < 600; step++) {
        dly_tsk(120);
        const W fv = lens_cal_af_value(), fp = focus_position();
        fine.sample(fv, fp);
        sample_msg(zp, fp, fv, fine, "fine");
        if (fine.up > 5 && fine.down > 2) return fine.fp_max;
        if (fp + f.pps > f.near) {
            log_printf("!!!!!! Hit NEAR Boundary!!");
            *near_hit = fp;
            return fine.fp_max;
        }
        focus_by(AAA_FOCUS_NEAR, f.pps, speed);
    }
    return -2;
}

// Lens 21's AF calibration: the focus offset of every calibration zoom point, the zoom moving
// from one point to the next; into the buffer (when one is given) with its header.
int l21_af(lens_cal_arg *a)
{
    const W zoff = control(CTL_ZOOM_OFFSET_STORED);
    log_printf("zoom_offset_org: %d", int(zoff));
    if (zoff == NO_ZOOM_OFFSET) return -1;
    UB *out = reinterpret_cast<UB *>(uintptr_t(a->buffer));
    if (!buffer_fits(a, L21_RESULT_WORDS)) return -1;
    log_printf("Doing AF calibration...");
    init_for_search();
    const ae_exp_record base = exposure();
    log_printf("WIDE: av = %d; agc = %d", int(base.iris), int(base.agc));
    const lens_facts f = facts();
    const UW speed = focus_speed(f);
    const UW zspeed = zoom_speed(f);
    VQP_img_algo_cmd(IMG_AF_SEARCH_START, 1, 0);
    focus_to(2500 * f.pps, speed);
    W points = control(CTL_CAL_POINTS);
    if (points < 0) points = 0;
    if (points > W(L21_RESULT_WORDS - L21_HEADER_WORDS)) points = W(L21_RESULT_WORDS - L21_HEADER_WORDS);
    W offsets[L21_RESULT_WORDS - L21_HEADER_WORDS] = {};
    W peaks[L21_RESULT_WORDS - L21_HEADER_WORDS] = {};
    W near_hit = 0;
    for (W i = 0; i < points; i++) {
        const UW zp = zoom_point();
        const W fp = l21_af_point(f, speed, zp, &near_hit);
        if (fp == -1) return -1;
        if (fp < 0) {
            log_printf("4. Lens calibration fail(fine)(zp: %d)", int(zp));
            log_printf("zoom offset = %d", int(zoff));
            for (W k = 0; k < i; k++) log_printf("f_offset: %d -> %d, off: %d", int(k), int(peaks[k]), int(offsets[k]));
            return -1;
        }
        const W temp = control(CTL_TEMPERATURE, TEMP_SOURCE);
        peaks[i] = fp;
        offsets[i] = fp / f.pps - temp;
        if (i + 1 == points) break;
        // The next point: the zoom moved there, the focus placed before its expected peak and
        // the gain following the aperture.
        zoom_to(control(CTL_CAL_POSITIONS, UW(i + 1)), zspeed);
        const W start = (offsets[i] + control(CTL_TEMPERATURE, TEMP_SOURCE) - 100) * f.pps;
        focus_to(start < f.far ? f.far : start, speed);
        const ae_exp_record e = reexpose(base);
        log_printf("Z-%d: av = %d; agc = %d", int(i + 1), int(e.iris), int(e.agc));
    }
    if (out) {
        UH w[L21_RESULT_WORDS] = {};
        w[0] = LENS_CAL_MAGIC, w[1] = 0, w[2] = 1;
        w[13] = UH(near_hit), w[14] = UH(points), w[15] = UH(zoff);
        for (W i = 0; i < points; i++) w[L21_HEADER_WORDS + i] = UH(offsets[i]);
        for (UW k = 0; k < L21_HEADER_WORDS; k++) log_printf("lens_cal_info[%d] = %d", int(k), int(H(w[k])));
        for (UW k = 0; k < L21_RESULT_WORDS; k++) wr_le16(out + 2 * k, w[k]);
        a->words = L21_RESULT_BYTES_OUT;
    }
    return 0;
}

// The zoom to test step n (its position from the lens controls) and back down to 0, `rounds`
// times, 750 ms a step; then the focus position.
int l21_zoom_test(UW rounds)
{
    const UW zspeed = zoom_speed(facts());
    for (UW r = 0; r < rounds; r++) {
        log_printf("\t&&&&&&&&& Test count: %d", int(r));
        for (UW k = 0; k <= 2 * ZOOM_TEST_LAST; k++) {
            const UW n = k <= ZOOM_TEST_LAST ? k : 2 * ZOOM_TEST_LAST - k;
            zoom_to(control(CTL_ZOOM_TEST_STEP, n), zspeed);
            dly_tsk(750);
        }
    }
    log_printf("\tpeak pt: %d", int(focus_position()));
    return 0;
}

// Lens 21's zoom calibration: the zoom offset at which the focus peaks at the wide end and at the
// tele calibration point (835 pulses on) differ by the lens's target. Offsets are tried 2 pulses
// apart while the difference comes closer to the target; the closest one is kept. Stored (when
// `store` and a buffer is given) as the zoom-offset block.
int l21_zoom_offset(lens_cal_arg *a, bool store)
{
    UB *out = store ? reinterpret_cast<UB *>(uintptr_t(a->buffer)) : nullptr;
    if (out && !buffer_fits(a, L21_RESULT_WORDS)) return -1;
    log_printf("Doing ZOOM calibration...");
    const W target = control(CTL_WT_TARGET, TEMP_SOURCE);
    const UW zspeed = zoom_speed(facts());
    W best = 0, best_gap = -1, last_gap = -1;
    bool done = false;
    for (int k = 0; k < ZOOM_TRIALS && !done; k++) {
        zoom_to(0, zspeed);
        const W wide = lens_cal_l21_peak(SEARCH_ENABLE, ZOOM_WIDE_START);
        if (wide < 0) return -1;
        zoom_to(2 * k + ZOOM_TELE_PULSES, zspeed);
        const W tele = lens_cal_l21_peak(SEARCH_ENABLE, ZOOM_TELE_START);
        if (tele < 0) return -1;
        const W offset = W(zoom_point()) - ZOOM_TELE_PULSES, diff = wide - tele;
        const W gap = diff > target ? diff - target : target - diff;
        if (best_gap < 0 || gap < best_gap) best = offset, best_gap = gap;
        // The trial's offset, both peaks, the difference against its target, the offset kept.
        log_printf("diff_wt = %d %d %d (%d %d) %d", int(offset), int(wide), int(tele), int(diff), int(target), int(best));
        done = gap == 0 || (last_gap >= 0 && gap >= last_gap);
        last_gap = gap;
    }
    if (!done) {
        log_printf("zoom calibration: no offset within %d trials", ZOOM_TRIALS);
        return -1;
    }
    log_printf("zoom_offset = %d", int(best));
    if (out) {
        memset(out, 0, L21_RESULT_WORDS * 2);
        wr_le16(out, LENS_CAL_ZOOM_MAGIC);
        wr_le16(out + 2 * 3, UH(a->param_b));
        wr_le16(out + 2 * 15, UH(best));
    }
    return 0;
}

// A backlash sweep of lens 21's focus or zoom motor: `step` pulses at a time one way and then the
// other, the position of the maximum noted each time the focus value falls below 80 % of it; a
// further move of `reverse` and the direction turns. From the third peak on the backlash is the
// mean difference of each forward peak to the reverse one beside it, the first pair left out;
// the fifth peak ends the sweep. The backlash in pulses, or -1 when the peaks do not come.
struct bl_axis {
    bool zoom;
    W step, reverse;
    UW speed;
};

void bl_move(const bl_axis &ax, W pulses)
{
    if (ax.zoom) {
        if (pulses > 0) lens_zoom_in(ax.speed, UW(pulses));
        else lens_zoom_out(ax.speed, UW(-pulses));
        lens_cal_wait_stop();
    } else {
        focus_by(pulses > 0 ? AAA_FOCUS_NEAR : AAA_FOCUS_FAR, pulses > 0 ? pulses : -pulses, ax.speed);
    }
}

W backlash_sweep(const bl_axis &ax, W *peaks)
{
    UW n = 0;
    W acc = 0, bl = 0;
    W dir = 1;
    peak_track t;
    for (int s = 0; s < BL_SAMPLES; s++) {
        dly_tsk(50);
        const W fv = lens_cal_af_value(), pos = ax.zoom ? W(zoom_point()) : focus_position();
        t.sample(fv, pos);
        if (ax.zoom && g.verbose)
            lens_cal_msg("fv: %7d, fv_max: %7d, zpos: %4d, fpos_top = %4d", int(fv), int(t.fv_max), int(pos), int(t.fp_max));
        if (fv >= t.fv_max * 80 / 100) {
            bl_move(ax, dir * ax.step);
            continue;
        }
        peaks[n++] = t.fp_max;
        log_printf(dir > 0 ? "fp_max (FW) = %d" : "fp_max (RW) = %d", int(t.fp_max));
        if (n >= 3) {
            const W fw = dir > 0 ? peaks[n - 1] : peaks[n - 2], rw = dir > 0 ? peaks[n - 2] : peaks[n - 1];
            acc += fw - rw;
            bl = (acc < 0 ? -acc : acc) / W(n - 2);
            log_printf("Peak = %d %d, bl = %d", int(fw), int(rw), int(bl));
        }
        if (n == BL_DONE) return bl;
        bl_move(ax, dir * ax.reverse);
        dir = -dir;
        t = peak_track{};
    }
    log_printf("lens calibration: no backlash peak in %d samples", BL_SAMPLES);
    return -1;
}

// Lens 21's focus (mode 4) or zoom (mode 5) backlash: the zoom moved in by `param_a` pulses and
// the focus set to `param_b` steps, then the sweep; the peaks (focus) or the backlash (zoom) into
// the buffer's block.
int l21_backlash(lens_cal_arg *a, bool zoom)
{
    const UW word = zoom ? ZOOM_BL_WORD : FOCUS_BL_WORD;
    UB *out = reinterpret_cast<UB *>(uintptr_t(a->buffer));
    if (!buffer_fits(a, word + BL_WORDS)) return -1;
    init_for_search();
    const lens_facts f = facts();
    lens_zoom_in(zoom_speed(f), a->param_a);
    lens_cal_wait_stop();
    log_printf("----- lens stopped");
    focus_to(W(a->param_b) * f.pps, focus_speed(f));
    log_printf("set focus point to %d", int(a->param_b));
    const bl_axis ax = zoom ? bl_axis{true, 2, 10, 120} : bl_axis{false, 10 * f.pps, 20 * f.pps, focus_speed(f)};
    W peaks[BL_PEAKS] = {};
    const W bl = backlash_sweep(ax, peaks);
    if (bl < 0) return -1;
    log_printf(zoom ? "$$$$$$$$ Zoom BL = %d $$$$$$$$" : "$$$$$$$$ Focus BL = %d $$$$$$$$", int(bl));
    if (zoom) control(CTL_ZOOM_BACKLASH, UW(bl));
    else
        for (UW k = 0; k < BL_PEAKS; k++) log_printf("peak_buf[%d] = %d", int(k), int(peaks[k]));
    if (out) {
        memset(out + 2 * word, 0, BL_WORDS * 2);
        wr_le16(out + 2 * word, LENS_CAL_MAGIC);
        if (zoom) wr_le16(out + 2 * (word + BL_PEAK_WORD), UH(bl));
        else
            for (UW k = 0; k < BL_PEAKS; k++) wr_le16(out + 2 * (word + BL_PEAK_WORD + k), UH(peaks[k]));
    }
    return 0;
}

// Lens 22's focus offsets (mode 4): 17 zoom points, 0 to 11 searched towards near, 12 to 16
// towards far; each point's offset is its peak less the nominal focus (distance code 7) and the
// temperature offset. Stored into a buffer that already holds the lens's block (0xBEEF).
int l22_find_focus_peak(lens_cal_arg *a)
{
    UB *out = reinterpret_cast<UB *>(uintptr_t(a->buffer));
    if (!buffer_fits(a, L22_WORDS)) return -1;
    init_for_search();
    const ae_exp_record base = exposure();
    log_printf("WIDE: av = %d; agc = %d\n", int(base.iris), int(base.agc));
    const lens_facts f = facts();
    const UW speed = focus_speed(f);
    const UW zspeed = zoom_speed(f, L22_ZOOM_SPEED);
    VQP_img_algo_cmd(IMG_AF_SEARCH_START, 1, 0);
    focus_to(L22_START * f.pps, speed);
    W offset[L22_POINTS] = {}, temp[L22_POINTS] = {};
    for (UW zp = 0; zp < L22_POINTS; zp++) {
        const bool second = zp >= L22_FIRST_PASS;
        const W fp = focus_search(L22_RULE, f, speed, zp, second ? -1 : 1, second ? "(2nd)" : "");
        if (fp < 0) {
            log_printf(fp == -1 ? "3. Lens calibration fail(coarse)(zp: %d)" : "4. Lens calibration fail(fine)(zp: %d)", int(zp));
            return -1;
        }
        const W t = nominal_focus(zp, L22_DISTANCE);
        temp[zp] = control(CTL_TEMPERATURE_OFFSET, zp);
        offset[zp] = fp - t - temp[zp];
        log_printf("fp_max: %d, t: %d, t2: %d", int(fp), int(t), int(temp[zp]));
        log_printf("Find Peak(fine)(zp: %d, fp_max: %d)\n", int(zp), int(fp));
        log_printf("t: %d", int(t));
        if (zp + 1 == L22_POINTS) break;
        // The next point: the zoom there and the focus placed on the far side of its nominal
        // peak (first pass) or on the near side (second pass).
        zoom_to(control(CTL_CAL_ZOOM_POSITION, zp + 1), zspeed);
        const W tn = nominal_focus(zp + 1, L22_DISTANCE);
        const W lead = offset[zp] < 0 ? -offset[zp] : offset[zp];
        const W start = zp + 1 < L22_FIRST_PASS ? tn - L22_BEFORE * f.pps : tn + lead + L22_AFTER * f.pps;
        focus_to(start < f.far ? f.far : start, speed);
        const ae_exp_record e = reexpose(base);
        log_printf("av = %d; agc = %d\n", int(e.iris), int(e.agc));
    }
    for (UW zp = 0; zp < L22_POINTS; zp++) log_printf("f_offset: -> %d, temp_off: %d\n", int(offset[zp]), int(temp[zp]));
    if (!out) return 0;
    if (rd_le16(out) != LENS_CAL_MAGIC) {
        log_printf("lens calibration: the buffer holds no focus offset block");
        return -1;
    }
    const W base_word = control(CTL_FOCUS_OFFSET_BASE);
    wr_le16(out + 2 * 3, UH((base_word < 0 ? 0xFFFF : base_word) | 8));
    wr_le16(out + 2 * 15, UH(2 * L22_POINTS));
    for (UW zp = 0; zp < L22_POINTS; zp++) {
        wr_le16(out + 2 * (L21_HEADER_WORDS + zp), UH(offset[zp]));
        wr_le16(out + 2 * (L21_HEADER_WORDS + L22_POINTS + zp), UH(temp[zp]));
    }
    return 0;
}

// Lens 22 by the sub-mode (`param_a`'s byte): 1 to 3 park the focus at its far end after an
// initialisation with the 3A set for the mode, 4 measures the focus offsets.
int l22(lens_cal_arg *a)
{
    const UB sub = UB(a->param_a);
    if (sub == L22_OFFSETS) return l22_find_focus_peak(a);
    if (sub < 1 || sub > 3) return -1;
    init_for_search();
    dly_tsk(500);
    focus_by(AAA_FOCUS_FAR, focus_position() + 120, 240);
    return 0;
}

int l21(UB mode, lens_cal_arg *a)
{
    switch (mode) {
    case MODE_VERSION: log_printf("AF_CAL ver = 0x%8X", unsigned(LENS_CAL_L21_VERSION)); return 0;
    case MODE_PEAK: return lens_cal_l21_peak(SEARCH_ENABLE, W(a->param_b));
    case MODE_ZOOM_TEST: return l21_zoom_test(a->param_a);
    case MODE_MSHUTTER: return mshutter_cal_run(a);
    case MODE_FOCUS_BL: return l21_backlash(a, false);
    case MODE_ZOOM_BL: return l21_backlash(a, true);
    case MODE_ZOOM_CAL: return l21_zoom_offset(a, false);
    case MODE_CAL:
        if (UB(a->param_a) == SUB_AF) return l21_af(a);
        if (UB(a->param_a) == SUB_ZOOM) return l21_zoom_offset(a, true);
        return -1;
    case MODE_FOCUS_PI:
    case MODE_SCAN_VS_SAF:
    case MODE_SAF_POSITION: return not_built(LENS_L21, mode);
    default: return -1;
    }
}

int versioned(UB id, UB mode, int version)
{
    if (mode == MODE_VERSION) {
        log_printf("Lens Cal version = %d", version);
        return -1;
    }
    return mode == MODE_CAL ? not_built(id, mode) : -1;
}

}  // namespace

extern "C" int lens_cal_msg(const char *fmt, ...)
{
    char buf[MSG_BYTES];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return 0;
    if (n >= int(sizeof buf)) n = int(sizeof buf) - 1;
    if (g.debug == LENS_CAL_DEBUG_CONSOLE) {
        log_printf_notime_nonl("%s\r", buf);
    } else if (g.debug == LENS_CAL_DEBUG_LOG && g.log) {
        ff_fwrite(buf, 1, UW(n), g.log);
    }
    return n;
}

extern "C" int lens_cal_wait_stop(void)
{
    for (int t = 0; t <= WAIT_LIMIT_MS; t += WAIT_POLL_MS) {
        lens_zoom_status z{};
        lens_focus_status f{};
        const bool zoom_idle = lens_get_zoom_status(&z) != 0 || z.motor == 0;
        const bool focus_idle = lens_get_focus_status(&f) != 0 || f.motor == 0;
        if (zoom_idle && focus_idle) return 0;
        dly_tsk(WAIT_POLL_MS);
    }
    log_printf("lens_cal_wait_stop: the lens motors did not stop");
    return -1;
}

extern "C" W lens_cal_af_value(void)
{
    aaa_af_tiles t{};
    if (VQP_img_algo_cmd(AAA_CMD_AF_TILES, 0, UW(reinterpret_cast<uintptr_t>(&t))) != 0 || t.count == 0) return -1;
    UW sum = 0;
    for (UW k = 0; k < t.count && k < AAA_AF_TILES_MAX; k++) sum += t.value[k];
    return W(sum / t.count);
}

extern "C" W lens_cal_l21_peak(const UB *enable, W start)
{
    const lens_facts f = facts();
    const UW speed = focus_speed(f);
    set_enable(enable);
    VQP_img_algo_cmd(IMG_AF_SEARCH_START, 1, 0);
    focus_to(start * f.pps, speed);
    control(CTL_CAL_POINTS);
    control(CTL_CAL_POSITIONS);
    const UW zp = zoom_point();

    // Coarse: 10 steps at a time towards near until the value has clearly passed its maximum.
    peak_track t;
    W base = -1;
    bool found = false;
    for (int step = 0; step < 140 && focus_position() <= f.near; step++) {
        dly_tsk(50);
        const W fv = lens_cal_af_value(), fp = focus_position();
        if (base < 0) base = fv;
        if (!t.sample(fv, fp) && t.up < 3 && step < 2) t.up = 0;
        sample_msg(zp, fp, fv, t, "coarse");
        if (t.up > 1 && t.down > 0 && t.fv_max > base * 110 / 100 && fv < t.fv_max * 90 / 100) {
            found = true;
            break;
        }
        focus_by(AAA_FOCUS_NEAR, 10 * f.pps, speed);
    }
    if (!found) {
        log_printf("5. Lens calibration fail(coarse)(zp: %d)", int(zp));
        return -1;
    }
    focus_to(t.fp_max - 30 * f.pps, speed);
    log_printf("Find Peak(coarse)(zp: %d, fp_max: %d)", int(zp), int(t.fp_max));

    // Fine: single steps from just before the coarse peak.
    peak_track fine;
    found = false;
    for (int step = 0; step < 1000; step++) {
        dly_tsk(50);
        const W fv = lens_cal_af_value(), fp = focus_position();
        fine.sample(fv, fp);
        sample_msg(zp, fp, fv, fine, "fine");
        if (fine.up > 5 && fine.down > 1 && fv < fine.fv_max * 90 / 100) {
            found = true;
            break;
        }
        focus_by(AAA_FOCUS_NEAR, f.pps, speed);
    }
    if (!found) {
        log_printf("6. Lens calibration fail(fine)(zp: %d)", int(zp));
        return -1;
    }
    const W temp = control(CTL_TEMPERATURE, zp);
    log_printf("t = %d", int(temp));
    const W off = fine.fp_max / f.pps - temp;
    log_printf("Find Peak(fine)(zp: %d, fp_max: %d, off: %d, temp: %d)", int(zp), int(fine.fp_max), int(off), int(temp));
    // Approached from far again, as every search does, so that the gears sit the same way.
    focus_by(AAA_FOCUS_FAR, 20 * f.pps, speed);
    dly_tsk(300);
    focus_to(fine.fp_max, speed);
    return fine.fp_max;
}

extern "C" int lens_cal_run(UB mode, lens_cal_arg *a)
{
    if (!a) return -1;
    const lens_facts f = facts();
    g = run_state{};
    const char drive = debug_drive();
    g.debug = debug_state(drive);
    g.verbose = a->words == LENS_CAL_VERBOSE || a->buffer == 0;
    if (g.debug == LENS_CAL_DEBUG_CONSOLE) {
        lens_cal_msg("Lens_ID: %d\n", int(f.id));
    } else if (g.debug == LENS_CAL_DEBUG_LOG) {
        char path[20];
        snprintf(path, sizeof path, "%c:\\cal_msg.log", drive);
        g.log = ff_fopen(path, "a");
        lens_cal_msg("Cal Lens_ID: %d\n", int(f.id));
        log_printf("cal dump ready");
    } else {
        a->words = 0;
        g.verbose = false;
        log_printf("invalid");
    }
    int r = -1;
    switch (f.id) {
    case LENS_L21: r = l21(mode, a); break;
    case LENS_L22: r = mode == MODE_CAL ? l22(a) : -1; break;
    case LENS_L23: r = versioned(LENS_L23, mode, L23_VERSION); break;
    case LENS_L24: r = versioned(LENS_L24, mode, L24_VERSION); break;
    default: break;
    }
    if (g.log) ff_fclose(g.log);
    g.log = nullptr;
    return r;
}
