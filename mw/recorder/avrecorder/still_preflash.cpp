// Pre-flash (see still_preflash.h).
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <peripheral/irq.h>

#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "recorder/recorder.h"
#include "recorder/still_preflash.h"
#include "recorder/still_tmr.h"

namespace {

int aaa_once_none() { return rec_not_built("img_aaa_process_stat_once"); }
int (*aaa_once)(void) = aaa_once_none;
bool extra_delay;

struct state {
    bool ready, timers_ready;
    UW dump;
    UW tpu;
    raw_cap_flash_cfg fl;
    preflash_predict pred;
    preflash_info info;
    preflash_ae_cfg ae;
    UW sensor_ch;
};
state P;
preflash_tmr T[PREFLASH_TMR_ENTRIES];

const char *const names[PREFLASH_TMR_ENTRIES] = {
    "PREFLASH_DELAY_IDX", "PREFLASH_STRENGTH_IDX", "PREFLASH_CHG_IDX", "TIMER_3", "TIMER_4", "TIMER_5", "TIMER_6", "TIMER_7",
};

constexpr TMO WAIT_MS = 5000;
constexpr UW ASPECT_CLASS_A = 1, ASPECT_CLASS_B = 2;
constexpr UW ASPECT_A[] = {0x403, 0x1009, 0x302, 0x101};
constexpr UB PRE_TRIG_TIMED = 0, PRE_TRIG_SENSOR = 1;
constexpr UB CTRL_SOFTWARE = 0, CTRL_GPIO = 1, CTRL_SENSOR = 2;
constexpr UB TRIG_REF_BEFORE = 1, TRIG_REF_AFTER = 2;

UW now() { return raw_cap_tmr_now(); }

void tmr_setup(int i, UW us)
{
    T[i].ticks = us * P.tpu;
    log_printf("[TMR]Setup %s=%dus tc %u", names[i], static_cast<int>(us), static_cast<unsigned>(T[i].ticks));
}
void tmr_mark(int i) { T[i].start = now(); }
void tmr_wait(int i) { raw_cap_tmr_spin_until(T[i].start - T[i].ticks); }

int wait_dsp() { return VQP_system_cmd(MW_SYS_WAIT_VDSP, 1, WAIT_MS); }
int wait_frames(UW n) { return n ? VQP_system_cmd(MW_SYS_WAIT_VCAP, n, WAIT_MS) : 0; }

void measure(const char *what)
{
    log_printf("%s //%u", what, static_cast<unsigned>(now()));
    if (P.dump)
        rec_preflash_dump_ae_stat();
    aaa_once();
}

UW width_of(const preflash_info &i)
{
    if (i.unit == 1)
        return i.strength;   // already microseconds: the driver's table is not asked
    UW us = 0;
    return raw_cap_flash_pulse_width(i.strength, &us) < 0 ? 0 : us;
}

void led(int on)
{
    raw_cap_flash_led(on);
}

bool is_led() { return P.fl.type == FLASH_TYPE_LED; }

void pulse()
{
    if (is_led()) {
        raw_cap_flash_trigger_off();
        led(1);
        tmr_wait(PREFLASH_DELAY_IDX);
    } else {
        rec_preflash_fire(P.info.delay_us, width_of(P.info));
    }
}

// The timers and the strength for the pulse of the current information record.
void arm(bool query)
{
    const UW width = width_of(P.info);
    tmr_setup(PREFLASH_DELAY_IDX, P.info.delay_us);
    const bool margin = !query || P.fl.control_style == CTRL_GPIO;
    tmr_setup(PREFLASH_STRENGTH_IDX, width + (margin ? PREFLASH_STRENGTH_MARGIN_US : 0));
    tmr_setup(PREFLASH_CHG_IDX, P.info.charge_us);
    rec_preflash_config(P.info.strength, P.info.unit);
}

bool fetch_info()
{
    P.info = preflash_info{};
    return VQP_img_algo_cmd(IMG_CMD_PREFLASH_INFO, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&P.info))) >= 0;
}

