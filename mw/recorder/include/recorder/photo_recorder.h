// The photo recorder: the recorder implementation for still photography. One instance keeps the
// still-capture settings (qualities loaded into the DSP's table blocks, geometry, the values the
// flow control and the streams read, the post-processing functions); its mux glue writes each
// captured still through a still-image stream of its 10-stream pool.
#pragma once

#include <itron.h>

#include "recorder/av_still.h"
#include "recorder/image_stream.h"
#include "recorder/recorder.h"

constexpr UW PHOTO_MAX_INSTANCES = 1;
constexpr UW PHOTO_MUX_STREAMS = 10;
constexpr UW PHOTO_STORED = 26;               // the codes whose argument the instance keeps
constexpr UW PHOTO_POSTPROC_MAX = 8;          // registered post-processing functions
constexpr UW PHOTO_POSTPROC_SLOTS = 4;        // enabled ones per kind (raw, YUV)
constexpr UB PHOTO_SLOT_EMPTY = 0xff;

constexpr UW REC_CMD_POSTPROC_REGISTER = 0xba00108eu;
constexpr UW REC_CMD_POSTPROC_ENABLE = 0xba00108fu;
constexpr UW REC_CMD_SET_EVENT_BITS = 0xba00108au;
constexpr UW REC_CMD_SNAPSHOT_LOOP = 0xba0010bbu, REC_CMD_SNAPSHOT_LOOP_STATUS = 0xba0010bcu;
constexpr UW REC_CMD_PENDING_JPEG_ZERO = 0xba001140u;
constexpr UW PHOTO_TRACK_STILL = 2;           // the one file-format track kind of the photo recorder

// A post-processing function: its id, its kind (0 raw, 1 YUV) and the function.
struct rec_postproc_impl {
    UW id;
    UW mode;
    int (*fn)(UW a, UW b);
};
// Enabling one: {id, mode (0 raw, 1 YUV), on}.
struct rec_postproc_enable {
    UW id, mode, on;
};
constexpr UW POSTPROC_RAW = 0, POSTPROC_YUV = 1;

struct photo_instance {
    UB in_use, kind, index, snapshot_busy;
    ID flag_id;
    av_still_settings still;        // qualities, tables and geometry
    UW stored_code[PHOTO_STORED];
    UW stored_value[PHOTO_STORED];
    UW file_format;                 // the still files' format module
    UW file_stream;                 // the still files' output stream
    const rec_postproc_impl *postproc[PHOTO_POSTPROC_MAX];
    UB raw_slot[PHOTO_POSTPROC_SLOTS], yuv_slot[PHOTO_POSTPROC_SLOTS];   // registry indexes, 0xff empty
};

extern const rec_impl_ops photo_recorder_impl_ops;

extern "C" {
int mw_photo_init(void);
int mw_photo_cmd(UW cmd, UW index, UW param);
// The value a store command kept (0 when none), for the flow control and the streams.
UW photo_stored(UW index, UW cmd);
// The flow control marks a snapshot in progress (post-processing functions then stay as they are).
void photo_snapshot_busy(UW index, UB busy);
photo_instance *photo_inst(UW index);
// Forgets the recorder (a new firmware run, for the tests).
void photo_recorder_reset(void);

// ---- the mux glue ("photo_recorder_mux") ----
// A still stream of the instance's pool: marked, named through the recorder callback, started.
// null when none is free or a step fails.
mmgr_stream *photo_mux_create_stream(UW index, const mmgr_image_cfg *cfg);
int photo_mux_handler(UW msg, UW param, UW mark_slot, UW param2);
int photo_mux_release_stream(mmgr_stream *s);
int photo_mux_close_stream(mmgr_stream *s);
}
