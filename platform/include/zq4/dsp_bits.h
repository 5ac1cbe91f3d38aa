// The encoded-data side of what the ARM and the DSP microcode share: the 32-byte frame descriptor
// the DSP (or the ARM producer) writes into an IAV object's descriptor ring, the encode and
// decode messages with their cumulative counters, and the command fields the microcode reads to
// find the rings. Part of the DSP contract (included by zq4/dsp_ucode.h); little-endian, DSP
// addresses unless stated.
#pragma once

#include <stdint.h>

#include "zq4/dsp_cmd_fields.h"

// --- the frame descriptor (bits_info_t) ---------------------------------------------------------

inline constexpr uint32_t BITS_INFO_SIZE = 32;
inline constexpr uint32_t BI_FRAME_NUM = 0;    // counted from 1, never 0 in a written slot
inline constexpr uint32_t BI_PTS = 4;          // 90 kHz
inline constexpr uint32_t BI_START_ADDR = 8;   // the DSP writes the DSP address
inline constexpr uint32_t BI_TYPE_SIZE = 12;   // bits 0-2 pic_type, 3-7 flags, 8-31 pic_size
inline constexpr uint32_t BI_STREAM = 16;      // bits 6-7 stream id, 0-5 DSP flags
inline constexpr uint32_t BI_ADDR2 = 20;
inline constexpr uint32_t BI_RSVD1 = 24;
inline constexpr uint32_t BI_RSVD2 = 28;

inline constexpr uint32_t BI_FRAME_NUM_EOS = 0xffffffffu;
inline constexpr uint32_t BI_SIZE_EOS = 0xffffffu;
inline constexpr uint32_t BI_SIZE_PAUSE = 0xfffffeu;
inline constexpr uint32_t BI_SIZE_MAX = 0xffffffu;
inline constexpr uint32_t BI_FLAG_EOS = 1u << 6;   // flag bit 6 of the type byte in an ARM-written EOS
inline constexpr uint32_t BI_STREAM_SHIFT = 6;

// pic_type values.
inline constexpr uint32_t PIC_TYPE_IDR = 1, PIC_TYPE_I = 2, PIC_TYPE_P = 3, PIC_TYPE_B = 4;
inline constexpr uint32_t PIC_TYPE_JPEG = 5, PIC_TYPE_THUMB = 6, PIC_TYPE_SCREEN = 7;

inline constexpr uint32_t bi_type_size(uint32_t type, uint32_t flags, uint32_t size)
{
    return (type & 7u) | (flags & 0xf8u) | (size & BI_SIZE_MAX) << 8;
}
inline constexpr uint32_t bi_pic_type(uint32_t w) { return w & 7u; }
inline constexpr uint32_t bi_pic_size(uint32_t w) { return w >> 8; }
// The first reserved word of an audio frame a demuxer feeds: the samples the frame's decoded
// output drops from its front (a track's encoder delay), marked so that no other use reads as one.
inline constexpr uint32_t BI_TRIM_MARK = 0x54u << 24;
inline constexpr uint32_t bi_audio_trim_word(uint32_t samples) { return samples ? BI_TRIM_MARK | (samples & 0xffffu) : 0; }
inline constexpr uint32_t bi_audio_trim(uint32_t w) { return (w & 0xff000000u) == BI_TRIM_MARK ? w & 0xffffu : 0; }
inline constexpr uint32_t bi_stream_id(uint32_t w) { return w >> BI_STREAM_SHIFT & 3u; }

// --- the encode message (ENCODE mode; the ARM copies the first 252 bytes) -------------------------

