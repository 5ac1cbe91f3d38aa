// The still and JPEG commands (0x4001-0x4022 and STILL_DEC_ADV_PIC_ADJ, 0x5021): still capture
// from the sensor or from memory, MJPEG capture, the photo during recording, the advanced still
// passes of the multi-frame flows (raw to raw, raw to YUV, YUV to YUV, frame subtraction, blend,
// combine, warp, motion estimation, memory set-up, statistics regions, collage), OSD insertion
// and blending, the JPEG FIFO update and stop.
//
// Requests are command bodies from the command's byte 4 on, as in cmd_sys.h. The passes that
// run IDSP commands take the still-batch group (theme 7) where their request leaves it open.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// STILL_CAPTURE's request: the 92-byte body, then at this offset a byte asking for the one-frame
// period adjustment.
#define STILL_CAPTURE_REQ_PERIOD_ADJ 100
#define STILL_CAPTURE_REQ_SIZE 101
// MJPEG_ENCODE's request: the 20-byte body, then the stream id word.
#define MJPEG_ENCODE_REQ_STREAM 20
#define MJPEG_ENCODE_REQ_SIZE 24
// STILL_YUV2YUV's request: the 56-byte body, then the batch address word and the batch size.
#define STILL_YUV2YUV_REQ_BATCH_ADDR 56
#define STILL_YUV2YUV_REQ_BATCH_SIZE 60
#define STILL_YUV2YUV_REQ_SIZE 62

int dsp_still_capture(const void *req);
int dsp_jpeg_encode_rescale_from_memory(const void *req);   // 96 bytes
int dsp_jpeg_bits_fifo_update(UW bits_fifo_end);
int dsp_jpeg_raw_yuv_stop(void);
int dsp_mjpeg_encode(const void *req);
int dsp_vid_fade_in_out(const void *req);                   // byte 0
int dsp_mjpeg_encode_with_h264(const void *req);            // 4 bytes
int dsp_osd_insert(const void *req);                        // 36 bytes
int dsp_yuv422_capture(UW num2capture);
int dsp_still_capture_in_rec(const void *req);              // 40 bytes
int dsp_osd_blend(const void *req);                         // 80 bytes
int dsp_still_capture_adv(const void *req);                 // 48 bytes
int dsp_still_collage_setup(const void *req);               // 48 bytes
// These take a null request: the code and the fields they compute alone are sent.
int dsp_still_raw2yuv(const void *req);                     // 44 bytes
int dsp_still_raw2raw(const void *req);                     // 48 bytes
int dsp_still_yuv2yuv(const void *req);                     // STILL_YUV2YUV_REQ_SIZE bytes, never null
int dsp_still_raw_frame_subtraction(const void *req);       // 32 bytes
int dsp_still_blend(const void *req);                       // 64 bytes
int dsp_still_set_mem(const void *req);                     // 36 bytes
int dsp_still_mctf_me_cmd(const void *req);                 // 52 bytes
int dsp_still_combine(const void *req);                     // 60 bytes
int dsp_still_vwarp(const void *req);                       // 44 bytes
int dsp_still_aaa_multi_roi(const void *req);               // 124 bytes
int dsp_still_dec_adv_pic_adj(const void *req);             // 4 bytes

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_still_capture;
extern const dsp_cmd_layout dsp_layout_jpeg_encode_rescale_from_memory;
extern const dsp_cmd_layout dsp_layout_still_capture_in_rec;
extern const dsp_cmd_layout dsp_layout_still_capture_adv;
extern const dsp_cmd_layout dsp_layout_still_yuv2yuv;
extern const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_list;
extern const dsp_cmd_layout dsp_layout_still_aaa_multi_roi_tiles;
#endif
