// The video player: the "video" pipe type of the player core. Its object, its pipeline
// controller (transitions between idle and play, the playback state machine run in the
// flow-control task, the function commands answered in the caller's task) and the operations the
// state machine performs on the DSP's decoder and on the video demux.
#pragma once

#include "itron.h"
#include "player/plyr_core.h"
#include "player/plyr_demux.h"

// Flow-control messages of the video pipe (p1 the pipe id).
enum : UW {
    PLYR_VIDEO_OPEN = 0xc0001415u,        // p2: a pool block of 7 words
    PLYR_VIDEO_OP_READY = 0xc0001418u,    // playback operations 0xc0001418-0xc000141f
    PLYR_VIDEO_OP_PLAY = 0xc0001419u,
    PLYR_VIDEO_OP_BWD = 0xc000141au,
    PLYR_VIDEO_OP_PAUSE = 0xc000141bu,
    PLYR_VIDEO_OP_STEP = 0xc000141cu,
    PLYR_VIDEO_OP_STOP = 0xc000141du,
    PLYR_VIDEO_OP_SEEK = 0xc000141eu,
    PLYR_VIDEO_OP_JUMP = 0xc000141fu,
    PLYR_VIDEO_ZOOM = 0xc0001420u,        // p2: a pool block {pan step, zoom}
    PMSG_VIDEO_EOS = 0xc0001421u,         // p2: a pool block {end time, feed value}
    PMSG_VIDEO_PLIST_EOS = 0xc0001422u,
    DSP_RUN_TIME_ERROR = 0xc0001423u,
    PMSG_AUDIO_RUN_TIME_ERROR = 0xc0001424u,
    PLYR_VIDEO_CC_TABLES = 0xc000143eu,
    PLYR_VIDEO_360_ANGLES = 0xc000143fu,
    PLYR_VIDEO_3D_SHIFT = 0xc0001440u,
    PMSG_AUDIO_DEC_EVENT = 0xc0001441u,
    PLYR_TRANSIT_PLAY_ALT = 0xc0001105u,  // to play with the alternative resources
};

// Function commands of the video pipe.
enum : UW {
    PLYR_FUNC_WAIT_VOUT_RESET = 0xc0001200u,
    PLYR_FUNC_ZOOM_CHECK = 0xc0001202u,
    PLYR_FUNC_PAUSED_PIC = 0xc0001203u,
    PLYR_FUNC_CUR_TIME = 0xc0001205u,
    PLYR_FUNC_ENTRY_TIME = 0xc0001206u,
    PLYR_FUNC_ENTRY_NAME = 0xc0001207u,
    PLYR_FUNC_PLAY_STATE = 0xc0001209u,
    PLYR_FUNC_BITS_UNIT = 0xc000120au,
    PLYR_FUNC_SPEED_HDLR = 0xc000120cu,
    PLYR_FUNC_PIP = 0xc000120du,
    PLYR_FUNC_PIP_MODE = 0xc000120eu,
    PLYR_FUNC_WIN_CH1 = 0xc000120fu,
    PLYR_FUNC_WIN_CH0 = 0xc0001210u,
    PLYR_FUNC_BUFFERS = 0xc000121cu,
    PLYR_FUNC_MEDIA_INFO = 0xc000121fu,
    PLYR_FUNC_MAX_ZOOM = 0xc0001224u,
    PLYR_FUNC_WORD = 0xc0001225u,
    PLYR_FUNC_OUT_MODES = 0xc0001229u,
    PLYR_FUNC_EXT_TRACK = 0xc0001233u,
    PLYR_FUNC_CFG_BYTE = 0xc000123bu,
    PLYR_FUNC_OUT_COLOR = 0xc000123eu,
    // The photo pipe's still-capture and screennail commands; the video pipe answers them 0.
    PLYR_FUNC_STILL_ENTER = 0xc0001220u,
    PLYR_FUNC_STILL_BORDER = 0xc0001223u,
};

// Messages to the Message Manager.
enum : UW {
    PLYR_MSG_PIPE_STATE = 0xc0000000u,   // + pipe state
    PLYR_MSG_EOS = 0xc0000003u,
    PLYR_MSG_READY = 0xc0000005u,
    PLYR_MSG_ENDED = 0xc0000006u,
    PLYR_MSG_PIP = 0xc000000eu,
    PLYR_MSG_FORCE_STOPPED = 0xc000000fu,
};
constexpr UW PLYR_TRANSIT_QUIET = 0x80000;   // bit 19 of a transit parameter: no state message

