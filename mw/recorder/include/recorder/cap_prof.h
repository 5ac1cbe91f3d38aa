// Capture profiling: the capture profiler ("[CAP_PROF]") keeps named anchor times of up to 32
// pictures and prints their delays and costs; the shutter-lag profiler ("[SH_LAG]") stamps the
// stages of raw capture and prints how long each step of the shutter lag took. Times are ms of
// the system clock.
#pragma once

#include <itron.h>

constexpr unsigned CAP_PROF_RECORDS = 32;
constexpr unsigned CAP_PROF_ANCHORS = 34;
constexpr UW CAP_PROF_FREE = 0xffffffffu;

// Anchors.
enum cap_prof_anchor : UW {
    CAP_A_START = 0, CAP_A_CMD = 1, CAP_A_EXP_START = 2, CAP_A_EXP_END = 3, CAP_A_READOUT_END = 4,
    CAP_A_R2Y_START = 5, CAP_A_R2Y_END = 6, CAP_A_Y2J_START = 7, CAP_A_JPEG_END = 8,
    CAP_A_SD_START = 9, CAP_A_SD_END = 10, CAP_A_S1 = 11, CAP_A_S2 = 12,
    CAP_A_FAF_START = 13, CAP_A_FAF_END = 14, CAP_A_AF_START = 15, CAP_A_AF_END = 16,
    CAP_A_FPF_START = 17, CAP_A_FPF_END = 18, CAP_A_PF_START = 19, CAP_A_PF_END = 20,
    CAP_A_R2R_START = 21, CAP_A_R2R_END = 22, CAP_A_GMV_START = 23, CAP_A_GMV_END = 24,
    CAP_A_BLEND_START = 25, CAP_A_BLEND_END = 26, CAP_A_HDR_START = 27, CAP_A_HDR_END = 28,
    CAP_A_FQV_SHOWN = 29, CAP_A_FQV_SHLAG = 30, CAP_A_FRAME_FIRST = 31, CAP_A_FRAME_LAST = 32,
    CAP_A_REPORT = 33,
};

// Profile kinds.
enum cap_prof_kind : UB {
    CAP_KIND_NORMAL = 0, CAP_KIND_FAST_QV = 2, CAP_KIND_MFHISO = 3, CAP_KIND_HDR = 4, CAP_KIND_FRATE = 5,
};

// Configuration bits selecting report variants.
constexpr UW CAP_CFG_FAST_AF = 1u << 4;
constexpr UW CAP_CFG_FAST_PREFLASH = 1u << 5;
constexpr UW CAP_CFG_SHLAG_DELAY = 1u << 6;

struct cap_prof_record {
    UW pic_idx;
    UW anchor[CAP_PROF_ANCHORS];
};

// A difference of two 32-bit clock times: b - a, or b - a - 1 when the clock wrapped.
constexpr UW cap_prof_diff(UW a, UW b) { return b >= a ? b - a : b - a - 1; }

int rec_cap_prof_mark(UW pic_idx, UW anchor);
int cap_prof_set(UW pic_idx, UW anchor, UW time);
UW cap_prof_get(UW pic_idx, UW anchor);
int cap_prof_clear(UW pic_idx);
void cap_prof_reset(void);

int cap_prof_enable(int on);
int cap_prof_enabled(void);
void cap_prof_set_cfg(UW cfg);
UW cap_prof_get_cfg(void);
void cap_prof_set_kind(UB kind);
UB cap_prof_get_kind(void);
void cap_prof_set_debug(UB level);
UB cap_prof_get_debug(void);
cap_prof_record *cap_prof_table(void);

// The clock the profilers read (ms); the system time unless a test sets its own.
void cap_prof_set_clock(UW (*clock)(void));

int rec_sh_lag_mark(UW stage, UW arg);
constexpr unsigned SH_LAG_STAGES = 35;
