// Raw capture's shot callbacks (see raw_cap_shot.h). Both families share one engine: a family
// record says whether the DSP goes into timer mode (video sensor) or stays in its photo mode
// (photo sensor), and which log texts the shot prints.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iav_status.h>
#include <dsp/vdsp.h>
#include <dsp/vin_cfg.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <peripheral/gpio.h>
#include <peripheral/irq.h>
#include <peripheral/peripheral.h>

#include "recorder/cap_prof.h"
#include "recorder/photo_recorder.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/rec_codes.h"
#include "recorder/recorder.h"
#include "recorder/still_tmr.h"

namespace {

// ---- the neighbours' calls --------------------------------------------------------------------

int init_none() { return rec_not_built("flash_init"); }
int cfg_none(raw_cap_flash_cfg *) { return rec_not_built("flash_get_cfg"); }
int width_none(UW, UW *) { return rec_not_built("flash_get_pulse_width"); }
int strength_none(UW, UW) { return rec_not_built("flash_set_strength"); }
int trig_off_none() { return rec_not_built("flash_trigger_off"); }
int charge_none(int) { return rec_not_built("flash_charge"); }
// The tables start constant-initialised: the booted image clears its data at power-on, after
// any dynamic initialiser would have run.
raw_cap_flash_more_ops flash_more{init_none, cfg_none, width_none, strength_none, trig_off_none, charge_none};

int focal_none(UW *) { return rec_not_built("lens_get_focal_length"); }
int msh_delay_none(H, UW *, UW *) { return rec_not_built("lens_mshutter_get_delay"); }
raw_cap_lens_more_ops lens_more{focal_none, msh_delay_none};

int layer_dev_get(UW channel, UW cmd, void *out) { return raw_cap_sensor_layer_more_ops()->dev_get(channel, cmd, out); }
int layer_set(UW channel, UW cmd, const UW *words, UW n) { return raw_cap_sensor_layer_more_ops()->set(channel, cmd, words, n); }
raw_cap_sensor_more_ops sensor_more{layer_dev_get, layer_set};

// Null in a registered table means "use the default", so the live tables never hold a null
// function and can be called without a check.
template <typename T>
void take(T &dst, T src, T none) { dst = src ? src : none; }

}  // namespace

// The members are copied, so the caller's table may be a temporary. A registration replaces the
// whole set: a member left null goes back to its default and does not keep what an earlier
// registration put there. Null for the table resets all of them.
void raw_cap_flash_more_register(const raw_cap_flash_more_ops *ops)
{
    const raw_cap_flash_more_ops o = ops ? *ops : raw_cap_flash_more_ops{};
    take(flash_more.init, o.init, init_none);
    take(flash_more.get_cfg, o.get_cfg, cfg_none);
    take(flash_more.pulse_width, o.pulse_width, width_none);
    take(flash_more.set_strength, o.set_strength, strength_none);
    take(flash_more.trigger_off, o.trigger_off, trig_off_none);
    take(flash_more.charge, o.charge, charge_none);
}

void raw_cap_lens_more_register(const raw_cap_lens_more_ops *ops)
{
    const raw_cap_lens_more_ops o = ops ? *ops : raw_cap_lens_more_ops{};
    take(lens_more.focal_length, o.focal_length, focal_none);
    take(lens_more.mshutter_delay, o.mshutter_delay, msh_delay_none);
}

void raw_cap_sensor_more_register(const raw_cap_sensor_more_ops *ops)
{
    // What is not registered goes to the sensor layer.
    const raw_cap_sensor_more_ops o = ops ? *ops : raw_cap_sensor_more_ops{};
    take(sensor_more.dev_get, o.dev_get, layer_dev_get);
    take(sensor_more.set, o.set, layer_set);
}

int raw_cap_flash_init(void) { return flash_more.init(); }
int raw_cap_flash_get_cfg(raw_cap_flash_cfg *out) { return flash_more.get_cfg(out); }
int raw_cap_flash_pulse_width(UW strength, UW *us) { return flash_more.pulse_width(strength, us); }
int raw_cap_flash_set_strength(UW value, UW unit) { return flash_more.set_strength(value, unit); }
int raw_cap_flash_trigger_off(void) { return flash_more.trigger_off(); }
int raw_cap_sensor_set(UW channel, UW cmd, const UW *words, UW n) { return sensor_more.set(channel, cmd, words, n); }

raw_cap_ae_info raw_cap_ae_of(const raw_cap_still_exposure &x)
{
    raw_cap_ae_info a{};
    a.sh_idx = x.shutter, a.gain_idx = x.agc, a.iris_idx = x.iris;
    // The "no flash" index has to become strength 0, because raw_cap_decode takes any strength
    // other than zero as a request for the strobe or the LED.
    a.strength = x.flash == RAW_CAP_NO_FLASH_INDEX ? 0 : x.flash;
    a.proc_mode = static_cast<H>(x.mode);
    return a;
}

