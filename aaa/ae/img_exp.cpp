// The exposure module: latency-aligned shutter, AGC, iris and digital-gain requests, the direct
// set, the lock other tasks take, and the slow-shutter ratio a shutter needs.
//
// The sensor takes a new shutter and a new gain a fixed number of frames after it is told (its
// reflection timing); every component of a request is held back by the longest latency less its
// own, so all of them reach the same picture. The counters count down on the ticks the 3A frame
// handler sends: 0x11 (digital gain) before the start-of-frame wait, 0x12 (shutter, AGC, iris)
// after it.
#include "aaa/img_exp.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <itron.h>

#include "aaa/aaa_frame.h"
#include "aaa/aaa_store.h"
#include "aaa/ae.h"
#include "aaa/is2.h"
#include "aaa/lens.h"
#include "aaa/sensor.h"
#include "arch/hal.h"
#include "dsp/vin_cfg.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

// A counter that has just fired at 0 is decremented once more and lands on -1, so the tick
// functions need no separate step to mark it idle. Changing this value breaks that.
constexpr W IDLE = -1;
constexpr W SS_INITIAL = 9;   // the configuration's first requested index: reset warns and uses 0
constexpr W SHUTTER_1_24 = 971;

// Choices and sensor timing. A module reset refreshes the latencies and the style where the sensor
// layers answer, but keeps ss_index when it lies in 0..3.
struct exp_cfg {
    W ss_style = 2;
    W latency[EXP_COMPONENTS] = {2, 1, 1, 1};   // shutter, AGC, iris, digital gain
    W ss_index = SS_INITIAL;                     // requested slow-shutter index
    W ss_enable = 1;
    // Counts the frame steps of a running switch from 0 upward. img_exp_ss_queue_request starts
    // it; the last step or a cancel returns it to -1.
    W ss_state = -1;                             // -1 idle
};

// What the running module tracks: counters are indexed by component and then channel, and the
// values they will send are read from stored at the moment they fire, not when they are armed.
struct exp_state {
    ID flag = 0;
    W cur_ss = 0;
    W debug = 0, user_lock = 0, lock = 0;
    W counter[EXP_COMPONENTS][2] = {{IDLE, IDLE}, {IDLE, IDLE}, {IDLE, IDLE}, {IDLE, IDLE}};
    exp_request stored[4] = {};                  // slot 2 x ch: last accepted, + 1: direct copy
    // steps is the index distance for a factor of two in exposure time; a larger index is a
    // shorter shutter. With 1012 for 1/30 and 128 steps, 1/60 is 1140 and 1/15 is 884.
    UH steps = 128, s30 = 1012, s25 = 1022;      // the sensor's shutter block
    exp_request ss_copy = {};                    // the request a slow-shutter switch applies
    // Starts at the stage count, but at least 2, and falls by one per frame step. The up-sampling,
    // the digital gain and the completion are all placed by this value.
    W ss_frames_left = 0;
    W ss_stages = 0;
};

exp_cfg C;
exp_state S;
W force_counter;


void dbg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void dbg(const char *fmt, ...)
{
    if (!S.debug) return;
    // Longer messages are cut at the buffer's end by vsnprintf; the sequence number in front is
    // added afterwards and takes none of this space.
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    log_printf("[IA2 EXP][%u] %s", unsigned(img_vdsp_seq()), line);
}

// The ratio of a slow-shutter index; an index outside 0..3 counts as 0 with a warning.
W ss_ratio_of(W idx)
{
    if (idx < 0 || idx > 3) {
        log_printf("Warning:illegal requested ss_index %d, reset it", int(idx));
        return 1;
    }
    // Indices 0, 1, 2, 3 give the ratios 1, 2, 4, 8.
    return W(1) << idx;
}

void send_ratio(W ratio) { VQP_sensor_img_cmd(IS2_CMD_SS_RATIO_SET, UW(ratio), 0); }

bool all_idle(UW ch)
{
    for (int c = 0; c < EXP_COMPONENTS; c++)
        if (S.counter[c][ch] != IDLE) return false;
    return true;
}

W component(const exp_request &r, int c)
{
    // Anything but shutter, AGC and iris reads as digital gain, so c must stay below
    // EXP_COMPONENTS.
    switch (c) {
    case EXP_SHUTTER: return r.shutter;
    case EXP_AGC: return r.agc;
    case EXP_IRIS: return r.iris;
    default: return r.dgain;
    }
}

void set_dgain(UW ch, W gain) { img_aaa_set_dgain(ch, UH(gain)); }