void run(bool query, UW dump)
{
    const char *name = query ? "P_STB_query" : "P_STB_const";
    log_printf("%s: start!", name);
    P.dump = dump;
    if (rec_preflash_predict() < 0) {
        log_printf("%s: init fail", name);
        irq_unmask(RAW_CAP_TIMER3_LINE);
    }
    chg_pri(TSK_SELF, PREFLASH_TASK_PRI);
    fetch_info();
    tmr_setup(PREFLASH_CHG_IDX, P.info.charge_us);
    log_printf("[P_STB]Info enable %d stg %d luma %d dly %d chg %d", static_cast<int>(P.info.enable),
               static_cast<int>(P.info.strength), static_cast<int>(P.info.luma), static_cast<int>(P.info.delay_us),
               static_cast<int>(P.info.charge_us));
    if (P.info.enable && P.pred.count) {
        arm(query);
        if (is_led())
            led(1);
        wait_dsp();
        const UW luma = P.info.luma ? P.info.luma : 1;
        if (P.pred.trig_style == TRIG_REF_BEFORE) {
            // A reference frame without flash.
            if (luma == 1) {
                wait_frames(1);
                measure("[P_STB]Trig 3A_blank");
            } else {
                wait_frames(query ? luma : luma - 1);
                measure("[P_STB]Trig 3A_blank_h");
            }
        }
        for (UW i = 0; i < P.pred.count; i++) {
            if (query && i > 0) {
                if (!fetch_info() || !P.info.enable)
                    break;
                arm(true);
            }
            wait_dsp();
            tmr_mark(PREFLASH_DELAY_IDX);
            log_printf("[P_STB]>>PREFLASH_DELAY //%u", static_cast<unsigned>(T[PREFLASH_DELAY_IDX].start));
            pulse();
            if (query && extra_delay)
                dly_tsk(1);
            log_printf(query ? "[P_STB]Count %d" : "[P_STB]count %d", static_cast<int>(i + 1));
            wait_frames(luma == 1 ? 1 : luma - 1);
            measure("[P_STB]Trig 3A");
            if (query && P.info.charge_us) {
                raw_cap_flash_trigger_off();
                if (is_led())
                    led(0);
                tmr_mark(PREFLASH_CHG_IDX);
                log_printf("[P_STB]Chg start //%u", static_cast<unsigned>(now()));
                tmr_wait(PREFLASH_CHG_IDX);
                log_printf("[P_STB]Chg end //%u", static_cast<unsigned>(now()));
                if (is_led())
                    led(1);
            }
        }
        if (P.pred.trig_style == TRIG_REF_AFTER) {
            if (luma == 1) {
                wait_dsp();
                log_printf("[P_STB]>>PREFLASH_DELAY //%u", static_cast<unsigned>(now()));
                wait_frames(1);
                measure("[P_STB]Trig 3A_blank_t");
            } else {
                wait_frames(luma - 1);
                measure("[P_STB]Trig 3A_blank_t");
            }
        }
        if (is_led())
            led(0);
    }
    chg_pri(TSK_SELF, PREFLASH_TASK_PRI_AFTER);
    log_printf(query ? "P_STB_query : Leave" : "P_STB_const : Leave");
    irq_unmask(RAW_CAP_TIMER3_LINE);
}

UW aspect_class(UW aspect)
{
    for (UW a : ASPECT_A)
        if (a == aspect)
            return ASPECT_CLASS_A;
    return ASPECT_CLASS_B;
}

}  // namespace

void rec_preflash_aaa_register(int (*fn)(void)) { aaa_once = fn ? fn : aaa_once_none; }
void rec_preflash_set_extra_delay(bool on) { extra_delay = on; }

void rec_preflash_reset(void)
{
    P = state{};
    memset(T, 0, sizeof T);
}

const preflash_tmr *rec_preflash_tmr(int index)
{
    return index >= 0 && index < PREFLASH_TMR_ENTRIES ? &T[index] : nullptr;
}

UW rec_preflash_strobe_delay(UW active, UW total, UW line_ns, UW exposure_us, bool *warned)
{
    const UW rows_time = static_cast<UW>(static_cast<uint64_t>(active) * line_ns / 1000);
    const UW blank_time = total > active ? static_cast<UW>(static_cast<uint64_t>(line_ns) * (total - active) / 1000) : 0;
    UW delay = rows_time + blank_time;
    UW extra = 0;
    *warned = delay + blank_time < exposure_us;
    if (*warned)
        log_printf("[REC_PREFLASH]Warning!! Exposure length is larger than one frame!! Set stb_dly as full frame");
    else
        extra = delay + blank_time - exposure_us;
    if (delay < extra)
        delay = rows_time / 2 + extra;
    return delay;
}

