// What the HDR files share: the state records and the commands they send.
#pragma once

#include <stdint.h>

#include "imgstill/hdr.h"

namespace imghdr {

// Image-algorithm commands the HDR helpers send (p2: the out word).
constexpr UW IMG_ALGO_AE_TARGET_GET = 0xc5001e2au;
constexpr UW IMG_ALGO_AE_VALUE_GET = 0xc5001e2bu;
constexpr UW IMG_ALGO_AE_STEP_GET = 0xc5001053u;

// The HDR control state.
struct hdr_control {
    UW shadow_sum;    // 0: count shadow_count bins
    UB local_exp_b;   // 0-2
    UW debug_step;
    UW frame;         // the current frame index
    UB complete;      // the last pass over the frames completed
    UB allocated;
    UB toggle;
};

extern img_hdr_param param;
extern img_hdr_tone presets[2];
extern img_hdr_tone working;
extern UW order[3];
extern idsp_hdr_mixer mixers[3];
extern UB le_tables[2][3][HDR_LE_SIZE];
extern hdr_control ctl;
extern img_hdr_frames rec;
extern UB ev_step;
extern UW decision;
extern img_hdr_gmv_result gmv;
extern UW raw_hist[HDR_HIST_BINS];

// The raw statistics fetch (the registered source, else "not built" and -1).
int fetch_raw_stat(UW *hist);
int send_simg(UW cmd, UW p1, UW p2);
int send_algo(UW cmd, UW p1, UW p2);

inline UW addr_of(const void *p) { return UW(uintptr_t(p)); }

}  // namespace imghdr
