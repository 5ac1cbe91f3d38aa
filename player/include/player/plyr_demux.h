// The players' demux interface: the operation table a pipe type registers for its demux, the
// commands the video player sends the video demux through the DeMux manager's queue, and the
// calls the video player makes on the demux directly.
#pragma once

#include <stdint.h>

#include "itron.h"
#include "mw/avi.h"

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
    DMGR_PHOTO_OPEN = 0xc000180fu,  // block {file name, picture choice, module id, -} (photo demux)
    DMGR_THUMB_MOVIE = 0xc0001810u, // block {file name, module id, inner flag} (thumbnail demux)
    DMGR_THUMB_IMAGE = 0xc0001811u, // block {file name, picture mode, module id}
    DMGR_THUMB_TIME = 0xc0001812u,  // block {time high word, time low word}
};
// Queries of the video demux (slot 6).
enum : UW {
    DMGR_GET_ENTRY_TIME = 0xc0001206u,   // {entry n, uint64_t *}
    DMGR_GET_ENTRY_NAME = 0xc0001207u,   // {entry n, char[64]}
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
    void (*release)(void *obj);                      // gives back what init took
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

struct stream_handle;

// Segment kinds.
enum : W {
    PLYR_SEG_ONLY = 0,         // the only segment
    PLYR_SEG_NEXT_SPLIT = 1,   // the next segment is the next split file of the same entry
    PLYR_SEG_ENTRY_END = 2,    // the last file of a playlist entry
    PLYR_SEG_LAST = 3,         // the last segment of the table
};
// End-of-stream flag.
enum : UW { PLYR_DMX_RUNNING = 0, PLYR_DMX_EOS = 1, PLYR_DMX_CLOSED = 2 };

// The video demux record, held in the video player object. The segment table is four arrays of
// `capacity` elements carved from one block of 24 x capacity bytes of the player's pool.
struct plyr_video_demux {
    UW ready;
    UH mutex_id;
    const fmt_module_ops *fmt;         // the demuxer's module table (bound by module id)
    fmt_ctx *media;                    // the format context the demuxer is opened on
    UW reserved;
    W seg_count;
    W cur_seg;                         // 1-based
    W entry_count;
    UW last_wp;                        // bits-FIFO write pointer after the last feed, minus 1
    UW mode;
    stream_handle *strm[2];            // the open segment's streams (file data and index)
    UW capacity;
    fmt_media_ctx *cur_info;
    uint64_t res[2];
    fmt_media_ctx **seg_info;
    W *seg_kind;
    uint64_t *seg_voff;
    uint64_t *seg_aoff;
    void *seg_block;
    // Resume values (all zero: nothing saved).
    uint64_t res_vdts_off;
    UW res_vno;
    UW res_word[2];
    UW eos;                            // PLYR_DMX_*
    UW stream_word[2];
    UW err_total_limit;
    UB err_count_limit;
    UB err_count;
    UB err_reported;
    UB feed_requests;
    UB bad_reported;                   // 1 once DSP_RUN_TIME_ERROR was sent for the open segment
    UW module_id;
    UW audio_dur;                      // audio frame duration (time-scale ticks)
    UW fed_pics;                       // pictures placed by the running process call
    UW playlist_id;
    UW vobj;                           // the IAV object fed (the video FIFO)
    UW aobj;                           // the sound's IAV object (the audio FIFO); 0: sound dropped
    fmt_demux_sink sink;               // the demuxer's view of its bits ring
};

// The photo demux record, held in the photo player object.
struct plyr_photo_demux {
    W player_id;                       // the photo pipe's player id (its DMGR_SYNC carries it)
    UW ready;
    UH mutex_id;
    UW accepted;
    UW generation;
    UW stream_word;
    UB mpo_switch;
    UB mpo_index;
    UW iav_obj;                        // the decode object whose bits buffer takes the picture
};

// The playlist service (commands 0xbd0010xx): until one registers, a stand-in refuses every
// command ("playlist service not built").
enum : UW {
    PLIST_CMD_ENTRY_NAME = 0xbd00101au,    // p1 playlist id, p2 {entry n, char[64]}
    PLIST_CMD_NEXT_NAME = 0xbd00101eu,     // p1 playlist id, p2 {entry n, char[64]}
    PLIST_CMD_OPEN = 0xbd001027u,          // p1 name, p2 UW *playlist id
    PLIST_CMD_LAST_ENTRY = 0xbd001028u,    // p1 name, p2 1
    PLIST_CMD_ENTRY_COUNT = 0xbd00102eu,   // p1 playlist id, p2 UW *count
};
// The format layer's file type of a playlist (MW_FORMAT_PROBE's answer).
constexpr UW PLYR_FMT_TYPE_PLAYLIST = 4;
typedef int (*plyr_plist_cmd_fn)(UW cmd, UW p1, UW p2);
void plyr_set_plist_service(plyr_plist_cmd_fn fn);   // nullptr: the stand-in again
int VQP_plist_cmd(UW cmd, UW p1, UW p2);

// The video demux's operations and direct calls (on the video pipe object).
extern const plyr_demux_ops plyr_video_demux_ops;
extern const plyr_vdmx_calls plyr_video_demux_calls;
int plyr_video_demux_init(void *obj);
// Gives back the segment table's pool block and the mutex that init took.
void plyr_video_demux_release(void *obj);
int plyr_video_demux_handler(UW id, UW param, void *obj);
int plyr_video_demux_query(UW code, UW param, void *obj);
UW plyr_video_demux_get_eos(void *obj);
uint64_t plyr_video_demux_begin_time(void *obj);
uint64_t plyr_video_demux_end_time(void *obj);
uint64_t plyr_video_demux_audio_end_time(void *obj);
uint64_t plyr_video_demux_entry_time(int n, void *obj);
int plyr_video_demux_entry_name(int n, char *out, void *obj);
uint64_t plyr_video_demux_next_entry_time(uint64_t t, void *obj);
// The video demux record of a pipe object.
plyr_video_demux *plyr_video_demux_of(void *obj);

// The photo demux: its operations, its invalidate and sync pair over its own generation.
extern const plyr_demux_ops plyr_photo_demux_ops;
// Slots 0 and 5 take the photo demux record as their object.
int plyr_photo_demux_init(void *obj);
int plyr_photo_demux_handler(UW id, UW param, void *obj);
int plyr_photo_demux_invalidate(plyr_photo_demux *d);
int plyr_photo_demux_sync(plyr_photo_demux *d);

int plyr_video_demux_fed_frames(void);
int plyr_video_demux_invalidate(void);
int plyr_video_demux_sync(W pipe_id);
// Posts a command for the pipe to the DeMux manager and waits for its completion; 0.
int plyr_video_demux_cmd(W pipe_id, UW cmd, UW param);
// The same with an 8-byte pool block holding the time (high word first); -1 without a block.
int plyr_video_demux_cmd_time(W pipe_id, UW cmd, uint64_t time);