int sensor_write(UW ch, int c, W value)
{
    // Digital gain must not come through here: any component other than shutter and AGC ends up as
    // an iris index. The iris call takes no channel.
    switch (c) {
    case EXP_SHUTTER:
        return VQP_sensor_img_cmd(ch ? IS2_CMD_SHUTTER_SET_CH1 : IS2_CMD_SHUTTER_SET, UW(value), 0);
    case EXP_AGC: return VQP_sensor_img_cmd(ch ? IS2_CMD_GAIN_SET_CH1 : IS2_CMD_GAIN_SET, UW(value), 0);
    default: return lens_iris_set_index(UH(value));
    }
}

// The main frame rate of the sensor in whole frames per second (0 when it cannot be read).
UW main_fps()
{
    sensor_status st{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) != 0) return 0;
    // The rate is a fraction, time_scale over units, with a flag; img_aaa_frate_to_fps turns it
    // into whole frames, so 30000/1001 must be matched as a whole rate by the callers' tables.
    const aaa_frate f = {st.rate.time_scale, st.rate.units, st.rate.flag};
    return img_aaa_frate_to_fps(&f);
}

// A request of command 0x10: latency tracking.
int track_request(UW ch, const exp_request &req)
{
    // Because stored is left alone, nothing is lost for good: the next request is compared with
    // the last accepted one and still shows the difference.
    if (!all_idle(ch)) return 0;   // counters still run: the request is dropped
    exp_request &stored = S.stored[2 * ch];
    W L = 0;
    // In this first pass a changed component's counter holds its own latency; it only becomes a
    // waiting time further down, once the longest latency L is known. Unchanged components stay
    // idle and are not sent.
    for (int c = 0; c < EXP_COMPONENTS; c++) {
        if (component(req, c) == component(stored, c)) continue;
        S.counter[c][ch] = C.latency[c];
        if (C.latency[c] > L) L = C.latency[c];
    }
    // While force_counter is positive, shutter, AGC and digital gain are sent even if equal to the
    // stored values. Each request treated this way uses up one count; a request with a zero or
    // negative value in one of the three does not.
    if (force_counter > 0 && req.shutter > 0 && req.agc > 0 && req.dgain > 0) {
        S.counter[EXP_SHUTTER][ch] = C.latency[EXP_SHUTTER];
        S.counter[EXP_AGC][ch] = C.latency[EXP_AGC];
        S.counter[EXP_DGAIN][ch] = C.latency[EXP_DGAIN];
        L = C.latency[EXP_SHUTTER];
        force_counter--;
    }
    // Nothing to send: leaving here keeps EXP_TRACKING_DONE set, so a task calling img_exp_lock is
    // not made to wait.
    if (L == 0) return 0;
    const W ss = img_exp_ss_index_for_shutter(req.shutter);
    const aaa_frame_switches &sw = *aaa_frame_switches_get();
    // The counters do the work when the ratio stays the same, when no ratio fits the shutter (-1),
    // or when slow shutter is ruled out by the setting, by multi_ae or by swa.
    if (ss == S.cur_ss || ss == -1 || !C.ss_enable || sw.multi_ae || sw.swa) {
        // Latency becomes waiting time. With latencies 2, 1, 1, 1 and everything changed, L is 2:
        // the shutter gets 0 and goes out on the next tick, the others get 1 and go out one tick
        // later. If only AGC changed, L is 1 and it goes out on the next tick.
        for (int c = 0; c < EXP_COMPONENTS; c++)
            if (S.counter[c][ch] != IDLE) S.counter[c][ch] = L - S.counter[c][ch];
        // clr_flg keeps the bits that are set in its argument, hence the complement:
        // EXP_SS_VDSP_DONE must survive. tick_sensor sets the cleared bit again.
        if (ID f = S.flag) clr_flg(f, ~FLGPTN(EXP_TRACKING_DONE));
    } else {
        // Another slow-shutter ratio: the frame-rate switch applies the exposure itself.
        if (img_exp_ss_queue_request(ss, &req) == 0) S.cur_ss = ss;
        // With the counters idle the ticks send nothing for this request; img_exp_ss_frame_step
        // works from its own copy. cur_ss already holds the new index after a successful queueing,
        // so later requests with the same ratio use the counters again.
        for (int c = 0; c < EXP_COMPONENTS; c++) S.counter[c][ch] = IDLE;
    }
    stored = req;
    return 0;
}

void tick_dgain(UW ch)
{
    // A counter of 1 drops to 0 on the first tick and sends its value on the second, after which
    // it reads -1, which is IDLE.
    W &n = S.counter[EXP_DGAIN][ch];
    if (n == IDLE) return;
    if (n == 0) set_dgain(ch, S.stored[2 * ch].dgain);
    n--;
}

