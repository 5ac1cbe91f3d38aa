// The players' demux interface: the operation table a pipe type registers for its demux, the
// commands the video player sends the video demux through the DeMux manager's queue, and the
// calls the video player makes on the demux directly.
#pragma once

#include <stdint.h>

#include "itron.h"

// A demux's operations (slot 5 runs the DeMux manager's messages for the pipe).
struct plyr_demux_ops {
    int (*init)(void *obj);
    int (*op1)(void);
    int (*op2)(void);
    int (*set)(void *obj);
    int (*get)(void *obj);
    int (*func)(UW id, UW param, void *obj);
    int (*info)(UW code, UW param, void *obj);
    int (*op7)(void);
};

// Commands of the video demux (DeMux manager queue, p1 the pipe id); each ends by setting the
// demux completion event of the player flag.
enum : UW {
    DMGR_CLOSE = 0xc0001800u,
    DMGR_FILL = 0xc0001801u,        // frames per step
    DMGR_FEED_FWD = 0xc0001802u,    // frames
    DMGR_FEED_BWD = 0xc0001803u,
    DMGR_SEEK_VIDEO = 0xc0001804u,  // block {time high, time low}
    DMGR_SEEK_AV = 0xc0001805u,
    DMGR_AUDIO_ERROR = 0xc0001806u,
    DMGR_SYNC = 0xc0001807u,
    DMGR_OPEN = 0xc0001808u,        // block {name, module id}
    DMGR_SET_MODE = 0xc0001809u,    // mode word
    DMGR_SEEK_FWD = 0xc000180au,    // block {time high, time low}
    DMGR_SEEK_BWD = 0xc000180bu,
};
// Decoder events on the DeMux manager queue.
enum : UW {
    DEC_EVT_FEED = 0xa2000000u,
    DEC_EVT_EOF = 0xa2000022u,
    DEC_EVT_PLIST_EOF = 0xa2000023u,
    DEC_EVT_AUDIO = 0xa2000024u,
    DEC_EVT_FEED4 = 0xa2000044u,
    DEC_EVT_ERROR = 0xa200004au,
};

// What the video player reads of the video demux directly (times in the movie's time scale).
struct plyr_vdmx_calls {
    UW (*get_eos)(void *obj);
    uint64_t (*begin_time)(void *obj);
    uint64_t (*end_time)(void *obj);
    uint64_t (*entry_time)(int n, void *obj);        // all ones out of range
    uint64_t (*next_entry_time)(uint64_t t, void *obj);
};
// The video demux in use: its table and its direct calls (the stand-in until one registers).
extern const plyr_demux_ops *G_plyr_vdmx_ops;
extern const plyr_vdmx_calls *G_plyr_vdmx_calls;

// The demux generation: decoder requests queued before an invalidation are dropped once the
// demux has accepted the new generation (DMGR_SYNC).
extern UW dmgr_generation;
struct plyr_vdmx_fed {
    W fed;          // frames fed by the last demux command (-1: could not feed)
    UW accepted;    // the generation the demux accepted
};
extern plyr_vdmx_fed G_plyr_vdmx_fed;

int plyr_video_demux_fed_frames(void);
int plyr_video_demux_invalidate(void);
int plyr_video_demux_sync(W pipe_id);
// Posts a command for the pipe to the DeMux manager and waits for its completion; 0.
int plyr_video_demux_cmd(W pipe_id, UW cmd, UW param);
// The same with an 8-byte pool block holding the time (high word first); -1 without a block.
int plyr_video_demux_cmd_time(W pipe_id, UW cmd, uint64_t time);