namespace {

// ---- the shot's state -------------------------------------------------------------------------

struct family {
    bool photo;
    const char *tag;   // "" or "[DSC] "
};
constexpr family VIDEO = {false, ""};
constexpr family PHOTO = {true, "[DSC] "};

constexpr int TIMER_MODE_OP = 6;
constexpr int STILL_CAP_MODE_PHOTO = 3;
constexpr UW PHOTO_MODE_POLLS = 5000;          // 1 ms each
constexpr UW SENSOR_SH_MODE_RSH = 1, SENSOR_SH_MODE_MSH = 2;
constexpr UW TMR_MODE_HELD_VIN = 1u << 2;
constexpr UW W5_CLOSE_SHUTTER = 1u << 1;       // following shot: close the shutter first
constexpr UW PIPES = 2;
constexpr int DSP_ENCODE_VIDEO = 1;

// One record per family, so a video shot and a photo shot do not overwrite each other. A first
// shot clears the record; the following shots build on it and take over the AE information (when
// compact), the shutter delays, the iris flag and any hardware timer that following_config opened.
struct shot {
    raw_cap_ctx c;
    raw_cap_ae_info ae;
    raw_cap_flash_cfg fl;
    raw_cap_msh_timing msh;
    UW capture_index, scene;
    UB reflection_type, no_vsync_wait, prof_on, assign_rawcap;
    UW dbg;
    UW tpu;
    UW exp_us;
    UW strobe_ticks, strobe_predelay_ticks;
    UW training;
    UW exp_report;
    UW iris_present;
    int flow;
    UW count_base, count_prev, count_next;
    bool msh_timer_open, strobe_timer_open;
};
shot S[2];

// The still mode survives between captures; the strobe interrupt is requested once.
W kept_still_mode = -1;
bool have_still_mode;
// Holds RAW_CAP_NO_GPIO until the interrupt has been installed. The code that enables,
// acknowledges or disables the line tests this first, since the interrupt number is computed from
// the pin.
UB strobe_irq_line_gpio = RAW_CAP_NO_GPIO;
UB strobe_fired;
UB isr_trig_style;
int last_flow;

shot &of(const family &f) { return S[f.photo ? 1 : 0]; }
int still_proc_mode(const family &f, W mode);

int rec(UW cmd, UW param = 0) { return VQP_recorder_cmd(cmd, 0, param); }
int rec_p(UW cmd, const void *p) { return rec(cmd, static_cast<UW>(reinterpret_cast<uintptr_t>(p))); }
int algo(UW cmd, UW a = 0, UW b = 0) { return VQP_img_algo_cmd(cmd, a, b); }
int algo_p(UW cmd, UW a, const void *p) { return algo(cmd, a, static_cast<UW>(reinterpret_cast<uintptr_t>(p))); }
int sys(UW cmd, UW a, UW b) { return VQP_system_cmd(cmd, a, b); }

// The still AE information of a capture index from the image algorithm's whole record; out
// is left as it was when the image algorithm has none.
void still_ae_info(UW capture_index, raw_cap_ae_info *out)
{
    // The whole record is read into a local and converted only on success, which is what lets
    // callers preload out with the values they want to keep.
    raw_cap_still_exposure x{};
    if (algo_p(IMG_CMD_STILL_AE_INFO, capture_index, &x) >= 0)
        *out = raw_cap_ae_of(x);
}

void stage(const shot &s, UW n)
{
    if (s.prof_on)
        rec_sh_lag_mark(n, s.capture_index);
}

// Passes at most four words; more are dropped, and unused ones stay zero. The count n goes along
// because the receiver checks it: the sensor layer refuses a still mode with fewer than three
// words and takes a shutter given with one word as a rolling one.
int sensor_set(const shot &s, UW cmd, std::initializer_list<UW> words)
{
    UW w[4] = {};
    UW n = 0;
    for (UW v : words)
        if (n < 4)
            w[n++] = v;
    return sensor_more.set(s.c.sensor_ch, cmd, w, n);
}

int dev(const shot &s, UW cmd, UW value) { return raw_cap_sensor_dev_set(s.c.sensor_ch, cmd, value); }

UW sensor_delay(const shot &s, UW index, UW fallback)
{
    UW us = 0;
    return raw_cap_sensor_delay(s.c.sensor_ch, index, &us) < 0 ? fallback : us;
}

// The result is a status carried in an unsigned word; a caller that wants to see a failure must
// cast it back to W before testing for a negative value.
UW wait_vcap(UW frames) { return static_cast<UW>(sys(MW_SYS_WAIT_VCAP_2, frames, 5000)); }

// The strobe's GPIO interrupt: style 1 fires, style 2 toggles the strobe state.
void strobe_isr(void *)
{
    switch (isr_trig_style) {
    case FLASH_TRIG_PULSE:
        log_printf("[STB]Fire //%u", static_cast<unsigned>(raw_cap_tmr_now()));
        raw_cap_flash_fire_now(1);
        break;
    case FLASH_TRIG_SENSOR: strobe_fired = strobe_fired ? 0 : 1; break;
    default: log_printf("[raw_cap] TIMER_STYLE control should not be defined in INT_TRGI type"); break;
    }
    if (strobe_irq_line_gpio != RAW_CAP_NO_GPIO)
        irq_ack(strobe_irq_line_gpio + RAW_CAP_GPIO_IRQ_BASE);
}

// The mechanical shutter's close by its hardware timer (interrupt context).
void msh_close_isr()
{
    raw_cap_lens_msh_move(MSH_MOVE_CLOSE);
    log_printf("[MSH]Close //%u", static_cast<unsigned>(raw_cap_tmr_now()));
}

void strobe_timer_isr()
{
    log_printf("[STB]Fire //%u", static_cast<unsigned>(raw_cap_tmr_now()));
    raw_cap_flash_fire_now(1);
}

// Steps 1-4 of a shot: the recorder's switches, the sensor's reflection timing, the flash
// configuration, the AE information and the strobe's interrupt.
void shot_begin(const family &f, shot &s, UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode,
                bool fetch_ae)
{
    // Comparing with 1 makes a failed command count as "off". The profiling switch and the capture
    // index must be set before the first stage call, which reads both.
    s.prof_on = rec(REC_CMD_PROF_ON) == 1;
    s.assign_rawcap = rec(REC_CMD_RAW_TO_DE) == 1;
    const int dbg = rec(REC_CMD_PROF_DEBUG);
    s.dbg = dbg > 0 ? static_cast<UW>(dbg) : 0;
    s.capture_index = capture_index;
    s.scene = scene;
    stage(s, 0);
    UB refl[8] = {};
    // The channel is cut out of word5 here because s.c still describes the shot before until
    // raw_cap_decode runs further down, and the reflection query is needed earlier.
    const UW ch = (word5 >> 8) & 0xff;
    if (sensor_more.dev_get(ch, SENSOR_DEV_REFLECTION, refl) < 0)
        memset(refl, 0, sizeof refl);
    s.reflection_type = raw_cap_reflection_type(refl[0]);
    s.no_vsync_wait = refl[1];
    s.fl = raw_cap_flash_cfg{};
    // A cleared record would name GPIO 0, a real pin number, so "no pin" is written explicitly,
    // both before the query and after a failed one.
    s.fl.gpio = RAW_CAP_NO_GPIO;
    if (raw_cap_flash_get_cfg(&s.fl) < 0) {
        s.fl = raw_cap_flash_cfg{};
        s.fl.gpio = RAW_CAP_NO_GPIO;
    }
    algo(IMG_CMD_STILL_3A_STOP);
    // A compact shot passes false and keeps the AE information already in s.ae; the strength in it
    // still decides about the flash below. Otherwise the record is cleared first, because
    // still_ae_info leaves it untouched when there is nothing to read.
    if (fetch_ae) {
        s.ae = raw_cap_ae_info{};
        still_ae_info(capture_index, &s.ae);
    }
    // A still mode of -1 means "as before": after a shot with mode 5, a following shot with -1
    // runs with 5 again. Only the very first call stores a -1 itself.
    if (!have_still_mode || still_mode != -1) {
        kept_still_mode = still_mode;
        have_still_mode = true;
    }
    // Must come after the flash configuration and the AE information, whose type, control and
    // strength decide between strobe, LED and no flash. It also rebuilds the whole context, so a
    // flag set in s.c before this point is lost.
    raw_cap_decode({.flags = flags, .scene = scene, .option = option, .word5 = word5, .still_mode = kept_still_mode,
                    .strength = s.ae.strength, .flash_type = s.fl.type, .flash_ctrl = s.fl.control},
                   &s.c);
    log_printf("[STB]Enable=%d - ae_info", static_cast<int>(s.c.strobe_on | s.c.led_on));
    if (s.c.strobe_on || s.c.led_on) {
        raw_cap_flash_init();
        UB rec_buf[32] = {};
        algo_p(IMG_CMD_STROBE_SETTINGS, 0, rec_buf);
        algo_p(IMG_CMD_MAINFLASH_SETTINGS, 0, rec_buf);
    }
    log_printf("%s[STB]type=%d, trig=%d, cntl=%d, gpio=%d", f.tag, static_cast<int>(s.fl.type),
               static_cast<int>(s.fl.trig_style), static_cast<int>(s.c.flash_ctrl), static_cast<int>(s.fl.gpio));
    // Installed once and then reused by later shots. When the installation fails the line stays
    // unset, so the next strobe shot tries again.
    if (s.c.strobe_on && s.c.flash_ctrl == FLASH_CTRL_GPIO && s.fl.gpio != RAW_CAP_NO_GPIO &&
        strobe_irq_line_gpio == RAW_CAP_NO_GPIO) {
        gpio_config_pin(s.fl.gpio, GPIO_FUNC_IN);
        if (gpio_irq_install(s.fl.gpio, IRQ_TYPE_RISING, strobe_isr) >= 0)
            strobe_irq_line_gpio = s.fl.gpio;
        else
            log_printf("[STB]GPIO(%d) interrupt not installed", static_cast<int>(s.fl.gpio));
    }
    // strobe_isr gets no shot to look at, so the trigger style is left for it in a variable of its
    // own.
    isr_trig_style = s.fl.trig_style;
}

// Step 13: the strobe's length, dropped when under 10 us.
void strobe_length(shot &s)
{
    // Set ahead of the early return, as other steps divide by it or multiply with it. The exposure
    // has to be known by now too: an LED without a pulse width stays on for the exposure time.
    // With no width table, a strength of 200 means 200 us.
    s.tpu = raw_cap_tmr_ticks_per_us();
    if (!s.c.strobe_on && !s.c.led_on)
        return;
    UW width = 0;
    if (raw_cap_flash_pulse_width(s.ae.strength, &width) < 0)
        width = s.ae.strength;   // no table: the strength is the width in us
    if (s.c.led_on)
        width = width ? width : s.exp_us;
    s.strobe_ticks = raw_cap_strobe_ticks(width, s.tpu);
    if (!s.strobe_ticks)
        s.c.strobe_on = s.c.led_on = 0;
}

// Step 14: a timed shot masks line 14 and restarts timer 3; the strobe's timers.
void strobe_arm(shot &s)
{
    raw_cap_shot_timing_begin(&s.c, s.c.strobe_on || s.c.led_on || s.c.msh_used);
    if (!s.c.strobe_on)
        return;
    if (strobe_irq_line_gpio != RAW_CAP_NO_GPIO)
        irq_enable(strobe_irq_line_gpio + RAW_CAP_GPIO_IRQ_BASE, strobe_isr);
    raw_cap_flash_set_strength(s.strobe_ticks / s.tpu, 1);
    s.strobe_predelay_ticks = sensor_delay(s, SENSOR_DLY_STROBE_PRE, 0) * s.tpu;
    raw_cap_tmr_setup(FLASH_TIMER_IDX, s.strobe_ticks / s.tpu);
}

// The DSP's still capture: {training frames, 0, out}; out 1 asks one more frame.
void dsp_still_start(const family &f, shot &s, const char *fmt)
{
    // The third word is an answer: the command may write 1 there, and one more frame is then
    // waited for before the shot goes on.
    UW req[3] = {s.training, 0, 0};
    const int r = rec_p(REC_CMD_STILL_START, req);
    if (req[2] == 1)
        wait_vcap(1);
    if (f.photo) {
        log_printf("0x4102~~ %d", r);
        // The photo mode takes the frame from the VIN once the DSP's still-capture mode reads 3.
        for (UW i = 0; i < PHOTO_MODE_POLLS && get_still_cap_mode() != STILL_CAP_MODE_PHOTO; i++)
            dly_tsk(1);
    } else {
        log_printf(fmt, r);
    }
}

void post_vin(const family &f, const shot &s)
{
    const UW nf = sensor_delay(s, SENSOR_DLY_NORMAL_FRAME, 0);
    const int hz = hal_get_audio_clock_freq();
    // The product is formed in 64 bits because it easily passes 32: 33000 times 12288000 is about
    // 405 thousand million. Without a usable clock the delay is left as it is, and the VIN
    // configuration below is still applied.
    if (hz > 0)
        iav_vin_set_dly(static_cast<UW>(static_cast<uint64_t>(nf) * static_cast<UW>(hz) / 1000));
    if (f.photo)
        log_printf("[dsc_snap %d]set_iav_still_vin_config", static_cast<int>(s.capture_index));
    set_iav_still_vin_config();
}

// The frame is exposed: the message, the exposure report and the timing log.
void exposed(shot &s, const char *fmt)
{
    if (s.assign_rawcap)
        stage(s, 2);
    // This is the moment the rest of the system learns that the frame is exposed, so callers reach
    // it only after the sensor has started and the start delay or the SSG interval has passed. The
    // report carries the capture index and the exposure in the form raw_cap_exp_report gives it.
    mw_msgmgr_post(HMSG_PHOTO_EXPOSURE_START, s.capture_index, 0);
    s.exp_report = raw_cap_exp_report(s.c, s.exp_us);
    const UW rpt[2] = {s.capture_index, s.exp_report};
    rec_p(REC_CMD_EXPO_REPORT, rpt);
    if (fmt)
        log_printf(fmt, static_cast<int>(s.ae.sh_idx), static_cast<int>(s.exp_us), static_cast<unsigned>(get_encode_pts_val()));
}

// Step 12 (before the capture for the photo family): the sensor set for the still.
void sensor_still_config(const family &f, shot &s, UW frame_after)
{
    if (f.photo)
        log_printf("[DSC]sensor_config");
    UW focal = 0;
    lens_more.focal_length(&focal);
    const int value = algo(IMG_CMD_SENSOR_VALUE);
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_FOCAL_ITEM, focal});
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_VALUE_ITEM, static_cast<UW>(value)});
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_6_ITEM, 0});
    stage(s, 9);
    // The still's own sensor mode when the capture names one (the still mode), else the mode
    // that runs: the sensor changes to it with the still's gain and shutter.
    UW mode = 0;
    raw_cap_sensor_cfg_get(s.c.sensor_ch, SENSOR_CFG_MODE, 0, &mode);
    // Only a positive still mode names a sensor mode; 0 and -1 keep the running one just queried.
    if (s.c.still_mode > 0)
        mode = static_cast<UW>(s.c.still_mode);
    sensor_set(s, SENSOR_CFG_STILL_MODE,
               {mode, static_cast<UW>(static_cast<W>(s.ae.gain_idx)), static_cast<UW>(static_cast<W>(s.ae.sh_idx))});
    // With the sensor layer's calls the setting above only hands over a mode-switch script, and
    // this step runs it. Swapped, the switch would run without the still's mode, gain and shutter.
    sensor_set(s, SENSOR_SET_MODE, {1});
    if (f.photo) {
        log_printf("SSR config, mode (%u)", static_cast<unsigned>(mode));
        log_printf("[DSC]~~~sensor_config");
    } else if (frame_after == SENSOR_FRAME_MSH) {
        dev(s, SENSOR_DEV_FRAME_MODE, SENSOR_FRAME_MSH);
        log_printf("SSG init, mode(%u)", static_cast<unsigned>(mode));
    } else {
        log_printf("SSR init, mode(%u)", static_cast<unsigned>(mode));
    }
    stage(s, 10);
    stage(s, 0xd);
    stage(s, 0xe);
}

