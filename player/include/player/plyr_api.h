// Services shared by the players: the player event flag and its lock and completion bits, the
// message pool from which queued commands take their parameter blocks, and the small helpers
// every player uses (decoder stop and idle waits, aspect fit, rotation arithmetic).
#pragma once

#include "itron.h"

// Bits of the player event flag. A lock bit is free while it is set: a holder waits for it and
// clears it (plyr_flag_wait) and sets it again when done (plyr_flag_set).
enum : FLGPTN {
    PLYR_FLG_PIPELINE_LOCK = 0x1,      // a pipe's transition or flow-control command runs under it
    PLYR_FLG_DEMUX_LOCK = 0x2,         // held while a demux handler runs
    PLYR_FLG_VIDEO_STATE_LOCK = 0x4,
    PLYR_FLG_VIDEO_DIR_LOCK = 0x8,
    PLYR_FLG_AUDIO_READY = 0x10,       // event: the audio decode channel is ready
    PLYR_FLG_SPARE_LOCK = 0x20,
    PLYR_FLG_PHOTO_STATE_LOCK = 0x40,
    PLYR_FLG_THUMB_LOCK = 0x80,
    PLYR_FLG_TRANSIT_DONE = 0x10000,   // event: a waited-for pipe transition has finished
    PLYR_FLG_FCTL_DONE = 0x20000,      // event: a waited-for flow-control command ran
    PLYR_FLG_RESULT_TAKEN = 0x40000,   // event: a held result has been collected
    PLYR_FLG_DEMUX_DONE = 0x1000000,   // event: a demux command completed
};

// Lock patterns the players' init sets free.
constexpr FLGPTN PLYR_VIDEO_INIT_LOCKS = 0x2d;
constexpr FLGPTN PLYR_PHOTO_INIT_LOCKS = 0x41;
constexpr FLGPTN PLYR_THUMB_INIT_LOCKS = 0x81;

constexpr UW PLYR_MSG_POOL_SIZE = 8192;
constexpr int PLYR_PIPE_SLOTS = 4;

struct plyr_pipe_ops;

// The player registry, cleared by the player's init.
struct plyr_registry {
    UB initialised;
    UH mutex_id;     // held by the component's set and get operations
    UH flag_id;      // the player event flag
    UH mpl_id;       // the 8192-byte message pool
    const plyr_pipe_ops *mw_plyr_pipe[PLYR_PIPE_SLOTS];
    W pipe_handles[PLYR_PIPE_SLOTS];
    W pipe_types[PLYR_PIPE_SLOTS];   // -1: pipe id free
};
extern plyr_registry G_player;

// Flag helpers: all answer 0.
int plyr_flag_wait(FLGPTN bits);     // AND-wait for the bits, then clear exactly them
int plyr_flag_rewait(FLGPTN bits);   // clear, AND-wait, clear again
int plyr_flag_set(FLGPTN bits);
int plyr_flag_clr(FLGPTN bits);

// A block of the player message pool, without blocking: retried every 10 ms up to 100 times.
// Writes the block to *out and answers the kernel's result (E_OK on success).
ER mw_plyr_mpl_hdlr(UW size, void **out);
// A block of size bytes from the system memory pool with that index (alignment 1): 0 or negative.
int plyr_get_pool_buf(ID pool, void **out, UW size);
// The same, with the block to give back with plyr_rel_pool_buf in *raw.
int plyr_get_pool_buf(ID pool, void **out, UW size, void **raw);
int plyr_rel_pool_buf(ID pool, void *raw);

// Shared player state (zero at start).
struct plyr_api_state {
    UB nesting;          // depth of display-output changes under way
    UW decode_mode;      // 1 while the player is in decode mode
    UW veto;             // non-zero: the before-output-change handler refuses
    UW cc3d_table;       // address of the loaded 3D colour table (0: none)
    UW cc_in_table;      // address of the loaded input colour table (0: none)
    UW audio_clk_wanted;
    UW audio_clk_now;
};
extern plyr_api_state G_plyr_api;

// Decoder control (all answer 0; a time-out is logged and the caller goes on).
enum { PLYR_STOP_CLEAR = 0, PLYR_STOP_KEEP_LAST = 1 };
int plyr_stop_decode(int mode);
int plyr_stop_decode_clear(void);
int plyr_wait_dsp_idle_once(void);
// Waits two frames, then frame by frame while the JPEG decoder's CABAC or rescale queue holds
// more than `limit` entries (0xffff: the DSP reports none); after 50 frames more a line, and on.
int plyr_check_jpeg_queue(UW limit);
// One frame (VCAP event) at most `tmo` ms; a wait refused at once (no frames yet) still takes its
// time-out. 0, or -1 when no frame came.
int plyr_wait_frame(TMO tmo);
// The JPEG decoder's queue fullness (CABAC, rescale), 0xffff for a queue the DSP does not report
// (and outside decode mode).
void plyr_jpeg_queues(UH *cabac, UH *rescale);
int plyr_leave_decode_mode(void);

// For every pipe whose state is not idle: show the background colour. Answers 0.
int plyr_reset_def_img_all(void);

// The display channels as the players see them (0 or -1). plyr_get_vout_info with swap set gives
// a channel-0 LCD turned by 90 degrees with its windows and aspect swapped; plyr_get_vout_flip
// gives the flip (0-3) and turn (0, 1, 2 for a row-interleaved 3D output) of a channel;
// plyr_set_vout_video_src sets the default video source of a channel whose video layer runs.
struct d1_chan;
int plyr_get_vout_info(int ch, d1_chan *info, int swap);
int plyr_get_vout_flip(int ch, int *flip, int *turn);
int plyr_set_vout_video_src(int ch);

// Rotation codes, carried in bits 12-19 of the words that hold them.
enum { PLYR_ROT_NONE = 0, PLYR_ROT_90 = 1, PLYR_ROT_270 = 2, PLYR_ROT_180 = 3 };
constexpr UW PLYR_ROT_SHIFT = 12;
// The code of a combined with that of b (codes in bits 12-19 of both): a code 0-3.
UW plyr_combine_rotation(UW a, UW b);

// Aspect fit record: a picture of an aspect in a window of another, and where it lands.
struct plyr_aspect_fit {
    UH pic_aspect;    // 0x0101 or (h << 8) | v; 0: the window's
    UH win_aspect;    // likewise; 0: the picture's
    UH pic_w, pic_h;
    UH win_w, win_h;
    UH out_w, out_h;  // results
    UH x, y;
};
static_assert(sizeof(plyr_aspect_fit) == 20);
// rotation: 0x1000 or 0x2000 when the picture is turned by 90 or 270 degrees. Answers 0.
int plyr_fit_aspect(plyr_aspect_fit *rec, UW rotation);

// Playback colour correction: the ROMFS tables "z:\dec_cc_3D" and its input table, loaded once
// (a missing or unreadable file leaves its table unset, with a line); applying hands both to the
// DSP, and is skipped with a line while either is unset. Both answer 0.
int plyr_init_cc_table(void);
int plyr_apply_color_correction(void);
// The colour correction with unit gains and the given input and 3D tables.
int plyr_apply_color_tables(UW in_table, UW cc3d_table);