extern "C" int rec_preflash_predict(void)
{
    if (!P.ready) {
        rec_preflash_reset();
        P.ready = true;
    }
    raw_cap_flash_init();
    P.fl = raw_cap_flash_cfg{};
    if (raw_cap_flash_get_cfg(&P.fl) < 0)
        P.fl = raw_cap_flash_cfg{};
    if (P.fl.type > FLASH_TYPE_LED) {
        log_printf("[P_STB]Wrong type(%d)", static_cast<int>(P.fl.type));
        return -1;
    }
    P.pred = preflash_predict{};
    if (VQP_img_algo_cmd(IMG_CMD_PREFLASH_PREDICT, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&P.pred))) == -1) {
        log_printf("[P_STB]Predict info fail");
        return -1;
    }
    log_printf("[P_STB]Predict %d %d %d %d 0x%X 0x%X 0x%X", static_cast<int>(P.pred.value), static_cast<int>(P.pred.count),
               static_cast<int>(P.pred.sh_idx), static_cast<int>(P.pred.gain_idx), static_cast<unsigned>(P.pred.iris_idx & 0xffff),
               static_cast<unsigned>(P.pred.trig_style), static_cast<unsigned>(P.pred.extra));
    P.tpu = raw_cap_tmr_ticks_per_us();
    irq_mask(RAW_CAP_TIMER3_LINE);
    raw_cap_tmr_begin();
    if (!P.timers_ready) {
        memset(T, 0, sizeof T);
        P.timers_ready = true;
        tmr_setup(PREFLASH_DELAY_IDX, RAW_CAP_FLASH_DFLT_US);
        tmr_mark(PREFLASH_DELAY_IDX);
        tmr_wait(PREFLASH_DELAY_IDX);
    }
    if (P.pred.iris_idx >= 0)
        raw_cap_lens_iris_set(P.pred.iris_idx);
    if (P.pred.gain_idx >= 0) {
        const UW g = static_cast<UW>(P.pred.gain_idx);
        raw_cap_sensor_set(P.sensor_ch, SENSOR_SET_GAIN, &g, 1);
    }
    if (P.pred.sh_idx >= 0) {
        const UW sh[2] = {static_cast<UW>(P.pred.sh_idx), 1};
        raw_cap_sensor_set(P.sensor_ch, SENSOR_SET_SHUTTER, sh, 2);
    }
    P.ae = preflash_ae_cfg{};
    if (VQP_img_algo_cmd(IMG_CMD_PREFLASH_AE_CFG, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&P.ae))) == -1)
        return -1;
    raw_cap_frame_timing ft{};
    raw_cap_sensor_frame_timing(P.sensor_ch, &ft);
    UW aspect = 0;
    raw_cap_sensor_cfg_get(P.sensor_ch, SENSOR_CFG_STATUS, 0, &aspect);
    UW value = 0;
    const UW sh = P.pred.sh_idx >= 0 ? static_cast<UW>(P.pred.sh_idx) : 0;
    raw_cap_sensor_cfg_get(P.sensor_ch, SENSOR_CFG_EXPOSURE, sh, &value);
    bool warned = false;
    const UW delay = rec_preflash_strobe_delay(ft.active_lines, ft.frame_lines, ft.line_ns, value >> RAW_CAP_SHIFT_LOW, &warned);
    const preflash_timing t = {1, P.ae.value, aspect_class(aspect), P.pred.value, delay};
    VQP_img_algo_cmd(IMG_CMD_PREFLASH_TIMING, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&t)));
    return 0;
}

extern "C" void P_STB_const(UW dump) { run(false, dump); }
extern "C" void P_STB_query(UW dump) { run(true, dump); }

extern "C" void rec_preflash_fire(UW, UW)
{
    if (P.fl.pre_trig_style != PRE_TRIG_TIMED) {
        if (P.fl.pre_trig_style == PRE_TRIG_SENSOR)
            log_printf("[P_STB]Should not support sensor trig type in preflash!!");
        else
            log_printf("[P_STB]Invalid preflash_trig_style(%d)", static_cast<int>(P.fl.pre_trig_style));
        tmr_wait(PREFLASH_DELAY_IDX);
        return;
    }
    tmr_wait(PREFLASH_DELAY_IDX);
    log_printf("<<PREFLASH_DELAY ctrl %d //%u", static_cast<int>(P.fl.control_style), static_cast<unsigned>(now()));
    raw_cap_flash_trigger_off();
    switch (P.fl.control_style) {
    case CTRL_SOFTWARE:
        log_printf("[P_STB]flash_gpio should be defined (%d)", static_cast<int>(P.fl.control_style));
        break;
    case CTRL_GPIO:
        log_printf("[P_STB]On //%u", static_cast<unsigned>(now()));
        tmr_mark(PREFLASH_STRENGTH_IDX);
        log_printf(">>PREFLASH_STRENGTH //%u", static_cast<unsigned>(T[PREFLASH_STRENGTH_IDX].start));
        raw_cap_flash_fire_now(1);
        tmr_wait(PREFLASH_STRENGTH_IDX);
        raw_cap_flash_fire_now(0);
        log_printf("<<PREFLASH_STRENGTH //%u", static_cast<unsigned>(now()));
        break;
    default:
        log_printf("[P_STB]Invalid preflash_control_style(%d)", static_cast<int>(P.fl.control_style));
        tmr_wait(PREFLASH_DELAY_IDX);
        break;
    }
}

