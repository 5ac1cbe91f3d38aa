// ZELV_FRC: the frame-rate control component. A fast switch walks the sensor's staged frame-rate
// change frame by frame (stage start, VDSP stage, SOF wait, SOF stage, completion), then
// re-initialises exposure for the new rate; -1 returns to the rate in force before the first
// fast switch.
#include <string.h>

#include <core/print.h>

#include "aaa/sensor.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmdq.h"
#include "dsp/dsp.h"
#include "dsp/dsp_cmd.h"
#include "dsp/iav_enc.h"
#include "dsp/vin_cfg.h"
#include "arch/hal.h"
#include "img_internal.h"

namespace imgalgo {
namespace {

enum : UW { FRC_INIT = 1, FRC_READY = 2, FRC_CHANGING = 3 };
// The completion pattern also carries this mark when a change ended without taking effect.
constexpr FLGPTN FRC_FAILED = 0x80000000u;
constexpr W RATE_BASE = -1;

struct frc_context {
    H mutex, flag;
    UW enabled;
    UW state;
    W cur_frate;
    W ff_frate, ff_fps;
    UW busy;
    UW total_stage_number;
    UB settle_frames;
    UW debug_delay_ms;
    UW ff_units;   // the base rate's time units per frame, beside ff_frate (its time scale)
};
frc_context G_frc;
UB wait_vdsp;
UW change_start;
bool change_failed;

struct lock {
    lock() { loc_mtx(G_frc.mutex); }
    ~lock() { unl_mtx(G_frc.mutex); }
};

// The inputs of this system are progressive: there is never a top field to skip (the DSP layer
// reports no capture field).
int capture_field_get() { return 0; }

FLGPTN done_pattern() { return FLGPTN(G_frc.flag) & ~FRC_FAILED; }

// The sensor's frame-rate record of a rate: r frames per second, or the remembered base rate
// itself while returning to it (29.97 stays 29.97).
sensor_frame_rate rate_record(W rate, bool base)
{
    if (base && G_frc.ff_frate > 0 && G_frc.ff_units) return {UW(G_frc.ff_frate), UH(G_frc.ff_units), 1};
    return {UW(rate), 1, 1};
}

int ask_fast_switch(W rate, sensor_mode_switch_ans *ans, bool base = false)
{
    sensor_mode_switch_req q{};
    q.flags = SENSOR_SWITCH_FRAME_RATE;
    q.rate = rate_record(rate, base);
    q.window = 1;
    q.target_mode = 1;
    memset(ans, 0, sizeof *ans);
    if (sensor_mode_get(0, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &q, ans) != 0) return -1;
    return ans->accepted ? 0 : -1;
}

// One stage event at the VDSP event (2) or after SOF (4); the sensor's current stage in *stage.
int change_mode_by_stage(UW timing, UW *stage)
{
    *stage = 0;
    if (timing != SENSOR_EVENT_PREPARE && timing != SENSOR_EVENT_STAGE) {
        log_printf_color(1, "Incorrect present_timing %d", int(timing));
        return -1;
    }
    const int r = sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &timing);
    sensor_mode_switch_msg msg{};
    sensor_mode_get(0, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &msg);
    // The sensor counts the stages it has run; the stage under way is the next one.
    *stage = msg.stages_done + 1;
    if (msg.reserved[0]) {   // the VIN-update word
        UW v = 0;
        const UW four = 4;
        const int g = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CTRL_TIMING, &four, &v);
        if (g < 0) {
            log_printf_color(1, "[IA] _img_frc_change_mode_by_stage() sensor_get_cfg fail %d", g);
            return -1;
        }
        if (v) iav_vin_set_dly(UW(UW(hal_get_audio_clock_freq()) / 1000u * v));
        iav_vin_set_turbo(1);
        set_iav_vin_config();
    }
    return r;
}

// Frames per second of a frame-rate record (29.97 gives 30), by the 3A service when it has the step.
UW frate_fps(UW scale, UW units)
{
    if (aaa()->frate_to_fps) return aaa()->frate_to_fps(scale, units);
    return units ? (scale + units / 2) / units : 0;
}

W target_rate() { return G_frc.cur_frate == RATE_BASE ? G_frc.ff_fps : G_frc.cur_frate; }

void set_dsp_vin_rate(W rate)
{
    UB req[SENSOR_FR_REQ_SIZE] = {};
    const UW num = UW(rate), den = 1;
    memcpy(req + SENSOR_FR_REQ_NUM, &num, 4);
    memcpy(req + SENSOR_FR_REQ_DEN, &den, 4);
    iav_set_vin_frame_rate(req);
}

