// What the HDR files share: the state records and the commands they send.
#pragma once

#include <stdint.h>

#include "aaa/exp_index.h"
#include "imgstill/hdr.h"

namespace imghdr {

// Image-algorithm commands the HDR helpers send (p2: the out word).
constexpr UW IMG_ALGO_AE_TARGET_GET = 0xc5001e2au;
constexpr UW IMG_ALGO_AE_VALUE_GET = 0xc5001e2bu;
constexpr UW IMG_ALGO_AE_STEP_GET = 0xc5001053u;

// Sensor-image commands of the cycles: the get / set pairs copied from the pipeline mode's
// settings to the frame path, and the HDR commands.
constexpr UW SIMG_BLACK_LEVEL_GET = 0xb6001101u, SIMG_BLACK_LEVEL_SET = 0xb6001100u;
constexpr UW SIMG_LEAKAGE_GET = 0xb6001107u, SIMG_LEAKAGE_SET = 0xb6001106u;
constexpr UW SIMG_VIGNETTE_READ = 0xb6001401u, SIMG_VIGNETTE_SET = 0xb600110cu;
constexpr UW SIMG_GBGR_GET = 0xb600111fu, SIMG_GBGR_SET = 0xb600111eu;
constexpr UW SIMG_BAD_PIXEL_GET = 0xb6001105u, SIMG_BAD_PIXEL_SET = 0xb6001104u;
constexpr UW SIMG_LOCAL_EXPOSURE_SET = 0xb6001112u, SIMG_LOCAL_EXPOSURE_GET = 0xb6001113u;
constexpr UW SIMG_EXPOSURE_SET = 0xb6001108u, SIMG_EXPOSURE_GET = 0xb6001109u;
constexpr UW SIMG_DBP_READ = 0xb6001413u, SIMG_DBP_SET = 0xb6001102u, SIMG_DBP_GET = 0xb6001103u;
constexpr UW SIMG_DGAIN_GET = 0xb6001111u, SIMG_DGAIN_SET = 0xb6001110u;
constexpr UW SIMG_RGB2YUV_GET = 0xb6001119u, SIMG_RGB2YUV_SET = 0xb6001118u;
constexpr UW SIMG_CA_PATH = 0xb6001425u, SIMG_CA_RECORD = 0xb6001421u, SIMG_CA_SWITCH = 0xb6001420u;
constexpr UW SIMG_TONE_GET = 0xb6001115u, SIMG_TONE_SET = 0xb6001114u;
constexpr UW SIMG_STAT_GET = 0xb6001045u, SIMG_STAT_SET = 0xb6001044u;
constexpr UW SIMG_OFFSETS = 0xb600112eu;
constexpr UW SIMG_MIXER_STAGE = 0xb6001082u;
constexpr UW SIMG_WB_GAIN_GET = 0xb600110fu, SIMG_WB_GAIN_SET = 0xb600110eu;
constexpr UW SIMG_CFA_NOISE_GET = 0xb600110bu, SIMG_CFA_NOISE_SET = 0xb600110au;
constexpr UW SIMG_VIGNETTE_GET = 0xb600110du;
constexpr UW SIMG_HISO_TABLE_GET = 0xb6001117u, SIMG_HISO_TONE = 0xb6001360u, SIMG_HISO_APPLY = 0xb6001301u;
constexpr UW SIMG_MISO_TONE = 0xb6001605u;
constexpr UW SIMG_HDR_TABLE = 0xb6001521u, SIMG_HDR_FRAMES = 0xb6001523u, SIMG_HDR_TONE_TRIPLE = 0xb6001527u;
constexpr UW HDR_CA_SWITCH_ID = 0xffff070au;
// Image-algorithm commands of the cycles.
constexpr UW IMG_ALGO_AAA_MODE = 0xc500102au;     // result: the 3A mode
constexpr UW IMG_ALGO_AAA_RECORD = IMG_CMD_EXPOSURE_GET;   // p1 1: the still exposure record into p2
constexpr UW IMG_ALGO_VIDEO_PIPE = 0xc5001f0bu;   // result: the video pipeline mode
constexpr UW IMG_ALGO_WORD_SEL = 0xc50010a4u, IMG_ALGO_WORD_SET = 0xc50010a3u;
constexpr UW AAA_MODE_HDR_TOGGLE = 0x6au, AAA_MODE_HDR_SINGLE = 0x6fu;
constexpr UW HDR_FRAME_PATH = 0x700u;             // added to the pipeline mode

// The HDR control state.
struct hdr_control {
    UW shadow_sum;    // 0: count shadow_count bins
    UB local_exp_b;   // 0-2
    UW debug_step;
    UW frame;         // the current frame index
    UB complete;      // the last pass over the frames completed
    UB allocated;
    UB toggle;
    UH pipe;          // the still pipeline mode of the running capture
    UW gain;          // the 3A gain frame 0 read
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
extern img_hdr_exp_rec still_exp[3];

// The raw statistics fetch (the registered source, else the IAV layer's).
int fetch_raw_stat(UW *hist);
int send_simg(UW cmd, UW p1, UW p2);
int send_algo(UW cmd, UW p1, UW p2);

inline UW addr_of(const void *p) { return UW(uintptr_t(p)); }

}  // namespace imghdr
