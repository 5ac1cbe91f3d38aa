// Raw capture's decisions for a shot (see raw_cap.h).
#include <core/print.h>
#include <peripheral/irq.h>

#include "recorder/raw_cap.h"
#include "recorder/recorder.h"
#include "recorder/still_tmr.h"

// Below RAW_CAP_SHIFT_INDEX the value counts 1/512 us, from that index on 1/32 us, so value must
// have been read for this same sh_idx. Under a low index 512000 gives 1000 us; under a high one
// 32000 gives the same 1000 us. The fraction is cut off.
UW raw_cap_exposure_us(int sh_idx, UW value)
{
    return value >> (sh_idx < RAW_CAP_SHIFT_INDEX ? RAW_CAP_SHIFT_LOW : RAW_CAP_SHIFT_HIGH);
}

// Picks the order of steps for a mechanical shutter by comparing its delay with the end of the
// exposure, and loads the timers which that order uses; exp_dly_flow in raw_cap_shot.cpp plays the
// returned flow. With exp 10000, ssg 2000 and ro 5000, a delay of 4000 gives flow 1 (shutter timer
// 6000), 11000 gives flow 2 (shutter timer 1000), 15000 gives flow 3 (sensor start 3000) and 20000
// gives flow 4 (sensor start 3000, then the readout's 5000).
int raw_cap_exp_dly_flow_choose(const raw_cap_msh_timing &t)
{
    log_printf("Get_dly Exp %d SSG %d Msh %d Min_msh %d", static_cast<int>(t.exp), static_cast<int>(t.ssg),
               static_cast<int>(t.msh_dly), static_cast<int>(t.min_msh));
    if (!t.known) {
        // Without the sensor's delays: the shutter closes after the exposure, or the sensor
        // starts late enough for a slow shutter.
        if (t.msh_dly < t.exp) {
            raw_cap_tmr_setup(M_SHUTTER_TIMER_IDX, t.exp - t.msh_dly);
            return 1;
        }
        raw_cap_tmr_setup(SENSOR_START_TIMER_IDX, t.msh_dly - t.exp);
        return 4;
    }
    if (t.msh_dly < t.exp) {
        raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, t.ssg);
        raw_cap_tmr_setup(M_SHUTTER_TIMER_IDX, t.exp - t.msh_dly);
        return 1;
    }
    // In flow 1 the shutter timer counts from the end of the SSG interval; here it runs beside
    // that interval, so its length includes ssg.
    if (t.msh_dly < t.exp + t.ssg) {
        raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, t.ssg);
        raw_cap_tmr_setup(M_SHUTTER_TIMER_IDX, t.ssg + t.exp - t.msh_dly);
        return 2;
    }
    const bool before_readout = t.msh_dly < t.exp + t.ssg + t.ro;
    // As long as the sums fit 32 bits, this unsigned subtraction stays at zero or above: the tests
    // before it leave msh_dly at ssg + exp or more, and ro comes off only when msh_dly covers it
    // as well.
    raw_cap_tmr_setup(SENSOR_START_TIMER_IDX, t.msh_dly - (t.ssg + t.exp + (before_readout ? 0 : t.ro)));
    raw_cap_tmr_setup(SENSOR_SSG_EXEC_DELAY_IDX, t.ro);
    raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, t.ssg);
    return before_readout ? 3 : 4;
}

// Zero means "no strobe": the caller then drops the strobe and the LED for the shot. A width of
// exactly RAW_CAP_STROBE_MIN_US still fires.
UW raw_cap_strobe_ticks(UW width_us, UW ticks_per_us)
{
    if (width_us < RAW_CAP_STROBE_MIN_US) {
        log_printf("[STB]Disable - flash time(%uus)", static_cast<unsigned>(width_us));
        return 0;
    }
    return width_us * ticks_per_us;
}

