// ZELV_DZOOM (see img_dzoom.h): the zoom context, the table registration, moves, jumps and stop,
// the per-frame handler with its pan step, and the application of the zoom through the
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

constexpr UW ONE = 0x10000;
constexpr UW WINDOWS = 4;
constexpr int WAIT_FRAMES = 10;
constexpr TMO FRAME_WAIT_MS = 50;
constexpr UW SETTLE_FRAMES = 4;

struct window {
    UW valid;
    UH width, height;
};

struct range_rec {
    UH offset, steps, first, packed;
};

struct dz_ctx {
    ID mutex;
    UW enabled, state;
    const img_dzoom_table *table;
    UW step_count, max_zf;
    uint64_t cur_zf;
    W cur_x, cur_y;
    UW speed, cur_step, target_param;
    W pan_tx, pan_ty;
    UW move_target, step_unit, frames_left;
    UW jump_target;
    W jump_x, jump_y;
    UW eis_margin, sensor_mode;
    uint64_t applied_zf;
    W applied_x, applied_y;
    window win[WINDOWS];
    UW div_h, div_v;
    range_rec cur_range;
    UB s3d_mode[2], table_zf_changed, s3d_drift_changed;
    UW s3d_ctrl;
    W drift_left, drift_right;
    UB hrz_on, hrz_on2, param, changing;
    UB window_index, max_index, cur_index;
    UW settle_count;
    UB arrived[2];
};

dz_ctx G_dz;

struct lock {
    lock() { loc_mtx(G_dz.mutex); }
    ~lock() { unl_mtx(G_dz.mutex); }
};

UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <class T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }

bool registered() { return G_dz.state >= DZ_STATE_READY; }

uint64_t factor_of(UW step)
{
    uint64_t f = ONE;
    if (!G_dz.table || !G_dz.table->get_factor || G_dz.table->get_factor(step, &f) < 0) return G_dz.cur_zf;
    return f;
}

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
    memset(st, 0, sizeof *st);
    return img_algo_has_eis() && img_algo_eis()->command(EIS_CMD_STATE, addr(st), 0) == 0;
}

// Applying the zoom: the factors (with the stabilisation margin unless `flag`) and offsets to the
// sensor-image manager.
int set_zf(UB flag)
{
    G_dz.applied_zf = G_dz.cur_zf;
    G_dz.applied_x = G_dz.cur_x;
    G_dz.applied_y = G_dz.cur_y;
    uint64_t z = G_dz.cur_zf;
    img_eis_pair off{}, vel{};
    bool have_off = false;
    if (!flag) {
        img_eis_state st;
        if (eis_state(&st) && st.margin) {
            z = (z * st.margin) >> 16;
            G_dz.eis_margin = st.margin;
        }
        have_off = img_algo_has_eis() && img_algo_eis()->command(EIS_CMD_OFFSETS, addr(&off), addr(&vel)) == 0;
    }
    // Without zoom windows the divisors stay 1.0: both factors are the factor itself.
    const UW h = UW(z), v = UW(z);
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
    G_dz.window_index = G_dz.max_index = 0xff;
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
        G_dz.target_param = value;
        return 0;
    }
    if (id == DZ_PARAM_HRZ) {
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
    if (G_dz.state != DZ_STATE_INIT && G_dz.state != DZ_STATE_READY) {
        log_printf("Current state %d. Cannot register dzoom table", int(G_dz.state));
        return -1;
    }
    if (!t) {
        log_printf("REG_DZ_TABLE: table address is 0. Reg fail.");
        return -1;
    }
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
        if (G_dz.max_zf < UW(f)) {
            log_printf("The registered dzoom table's (zf>>16) %d at step %d > (max_zf>>16) %d", int(UW(f) >> 16), int(i),
                       int(G_dz.max_zf >> 16));
            G_dz.step_count = i;
            break;
        }
    }
    if (G_dz.cur_step > last_step()) G_dz.cur_step = last_step();
    const uint64_t f = factor_of(G_dz.cur_step);
    if (f != G_dz.cur_zf) {
        G_dz.cur_zf = f;
        G_dz.table_zf_changed = 1;
    }
    // No zoom windows: one range of every step.
    G_dz.cur_index = 0;
    G_dz.cur_range = {UH(G_dz.cur_step), UH(G_dz.step_count), 0, 0};
    G_dz.state = DZ_STATE_READY;
    return 0;
}

