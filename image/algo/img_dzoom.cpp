// ZELV_DZOOM (see img_dzoom.h): the zoom context, the table registration, moves, jumps and stop,
// the per-frame handler with its pan step, the read-out windows of the sensor mode with the staged
// change between them, the stereo drift table, and the application of the zoom through the
// sensor-image manager with the stabilisation margin.
#include "imgalgo/img_dzoom.h"

#include <string.h>

#include <core/print.h>

#include "aaa/sensor.h"
#include "dsp/dsp.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"
#include "img_internal.h"

namespace {

using namespace imgalgo;

// 1.0 in 16.16 fixed point, the format of zoom factors, window ratios and the stabilisation
// margin; 0x18000 is 1.5.
constexpr UW ONE = 0x10000;
constexpr UW WINDOWS = 4;
constexpr int WAIT_FRAMES = 10;
constexpr TMO FRAME_WAIT_MS = 50;
// Frames a move stays in the moving state after its last step before it counts as finished.
constexpr UW SETTLE_FRAMES = 4;

// A read-out window of the sensor mode; `rec` is the sensor's window record (five words) followed
// by the packed binning word.
struct window {
    // Only a valid window takes part in the choice by factor. An entry can hold a size without
    // being valid, and then serves just as the base for pan offsets.
    UW valid;
    UW bin_code;
    UH width, height;
    UW mode_word;
    UH field;
    // The sixth word, rec[5], holds the packed binning; win_size multiplies its numerators by
    // width and height to compare windows by the sensor area they cover.
    UW rec[6];
};

// A stereo drift-table entry (filled from the sensor's stereo zoom information).
struct s3d_entry {
    UW mode_word;
    UH width, height;
    UW zero;
    UH field;
    UH pad;
    UB window[28];
    UB s3d_window[28];
    UW packed;
};
constexpr UW S3D_ENTRIES = 4;
// Marks "no window found". It is larger than WINDOWS, so the range checks on an index catch it
// without a test of their own.
constexpr UB NO_INDEX = 0xff;

// The run of zoom steps served by one window: `first` is its first step, `steps` its length, and
// `offset` the current step counted from `first`.
struct range_rec {
    UH offset, steps, first, packed;
};

// The whole zoom state. The callers' commands and the per-frame handler both work on it, so they
// hold `mutex` while changing it. Commands mostly set targets and a state; the handler then does
// the work frame by frame.
struct dz_ctx {
    ID mutex;
    UW enabled, state;
    const img_dzoom_table *table;
    UW step_count, max_zf;
    // Held in 64 bits because it is multiplied by another 16.16 value or shifted left by 16 before
    // being scaled back, which can exceed 32 bits.
    uint64_t cur_zf;
    // Pan offsets from the centre in 16.16 pixels, not the Q16 fractions that callers pass in.
    W cur_x, cur_y;
    UW speed, cur_step, target_param;
    W pan_tx, pan_ty;
    UW move_target, step_unit, frames_left;
    UW jump_target;
    W jump_x, jump_y;
    UW eis_margin, sensor_mode;
    // The factor and pan most recently handed to set_zf, before margin and divisors;
    // img_dzoom_applied reports these.
    uint64_t applied_zf;
    W applied_x, applied_y;
    window win[WINDOWS];
    UW div_h, div_v;
    UW ratio_h[WINDOWS], ratio_v[WINDOWS];
    range_rec range[WINDOWS];
    range_rec cur_range;
    // The two `_changed` flags let a jump to the present position go ahead although step and pan
    // are equal.
    UB s3d_mode[2], table_zf_changed, s3d_drift_changed;
    UW s3d_ctrl;
    W drift_left, drift_right;
    W scaled_left, scaled_right;
    s3d_entry s3d_table[S3D_ENTRIES];
    const s3d_entry *table_start_addr;
    UW entry_no;
    // The 3A channel record as it was before s3d_hold cleared its first byte; it is meaningful
    // only while `restore_pending` is set.
    UB saved_3a[8];
    UW restore_pending;
    UB s3d_type, s3d_enabled;
    UB hrz_on, hrz_on2, hrz_support, param, changing;
    UB window_index, max_index, cur_index;
    UW settle_count;
    UB arrived[2];
};

// The stage record of the staged window change.
struct stage_rec {
    // `hrz_start` set means that the next call of binning_on_change opens a new change; it stays
    // clear while stages are being counted down.
    UB hrz_start, binning_changed;
    W stages_countdown;
    UW direction;
};

dz_ctx G_dz;
stage_rec G_stage;

// Scope lock on the context. Code that waits for frames closes this scope first, because the
// handler needs the same mutex to make progress.
struct lock {
    lock() { loc_mtx(G_dz.mutex); }
    ~lock() { unl_mtx(G_dz.mutex); }
};

// Commands carry pointers as 32-bit words, so each address passed this way has to fit in 32 bits;
// ptr() is the way back.
UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }

bool registered() { return G_dz.state >= DZ_STATE_READY; }

uint64_t factor_of(UW step)
{
    // With no table, or when the table refuses the step, the current factor is returned, so a
    // failed look-up leaves the zoom where it is.
    uint64_t f = ONE;
    if (!G_dz.table || !G_dz.table->get_factor || G_dz.table->get_factor(step, &f) < 0) return G_dz.cur_zf;
    return f;
}

// An empty table gives 0 rather than wrapping below zero.
UW last_step() { return G_dz.step_count ? G_dz.step_count - 1 : 0; }

// Steps per frame: speed 1 the fastest.
UW stride() { return G_dz.step_unit * (6 - G_dz.speed); }

// A Q16 fraction of half the window `window_index` as an offset in 16.16 pixels.
W offset_of(W fraction, UH size) { return W((int64_t(fraction) * (size / 2))); }

void eis_cmd(UW cmd, UW p1, UW p2)
{
    if (img_algo_has_eis()) img_algo_eis()->command(cmd, p1, p2);
}

bool eis_state(img_eis_state *st)
{
    // Cleared before the query, so after a failure callers see a margin of 0, which they take as
    // "no margin", and stabilisation off.
    memset(st, 0, sizeof *st);
    return img_algo_has_eis() && img_algo_eis()->command(EIS_CMD_STATE, addr(st), 0) == 0;
}

bool s3d_active() { return G_dz.s3d_type && G_dz.s3d_enabled; }

// The first valid window as an array index (0 when there is none).
UW wi() { return G_dz.window_index < WINDOWS ? G_dz.window_index : 0; }

// A zoom factor over a window's divisor (16.16); a zero divisor counts as 1.0.
UW divided(uint64_t z, UW div)
{
    if (!div) {
        log_printf_color(1, "dzoom: zero window divisor, taken as 1.0");
        return UW(z);
    }
    // The part of the zoom left for the crop once the window has done its share: 3.0 over a
    // divisor of 2.0 gives 0x30000 / 0x20000, that is 0x18000 or 1.5.
    return UW((z << 16) / div);
}

// Binning numerators of a packed binning word: horizontal bits 8-15 (bits 0-7 when the
// denominator bits are 0), vertical bits 0-7.
UW h_num_of(UW packed) { return packed >> 16 ? (packed >> 8) & 0xff : packed & 0xff; }
UW v_num_of(UW packed) { return packed & 0xff; }

UW packed_of(UB hn, UB hd, UB vn, UB vd)
{
    // Equal denominators are kept as they are. Otherwise both fractions move to the common
    // denominator hd * vd: 1/2 horizontal and 1/4 vertical become 4/8 and 2/8, packed as
    // 0x00080402. The numerators can then be compared directly.
    if (hd == vd) return (UW(hd) << 16) | (UW(hn) << 8) | vn;
    return (UW(hd) * vd << 16) | (UW(hn) * vd << 8) | (UW(vn) * hd);
}

// The sensor-area size of window i; -1 for an index past the table.
int win_size(UW i, UW *w, UW *h)
{
    // On failure the outputs are not written, so callers that ignore the result preset them to 0.
    if (i >= WINDOWS) {
        log_printf_color(1, "hrz_idx %d > WINDOW_PER_MODE %d", int(i), int(WINDOWS));
        return -1;
    }
    const window &x = G_dz.win[i];
    *w = h_num_of(x.rec[5]) * x.width;
    *h = v_num_of(x.rec[5]) * x.height;
    return 0;
}

int s3d_size(UW i, UW *w, UW *h)
{
    // The table address stays null until a stereo input has been read by s3d_vin.
    if (!G_dz.table_start_addr) {
        log_printf_color(1, "s3d_info.table_start_addr = NULL");
        return -1;
    }
    if (i >= G_dz.entry_no) {
        log_printf_color(1, "s3d_idx %d > entry_no %d", int(i), int(G_dz.entry_no));
        return -1;
    }
    const s3d_entry &e = G_dz.table_start_addr[i];
    *w = h_num_of(e.packed) * e.width;
    *h = v_num_of(e.packed) * e.height;
    return 0;
}

