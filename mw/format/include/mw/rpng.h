// The RPNG animation demuxer: its module table and the movie media context fields it fills.
// An RPNG file is an 8-byte animation header (frames, plays) and then, per frame, a 28-byte
// frame control, an 8-byte data header and the picture data, every number little-endian. The
// demuxer only finds the frames; the caller reads and decodes the picture it points at.
#pragma once

#include <stdint.h>

#include "mw/format.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const fmt_module_ops fmt_rpng_demux_ops;

// process mode that selects the frame numbered by its first argument
#define RPNG_OP_SELECT 26u

// Movie body fields (the AVI-only region, which an RPNG context never carries).
#define FMT_MV_RPNG_PLAYS 504u       // number of plays
#define FMT_MV_RPNG_FRAMES 508u      // number of frames
#define FMT_MV_RPNG_BLEND0 512u      // uint8: blend operation of frame 0
#define FMT_MV_RPNG_SEQ 516u         // the current frame's data-header sequence number
#define FMT_MV_RPNG_DURATION 520u    // the current frame's duration
#define FMT_MV_RPNG_X 524u           // uint16
#define FMT_MV_RPNG_Y 526u           // uint16
#define FMT_MV_RPNG_WIDTH 528u
#define FMT_MV_RPNG_HEIGHT 532u
#define FMT_MV_RPNG_DISPOSE 536u     // uint8
#define FMT_MV_RPNG_BLEND 537u       // uint8
#define FMT_MV_RPNG_DATA_SIZE 540u
#define FMT_MV_RPNG_DATA_POS 544u    // file position of the current frame's picture data

#ifdef __cplusplus
}
#endif
