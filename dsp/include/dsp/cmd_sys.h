// The system set-up commands (0x1xxx): interrupt routing, the encoder and decoder set-ups, the
// reset of the DSP's operation, the chip selection and the system resource descriptions.
//
// A request is the command body as the DSP reads it, from the command's byte 4 on (request byte
// 0 is command byte 4), filled through the layout's fields (dsp_field_put with base 4).
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Request of dsp_h264_encoding_setup: the 100-byte body, then these bytes.
#define H264_ENC_REQ_SIZE 108
#define H264_ENC_REQ_MODE 100
#define H264_ENC_REQ_VIN_FR 102      // 16 bits
#define H264_ENC_REQ_ENC_FR 104      // 16 bits
#define H264_ENC_REQ_CHANNEL 106
#define H264_ENC_REQ_STREAM 107

// Request of dsp_jpeg_encoding_setup: the 72-byte body, the stream id, the FIFO control value.
#define JPEG_ENC_REQ_SIZE 88
#define JPEG_ENC_REQ_STREAM 73
#define JPEG_ENC_REQ_FIFO_CTRL 80   // 8 bytes, little-endian

// The DSP architecture of this system.
#define DSP_ARCH_MAJOR 3
#define DSP_ARCH_MINOR 2

int dsp_interrupt_setup(const void *req);          // 4-byte body
int dsp_h264_encoding_setup(const void *req);      // H264_ENC_REQ_SIZE bytes
// keep: the FIFO addresses stay where the DSP has them (sent as 0). Refused (-1) before the JPEG
// quantisation matrix of slot 0 is set.
int dsp_jpeg_encoding_setup(const void *req, int keep);   // JPEG_ENC_REQ_SIZE bytes
// The JPEG bits-FIFO control block's ARM address (0 before a set-up needed one).
UW dsp_get_jpeg_bs_fifo_ctrl(void);
// 12-byte body; a timer_scaler above what the period allows is lowered in the caller's request.
int dsp_h264_enc_use_timer(void *req);
// Interval index 0-3 (larger taken as 3).
int dsp_set_timer_mode_interval(int n);
int dsp_h264_decoding_setup(const void *req);      // 80-byte body
int dsp_jpeg_decoding_setup(const void *req);      // 40-byte body
int dsp_reset_operation(void);
int dsp_video_output_restart(int vout_id);
int dsp_chip_selection(void);
int dsp_hd_echo_setup(int enable);
int dsp_system_setup_info(const void *req);        // 64-byte body
int dsp_eis_switchvout_during_encode(int enable);
int dsp_system_parameters_setup(const void *req);  // 12-byte body
// Posts nothing: -1 (the modes without an encoder call it in place of an encoder set-up).
int dsp_empty_builder(void);

#ifdef __cplusplus
}

// The layouts, for the console and the tests.
// What an H264_ENCODING_SETUP request carries beside its body.
struct h264_setup_req {
    UW mode, vin_fr, enc_fr, chan, stream;
};
h264_setup_req h264_setup_req_get(const UB *req);
// The set-up's own bytes: the mode at byte 4 and the two frame rates split into their low 7
// bits (bit 7 of the encoder's set in mode 2 unless its rate is 0, 1 or 3) and their "_ext" rest.
void h264_setup_fill(dsp_cmd *c, const h264_setup_req &r);

extern const dsp_cmd_layout dsp_layout_interrupt_setup;
extern const dsp_cmd_layout dsp_layout_h264_encoding_setup;
extern const dsp_cmd_layout dsp_layout_jpeg_encoding_setup;
extern const dsp_cmd_layout dsp_layout_h264_enc_use_timer;
extern const dsp_cmd_layout dsp_layout_set_timer_mode_interval;
extern const dsp_cmd_layout dsp_layout_h264_decoding_setup;
extern const dsp_cmd_layout dsp_layout_jpeg_decoding_setup;
extern const dsp_cmd_layout dsp_layout_reset_operation;
extern const dsp_cmd_layout dsp_layout_video_output_restart;
extern const dsp_cmd_layout dsp_layout_chip_selection;
extern const dsp_cmd_layout dsp_layout_hd_echo_setup;
extern const dsp_cmd_layout dsp_layout_system_setup_info;
extern const dsp_cmd_layout dsp_layout_eis_switchvout_during_encode;
extern const dsp_cmd_layout dsp_layout_system_parameters_setup;
#endif
