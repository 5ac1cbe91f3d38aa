// The IAV video encode API: the system and pre-processing set-up before encoding, the H.264
// set-up bound to an IAV video object, start, stop, pause and resume of up to three streams with
// the waits that make each call return once the DSP has moved, interval capture, timer mode,
// rotation, the edit-mode commands and the video fade in and out.
//
// Operations check the DSP mode and state, post their commands, trace their name and " API"
// (driver log, category 11) and answer the post result (several OR-ed), or -1 after a message.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- set-up wrappers (one command each) ----------------------------------------------------------
int set_chip_type(void);
int set_hd_preview(int enable);
int set_system_info(const void *req);
// The system information as set_system_info last posted it (64 bytes; zero before).
void iav_get_system_info(void *info);
int set_sensor_repeat_frame(const void *req);     // SET_REPEAT_FRM body; word 0 the repeat divisor
int iav_set_vin_frame_rate(const void *req);      // SET_SENSOR_FRAMERATE_CMD request
int set_cmd_proc_delay(UW delay);
int system_param_setup(const void *req);
int set_jpeg_dec_thumbnail_warp(const void *req);
int set_second_stream_info(const void *req);
int set_third_stream_info(const void *req);
int set_vid_hdr_proc_ctrl_info(const void *req);
int set_vid_enc_rotate(const void *req);
int dummy_video_encode_setup(const void *req);
int video_encode_rt_param_setup(const void *req);
int edit_mode_start(void);
int edit_mode_h264_src_setup(const void *req);
int edit_mode_operation(const void *req);
int set_timer_mode_interval(int n);

UH get_vin_divisor(void);
UH get_frame_rate_code(void);
UB get_still_frame_rate(void);
UB get_stream_count(void);
void set_stream_count(UB n);

// --- main operations ----------------------------------------------------------------------------
// The VIDEO_PREPROCESSING request (cmd_preview.h).
int set_video_preproc(const void *req);
// Up to three 120-byte records: the H264_ENCODING_SETUP request (cmd_sys.h), then at 108 the IAV
// video object's id (first record), at 116 a preset flag (the record names its own ring starts),
// at 117 the stream count (first record).
int set_video_encode_info(const void *recs);
// Up to three 96-byte records: the H264_ENCODE request (80 bytes, channel, stream), then at 82
// the interval-capture byte, at 84 a still-in-recording word, at 88 the stream count, at 89 the
// start-audio byte, at 92 an MJPEG word (first record): the address of the MJPEG_ENCODE request
// (cmd_still.h) of a stream the DSP codes in MJPEG beside the H.264 streams, into the rings of the
// JPEG set-up (the video's object when set_jpeg_encode_info named it).
int start_video_encode(const void *recs);
// 8-byte records: word 0 the stop type, byte 4 channel, 5 stream id, 6 stream count (first), 7
// stop as pause (first).
int stop_video_encode(const void *recs);
// 8-byte records: word 0 pause_method, byte 4 channel, 5 stream id, 6 stream count (first).
int pause_video_encode(const void *recs);
// 4-byte records: channel, stream id, stream count (first), start-audio byte (first).
int resume_video_encode(const void *recs);
int start_interval_capture(UW param);
// The 16-byte timer record (the H264_ENC_USE_TIMER body, then byte 11 no-wait, byte 12 force).
int set_video_timer_mode(const void *rec);
int polling_video_timer_mode(const void *rec);
ID get_dsp_sync_mbxid(void);

// --- video fade in and out -------------------------------------------------------------------
// The fade record: fade_in_duration (uint16), fade_out_duration (uint16), colour flag (byte;
// 1 fades from and to white).
int set_fade_in_out_info(const void *rec);
// A 128-entry uint16 gain table in DRAM (0: none); 0.
int set_fade_gain_table(UW addr);
// direction 4 fade in, 2 fade out; 0, or -1 when the colour correction cannot be read.
int video_fade_in_out_ctrl(int direction);
// One fade step; the message processing calls it once per DSP message while a fade runs.
void iav_video_fade_step(void);
// The gain (0-1024) of step `step` of `steps` in a direction (1 in, 2 out), without a table.
UW iav_fade_gain(UW dir, UW step, UW steps);
// The colour-correction record (31 bytes: the nine int16 coefficients at 4, Y, U and V offsets
// at 22, 24, 26) of the image layer: read (-1: none yet), and applied. The image-processing API
// registers them at its start-up; without them a fade cannot change the picture and says so.
typedef struct iav_cc_hooks {
    int (*get)(UB rec[31]);
    int (*apply)(const UB rec[31]);
} iav_cc_hooks;
void iav_enc_set_cc_hooks(const iav_cc_hooks *hooks);

#ifdef __cplusplus
}
#endif
