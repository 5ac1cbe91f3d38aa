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

// What AVIMUX_CMD_INDEX_SIZE fills: the index-store bytes a recording of the context's movie
// description needs, and each region's (video, audio, pts, kfrm, misc 0, misc 1).
typedef struct fmt_index_size_req {
    fmt_ctx *ctx;
    uint32_t bytes;
    uint32_t region[6];
} fmt_index_size_req;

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
#define FMT_MV_AVI_THM_MODE 877u     // uint8: thumbnail movie of picture type 5 (1), 7 (2) or 6 (3); 0 off
#define FMT_MV_AVI_THM_LEFT 878u     // uint16: pictures the thumbnail movie still takes


// ---- the AVI demuxer ----------------------------------------------------------------------------
extern const fmt_module_ops fmt_avidemux_ops;

#define AVIDEMUX_CMD_UDTA_CODE 0xb3001215u   // func: the INFO user-data code to look for
// process modes (besides FMT_OP_INFO and FMT_OP_FORWARD); the argument of 3, 11, 14 and 15 is a
// time in video time-scale ticks (a: low word, b: high word), of 12 and 13 a speed.
#define AVIDEMUX_THUMB 3u
#define AVIDEMUX_RESUME_AUDIO 11u
#define AVIDEMUX_PREPARE_FF 12u
#define AVIDEMUX_PREPARE_FB 13u
#define AVIDEMUX_SEARCH_FW 14u
#define AVIDEMUX_SEARCH_BW 15u
#define AVIDEMUX_FF(speed) (0x10000u | ((speed) & 0xffffu))
#define AVIDEMUX_FB(speed) (0x20000u | ((speed) & 0xffffu))

// Picture kinds the demuxer gives the decoder (0: an end-of-sequence NAL it put in the ring).
#define AVI_PIC_EOS 0
#define AVI_PIC_IDR 1
#define AVI_PIC_I 2
#define AVI_PIC_P 3
#define AVI_PIC_B 4

// Where the demuxer puts what it reads (the player binds the decode objects' rings to it): the
// video bit-stream ring, whose write pointer the demuxer moves, and one call per picture placed
// in it; audio frames and misc samples are handed over one by one. room gives the free bytes
// of the ring. audio and misc answer 0 when taken, 1 when their descriptor ring is full.
typedef struct fmt_demux_sink {
    uint8_t *ring_start, *ring_end, *wp;
    uint32_t (*room)(void *user);
    void (*picture)(void *user, uint8_t *at, uint32_t size, uint32_t frame, uint32_t kind, uint64_t pts);
    int (*audio)(void *user, uint32_t frame, const uint8_t *data, uint32_t size, uint64_t pts);
    int (*misc)(void *user, uint32_t stream, uint32_t sample, const uint8_t *data, uint32_t size, uint64_t pts);
    void *user;
} fmt_demux_sink;

// Movie fields the demuxer fills besides the description above (the sink sits at
// FMT_MV_AVI_FEED while a demuxer runs on the context).
#define FMT_MV_AVI_SINK FMT_MV_AVI_FEED
#define FMT_MV_AVI_VFRAMES 840u      // video frames of the file
#define FMT_MV_AVI_VMAX 844u         // largest video chunk
#define FMT_MV_AVI_AMAX 848u         // largest audio chunk
#define FMT_MV_AVI_MOVI 852u         // position of the "movi" code
#define FMT_MV_AVI_IXLEN 856u        // length of the index chunks that open the movi list
#define FMT_MV_AVI_THM_POS 860u
#define FMT_MV_AVI_THM_SIZE 864u
#define FMT_MV_AVI_UDTA_POS 868u
#define FMT_MV_AVI_UDTA_SIZE 872u
#define FMT_MV_AVI_STATE 876u        // uint8: AVI_STATE_* bits
#define AVI_STATE_INCOMPLETE 0x01u   // media chunks with no header: a recording cut short
#define AVI_STATE_PRIVATE 0x02u      // the maker box and its tables were found
#define AVI_STATE_ENDED 0x04u        // both tracks ended
#define FMT_MV_AUDIO_FRAMES 460u

#ifdef __cplusplus
}
#endif