// The stereo ratios of entry i against entry 0 (1.0 when the sizes give less, or none).
void s3d_ratio(UW i, UW *rh, UW *rv)
{
    *rh = *rv = ONE;
    UW w0, h0, w, h;
    // Both outputs already hold 1.0 here, so each early return leaves a usable divisor.
    if (s3d_size(0, &w0, &h0) < 0 || s3d_size(i, &w, &h) < 0) return;
    if (!w || !h) {
        log_printf_color(1, "s3d_idx %d has a zero size, ratio 1.0", int(i));
        return;
    }
    // Entry 0 covering 4000 units against 2000 for this entry gives 0x20000: the entry alone
    // already magnifies by 2.0. An entry wider than entry 0 would come out below 1.0 and is
    // refused by the next test.
    const UW x = UW((uint64_t(w0) << 16) / w), y = UW((uint64_t(h0) << 16) / h);
    if (x < ONE || y < ONE) {
        log_printf_color(1, "s3d_idx %d, zf_x 0x%x, zf_x 0x%x", int(i), unsigned(x), unsigned(y));
        return;
    }
    *rh = x, *rv = y;
}

// The window of a factor: the highest whose two ratios do not exceed it; with `stab` and
// stabilisation on, a window whose crop the sensor-image manager cannot place steps back one.
UB hrz_index(UW f, bool stab)
{
    // Stereo inputs choose among the drift-table entries instead of the read-out windows, and
    // without the stabilisation check.
    if (s3d_active()) {
        for (int i = G_dz.max_index; i >= int(G_dz.window_index) && i < int(S3D_ENTRIES); i--) {
            UW rh, rv;
            s3d_ratio(UW(i), &rh, &rv);
            if (rh <= f && rv <= f) return UB(i);
        }
        return G_dz.window_index;
    }
    // With the switch off, or without windows, the first window is returned for each factor, so
    // the crop has to provide all of the zoom.
    if (!G_dz.hrz_on || !G_dz.hrz_support || G_dz.window_index >= WINDOWS) return G_dz.window_index;
    img_eis_state st;
    // The range table and the first choice after a mode change pass `stab` as false, so that they
    // depend on the factor alone and not on the momentary stabilisation offset.
    const bool eis_on = stab && eis_state(&st) && st.enabled;
    for (int i = G_dz.max_index < WINDOWS ? G_dz.max_index : WINDOWS - 1; i >= int(G_dz.window_index); i--) {
        // The walk starts at the highest window, so the first match is the one that magnifies
        // most. With ratios 1.0 and 2.0, a factor of 1.5 picks the first window and 2.0 picks the
        // second.
        if (!G_dz.win[i].valid || G_dz.ratio_h[i] > f || G_dz.ratio_v[i] > f) continue;
        if (eis_on) {
            // The crop is tested as set_zf would send it: factor times margin, divided by this
            // window's ratios, with the stabilisation offset added to the pan.
            const uint64_t z = st.margin ? (uint64_t(f) * st.margin) >> 16 : f;
            img_eis_pair off{}, vel{};
            const bool have = img_algo_eis()->command(EIS_CMD_OFFSETS, addr(&off), addr(&vel)) == 0;
            const UW check[6] = {addr(G_dz.win[i].rec), divided(z, G_dz.ratio_h[i]), divided(z, G_dz.ratio_v[i]),
                                 UW(G_dz.cur_x + (have ? off.x : 0)), UW(G_dz.cur_y + (have ? off.y : 0)), 0};
            if (VQP_sensor_img_cmd(SIMG_CROP_DETECT, addr(G_dz.win[i].rec), addr(check)) < 0) {
                log_printf_color(1, "detected crop win failed, rolled back hrz idx %d -> %d", i, i - 1);
                // The first window has nothing below it to step back to, so it is returned even
                // when its crop was refused.
                if (i > int(G_dz.window_index)) return UB(i - 1);
            }
        }
        return UB(i);
    }
    return G_dz.window_index;
}

// Puts the zoom into the state without read-out windows: one range over the complete step table,
// index 0 and divisors of 1.0, so that set_zf sends the full factor to the crop.
void no_windows()
{
    G_dz.hrz_support = 0;
    G_dz.cur_index = 0;
    G_dz.cur_range = {UH(G_dz.cur_step), UH(G_dz.step_count), 0, UH(G_dz.win[0].rec[5])};
    G_dz.window_index = G_dz.max_index = 0;
    G_dz.changing = 0;
    G_dz.div_h = G_dz.div_v = ONE;
}

// The current range record follows `cur_index`, its offset that of `cur_step` in the range.
void follow_range()
{
    if (!G_dz.hrz_support) {
        G_dz.cur_range.offset = UH(G_dz.cur_step);
        return;
    }
    // An index past the table, such as NO_INDEX, leaves the former record in place.
    if (G_dz.cur_index >= WINDOWS) return;
    G_dz.cur_range = G_dz.range[G_dz.cur_index];
    G_dz.cur_range.offset = UH(G_dz.cur_step - G_dz.cur_range.first);
}

// Index and divisors have to change together: set_zf divides by div_h and div_v, and a divisor
// from another window would give a visible jump in magnification.
void take_index(UB idx)
{
    G_dz.cur_index = idx;
    if (s3d_active()) s3d_ratio(idx, &G_dz.div_h, &G_dz.div_v);
    else if (idx < WINDOWS) G_dz.div_h = G_dz.ratio_h[idx], G_dz.div_v = G_dz.ratio_v[idx];
}

// The windows of the mode: the valid range, the ratios against the first, and the steps of each.
int calc_windows()
{
    // The -1 tells reg_table that the mode has no windows, upon which it calls no_windows itself.
    if (!G_dz.hrz_support) return -1;
    G_dz.window_index = G_dz.max_index = NO_INDEX;
    for (UW i = 0; i < WINDOWS; i++) {
        if (!G_dz.win[i].valid) continue;
        if (G_dz.window_index == NO_INDEX) G_dz.window_index = UB(i);
        G_dz.max_index = UB(i);
    }
    if (G_dz.window_index == NO_INDEX) {
        no_windows();
        // With no valid window a running move or jump is ended here, and the handler finds the
        // zoom at rest.
        if (G_dz.state == DZ_STATE_MOVING || G_dz.state == DZ_STATE_JUMPING) G_dz.state = DZ_STATE_READY;
        return 0;
    }
    UW w0 = 0, h0 = 0;
    win_size(G_dz.window_index, &w0, &h0);
    for (UW i = G_dz.window_index; i <= G_dz.max_index; i++) {
        G_dz.ratio_h[i] = G_dz.ratio_v[i] = ONE;
        // The first window is the reference and keeps 1.0. Gaps between valid windows are passed
        // over, and the choice by factor skips them too.
        if (i == G_dz.window_index || !G_dz.win[i].valid) continue;
        UW w = 0, h = 0;
        win_size(i, &w, &h);
        if (!w || !h) {
            // A window without a size cannot be divided by: it is left out.
            log_printf_color(1, "hrz window %d has a zero size, skipped", int(i));
            G_dz.win[i].valid = 0;
            continue;
        }
        G_dz.ratio_h[i] = UW((uint64_t(w0) << 16) / w);
        G_dz.ratio_v[i] = UW((uint64_t(h0) << 16) / h);
    }
    memset(G_dz.range, 0, sizeof G_dz.range);
    for (UW i = 0; i < WINDOWS; i++) G_dz.range[i].packed = UH(G_dz.win[i].rec[5]);
    // Each step goes to the window its factor selects. With steps of 1.0, 1.5, 2.0 and 3.0 and
    // window ratios of 1.0 and 2.0, window 0 gets first 0 and two steps, window 1 gets first 2 and
    // two steps.
    for (UW step = 0; step < G_dz.step_count; step++) {
        const UB idx = hrz_index(UW(factor_of(step)), false);
        if (idx >= WINDOWS) continue;
        range_rec &r = G_dz.range[idx];
        if (!r.steps) r.first = UH(step);
        // Only an unbroken run is counted; a step that returns to a window after a gap does not
        // lengthen its range.
        if (r.first + r.steps == step) r.steps++;
    }
    // The index must be set before follow_range, which copies the range of `cur_index`.
    take_index(hrz_index(UW(G_dz.cur_zf), false));
    follow_range();
    return 0;
}

// The sensor's stage items: hold (the sensor prepares the next stage; the value it reports goes
// to the sensor-image manager) and release (after the start of frame).
int hold_value(bool send)
{
    // The hold event has to reach the sensor before the message is read, since the message reports
    // the progress it has made. The result is that stage count, or -1 when it cannot be read.
    UW ev = DZ_HOLD_EVENT;
    sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
    sensor_mode_switch_msg m{};
    if (sensor_mode_get(0, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &m) != 0) return -1;
    if (send) {
        const UW rec[3] = {m.stages_done, 1, 1};
        VQP_sensor_img_cmd(SIMG_HRZ_STAGE, addr(rec), 0);
    }
    return W(m.stages_done);
}