// Playback states.
enum : W {
    PLYR_VS_IDLE = 0,
    PLYR_VS_STOPPED = 1,
    PLYR_VS_READY = 2,
    PLYR_VS_PLAY = 3,
    PLYR_VS_PAUSE = 4,
    PLYR_VS_FWD_SCAN = 5,
    PLYR_VS_BWD_SCAN = 6,
    PLYR_VS_CLOSED = 7,
    PLYR_VS_PENDING = 128,
    PLYR_VS_ENDED = 129,
    PLYR_VS_SUSPENDED = 144,
};

// Playback operations, derived from the flow-control message ids.
enum : int {
    PLYR_OP_REPORT = 301,
    PLYR_OP_STEP = 303,
    PLYR_OP_STOP = 304,
    PLYR_OP_PLAY = 310,
    PLYR_OP_BWD = 311,
    PLYR_OP_PAUSE = 312,
    PLYR_OP_SEEK = 320,
    PLYR_OP_JUMP = 322,
};

constexpr UW PLYR_SPEED_NORMAL = 256;
constexpr uint64_t PLYR_NO_TIME = ~uint64_t(0);

// The demux's speed handler: the frames skipped per step for a speed.
typedef int (*plyr_speed_hdlr)(UW time_scale, UW tick, UW factor_tick, UW speed);

struct plyr_demux_ops;
struct fmt_media_ctx;

// A channel's output window: where the picture lands and the part of it shown.
struct plyr_video_win {
    UH x, y, w, h;                // the window on the output
    UH crop_x, crop_y, crop_w, crop_h;
    W shift_3d;
    UW angle[2];
    UB enabled, pad[3];
};
static_assert(sizeof(plyr_video_win) == 32);

// The buffer settings of command 0xc000121c.
struct plyr_video_bufcfg {
    UW limit;       // FIFO limit in bytes, 0xffffffff none
    UB a, b, c, d, e;
    W extra;        // extra reserve in bytes
};

// The playback record, cleared before each open.
struct plyr_video_play_rec {
    W state;
    UW speed;
    uint64_t pos;     // in the movie's time scale
    UW frame_dur;     // time-scale ticks
    W dir;            // 0 forward, 1 backward
};

// What the state machine reads of the open movie (the demux and the media information).
struct plyr_video_movie {
    UW time_scale;
    UW frame_dur;
    UW has_audio;     // the audio format tag (0: silent)
    UW gop_len;       // frames per group
    UW frame_struct;  // 1 progressive frames, 2 fields
    UW sar_x, sar_y;  // sample aspect ratio
    UW audio_rate;    // the sound's sample rate: a playlist's first sound, else the movie's, else 48000
};

struct plyr_video_pipe {
    // Common head.
    W pipe_id;
    UB initialised;
    UH mutex_id;
    const void *ctrl_ops;
    const plyr_demux_ops *demux_ops;
    // Pipe state and the output-change bookkeeping.
    UB pipe_state;
    W vout_pending;
    W deferred_open;
    plyr_video_bufcfg buf;
    // Buffers.
    W vfifo_id;
    UW vfifo_size, vfifo_threshold, vdesc_count;
    W afifo_id;
    UW afifo_size, reserved, adesc_count;
    plyr_speed_hdlr speed_hdlr;
    W audio_on;
    UH ch1_video, ch0_video;
    W pip, pip_mode;
    plyr_video_win win[2];          // channel 1, channel 0
    W result;
    fmt_media_ctx *media;           // the open movie's information
    plyr_video_movie movie;
    UB speed_rec[4];                // speed (16-bit), 0, direction
    UW open_req[7];
    UW restart, slow_to_normal, same_speed;
    UW video_w, video_h, pan_x, pan_y, zoom;
    UH debug;
    UW word_1225;
    plyr_video_play_rec pb;
    W target;
    UW saved_speed;
    uint64_t saved_pos;
    UW end_pts, end_tol;
    UW open_param[3];
    UW max_zoom, min_margin;
    UW hdmi_audio_rate;
    UB audio_code[2];
    UB out_mode[2];                 // outputs 1 and 0
    W ext_handle[2];
    UB dec_setup_sent, dec_setup_2;
    UB en_360;
    W shift_3d;
    W audio_chan;
    UB res_mode;
    UB cfg_byte;
    UW angle[2];
    plyr_video_pipe *self;
    void *pool_block;               // the pool block holding the object, given back at release
    plyr_video_demux dmx;           // the video demux's record
    UB adec_setup[72];              // the sound's decode set-up made by the open (the audio decode record)
};

// The one video pipe object (nullptr before its create).
extern plyr_video_pipe *G_plyr_video;

// The pipe type's operation table (registered with 0xc0001006).
extern const plyr_pipe_ops plyr_video_pipe_ops;

// Controller.
int plyr_video_ctrl_init(plyr_video_pipe *p);
void plyr_video_ctrl_stm(UW id, UW p2, plyr_video_pipe *p);
int plyr_video_ctrl_func(UW cmd, UW p2, plyr_video_pipe *p);

