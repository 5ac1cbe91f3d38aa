// The encode commands: encode start per stream, real-time parameter and bit-rate changes, pause,
// resume and stop, interval capture, the fast-AAA capture, encoding from memory, the bits-FIFO
// update and the dummy encoder set-up.
//
// Requests are command bodies from the command's byte 4 on (as in cmd_sys.h); a per-stream
// command's request carries the channel and stream-id bytes right after its body.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

int dsp_fast_aaa_capture(const void *req);             // 8 bytes
int dsp_h264_encode(const void *req);                  // 80 bytes, channel, stream
int dsp_h264_encode_from_memory(const void *req);      // 88 bytes
int dsp_h264_bits_fifo_update(const UW *end_addr);     // the ARM address of the end of the bits
int dsp_encoding_stop(const void *req);                // 32-bit method, channel, stream
int dsp_h264_encode_pause(const void *req);            // 32-bit method, channel, stream
int dsp_h264_encode_resume(const void *req);           // channel, stream
int dsp_h264_encode_rt_param_setup(const void *req);   // 12 bytes, channel, stream
int dsp_interval_capture(const void *req);             // action, number of frames (two words)
// req[0]: channel in bits 0-7, stream id in bits 8-15; req[1]: the new bit rate. -1 for a
// stream without a set-up bit rate.
int dsp_real_time_rate_modify(const UW *req);
int dsp_dummy_h264_encoding_setup(const void *req);    // the 108-byte H264_ENCODING_SETUP request

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_fast_aaa_capture;
extern const dsp_cmd_layout dsp_layout_h264_encode;
extern const dsp_cmd_layout dsp_layout_h264_encode_from_memory;
extern const dsp_cmd_layout dsp_layout_h264_bits_fifo_update;
extern const dsp_cmd_layout dsp_layout_encoding_stop;
extern const dsp_cmd_layout dsp_layout_h264_encode_pause;
extern const dsp_cmd_layout dsp_layout_h264_encode_resume;
extern const dsp_cmd_layout dsp_layout_h264_encode_rt_param_setup;
extern const dsp_cmd_layout dsp_layout_interval_capture;
extern const dsp_cmd_layout dsp_layout_real_time_rate_modify;
extern const dsp_cmd_layout dsp_layout_dummy_h264_encoding_setup;
#endif