void release()
{
    // Waiting for the start of frame first places the release at a frame boundary instead of in
    // the middle of a read-out.
    img_sof_wait(now_ms());
    UW ev = DZ_RELEASE_EVENT;
    sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &ev);
}

// The stereo drift offsets of window i: each side rounded up to a multiple of 8 and limited to
// half the width difference of entries 0 and i.
void drift_offsets(UW i, W *left, W *right)
{
    UW w0 = 0, h0 = 0, w = 0, h = 0;
    // Without both sizes, or when entry i is not narrower than entry 0, the limit is 0 and so are
    // both offsets. Widths of 4000 and 3000 allow 500 to each side.
    const W lim = s3d_size(0, &w0, &h0) == 0 && s3d_size(i, &w, &h) == 0 && w0 > w ? W((w0 - w) / 2) : 0;
    auto one = [lim](W v) {
        W a = v < 0 ? -v : v;
        // The magnitude is rounded, so both signs behave alike: 20 becomes 24 and -20 becomes -24.
        // The limit comes afterwards, so a limited value need not be a multiple of 8.
        a = (a + 7) & ~7;
        if (a > lim) a = lim;
        return v < 0 ? -a : a;
    };
    *left = one(G_dz.drift_left);
    *right = one(G_dz.drift_right);
}

// The drift offsets scaled by the entry's and the mode's horizontal binning numerators.
void scale_drift(UW i)
{
    W l, r;
    drift_offsets(i, &l, &r);
    UW mode_num = 0;
    VQP_sensor_img_cmd(SIMG_S3D_BINNING, addr(&mode_num), 0);
    const UW num = i < G_dz.entry_no && G_dz.table_start_addr ? h_num_of(G_dz.table_start_addr[i].packed) : 0;
    // A drift of 16 with an entry numerator of 1 and a mode numerator of 2 becomes 8. A mode
    // numerator of 0 cannot be divided by, and the drift is then kept unscaled.
    G_dz.scaled_left = mode_num ? W(int64_t(l) * num / W(mode_num)) : l;
    G_dz.scaled_right = mode_num ? W(int64_t(r) * num / W(mode_num)) : r;
}

void vin_info_to_3a(const window &w, UW mode_word, UW field, UW bin)
{
    (void)w;
    sensor_reflection_timing rt{};
    sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt);
    aaa_vin_info info{};
    info.timing = rt.shutter_latency;
    info.one = 0;
    info.cfg[0] = UB(mode_word);
    info.cfg[1] = UB(field);
    info.word = bin;
    VQP_sensor_img_cmd(SIMG_AAA_VIN_INFO, UW(reinterpret_cast<uintptr_t>(&info)), 0);
}

// Declared ahead because the staged change applies the zoom from within its stages.
int set_zf(UB flag);

// Stage 3: the capture geometry, timing and windows of the new index.
bool stage_geometry()
{
    const UW idx = G_dz.cur_index;
    struct {
        UW rec[6];
        UW bin_code, field, mode_word;
    } geo{};
    W left = 0, right = 0;
    UB s3d_win[28] = {};
    // The geometry comes from the read-out window when the mode has windows, otherwise from the
    // stereo entry. With neither there is nothing to program and the stage stops before touching
    // the sensor-image manager.
    if (G_dz.hrz_support && idx < WINDOWS) {
        const window &w = G_dz.win[idx];
        memcpy(geo.rec, w.rec, sizeof geo.rec);
        geo.bin_code = w.bin_code, geo.field = w.field, geo.mode_word = w.mode_word;
    } else if (s3d_active() && idx < G_dz.entry_no && G_dz.table_start_addr) {
        VQP_sensor_img_cmd(SIMG_S3D_ENTRY, idx, 0);
        const s3d_entry &e = G_dz.table_start_addr[idx];
        // Twenty bytes are the five window words; the sixth word of the record is the packed
        // binning, filled in next.
        memcpy(geo.rec, e.window, 20);
        geo.rec[5] = e.packed;
        geo.field = e.field, geo.mode_word = e.mode_word;
        memcpy(s3d_win, e.s3d_window, sizeof s3d_win);
        drift_offsets(idx, &left, &right);
    } else {
        log_printf_color(1, "Error! cannot involke dsp_sensor_binning_on_change when hrz_support == 0");
        return false;
    }
    if (const int r = VQP_sensor_img_cmd(SIMG_CAP_WINDOW, 0, addr(geo.rec)); r < 0) {
        log_printf("hrz: Cannot set cap geo. r %d", r);
        return false;
    }
    UW timing[4] = {}, mode_timing[4] = {};
    // The present frame timing is the fallback: it is sent back as read unless the mode timing can
    // be read and has a frame length other than 0.
    VQP_sensor_img_cmd(SIMG_FRAME_TIMING, addr(timing), 0);
    const int mr = VQP_sensor_img_cmd(SIMG_MODE_TIMING, addr(mode_timing), 0);
    // The mode timing's second word is its frame length in lines.
    if (mr < 0 || mode_timing[1] == 0)
        log_printf_color(1, "Detect  SENSOR_CMD_GET_MODE_TIMING fail. r %d, frame_length_lines %d", mr, int(mode_timing[1]));
    else memcpy(timing, mode_timing, sizeof timing);
    VQP_sensor_img_cmd(SIMG_FRAME_TIMING_SET, addr(timing), 0);
    UW ch_geo[4] = {};
    VQP_sensor_img_cmd(SIMG_CHANNEL_GEO, UW(-1), addr(ch_geo));
    struct {
        UW type;
        UW ch_geo[4];
        UW left[6], right[7];
    } s3d{};
    s3d.type = G_dz.s3d_type;
    memcpy(s3d.ch_geo, ch_geo, sizeof ch_geo);
    memcpy(s3d.left, geo.rec, sizeof s3d.left);
    // The drift moves the first word of the window record, in signed arithmetic because it can be
    // negative. Without stereo both offsets are 0 and the window stays put.
    s3d.left[0] = UW(W(s3d.left[0]) + left);
    if (s3d_active()) {
        memcpy(s3d.right, s3d_win, sizeof s3d_win);
        s3d.right[0] = UW(W(s3d.right[0]) + right);
    }
    if (const int r = VQP_sensor_img_cmd(SIMG_S3D_WINDOW, 0, addr(&s3d)); r < 0) {
        log_printf("hrz: Cannot set s3d geo info. r %d", r);
        return false;
    }
    const UW vig[7] = {1, geo.rec[0], geo.rec[1], geo.rec[2], geo.rec[3], geo.rec[4], geo.rec[5]};
    img_algo_func(IMG_ALGO_CMD(0x071), 0xfd, addr(vig));
    if (s3d_active()) VQP_sensor_img_cmd(SIMG_S3D_WIN_INDEX, idx, 0);
    VQP_sensor_img_cmd(SIMG_HRZ_APPLY, 0, 0);
    vin_info_to_3a(G_dz.win[idx < WINDOWS ? idx : 0], geo.mode_word, geo.field, geo.bin_code);
    return true;
}

