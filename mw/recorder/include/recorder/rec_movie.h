// The movie recorder control: the procedures the flow control calls in the state-transition
// manager task to set up, start, stop, pause and resume the encoding of a movie through the IAV
// layer, to budget a pre-recording, and to change the bit rate while recording. Every long wait
// for the DSP or the audio encoder is framed by suspending and resuming the VDSP frame-rate
// monitor, and every wait is bounded: a DSP, audio encoder or mux manager that never answers
// makes the procedure report and fail, it never holds the task for ever.
#pragma once

#include <itron.h>

#include "recorder/rec_enc.h"
#include "recorder/rec_sound.h"

// The AV types of a pipe.
constexpr UB REC_AV_BOTH = 0, REC_AV_VIDEO_ONLY = 1, REC_AV_AUDIO_ONLY = 2;
constexpr unsigned REC_MOVIE_STREAMS = 3;

// Bounds of the waits (virtual time).
constexpr UW REC_GOP_WAIT_FRAMES = 300;       // one captured frame each (100 ms time-out)
constexpr UW REC_COUNTER_WAIT_MS = 3000;      // 1 ms polls of the encoded-picture counters
constexpr UW REC_ALGO_WAIT_MS = 3000;         // 1 ms polls of the image algorithm's busy byte
constexpr UW REC_MMGR_DRAIN_TRIES = 10;       // drains of the mux manager at a stop
constexpr UW REC_INTERVAL_RETRY_MS = 17, REC_INTERVAL_RETRIES = 60;
constexpr UW REC_EXT_END_MARGIN_MS = 200;     // past a data track's period, its end mark's wait at a stop
constexpr UW REC_SOUND_CATCH_UP_MS = 2000;    // 1 ms polls: the sound reaching the last picture at a stop

constexpr UW REC_MJPEG_FRAME_THRESH = 2;

// Messages.
constexpr UW HMSG_MMGR_NOT_IDLE = 0xba00002au;
// A wait for the DSP, the audio encoder or the mux manager gave up: the application hears it as
// the DSP-hang state.
constexpr UW HMSG_DSP_HANG = HMSG_NEW_MW_STATE_BASE + STM_DSP_HANG;

// The pipe configuration the control reads and the objects it makes.
struct rec_movie_pipe {
    UB bitstream_mode;     // video_bitstream_mode
    UB av_type;            // REC_AV_*
    UB record_type;        // 0 normal; 1 skips the GOP wait and stops with an empty stop record
    UB eos_only;           // the firmware writes the end marks itself
    UB interval;           // interval (time-lapse) capture
    UB second_alone;       // the pipe records its second stream alone
    UB pipe;               // the recorder pipe
    UB running, stopped;
    UB paused;             // the AV recorder's pause holds the movie (its resume or stop ends it)
    UW interval_captured;  // frames captured of the current GOP
    rec_h264_config cfg[REC_MOVIE_STREAMS];
    rec_h264_start start[REC_MOVIE_STREAMS];
    UW bs_size, desc_size;           // of the video object
    UW bs_size2, desc_size2;         // of a separate second object (modes 4 and 9)
    // Mode 2 (CAVLC): the work space the video object gets on top of bs_size and desc_size, and
    // the sizes of the CAVLC intermediate object made beside it.
    UW cavlc_work_bs, cavlc_work_desc;
    UW cavlc_tmp_bs, cavlc_tmp_desc;
    INT video_obj, video_obj2;       // 0 none
    INT cavlc_obj;                   // mode 2's intermediate object, 0 none
    UB mjpeg_on;                     // mode 7's MJPEG second stream is set up (a movie start's, not a pre-record's)
    UB obj_is_global;                // video_obj is G_recorder.bs_id
    UW video_runout[2];              // run-out thresholds of the first and second stream
    UW vbs_th, vdesc_th;             // on the global object: the unsaved video bytes and descriptor bytes it may hold
    UW runout_last;                  // unsaved video bytes at which the recorder stops the movie itself (0: none)
    UB runout_last_armed;            // the video object's run-out is moved to runout_last
    UW runout_x;                     // the streams' bytes a second the thresholds were taken with
    // The external data tracks: enabled, the external-track service's track, its object, its period.
    UB ext_enable[2];
    INT ext_track[2], ext_obj[2];
    UW ext_period[2];
    rec_sound_job sound;             // the audio side
    INT monitor[2];                  // MW monitor handles (-1 none)
    UW fade_out_frames;
    UW fade_in_frames;               // the video fades in over these frames at the start (0: none)
    UB fade_white;                   // the fades go from and to white
};

// The pipe's external data tracks were told to end (`size` BI_SIZE_EOS): waits up to a period and
// a margin for their marks, then gives the mux manager its final notice again (rec_mmgr_flush), so
// that it takes what the encoder's notices no longer announce. Not for a pause: a notice that
// reaches the stream after its pause resumes it (the pause stops the tracks before the encoder).
void rec_ext_wait_marks(const rec_movie_pipe *p, UW size);
void rec_mmgr_flush();