// Steps 10 and 11: the still's IDSP and preprocessing, the wait for timer mode.
void still_setup(const family &f, shot &s, bool timer_ok)
{
    dev(s, SENSOR_DEV_STILL_INIT, 0);
    stage(s, 7);
    algo(IMG_CMD_STILL_IDSP, 1);
    stage(s, 8);
    log_printf("Set IDSP cmd");
    stage(s, 5);
    algo(IMG_CMD_STILL_PREPROC, static_cast<UW>(s.c.still_mode));
    log_printf("Set IA STILL PREPROC(%d)", static_cast<int>(s.c.still_mode));
    stage(s, 6);
    // The photo family does not use timer mode, and the callers that did not switch to it, or
    // failed to, pass false. Waiting here for them would be for a state that is not coming.
    if (f.photo || !timer_ok)
        return;
    log_printf("Start wait Timer mode Active");
    // If timer mode is not active yet, one captured frame is given for the command to arrive. The
    // outcome is only logged; the shot goes on either way.
    if (get_dsp_encode_op_mode() == TIMER_MODE_OP)
        log_printf("Timer mode activated");
    else if (sys(MW_SYS_WAIT_VCAP, 1, 5000) == -1)
        log_printf("Set Timer mode failed");
    else
        log_printf("Timer mode cmd rcv by DSP!!!");
    stage(s, 4);
}

// Puts the DSP's encoder into timer mode; false when that failed (2 frames are waited, 1 held).
bool timer_mode(shot &s, UW w0, UW w1, UW w2, bool held)
{
    const UW r[4] = {w0, w1, w2, s.c.held_vin ? TMR_MODE_HELD_VIN : 0};
    const int res = rec_p(REC_CMD_TIMER_MODE, r);
    log_printf("Set_timer_mode %d", res);
    stage(s, 3);
    // On failure the frames are let pass here, and the false result makes still_setup skip its
    // wait for timer mode.
    if (res != 0) {
        wait_vcap(held ? 1 : 2);
        return false;
    }
    return true;
}

// Steps 15-19: hold the stream, start the DSP, expose, release, back to normal frames.
int expose(const family &f, shot &s, bool first, bool compact)
{
    stage(s, 0xf);
    // The stream is held while the DSP is started and the shutter is set, so that the first frame
    // after the release already has the still's exposure and finds the DSP ready. Moving the
    // release up would lose that.
    dev(s, SENSOR_DEV_HOLD_STREAM, 0);
    stage(s, 0x10);
    log_printf("Sensor holdstream");
    stage(s, 0x11);
    // The same count is given to the DSP as frames to train on and waited for at the end of this
    // function, so both must use this one value.
    s.training = raw_cap_sensor_training(s.c.sensor_ch, s.c, s.capture_index, s.reflection_type);
    dsp_still_start(f, s, compact ? "START_STILL_CAPTURE %d" : "0x4001 %d");
    stage(s, 0x12);
    if (s.c.led_on)
        raw_cap_led_on();
    // Only a first shot lines up with the VSYNC, and only when the sensor did not say through its
    // reflection timing that this is not needed.
    if (first && !s.no_vsync_wait && static_cast<W>(wait_vcap(1)) < 0) {
        log_printf("%sRsh first: wait VSYNC ERROR!", f.tag);
        return -1;
    }
    stage(s, 0x13);
    raw_cap_tmr_setup(M_SHUTTER_EXP_TIMER_IDX, s.exp_us);
    stage(s, 0x14);
    sensor_set(s, SENSOR_SET_SHUTTER, {static_cast<UW>(static_cast<W>(s.ae.sh_idx)), SENSOR_SH_MODE_RSH});
    log_printf("Sensor sh_idx");
    stage(s, 0x15);
    // Read before the release, so that the time of the query does not add to the delay measured
    // after it.
    const UW start_dly = sensor_delay(s, SENSOR_DLY_EXP_START, 0);
    stage(s, 0x16);
    dev(s, SENSOR_DEV_RELEASE_STREAM, 0);
    stage(s, 0x17);
    // Prepares the next shot while this one is exposing: following_config loads the AE information
    // of capture_index + 1 into s.ae. The next compact shot relies on that, since it does not
    // fetch any itself.
    if (s.c.compact && s.c.flag17)
        (f.photo ? dsc_snap_following_config : raw_cap_following_config)(s.capture_index, 0);
    // Whole milliseconds only: a delay of 2700 us sleeps 2, and one under 1000 us sleeps 0.
    dly_tsk(start_dly / 1000);
    exposed(s, compact ? "Start stream, Exp %dus PTS %u" : "Set sh_idx %d Exp %dus PTS %u");
    stage(s, 0x18);
    if (dev(s, SENSOR_DEV_FRAME_MODE, SENSOR_FRAME_NORMAL) >= 0)
        post_vin(f, s);
    log_printf("Sensor nrml_frm");
    stage(s, 0x19);
    if (s.training) {
        stage(s, 0x1a);
        wait_vcap(s.training);
        log_printf("%s: After training frame %d //%u", first ? "First" : "Following", static_cast<int>(s.training),
                   static_cast<unsigned>(raw_cap_tmr_now()));
        stage(s, 0x1b);
    }
    return 0;
}

