// Pre-flash ("[P_STB]"): one or more weak flashes before a flash picture, while the preview runs,
// each followed by one 3A run on the frame it lit, so that auto exposure can compute the main
// flash. Two procedures: the constant one (the same pulse each time) and the query one (the image
// algorithm gives each next pulse's settings; the recorder's default pre-flash callback). The
// pulses are timed on hardware timer 3's free-running count with interrupt line 14 masked from the
// set-up to the end, and the calling task runs at priority 22 meanwhile.
#pragma once

#include <itron.h>

// The image algorithm's pre-flash records.
constexpr UW IMG_CMD_PREFLASH_AE_CFG = 0xc5001e10u;   // (0, preflash_ae_cfg out)
constexpr UW IMG_CMD_PREFLASH_PREDICT = 0xc5001e18u;  // (0, preflash_predict out)
constexpr UW IMG_CMD_PREFLASH_TIMING = 0xc5001e19u;   // (0, preflash_timing)
constexpr UW IMG_CMD_PREFLASH_INFO = 0xc5001e1au;     // (0, preflash_info out)
// The sensor-image manager's AE statistics: their layout and the statistics.
constexpr UW SIMG_CMD_AE_STAT_LAYOUT = 0xb6001045u;   // (0, {columns, rows} out)
constexpr UW SIMG_CMD_AE_STAT = 0xb6001042u;          // (cfa buffer, rgb buffer) -> -1 not ready

struct preflash_predict {
    UH count;          // pulses
    UH value;          // handed on to the timing record
    H sh_idx, gain_idx, iris_idx;   // -1: leave unchanged
    UB trig_style;     // 1 a reference frame before the first pulse, 2 one after the last
    UB extra;
};
static_assert(sizeof(preflash_predict) == 12, "the prediction record");

struct preflash_info {
    UH enable;
    UH luma;           // frames between a pulse and its measurement: 1, or 2 and more
    UW delay_us;
    UH strength;
    UB unit;           // 0 table index, 1 microseconds
    UB pad;
    UW charge_us;
};
static_assert(sizeof(preflash_info) == 16, "the pre-flash information record");

struct preflash_ae_cfg {
    UW value;
    UW reserved[3];
};

struct preflash_timing {
    UW one, cfg_value, aspect_class, predict_value, delay_us;
};

enum preflash_tmr_idx { PREFLASH_DELAY_IDX, PREFLASH_STRENGTH_IDX, PREFLASH_CHG_IDX, PREFLASH_TMR_ENTRIES = 8 };
constexpr UW PREFLASH_STRENGTH_MARGIN_US = 500;
constexpr PRI PREFLASH_TASK_PRI = 22, PREFLASH_TASK_PRI_AFTER = 41;
constexpr UW PREFLASH_CFA_BYTES = 12672, PREFLASH_RGB_BYTES = 2176;

// What pre-flash needs of 3A that is not built yet: one 3A run on the newest statistics. Until
// registered the stand-in prints "img_aaa_process_stat_once not built" and fails.
void rec_preflash_aaa_register(int (*process_stat_once)(void));   // null: the stand-in again
// The recorder's "extra delay" setting: 1 ms after each pulse of the query procedure.
void rec_preflash_set_extra_delay(bool on);

extern "C" {
void P_STB_const(UW dump);
void P_STB_query(UW dump);
int rec_preflash_predict(void);
void rec_preflash_fire(UW delay_us, UW strength_us);
void rec_preflash_config(UW strength, UW unit);
void rec_preflash_dump_ae_stat(void);
}

// The strobe delay of set-up step 7 from the sensor's frame timing, for the tests: rows and
// blanking times from the active and total lines and the line time in ns, the exposure in us.
// *warned is set when the exposure is longer than one frame (the full-frame delay is kept).
UW rec_preflash_strobe_delay(UW active_lines, UW total_lines, UW line_ns, UW exposure_us, bool *warned);
// Forgets the first-use state (a new firmware run).
void rec_preflash_reset(void);
// The timer table, for the tests.
struct preflash_tmr {
    UW start, ticks;
};
const preflash_tmr *rec_preflash_tmr(int index);
