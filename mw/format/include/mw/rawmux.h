// The muxers that write no container: the pre-record muxer (keeps the encoder's queue trimmed
// to the pre-record span while the camera waits for an event), the dummy muxer (the elementary
// stream as it comes, or a raw picture) and the custom muxer (every frame handed to a sink
// stream behind a frame-information record). They take frames from the feed in the media
// context, like the AVI muxer.
#pragma once

#include <stdint.h>

#include "mw/avi.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_precmux_ops;
extern const fmt_module_ops fmt_dummymux_ops;
extern const fmt_module_ops fmt_custommux_ops;
// Sound-only files: AAC as ADTS, PCM and IMA ADPCM as RIFF WAVE.
extern const fmt_module_ops fmt_soundmux_ops;

// Pre-record muxer parameters and commands.
#define PRECMUX_PARAM_TIME_MS 0xb3002065u     // module-wide: the default; with a context: its own
#define PRECMUX_PARAM_TARGET 0xb3002066u      // the muxer that takes over: 2 MOV, 3 MP4, 4 3GP, 25 AVI
#define PRECMUX_CMD_FITS 0xb3001210u          // with a context: 0 when the frame count fits the span
#define FMT_CMD_INDEX_SIZE 0xb3001202u
// The ISO muxer's index-size calculation (flavour 2 MOV, 3 MP4 and 3GP), registered by the
// ISO muxer at start-up; without it the pre-record muxer answers those types with -1.
void fmt_precmux_set_iso_index_size(int (*calc)(void *request, int flavour));

// The movie's frame feed (the recorder's mux manager); also the AVI muxer's.
#define FMT_MV_MUX_FEED FMT_MV_AVI_FEED

// Image contexts the dummy and custom muxers write: the stream at FMT_IM_STREAM0, and these.
#define FMT_IM_MUX_FEED 1700u     // const fmt_mux_feed *: track 0 the pictures
#define FMT_IM_PIC_KIND 1704u     // uint8: 3 and 5 are written by another muxer
#define FMT_IM_CAP_KIND 1705u     // uint8: 11 a raw sensor capture
#define FMT_IM_RAW_W 1708u
#define FMT_IM_RAW_H 1712u

// Sound contexts the custom muxer sends: to the stream at FMT_SD_STREAM1, from this feed.
#define FMT_SD_MUX_FEED 368u      // const fmt_mux_feed *: track 1 the sound frames

// Picture types of the feed's frames that these muxers look at.
#define FMT_PIC_IDR 1
#define FMT_PIC_THUMB 6

// The custom muxer's frame-information record (sent with MW_STREAM_FRAME_INFO before a frame).
#define CUSTOMMUX_AUDIO 0u
#define CUSTOMMUX_VIDEO 1u
#define CUSTOMMUX_PICTURE 2u
#define CUSTOMMUX_THUMB 3u
typedef struct fmt_frame_info {
    uint32_t kind, number;
    uint32_t time_lo, time_hi;
    uint32_t type_size;          // picture type in bits 0-7, byte count in bits 8-31
    uint32_t address, ring_start, ring_end;
} fmt_frame_info;

#ifdef __cplusplus
}
static_assert(sizeof(fmt_frame_info) == 32, "the frame-information record is 32 bytes");
#endif