void tick_sensor(UW ch)
{
    // The loop relies on shutter, AGC and iris being neighbours in the component order, with
    // digital gain outside the range because it has its own tick.
    for (int c = EXP_SHUTTER; c <= EXP_IRIS; c++) {
        W &n = S.counter[c][ch];
        if (n == IDLE) continue;
        if (n == 0) sensor_write(ch, c, component(S.stored[2 * ch], c));
        n--;
    }
    // One flag bit stands for both channels, so both must be idle. Digital gain counts too:
    // tick_dgain never sets the bit, and the next sensor tick does it even when it has nothing to
    // send itself.
    if (all_idle(0) && all_idle(1) && S.flag) set_flg(S.flag, EXP_TRACKING_DONE);
}

// The white-balance gains of the frame's result for the channel's path (and path 1 when a
// second path shares channel 0's exposure).
void wb_step(UW ch)
{
    aaa_frame_state *fs = aaa_frame_state_get();
    const aaa_frame_switches &sw = *aaa_frame_switches_get();
    // White balance is held back while an input change is pending, except when vhdr is on.
    if (sw.vin_change_pending && !sw.vhdr) return;
    // The module runs in the image-algorithm task, which applies a gain request at once.
    img_aaa_set_wb_gain(img_aaa_get_path_id(ch, 0), &fs->wb[ch]);
    if (ch == 0 && sw.swa && !sw.multi_ae) img_aaa_set_wb_gain(img_aaa_get_path_id(1, 0), &fs->wb[0]);
}

int direct_set(UW cmd, UW ch, const exp_request &req)
{
    if (cmd == EXP_CMD_DIRECT_NO_VIN) log_printf("DIRECT SET but skip vin config.");
    const W ss = img_exp_ss_index_for_shutter(req.shutter);
    // Stored before anything else because _img_exp_ss_swich_ratio takes the shutter and gain for
    // the sensor's script from stored[0]. Counters still running from an earlier request will then
    // send these new values too.
    S.stored[2 * ch] = S.stored[2 * ch + 1] = req;
    if (cmd == EXP_CMD_DIRECT) {
        if (ch != 1) {
            // No ratio fits: the module falls back to index 0 and ratio 1, and the exposure itself
            // is not written. The caller sees -1.
            if (ss == -1) {
                const UW args[2] = {0, 1};
                VQP_recorder_cmd(AAA_REC_SS_UPSAMPLE, 0, UW(uintptr_t(args)));
                S.cur_ss = C.ss_index = 0;
                send_ratio(1);
                log_printf("[SS, direct] shutter index %d doesn't support SS or sensor doesn't valid yet",
                           int(req.shutter));
                return -1;
            }
            // The switch comes before the register writes. If it is refused, shutter, gains and
            // iris are not sent; only the white balance goes out and the call returns 0.
            if (_img_exp_ss_swich_ratio(ss) != 0) {
                log_printf_color(COLOR_RED,
                                 "[SS, direct] SS request with index %d fail. Shutter index %d is unacceptable to sensor",
                                 int(ss), int(req.shutter));
                wb_step(0);
                return 0;
            }
        } else {
            // Channel 1 does not switch the ratio; it only checks that its shutter has one, then
            // writes its own shutter and gains.
            if (ss == -1) {
                log_printf("[SS, direct ch2] shutter index %d doesn't support SS or sensor doesn't valid yet",
                           int(req.shutter));
                return -1;
            }
            log_printf_color(COLOR_GREEN, "[SS, direct ch2] SS request with index %d", int(ss));
        }
    } else if (ss == -1) {
        // Without the input configuration the ratio is left alone. A shutter that fits no ratio
        // then gets its white balance only; one that fits falls through to the normal writes.
        wb_step(ch);
        return 0;
    }
    set_dgain(ch, req.dgain);
    sensor_write(ch, EXP_SHUTTER, req.shutter);
    sensor_write(ch, EXP_AGC, req.agc);
    if (ch == 0) sensor_write(ch, EXP_IRIS, req.iris);
    wb_step(ch);
    return 0;
}

}  // namespace