// One stage of the staged window change: 0 while stages remain, 1 when complete, -1 when the
// change cannot start.
int binning_on_change(UW direction, bool apply)
{
    G_stage.direction = direction;
    // The opening of a change. The manager learns the index first, then the sensor is asked how
    // many stages it needs, and the script with that count is sent back. On -1 `hrz_start` is
    // still set, so a later attempt starts afresh.
    if (G_stage.hrz_start) {
        VQP_sensor_img_cmd(SIMG_HRZ_INDEX, G_dz.cur_index, 0);
        sensor_mode_switch_req q{};
        q.flags = SENSOR_SWITCH_WINDOW;
        q.window = G_dz.cur_index;
        q.target_mode = SENSOR_MODE_CURRENT;
        sensor_mode_switch_ans a{};
        if (sensor_mode_get(0, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &q, &a) != 0 || a.stages == 0) return -1;
        G_stage.stages_countdown = W(a.stages);
        log_printf_color(1, "#total stages: %d", int(a.stages));
        if (a.stages != 3 && a.stages != 4) log_printf_color(1, "stages_countdown = %d is not supported", int(a.stages));
        sensor_mode_switch_script sc{};
        sc.total_stages = a.stages;
        sc.staged = 1;
        sc.flags = SENSOR_SWITCH_WINDOW;
        sc.window = {INT(G_dz.cur_index), 1};
        sc.target_mode = SENSOR_MODE_CURRENT;
        sc.shutter_idx = sc.gain_idx = sc.switch_word = sc.reserved1 = 0xffffffffu;
        sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &sc);
    }
    // Each call runs one stage and counts down. Three stages run as 3, 2, 1, 0 and complete at -1,
    // five calls in all. Four stages complete already at 0 if stage 4 saw the binning change,
    // otherwise at -1.
    const W n = G_stage.stages_countdown;
    bool done = n < 0;
    if (n >= 0) log_printf_color(1, "dzoom_sensor_handler (#%d)", int(n));
    switch (n) {
    case 4:
        if (hold_value(true) == 1) G_stage.binning_changed = 1;
        release();
        break;
    case 3: {
        hold_value(true);
        stage_geometry();
        set_zf(0);
        UW v = 0;
        // When the state cannot be read the change is reported complete after this stage; the
        // release below still runs, so the sensor is not left in its hold.
        if (VQP_sensor_img_cmd(SIMG_HRZ_STATE_GET, addr(&v), 0) != 0) done = true;
        // A state that is on is switched off and on again; one that is off is left alone.
        if (v) {
            VQP_sensor_img_cmd(SIMG_HRZ_STATE_SET, 0, 0);
            VQP_sensor_img_cmd(SIMG_HRZ_STATE_SET, 1, 0);
        }
        release();
        break;
    }
    case 2: {
        // Stage 3 has applied the zoom already. It is sent again only for a move without stereo,
        // whose steps go on while the window changes; jumps pass false.
        if (apply) set_zf(0);
        const UW idx = G_dz.cur_index;
        // Taken before the waits below, to tell later whether a VDSP count went by in the
        // meantime.
        const UW vdsp_before = G_ia.vdsp_count;
        if (s3d_active()) {
            W off[2];
            drift_offsets(idx, &off[0], &off[1]);
            VQP_sensor_img_cmd(SIMG_S3D_DRIFT, idx, addr(off));
            scale_drift(idx);
            img_sof_wait(now_ms());
            VQP_sensor_img_cmd(SIMG_S3D_SOF_INDEX, idx, 0);
        } else {
            hold_value(true);
            release();
        }
        UW fr = 0;
        // The frame rate is read and written back unchanged, after the new frame timing of stage
        // 3.
        VQP_sensor_img_cmd(SIMG_HRZ_FRATE_GET, addr(&fr), 0);
        VQP_sensor_img_cmd(SIMG_HRZ_FRATE_SET, fr, 0);
        if (s3d_active()) {
            // If the count has moved since the snapshot, that interrupt is already past, and
            // waiting would cost one more.
            if (G_ia.vdsp_count == vdsp_before) img_sof_wait_s3d(now_ms());
            VQP_sensor_img_cmd(SIMG_S3D_END_INDEX, idx, 0);
        }
        const UW fpn_on[2] = {1, 1}, fpn_off[2] = {0, 0};
        img_algo_func(IMG_ALGO_CMD(0x070), 6, addr(fpn_on));
        img_algo_func(IMG_ALGO_CMD(0x070), 8, addr(fpn_off));
        break;
    }
    case 1:
        if (apply) set_zf(0);
        hold_value(G_dz.param && G_dz.s3d_mode[0]);
        release();
        break;
    case 0:
        if (G_stage.binning_changed) done = true;
        break;
    default: break;
    }
    // Resets the record so that the next change starts with a new request. Callers treat 1 and -1
    // alike: either one clears `changing`.
    if (done) {
        G_stage.hrz_start = 1;
        G_stage.binning_changed = 0;
        log_printf_color(2, "[HRZoom] operation completed");
        return 1;
    }
    G_stage.hrz_start = 0;
    G_stage.stages_countdown--;
    return 0;
}

// The stereo 3A hold before a move, jump or switch: 3A channel record saved and sent back with
// its first byte cleared, the exposure module locked; the restore runs when the zoom rests.
void s3d_hold()
{
    // A second hold before the restore would save the already cleared record over the good one, so
    // a pending restore ends the call.
    if (!s3d_active() || G_dz.restore_pending) return;
    img_algo_func(IMG_ALGO_CMD(0x041), addr(G_dz.saved_3a), 0);
    UB cleared[8];
    memcpy(cleared, G_dz.saved_3a, sizeof cleared);
    cleared[0] = 0;
    img_algo_func(IMG_ALGO_CMD(0x040), addr(cleared), 0);
    // The exposure lock may wait without limit, so the mutex is let go around it and the per-frame
    // handler can run. Context fields can therefore change across this call.
    unl_mtx(G_dz.mutex);
    if (aaa()->exp_lock) aaa()->exp_lock(TMO_FEVR);
    loc_mtx(G_dz.mutex);
    G_dz.restore_pending = 1;
}

void s3d_restore()
{
    // Called on resting frames; the flag makes it act once for each hold.
    if (!G_dz.restore_pending) return;
    if (aaa()->exp_unlock) aaa()->exp_unlock();
    img_algo_func(IMG_ALGO_CMD(0x040), addr(G_dz.saved_3a), 0);
    G_dz.restore_pending = 0;
}

// The exposure module may not offer this query; a missing entry counts as "not switching".
bool ss_switching() { return aaa()->exp_ss_switching && aaa()->exp_ss_switching(); }

// Applying the zoom: the factors (with the stabilisation margin unless `flag`) and offsets to the
// sensor-image manager.
int set_zf(UB flag)
{
    // Recorded before the command is sent and whatever its result, and without margin or divisors.
    G_dz.applied_zf = G_dz.cur_zf;
    G_dz.applied_x = G_dz.cur_x;
    G_dz.applied_y = G_dz.cur_y;
    uint64_t z = G_dz.cur_zf;
    img_eis_pair off{}, vel{};
    bool have_off = false;
    if (!flag) {
        img_eis_state st;
        if (eis_state(&st) && st.margin) {
            // The margin enlarges the crop factor to leave room for stabilisation: 2.0 with a
            // margin of 0x12000 (1.125) becomes 0x24000, or 2.25. The margin is remembered so that
            // a later jump can notice a change.
            z = (z * st.margin) >> 16;
            G_dz.eis_margin = st.margin;
        }
        have_off = img_algo_has_eis() && img_algo_eis()->command(EIS_CMD_OFFSETS, addr(&off), addr(&vel)) == 0;
    }
    UW h = UW(z), v = UW(z);
    // Dividing comes after the margin, so the window's own magnification is taken out of the
    // complete factor.
    if (G_dz.hrz_support || s3d_active()) {
        h = divided(z, G_dz.div_h);
        v = divided(z, G_dz.div_v);
    }
    UW rec[8] = {flag, h, v, UW(G_dz.cur_x + (have_off ? off.x : 0)), UW(G_dz.cur_y + (have_off ? off.y : 0)), 0, 0, 0};
    return VQP_sensor_img_cmd(SIMG_DZOOM_SET, addr(rec), 0);
}

int dz_init()
{
    memset(&G_dz, 0, sizeof G_dz);
    const T_CMTX cm{0, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("ZELV_DZOOM can't create mutex");
        return -1;
    }
    G_dz.mutex = m;
    G_dz.enabled = 1;
    G_dz.cur_zf = ONE;
    G_dz.speed = 5;
    G_dz.step_unit = 1;
    G_dz.eis_margin = ONE;
    G_dz.div_h = G_dz.div_v = ONE;
    G_dz.hrz_on = 1;
    G_dz.param = 1;
    // No window is known until a mode or a table has been read; wi() turns this value into index 0
    // for the pan arithmetic.
    G_dz.window_index = G_dz.max_index = NO_INDEX;
    G_dz.s3d_type = 1;
    G_stage = {};
    // Without this the first change would skip the request to the sensor and start with a
    // countdown of 0.
    G_stage.hrz_start = 1;
    G_dz.state = DZ_STATE_INIT;
    return 0;
}

int dz_lock()
{
    lock l;
    G_dz.enabled = 1;
    return 0;
}

int dz_unlock()
{
    lock l;
    G_dz.enabled = 0;
    return 0;
}

int dz_set(UW id, UW value, UW)
{
    lock l;
    if (id == DZ_PARAM_TARGET) {
        // Only stored here; the status compares it with the current step to fill `moving`.
        G_dz.target_param = value;
        return 0;
    }
    if (id == DZ_PARAM_HRZ) {
        // A value of 0 also makes the stereo mode command refuse new modes and the stereo mode
        // query answer 0.
        G_dz.param = UB(value);
        G_dz.s3d_mode[0] = 0;
        G_dz.s3d_mode[1] = 1;
        return 0;
    }
    log_printf("ZELV_DZOOM didn't have parameter %d", int(id));
    return -1;
}

int dz_get(UW id, UW out, UW)
{
    lock l;
    if (id != DZ_PARAM_TARGET && id != DZ_PARAM_HRZ) {
        log_printf("ZELV_DZOOM didn't have parameter %d", int(id));
        return -1;
    }
    if (out) *ptr<UW>(out) = id == DZ_PARAM_TARGET ? G_dz.target_param : G_dz.param;
    return 0;
}