extern "C" void rec_preflash_config(UW strength, UW unit)
{
    log_printf("[P_STB]Config type %d stg %d unit %d", static_cast<int>(P.fl.control_style), static_cast<int>(strength),
               static_cast<int>(unit));
    raw_cap_flash_trigger_off();
    switch (P.fl.control_style) {
    case CTRL_SOFTWARE:
    case CTRL_GPIO:
        if (unit <= 1)
            raw_cap_flash_set_strength(strength, unit);
        else
            log_printf("[P_STB]Wrong flash strength unit(%d)!!", static_cast<int>(unit));
        break;
    case CTRL_SENSOR: log_printf("[P_STB]Should not support sensor trig control type in preflash!!"); break;
    default: log_printf("[P_STB]Invalid flash_control_type(%d)", static_cast<int>(P.fl.control_style)); break;
    }
}

extern "C" void rec_preflash_dump_ae_stat(void)
{
    void *cfa = nullptr, *cfa_raw = nullptr, *rgb = nullptr, *rgb_raw = nullptr;
    if (get_mpl_align_buf_heap(&cfa, &cfa_raw, PREFLASH_CFA_BYTES, 32, 1) != 0) {
        log_printf("rec_preflash_dump_ae_stat: allocate cfa buffer fail");
        return;
    }
    if (get_mpl_align_buf_heap(&rgb, &rgb_raw, PREFLASH_RGB_BYTES, 32, 1) != 0) {
        log_printf("rec_preflash_dump_ae_stat: allocate rgb buffer fail");
        if (rel_mpl_align_buf_heap(cfa_raw, 1) != 0)
            log_printf("rec_preflash_dump_ae_stat: release cfa buffer fail");
        return;
    }
    UH layout[2] = {};
    VQP_sensor_img_cmd(SIMG_CMD_AE_STAT_LAYOUT, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(layout)));
    const UW cols = layout[0], rows = layout[1];
    if (VQP_sensor_img_cmd(SIMG_CMD_AE_STAT, static_cast<UW>(reinterpret_cast<uintptr_t>(cfa)),
                           static_cast<UW>(reinterpret_cast<uintptr_t>(rgb))) < 0) {
        log_printf("[P_STB]AE stat not ready !!!!");
    } else {
        log_printf("Current CFA AE statistics (tile_col: %d, tile_row: %d)", static_cast<int>(cols), static_cast<int>(rows));
        // The CFA statistics are 16-bit luma values, one per tile, row by row.
        const UH *v = static_cast<const UH *>(cfa);
        const UW max_tiles = PREFLASH_CFA_BYTES / sizeof(UH);
        uint64_t sum = 0;
        for (UW r = 0; r < rows; r++) {
            char line[1024];
            size_t n = 0;
            line[0] = 0;
            for (UW c = 0; c < cols && r * cols + c < max_tiles; c++) {
                const UW x = v[r * cols + c];
                sum += x;
                if (n + 8 < sizeof line)
                    n += static_cast<size_t>(snprintf(line + n, sizeof line - n, "%6d ", static_cast<int>(x)));
            }
            log_printf("%s", line);
        }
        log_printf("CFA AE statistics avg = %d", cols && rows ? static_cast<int>(sum / cols / rows) : 0);
    }
    if (rel_mpl_align_buf_heap(cfa_raw, 1) != 0)
        log_printf("rec_preflash_dump_ae_stat: release cfa buffer fail");
    if (rel_mpl_align_buf_heap(rgb_raw, 1) != 0)
        log_printf("rec_preflash_dump_ae_stat: release rgb buffer fail");
}
