// The ISO media-file muxer (MOV, MP4 and 3GP): its module tables, its set/get/func commands, the
// MSMP4 (MSNV brand) writers, and the fields of the movie media context it reads and writes
// besides the framework's. Frames come from the
// frame feed of mw/avi.h, which the recorder's mux manager provides per movie.
#pragma once

#include <stdint.h>

#include "mw/avi.h"
#include "mw/format.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_movmux_ops;   // flavour 2
extern const fmt_module_ops fmt_mp4mux_ops;   // flavour 3
extern const fmt_module_ops fmt_3gpmux_ops;   // flavour 4

// ---- set (NULL context: the configuration) ----
#define ISOMUX_PARAM_INSTANCES 0xb3002001u
#define ISOMUX_PARAM_TAPT 0xb3002010u       // tags 2, 12, 13 on or off
#define ISOMUX_PARAM_BOX_VERSION 0xb3002011u   // main << 16 | sub
#define ISOMUX_PARAM_UDTA_SIZE 0xb3002012u
#define ISOMUX_PARAM_FIELD_MODE 0xb3002013u
#define ISOMUX_PARAM_VERSIONS 0xb3002014u
#define ISOMUX_PARAM_AUDIO_CUT_MS 0xb3002015u
#define ISOMUX_PARAM_FLAGS 0xb3002016u      // bit 0 keep SPS/PPS lengths, 1 pad video, 2 pad sound
#define ISOMUX_PARAM_MISC_KIND 0xb3002017u
#define ISOMUX_PARAM_WORD18 0xb3002018u
#define ISOMUX_PARAM_BYTE19 0xb3002019u
#define ISOMUX_PARAM_WORD1A 0xb300201au
#define ISOMUX_PARAM_REREAD_MTIME 0xb300201bu
#define ISOMUX_PARAM_TIMECODE 0xb3002071u
#define ISOMUX_PARAM_TIMECODE_START 0xb3002072u
#define ISOMUX_PARAM_HEADER_AT_OPEN 0xb3002073u
// ---- func ----
#define ISOMUX_CMD_INDEX_SIZE 0xb3001202u   // arg: isomux_index_budget *
#define ISOMUX_CMD_MSMP4_INDEX 0xb3001205u  // arg: uint32_t[10], see fmt_msmp4mux_index_estimate
#define ISOMUX_CMD_ROLLBACK 0xb3001211u
#define ISOMUX_CMD_VIDEO_CUT_MS 0xb3001212u
#define ISOMUX_CMD_ADD_UDTA 0xb3001213u     // arg: UW[3] {type, length, data}
#define ISOMUX_CMD_DEL_UDTA 0xb3001214u     // arg: type
#define ISOMUX_CMD_WORD16 0xb3001216u
#define ISOMUX_CMD_TAG_OFF 0xb3001217u      // arg: UW[2] {'v', tag}
#define ISOMUX_CMD_DURATION_CB 0xb3001218u
#define ISOMUX_CMD_TAG_ON 0xb3001219u

// The record of ISOMUX_CMD_INDEX_SIZE: the movie, and what the budget of one IDR period needs.
typedef struct isomux_index_budget {
    fmt_media_ctx *movie;
    uint32_t header_bytes;   // added to
    uint32_t index_bytes;    // per IDR period
    uint32_t period_ticks;
    uint32_t time_scale;
    uint32_t period_frames;
} isomux_index_budget;

// The index budget of one IDR period for flavour 2 (MOV) or 3 (MP4 and 3GP); 0, or -1 for an
// unknown flavour or no movie.
int fmt_isomux_calculate_needed_index_size(isomux_index_budget *r, uint32_t flavour);

// ---- the MSMP4 writers (MSNV brand) ----
// They write a finished recording's head from the ISO muxer's instance (the `instance` of its
// format context, or one the file editor fills) and the movie description.
// File-type and PROF boxes: 176 bytes with sound, 132 without; 0 or negative.
int fmt_msmp4mux_put_header(fmt_media_ctx *movie, const stream_io_ops *io, stream_handle *h, uint32_t minor);
// The movie box as fmt_msmp4mux_put_moov writes it.
uint32_t fmt_msmp4mux_moov_size(void *instance, const fmt_media_ctx *movie);
// The movie box; its size field is `moov_size`, the space the caller reserved: the box's own
// size, or 8 or more bytes beyond it, which a "free" box inside the movie box covers. 0 or
// negative (also for chunk offsets that are not one per GOP).
int fmt_msmp4mux_put_moov(void *instance, fmt_media_ctx *movie, const stream_io_ops *io, stream_handle *h,
                          uint32_t moov_size);
// The index-space estimate for the words w0 .. w9 of a query record; -1 (all ones) for a record
// that would divide by zero.
uint32_t fmt_msmp4mux_index_estimate(const uint32_t *w);

