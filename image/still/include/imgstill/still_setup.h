// The still-capture set-up: at a capture, the warp and chromatic-aberration tables of the still's
// view codes, the size record of the processing chains, the chain steps (quick view first), the
// address of the full-view configuration block in the capture's start record, and the one command
// group that starts the capture (still VIN configuration, STILL_CAPTURE, JPEG set-up, rotation,
// collage, the sensor's still frame mode). Beside it the set-up of a still processed from memory,
// the return to the video pipeline and the paired operations that repeat a full-view step on the
// quick view in dual-view operation.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/cmd_still.h"

#ifdef __cplusplus
extern "C" {
#endif

// The value of the sensor's shutter-signal configuration (SENSOR_CMD_DEV_SSG_CONFIG) a capture
// sets unless the sensor is kept.
#define IMG_STILL_SENSOR_SSG_STILL 2u
// Start-record option bits.
#define IMG_STILL_OPT_VIN_FIRST (1u << 4)
#define IMG_STILL_OPT_QV (1u << 10)
// Warp-core calculation flags of the still set-up.
#define IMG_STILL_WARP_CALC_YUV 26u
#define IMG_STILL_WARP_CALC_MEM 25u

// The recorder's still-capture start record: the STILL_CAPTURE request (command bytes from 4 on)
// and what the set-up reads and fills beside it.
typedef struct img_still_start {
    UB req[STILL_CAPTURE_REQ_SIZE];
    UB still_iso_mode;   // low 3 bits: 1 high, 2 low, 4 high codes without a block, 5 NP, 6 mid
    UB keep_sensor;      // 1: the set-up leaves the sensor's frame mode alone
    UB pad;
    UW option;           // bit 4 VIN configuration first, bit 10 the quick view as well
    UW option_copy;      // the pipeline's still option word, upper two bits cleared
    UH geo[4];           // sensor-VIN differences (x, y), the VIN window's third and fourth words
} img_still_start;

// What the set-ups need of the warp core, registered by it (null: none). Without a registration
// every step answers -1 after "img_still_warp not registered".
typedef struct img_still_warp_ops {
    int (*calc)(UW code, UW flags);
    int (*warp_update)(UW code, UW value);
    int (*ca_update)(UW code, UW value);
    int (*set_main_win)(UW code, UW w, UW h);
    int (*set_qv_win)(const UW qv[8]);
    int (*dummy_win)(UW code, UH *w, UH *h);   // the chains' input size
    int (*calibrated)(UW code);                 // 1 with a warp or CA calibration
    int (*set_zoom)(UW code, UW zx, UW zy);     // Q16
    // The fields of the code's SET_WARP_CONTROL (76 bytes after the command code) and
    // CHROMATIC_ABERRATION_WARP_CONTROL (24 bytes) as its last warp and CA update left them: 1
    // with the warp on, 0 off, negative when the code has had no update.
    int (*block_images)(UW code, UB warp_body[76], UB ca_body[24]);
    int (*ca_off)(UW code);   // the code's chromatic-aberration control read and set again disabled
} img_still_warp_ops;
void img_still_warp_register(const img_still_warp_ops *ops);
// The warp core's images for a chain's block (see block_images); negative without a warp core.
int img_still_warp_block_images(UW code, UB warp_body[76], UB ca_body[24]);
// The ISO chains' stages of the IDSP layer's HDR filter (img_dsp_hdr_filter_register).
void img_still_hdr_filter_register(void);

// The pipeline's still option word and the collage's feature-configuration address.
void img_still_set_option(UW word);
void img_still_set_collage(UB on, UW feature_addr);

// The paired operations: the full-view step, then in dual-view operation the quick-view step with
// the partner code. Their result is the full view's.
int img_dual_set_vignette_by_mode(UW code);
int img_dual_warp_core_calc(UW code, UW flags);
int img_dual_warp_update(UW code, UW value);
int img_dual_ca_update(UW code, UW value);
int img_dual_low_iso_execute(void);
int img_dual_low_iso_debug_dump(void);
int img_dual_mid_iso_execute(void);
int img_dual_mid_iso_debug_dump(void);
int img_dual_high_iso_execute(void);
int img_dual_high_iso_execute_post_wb(void);
int img_dual_high_iso_dump_hiso_bins(void);

// The view codes of a start record's still_iso_mode: 1 and 4 high ISO (3, 6), 6 mid (4, 7),
// every other value the normal still (1, 5).
void img_still_view_codes(UW still_iso_mode, UW *fv, UW *qv);

// The capture's set-up; the result of closing the command group (0, 1 when the DSP takes it at
// the next VDSP, negative when the group failed). A failed step is logged and the set-up goes on.
// enc_obj is the caller's encoder object (unused here), cap the capture value, rot the encode
// rotation request, jpeg the JPEG encoder set-up record, channel the sensor channel.
int img_still_cap_setup(img_still_start *s, UW enc_obj, UW cap, UB reuse_geo, UB force_exec, const void *rot,
                        const void *jpeg, UW channel);

// A still from memory: {main width, height, second width, height}, the JPEG set-up, the still
// record, the capture value, chroma_off (1: the video chroma filter off with radius 32), the
// rotation request; the memory-processing request is the still record's own STILL_CAPTURE-sized
// request. Returns 0.
int img_stillmem_setup(const UW win[4], const void *jpeg, img_still_start *s, UW cap, UB chroma_off, const void *rot,
                       const void *mem_req);

// Back to the video pipeline after a still; a command group the caller opened is closed here
// (unless the DSP runs in timer mode).
void img_still_return_to_video(void);

#ifdef __cplusplus
}
#endif