// Step 20: the strobe or the LED after the exposure.
void flash_after(shot &s)
{
    if (s.c.strobe_on) {
        log_printf("[STB]Chg OFF");
        // Charging is switched off before the strobe fires. The flash timer is started ahead of
        // the firing and waited for after it, so the function does not return before the strobe's
        // length has passed.
        flash_more.charge(0);
        raw_cap_tmr_start(FLASH_TIMER_IDX);
        raw_cap_strobe_fire(s.fl.trig_style, s.c.flash_ctrl, s.strobe_predelay_ticks);
        raw_cap_tmr_wait(FLASH_TIMER_IDX);
        if (s.c.flash_ctrl == FLASH_CTRL_GPIO) {
            // With GPIO control the interrupt handler does the firing, so the interrupt must stay
            // enabled through the training frames and the still itself: with 2 training frames, 3
            // captures are waited for before it is disabled.
            sys(MW_SYS_WAIT_VCAP, s.training + 1, 5000);
            if (strobe_irq_line_gpio != RAW_CAP_NO_GPIO)
                irq_disable(strobe_irq_line_gpio + RAW_CAP_GPIO_IRQ_BASE, strobe_isr);
            log_printf("[raw_cap] SENSOR_STROBE should be defined");
        }
    } else if (s.c.led_on) {
        // With a second argument of 0 the delay is the exposure time itself.
        raw_cap_led_off_after(raw_cap_led_delay_us(s.exp_us, 0));
    }
}

void exposure_of(shot &s)
{
    // Cleared first because the query leaves the value alone on failure; the exposure then counts
    // as 0 instead of the one from the shot before.
    s.exp_us = 0;
    raw_cap_sensor_exposure_us(s.c.sensor_ch, s.ae.sh_idx, &s.exp_us);
}

int leave(const family &, shot &s, const char *what, int result)
{
    raw_cap_shot_timing_end(&s.c);
    log_printf("%s", what);
    stage(s, 1);
    return result;
}

// The first shot, rolling or mechanical shutter.
int first_shot(const family &f, bool msh, UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb ob)
{
    shot &s = of(f);
    // Starts from a cleared record, so no delays, flow or timer flags of an earlier capture leak
    // in. The kept still mode, the strobe line and the hooks live outside the record and survive.
    s = shot{};
    shot_begin(f, s, flags, scene, idx, option, word5, still_mode, true);
    if (msh)
        log_printf("%smsh first: Start %d", f.tag, static_cast<int>(idx));
    else if (f.photo)
        log_printf("[DSC] Rsh first: Start %d", static_cast<int>(idx));
    const char *left = msh ? (f.photo ? "Dsc msh first: leave" : "Msh first: leave")
                           : (f.photo ? "Dsc rsh first: leave" : "Rsh first: leave");
    // The shutter must be in standby and the iris at its index before anything is exposed. This
    // also notes whether there is an iris, which following_config reads later.
    if (msh && raw_cap_msh_first_prepare(s.ae.iris_idx, &s.iris_present) != 0) {
        log_printf("%sshot aborted: the mechanical shutter or the iris is not ready", f.tag);
        return leave(f, s, left, -1);
    }
    // A picture from memory needs no exposure, so the sensor, flash and shutter steps below are
    // skipped. The memory capture runs while the arguments are evaluated, that is, before leave
    // logs the end, and its result becomes the shot's.
    if (s.c.from_memory)
        return leave(f, s, left, f.photo ? dsc_snap_mem(s.c.wait_frame) : snap_mem(s.c.wait_frame));
    stage(s, 0x1e);
    algo(IMG_CMD_STILL_CAPTURE_IDX, idx);
    stage(s, 0x1f);
    if (s.ae.proc_mode == STILL_PROC_HISO) {
        // Only the HISO process asks the callback, and the answer is kept, so following shots that
        // pass -1 go on with it.
        s.c.still_mode = raw_cap_ob_still_mode(s.c.still_mode, ob);
        kept_still_mode = s.c.still_mode;
    }
    stage(s, 0x21);
    still_proc_mode(f, s.ae.proc_mode);
    rec(REC_CMD_PP_KIND, raw_cap_pp_kind(s.ae.proc_mode));
    stage(s, 0x22);
    if (s.c.wait_frame)
        sys(MW_SYS_WAIT_VDSP, 1, 100);
    exposure_of(s);
    bool timer_ok = true;
    // The families differ in order: the photo sensor is set before the still's IDSP and
    // preprocessing, the video sensor after them, once the DSP has been put into timer mode and
    // waited for.
    if (f.photo) {
        sensor_still_config(f, s, SENSOR_FRAME_STILL);
    } else {
        dev(s, SENSOR_DEV_FRAME_MODE, SENSOR_FRAME_STILL);
        stage(s, 2);
        // Held means that the DSP is still encoding video while the VIN is kept; a failed switch
        // to timer mode then waits for one frame instead of two.
        const bool held = msh && s.c.held_vin && get_dsp_encode_op_mode() == DSP_ENCODE_VIDEO;
        timer_ok = timer_mode(s, 3, 1, 1, held);
        if (timer_ok && msh && s.c.held_vin)
            rec(REC_CMD_WAIT_TIMER_MODE);
    }
    still_setup(f, s, timer_ok);
    if (!f.photo)
        sensor_still_config(f, s, msh ? SENSOR_FRAME_MSH : SENSOR_FRAME_STILL);
    if (msh) {
        const int thr = rec(REC_CMD_MSH_HOLD_THRESHOLD);
        // A short exposure without flash does not need the mechanical shutter: with a threshold of
        // 1000 us, 500 us falls back to the rolling path below. A threshold of zero or a failed
        // query keeps the shutter. This must be decided before strobe_arm, which looks at msh_used
        // to choose whether the shot is timed.
        if (!s.c.strobe_on && !s.c.led_on && thr > 0 && s.exp_us < static_cast<UW>(thr)) {
            s.c.msh_used = 0;
            log_printf("[MSH]Disable - msh_hlt_thrd");
        }
    }
    strobe_length(s);
    strobe_arm(s);
    if (msh && s.c.msh_used) {
        s.msh = raw_cap_msh_timing{};
        s.msh.exp = s.exp_us;
        // Without the lens's delays the shutter counts as immediate: a delay of 0 is below any
        // exposure other than zero, so the choice below ends in flow 1.
        if (lens_more.mshutter_delay(s.ae.iris_idx, &s.msh.msh_dly, &s.msh.min_msh) < 0)
            s.msh.msh_dly = s.msh.min_msh = 0;
        raw_cap_sensor_msh_delays(s.c.sensor_ch, &s.msh);
        s.flow = last_flow = raw_cap_exp_dly_flow_choose(s.msh);
        // The shutter is the lens driver's (type 3); no GPIO-driven shutter needs the SSG delay.
        if (s.c.held_vin && s.flow <= 3) {
            // The hardware timer takes its period from the software timer that the chosen flow
            // loaded, plus 1 so that it is never zero. Flow 4 opens none and closes the shutter
            // directly.
            const int closing = s.flow == 3 ? SENSOR_START_TIMER_IDX : M_SHUTTER_TIMER_IDX;
            s.msh_timer_open = msh_hwtmr_open(MSH_HWTMR_SHUTTER, raw_cap_tmr_get(closing)->us + 1, msh_close_isr) == 0;
        }
        stage(s, 0xf);
        // As in expose, the stream is held before the DSP starts. Here the exposure is not started
        // by a release but by the still-expose command inside the exposure flow, which also times
        // the shutter.
        dev(s, SENSOR_DEV_HOLD_STREAM, 0);
        log_printf("Sensor holdstream");
        s.training = raw_cap_sensor_training(s.c.sensor_ch, s.c, idx, s.reflection_type);
        dsp_still_start(f, s, "0x4001 %d");
        if (s.c.led_on)
            raw_cap_led_on();
        (f.photo ? dsc_snap_exp_dly_flow : raw_cap_exp_dly_flow)(s.flow);
        return leave(f, s, left, 0);
    }
    if (expose(f, s, true, false) != 0)
        return leave(f, s, left, 0);
    flash_after(s);
    return leave(f, s, left, 0);
}