int dz_status(UW)
{
    log_printf("ZELV_DZOOM didn't implement status()");
    return -1;
}

int reg_table(const img_dzoom_table *t)
{
    lock l;
    // A new table is refused during a move or jump, as their targets are step numbers of the old
    // one.
    if (G_dz.state != DZ_STATE_INIT && G_dz.state != DZ_STATE_READY) {
        log_printf("Current state %d. Cannot register dzoom table", int(G_dz.state));
        return -1;
    }
    if (!t) {
        log_printf("REG_DZ_TABLE: table address is 0. Reg fail.");
        return -1;
    }
    // The pointer is kept and its functions are called again on later frames, so the table must
    // outlive its registration.
    G_dz.table = t;
    img_dzoom_info info{};
    if (const int r = t->get_info ? t->get_info(&info) : -1; r < 0) {
        log_printf("reg dzoom table fail. Cannot get regestered dzoom info.");
        return r;
    }
    UW count = info.step_count, max_zf = info.max_zf;
    if (max_zf > DZ_MAX_ZF) {
        log_printf("The registered dzoom table max_zf %d > MAX_ZF_ZQ2 %d", int(max_zf >> 16), int(DZ_MAX_ZF >> 16));
        max_zf = DZ_MAX_ZF;
    }
    G_dz.step_count = count;
    G_dz.max_zf = max_zf;
    for (UW i = 0; i < G_dz.step_count; i++) {
        uint64_t f = 0;
        if (const int r = t->get_factor ? t->get_factor(i, &f) : -1; r < 0) {
            log_printf("reg dzoom table fail. Cannot get regestered dzoom factor.");
            return r;
        }
        // The table is cut at the first step above the limit. With a limit of 8.0 and steps of 1,
        // 2, 4, 8 and 16, four steps remain.
        if (G_dz.max_zf < UW(f)) {
            log_printf("The registered dzoom table's (zf>>16) %d at step %d > (max_zf>>16) %d", int(UW(f) >> 16), int(i),
                       int(G_dz.max_zf >> 16));
            G_dz.step_count = i;
            break;
        }
    }
    // The shortened or new table may end before the current step, so the step is limited before
    // its factor is looked up.
    if (G_dz.cur_step > last_step()) G_dz.cur_step = last_step();
    const uint64_t f = factor_of(G_dz.cur_step);
    // The same step can mean another factor in the new table. The flag lets a jump to this step
    // through, so that the new factor gets applied.
    if (f != G_dz.cur_zf) {
        G_dz.cur_zf = f;
        G_dz.table_zf_changed = 1;
    }
    if (s3d_active()) {
        G_dz.window_index = 0;
        G_dz.max_index = UB(G_dz.entry_no ? G_dz.entry_no - 1 : 0);
        take_index(hrz_index(UW(G_dz.cur_zf), false));
    } else if (calc_windows() < 0) {
        // No read-out windows: one range of every step.
        no_windows();
    }
    G_dz.state = DZ_STATE_READY;
    return 0;
}

int move(const img_dzoom_move_req *r, bool adv)
{
    // A missing request or a distance of 0 is accepted as nothing to do.
    if (!r || r->distance == 0) return 0;
    lock l;
    if (adv && G_dz.hrz_on && G_dz.hrz_support) {
        log_printf("Cannot issue adv_dzoom when HRZoom is enabled");
        return -1;
    }
    if (G_dz.state == DZ_STATE_JUMPING) {
        log_printf("Cannot move dzoom during dzoom_jump");
        return 0;
    }
    if (G_dz.state < DZ_STATE_READY) {
        log_printf("Dzoom table is not registered, yet.");
        return 0;
    }
    // Signed 64-bit arithmetic lets the target fall below 0 or pass the table's end before it is
    // limited: step 10 with distance 20 in direction 1 gives -10 and ends up as 0.
    int64_t target = G_dz.cur_step;
    if (r->direction == 0 && G_dz.cur_step < last_step()) target = int64_t(G_dz.cur_step) + int64_t(G_dz.step_unit) * r->distance;
    else if (r->direction == 1 && G_dz.cur_step > 0) target = int64_t(G_dz.cur_step) - int64_t(G_dz.step_unit) * r->distance;
    else log_printf("Only shifting.");
    s3d_hold();
    G_dz.table_zf_changed = 0;
    G_dz.state = DZ_STATE_MOVING;
    eis_cmd(EIS_CMD_WARP_BEGIN, 1, 0);
    G_dz.move_target = UW(target < 0 ? 0 : target > int64_t(last_step()) ? last_step() : target);
    // Keeping the speed within 1 to 5 keeps the factor 6 - speed in stride() between 5 and 1, so
    // the divisions below never see 0 from it.
    G_dz.speed = r->speed < 1 ? 1 : r->speed > 5 ? 5 : r->speed;
    const UW s = stride();
    const UW dist = G_dz.move_target > G_dz.cur_step ? G_dz.move_target - G_dz.cur_step : G_dz.cur_step - G_dz.move_target;
    // The frame count spreads the pan over the move: 12 steps at a stride of 3 take 4 frames. If
    // the step cannot change, the requested distance gives the duration of a pan alone.
    G_dz.frames_left = dist / s ? dist / s : r->distance / s;
    G_dz.pan_tx = G_dz.pan_ty = 0;
    if (adv) {
        const window &w = G_dz.win[wi()];
        const UW f = UW(factor_of(G_dz.move_target));
        auto limited = [f](W off, UH size) {
            // The farthest pan that keeps the crop inside the window, half the hidden width in
            // 16.16. For a size of 4000 at 2.0 it is (4000 - 2000) * 0x8000, or 1000 pixels. At
            // 1.0 no pan is left.
            const int64_t lim = f ? (int64_t(size) - int64_t(size) * ONE / f) * 0x8000 : 0;
            const int64_t a = off < 0 ? -int64_t(off) : off;
            return W(a > lim ? (off < 0 ? -lim : lim) : off);
        };
        G_dz.pan_tx = limited(offset_of(r->pan_x, w.width), w.width);
        G_dz.pan_ty = limited(offset_of(r->pan_y, w.height), w.height);
    }
    return 0;
}

// Waits for the end of a jump; false when still jumping after `frames` frames.
bool wait_jump(int frames)
{
    // The mutex is held only for the look at the state and released before each wait; the handler
    // needs it to end the jump. Callers must not hold it either.
    for (int i = 0; i < frames; i++) {
        {
            lock l;
            if (G_dz.state != DZ_STATE_JUMPING) return true;
        }
        iav_wait_vcap(1, FRAME_WAIT_MS);
    }
    lock l;
    return G_dz.state != DZ_STATE_JUMPING;
}

// Waits for a staged window change to end; false when it still runs after 10 frames.
bool wait_change()
{
    for (int i = 0; i < WAIT_FRAMES; i++) {
        {
            lock l;
            if (!G_dz.changing) return true;
        }
        iav_wait_vcap(1, FRAME_WAIT_MS);
    }
    lock l;
    return !G_dz.changing;
}

int jump(const img_dzoom_jump_req *r)
{
    if (!r) return -1;
    {
        // This first check has a scope of its own, so the mutex is free while wait_change runs.
        lock l;
        if (!registered()) {
            log_printf("Cannot jump to dz step, dz table is not reg, yet.");
            return -1;
        }
        if (G_dz.state == DZ_STATE_JUMPING) {
            log_printf("is in DZ_JUMPING state. Cannot jump");
            return -1;
        }
    }
    if (!wait_change()) {
        log_printf("img_dzoom_jump_step(): Cannot wait dzoom hrz binning changed after 10 VSYNC.");
        return -1;
    }
    lock l;
    const window &w = G_dz.win[wi()];
    // The request gives the pan as a Q16 fraction of half the window: 0x8000 on a width of 4000
    // becomes 1000 pixels.
    const W x = offset_of(r->pan_x, w.width), y = offset_of(r->pan_y, w.height);
    UW target = r->step;
    if (target > last_step()) {
        log_printf("Incorrect target jump step %d > max step %d", int(target), int(last_step()));
        target = last_step();
    }
    G_dz.jump_target = target;
    G_dz.jump_x = x;
    G_dz.jump_y = y;
    img_eis_state st;
    eis_state(&st);
    const UW margin = st.margin ? st.margin : ONE;
    // A jump to the present place is dropped, unless the table's factor, the stereo drift or the
    // stabilisation margin has changed; then the same step has to be sent again.
    if (target == G_dz.cur_step && x == G_dz.cur_x && y == G_dz.cur_y) {
        if (G_dz.table_zf_changed) log_printf("table_zf_changed, force jump.");
        else if (G_dz.s3d_drift_changed) log_printf("s3d_drift_changed, force jump.");
        else if (margin == G_dz.eis_margin) {
            log_printf("cur step %d == target jump step %d", int(G_dz.cur_step), int(target));
            return 0;
        } else G_dz.eis_margin = margin;
    }
    s3d_hold();
    G_dz.table_zf_changed = 0;
    G_dz.s3d_drift_changed = 0;
    // This only asks for the jump; the handler carries it out on a following frame, using the
    // targets stored above.
    G_dz.state = DZ_STATE_JUMPING;
    eis_cmd(EIS_CMD_WARP_BEGIN, 1, 0);
    return 0;
}