// State machine (Part of the controller, run in the flow-control task).
int plyr_video_event(int op, UW value, plyr_video_pipe *p);
int plyr_video_set_end(uint64_t time, UW feed, plyr_video_pipe *p);
int plyr_video_error_force_stop(plyr_video_pipe *p);
// The seek target of p2 milliseconds: whole frames, at least one frame, at most the end time.
uint64_t plyr_video_seek_target(UW ms, plyr_video_pipe *p);
void plyr_video_post_state(plyr_video_pipe *p, W state);

// Shared helpers: a movie time in 90 kHz ticks; the playback state under its lock; one output
// frame (the longest of the enabled outputs, 90 kHz); how long the sound waits after the video
// reaches its start (one output frame plus one movie frame, or one movie frame when longer).
uint64_t plyr_video_to_90k(uint64_t t, const plyr_video_pipe *p);
void plyr_video_set_state(plyr_video_pipe *p, W s);
W plyr_video_get_state(plyr_video_pipe *p);
UW plyr_video_out_frame(const plyr_video_pipe *p);
UW plyr_video_audio_delay(const plyr_video_pipe *p);

// Operations.
// The FIFO sizes for `free` bytes (at most the FIFO limit) less the reserves; -1 when nothing
// usable is left.
int plyr_video_fifo_sizes(int64_t free, plyr_video_pipe *p);
int plyr_video_alloc_fifo(plyr_video_pipe *p);
int plyr_video_free_fifo(plyr_video_pipe *p);
int plyr_video_play(uint64_t pos, int restart, plyr_video_pipe *p);
int plyr_video_start_paused(uint64_t pos, plyr_video_pipe *p);
int plyr_video_fwd_scan(uint64_t pos, UW speed, int restart, plyr_video_pipe *p);
int plyr_video_bwd_scan(uint64_t pos, UW speed, int restart, plyr_video_pipe *p);
int plyr_video_step(int dir, plyr_video_pipe *p);
int plyr_video_stop_decode(int mode, plyr_video_pipe *p);
// Opens the request's movie: ready, or stopped when its information cannot be read.
int plyr_video_open(plyr_video_pipe *p);
int plyr_video_close(plyr_video_pipe *p);
// The audio decode set-up record of a movie's sound (72 bytes: codec type, the IAV object, the
// wait for the video's time stamp, rate, bits per sample, bit rate, channel mode, frame size) at
// the sample rate given; the frame size in bytes (or samples for PCM) it holds.
UW plyr_video_audio_setup(const fmt_media_ctx *m, UW rate, UW obj, UB rec[72]);
int plyr_video_wait_dsp_pause(void);
uint64_t plyr_video_cur_pos(int hold, plyr_video_pipe *p);
// Loads the time-stamp tracker from a position set by a seek.
void plyr_video_load_tracker(uint64_t pos, plyr_video_pipe *p);
void plyr_video_flush_ext(plyr_video_pipe *p);
int plyr_audio_start(UW pts, plyr_video_pipe *p);
int plyr_audio_stop(plyr_video_pipe *p);
// The DSP's start-the-sound slot of the pipe's audio decode channel (its channel number; 0 when
// it has none).
inline UW plyr_audio_slot(const plyr_video_pipe *p) { return p->audio_chan > 0 ? UW(p->audio_chan) : 0; }
// At a movie's own end: the sound's last frames played out (the job back to ready by itself after
// the end the demux fed), for at most half a second.
void plyr_audio_play_out(plyr_video_pipe *p);
int plyr_video_plist_eos(UW time, UW value, plyr_video_pipe *p);
int plyr_video_resume_audio(plyr_video_pipe *p);
// 1 when the decoded picture is on screen (pause), else 0.
int plyr_video_paused_pic(plyr_video_pipe *p);
int plyr_video_default_speed_hdlr(UW time_scale, UW tick, UW factor_tick, UW speed);

// Output windows, zoom and output changes.
int plyr_video_calc_window(int ch, plyr_video_pipe *p);
int plyr_video_set_postproc(int ch, plyr_video_pipe *p);
// 0 accepted, -2 beyond the largest zoom (or zoom 0), else limit bits: 1 right, 2 left, 4 bottom, 8 top.
int plyr_video_zoom_check(int ch, W x_step, W y_step, UW zoom, plyr_video_pipe *p);
int plyr_video_zoom_func(const UW *req, plyr_video_pipe *p);   // {x step, y step, zoom}
void plyr_video_apply_zoom(UW step, UW zoom, plyr_video_pipe *p);
void plyr_video_apply_3d_shift(W shift, plyr_video_pipe *p);
int plyr_video_vout_change_invalid(UW chan_reason, plyr_video_pipe *p);
int plyr_video_vout_changed(UW cmd, UW chan_reason, plyr_video_pipe *p);