// A following shot, rolling shutter.
int following_shot(const family &f, UW flags, UW scene, UW idx, UW option, UW word5, W still_mode)
{
    shot &s = of(f);
    const raw_cap_ae_info prev_ae = s.ae;
    const raw_cap_msh_timing prev_msh = s.msh;
    const int prev_flow = s.flow;
    raw_cap_tmr_begin();
    const bool compact = (option & RAW_CAP_OPT_COMPACT) != 0;
    // A compact shot does not fetch AE information: it uses what following_config stored while the
    // shot before it was exposing.
    shot_begin(f, s, flags, scene, idx, option, word5, still_mode, !compact);
    if (compact)
        s.ae = prev_ae;
    s.msh = prev_msh;
    s.flow = prev_flow;
    // Masked and noted only after shot_begin, because raw_cap_decode clears the whole context;
    // noted earlier, the mark would be gone and raw_cap_shot_timing_end would leave the line
    // masked.
    irq_mask(RAW_CAP_TIMER3_LINE);
    s.c.line14_masked = 1;
    exposure_of(s);
    if (compact) {
        log_printf("%sRsh following_compact: start %d", f.tag, static_cast<int>(idx));
        algo(IMG_CMD_STILL_CAPTURE_IDX, idx);
        algo(IMG_CMD_STILL_PREPROC, static_cast<UW>(s.c.still_mode));
        log_printf("Set IA STILL PREPROC %d", static_cast<int>(s.c.still_mode));
    } else {
        log_printf("%sRsh following: start %d", f.tag, static_cast<int>(idx));
        if (f.photo)
            sensor_still_config(f, s, SENSOR_FRAME_STILL);
        // No wait for timer mode: a following shot does not switch the DSP, it goes on in the mode
        // the first shot set. The sensor's place before or after this step is the same as in
        // first_shot.
        still_setup(f, s, false);
        if (!f.photo)
            sensor_still_config(f, s, SENSOR_FRAME_STILL);
    }
    strobe_length(s);
    // The strobe is prepared here and not through strobe_arm, since the timer has been restarted
    // and the line masked already.
    if (s.c.strobe_on) {
        raw_cap_flash_set_strength(s.strobe_ticks / s.tpu, 1);
        s.strobe_predelay_ticks = sensor_delay(s, SENSOR_DLY_STROBE_PRE, 0) * s.tpu;
        raw_cap_tmr_setup(FLASH_TIMER_IDX, s.strobe_ticks / s.tpu);
    }
    expose(f, s, false, compact);
    flash_after(s);
    raw_cap_shot_timing_end(&s.c);
    log_printf("Following: leave");
    stage(s, 1);
    return 0;
}

// A following shot, mechanical shutter.
int msh_following_shot(const family &f, UW flags, UW scene, UW idx, UW option, UW word5, W still_mode)
{
    shot &s = of(f);
    int state = 0;
    struct poll {
        int *state;
    } p{&state};
    auto ready = [](void *ctx) {
        raw_cap_msh_status st{};
        if (raw_cap_lens_msh_status(&st) < 0)
            return true;
        *static_cast<poll *>(ctx)->state = st.state;
        // Only the ready state counts here, unlike in shutter_ready for a first shot, which
        // accepts the idle state too.
        return st.state == MSH_STATE_READY;
    };
    if (raw_cap_wait_ready(ready, &p, "Following: M_sh(%d) not ready wait 1ms more!!", &state, "[MSH]Shutter") != 0) {
        log_printf("Msh following: leave");
        return -1;
    }
    raw_cap_lens_msh_move(MSH_MOVE_STANDBY);
    log_printf("[MSH]STDBY");
    // A call without the following flag is refused before the family's record is touched, so the
    // state left by the last good shot stays as it was.
    if (!(flags & RAW_CAP_F_FOLLOWING)) {
        log_printf("Msh following: Wrong capture mode!");
        return -1;
    }
    const raw_cap_msh_timing prev_msh = s.msh;
    const raw_cap_ae_info prev_ae = s.ae;
    const bool compact = (option & RAW_CAP_OPT_COMPACT) != 0;
    raw_cap_tmr_begin();
    s.count_prev = s.count_base;
    s.count_base = raw_cap_tmr_now();
    shot_begin(f, s, flags, scene, idx, option, word5, still_mode, !compact);
    if (compact)
        s.ae = prev_ae;
    irq_mask(RAW_CAP_TIMER3_LINE);
    s.c.line14_masked = 1;
    exposure_of(s);
    if (!compact) {
        still_setup(f, s, false);
        sensor_still_config(f, s, SENSOR_FRAME_MSH);
    } else {
        algo(IMG_CMD_STILL_CAPTURE_IDX, idx);
    }
    strobe_length(s);
    s.msh = prev_msh;
    s.msh.exp = s.exp_us;
    if (lens_more.mshutter_delay(s.ae.iris_idx, &s.msh.msh_dly, &s.msh.min_msh) < 0)
        s.msh = prev_msh;
    raw_cap_sensor_msh_delays(s.c.sensor_ch, &s.msh);
    s.flow = last_flow = raw_cap_exp_dly_flow_choose(s.msh);
    // The close command comes before the stream is held and the DSP started, when the caller asks
    // for it in word5.
    if (word5 & W5_CLOSE_SHUTTER) {
        raw_cap_lens_msh_move(MSH_MOVE_CLOSE);
        log_printf("[MSH]Close");
    }
    if (s.c.strobe_on) {
        log_printf("[STB]Chg OFF");
        flash_more.charge(0);
    }
    dev(s, SENSOR_DEV_HOLD_STREAM, 0);
    s.training = raw_cap_sensor_training(s.c.sensor_ch, s.c, idx, s.reflection_type);
    dsp_still_start(f, s, "0x4001 %d");
    if (s.c.led_on)
        raw_cap_led_on();
    (f.photo ? dsc_snap_exp_dly_flow : raw_cap_exp_dly_flow)(s.flow);
    raw_cap_shot_timing_end(&s.c);
    log_printf("Msh following: leave");
    return 0;
}

void mark(const shot &s, const char *what)
{
    if (s.dbg)
        log_printf("%s //%u", what, static_cast<unsigned>(raw_cap_tmr_now()));
}