extern "C" {

void img_exp_info_copy(exp_request *dst, const void *src)
{
    ae_exp_record r;
    // Copying through a local record means src needs no particular alignment or type, but it must
    // hold a whole ae_exp_record.
    memcpy(&r, src, sizeof r);
    dst->shutter = r.shutter;
    dst->agc = r.agc;
    dst->iris = r.iris;
    dst->dgain = W(r.dgain);
}

int img_exp_module_reset(void)
{
    // The flag is created once and reused by later resets. Both bits start set, so a lock taken
    // before the first request succeeds at once; TA_WMUL lets several tasks wait on it.
    if (!S.flag) {
        const T_CFLG f = {TA_WMUL, EXP_SS_VDSP_DONE | EXP_TRACKING_DONE};
        const ER_ID id = acre_flg(&f);
        if (id > 0) S.flag = id;
    }
    sensor_reflection_timing rt{};
    // If the sensor does not answer, the latencies already held remain in use. The same goes for
    // the shutter block below.
    if (sensor_dev_get(0, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt) == 0) {
        C.latency[EXP_SHUTTER] = rt.shutter_latency;
        C.latency[EXP_AGC] = rt.gain_latency;
    }
    sensor_capabilities cap{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) == 0) {
        S.steps = cap.shutter_steps;
        S.s30 = cap.shutter_1_30;
        S.s25 = cap.shutter_1_25;
    }
    C.latency[EXP_IRIS] = 1;
    C.latency[EXP_DGAIN] = 1;
    for (auto &c : S.counter) c[0] = c[1] = IDLE;
    // Zeroed values make the first request after a reset differ in every component that is not
    // zero, so those are sent.
    memset(S.stored, 0, sizeof S.stored);
    C.ss_state = -1;
    // Requests and switches in progress were just dropped, so tasks waiting for them have to be
    // released here.
    if (S.flag) set_flg(S.flag, EXP_SS_VDSP_DONE | EXP_TRACKING_DONE);
    if (C.ss_index == -1) C.ss_index = 0;
    if (C.ss_index < 0 || C.ss_index > 3) {
        // Called for its warning alone; the index is corrected on the next line. An index of -1
        // was turned into 0 above without a warning.
        ss_ratio_of(C.ss_index);
        C.ss_index = 0;
    }
    S.cur_ss = C.ss_index;
    send_ratio(ss_ratio_of(C.ss_index));
    const int style = VQP_sensor_img_cmd(IS2_CMD_EXP_STYLE, 0, 0);
    // A negative answer is an error and keeps the former style; otherwise the low byte counts.
    if (style >= 0) C.ss_style = style & 0xff;
    log_printf("Module RESET, latency of [A/S/I/D]=%d,%d,%d,%d", int(C.latency[EXP_AGC]),
               int(C.latency[EXP_SHUTTER]), int(C.latency[EXP_IRIS]), int(C.latency[EXP_DGAIN]));
    return 0;
}

int img_exp_send_cmd(UW mode, const exp_request *req)
{
    // A lock stops the ticks as well as the requests, so counters stand still under the user lock.
    // img_exp_lock avoids that by waiting for the tracking to finish first. The caller gets 0 and
    // cannot tell a skipped command from an executed one.
    if (S.user_lock || S.lock) {
        dbg("Exposure module already locked");
        return 0;
    }
    // The low byte is the command and a nonzero third byte selects channel 1: mode 0x10010 is
    // command 0x10 for channel 1.
    const UW cmd = mode & 0xff;
    const UW ch = (mode >> 16) & 0xff ? 1 : 0;
    if (req)
        dbg("Request, mode=0x%x, ch=%u, [A/S/I/D]=%d,%d,%d,%d", unsigned(cmd), unsigned(ch), int(req->agc),
            int(req->shutter), int(req->iris), int(req->dgain));
    switch (cmd) {
    case EXP_CMD_REQUEST:
        if (!req) return -1;
        return track_request(ch, *req);
    // The digital-gain ticks fix their channel by the command itself and ignore the channel byte;
    // the plain sensor tick honours it.
    case EXP_CMD_DGAIN_TICK: tick_dgain(0); return 0;
    case EXP_CMD_DGAIN_TICK_CH1: tick_dgain(1); return 0;
    case EXP_CMD_SENSOR_TICK: tick_sensor(ch); return 0;
    case EXP_CMD_SENSOR_TICK_CH1: tick_sensor(1); return 0;
    case EXP_CMD_DIRECT:
    case EXP_CMD_DIRECT_NO_VIN:
        if (!req) return -1;
        return direct_set(cmd, ch, *req);
    case EXP_CMD_DGAIN_NOW:
        if (!req) return -1;
        // Goes to channel 0 at once and leaves stored unchanged, so the next tracked request is
        // still compared with the older gain.
        set_dgain(0, req->dgain);
        return 0;
    default: log_printf("exposure mode:0x%x is not supported", unsigned(mode)); return 0;
    }
}