// One stage step; true when the change ends.
bool stage_step()
{
    log_printf_color(1, "wait_vdsp %d, gtime %d", wait_vdsp, int(now_ms()));
    const W rate = target_rate();
    if (wait_vdsp == 0) {
        sensor_mode_switch_ans ans{};
        const bool base = G_frc.cur_frate == RATE_BASE;
        if (ask_fast_switch(rate, &ans, base) != 0) {
            log_printf_color(1, "Current sensot mode cannot support FAST SWITCH for target frame rate %d",
                             int(G_frc.cur_frate));
            change_failed = true;
            return true;
        }
        sensor_mode_switch_script sc{};
        sc.total_stages = ans.stages;
        sc.staged = 1;
        sc.flags = SENSOR_SWITCH_FRAME_RATE;
        sc.rate = rate_record(rate, base);
        sc.shutter_idx = sc.gain_idx = sc.switch_word = sc.reserved1 = 0xffffffffu;
        sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &sc);
        if (G_frc.cur_frate != RATE_BASE) G_frc.total_stage_number = ans.stages;
    }
    UW s = 0;
    change_mode_by_stage(SENSOR_EVENT_PREPARE, &s);
    if (s != UW(wait_vdsp) + 1)
        log_printf_color(1, "Detect error in VDSP!! sensor returned current_stage %d != wait_vdsp %d + 1", int(s),
                         wait_vdsp);
    const bool last = UW(wait_vdsp) + 1 == G_frc.total_stage_number;
    if (last) {
        set_dsp_vin_rate(rate);
        set_flg(G_frc.flag, done_pattern());
    }
    if (s == G_frc.total_stage_number + 1) {
        log_printf("sensor returned stage number %d = total_stage_number. No need to run SOF", int(s));
    } else {
        img_sof_wait(now_ms());
        change_mode_by_stage(SENSOR_EVENT_STAGE, &s);
        if (s != UW(wait_vdsp) + 2)
            log_printf_color(1, "Detect error in SOF!! sensor returned current_stage %d != wait_vdsp %d + 1", int(s),
                             wait_vdsp);
    }
    if (last) {
        wait_vdsp = 0;
        if (G_frc.cur_frate == RATE_BASE) G_frc.ff_frate = G_frc.ff_fps = 0;
        return true;
    }
    wait_vdsp++;
    return false;
}

}  // namespace

void frc_change_by_stage()
{
    lock l;
    if (G_frc.state == FRC_CHANGING) {
        if (capture_field_get() == 2) return;
        G_frc.busy = 1;
        if (stage_step()) {
            G_frc.busy = 0;
            G_frc.settle_frames = 3;
            G_frc.state = FRC_READY;
            if (change_failed) {
                // A change the sensor refused ends here too: its caller is released with a failure.
                wait_vdsp = 0;
                set_flg(G_frc.flag, done_pattern() | FRC_FAILED);
            }
        }
    } else if (G_frc.state == FRC_READY && G_frc.settle_frames) {
        if (--G_frc.settle_frames == 1) log_printf_color(4, "total switch time %d ms", int(now_ms() - change_start));
    }
}

}  // namespace imgalgo

using namespace imgalgo;

// The console's frame-rate-change delay: each change first waits a frame and then this long.
extern "C" void img_adj_set_frc_delay(UW ms)
{
    lock l;
    G_frc.debug_delay_ms = ms;
}

