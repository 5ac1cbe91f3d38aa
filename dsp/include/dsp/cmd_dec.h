// The decode commands (0x5002-0x5024): H.264 decoding with its bits-FIFO updates, speed, trick
// play and stop; JPEG and raw-picture decoding with freeze and abort; the post-processing that
// places the decoded picture on the outputs; the multi-scene (thumbnail page) commands; rescaling
// between memory buffers, the 360-degree view angle and scene blending; and the JPEG re-encoding
// of a decoded picture. All take the general post (command type 0).
//
// Requests are command bodies from the command's byte 4 on, as in cmd_sys.h.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DSP_MULTI_SCENE_DECODE_SCENES 4   // for the DSP architecture 3.2 this system drives

int dsp_h264_decode(const void *req);                    // 32 bytes
int dsp_jpeg_decode(const void *req);                    // 24 bytes
int dsp_raw_picture_decode(const void *req);             // 16 bytes
int dsp_rescale_postprocessing(const void *req);         // 124 bytes
int dsp_h264_decode_bits_fifo_update(const void *req);   // 16 bytes; counted when posted
int dsp_h264_playback_speed(const void *req);            // 8 bytes
int dsp_h264_trickplay(const void *req);                 // byte 0: the mode
int dsp_decode_stop(const void *req);                    // byte 0: the stop flag (decoder 0)
int dsp_multi_scene_decode(const void *req);             // 116 bytes
int dsp_multi_scene_setup(const void *req);              // 32 bytes
int dsp_multi_scene_decode_adv(const void *req);         // 112 bytes
int dsp_multi_scene_decode_adv_2(const void *req);       // 124 bytes
int dsp_multi_scene_display(const void *req);            // 124 bytes
int dsp_multi_scene_blending(const void *req);           // 124 bytes
int dsp_rescale_dram_to_dram(const void *req);           // 40 bytes
int dsp_360_postp_angle_update(const void *req);         // 4 bytes
int dsp_jpeg_freeze(UB freeze_state);
int dsp_jpeg_decode_abort(UB abort);
// The JPEG re-encodes take their quantisation matrices from the IDSP batch state's slots (main,
// thumbnail, screennail); without the main one they print a message and answer -1 unposted.
int dsp_capture_video_picture(const void *req);          // 80 bytes
int dsp_capture_still_picture(const void *req);          // 88 bytes
int dsp_capture_video_picture_to_mjpeg(const void *req); // 80 bytes; traced after every post

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_h264_decode;
extern const dsp_cmd_layout dsp_layout_jpeg_decode;
extern const dsp_cmd_layout dsp_layout_raw_picture_decode;
extern const dsp_cmd_layout dsp_layout_rescale_postprocessing;
extern const dsp_cmd_layout dsp_layout_h264_decode_bits_fifo_update;
extern const dsp_cmd_layout dsp_layout_h264_playback_speed;
extern const dsp_cmd_layout dsp_layout_h264_trickplay;
extern const dsp_cmd_layout dsp_layout_decode_stop;
extern const dsp_cmd_layout dsp_layout_multi_scene_decode;
extern const dsp_cmd_layout dsp_layout_capture_video_picture;
extern const dsp_cmd_layout dsp_layout_capture_still_picture;
extern const dsp_cmd_layout dsp_layout_jpeg_freeze;
extern const dsp_cmd_layout dsp_layout_multi_scene_setup;
extern const dsp_cmd_layout dsp_layout_multi_scene_decode_adv;
extern const dsp_cmd_layout dsp_layout_multi_scene_decode_adv_2;
extern const dsp_cmd_layout dsp_layout_rescale_dram_to_dram;
extern const dsp_cmd_layout dsp_layout_360_postp_angle_update;
extern const dsp_cmd_layout dsp_layout_multi_scene_blending;
extern const dsp_cmd_layout dsp_layout_multi_scene_display;
extern const dsp_cmd_layout dsp_layout_jpeg_decode_abort;
extern const dsp_cmd_layout dsp_layout_capture_video_picture_to_mjpeg;
#endif