inline constexpr uint32_t DSP_ENC_MSG_COPY = 252;
inline constexpr uint32_t EM_AAA_FIFO_NEXT = 16, EM_AAA_FIFO_SIZE = 20;
inline constexpr uint32_t EM_H264_BITS_NEXT = 24, EM_H264_BITS_SIZE = 28;
inline constexpr uint32_t EM_H264_INFO_NEXT = 32, EM_H264_INFO_SIZE = 36;
inline constexpr uint32_t EM_JPEG_BITS_NEXT = 40, EM_JPEG_BITS_SIZE = 44;
inline constexpr uint32_t EM_JPEG_INFO_NEXT = 48, EM_JPEG_INFO_SIZE = 52;
inline constexpr uint32_t EM_RAW_PIC_ADDR = 56;
inline constexpr uint32_t EM_THUMB_Y = 60, EM_THUMB_UV = 64, EM_THUMB_PITCH = 68;
inline constexpr uint32_t EM_ENC_Y = 72, EM_ENC_UV = 76, EM_ENC_PITCH = 80;
inline constexpr uint32_t EM_PREV_Y = 84, EM_PREV_UV = 88, EM_PREV_PITCH = 92;
inline constexpr uint32_t EM_TOTAL_H264 = 96;     // cumulative
inline constexpr uint32_t EM_TOTAL_JPEG = 100;    // cumulative
inline constexpr uint32_t EM_TOTAL_THUMB = 104;   // cumulative
inline constexpr uint32_t EM_RAW_CAP_CNT = 108, EM_YUV_PIC_CNT = 112;
inline constexpr uint32_t EM_ENC_OP_MODE = 116;   // 32 bits
inline constexpr uint32_t EM_ENC_STATE = 120;     // 16 bits
inline constexpr uint32_t EM_CAPTURE_STATE = 122; // 16 bits
inline constexpr uint32_t EM_PTS_VAL = 124;       // audio-clock ticks (DSP_PTS_VAL_HZ)
inline constexpr uint32_t EM_ERR_CODE = 128;
inline constexpr uint32_t EM_FADE_GAIN = 132;
inline constexpr uint32_t EM_RAW_PITCH = 136, EM_RAW_WIDTH = 140, EM_RAW_ROW = 144;
inline constexpr uint32_t EM_RGB_FIFO_NEXT = 148, EM_RGB_FIFO_SIZE = 152;
// Decided: the stabiliser's motion records the DSP has written since its boot (cumulative; in
// the message's spare words): a change is the DIS event the driver passes on.
inline constexpr uint32_t EM_DIS_RECORDS = 156;
inline constexpr uint32_t EM_PJPG_ADDR = 188, EM_PJPG_SIZE = 192;
inline constexpr uint32_t EM_MCTF_Y = 196, EM_MCTF_UV = 200;
inline constexpr uint32_t EM_TOTAL_SCREEN = 204;  // cumulative
inline constexpr uint32_t EM_SCREEN_Y = 208, EM_SCREEN_UV = 212;
inline constexpr uint32_t EM_DIS_STAT = 216;      // 4 bytes
inline constexpr uint32_t EM_TOTAL_MJPEG = 220;   // cumulative (plview_c2qv_cnt in photo live view)
inline constexpr uint32_t EM_BITS224 = 224;       // captured_fld_cnt .. still_cap_mode (bits 29-31)
inline constexpr uint32_t EM_BITS228 = 228;       // isp cmds 0-15, hdr 16-23, plview cap 24-31
inline constexpr uint32_t EM_HDR_CFG_ADDR = 232, EM_HDR_CFG_LEN = 236, EM_HDR_RAW_ADDR = 240;
inline constexpr uint32_t EM_TOTAL_MJPEG_SEC = 244;   // cumulative
inline constexpr uint32_t EM_TOTAL_MJPEG_3RD = 248;   // cumulative

// dis_stat byte 0: bit 0 the motion measurement on, bit 2 a record written with this message.
inline constexpr uint32_t DIS_STAT_ON = 1u << 0, DIS_STAT_PROC = 1u << 2;

// --- the stabiliser's motion record (DIS_SETUP's histogram buffer) ---------------------------------