int exp_dly_flow(const family &f, int flow)
{
    shot &s = of(f);
    if (flow < 1 || flow > 4) {
        log_printf("%sWrong exp_dly_flow(%d)", f.tag, flow);
        return -1;
    }
    // Flows 1 and 2 start the sensor first and close the shutter during or after the exposure;
    // flows 3 and 4 command the shutter first and let the sensor start late. Both halves rely on
    // the timers that raw_cap_exp_dly_flow_choose loaded for the same flow, so a flow that differs
    // from the chosen one would wait on the wrong lengths.
    log_printf(f.photo ? "Dsc msh exp_dly_flow(%d) Start" : "Exp_dly_flow(%d) Start", flow);
    const UW ssg_cmd = s.c.strobe_on ? SENSOR_EXPOSE_STROBE : SENSOR_EXPOSE_PLAIN;
    auto ssg = [&] {
        dev(s, SENSOR_DEV_STILL_EXPOSE, ssg_cmd);
        log_printf("Set SSG //%u", static_cast<unsigned>(raw_cap_tmr_now()));
    };
    auto close_shutter = [&] {
        // With the hardware timer open, this only starts it, and msh_close_isr moves the blades
        // when it runs out. Otherwise the shutter moves at once, so the caller must already have
        // waited for the right moment.
        if (s.c.held_vin && s.msh_timer_open) {
            msh_hwtmr_enable(MSH_HWTMR_SHUTTER);
            return;
        }
        raw_cap_lens_msh_move(MSH_MOVE_CLOSE);
        log_printf("[MSH]SWTMR_Close //%u", static_cast<unsigned>(raw_cap_tmr_now()));
    };
    if (flow <= 2) {
        ssg();
        raw_cap_tmr_start(SENSOR_SPARE_INTERVAL_IDX);
        // Flow 2 starts the shutter timer together with the SSG interval, as its length includes
        // ssg; flow 1 chains it after the interval further down. With exp 10000, ssg 2000 and a
        // shutter delay of 11000, the close goes out 1000 us after the SSG, while the interval
        // still runs.
        if (flow == 2)
            raw_cap_tmr_chain(M_SHUTTER_TIMER_IDX, SENSOR_SPARE_INTERVAL_IDX), raw_cap_tmr_start(M_SHUTTER_TIMER_IDX);
        raw_cap_tmr_wait(SENSOR_SPARE_INTERVAL_IDX);
        mark(s, "<<sensor_spare_interval");
        exposed(s, nullptr);
        // Chained to the SSG interval and not simply started, so that the time spent in exposed on
        // messages and reports does not lengthen the exposure.
        raw_cap_tmr_chain(M_SHUTTER_EXP_TIMER_IDX, SENSOR_SPARE_INTERVAL_IDX);
        if (flow == 1)
            raw_cap_tmr_chain(M_SHUTTER_TIMER_IDX, SENSOR_SPARE_INTERVAL_IDX);
        mark(s, ">>m_shutter_t");
        // Only a software-timed strobe is fired from here; under GPIO or hardware-timer control an
        // interrupt handler fires it.
        if (s.c.strobe_on && s.c.flash_ctrl == FLASH_CTRL_SWTMR) {
            raw_cap_tmr_start(FLASH_TIMER_IDX);
            raw_cap_strobe_fire(s.fl.trig_style, s.c.flash_ctrl, s.strobe_predelay_ticks);
        }
        // With the hardware timer open there is nothing to wait for: close_shutter has to start
        // that timer now, and its period already covers the delay.
        if (!(s.c.held_vin && s.msh_timer_open))
            raw_cap_tmr_wait(M_SHUTTER_TIMER_IDX);
        close_shutter();
    } else {
        // The shutter is slower than exposure and SSG: it is told to close first, and the sensor
        // starts so that the exposure ends as the blades meet.
        close_shutter();
        raw_cap_tmr_start(SENSOR_START_TIMER_IDX);
        raw_cap_tmr_wait(SENSOR_START_TIMER_IDX);
        mark(s, "<<sensor_start_t");
        // Flow 4 also waits for the readout time that the choice took off the start timer. With
        // exp 10000, ssg 2000, ro 5000 and a shutter delay of 20000, the waits are 3000 + 5000,
        // and ssg and the exposure bring the sum to 20000, when the shutter has closed. Flow 3
        // with 15000 needs only 3000 + 2000 + 10000.
        if (flow == 4) {
            raw_cap_tmr_chain(SENSOR_SSG_EXEC_DELAY_IDX, SENSOR_START_TIMER_IDX);
            raw_cap_tmr_wait(SENSOR_SSG_EXEC_DELAY_IDX);
            mark(s, "<<sensor_ssg_exec_delay");
        }
        ssg();
        raw_cap_tmr_start(SENSOR_SPARE_INTERVAL_IDX);
        raw_cap_tmr_wait(SENSOR_SPARE_INTERVAL_IDX);
        mark(s, "<<sensor_spare_interval");
        exposed(s, nullptr);
        raw_cap_tmr_chain(M_SHUTTER_EXP_TIMER_IDX, SENSOR_SPARE_INTERVAL_IDX);
        if (s.c.strobe_on && s.c.flash_ctrl == FLASH_CTRL_SWTMR) {
            raw_cap_tmr_start(FLASH_TIMER_IDX);
            raw_cap_strobe_fire(s.fl.trig_style, s.c.flash_ctrl, s.strobe_predelay_ticks);
        }
    }
    // All four flows meet here: nothing below may run before the exposure is over, as it closes
    // the timers, switches the LED off and disables the strobe's interrupt.
    raw_cap_tmr_wait(M_SHUTTER_EXP_TIMER_IDX);
    log_printf("<<m_shutter_exp_t //%u", static_cast<unsigned>(raw_cap_tmr_now()));
    log_printf("End of Exp //%u", static_cast<unsigned>(raw_cap_tmr_now()));
    // The timer may have been opened by first_shot or, for a following shot, by following_config.
    // Clearing the flag keeps it from being closed twice and makes the next flow close the shutter
    // directly unless a new timer is opened.
    if (s.msh_timer_open) {
        msh_hwtmr_close(MSH_HWTMR_SHUTTER);
        s.msh_timer_open = false;
    }
    if (s.c.held_vin && s.c.flag17)
        rec_sh_lag_mark(CAP_A_READOUT_END, sensor_delay(s, SENSOR_DLY_READOUT_TIME, 0));
    if (s.c.led_on)
        raw_cap_led_off_after(raw_cap_led_delay_us(s.exp_us, 0));
    if (strobe_irq_line_gpio != RAW_CAP_NO_GPIO)
        irq_disable(strobe_irq_line_gpio + RAW_CAP_GPIO_IRQ_BASE, strobe_isr);
    if (s.strobe_timer_open) {
        msh_hwtmr_close(MSH_HWTMR_STROBE);
        s.strobe_timer_open = false;
    }
    return 0;
}

int following_config(const family &f, UW ae_idx, UW flags)
{
    shot &s = of(f);
    log_printf(f.photo ? "[DSC] following: sensor configuration(ae_idx=%d)" : "Following: sensor config(ae_idx=%u)",
               static_cast<int>(ae_idx));
    // With bit 1 of the flags and a held VIN, only the VIN buffer and the sensor's frame mode
    // change; no AE information is loaded and no timer is opened.
    if ((flags & 2u) && s.c.held_vin) {
        iav_vin_cfg_use_buf1();
        return dev(s, SENSOR_DEV_FRAME_MODE, s.c.msh_used ? SENSOR_FRAME_MSH : SENSOR_FRAME_STILL);
    }
    raw_cap_ae_info ae = s.ae;
    // The configuration is for the shot after ae_idx: index 0 loads the exposure of capture 1. The
    // copy starts as the current AE information, so when there is none for that index the current
    // values are used again.
    still_ae_info(ae_idx + 1, &ae);
    s.ae = ae;
    UW focal = 0;
    lens_more.focal_length(&focal);
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_FOCAL_ITEM, focal});
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_VALUE_ITEM, static_cast<UW>(algo(IMG_CMD_SENSOR_VALUE))});
    sensor_set(s, SENSOR_CFG_AUX, {SENSOR_AUX_6_ITEM, flags & 1u});
    const UW shm = s.c.msh_used ? SENSOR_SH_MODE_MSH : SENSOR_SH_MODE_RSH;
    sensor_set(s, SENSOR_SET_GAIN, {static_cast<UW>(static_cast<W>(ae.gain_idx))});
    sensor_set(s, SENSOR_SET_SHUTTER, {static_cast<UW>(static_cast<W>(ae.sh_idx)), shm});
    log_printf("Following: config %d %d %d", static_cast<int>(ae.sh_idx), static_cast<int>(ae.gain_idx),
               static_cast<int>(ae.iris_idx));
    if (s.c.held_vin) {
        set_iav_still_vin_config();
        // The iris is moved only if raw_cap_msh_first_prepare found one; a negative index means
        // there is nothing to set.
        if (s.iris_present && ae.iris_idx >= 0)
            raw_cap_lens_iris_set(ae.iris_idx);
    }
    if (s.c.msh_used) {
        // Works on a copy, so that the next shot's exposure and sensor delays do not change the
        // record of the current one, which may still be exposing. If the exposure query fails, the
        // copy keeps the current exposure.
        raw_cap_msh_timing t = s.msh;
        UW e = 0;
        if (raw_cap_sensor_exposure_us(s.c.sensor_ch, ae.sh_idx, &e) == 0)
            t.exp = e;
        raw_cap_sensor_msh_delays(s.c.sensor_ch, &t);
        s.msh_timer_open = raw_cap_following_msh_timer(t, msh_close_isr) == 0;
        // The strobe gets a hardware timer only under hardware control. raw_cap_decode turns
        // software control into hardware control for a mechanical shutter, so a software-timed
        // flash ends up here too.
        if (s.c.strobe_on && s.c.flash_ctrl == FLASH_CTRL_HWTMR)
            s.strobe_timer_open = raw_cap_following_flash_timer(s.fl.trig_style, t.ssg, t.exp,
                                                                sensor_delay(s, SENSOR_DLY_STROBE_PRE, 0),
                                                                strobe_timer_isr) == 0;
    }
    return 0;
}