// The larger of e1 and e2 / 512, plus e2 / 1024: e1 1000 with e2 1024000 gives 1000 + 2000 = 3000.
// With e2 0 the result is just e1.
UW raw_cap_led_delay_us(UW e1, UW e2)
{
    const UW half = e2 / 512;
    return e2 / 1024 + (e1 > half ? e1 : half);
}

W raw_cap_ob_still_mode(W still_mode, raw_cap_ob_cb cb)
{
    if (!cb)
        return still_mode;
    W m = still_mode;
    // The callback writes to a copy, and what it writes is taken over when still_mode is -1, that
    // is, when no mode was set.
    cb(&m);
    if (m == still_mode || still_mode == -1)
        return m;
    log_printf("[OB] Still mode change %u->%u", static_cast<unsigned>(still_mode), static_cast<unsigned>(m));
    return still_mode;
}

UW raw_cap_pp_kind(W still_proc_mode)
{
    switch (still_proc_mode) {
    case STILL_PROC_LISO: return PP_KIND_LISO;
    case STILL_PROC_HISO: return PP_KIND_HISO;
    case STILL_PROC_MISO: return PP_KIND_MISO;
    default: return PP_KIND_NONE;
    }
}

namespace {

bool no_raaa(UW scene)
{
    switch (scene) {
    case 4: case 8: case 0x67: case 0x68: case 0x6a: case 0x6f: return true;
    default: return false;
    }
}

// Gives 0 or 1 instead of the masked word, because a mask above bit 7 would be lost when the
// result is narrowed to UB.
UB bit(UW w, UW mask) { return (w & mask) ? 1 : 0; }

}  // namespace

void raw_cap_decode(const raw_cap_args &a, raw_cap_ctx *c)
{
    *c = raw_cap_ctx{};
    c->is_following = bit(a.flags, RAW_CAP_F_FOLLOWING);
    c->from_memory = bit(a.flags, RAW_CAP_F_FROM_MEMORY);
    c->msh_used = bit(a.flags, RAW_CAP_F_MSH);
    c->report_exp = bit(a.flags, RAW_CAP_F_REPORT_EXP);
    c->raaa_allowed = bit(a.flags, RAW_CAP_F_RAAA);
    c->flag17 = bit(a.flags, RAW_CAP_F_17);
    c->scene_6e = a.scene == RAW_CAP_SCENE_6E;
    c->scene_78 = a.scene >= RAW_CAP_SCENE_78_FIRST && a.scene <= RAW_CAP_SCENE_78_LAST;
    c->no_raaa_scene = no_raaa(a.scene);
    c->compact = bit(a.option, RAW_CAP_OPT_COMPACT);
    c->held_vin = bit(a.option, RAW_CAP_OPT_HELD_VIN);
    c->wait_frame = bit(a.word5, RAW_CAP_W5_WAIT_FRAME);
    // Bits 8 to 15 of word5 are the sensor channel.
    c->sensor_ch = static_cast<UB>(a.word5 >> 8);
    c->still_mode = a.still_mode;
    c->strobe_on = a.strength != 0;
    // An LED flash is switched on and off around the exposure instead of strobed.
    if (c->strobe_on && a.flash_type == FLASH_TYPE_LED) {
        c->led_on = 1;
        c->strobe_on = 0;
    }
    // A mechanical shutter times the strobe on the hardware timer, never by software.
    c->flash_ctrl = c->msh_used && a.flash_ctrl == FLASH_CTRL_SWTMR ? FLASH_CTRL_HWTMR : a.flash_ctrl;
}

UB raw_cap_reflection_type(UW sensor_type) { return sensor_type == 0 ? 3 : 1; }

// Used when the sensor gives no training count: one frame for a mechanical shutter, unless the
// reflection type is 3, which raw_cap_reflection_type gives for sensor type 0.
UW raw_cap_training_fallback(UB reflection_type, bool msh_used) { return reflection_type != 3 && msh_used ? 1 : 0; }