// The DSP writes one record a captured frame into DIS_SETUP's histogram buffer, one after another:
// the next record goes back to the buffer's start when it would pass the buffer's end less two
// records (the reader steps through the buffer by the same rule). Each histogram counts the
// measuring blocks by the motion they found from the frame before (the picture's content moving
// right or down is positive): bin i stands for (i - half the bins) steps of 2^shift pixels.
inline constexpr uint32_t DSP_DIS_REC_SIZE = 780;
inline constexpr uint32_t DSP_DIS_HIST_X = 128, DSP_DIS_HIST_Y = 64;   // 32-bit bins, horizontal first
inline constexpr uint32_t DSP_DIS_REC_READY = 768;   // 32-bit: non-zero when the record is filled
inline constexpr uint32_t DSP_DIS_REC_SHIFT = 772;   // bits 0-3 the horizontal shift, 4-7 the vertical (signed)
// Decided: the capture's number (low 32 bits) the record measured.
inline constexpr uint32_t DSP_DIS_REC_FRAME = 776;

// encode_op_mode and enc_state values.
inline constexpr uint32_t ENC_OP_STOP = 0, ENC_OP_VIDEO = 1, ENC_OP_SJPEG = 2, ENC_OP_MJPEG = 3;
inline constexpr uint32_t ENC_OP_FST3A = 4, ENC_OP_RJPEG = 5, ENC_OP_TIMER = 6, ENC_OP_VIDEO_RAW = 7;
inline constexpr uint32_t ENC_OP_CALIB = 8, ENC_OP_EDIT = 9;
inline constexpr uint32_t ENC_ST_IDLE = 0, ENC_ST_BUSY = 1, ENC_ST_PAUSE = 2, ENC_ST_FLUSH = 3;
// err_code values: 0 none; 1 an H.264 set-up the encoder cannot run (GOP or size out of range:
// the start it was meant for is refused and the encoder stays idle; our own choice of number);
// 13 to 15 an illegal video signal.
inline constexpr uint32_t ENC_ERR_NONE = 0, ENC_ERR_SETUP = 1;
inline constexpr uint32_t ENC_ERR_ILLEGAL_SIGNAL_MIN = 13, ENC_ERR_ILLEGAL_SIGNAL_MAX = 15;

// --- the decode message (DECODE mode) -------------------------------------------------------

inline constexpr uint32_t DM_CLOCK = 16, DM_LATEST_PTS = 20, DM_JPEG_FRAMES = 24;
inline constexpr uint32_t DM_YUV422_Y = 28, DM_YUV422_UV = 32;
inline constexpr uint32_t DM_H264_BITS_FIFO = 36;   // the next byte the DSP will read
inline constexpr uint32_t DM_JPEG_BITS_FIFO = 40;   // capture on decode: the main JPEG's size
inline constexpr uint32_t DM_STATE = 44;            // byte
inline constexpr uint32_t DM_ERROR_STATUS = 48, DM_ERROR_COUNT = 52;
inline constexpr uint32_t DM_DECODED_PICS = 56;     // cumulative
inline constexpr uint32_t DM_THUMB_SIZE = 60;
inline constexpr uint32_t DM_RESCALE_PITCH = 64, DM_RESCALE_W = 68, DM_RESCALE_H = 70;
inline constexpr uint32_t DM_RESCALE_Y = 72, DM_RESCALE_UV = 76;
inline constexpr uint32_t DM_RESCALE2_PITCH = 80, DM_RESCALE2_W = 84, DM_RESCALE2_H = 86;
inline constexpr uint32_t DM_RESCALE2_Y = 88, DM_RESCALE2_UV = 92;
inline constexpr uint32_t DM_JPEG_Y = 96, DM_JPEG_UV = 100, DM_JPEG_PITCH = 104;
inline constexpr uint32_t DM_JPEG_W = 108, DM_JPEG_H = 112;
inline constexpr uint32_t DM_JPEG_CAPTURES = 116;   // cumulative
inline constexpr uint32_t DM_SCREEN_SIZE = 120;
inline constexpr uint32_t DM_THUMB_BUF = 124, DM_THUMB_BUF_PITCH = 128;
inline constexpr uint32_t DM_LTHUMB_BUF = 132, DM_LTHUMB_BUF_PITCH = 136;
inline constexpr uint32_t DM_CABAC_FULLNESS = 140, DM_RESCALE_FULLNESS = 142;
inline constexpr uint32_t DM_THUMB_STATUS = 144;
inline constexpr uint32_t DM_BLEND_DONE = 148, DM_RESCALE_DONE = 149, DM_OSD_IDX = 150;   // bytes
inline constexpr uint32_t DM_JPEG_ALPHA = 152;   // the cross fade's alpha of the JPEG shown (0: none)

