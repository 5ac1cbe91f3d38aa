// The frame-rate monitor's instance, shared by the VDSP check and the AV sync that follows it.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp_mon.h"

namespace frmon {

// The AV sync's anchors and counts (frames are encoded frames scaled by the frame offsets).
struct av_counters {
    UW offset[2];
    uint64_t first;            // AV_NONE until the first VDSP of a recording
    UW tolerance;              // ticks
    UW check_every, repeat_every;
    UW drop_allowance;         // samples
    UW frames_added;
    bool anchored;
    uint64_t anchor, first_anchor;
    uint64_t anchor_n, check_n, repeat_n;
    UW dropped, upsampled;
};
constexpr uint64_t AV_NONE = 0xffffffffu;

struct instance {
    UW stack[2048 / sizeof(UW)];
    ID task, flag;
    UW clock;
    UW lost_ms;
    UH valid_delay;
    UH av_tolerance_ms;
    UW av_interval_ms;
    uint64_t last;
    double expected;
    UB in_use, state, interlaced, changing, recompute, mult, stored;
    double period, prev_period;
    UW scale, rate;
    UH deviation_pct, late_pct;
    UW deviation_ticks, prev_deviation_ticks, late_ticks;
    UB notice_done;
    UW reference;
    UB av_allowed, av_active, av_doubled;
    double av_frame_ticks, av_mult_ticks;
    UW av_scale, av_rate;
    UW audio_rate;
    av_counters av;
};

struct type_record {
    UW handle;
    instance *inst;
    frmon_callback *cb[FRMON_CALLBACKS];
    frmon_hook *hook[FRMON_HOOKS];
};


extern type_record ty;
void tell(int event);
void calc_params_2(instance &m);
// AV sync: start and finish (commands) and the step after each VDSP's check.
int av_start(instance &m, const UW *param);
int av_finish(instance &m);
void av_step(instance &m, uint64_t ext);
// The 64-bit stamp of a 32-bit one after the last.
uint64_t extend(const instance &m, UW stamp);

}  // namespace frmon