int img_exp_lock(TMO timeout)
{
    // Printed before the wait, so that a timeout can be traced to the bit that was still cleared.
    if (S.debug && S.flag) {
        T_RFLG rf{};
        const ER e = ref_flg(S.flag, &rf);
        if (e != E_OK) {
            log_printf_color(COLOR_RED, "[IA2 EXP] Can't get the state of the event flag with error code  %d", int(e));
        } else {
            ID me = 0;
            get_tid(&me);
            log_printf("Invoking tskid: %d, Waiting tskid: %d, Flagptn: 0x%0*X", int(me), int(rf.wtskid), 8,
                       unsigned(rf.flgptn));
            log_printf("EXP_SS_VDSP_DONE was %s", (rf.flgptn & EXP_SS_VDSP_DONE) ? "set" : "cleared");
            log_printf("EXP_TRACKING_DONE was %s", (rf.flgptn & EXP_TRACKING_DONE) ? "set" : "cleared");
        }
    }
    FLGPTN p = 0;
    // Both bits are needed: no counters running and no slow-shutter switch in progress. The wait
    // does not clear them. Without a flag, before the first reset, the call fails with E_NOEXS.
    const ER e = S.flag ? twai_flg(S.flag, EXP_SS_VDSP_DONE | EXP_TRACKING_DONE, TWF_ANDW, &p, timeout) : E_NOEXS;
    if (e != E_OK) {
        log_printf_color(COLOR_RED, "[IA2 EXP] Failed to wait event flag with error code %d", int(e));
        return -1;
    }
    // A plain on/off mark, not a count: one img_exp_unlock ends it however many tasks had locked.
    S.lock = 1;
    dbg("Lock request function with timeout %d is invoked", int(timeout));
    return 0;
}

int img_exp_unlock(void)
{
    S.lock = 0;
    dbg("Unlock function is invoked");
    return 0;
}

// Any running counter of the channel counts, digital gain included.
int img_exp_tracking_pending(UW ch) { return all_idle(ch ? 1 : 0) ? 0 : 1; }

void img_exp_get_request(UW slot, exp_request *out)
{
    // A slot beyond 3 reads slot 0.
    if (out) *out = S.stored[slot < 4 ? slot : 0];
}

void img_exp_set_debug(int on) { S.debug = on ? 1 : 0; }
void img_exp_set_user_lock(int on) { S.user_lock = on ? 1 : 0; }
// The slow-shutter command timing (the console's field choice); the next module reset takes the
// sensor-image layer's style again.
void img_exp_set_ss_style(W style) { C.ss_style = style & 0xff; }
W img_exp_ss_style(void) { return C.ss_style; }
int img_exp_ss_switching(void) { return C.ss_state != -1 ? 1 : 0; }

int img_exp_ss_queue_request(W ss, const exp_request *req)
{
    log_printf_color(COLOR_GREEN, "[SS] SS request with index %d", int(ss));
    sensor_capabilities cap{};
    // Only the success of the query matters here: it tells whether the driver answers at all, and
    // the capabilities are not looked at.
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) != 0) {
        dbg("[SS] Sensor driver didn't implement slow shutter support");
        return -1;
    }
    // The ratio table ends at 8 (index 3); the sensor's own limit shows in its switch plan.
    if (ss < 0 || ss > 3) {
        dbg("[SS] Slow shutter ratio excedes sensor capability: %d, %d", int(ss), 8);
        C.ss_index = S.cur_ss;
        log_printf_color(COLOR_BLUE, "G_ss_index = %d", int(C.ss_index));
        send_ratio(1);
        return -1;
    }
    // One switch at a time: a second one would overwrite the index and the copied request the
    // running steps still read.
    if (C.ss_state != -1) {
        dbg("[SS] Slow shutter already in progress, no further request allowed");
        return -1;
    }
    C.ss_index = ss;
    // Copied because the switch is spread over later frame steps, long after the caller's request
    // may have changed. Without a request all values are zero.
    S.ss_copy = req ? *req : exp_request{};
    C.ss_state = 0;
    // From here until the last step or img_exp_ss_cancel, img_exp_lock has to wait.
    if (S.flag) clr_flg(S.flag, ~FLGPTN(EXP_SS_VDSP_DONE));
    log_printf_color(COLOR_GREEN, "[SS] slow shutter operation in progress, [r/a/s/d/i]=%d/%d/%d/%d/%d",
                     int(ss_ratio_of(ss)), int(S.ss_copy.agc), int(S.ss_copy.shutter), int(S.ss_copy.dgain),
                     int(S.ss_copy.iris));
    return 0;
}

