// The AVI muxer: its module table, its parameters and commands, the frame feed it takes frames
// from (the recorder's mux manager registers one per movie), and the movie-description fields of
// the media context that only the AVI muxer reads.
#pragma once

#include <stdint.h>

#include "mw/format.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_avimux_ops;

// Module-wide parameters (set with a NULL context).
#define AVIMUX_PARAM_INSTANCES 0xb3002001u
#define AVIMUX_PARAM_BOX_VERSION 0xb3002011u   // main << 16 | sub
#define AVIMUX_PARAM_UDTA_LIMIT 0xb3002012u
#define AVIMUX_PARAM_ALIGNED 0xb3002040u
#define AVIMUX_PARAM_PRIVATE 0xb3002041u
#define AVIMUX_PARAM_EXT_MB 0xb3002042u
// Module-wide commands (func with a NULL context).
#define AVIMUX_CMD_INDEX_SIZE 0xb3001202u
#define AVIMUX_CMD_CUT_MS 0xb3001212u
#define AVIMUX_CMD_ADD_UDTA 0xb3001213u     // arg: UW[3] {code, size, data}
#define AVIMUX_CMD_DEL_UDTA 0xb3001214u
#define AVIMUX_CMD_THM_RESERVE 0xb3001216u
#define AVIMUX_CMD_DURATION_CB 0xb3001218u

// One frame as the feed offers it: data in a ring (start inclusive, end exclusive), decode and
// presentation times in 90 kHz ticks, the picture type of the encoder (1 or 5: key frame).
#define FMT_FRAME_EOS 0x01u
#define FMT_FRAME_PAUSE 0x02u
#define FMT_FRAME_FIELD_FIRST 0x04u   // the first of two field descriptors of one frame
typedef struct fmt_mux_frame {
    uint8_t *data, *ring_start, *ring_end;
    uint32_t size;
    uint64_t dts, pts;
    uint8_t pic_type, flags;
} fmt_mux_frame;

// Tracks: 0 video, 1 audio, 2 + i misc stream i. peek gives frame n (0: the next one) without
// taking it: 0, 1 when none is waiting, -1 on failure; release drops the next frame.
typedef struct fmt_mux_feed {
    int (*peek)(void *user, uint32_t track, uint32_t n, fmt_mux_frame *out);
    int (*release)(void *user, uint32_t track);
    void *user;
} fmt_mux_feed;

// Movie description fields of the media context read by the AVI muxer (besides the framework's).
#define FMT_MV_AUDIO_TAG 288u
#define FMT_MV_AUDIO_CH 292u
#define FMT_MV_AUDIO_RATE 296u
#define FMT_MV_AUDIO_SPF 496u        // uint16 samples per audio frame
#define FMT_MV_MISC_COUNT 500u       // uint8
#define FMT_MV_MISC0 504u            // 104-byte records: handler code, ticks per sample, samples
#define FMT_MV_MISC_REC 104u
#define FMT_MV_MISC_MAX 2u           // records end before the linked-file word at 748
#define FMT_MV_AVI_CODEC 800u        // four-character code, first character in the high byte
#define FMT_MV_AVI_SPLIT 804u        // split length in video frames
#define FMT_MV_AVI_SIZE_KB 808u      // file size limit in KB (0: none)
#define FMT_MV_AVI_AUDIO_BITS 812u
#define FMT_MV_AVI_AUDIO_RATE 816u   // audio bit rate
#define FMT_MV_AVI_DISP_W 820u
#define FMT_MV_AVI_DISP_H 824u
#define FMT_MV_AVI_ASPECT 828u       // x << 16 | y
#define FMT_MV_AVI_CUT_OK 832u       // uint8
#define FMT_MV_AVI_FEED 836u         // const fmt_mux_feed *

#ifdef __cplusplus
}
#endif