UW raw_cap_exp_report(const raw_cap_ctx &c, UW exposure_us)
{
    if (!c.report_exp)
        return 0;
    // Whole milliseconds: 1500 us is reported as 1, and anything under 1000 us as 0.
    return c.compact ? RAW_CAP_COMPACT_EXP_REPORT : exposure_us / 1000;
}

void raw_cap_shot_timing_begin(raw_cap_ctx *c, bool timed)
{
    if (!timed)
        return;
    irq_mask(RAW_CAP_TIMER3_LINE);
    // Remembers that this shot masked the line, so that raw_cap_shot_timing_end can be called on
    // every way out and unmasks only what was masked, once.
    c->line14_masked = 1;
    raw_cap_tmr_begin();
}

void raw_cap_shot_timing_end(raw_cap_ctx *c)
{
    if (!c->line14_masked)
        return;
    irq_unmask(RAW_CAP_TIMER3_LINE);
    c->line14_masked = 0;
}

namespace {

int fire_none(int) { return rec_not_built("flash_fire"); }
int led_none(int) { return rec_not_built("flash_set_led_flash"); }
constexpr raw_cap_flash_ops flash_none = {.fire = fire_none, .set_led = led_none};
const raw_cap_flash_ops *flash = &flash_none;

}  // namespace

// The table is kept by address, so it must outlive its use, and both members must be set, since
// the calls go through them unchecked. Null brings the defaults back.
void raw_cap_flash_register(const raw_cap_flash_ops *ops) { flash = ops ? ops : &flash_none; }

int raw_cap_strobe_fire(UB trigger_style, UB control, UW predelay_ticks)
{
    int r = 0;
    if (control != FLASH_CTRL_SWTMR) {
        // The GPIO interrupt or the hardware timer fires this strobe.
    } else if (trigger_style == FLASH_TRIG_TIMED || trigger_style == FLASH_TRIG_PULSE) {
        const UW start = raw_cap_tmr_now();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        // A long predelay sleeps its whole milliseconds first and leaves the rest to the loop
        // below, which spins: 25400 us would sleep 25 ms and spin for about 400 us.
        if (predelay_ticks > RAW_CAP_PREDELAY_SLEEP_TICKS && predelay_ticks / tpu > RAW_CAP_TMR_SLEEP_US)
            dly_tsk(predelay_ticks / tpu / 1000u);
        // This suits a counter that runs down: with start 5000 and a predelay of 300 it spins
        // until the counter reaches 4700. The signed difference keeps the test right when the
        // counter wraps past zero.
        while (static_cast<W>(raw_cap_tmr_now() - (start - predelay_ticks)) > 0) {
        }
        if (trigger_style == FLASH_TRIG_PULSE) {
            log_printf("[STB]Fire //%u", static_cast<unsigned>(raw_cap_tmr_now()));
            r = flash->fire(1);
        }
    } else {
        log_printf("[raw_cap] Wrong flash controlled method %d %d", static_cast<int>(trigger_style), static_cast<int>(control));
        r = -1;
    }
    log_printf("After strobe");
    return r;
}

int raw_cap_flash_fire_now(int on) { return flash->fire(on); }

int raw_cap_flash_led(int on) { return flash->set_led(on); }

int raw_cap_led_on(void)
{
    log_printf("[STB]LED on");
    return flash->set_led(1);
}

int raw_cap_led_off_after(UW delay_us)
{
    log_printf("[STB]LED dly %d", static_cast<int>(delay_us));
    dly_tsk(delay_us / 1000u);
    log_printf("[STB]LED off");
    return flash->set_led(0);
}