int img_exp_ss_frame_step(void)
{
    // Advances a queued switch by one step per call. With one stage: call 1 sends the script,
    // up-sampling and stage, call 2 has no stage left, call 3 completes. With three stages: calls
    // 1 to 3 run a stage each, call 2 also sets the up-sampling, and call 4 completes.
    if (C.ss_state == -1) return 0;
    const W state = C.ss_state;
    const W ratio = ss_ratio_of(C.ss_index);
    if (state == 0) {
        dbg("[SS, 0] Slowshutter style: VB-ext");
        // The sensor's main rate divided by the ratio: the frame's line count times the ratio.
        sensor_mode_info mi{};
        const INT cur = SENSOR_MODE_CURRENT;
        sensor_status st{};
        sensor_mode_switch_req q{};
        sensor_mode_switch_ans ans{};
        if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) != 0 ||
            sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) != 0) {
            dbg("Cannot do digital slow-shutter.");
            return -1;
        }
        q.flags = SENSOR_SWITCH_FRAME_RATE;
        // Multiplying units slows the rate: 30000/1001 at ratio 4 becomes 30000/4004, about 7.49
        // frames per second.
        q.rate = {st.rate.time_scale, UH(st.rate.units * ratio), st.rate.flag};
        // An answer with no stages counts as a refusal. This and the other failures of the step
        // return with ss_state still 0, so the next call starts over until it works or the switch
        // is cancelled.
        if (sensor_mode_get(0, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &q, &ans) != 0 || ans.stages == 0) {
            dbg("Cannot do digital slow-shutter.");
            return -1;
        }
        // At least 2, since the up-sampling is triggered at exactly 2; a one-stage switch would
        // otherwise never reach it.
        S.ss_frames_left = ans.stages < 2 ? 2 : W(ans.stages);
        S.ss_stages = W(ans.stages);
        sensor_mode_switch_script sc{};
        sc.total_stages = ans.stages;
        sc.staged = 1;
        sc.flags = SENSOR_SWITCH_FRAME_RATE;
        sc.rate = q.rate;
        sc.shutter_idx = UW(S.ss_copy.shutter);
        sc.gain_idx = UW(S.ss_copy.agc);
        if (sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &sc) != 0) {
            dbg("Cannot do digital slow-shutter.");
            return -1;
        }
        const W vb = img_sof_time();
        // The manual distance covers the stage run below and is taken back at the end of this same
        // call.
        img_sof_set_distance(vb + 1);
        log_printf("[SS, %d] set SOF manual-VB time = %d", int(state), int(vb));
    }
    if (S.ss_frames_left == 2) {
        const UW args[2] = {1, UW(ratio)};
        VQP_recorder_cmd(AAA_REC_SS_UPSAMPLE, 0, UW(uintptr_t(args)));
        log_printf("[SS, %d] VDSP upsample ratio = %d", int(state), int(ratio));
        // Style 3 sends the digital gain one frame step later than the other styles, at one frame
        // left instead of two.
        if (C.ss_style != 3) {
            set_dgain(0, S.ss_copy.dgain);
            log_printf("[SS, %d] Set digital gain %d", int(state), int(S.ss_copy.dgain));
        }
    } else if (S.ss_frames_left == 1 && C.ss_style == 3) {
        set_dgain(0, S.ss_copy.dgain);
        log_printf("[SS, %d] Set digital gain %d", int(state), int(S.ss_copy.dgain));
    }
    if (S.ss_frames_left == 0) {
        log_printf("[SS, %d] SS operation done", int(state));
        log_printf_color(COLOR_GREEN, "[SS] operation completed");
        if (S.flag) set_flg(S.flag, EXP_SS_VDSP_DONE);
        C.ss_state = -1;
        // The switch hands the sensor the request's shutter and gain; sending them once more
        // leaves no doubt that what the module stored is what the sensor runs with.
        sensor_write(0, EXP_SHUTTER, S.ss_copy.shutter);
        sensor_write(0, EXP_AGC, S.ss_copy.agc);
        send_ratio(ratio);
        sensor_status st{};
        UW fps = 0;
        if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st) == 0) {
            const aaa_frate f = {st.window.rate.time_scale, st.window.rate.units, st.window.rate.flag};
            fps = img_aaa_frate_to_fps(&f);
        }
        // Rates above 99 are brought down to the matching base: 100 and 200 give 50, while 120 and
        // 240 give 60.
        if (fps > 99) fps = fps % 50 == 0 ? 50 : 60;
        lens_set_frame_rate(fps);
        log_printf("[SS] set lens vsync fps:%u", unsigned(fps));
        return 0;
    }
    // State counts from 0, so exactly ss_stages calls run a stage; a call beyond that only lets a
    // frame pass.
    if (state < S.ss_stages) {
        // One stage of the sensor's switch: prepared, then run at the frame boundary.
        const UW prep = SENSOR_EVENT_PREPARE, stage = SENSOR_EVENT_STAGE;
        sensor_mode_switch_msg msg{};
        sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &prep);
        sensor_mode_get(0, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &msg);
        sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &stage);
    }
    img_sof_set_distance(-1);
    log_printf("[SS, %d] Restore SOF automatic calculating", int(state));
    C.ss_state = state + 1;
    S.ss_frames_left--;
    return 0;
}