// ---- post-processing hooks ------------------------------------------------------------------------

// The hooks go to the AV and photo pipes, whose handles the system keeps as callback words 101
// and 102 (each the address of the handle).
constexpr UW PP_PIPE_WORDS[PIPES] = {101, 102};
// Kept apart from -1: -2 means the hook has yet to be registered and will be, -1 that the recorder
// refused it.
constexpr W PP_UNREGISTERED = -2;

struct pp_hook {
    W pp;
    UW kind;
    rec_postproc_fn fn;
    const char *fail;
    W id[PIPES];     // the recorder's identifier on each pipe, -1 unusable, -2 not registered yet
    W pipe[PIPES];   // the pipe handle it was registered on
};
// The pipes call a raw function with their picture record: the hook gets the current raw's
// descriptor made from it (its buffer, pitch, height, and the packing code's compression bit).
template <int (*F)(raw_cap_raw_desc *)>
int from_record(UW record, UW)
{
    // An empty record is passed on as null, which the hook functions answer with -1.
    if (!record)
        return F(nullptr);
    const rec_postproc_picture &p = *reinterpret_cast<const rec_postproc_picture *>(static_cast<uintptr_t>(record));
    raw_cap_raw_desc d{};
    // The picture number is limited to the table's last entry: 5 reads entry 5, 40 reads entry 31.
    // The descriptor lives on the stack, so it is valid only while the hook runs.
    d.raw_addr = p.pic_table[p.cur_pic < 32 ? p.cur_pic : 31];
    d.pitch = p.pitch, d.height = p.height;
    // Bit 2 of the packing code: code 4 or 6 gives 1, code 3 gives 0.
    d.compressed = static_cast<UH>(p.code >> 2 & 1);
    return F(&d);
}

pp_hook hooks[] = {
    {RAW_CAP_PP_HISO, 15, from_record<raw_cap_hiso_pp>, "raw_cap_hiso_postproc_config fail!", {-2, -2}, {0, 0}},
    {RAW_CAP_PP_LISO, 15, from_record<raw_cap_liso_pp>, "raw_cap_liso_postproc_config fail!", {-2, -2}, {0, 0}},
    {RAW_CAP_PP_RAAA, 1, from_record<raw_cap_raaa_pp>, "raw_cap_raaa_postproc_config fail!", {-2, -2}, {0, 0}},
    {RAW_CAP_PP_MISO, 15, from_record<raw_cap_miso_pp>, "raw_cap_miso_postproc_config fail!", {-2, -2}, {0, 0}},
    {RAW_CAP_PP_HDR, 14, from_record<raw_cap_hdr_pp>, "raw_cap_hdr_postproc_config fail!", {-2, -2}, {0, 0}},
};

W pp_pipe(UW i)
{
    // The handle is read anew at each call because the pipe may have been made again since. No
    // callback word gives -1, which raw_cap_pp_set skips just like a handle of zero.
    const INT *h = static_cast<const INT *>(mw_get_sys_callback(PP_PIPE_WORDS[i]));
    return h ? static_cast<W>(*h) : -1;
}

pp_hook *hook_of(W pp)
{
    for (pp_hook &h : hooks)
        if (h.pp == pp)
            return &h;
    return nullptr;
}

void pp_log(const char *tag, const raw_cap_raw_desc *d)
{
    log_printf("[%s]: src_raw_addr:0x%x pitch:%d, height:%d, compr %d", tag, static_cast<unsigned>(d->raw_addr),
               static_cast<int>(d->pitch), static_cast<int>(d->height), static_cast<int>(d->compressed));
}

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

UB raaa_state;

bool hdr_scene(UW scene) { return scene == 4 || scene == 0x6a || scene == 0x6f; }

}  // namespace

extern "C" int raw_cap_hiso_pp(raw_cap_raw_desc *d)
{
    if (!d)
        return -1;
    pp_log("HISO_PP", d);
    // The four commands run in this order on the same descriptor, and the result of the last is
    // what the pipe gets.
    VQP_sensor_img_cmd(SIMG_CMD_HISO_PP_A, 0, u(d));
    VQP_sensor_img_cmd(SIMG_CMD_HISO_PP_B, 0, u(d));
    VQP_sensor_img_cmd(SIMG_CMD_HISO_PP_C, 0, u(d));
    return VQP_sensor_img_cmd(SIMG_CMD_HISO_PP_D, 0, u(d));
}

extern "C" int raw_cap_liso_pp(raw_cap_raw_desc *d)
{
    if (!d)
        return -1;
    pp_log("LISO_PP", d);
    VQP_sensor_img_cmd(SIMG_CMD_LISO_PP_A, 0, u(d));
    return VQP_sensor_img_cmd(SIMG_CMD_LISO_PP_B, 0, u(d));
}

extern "C" int raw_cap_miso_pp(raw_cap_raw_desc *d)
{
    if (!d)
        return -1;
    pp_log("MISO_PP", d);
    VQP_sensor_img_cmd(SIMG_CMD_MISO_PP_A, 0, u(d));
    return VQP_sensor_img_cmd(SIMG_CMD_MISO_PP_B, 0, u(d));
}

extern "C" int raw_cap_raaa_pp(raw_cap_raw_desc *d)
{
    if (!d)
        return -1;
    pp_log("RAAA_PP", d);
    return VQP_img_algo_cmd(IMG_CMD_RAW_3A, u(d), 0);
}

extern "C" int raw_cap_hdr_pp(raw_cap_raw_desc *d)
{
    if (!d)
        return -1;
    pp_log("HDR_PP", d);
    return VQP_img_algo_cmd(IMG_CMD_HDR_RAW, u(d), 0);
}

// Switches one hook on or off on both pipes and registers it first where needed, even for
// switching off. It returns 0 only if at least one pipe exists and none refused: with the AV pipe
// accepting and no photo pipe the result is 0, with the photo pipe refusing it is -1, and with no
// pipe at all it is -1.
int raw_cap_pp_set(W pp, bool on, UW trigger)
{
    pp_hook *h = hook_of(pp);
    if (!h) {
        log_printf("Unknown postproc mode(%d)", static_cast<int>(pp));
        return -1;
    }
    int r = -1;
    bool refused = false;
    for (UW i = 0; i < PIPES; i++) {
        const W pipe = pp_pipe(i);
        if (pipe <= 0)
            continue;
        // An identifier belongs to the pipe handle it was given for. When the handle changes, the
        // old identifier is dropped and the hook registered again.
        if (h->pipe[i] != pipe) {
            h->pipe[i] = pipe;
            h->id[i] = PP_UNREGISTERED;
        }
        if (h->id[i] == PP_UNREGISTERED) {
            const rec_postproc_reg reg = {h->fn, h->kind};
            h->id[i] = VQP_recorder_cmd(REC_CMD_POSTPROC_REGISTER, static_cast<UW>(pipe), u(&reg));
            if (h->id[i] < 0) {
                log_printf("%s", h->fail);
                // A refused registration is remembered, so it is not asked for again at each shot;
                // a new pipe handle or raw_cap_shot_reset opens the way to another try.
                h->id[i] = -1;
            }
        }
        if (h->id[i] < 0) {
            refused = true;
            continue;
        }
        const rec_postproc_enable e = {h->id[i], on ? trigger : POSTPROC_OFF, h->kind};
        if (VQP_recorder_cmd(REC_CMD_POSTPROC_ENABLE, static_cast<UW>(pipe), u(&e)) < 0)
            refused = true;
        else if (r < 0)
            r = 0;
    }
    return refused ? -1 : r;
}