// The video tag numbers of the movie box.
enum {
    ISO_TAG_TKHD, ISO_TAG_EDTS, ISO_TAG_TAPT, ISO_TAG_MDIA, ISO_TAG_MDHD, ISO_TAG_HDLR, ISO_TAG_MINF, ISO_TAG_VMHD,
    ISO_TAG_DHLR, ISO_TAG_DINF, ISO_TAG_STBL, ISO_TAG_STSD, ISO_TAG_PASP, ISO_TAG_CLAP, ISO_TAG_AVCC, ISO_TAG_BTRT,
    ISO_TAG_STTS, ISO_TAG_CTTS, ISO_TAG_STSC, ISO_TAG_STSZ, ISO_TAG_STCO, ISO_TAG_CO64, ISO_TAG_STSS, ISO_TAG_SDTP,
    ISO_TAG_COLR, ISO_TAG_GAMA, ISO_TAGS
};

// ---- movie description fields (offsets in the 984-byte movie media context) ----
// Shared with the AVI muxer.
#define FMT_MV_VIDEO_CODEC FMT_MV_AVI_CODEC   // non-zero: the movie has video
#define FMT_MV_MAX_VCFNO FMT_MV_AVI_SPLIT     // frames of one file (split budget)
#define FMT_MV_SIZE_KB FMT_MV_AVI_SIZE_KB     // file size limit in KB (0: none)
#define FMT_MV_AUDIO_BITS FMT_MV_AVI_AUDIO_BITS
#define FMT_MV_AUDIO_BITRATE FMT_MV_AVI_AUDIO_RATE
#define FMT_MV_DISP_W FMT_MV_AVI_DISP_W
#define FMT_MV_DISP_H FMT_MV_AVI_DISP_H
#define FMT_MV_CUT_REQ FMT_MV_AVI_CUT_OK      // uint8
#define FMT_MV_FEED FMT_MV_AVI_FEED           // const fmt_mux_feed *
// The ISO muxer's own.
#define FMT_MV_VNEXT 256u        // uint64 stamps in the video time scale; all ones: ended
#define FMT_MV_VLAST 264u
#define FMT_MV_ANEXT 272u
#define FMT_MV_ALAST 304u
#define FMT_MV_FIRST_PTS 440u    // uint64
#define FMT_MV_ORIENT 840u       // uint8 orientation code (1, 3, 6, 8)
#define FMT_MV_GOP_ALIGN 841u    // uint8
#define FMT_MV_HDR_OPEN 842u     // uint8: the header-at-open switch as the file was opened
#define FMT_MV_THM_LEN 844u
#define FMT_MV_THM 848u          // const uint8_t * thumbnail
#define FMT_MV_IDX_BUF 852u      // uint8_t * index buffer of 48 x E bytes (NULL: the muxer takes one)
#define FMT_MV_ABASE 856u        // uint64 decoding stamp of the file's first sound frame
#define FMT_MV_ADUR_D 888u       // double: sound frame duration in the video time scale
#define FMT_MV_RATE_FACTOR 896u  // double frame-rate factor (0 counts as 1)
#define FMT_MV_VCFNO 904u
#define FMT_MV_ACFNO 908u
#define FMT_MV_END_POS 936u      // end of the media data (low 32 bits)
#define FMT_MV_FIRST_SIZE 940u
#define FMT_MV_MNEXT0 312u       // extra track 0 (track 1 at MNEXT1, MLAST1)
#define FMT_MV_MLAST0 320u
#define FMT_MV_MNEXT1 328u
#define FMT_MV_MLAST1 432u
#define FMT_MV_MBASE0 864u       // uint64 decoding stamps of the first extra-track samples
#define FMT_MV_MBASE1 872u
#define FMT_MV_MCFNO0 912u
#define FMT_MV_MCFNO1 932u
// Extra data tracks: FMT_MV_MISC_COUNT tracks, each a record at FMT_MV_MISC0 + i x FMT_MV_MISC_REC
// {four-character type, sample duration in the video time scale, samples written}.
#define FMT_MV_AUDIO_ORDER 944u   // uint16 byte-order field of PCM sound (0x0400: little-endian)
// What only the MSMP4 writers read.
#define FMT_MV_FILE_SCALE 284u    // the file time scale F (0: the video time scale)
#define FMT_MV_GOP_OFFSET 300u    // 1: the first GOP is M - 1 frames shorter
#define FMT_MV_VIDEO_OPT 336u     // video option word
#define FMT_MV_360 946u           // uint8 360 flag
#define FMT_MV_360_MODE 947u      // uint8
#define FMT_MV_VERTICAL 948u      // uint8 vertical-recording flag
// Sound format codes (FMT_MV_AUDIO_TAG): 1 PCM, 0x11 IMA ADPCM; any other non-zero code is AAC.

#ifdef __cplusplus
}
#endif