int _img_exp_ss_swich_ratio(W ss)
{
    // The direct counterpart of the queued switch: it runs all stages within one call. stored[0]
    // must already hold the new request, as direct_set ensures.
    log_printf_color(COLOR_GREEN, "[SS, direct] SS request with index %d", int(ss));
    sensor_capabilities cap{};
    if (sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap) != 0) {
        dbg("[SS, direct] Sensor driver didn't implement slow shutter support");
        return -1;
    }
    if (ss < 0 || ss > 3) {
        dbg("[SS, direct] Slow shutter ratio excedes sensor capability: %d, %d", int(ss), 8);
        C.ss_index = 0;
        log_printf_color(COLOR_BLUE, "G_ss_index = %d", int(C.ss_index));
        send_ratio(1);
        return -1;
    }
    const W ratio = ss_ratio_of(ss);
    // The sensor's main rate divided by the ratio.
    sensor_mode_info mi{};
    const INT cur = SENSOR_MODE_CURRENT;
    sensor_status st{};
    int g = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi);
    if (g == 0) g = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    if (g != 0) {
        log_printf_color(COLOR_RED, "[IA] somewhere in _img_exp_ss_swich_ratio() sensor_get_cfg fail %d", g);
        return -1;
    }
    sensor_mode_switch_req q{};
    q.flags = SENSOR_SWITCH_FRAME_RATE;
    q.rate = {st.rate.time_scale, UH(st.rate.units * ratio), st.rate.flag};
    sensor_mode_switch_ans ans{};
    // Beyond an error or zero stages, an answer that is not marked accepted also ends the switch
    // here, before anything has been changed.
    if (sensor_mode_get(0, SENSOR_CMD_MODE_REQUEST_MODE_SWITCH, &q, &ans) != 0 || !ans.accepted || ans.stages == 0) {
        // Without the sensor's switch the DSP must not up-sample: the frame rate stays.
        log_printf("[W4W] fast switch is not supported for slow-shutter %d.", int(ss));
        return -1;
    }
    if (ans.stages > 1)
        log_printf("[SS, direct] Sensor doesn't support one-stage slow shutter switch! Necessary stage_num = %d",
                   int(ans.stages));
    sensor_mode_switch_script sc{};
    sc.total_stages = ans.stages;
    sc.staged = 1;
    sc.flags = SENSOR_SWITCH_FRAME_RATE;
    sc.rate = q.rate;
    sc.shutter_idx = UW(S.stored[0].shutter);
    sc.gain_idx = UW(S.stored[0].agc);
    if (sensor_cfg_set(0, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &sc) != 0) {
        log_printf("[W4W] fast switch is not supported for slow-shutter %d.", int(ss));
        return -1;
    }
    // The sensor runs a stage when told at the frame boundary: all of them now, one after the
    // other, each prepared first.
    for (UW i = 0; i < ans.stages; i++) {
        const UW prep = SENSOR_EVENT_PREPARE, stage = SENSOR_EVENT_STAGE;
        sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &prep);
        sensor_mode_switch_msg msg{};
        sensor_mode_get(0, SENSOR_CMD_MODE_GET_MODE_SWITCH_MSG, nullptr, &msg);
        if (msg.reserved[0]) {   // the VIN-update word
            UW v = 0;
            const UW four = 4;
            g = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CTRL_TIMING, &four, &v);
            if (g < 0) {
                log_printf_color(COLOR_RED, "[IA] somewhere in _img_exp_ss_swich_ratio() sensor_get_cfg fail %d", g);
            } else if (ss != C.ss_index) {
                // The delay is v thousandths of the clock frequency. Dividing first keeps the
                // product small at the cost of the remainder: 12288000 and v = 3 give 36864.
                if (v) iav_vin_set_dly(UW(UW(hal_get_audio_clock_freq()) / 1000u * v));
                set_iav_vin_config();
            }
        }
        sensor_mode_set(0, SENSOR_CMD_MODE_SWITCH, &stage);
    }
    const UW args[2] = {1, UW(ratio)};
    VQP_recorder_cmd(AAA_REC_SS_UPSAMPLE, 0, UW(uintptr_t(args)));
    log_printf_color(COLOR_GREEN, "[SS, direct] Set sensor slowshutter with index %d(ratio=%d)", int(ss), int(ratio));
    log_printf_color(COLOR_GREEN, "[SS, direct] VDSP upsample ratio = %d", int(ratio));
    // Both indices move together, and only after the stages have run, so a refused switch leaves
    // the former ratio recorded.
    C.ss_index = S.cur_ss = ss;
    send_ratio(ratio);
    return 0;
}

void img_exp_get_ss_ratio(W *out)
{
    if (!out) return;
    *out = C.ss_index == -1 ? -1 : ss_ratio_of(C.ss_index);
}