// The streams of a layout: H.264 streams, and whether a second object is separate.
UW rec_movie_h264_streams(UB mode);
// Whether the pipe's layout encodes stream s (a stream it does not encode gets no file).
bool rec_movie_encodes_stream(const rec_movie_pipe *p, UW s);

// Pre-record budget (times in 100 ms) from pool 8's free bytes: T the reserve time (at most
// 600), G the GOP time; the sizes the objects get. -1 (nothing created) when T is below 30.
struct rec_prerec_budget {
    UW T, G;
    UW video_bs, video_desc, runout;
    UW audio_seconds, audio_bs, audio_desc, audio_frames_th;
};
int rec_prerec_budget_of(UW free8, UW bit_rate, UW gop_n, UH rate_code, UW audio_tag, UW audio_frame_bytes,
                         bool global_bs, rec_prerec_budget *out);

extern "C" {
int rec_setup_movie_encoder(rec_movie_pipe *p);
int rec_start_movie_recorder(rec_movie_pipe *p);
int rec_stop_movie_recorder(rec_movie_pipe *p);
// A pre-record's stop: its pictures only to the first stream's N, the fade-out 8 frames shorter,
// the sound left paused; the sound stops after the pictures as at a movie's stop.
int rec_stop_pre_recording(rec_movie_pipe *p);
// Gives back what the set-up made for a movie whose encoders were never started; -1 while running.
int rec_release_movie_encoder(rec_movie_pipe *p);
int rec_pause_movie_recorder(rec_movie_pipe *p, UB stop_instead);
int rec_resume_movie_recorder(rec_movie_pipe *p, UB restart);
int rec_setup_pre_recording(rec_movie_pipe *p);
int rec_set_video_brate_realtime(UW bit_rate, UB encoding);
// The MJPEG capture beside the running H.264 encoding: in the video's object (frame notices every
// REC_MJPEG_FRAME_THRESH pictures; -1 with "Must start video recording first!" when not
// recording), or in the stream's own object (a notice a GOP); `result` gets the start's answer.
int rec_start_mjpeg_in_video(UB recording, UW obj, UW runout_threshold);
int rec_start_mjpeg_capture(UW runout_threshold, const rec_h264_config *stream, UW *result);
int rec_interval_capture(UW count);
int rec_pre_vin_changed(void);
}

// The encode window applied again through timer mode (when `reinit`, the G_recorder re-init
// switch for a pipe without record-mode bits, is set): timer mode entered, the resource mode and
// the sensor-image windows set, the image pipeline set up again and left once the DSP is out of
// timer mode. -1 (with the DSP-hang notice) when the DSP stays busy, never enters or never leaves
// timer mode within its bound.
constexpr UW REC_TIMER_MODE_WAIT_MS = 3000;
constexpr UW RES_CMD_NO_WAIT = 0xb800100au;   // the resource manager told whether the reconfiguration waits
struct rec_capture_cfg;
int rec_reconfig_in_timer_mode(UB no_wait, UB reinit, const rec_capture_cfg *cfg);

// The sensor-mode change while encoding (0xba001e24, param the request): the AV recorder hands
// it to the state-transition manager, whose task runs the video pipeline module's procedure at
// priority 22 and goes back to its own priority after. Until that module registers its
// procedure, the change prints "rec_sensor_mode_change not built" and fails.
constexpr UW REC_CMD_SENSOR_MODE_CHANGE = 0xba001e24u;
constexpr PRI REC_STM_PRI_SENSOR_MODE = 22;
typedef int (*rec_sensor_mode_fn)(UW pipe, UW request);
void rec_sensor_mode_register(rec_sensor_mode_fn fn);   // null: the stand-in again
int rec_stm_sensor_mode_change(UW pipe, UW request);

// Picture in video: `rec_piv_start` takes `count` stills (field encoding: both fields) one at a
// time; each goes through the stages the image algorithm reports with `rec_piv_set_stage`, and
// the next starts when the last is back at REC_PIV_IDLE. -1 when PIV is off or the capture
// cannot start ("Doing PIV. Do not repeat right now." while the algorithm is busy).
constexpr UB REC_PIV_IDLE = 0, REC_PIV_CAPTURING = 1, REC_PIV_PROCESSING = 2;
constexpr UW IMG_CMD_PIV_SETTINGS = 0xc5001030u, IMG_CMD_PIV_SETTINGS_B = 0xc5001036u;
constexpr UW IMG_CMD_PIV_COUNT = 0xc5001038u, IMG_CMD_PIV_ISSUE = 0xc50010c1u;   // ready: IMG_CMD_PIV_READY
constexpr UW SIMG_PIV_CAPTURE = 0xb6001028u, SIMG_PIV_STAGE = 0xb6001020u, SIMG_PIV_END = 0xb6001035u;
constexpr UW MON_PIV_STAGE = 0xb1001014u;
// The MW monitors told of each stage (-1 none).
void rec_piv_set_monitors(INT first, INT second);
extern "C" {
int rec_piv_start(UW count, UB field);
int rec_piv_next(void);
int rec_piv_count(void);
int rec_piv_set_stage(UB stage, UB mode);
}

// The mux manager's drain, a stand-in point for the tests (null: mw_mmgr_wait_all_idle).
void rec_movie_set_drain(int (*drain)(void));