namespace {

int caps_none(UB *) { return rec_not_built("lens_get_info"); }
int msh_status_none(raw_cap_msh_status *) { return rec_not_built("lens_get_mshutter_status"); }
int msh_move_none(int) { return rec_not_built("lens_mshutter_move"); }
int iris_status_none(raw_cap_iris_status *) { return rec_not_built("lens_get_iris_status"); }
int iris_set_none(H) { return rec_not_built("lens_iris_set_index"); }
constexpr raw_cap_lens_ops lens_none = {
    .capabilities = caps_none,
    .mshutter_status = msh_status_none,
    .mshutter_move = msh_move_none,
    .iris_status = iris_status_none,
    .iris_set_index = iris_set_none,
};
const raw_cap_lens_ops *lens = &lens_none;

// The polls' states: the last answer, and whether the driver failed (then the wait stops).
struct poll_state {
    int value;
    bool failed;
};

bool shutter_ready(void *p)
{
    poll_state &s = *static_cast<poll_state *>(p);
    raw_cap_msh_status st{};
    // A driver failure also answers true, to end the wait at once; the caller therefore has to
    // look at failed as well as at the wait's result.
    if (lens->mshutter_status(&st) < 0) {
        s.failed = true;
        return true;
    }
    s.value = st.state;
    return st.state == MSH_STATE_READY || st.state == MSH_STATE_IDLE;
}

bool iris_stopped(void *p)
{
    poll_state &s = *static_cast<poll_state *>(p);
    raw_cap_iris_status st{};
    if (lens->iris_status(&st) < 0) {
        s.failed = true;
        return true;
    }
    s.value = st.moving;
    return st.moving == 0;
}

}  // namespace

void raw_cap_lens_register(const raw_cap_lens_ops *ops) { lens = ops ? ops : &lens_none; }

int raw_cap_lens_msh_status(raw_cap_msh_status *out) { return lens->mshutter_status(out); }

int raw_cap_lens_msh_move(int state) { return lens->mshutter_move(state); }

int raw_cap_lens_iris_set(H index) { return lens->iris_set_index(index); }

int raw_cap_msh_first_prepare(H iris_index, UW *iris_present)
{
    poll_state s{};
    if (raw_cap_wait_ready(shutter_ready, &s, "First: M_sh(%d) not ready wait 1ms more!!", &s.value, "[MSH]Shutter") != 0 ||
        s.failed)
        return -1;
    if (lens->mshutter_move(MSH_MOVE_STANDBY) < 0)
        return -1;
    log_printf("[MSH]STDBY");
    UB caps = 0;
    if (lens->capabilities(&caps) < 0)
        return -1;
    *iris_present = (caps & (LENS_CAP_IRIS_A | LENS_CAP_IRIS_B)) ? 1 : 0;
    if (!*iris_present)
        return 0;
    // Clears the shutter's last answer, so that the iris wait starts with its own value and
    // failure mark.
    s = poll_state{};
    if (raw_cap_wait_ready(iris_stopped, &s, "First: Aperture(%d) not Stop wait 1ms more!!", &s.value, "[MSH]Iris") != 0 ||
        s.failed)
        return -1;
    return lens->iris_set_index(iris_index) < 0 ? -1 : 0;
}

// Time from the start of the SSG to the shutter's close command, or zero when the delays are
// unknown or the shutter is slower than the whole frame. With exp 10000, ssg 2000 and ro 5000, a
// delay of 4000 gives 8000, 13000 gives 1000 and 20000 gives 0.
UW raw_cap_vmsh_wait_us(const raw_cap_msh_timing &t)
{
    if (!t.known)
        return 0;
    if (t.msh_dly < t.exp + t.ssg)
        return t.ssg + t.exp - t.msh_dly;
    if (t.msh_dly < t.exp + t.ssg + t.ro)
        return t.msh_dly - (t.ssg + t.exp);
    return 0;
}

namespace {

// The timer's period: a wait of 40 us or less would wrap below zero (a period of about 71
// minutes); it becomes the shortest one.
UW early(UW wait_us) { return wait_us > RAW_CAP_VMSH_EARLY_US + 1 ? wait_us - RAW_CAP_VMSH_EARLY_US : 1; }

}  // namespace

int raw_cap_following_msh_timer(const raw_cap_msh_timing &t, msh_hwtmr_fn close_fn)
{
    const UW wait = raw_cap_vmsh_wait_us(t);
    log_printf("[CONFIG] vmsh_wait => %uus", static_cast<unsigned>(wait));
    return msh_hwtmr_open(MSH_HWTMR_SHUTTER, early(wait), close_fn);
}

