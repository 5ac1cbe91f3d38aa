// The AV recorder: the recorder implementation that records movies and takes stills from the
// video pipeline. One instance; its command handler, its event bits and its flow control (the
// sixteen-state machine run in the "Recorder State Transition Manager" task).
#pragma once

#include <itron.h>

#include "recorder/recorder.h"

constexpr UB AV_MAX_INSTANCES = 1;
constexpr unsigned AV_STREAMS = 3;
constexpr unsigned AV_STREAM_OPTIONS = 57;

// Event bits of an instance's event flag.
constexpr FLGPTN AV_EVT_80 = 0x80u;          // set by 0xba00108a
constexpr FLGPTN AV_EVT_STM_LOCK = REC_EVT_STM_LOCK;  // transition lock (initially set)
constexpr FLGPTN AV_EVT_STM_DONE = REC_EVT_STM_DONE;  // transition done

struct av_stream_cfg {
    UW type;            // 0 none, 1 H.264, 2 MJPEG, 3 sound only (AV_STREAM_TYPE_*)
    UW file_format;     // 0 MP4, 1 MOV, 2 3GP, 3 AVI
    UW gop_m, gop_n, gop_idr;
    UW bit_rate;        // bits per second
    UW width, height;
    UW frame_rate;      // the frame-rate code
    UW reserved[7];
};
static_assert(sizeof(av_stream_cfg) == 64, "a stream record is 64 bytes");
constexpr UW AV_STREAM_TYPE_H264 = 1, AV_STREAM_TYPE_MJPEG = 2;

struct av_geometry {
    UH width, height;
    UB frame_rate;
    UB pad[3];
};

// The still-capture configuration: the raw-capture callbacks the application registers before
// each photograph, the capture words, and the JPEG bit-rate control and capture-memory callbacks
// (the recorder's own, jpgbrc and dft_cap_mem_calc, until the application replaces them).
typedef int (*av_still_cb)(UW a, UW b);
// A shot callback: capture flags, scene code, capture index, option word, the fifth word (bit 0
// wait one display frame, byte 1 the sensor channel), the still mode and the optical-black
// still-mode callback (raw capture's shot callbacks have this shape).
typedef void (*av_ob_cb)(W *still_mode);
typedef int (*av_shot_cb)(UW flags, UW scene, UW capture_index, UW option, UW word5, W still_mode, av_ob_cb ob);
struct dft_cap_mem_req;
typedef int (*av_jpeg_brc_cb)(UW target, UW still_proc_mode, UB *quality, UW *table_len, const UB **table);
typedef int (*av_cap_mem_cb)(dft_cap_mem_req *req);
struct av_still_cfg {
    av_still_cb following_cfg;    // 0xba00112d
    av_shot_cb first_shot;        // 0xba0010ba
    av_shot_cb following_shot;    // 0xba001066
    UW words[2];                  // 0xba001101, 0xba001102
    av_jpeg_brc_cb jpeg_brc;      // 0xba001082
    av_cap_mem_cb cap_mem;        // 0xba0010f1
    UW reserved[9];
};
static_assert(sizeof(av_still_cfg) == 64, "the still configuration is 64 bytes");

// An external data track of a pipe (0xba0010c2 registers it with the external-track service,
// 0xba0010bd sets it): while enabled every movie of the pipe carries it as a data track.
constexpr UW AV_EXT_TRACKS = 2;
struct av_ext_slot {
    UB registered, enable;
    INT track;            // the external-track service's track
    UW period_ms, delay_ms;
};

// The application's source of data-track samples (the car recorder's GPS track): every track a
// pipe registers after it is set asks it for its samples (the external-track service's type-1
// encode callback) in place of the service's test source; null gives the test source back.
typedef int (*av_ext_source)(UW *size, UB **data);
void av_recorder_set_ext_source(av_ext_source fn);