extern "C" int img_frc_frate_change(UW rate_in)
{
    const W r = W(rate_in);
    UW dly = 0;
    {
        lock l;
        dly = G_frc.debug_delay_ms;
    }
    if (dly) {
        iav_wait_vcap(1, 1000);
        dly_tsk(dly);
        log_printf_color(4, "debug dly %d ms", int(dly));
    }
    change_start = now_ms();
    log_printf_color(1, "frc_frate_change time %d", int(change_start));
    if (r == 0) {
        log_printf("img_frc_frate_change(): invalid frate %d", int(r));
        return -1;
    }
    sensor_status st{};
    if (r == RATE_BASE) {
        if (G_frc.ff_frate == 0 || G_frc.ff_frate == -1) {
            log_printf("img_frc_frate_change(): Cannot resume without FF chagne");
            return -1;
        }
        lock l;
        // "not ready" answers 0: callers treat it as nothing to do.
        if (G_frc.state < FRC_READY) {
            log_printf("FRC is not ready.");
            return 0;
        }
        G_frc.cur_frate = RATE_BASE;
    } else {
        sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
        sensor_mode_switch_ans ans{};
        if (ask_fast_switch(r, &ans) != 0) {
            // Answered 0, as callers expect: the sensor keeps its rate.
            log_printf_color(1,
                             "img_frc_frate_change(): Current sensot mode cannot support FAST SWITCH for target "
                             "frame rate %d", int(r));
            return 0;
        }
        lock l;
        if (G_frc.state < FRC_READY) {
            log_printf("FRC is not ready.");
            return 0;
        }
        if (r == G_frc.cur_frate) {
            log_printf_color(1, "The same frate, do nothing.");
            return 0;
        }
        if (r == G_frc.ff_fps) {
            G_frc.cur_frate = RATE_BASE;
        } else {
            G_frc.cur_frate = r;
            if (G_frc.ff_fps == 0 || G_frc.ff_fps == -1) {
                G_frc.ff_frate = W(st.rate.time_scale);
                G_frc.ff_units = st.rate.units;
                G_frc.ff_fps = W(frate_fps(st.rate.time_scale, st.rate.units));
            }
        }
    }
    clr_flg(G_frc.flag, 0);
    change_failed = false;
    {
        lock l;
        G_frc.state = FRC_CHANGING;
    }
    if (!dsp_cmd_type_disabled(0)) {
        const UW en = img_sof_get_enable();
        if (en) img_sof_set_enable(0);
        frc_change_by_stage();
        if (en) img_sof_set_enable(en);
    } else {
        log_printf_color(1, "wait next vdsp!!!");
    }
    FLGPTN got = 0;
    wai_flg(G_frc.flag, done_pattern(), TWF_ANDW, &got);
    clr_flg(G_frc.flag, 0);
    if (got & FRC_FAILED) {
        log_printf("frc_frate_change return.");
        return -1;
    }
    log_printf("AE init");
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    const UW den = st.rate.units;
    if (den) log_printf("main_fps %d", int(st.rate.time_scale / den));
    else log_printf("main_fps: frame-time denominator 0");
    if (aaa()->exp_restart) aaa()->exp_restart(den ? st.rate.time_scale / den : 0);
    run_hook2(G_ia.vin_change_hook, 1, 0);
    run_hook2(G_ia.vin_change_hook, 4, 0);
    // Channel 0's exposure index record: EV and noise-filter indexes, then shutter, AGC and iris
    // (16-bit), a spare half-word and the 32-bit digital gain.
    H idx[3];
    W dgain;
    memcpy(idx, work_a + 4, sizeof idx);
    memcpy(&dgain, work_a + 12, sizeof dgain);
    log_printf("shutter_index %d", idx[0]);
    log_printf("agc_index %d", idx[1]);
    log_printf("iris_index %d", idx[2]);
    log_printf("dgain %d", int(dgain));
    if (aaa()->exp_reset) aaa()->exp_reset();
    log_printf("Exposure direct set");
    img_algo_func(IMG_CMD_EXPOSURE_SET, addr(work_a), 1);
    iav_vin_set_turbo(0);
    int result = 0;
    int n = 0;
    for (; n < 5; n++) {
        {
            lock l;
            if (G_frc.state == FRC_READY) break;
        }
        iav_wait_vcap(1, 50);
    }
    if (n == 5) {
        lock l;
        if (G_frc.state != FRC_READY) {
            log_printf("img_frc_frate_change(): Cannot wait wait frc take effect! %d VSYNC.", 5);
            result = -1;
        }
    }
    log_printf("frc_frate_change return.");
    return result;
}

namespace {

int frc_init()
{
    memset(&G_frc, 0, sizeof G_frc);
    const T_CMTX cm{0, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("ZELV_FRC can't create mutex");
        return -1;
    }
    G_frc.mutex = H(m);
    const T_CFLG cf{TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) return -1;
    G_frc.flag = H(f);
    G_frc.ff_frate = G_frc.ff_fps = -1;
    G_frc.state = FRC_INIT;
    G_frc.debug_delay_ms = 0;
    wait_vdsp = 0;
    return 0;
}

int frc_lock()
{
    lock l;
    G_frc.enabled = 1;
    return 0;
}

int frc_unlock()
{
    lock l;
    G_frc.enabled = 0;
    return 0;
}

int frc_set(UW id, UW, UW)
{
    log_printf("ZELV_FRC didn't have parameter %d", int(id));
    return -1;
}

int frc_command(UW cmd, UW p1, UW)
{
    switch (cmd) {
    case FRC_CMD_STAGE: frc_change_by_stage(); return 0;
    case FRC_CMD_VIN_CHANGED: {
        lock l;
        G_frc.ff_frate = G_frc.ff_fps = -1;
        G_frc.state = FRC_READY;
        return 0;
    }
    case FRC_CMD_CHANGE: return img_frc_frate_change(p1);
    default: break;
    }
    dly_tsk(0);
    if (cmd == FRC_CMD_BUSY) {
        lock l;
        return G_frc.busy || G_frc.settle_frames ? 1 : 0;
    }
    return 0;
}

int frc_status(UW)
{
    log_printf("ZELV_FRC didn't implement status()");
    return -1;
}

}  // namespace

extern "C" const mw_component_ops img_frc_ops = {
    .init = frc_init, .lock = frc_lock, .unlock = frc_unlock, .set = frc_set, .get = frc_set,
    .command = frc_command, .status = frc_status,
};