// The high-resolution zoom switches: p2 0 the first (a jump to the current step applies it),
// otherwise the second (waited for).
int set_hrzoom(UW on, UW which)
{
    {
        lock l;
        if (!registered()) {
            log_printf("set_hrzoom(): The dzoom table is not registered, yet.");
            return -1;
        }
    }
    if (!wait_jump(5)) {
        log_printf("img_dzoom_set_hrzoom(): Cannot wait dzoom state %d leave JUMPING after 5 VSYNC.", int(G_dz.state));
        return -1;
    }
    if (!wait_change()) {
        log_printf("img_dzoom_set_hrzoom(): Cannot wait dzoom hrz binning changed after 10 VSYNC.");
        return -1;
    }
    {
        lock l;
        if (which == 0) {
            if (UB(on) == G_dz.hrz_on) return 0;
            s3d_hold();
            G_dz.hrz_on = UB(on);
            // Jumping to the present position makes the handler choose the window again under the
            // new switch. The state is set directly, since jump() would drop a request for the
            // same place.
            G_dz.jump_target = G_dz.cur_step;
            G_dz.jump_x = G_dz.cur_x;
            G_dz.jump_y = G_dz.cur_y;
            G_dz.state = DZ_STATE_JUMPING;
            eis_cmd(EIS_CMD_WARP_BEGIN, 1, 0);
            return 0;
        }
        if (UB(on) == G_dz.hrz_on2) return 0;
        G_dz.hrz_on2 = UB(on);
        G_dz.jump_target = G_dz.cur_step;
        G_dz.jump_x = G_dz.cur_x;
        G_dz.jump_y = G_dz.cur_y;
        G_dz.state = DZ_STATE_JUMPING;
    }
    // The wait stands outside the scope above, so that the handler can take the mutex and finish
    // the jump.
    if (!wait_jump(WAIT_FRAMES)) {
        log_printf("Cannot wait dzoom state %d leave JUMPING after 10 VSYNC.", int(G_dz.state));
        return -1;
    }
    return 0;
}

// A stereo drift: each side's magnitude rounded down to a multiple of 8, its sign kept.
W drift_of(UW v)
{
    const W w = W(v);
    // The mask works on the magnitude, so rounding goes towards zero on both sides: 13 becomes 8
    // and -13 becomes -8.
    const W a = (w < 0 ? -w : w) & ~7;
    return w < 0 ? -a : a;
}

int set_drift(UW left, UW right, bool now)
{
    {
        lock l;
        G_dz.drift_left = drift_of(left);
        G_dz.drift_right = drift_of(right);
        log_printf(now ? "s3d_drift_in_pxl_left %d, s3d_drift_in_pxl_right %d"
                       : "PRESET. s3d_drift_in_pxl_left %d, s3d_drift_in_pxl_right %d",
                   int(G_dz.drift_left), int(G_dz.drift_right));
        if (!now) return 0;
        // With the index back at 0, a factor that belongs to a higher entry counts as a new index
        // in the jump, which runs the staged change and sends the new drift. The flag below gets
        // the jump past its same-position check.
        G_dz.cur_index = 0;
        G_dz.s3d_drift_changed = 1;
    }
    const img_dzoom_jump_req r{G_dz.cur_step, 0, 0};
    // Called after the scope has ended, because jump() takes the mutex itself and waits for
    // frames.
    return jump(&r);
}

int stop()
{
    {
        lock l;
        if (!registered()) {
            log_printf("Dzoom table is not registered, yet.");
            return 0;
        }
    }
    if (!wait_change()) {
        log_printf("img_dzoom_stop(): Cannot wait dzoom hrz binning changed after 10 VSYNC.");
        return -1;
    }
    lock l;
    // The target is pulled back to the step reached, so nothing remains to be moved, and the
    // factor is read afresh to match that step.
    G_dz.move_target = G_dz.cur_step;
    G_dz.cur_zf = factor_of(G_dz.cur_step);
    G_dz.state = DZ_STATE_READY;
    return 0;
}

void fill_status(img_dzoom_status *s, bool adv)
{
    // The plain status clears just the first 8 bytes, so a caller may pass the short record; the
    // pan fields are written only for the extended one.
    memset(s, 0, adv ? sizeof *s : 8);
    if (!registered()) {
        s->factor = ONE;
        return;
    }
    s->moving = G_dz.cur_step != G_dz.target_param;
    s->busy = adv ? G_dz.state == DZ_STATE_MOVING : G_dz.state == DZ_STATE_MOVING || G_dz.state == DZ_STATE_JUMPING;
    s->step = UH(G_dz.cur_step);
    s->factor = UW(G_dz.cur_zf);
    if (adv) {
        const window &w = G_dz.win[wi()];
        // The reverse of offset_of: 1000 pixels in 16.16 over half of 4000 gives 0x8000, or 0.5. A
        // window without a size gives 0 instead of a division by zero.
        s->pan_x = w.width / 2 ? W(G_dz.cur_x / (w.width / 2)) : 0;
        s->pan_y = w.height / 2 ? W(G_dz.cur_y / (w.height / 2)) : 0;
    }
}

// The pan increments of one frame of a move towards `pan_target`, keeping the visible window
// inside the full one.
void pan_step(uint64_t f, W *dx, W *dy)
{
    const window &w = G_dz.win[wi()];
    // The factor is lowered by about 1.6 percent, which makes the visible window slightly larger
    // and keeps the pan a little away from the edge. Below 1.0 the window would exceed the full
    // one, hence the floor.
    uint64_t fr = f * 0xfbf4 / ONE;
    if (fr < ONE) fr = ONE;
    const int64_t vw = (int64_t(w.width) << 16) / int64_t(fr), vh = (int64_t(w.height) << 16) / int64_t(fr);
    const W n = W(G_dz.frames_left);
    auto axis = [n](W cur, W target, int64_t size, int64_t visible) {
        // The remaining way divided by the remaining frames, worked out anew on each frame, so
        // earlier rounding or limiting is made up for. Without frames left the pan stands still.
        int64_t d = n ? (int64_t(target) - cur) / n : 0;
        const int64_t L = size * 0x8000, half = visible * 0x8000;
        if (target > cur) {
            // Example in pixels: half the full size 2000, half the visible size 1000, position 900
            // and a step of 200 would reach 2100, so the step is cut to 100.
            if (cur + half + d > L) d = L - (cur + half);
        } else if (cur - half + d < -L) {
            d = -L - (cur - half);
        }
        return W(d);
    };
    *dx = axis(G_dz.cur_x, G_dz.pan_tx, w.width, vw);
    *dy = axis(G_dz.cur_y, G_dz.pan_ty, w.height, vh);
}

// The new pan, not passing the target on either axis.
W toward(W cur, W d, W target)
{
    const W n = cur + d;
    // From 10 by 5 towards 12 gives 12. A position already beyond the target is not pulled back
    // here, because the limit in pan_step may be moving it for the sake of the edge.
    if (d > 0 && n > target && cur <= target) return target;
    if (d < 0 && n < target && cur >= target) return target;
    return n;
}

void rest_notice()
{
    if (s3d_active() || G_dz.restore_pending) s3d_restore();
    // Set by the frame that ended a jump (first) or a move (second), and cleared here so that the
    // end of the warp is reported once.
    if (G_dz.arrived[0] || G_dz.arrived[1]) {
        eis_cmd(EIS_CMD_WARP_END, 1, 0);
        G_dz.arrived[0] = G_dz.arrived[1] = 0;
    }
}

// The window of a new factor: false when the frame is to be skipped (a slow-shutter switch is
// under way); a different window starts a staged change.
bool new_index(uint64_t f)
{
    const UB idx = hrz_index(UW(f), true);
    // While a change runs the index stays as it is, so a second change cannot start in the middle
    // of the first.
    if (idx == G_dz.cur_index || G_dz.changing) return true;
    // Nothing has been altered yet at this point, so the caller can leave the frame and try again
    // on the next one.
    if (ss_switching()) {
        log_printf("Delay one vsync until SSH done");
        return false;
    }
    // 0 for a change to a higher window, 1 for one to a lower; it has to be worked out before
    // take_index overwrites the old index.
    G_stage.direction = G_dz.cur_index >= idx ? 1 : 0;
    take_index(idx);
    G_dz.changing = 1;
    return true;
}

