// The preview, stream and warp commands (0x2xxx, and the stream controls of 0x3xxx that sit with
// them): video pre-processing, preview windows and picture-in-picture, the second and third
// encode streams, zoom and warp, MCTF and stabilisation, sensor frame rate and slow shutter,
// alpha blending, and the thumbnail warp of JPEG decoding.
//
// Requests are command bodies from the command's byte 4 on (as in cmd_sys.h) unless a builder
// says otherwise.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request of dsp_video_preprocessing: the 108-byte body, then these.
#define PREPROC_REQ_SIZE 120
#define PREPROC_REQ_VIN_FR 108        // 16 bits
#define PREPROC_REQ_MAIN_OUT_FR 110   // 16 bits
#define PREPROC_REQ_INPUT_FORMAT 112
#define PREPROC_REQ_PREVIEW_FMT_A 113
#define PREPROC_REQ_PREVIEW_FMT_B 114
#define PREPROC_REQ_PREVIEW_FR_A 115
#define PREPROC_REQ_PREVIEW_FR_B 116
#define PREPROC_REQ_PREVIEW_A_EN 117
#define PREPROC_REQ_PREVIEW_B_EN 118
#define PREPROC_REQ_DE_PIPELINE 119
#define PREPROC_REQ_VDSP_INT_FACTOR 65

// Request of dsp_set_sensor_framerate (40 bytes).
#define SENSOR_FR_REQ_SIZE 40
#define SENSOR_FR_REQ_INPUT_FORMAT 20
#define SENSOR_FR_REQ_NUM 24
#define SENSOR_FR_REQ_DEN 28
#define SENSOR_FR_REQ_PTS_DELTA 32
#define SENSOR_FR_REQ_READ_DLY 36

// Request of dsp_set_warp_control: the 76-byte body, then theme, path and stage.
#define WARP_REQ_SIZE 80
#define WARP_REQ_BATCH 76

int dsp_vid_fade_in_out_setup(const void *req);        // 8 bytes
int dsp_mctf_mv_stab_setup(const void *req);           // 12 bytes
int dsp_set_slow_shutter_rate(const void *req);        // the rate at byte 0
int dsp_set_repeat_frm(const void *req);               // 12 bytes
int dsp_mctf_gmv_setup(const void *req);               // 8 bytes
int dsp_dis_setup(const void *req);                    // 64 bytes
int dsp_set_sensor_framerate(const void *req);         // SENSOR_FR_REQ_SIZE bytes
int dsp_set_zoom_factor(const void *req);              // 16 bytes
int dsp_video_preview_setup(const void *req);          // 20 bytes
int dsp_ena_second_stream_encode(const void *req);     // 20 bytes
int dsp_set_alpha_channel(const void *req);            // 20 bytes
int dsp_modify_frame_buffer(const void *req);          // 8 bytes
int dsp_set_warp_control(const void *req);             // WARP_REQ_SIZE bytes
int dsp_ena_third_stream_encode(const void *req);      // 20 bytes
int dsp_video_preview_pip_control(const void *req);    // 52 bytes
int dsp_enc_frm_rate_modify(const void *req);          // the divisor in the low byte of the word at 4
int dsp_video_alpha_blend(const void *req);            // 24 bytes
int dsp_dual_channel_preview_setup(const void *req);   // 12 bytes
int dsp_set_enc_drop_framerate(const void *req);       // 4 bytes, channel, stream
int dsp_video_preprocessing(const void *req);          // PREPROC_REQ_SIZE bytes
int dsp_modify_cmd_dly(UW delay);
int dsp_video_encode_rotate(const void *req);          // 4 bytes, channel, stream
int dsp_video_hdr_proc_control(const void *req);       // 20 bytes
int dsp_jpeg_decode_thumbnail_warp(const void *req);   // 32 bytes

UW dsp_get_slow_shutter_rate(void);
UB dsp_get_vdsp_int_factor(void);
// The pre-processing set-up's pending bit (set when the DSP takes a new set-up).
void dsp_set_preproc_pending(void);
// The pipeline kind of the last set-up: 0 plain, 1 over-resample, 2 with wide angle, 3 with dual
// channel, -1 any other combination.
int dsp_get_preproc_pipeline(void);
// -1 when no new set-up is pending; else clears the pending bit and answers 4 for the CFA HDR
// pipeline, otherwise the kind.
int dsp_take_preproc_pipeline(void);
// 1 while the last pre-processing set-up runs the CFA HDR pipeline (video HDR), else 0.
int dsp_preproc_cfa_hdr(void);

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_video_preprocessing;
extern const dsp_cmd_layout dsp_layout_set_sensor_framerate;
extern const dsp_cmd_layout dsp_layout_set_warp_control;
extern const dsp_cmd_layout dsp_layout_ena_second_stream_encode;
#endif