UW raw_cap_mainflash_wait_us(UB trigger_style, UW ssg, UW exp, UW strobe_dly)
{
    if (trigger_style != FLASH_TRIG_PULSE)
        return ssg + strobe_dly;
    // A pulse is fired early by its own delay so that it lands at the end of the exposure: ssg
    // 2000, exp 10000 and delay 500 give 11500. A delay longer than both gives 0, not a wrapped
    // value.
    return strobe_dly <= ssg + exp ? ssg + exp - strobe_dly : 0;
}

int raw_cap_following_flash_timer(UB trigger_style, UW ssg, UW exp, UW strobe_dly, msh_hwtmr_fn fire_fn)
{
    const UW wait = raw_cap_mainflash_wait_us(trigger_style, ssg, exp, strobe_dly);
    log_printf("[CONFIG] mainflash_wait => %uus", static_cast<unsigned>(wait));
    return msh_hwtmr_open(MSH_HWTMR_STROBE, wait ? wait : 1, fire_fn);
}

namespace {

const raw_cap_sensor_ops *sensor = &raw_cap_sensor_layer;

}  // namespace

void raw_cap_sensor_register(const raw_cap_sensor_ops *ops) { sensor = ops ? ops : raw_cap_sensor_layer_ops(); }

int raw_cap_sensor_dev_set(UW channel, UW cmd, UW value)
{
    // A registered table may leave dev_set null and gets the sensor layer's; cfg_get has no such
    // fallback and must be set.
    return sensor->dev_set ? sensor->dev_set(channel, cmd, value) : raw_cap_sensor_layer_ops()->dev_set(channel, cmd, value);
}

int raw_cap_sensor_frame_timing(UW channel, raw_cap_frame_timing *out)
{
    // The record's address goes through the query's 32-bit out word (ILP32).
    return sensor->cfg_get(channel, SENSOR_CFG_TIMING, 0, reinterpret_cast<UW *>(out));
}

int raw_cap_sensor_cfg_get(UW channel, UW cmd, UW in, UW *out) { return sensor->cfg_get(channel, cmd, in, out); }

int raw_cap_sensor_delay(UW channel, UW index, UW *us) { return sensor->cfg_get(channel, SENSOR_CFG_DELAY, index, us); }

int raw_cap_sensor_exposure_us(UW channel, int sh_idx, UW *us)
{
    UW value = 0;
    if (sensor->cfg_get(channel, SENSOR_CFG_EXPOSURE, static_cast<UW>(sh_idx), &value) < 0)
        return -1;
    *us = raw_cap_exposure_us(sh_idx, value);
    return 0;
}

void raw_cap_sensor_msh_delays(UW channel, raw_cap_msh_timing *t)
{
    UW ssg = 0, ro = 0;
    // Both delays are needed: if either query fails, known is cleared and both become zero, which
    // sends raw_cap_exp_dly_flow_choose down its branch without delays. The exposure and the
    // shutter's own delays in t are left alone.
    t->known = sensor->cfg_get(channel, SENSOR_CFG_DELAY, SENSOR_DLY_SSG, &ssg) >= 0 &&
               sensor->cfg_get(channel, SENSOR_CFG_DELAY, SENSOR_DLY_READOUT, &ro) >= 0;
    t->ssg = t->known ? ssg : 0;
    t->ro = t->known ? ro : 0;
}

UW raw_cap_sensor_training(UW channel, const raw_cap_ctx &c, UW capture_index, UB reflection_type)
{
    UW frames = 0;
    const UW index = c.scene_6e ? 0 : capture_index;
    if (sensor->cfg_get(channel, SENSOR_CFG_TRAINING, index, &frames) < 0)
        return raw_cap_training_fallback(reflection_type, c.msh_used);
    return frames;
}