inline constexpr uint32_t DEC_ST_IDLE = 0, DEC_ST_RUN = 1, DEC_ST_IDLE_LAST_PIC = 2, DEC_ST_JPEGSTILL = 5,
                          DEC_ST_MULTISCENE = 9;

// --- command fields the microcode reads to find the rings ------------------------------------------

// Decided: the ring bounds in these commands are DSP addresses of the ring's first byte (base)
// and of its LAST byte (limit), as the IAV object keeps them; "start" and "next" name the byte
// the microcode writes next.
// (H264_ENCODING_SETUP's fields are those of zq4/dsp_cmd_fields.h; these are their offsets.)
namespace es_f = dsp_wire::h264_encoding_setup;
inline constexpr uint32_t CMD_H264_ENCODING_SETUP = es_f::code;
inline constexpr uint32_t ES_M = es_f::M.off, ES_N = es_f::N.off;   // bytes
inline constexpr uint32_t ES_BITS_BASE = es_f::bits_fifo_base.off, ES_BITS_LIMIT = es_f::bits_fifo_limit.off;
inline constexpr uint32_t ES_INFO_BASE = es_f::info_fifo_base.off, ES_INFO_LIMIT = es_f::info_fifo_limit.off;
inline constexpr uint32_t ES_IDR_INTERVAL = es_f::idr_interval.off;
inline constexpr uint32_t ES_BITS_START = es_f::bits_fifo_start.off, ES_INFO_START = es_f::info_fifo_start.off;
namespace en_f = dsp_wire::h264_encode;
inline constexpr uint32_t CMD_H264_ENCODE = en_f::code;
inline constexpr uint32_t EN_BITS_NEXT = dsp_wire::dsp_field_named(en_f::fields, "bits_fifo_next").off;
inline constexpr uint32_t EN_INFO_NEXT = dsp_wire::dsp_field_named(en_f::fields, "info_fifo_next").off;
inline constexpr uint32_t CMD_ENCODING_STOP = dsp_wire::encoding_stop::code;
inline constexpr uint32_t CMD_H264_ENCODE_PAUSE = dsp_wire::h264_encode_pause::code;
inline constexpr uint32_t CMD_H264_ENCODE_RESUME = dsp_wire::h264_encode_resume::code;

namespace df_f = dsp_wire::h264_decode;
inline constexpr uint32_t CMD_H264_DECODING_SETUP = dsp_wire::h264_decoding_setup::code;
inline constexpr uint32_t CMD_H264_DECODE = df_f::code;
inline constexpr uint32_t CMD_H264_DECODE_BITS_FIFO_UPDATE = dsp_wire::h264_decode_bits_fifo_update::code;
// (H264_DECODE and the update place these three alike)
inline constexpr uint32_t DF_BITS_START = dsp_wire::dsp_field_named(df_f::fields, "bits_fifo_start").off;
inline constexpr uint32_t DF_BITS_END = dsp_wire::dsp_field_named(df_f::fields, "bits_fifo_end").off;
inline constexpr uint32_t DF_NUM_PICS = dsp_wire::dsp_field_named(df_f::fields, "num_pics").off;
static_assert(DF_BITS_START == dsp_wire::dsp_field_named(dsp_wire::h264_decode_bits_fifo_update::fields, "bits_fifo_start").off &&
                  DF_BITS_END == dsp_wire::dsp_field_named(dsp_wire::h264_decode_bits_fifo_update::fields, "bits_fifo_end").off &&
                  DF_NUM_PICS == dsp_wire::dsp_field_named(dsp_wire::h264_decode_bits_fifo_update::fields, "num_pics").off,
              "the decode feed and its update place the ring fields alike");
inline constexpr uint32_t CMD_DECODE_STOP = dsp_wire::decode_stop::code;
// Decided: the end of a decode feed is the DSP address of its last byte (the object's bits_wp).