void jump_frame()
{
    // The frames after the first one of a window change: one stage each, until a result other than
    // 0 ends the jump.
    if (G_dz.changing) {
        if (binning_on_change(G_stage.direction, false) != 0) {
            G_dz.changing = 0;
            G_dz.state = DZ_STATE_READY;
            G_dz.arrived[0] = 1;
        }
        return;
    }
    const uint64_t f = factor_of(G_dz.jump_target);
    // The window is settled before factor, pan and step are stored, so a delayed frame leaves the
    // old position whole.
    if (!new_index(f)) return;
    G_dz.cur_zf = f;
    G_dz.cur_x = G_dz.jump_x;
    G_dz.cur_y = G_dz.jump_y;
    G_dz.cur_step = G_dz.jump_target;
    if (!s3d_active()) follow_range();
    G_dz.move_target = G_dz.cur_step;
    if (G_dz.changing) {
        // The first stage now; the frame after the last finishes the jump.
        if (binning_on_change(G_stage.direction, false) != 0) G_dz.changing = 0;
        // The state stays JUMPING. Either the next frame runs the next stage, or, if the change
        // could not start, it finds the index already taken, applies the zoom and ends the jump.
        return;
    }
    set_zf(0);
    G_dz.state = DZ_STATE_READY;
    G_dz.arrived[0] = 1;
}

void move_frame()
{
    const UW s = stride();
    // When the target step is reached but frames are left, the step stands still and the rest of
    // the function carries on with the pan.
    UW next = G_dz.cur_step;
    // The last stride is shortened to land on the target: from 10 towards 12 with a stride of 5
    // gives 12. Downwards, the test cur_step >= s catches the unsigned wrap, as with step 3 and a
    // stride of 5.
    if (G_dz.cur_step < G_dz.move_target) next = G_dz.cur_step + s < G_dz.move_target ? G_dz.cur_step + s : G_dz.move_target;
    else if (G_dz.cur_step > G_dz.move_target) next = G_dz.cur_step - s > G_dz.move_target && G_dz.cur_step >= s ? G_dz.cur_step - s : G_dz.move_target;
    else if (G_dz.frames_left == 0) {
        // At the target: the move settles (a staged change still running ends first).
        if (G_dz.changing) {
            if (binning_on_change(G_stage.direction, !s3d_active()) != 0) {
                G_dz.changing = 0;
                G_dz.state = DZ_STATE_READY;
                G_dz.arrived[1] = 1;
            }
        } else if (++G_dz.settle_count >= SETTLE_FRAMES) {
            // Reset for the next move, which has to count its own settling frames.
            G_dz.settle_count = 0;
            G_dz.state = DZ_STATE_READY;
            G_dz.arrived[1] = 1;
        }
        return;
    }
    const uint64_t f = factor_of(next);
    // Tested before any step or pan is stored, so that the skipped frame is repeated in full.
    if (!G_dz.changing && hrz_index(UW(f), false) != G_dz.cur_index && ss_switching()) {
        log_printf("Delay one vsync until SSH done");
        return;
    }
    W nx = G_dz.cur_x, ny = G_dz.cur_y;
    // Stereo zoom does not pan, so its offsets stay as they are.
    if (!s3d_active()) {
        W dx = 0, dy = 0;
        pan_step(f, &dx, &dy);
        // With the last step reached and no pan left, the remaining frames would be idle. Setting
        // 1 lets the countdown below reach 0, and the next frame begins to settle.
        if (next == G_dz.move_target && dx == 0 && dy == 0) G_dz.frames_left = 1;
        nx = toward(G_dz.cur_x, dx, G_dz.pan_tx);
        ny = toward(G_dz.cur_y, dy, G_dz.pan_ty);
    }
    // Without a window change, step, factor, pan and frame count advance together. During one a
    // stereo move stands still completely, and the frame count waits in both cases.
    if (!G_dz.changing) {
        G_dz.cur_step = next;
        G_dz.cur_zf = f;
        G_dz.cur_x = nx;
        G_dz.cur_y = ny;
        if (G_dz.frames_left) G_dz.frames_left--;
    } else if (!s3d_active()) {
        // While a window change runs the steps go on; the pan waits.
        G_dz.cur_step = next;
        G_dz.cur_zf = f;
    }
    // This choice takes the stabilisation into account, so it may differ from the one tested above
    // and can still put off the rest of the frame.
    if (!new_index(G_dz.cur_zf)) return;
    follow_range();
    if (G_dz.changing) {
        if (binning_on_change(G_stage.direction, !s3d_active()) != 0) G_dz.changing = 0;
        return;
    }
    // Reached only when no window change is running; during a change the stages send the zoom
    // themselves.
    set_zf(0);
}

void handler()
{
    // The mutex is held for the whole frame, including the waits inside a stage, so commands that
    // take it queue until the frame's work is done.
    lock l;
    if (G_dz.state == DZ_STATE_JUMPING) jump_frame();
    else if (G_dz.state == DZ_STATE_MOVING) move_frame();
    // Tested after the work, so a move or jump that ends on this frame is followed by its notice
    // at once.
    if (G_dz.state == DZ_STATE_READY) rest_notice();
}

// The stereo drift table from the sensor's stereo zoom information (at most four entries).
int s3d_vin(UW mode)
{
    const UW zin[1] = {mode};
    sensor_dzoom_info zi{};
    int r = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_DZOOM_INFO, zin, &zi);
    if (r != 0) log_printf_color(1, "is2_cmd_s3d_dz_get_info(): Cannot SENSOR_CMD_CFG_GET_DZOOM_INFO %d", r);
    sensor_mode_info mi{};
    if (r == 0) {
        const UW in[3] = {mode, 0, 0};
        r = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, in, &mi);
        if (r != 0) log_printf_color(1, "is2_cmd_s3d_dz_get_info(): Cannot SENSOR_CMD_CFG_GET_MODE_INFO %d", r);
    }
    // Without stereo information the input falls back to plain zoom with divisors of 1.0. The
    // result is still 0, so the mode change itself goes on.
    if (r != 0) {
        G_dz.s3d_enabled = 0;
        G_dz.entry_no = 0;
        G_dz.cur_index = 0;
        G_dz.div_h = G_dz.div_v = ONE;
        return 0;
    }
    UW count = zi.count;
    if (count > S3D_ENTRIES) {
        // The table holds four entries: a sensor offering more is served with the first four.
        log_printf_color(1, "s3d entry count %d > %d, clamped", int(count), int(S3D_ENTRIES));
        count = S3D_ENTRIES;
    }
    memset(G_dz.s3d_table, 0, sizeof G_dz.s3d_table);
    const sensor_dzoom_entry &src = zi.entry[0];
    for (UW i = 0; i < count; i++) {
        s3d_entry &e = G_dz.s3d_table[i];
        e.mode_word = mi.data_bits;
        e.width = src.width;
        e.height = src.height;
        e.field = src.field;
        memcpy(e.window, reinterpret_cast<const UB *>(&src) + 8, sizeof e.window);
        memcpy(e.s3d_window, src.s3d_window, sizeof e.s3d_window);
        e.packed = packed_of(src.h_num, src.h_den, src.v_num, src.v_den);
    }
    G_dz.table_start_addr = G_dz.s3d_table;
    // The table address, this flag, the entry count and the index range must all be in place
    // before take_index below, as hrz_index and s3d_ratio read them.
    G_dz.s3d_enabled = 1;
    G_dz.entry_no = count;
    G_dz.window_index = 0;
    G_dz.max_index = UB(count ? count - 1 : 0);
    take_index(hrz_index(UW(G_dz.cur_zf), false));
    VQP_sensor_img_cmd(SIMG_DZOOM_MODE_INDEX, mode, G_dz.cur_index);
    W off[2];
    drift_offsets(G_dz.cur_index, &off[0], &off[1]);
    VQP_sensor_img_cmd(SIMG_DZOOM_HORI_OFF, addr(off), 0);
    log_printf("SET VIDEO HORI OFF left %d, right %d", int(off[0]), int(off[1]));
    scale_drift(G_dz.cur_index);
    return 0;
}