int move(const img_dzoom_move_req *r, bool adv)
{
    if (!r || r->distance == 0) return 0;
    lock l;
    if (G_dz.state == DZ_STATE_JUMPING) {
        log_printf("Cannot move dzoom during dzoom_jump");
        return 0;
    }
    if (G_dz.state < DZ_STATE_READY) {
        log_printf("Dzoom table is not registered, yet.");
        return 0;
    }
    int64_t target = G_dz.cur_step;
    if (r->direction == 0 && G_dz.cur_step < last_step()) target = int64_t(G_dz.cur_step) + int64_t(G_dz.step_unit) * r->distance;
    else if (r->direction == 1 && G_dz.cur_step > 0) target = int64_t(G_dz.cur_step) - int64_t(G_dz.step_unit) * r->distance;
    else log_printf("Only shifting.");
    G_dz.table_zf_changed = 0;
    G_dz.state = DZ_STATE_MOVING;
    eis_cmd(EIS_CMD_WARP_BEGIN, 1, 0);
    G_dz.move_target = UW(target < 0 ? 0 : target > int64_t(last_step()) ? last_step() : target);
    G_dz.speed = r->speed < 1 ? 1 : r->speed > 5 ? 5 : r->speed;
    const UW s = stride();
    const UW dist = G_dz.move_target > G_dz.cur_step ? G_dz.move_target - G_dz.cur_step : G_dz.cur_step - G_dz.move_target;
    G_dz.frames_left = dist / s ? dist / s : r->distance / s;
    G_dz.pan_tx = G_dz.pan_ty = 0;
    if (adv) {
        const window &w = G_dz.win[G_dz.window_index < WINDOWS ? G_dz.window_index : 0];
        const UW f = UW(factor_of(G_dz.move_target));
        auto limited = [f](W off, UH size) {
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

int jump(const img_dzoom_jump_req *r)
{
    if (!r) return -1;
    {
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
    // (no staged sensor change runs without zoom windows: nothing to wait for)
    lock l;
    const window &w = G_dz.win[G_dz.window_index < WINDOWS ? G_dz.window_index : 0];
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
    if (target == G_dz.cur_step && x == G_dz.cur_x && y == G_dz.cur_y) {
        if (G_dz.table_zf_changed) log_printf("table_zf_changed, force jump.");
        else if (G_dz.s3d_drift_changed) log_printf("s3d_drift_changed, force jump.");
        else if (margin == G_dz.eis_margin) {
            log_printf("cur step %d == target jump step %d", int(G_dz.cur_step), int(target));
            return 0;
        } else G_dz.eis_margin = margin;
    }
    G_dz.table_zf_changed = 0;
    G_dz.s3d_drift_changed = 0;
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
    {
        lock l;
        if (which == 0) {
            if (UB(on) == G_dz.hrz_on) return 0;
            G_dz.hrz_on = UB(on);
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
        G_dz.cur_index = 0;
        G_dz.s3d_drift_changed = 1;
    }
    const img_dzoom_jump_req r{G_dz.cur_step, 0, 0};
    return jump(&r);
}

int stop()
{
    lock l;
    if (!registered()) {
        log_printf("Dzoom table is not registered, yet.");
        return 0;
    }
    G_dz.move_target = G_dz.cur_step;
    G_dz.cur_zf = factor_of(G_dz.cur_step);
    G_dz.state = DZ_STATE_READY;
    return 0;
}

void fill_status(img_dzoom_status *s, bool adv)
{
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
        const window &w = G_dz.win[G_dz.window_index < WINDOWS ? G_dz.window_index : 0];
        s->pan_x = w.width / 2 ? W(G_dz.cur_x / (w.width / 2)) : 0;
        s->pan_y = w.height / 2 ? W(G_dz.cur_y / (w.height / 2)) : 0;
    }
}

// The pan increments of one frame of a move towards `pan_target`, keeping the visible window
// inside the full one.
void pan_step(uint64_t f, W *dx, W *dy)
{
    const window &w = G_dz.win[G_dz.window_index < WINDOWS ? G_dz.window_index : 0];
    uint64_t fr = f * 0xfbf4 / ONE;
    if (fr < ONE) fr = ONE;
    const int64_t vw = (int64_t(w.width) << 16) / int64_t(fr), vh = (int64_t(w.height) << 16) / int64_t(fr);
    const W n = W(G_dz.frames_left);
    auto axis = [n](W cur, W target, int64_t size, int64_t visible) {
        int64_t d = n ? (int64_t(target) - cur) / n : 0;
        const int64_t L = size * 0x8000, half = visible * 0x8000;
        if (target > cur) {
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
    if (d > 0 && n > target && cur <= target) return target;
    if (d < 0 && n < target && cur >= target) return target;
    return n;
}

void rest_notice()
{
    if (G_dz.arrived[0] || G_dz.arrived[1]) {
        eis_cmd(EIS_CMD_WARP_END, 1, 0);
        G_dz.arrived[0] = G_dz.arrived[1] = 0;
    }
}

void handler()
{
    lock l;
    if (G_dz.state == DZ_STATE_JUMPING) {
        const uint64_t f = factor_of(G_dz.jump_target);
        G_dz.cur_zf = f;
        G_dz.cur_x = G_dz.jump_x;
        G_dz.cur_y = G_dz.jump_y;
        G_dz.cur_step = G_dz.jump_target;
        G_dz.cur_range.offset = UH(G_dz.cur_step);
        G_dz.move_target = G_dz.cur_step;
        set_zf(0);
        G_dz.state = DZ_STATE_READY;
        G_dz.arrived[0] = 1;
    } else if (G_dz.state == DZ_STATE_MOVING) {
        const UW s = stride();
        UW next = G_dz.cur_step;
        bool settle = false;
        if (G_dz.cur_step < G_dz.move_target) next = G_dz.cur_step + s < G_dz.move_target ? G_dz.cur_step + s : G_dz.move_target;
        else if (G_dz.cur_step > G_dz.move_target) next = G_dz.cur_step - s > G_dz.move_target && G_dz.cur_step >= s ? G_dz.cur_step - s : G_dz.move_target;
        else if (G_dz.frames_left == 0) settle = true;
        if (settle) {
            if (++G_dz.settle_count >= SETTLE_FRAMES) {
                G_dz.settle_count = 0;
                G_dz.state = DZ_STATE_READY;
                G_dz.arrived[1] = 1;
            }
        } else {
            const uint64_t f = factor_of(next);
            W dx = 0, dy = 0;
            pan_step(f, &dx, &dy);
            if (next == G_dz.move_target && dx == 0 && dy == 0) G_dz.frames_left = 1;
            G_dz.cur_step = next;
            G_dz.cur_zf = f;
            G_dz.cur_x = toward(G_dz.cur_x, dx, G_dz.pan_tx);
            G_dz.cur_y = toward(G_dz.cur_y, dy, G_dz.pan_ty);
            if (G_dz.frames_left) G_dz.frames_left--;
            G_dz.cur_range.offset = UH(G_dz.cur_step);
            set_zf(0);
        }
    }
    if (G_dz.state == DZ_STATE_READY) rest_notice();
}

// A VIN change: the mode kept; a high-rate mode starts at step 0; the sensor's zoom windows read.
int vin_changed(UW mode, UW rec)
{
    lock l;
    G_dz.sensor_mode = mode;
    const UW in[3] = {mode, 0, 0};
    sensor_mode_info mi{};
    if (const int r = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, in, &mi); r < 0) {
        log_printf("[IA] img_dzoom_vin_invalid() sensor_get_cfg mode = %d fail %d, set frame rate as 30", int(mode), r);
    } else if (mi.rate.units) {
        const UW fps = (mi.rate.time_scale + mi.rate.units - 1) / mi.rate.units;
        const UB sub = img_get_curr_sub_mode();
        if (fps >= 100 && sub != 6 && sub != 8) G_dz.cur_step = 0;
    }
    (void)rec;
    UB zi[8 + 64 * WINDOWS] = {};
    const UW zin[1] = {mode};
    memset(G_dz.win, 0, sizeof G_dz.win);
    // A sensor that offers zoom windows is zoomed digitally over its whole picture all the same.
    const bool windows = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_DZOOM_INFO, zin, zi) == 0;
    if (windows) log_printf("ZELV_DZOOM: high-resolution zoom windows not built, digital zoom only");
    // No windows: the zoom is digital over the whole picture.
    G_dz.cur_index = 0;
    G_dz.cur_range = {UH(G_dz.cur_step), UH(G_dz.step_count), 0, 0};
    G_dz.window_index = G_dz.max_index = 0;
    G_dz.changing = 0;
    G_dz.div_h = G_dz.div_v = ONE;
    const UW pair[2] = {0, 0};
    VQP_sensor_img_cmd(SIMG_DZOOM_MODE_INDEX, mode, 0);
    VQP_sensor_img_cmd(SIMG_DZOOM_HORI_OFF, addr(pair), 0);
    return windows ? -1 : 0;
}

int dz_command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case DZ_CMD_HANDLER: handler(); return 0;
    case DZ_CMD_GET_INFO: {
        lock l;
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
        if (G_dz.state != DZ_STATE_READY) {
            log_printf("img_dzoom_set_prestep(): Cannot set prestep, current state is %d.", int(G_dz.state));
            return -1;
        }
        const img_dzoom_jump_req *r = ptr<const img_dzoom_jump_req>(p1);
        if (!r) return -1;
        G_dz.cur_step = r->step > last_step() ? last_step() : r->step;
        G_dz.cur_zf = factor_of(G_dz.cur_step);
        G_dz.cur_x = r->pan_x;
        G_dz.cur_y = r->pan_y;
        return 0;
    }
    default: break;
    }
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
    if (factor) *factor = UW(G_dz.applied_zf);
    if (pan_x) *pan_x = G_dz.applied_x;
    if (pan_y) *pan_y = G_dz.applied_y;
    return 0;
}

extern "C" void img_dzoom_register(void)
{
    img_algo_set_dzoom(&img_dzoom_ops);
    img_algo_set_dzoom_applied(img_dzoom_applied);
}