struct av_instance {
    UB used, ctx_id, index, res_handle;
    // Configuration sub-records (pool 2, 32-byte aligned).
    UB *enc_setup;
    av_stream_cfg *stream[AV_STREAMS];
    UB *enc_param[AV_STREAMS];
    av_geometry *preview_a, *preview_b;
    rec_audio_cfg *audio;
    UB *mux_cfg;
    av_still_cfg *still;
    UB *stream_opts;      // 57 one-byte options, all 1
    UB *gps_param;        // rec_gps_param_t
    UB *mmgr_ctx;
    UB rec_stm_state;
    UB cap_seq;           // capture-sequence flag
    UB video_bitstream_mode;
    UB preflashed;        // PREFLASH -> CAPTURE with option 0x40000
    H event_flag;
    UH res_skip;          // 1: the record resource is not taken
    UB break_req[2];      // set by the application to stop a still sequence
    UB break_postproc;    // 1 after raw, 2 after YUV, 3 after JPEG, 4 from capture
    UB storage_err;
    UH main_width, main_height;
    UB main_small;
    UB drain_percent;     // encoder-buffer drain threshold, percent of the video ring
    UH pad;
    UW video_bs_size, audio_bs_size, still_bs_size;
    UW third_bit_rate;
    INT video_obj;        // the video encode IAV object, 0 when none
    INT frmon;            // the frame-rate monitor handle, -1 when none
    UW piv_interval_ms;   // a still is taken at this period while recording (0: no picture in video)
    av_ext_slot ext[AV_EXT_TRACKS];   // the pipe's external data tracks (the GPS track)
    UB thm_kind;          // REC_THM_* (0xba001080)
};

// The audio calibration the pipe's next recording runs (0xba0010cd): the audio input's set-up
// record (a calibre_param) taken once, 0 when none is asked for.
UW av_audio_calib_take(UW index);

struct av_fctl_ops {
    int (*init)(void);
    int (*query_a)(UW);
    int (*query_b)(UW);
    int (*msg_handler)(UW msg_id, UW param, UW index);
};

struct av_mux_ops {
    int (*init)(void);
    int (*mux_message)(UW msg_id, UW param, UW mark_slot, UW param2);
};

struct av_recorder_rec {
    H mutex;
    UB max_instances;
    UB piv_inst;
    const av_fctl_ops *fctl_ops;
    const av_mux_ops *mux_ops;
    av_instance *instances;
    INT piv_cyc;          // negative until created
};
extern av_recorder_rec G_av_recorder;

extern const rec_impl_ops av_recorder_impl_ops;

extern "C" {
int mw_av_recorder_init(void);
int mw_av_recorder_create(UW ctx_id);
int mw_av_recorder_delete(UW index);
int mw_rec_av_wait(UW index, UW bits, INT timeout_ms);
int mw_rec_av_set_event(UW index, UW bits);
int mw_rec_av_clear_event(UW index, UW bits);
int mw_rec_av_refer(UW index, UW bits);
int mw_av_recorder_cmd(UW cmd, UW index, UW param);
}

// The instance of an index, or null.
av_instance *av_inst(UW index);
// Installs a mux table in place of the glue's (null: a stand-in that fails).
void av_mux_ops_register(const av_mux_ops *ops);

// Services the AV recorder's commands call in neighbouring modules that are not all built:
// the audio clock (the clock layer by default) and picture-in-video (the movie recorder control).
struct av_services {
    int (*audio_clock_get)(void);
    void (*audio_clock_set)(UW hz);
    int (*piv_start)(UW index, UW param);
};
void av_services_register(const av_services *s);   // null: the defaults again

// The PIV cyclic handler's tick, in the state-transition manager's task: a still when the PIV
// conditions of the PIV request hold (" issue PIV"), else "cannot issue PIV". 0 or -1.
int recavfctl_issue_piv(UW index);

// The instance's post-processing registry (0xba00108e / 0xba00108f, recorder/rec_postproc.h):
// emptied at the instance's creation; the command rows (1 when the code is theirs, *r the result);
// the table the still flow runs.
struct rec_postproc_table;
void av_postproc_reset(UW index);
int av_postproc_command(UW index, UW cmd, UW param, int *r);
const rec_postproc_table *av_postproc_table(UW index);
