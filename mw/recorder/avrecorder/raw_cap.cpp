// Raw capture's decisions for a shot (see raw_cap.h).
#include <core/print.h>
#include <peripheral/irq.h>

#include "recorder/raw_cap.h"
#include "recorder/recorder.h"
#include "recorder/still_tmr.h"

UW raw_cap_exposure_us(int sh_idx, UW value)
{
    return value >> (sh_idx < RAW_CAP_SHIFT_INDEX ? RAW_CAP_SHIFT_LOW : RAW_CAP_SHIFT_HIGH);
}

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
    if (t.msh_dly < t.exp + t.ssg) {
        raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, t.ssg);
        raw_cap_tmr_setup(M_SHUTTER_TIMER_IDX, t.ssg + t.exp - t.msh_dly);
        return 2;
    }
    const bool before_readout = t.msh_dly < t.exp + t.ssg + t.ro;
    raw_cap_tmr_setup(SENSOR_START_TIMER_IDX, t.msh_dly - (t.ssg + t.exp + (before_readout ? 0 : t.ro)));
    raw_cap_tmr_setup(SENSOR_SSG_EXEC_DELAY_IDX, t.ro);
    raw_cap_tmr_setup(SENSOR_SPARE_INTERVAL_IDX, t.ssg);
    return before_readout ? 3 : 4;
}

UW raw_cap_strobe_ticks(UW width_us, UW ticks_per_us)
{
    if (width_us < RAW_CAP_STROBE_MIN_US) {
        log_printf("[STB]Disable - flash time(%uus)", static_cast<unsigned>(width_us));
        return 0;
    }
    return width_us * ticks_per_us;
}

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

UW raw_cap_training_fallback(UB reflection_type, bool msh_used) { return reflection_type != 3 && msh_used ? 1 : 0; }

UW raw_cap_exp_report(const raw_cap_ctx &c, UW exposure_us)
{
    if (!c.report_exp)
        return 0;
    return c.compact ? RAW_CAP_COMPACT_EXP_REPORT : exposure_us / 1000;
}

void raw_cap_shot_timing_begin(raw_cap_ctx *c, bool timed)
{
    if (!timed)
        return;
    irq_mask(RAW_CAP_TIMER3_LINE);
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

void raw_cap_flash_register(const raw_cap_flash_ops *ops) { flash = ops ? ops : &flash_none; }

int raw_cap_strobe_fire(UB trigger_style, UB control, UW predelay_ticks)
{
    int r = 0;
    if (control != FLASH_CTRL_SWTMR) {
        // The GPIO interrupt or the hardware timer fires this strobe.
    } else if (trigger_style == FLASH_TRIG_TIMED || trigger_style == FLASH_TRIG_PULSE) {
        const UW start = raw_cap_tmr_now();
        const UW tpu = raw_cap_tmr_ticks_per_us();
        if (predelay_ticks > RAW_CAP_PREDELAY_SLEEP_TICKS && predelay_ticks / tpu > RAW_CAP_TMR_SLEEP_US)
            dly_tsk(predelay_ticks / tpu / 1000u);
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