// A VIN change: the mode kept; a high-rate mode starts at step 0; the sensor's read-out windows
// (or a stereo input's drift table) read.
int vin_changed(UW mode, UW rec)
{
    lock l;
    G_dz.sensor_mode = mode;
    // The recorder's VIN change gives its channel here (0 or 1); a stereo input gives the address
    // of its record, whose second word is the stereo type.
    if (rec >= SENSOR_CHANNELS) G_dz.s3d_type = UB(ptr<const UW>(rec)[1]);
    const UW in[3] = {mode, 0, 0};
    sensor_mode_info mi{};
    if (const int r = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, in, &mi); r < 0) {
        log_printf("[IA] img_dzoom_vin_invalid() sensor_get_cfg mode = %d fail %d, set frame rate as 30", int(mode), r);
    } else if (mi.rate.units) {
        // Rounded up, so fractional rates count as their nominal value: 30000 / 1001 gives 30 and
        // 120000 / 1001 gives 120.
        const UW fps = (mi.rate.time_scale + mi.rate.units - 1) / mi.rate.units;
        const UB sub = img_get_curr_sub_mode();
        if (fps >= 100 && sub != 6 && sub != 8) G_dz.cur_step = 0;
    }
    if (G_dz.s3d_type == 3) return s3d_vin(mode);
    // Has to be cleared before the windows are worked out, or hrz_index would still choose among
    // the entries of an earlier stereo input.
    G_dz.s3d_enabled = 0;
    const UW zin[1] = {mode};
    sensor_dzoom_info zi{};
    memset(G_dz.win, 0, sizeof G_dz.win);
    bool failed = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_DZOOM_INFO, zin, &zi) != 0;
    // A window whose mode information cannot be read makes the set incomplete; the loop ends and
    // the mode is treated as one without windows.
    for (UW i = 0; !failed && i < zi.count && i < WINDOWS; i++) {
        const UW win_in[3] = {mode, i, 1};
        sensor_mode_info wm{};
        if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, win_in, &wm) != 0) {
            failed = true;
            break;
        }
        const sensor_dzoom_entry &e = zi.entry[i];
        window &w = G_dz.win[i];
        w.valid = 1;
        w.width = e.width;
        w.height = e.height;
        w.field = e.field;
        w.mode_word = wm.data_bits;
        memcpy(w.rec, e.window, sizeof e.window);
        // Written after the copy of the window words, into the word that follows them.
        w.rec[5] = packed_of(e.h_num, e.h_den, e.v_num, e.v_den);
        w.bin_code = e.h_num == 2 ? 1 : e.h_num == 4 ? 5 : 0;
    }
    if (failed) {
        no_windows();
        // Without read-out windows the pan is a fraction of the mode's own read-out window: the
        // first entry takes its size (not marked valid), or no pan could ever be asked for.
        memset(G_dz.win, 0, sizeof G_dz.win);
        sensor_mode_info cur = mi;
        const UW cur_in[3] = {UW(SENSOR_MODE_CURRENT), 0, 0};
        // If the query for the new mode gave no width, the current mode is asked. If that fails
        // too the size is 0, and offset_of then turns each pan into 0.
        if (!cur.src_width && sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, cur_in, &cur) != 0) cur = {};
        G_dz.win[0].width = cur.src_width;
        G_dz.win[0].height = cur.src_height;
    } else {
        // Must be set first, since calc_windows returns at once without it.
        G_dz.hrz_support = 1;
        calc_windows();
    }
    // Zero offsets replace any that an earlier stereo input left in the sensor-image manager.
    const UW pair[2] = {0, 0};
    VQP_sensor_img_cmd(SIMG_DZOOM_MODE_INDEX, mode, 0);
    VQP_sensor_img_cmd(SIMG_DZOOM_HORI_OFF, addr(pair), 0);
    return 0;
}

// Dispatches the commands; depending on the command, p1 and p2 are values or addresses. Each
// branch takes the mutex itself, here or in the function it calls, so no lock is held around the
// switch.
int dz_command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case DZ_CMD_HANDLER: handler(); return 0;
    case DZ_CMD_GET_INFO: {
        lock l;
        // The caller's two words stay untouched in this case although the result is 0.
        if (!registered()) {
            log_printf("get_info(): The dzoom table is not registered, yet.");
            return 0;
        }
        if (p1) {
            ptr<UW>(p1)[0] = G_dz.step_count;
            ptr<UW>(p1)[1] = G_dz.max_zf;
        }
        return 0;
    }
    case DZ_CMD_MOVE: return move(ptr<const img_dzoom_move_req>(p1), false);
    case DZ_CMD_ADV_MOVE: return move(ptr<const img_dzoom_move_req>(p1), true);
    case DZ_CMD_STOP: return stop();
    case DZ_CMD_STATUS: {
        lock l;
        if (p1) fill_status(ptr<img_dzoom_status>(p1), false);
        return 0;
    }
    case DZ_CMD_ADV_STATUS: {
        {
            lock l;
            if (!registered()) return -1;
        }
        // The wait runs between two separate locks, as the handler must be able to end the jump.
        // The status that follows then shows a finished position.
        if (!wait_jump(WAIT_FRAMES)) {
            log_printf("img_dzoom_get_adv_status() Cannot wait dzoom state %d leave JUMPING after 10 VSYNC.", int(G_dz.state));
            return -1;
        }
        lock l;
        if (p1) fill_status(ptr<img_dzoom_status>(p1), true);
        return 0;
    }
    case DZ_CMD_JUMP: return jump(ptr<const img_dzoom_jump_req>(p1));
    case DZ_CMD_SET_ZF: {
        lock l;
        return set_zf(UB(p1));
    }
    case DZ_CMD_REG_TABLE: return reg_table(ptr<const img_dzoom_table>(p1));
    case DZ_CMD_VIN_CHANGE: return vin_changed(p1, p2);
    case DZ_CMD_CHANGING: {
        lock l;
        return G_dz.changing;
    }
    case DZ_CMD_RANGE: {
        lock l;
        if (p1) memcpy(ptr<void>(p1), &G_dz.cur_range, sizeof G_dz.cur_range);
        return 0;
    }
    case DZ_CMD_HRZ_INDEX: {
        {
            lock l;
            if (!registered()) {
                log_printf("get_hrzoom_index(); The dzoom table is not registered, yet.");
                return -1;
            }
        }
        if (!wait_jump(5)) {
            log_printf("Cannot wait dzoom state %d leave JUMPING after 5 VSYNC.", int(G_dz.state));
            return -1;
        }
        lock l;
        if (p1) *ptr<UB>(p1) = G_dz.cur_index;
        return 0;
    }
    case DZ_CMD_S3D_MODE_SET: {
        lock l;
        if (!G_dz.param) return -1;
        G_dz.s3d_mode[0] = UB(p1);
        G_dz.s3d_mode[1] = UB(p2);
        return 0;
    }
    case DZ_CMD_S3D_MODE_GET: {
        lock l;
        return G_dz.param ? G_dz.s3d_mode[0] : 0;
    }
    case DZ_CMD_S3D_CTRL: {
        lock l;
        G_dz.s3d_ctrl = p1;
        return 0;
    }
    case DZ_CMD_SET_HRZOOM: return set_hrzoom(p1, p2);
    case DZ_CMD_S3D_DRIFT: return set_drift(p1, p2, true);
    case DZ_CMD_S3D_DRIFT_PRESET: return set_drift(p1, p2, false);
    case DZ_CMD_PRESTEP: {
        lock l;
        // Only a zoom at rest may be placed this way; a move or jump would overwrite the position
        // on its next frame.
        if (G_dz.state != DZ_STATE_READY) {
            log_printf("img_dzoom_set_prestep(): Cannot set prestep, current state is %d.", int(G_dz.state));
            return -1;
        }
        const img_dzoom_jump_req *r = ptr<const img_dzoom_jump_req>(p1);
        if (!r) return -1;
        // A step past the table is limited to the last one. Nothing is sent from here; the new
        // position goes out with the next set_zf.
        G_dz.cur_step = r->step > last_step() ? last_step() : r->step;
        G_dz.cur_zf = factor_of(G_dz.cur_step);
        G_dz.cur_x = r->pan_x;
        G_dz.cur_y = r->pan_y;
        return 0;
    }
    default: break;
    }
    // An unknown command is not an error: it yields to other tasks and returns 0.
    dly_tsk(0);
    return 0;
}

}  // namespace

extern "C" const mw_component_ops img_dzoom_ops = {
    .init = dz_init, .lock = dz_lock, .unlock = dz_unlock, .set = dz_set, .get = dz_get,
    .command = dz_command, .status = dz_status,
};

extern "C" int img_dzoom_applied(UW *factor, W *pan_x, W *pan_y)
{
    lock l;
    // The outputs are optional, and each null pointer is skipped. The values are read under one
    // lock, so factor and pan belong to the same call of set_zf.
    if (factor) *factor = UW(G_dz.applied_zf);
    if (pan_x) *pan_x = G_dz.applied_x;
    if (pan_y) *pan_y = G_dz.applied_y;
    return 0;
}

extern "C" void img_dzoom_register(void)
{
    // Makes the component and its position query known to the image-algorithm layer, which can
    // then reach the zoom without naming it.
    img_algo_set_dzoom(&img_dzoom_ops);
    img_algo_set_dzoom_applied(img_dzoom_applied);
}