namespace {

int still_proc_mode(const family &f, W mode)
{
    const shot &s = of(f);
    log_printf("raw_cap_config_still_proc_mode: (%d)", static_cast<int>(mode));
    // The capture's flag, the scene and the process mode can each rule RAAA out. These tests only
    // switch it off; whether it is on is then read back from the image algorithm, and that answer
    // drives the recorder byte and the hook.
    const bool raaa_off = !s.c.raaa_allowed || s.c.no_raaa_scene || mode == 0 || mode == 1 || mode == 8;
    if (raaa_off) {
        log_printf("Disable RAAA mode!!!!");
        algo(IMG_CMD_RAW_3A_OFF);
    }
    raaa_state = algo(IMG_CMD_RAW_3A_STATE) > 0 ? 1 : 0;
    log_printf(raaa_state ? "[raw_cap] raaa_mode is enable" : "[raw_cap] raaa_mode is disable");
    rec(REC_CMD_CFG_BYTE, raaa_state);
    int r = 0;
    if (raw_cap_pp_set(RAW_CAP_PP_RAAA, raaa_state != 0, 2) < 0)
        r = -1;
    // HDR follows the scene (the image algorithm's mode 4, 0x6a or 0x6f).
    if (raw_cap_pp_set(RAW_CAP_PP_HDR, hdr_scene(s.scene), 2) < 0)
        r = -1;
    // In the photo family the LISO, HISO and MISO hooks are left alone.
    if (f.photo)
        return r;
    // The trigger is 4 only when the capture allows RAAA, reports no exposure, has flag17 clear
    // and the algorithm says RAAA is off; otherwise it is 2.
    const UW trig = s.c.raaa_allowed && !s.c.report_exp && !s.c.flag17 && !raaa_state ? 4 : 2;
    const W on = mode == STILL_PROC_LISO ? RAW_CAP_PP_LISO : mode == STILL_PROC_HISO ? RAW_CAP_PP_HISO
                                          : mode == STILL_PROC_MISO                ? RAW_CAP_PP_MISO : 0;
    // All three are set each time, so the hook of the mode before is switched off when another
    // mode, or none of the three, is chosen.
    for (W pp : {RAW_CAP_PP_LISO, RAW_CAP_PP_HISO, RAW_CAP_PP_MISO})
        if (raw_cap_pp_set(pp, pp == on, trig) < 0)
            r = -1;
    return r;
}

}  // namespace

extern "C" {
int raw_cap_rsh_first(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb ob)
{
    return first_shot(VIDEO, false, flags, scene, idx, option, word5, still_mode, ob);
}
int raw_cap_msh_first(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb ob)
{
    return first_shot(VIDEO, true, flags, scene, idx, option, word5, still_mode, ob);
}
int raw_cap_rsh_following(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb)
{
    return following_shot(VIDEO, flags, scene, idx, option, word5, still_mode);
}
int raw_cap_msh_following(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb)
{
    return msh_following_shot(VIDEO, flags, scene, idx, option, word5, still_mode);
}
int dsc_snap_rsh_first(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb ob)
{
    return first_shot(PHOTO, false, flags, scene, idx, option, word5, still_mode, ob);
}
int dsc_snap_msh_first(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb ob)
{
    return first_shot(PHOTO, true, flags, scene, idx, option, word5, still_mode, ob);
}
int dsc_snap_rsh_following(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb)
{
    return following_shot(PHOTO, flags, scene, idx, option, word5, still_mode);
}
int dsc_snap_msh_following(UW flags, UW scene, UW idx, UW option, UW word5, W still_mode, raw_cap_ob_cb)
{
    return msh_following_shot(PHOTO, flags, scene, idx, option, word5, still_mode);
}
int raw_cap_following_config(UW ae_idx, UW flags) { return following_config(VIDEO, ae_idx, flags); }
int dsc_snap_following_config(UW ae_idx, UW flags) { return following_config(PHOTO, ae_idx, flags); }
int raw_cap_exp_dly_flow(int flow) { return exp_dly_flow(VIDEO, flow); }
int dsc_snap_exp_dly_flow(int flow) { return exp_dly_flow(PHOTO, flow); }
int raw_cap_config_still_proc_mode(W mode) { return still_proc_mode(VIDEO, mode); }
}

namespace {

int mem_capture(const family &f, UW wait)
{
    shot &s = of(f);
    log_printf(f.photo ? "Dsc snap_mem: Start" : "snap_mem: Start");
    algo(IMG_CMD_STILL_3A_STOP);
    if (wait)
        sys(MW_SYS_WAIT_VDSP, 1, 100);
    // Only the video family goes into timer mode. The switch reads the held-VIN flag and the
    // profiling marks from the family's record, so it follows the settings of the last shot begun.
    if (!f.photo)
        timer_mode(s, 0, 1, 1, false);
    rec(REC_CMD_SNAP_MEM_PREP);
    // Nothing is exposed for a picture from memory, so the report carries index 0 and exposure 0.
    const UW rpt[2] = {0, 0};
    rec_p(REC_CMD_EXPO_REPORT, rpt);
    const int r = rec(REC_CMD_MEM_ENCODE);
    log_printf("0x4002 %d", r);
    return r;
}

int video_still(const family &f, UW wait)
{
    // There is no shot_begin here: the channel, the capture index, the still mode and the shutter
    // and strobe flags are those the family's record holds from its last shot.
    shot &s = of(f);
    log_printf("%sSnap_video: start interface(%d) msh(%d)", f.tag, static_cast<int>(s.c.sensor_ch),
               static_cast<int>(s.c.msh_used));
    algo(IMG_CMD_STILL_3A_STOP);
    algo(IMG_CMD_STILL_CAPTURE_IDX, s.capture_index);
    // Process mode 0 switches RAAA off and, for the video family, the LISO, HISO and MISO hooks.
    still_proc_mode(f, 0);
    rec(REC_CMD_PP_KIND, PP_KIND_NONE);
    UB info[64] = {};
    VQP_sensor_img_cmd(SIMG_CMD_VIDEO_INFO, 0, u(info));
    algo(IMG_CMD_STILL_PREPROC, static_cast<UW>(s.c.still_mode), 1);
    raw_cap_shot_timing_begin(&s.c, s.c.msh_used || s.c.strobe_on);
    if (wait)
        sys(MW_SYS_WAIT_VDSP, 1, 100);
    if (f.photo) {
        // Polls for at most 5000 rounds of 1 ms and then goes on whether or not the mode was
        // reached; the timer-mode wait in the other branch is bounded in the same way.
        for (UW i = 0; i < PHOTO_MODE_POLLS && get_still_cap_mode() != STILL_CAP_MODE_PHOTO; i++)
            dly_tsk(1);
    } else {
        timer_mode(s, 0, 1, 0, false);
        log_printf("Wait TIMR_MODE take effect Start");
        for (UW i = 0; i < PHOTO_MODE_POLLS && get_dsp_encode_op_mode() != TIMER_MODE_OP; i++)
            dly_tsk(1);
        log_printf("Wait TIMR_MODE take effect End");
    }
    rec(REC_CMD_SNAP_VIDEO);
    algo(IMG_CMD_VIDEO_STILL_PREP);
    // The stream is held, and one captured frame passes before the DSP is switched over. The still
    // switch is on only around the still's start, and the stream is released after it has been
    // switched off again.
    dev(s, SENSOR_DEV_HOLD_STREAM, 0);
    wait_vcap(1);
    VQP_sensor_img_cmd(SIMG_CMD_STILL_SWITCH, 1, 0);
    // The record may still hold the count of an earlier shot, and dsp_still_start would ask the
    // DSP for that many training frames.
    s.training = 0;
    dsp_still_start(f, s, "0x4001 %d");
    VQP_sensor_img_cmd(SIMG_CMD_STILL_SWITCH, 0, 0);
    const UW rpt[2] = {0, 0};
    rec_p(REC_CMD_EXPO_REPORT, rpt);
    dev(s, SENSOR_DEV_RELEASE_STREAM, 0);
    mw_msgmgr_post(HMSG_PHOTO_EXPOSURE_START, 0, 0);
    raw_cap_shot_timing_end(&s.c);
    return 0;
}

}  // namespace

extern "C" {
int snap_mem(UW wait) { return mem_capture(VIDEO, wait); }
int dsc_snap_mem(UW wait) { return mem_capture(PHOTO, wait); }
int raw_cap_snap_video(UW wait) { return video_still(VIDEO, wait); }
int dsc_snap_video(UW wait) { return video_still(PHOTO, wait); }
}

void raw_cap_shot_reset(void)
{
    // Returns the shots' own state to its start values. The registered flash, lens and sensor
    // operations stay. Since the strobe line and the hooks' identifiers are forgotten, the next
    // strobe shot under GPIO control installs the interrupt again and the next raw_cap_pp_set
    // registers its hook again.
    S[0] = S[1] = shot{};
    kept_still_mode = -1;
    have_still_mode = false;
    strobe_irq_line_gpio = RAW_CAP_NO_GPIO;
    strobe_fired = 0;
    last_flow = 0;
    for (pp_hook &h : hooks)
        for (UW i = 0; i < PIPES; i++)
            h.id[i] = PP_UNREGISTERED, h.pipe[i] = 0;
}

// The flow last chosen by either family; shots that do not use the mechanical shutter leave it
// unchanged, and it is 0 until one has.
int raw_cap_last_flow(void) { return last_flow; }