W img_exp_ss_cancel(void)
{
    // Releases tasks waiting in img_exp_lock; the step function does nothing more once the state
    // is -1. The ratio sent is that of ss_index, which queueing had already set to the requested
    // one.
    if (S.flag) set_flg(S.flag, EXP_SS_VDSP_DONE);
    C.ss_state = -1;
    send_ratio(ss_ratio_of(C.ss_index));
    return 0;
}

W _shutter_index_of_fps(double fps)
{
    // Each factor of two in the rate moves the index by d. The 1/24 family hangs on a constant,
    // the other two on what the sensor reported. 45 shares the index of 60.
    const W d = S.steps, s30 = S.s30, s25 = S.s25;
    struct row {
        double fps;
        W index;
    };
    const row rows[] = {
        {7.5, s30 - 2 * d}, {15, s30 - d}, {30, s30}, {60, s30 + d}, {45, s30 + d},
        {6.25, s25 - 2 * d}, {12.5, s25 - d}, {25, s25}, {50, s25 + d},
        {6, SHUTTER_1_24 - 2 * d}, {12, SHUTTER_1_24 - d}, {24, SHUTTER_1_24}, {48, SHUTTER_1_24 + d},
    };
    // Compared with a small tolerance instead of exact equality; a rate outside the table gives
    // -1.
    for (const row &r : rows)
        if (fabs(fps - r.fps) < 1e-6) return r.index;
    log_printf_color(COLOR_RED, "_shutter_index_of_fps(): illegal pass value");
    return -1;
}

W img_exp_ss_index_for_shutter(W s)
{
    // Picks the lowest ratio whose frame period can hold the shutter. At 60 frames with 1012 and
    // 128 steps: 1140 and up give 0, 1012 to 1139 give 1, 884 to 1011 give 2, anything lower -1.
    // Index 3 is never returned.
    const UW fps = main_fps();
    // Per main rate: the rates whose frame periods bound ratios 2, 1 and 0 (0: that ratio unused).
    struct row {
        UW main;
        double f2, f1, f0;   // s >= I(f0): 0; I(f1) <= s < I(f0): 1; I(f2) <= s < I(f1): 2
    };
    // Every nonzero rate here must also be in the table of _shutter_index_of_fps: its -1 for an
    // unknown rate would serve as a threshold that any valid shutter passes.
    static const row rows[] = {
        {30, 0, 15, 30}, {25, 0, 12.5, 25}, {60, 15, 30, 60}, {50, 12.5, 25, 50}, {48, 12, 24, 48}, {24, 6, 12, 24},
    };
    // At these main rates slow shutter is not used: every shutter value gives index 0, however
    // long the exposure.
    static const UW always_0[] = {120, 240, 100, 200, 45, 15};
    for (UW always : always_0)
        if (fps == always) return 0;
    for (const row &r : rows) {
        if (r.main != fps) continue;
        if (s >= _shutter_index_of_fps(r.f0)) return 0;
        if (s >= _shutter_index_of_fps(r.f1)) return 1;
        // The test for 0 matters: at 30 frames an index of 800 must yield -1, whereas looking up
        // rate 0 would return -1 as the threshold and let it pass as ratio index 2.
        if (r.f2 > 0 && s >= _shutter_index_of_fps(r.f2)) return 2;
        return -1;
    }
    sensor_status st{};
    // Read again for the message only. An unreadable rate arrives here as 0, matches no row and
    // also ends in -1.
    sensor_cfg_get(0, SENSOR_CMD_CFG_GET_STATUS, nullptr, &st);
    dbg("[IA][EXP] Warning: invalid main_frate %u request (den: %u, num: %u, valid: %u)", unsigned(fps),
        unsigned(st.rate.units), unsigned(st.rate.time_scale), unsigned(st.rate.flag));
    return -1;
}

W img_exp_latency(int c) { return (c >= 0 && c < EXP_COMPONENTS) ? C.latency[c] : -1; }
// -1 means either an idle counter or a component out of range.
W img_exp_counter(UW ch, int c) { return (c >= 0 && c < EXP_COMPONENTS) ? S.counter[c][ch ? 1 : 0] : -1; }
// Hands out the variable itself, so a caller can load the number of forced requests; track_request
// counts it down.
W *img_exp_force_counter(void) { return &force_counter; }
ID img_exp_flag_id(void) { return S.flag; }

void img_exp_forget(void)
{
    // Back to the start values, including the first index of 9 and no flag, so a module reset has
    // to follow before img_exp_lock can succeed again.
    C = exp_cfg{};
    S = exp_state{};
    force_counter = 0;
}

}  // extern "C"
