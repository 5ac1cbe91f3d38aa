// The photo recorder: the recorder implementation for still photography. One instance keeps the
// still-capture settings (qualities loaded into the DSP's table blocks, geometry, the values the
// flow control and the streams read, the post-processing functions); its mux glue writes each
// captured still through a still-image stream of its 10-stream pool.
#pragma once

#include <itron.h>
#include <cstddef>

#include "recorder/av_still.h"
#include "recorder/image_stream.h"
#include "recorder/rec_postproc.h"
#include "recorder/recorder.h"

constexpr UW PHOTO_MAX_INSTANCES = 1;
constexpr UW PHOTO_MUX_STREAMS = 10;
constexpr UW PHOTO_STORED = 26;               // the codes whose argument the instance keeps
constexpr UW REC_CMD_SET_EVENT_BITS = 0xba00108au;
constexpr UW REC_CMD_SNAPSHOT_LOOP = 0xba0010bbu, REC_CMD_SNAPSHOT_LOOP_STATUS = 0xba0010bcu;
constexpr UW REC_CMD_PENDING_JPEG_ZERO = 0xba001140u;
constexpr UW PHOTO_TRACK_STILL = 2;           // the one file-format track kind of the photo recorder

// A frame's global motion vector (half pixels) against the frame before it.
struct photo_gmv {
    H index, x, y;
};

// The capture-progress record of the flow control (the part of it built so far).
struct photofctl_cap {
    UB progress;            // bit 1 first raw reported, bit 5 S1 statistics taken
    UB stop_state;          // PHOTO_STOP_*
    UB run_flags;           // bit 0 capture active
    UB sel_ctl;             // selection control: 0 none, 1 hold
    UB cont_mode;           // bit 7 set at capture set-up, low 7 bits 1 for precise continuous
    UB stop_marker;         // 4 after a stop request neither forced nor answered otherwise
    UB pic_state[32];       // per picture (number mod 32)
    UW remaining;           // captures still to take
    UW expo_count, raw_count, yuv_count, jpeg_count, fourth_count, fifth_count;
    // The still pipeline's part.
    UB dsp_job_slots, dsp_job_mask;   // DSP job ring: slot count and occupancy
    UB yuv_slots;                     // YUV ring slot count
    UB jpeg_slots, jpeg_mask;         // JPEG ring
    UB options[2];                    // bit 0 of the first and bit 1 of the second: packed raw
    UB raw_pack;                      // bit 0 12-bit packed input, bit 1 12-bit packed output
    UB zoom;                          // bit 7 rotation, low 7 bits zoom step
    UB stripe;                        // high nibble stripes per frame, low nibble current stripe
    UW hdr_out_y, hdr_out_uv;         // the HDR combine's output
    UB queue_len, sel_total, pending; // selection queue, selection total, raws waiting for raw-to-YUV
    UB phase_index, phase_count;
    UB hdr_frames;                    // HDR frames counted
    UB stage_code;                    // the last DSP stage launched (PHOTO_STAGE_*)
    UB raw_proc_mode, yuv_proc_mode;
    UB de_stage;                      // descriptor stages issued
    UW de_last_type;                  // the type of the last descriptor issued
    UW raw2yuv_issued;
    UW isp_count;                     // DSP still stages finished
    UW me_frame;                      // the frame the stripe motion search has reached
    uint64_t yuv_mask;
    // The picture record the raw and YUV callbacks receive (PHOTO_PIC_RECORD bytes from pic_table):
    // the pictures' buffer addresses, the current picture index, its geometry and packing code, the
    // YUV picture's planes and geometry, the rest zero.
    UW pic_table[32];                 // buffer addresses of the pictures
    UW cur_pic;                       // the current picture index
    UH pic_pitch, pic_w, pic_h, pic_code;   // the current picture's geometry and packing code
    UW pic_y, pic_uv;                 // the YUV picture's planes (0 none)
    UH pic_y_pitch, pic_y_w, pic_y_h, pic_y_pad;
    UB pic_rest[1080 - 156];
    // Raw-to-raw passes: the message parked for one (0 none, PHOTO_PARKED_DONE after the pass) and
    // the same message once sent again (its accounting is then skipped).
    UW parked, resent;
    UW r2r_requests, r2r_passes;
    UB hdr_sub;                       // two-frame HDR sub-phase: 0 HDR frame pass, 1 statistics pass
    UB raw_extra;                     // raw extra-processing bits
    UB single_stage;                  // the one DSP stage studied alone (0 none)
    UW yuv2jpeg_issued;
    UW sel_mask;                      // bit i keeps queued picture i
    UW custom_decision;               // custom capture 2's decision word
    UW hold_count, hold_base;         // preview-A events counted while the quick view is held
    // The per-picture part and the rings of a capture.
    UW expo_ms[32];                   // exposure-start time of each picture (system ms)
    UW qv_start_ms;                   // the last quick-view start
    UB raw_slots;                     // raw ring slot count
    uint64_t raw_mask;                // raw ring occupancy
    UW qv_count;                      // quick-view pictures (preview-A events of modes 9 and 109)
    UB end_queued;                    // 1 once the capture's end (0xba001039) is queued
    UW rer_decision;                  // the nature capture's RER decision (phase 1)
    UB sub_mode;                      // bits 0-1 the multi-frame decision, bits 2-3 the S-HDR decision
    // The motion search of the multi-frame modes (104, 111): quarter resamples finished, the pass
    // of the frame under search (0 low resolution, 1 full), and each frame's global motion vectors
    // of the two passes (half pixels).
    UB rs_count, me_pass;
    UW mf_second;                     // bit f: frame f's raw-to-YUV wrote the second picture
    photo_gmv gmv_low[32], gmv_full[32];
};
constexpr UW PHOTO_PARKED_DONE = 0xffffffffu;
constexpr UW PHOTO_PIC_RECORD = 1080;
static_assert(offsetof(photofctl_cap, pic_rest) + sizeof(photofctl_cap::pic_rest) - offsetof(photofctl_cap, pic_table) ==
                  PHOTO_PIC_RECORD,
              "the picture record is one block");
static_assert(offsetof(photofctl_cap, pic_pitch) - offsetof(photofctl_cap, pic_table) == 132 &&
                  offsetof(photofctl_cap, pic_h) - offsetof(photofctl_cap, pic_table) == 136,
              "the picture record's geometry follows its 32 addresses and the current index");
static_assert(offsetof(photofctl_cap, pic_y) - offsetof(photofctl_cap, pic_table) == offsetof(rec_postproc_picture, y) &&
                  offsetof(photofctl_cap, pic_y_h) - offsetof(photofctl_cap, pic_table) == offsetof(rec_postproc_picture, y_height) &&
                  sizeof(rec_postproc_picture) == PHOTO_PIC_RECORD,
              "the photo pipe's picture record is the pipes' one record");
// The address the picture callbacks receive.
inline UB *photo_pic_record(photofctl_cap &c) { return reinterpret_cast<UB *>(&c) + offsetof(photofctl_cap, pic_table); }
constexpr UB PHOTO_PROGRESS_TWO_FRAME_HDR = 0x40;
constexpr UB PHOTO_RUN_JPEG_FREE = 0x08;   // run flag bit 3: compare JPEG with YUV-to-JPEG counts
// Stage codes recorded before each DSP still command.
constexpr UB PHOTO_STAGE_RAW2RAW = 1, PHOTO_STAGE_SUBTRACT = 2, PHOTO_STAGE_RAW2YUV = 3, PHOTO_STAGE_ME = 4,
             PHOTO_STAGE_COMBINE = 5, PHOTO_STAGE_RESAMPLE = 6, PHOTO_STAGE_BLEND = 8;
// Selection control values.
constexpr UB PHOTO_SEL_NONE = 0, PHOTO_SEL_HOLD = 1, PHOTO_SEL_BEGIN = 2, PHOTO_SEL_END = 4, PHOTO_SEL_DONE = 8,
             PHOTO_SEL_ADVANCE = 16;

// The still capture parameters the pipeline reads (buffers and geometry of the capture).
struct photo_still_params {
    UW raw_base, raw_size, raw_pitch;
    UH raw_w, raw_h, main_w, main_h;
    UW y_base, uv_base, y_size, uv_size;
    UW y2_base, uv2_base;            // a second output, 0 when none
    UW work_buf;
    UB bayer;                        // 1 or 4 sensor pattern 3, 6 pattern 4, others 2 or 1
    UB packing;                      // bit 2 12-bit packed raw
    UB de_stage_count;               // descriptor stages of a descriptor capture (modes 120-126)
    UW de_buffer;                    // the descriptor buffer
    void (*de_cfg)(UW, UW, UW);      // the application's IDSP configuration callback
    void (*de_done)(UW, UW, UW, const UB *);   // its stage-done callback
    UW raw2_base;                    // the second raw (the raw-to-raw passes' output)
    UW packed_raw;                   // the packed-raw buffer (the 12-bit packing pass's output)
    // The motion-estimation output: the 4 KB result of a motion search (the two 0x800-byte
    // histograms), within the 8 KB motion work area.
    UW me_base;
    // Multi-frame high ISO's decision thresholds: the exposure below which the frames are not
    // blended, and the zoom ratio (per cent, 0 none) above which they are not either.
    UW mf_ae_thrd, mf_zoom_thrd;
    UW screen_base;                  // the quick-view/screen buffer
    UH screen_w, screen_h, screen_pitch;
    UH out2_w, out2_h;               // the second output's size
    UW cap_area;                     // the start of the capture's DSP memory area
    UW cap_size;                     // its size
    UW screen_size;                  // the screen buffer's size
    UW cap_param_flags;              // the capture parameter record's flags (bit 3 quick-view zoom)
    const struct photo_zoom_table *zoom_table;   // capture mode 108's windows
    UW zoom_y;                       // the picture the current zoom-buffer phase works on
    UH zoom_w, zoom_h;
    UB pre_kind, pre_option;         // pre-capture kind (1: pre-capture addressing) and option
    UW pre_raw_count, yuv_stride;    // pre-capture raws, YUV grouping stride
    UH frame_count;                  // the pre-capture frames of mode 1 (and the HDR frames, ...)
    UB raw_only;                     // raw capture flow: the capture delivers its raws and nothing else
    // The multi-ROI statistics pass of two-frame HDR: option bits (bit 0 mode, bit 1 automatic
    // shift, bit 2 fixed tile size), the tile count and the ROI list; the 3A statistics FIFOs
    // (CFA base and limit, RGB base and limit) set before it when both bases are given.
    UB stat_options;
    UH stat_tiles;
    UW stat_roi_list;
    UW aaa_cfa_base, aaa_cfa_limit, aaa_rgb_base, aaa_rgb_limit;
    // The quick-view zoom after the last phase (capture parameter record bit 3): the delay before
    // it, the quick-view double buffer and the overlay buffer; the overlay's place and size in the
    // quick view, the crop of the encode picture, the crop's place and size in the quick view and
    // the overlay switch; capture mode 10's quick-view source picture (Y, UV, pitch).
    UW qvz_delay_ms, qvz_buf, qvz_overlay;
    UH ov_x, ov_y, ov_w, ov_h;
    UH crop_x, crop_y, crop_w, crop_h;
    UH dst_x, dst_y, dst_w, dst_h;
    UB ov_switch;
    UW qvz_src_y, qvz_src_uv;
    UH qvz_src_pitch;
    // Nature capture (110): the RER option (0 none; bit 1 keeps the capture after the quick view),
    // the application's RER decision (main Y and UV, quick-view Y and UV; 0 pass, 5 abort), and the
    // thumbnail sheet the small quick view is scaled for: columns and rows, picture size, gaps
    // (left, right, top, bottom) and margins (left, right, top, bottom).
    UB rer_option;
    int (*rer_decide)(UW y, UW uv, UW qv_y, UW qv_uv);
    UB sheet_cols, sheet_rows;
    UH sheet_w, sheet_h;
    UH gap[4], margin[4];
};
// The packed-raw information of the instance: where the 12-bit packing pass put the raw, its
// geometry and end, and the mode it was committed with (0 none, 2 packed by the pass).
struct photo_packed_raw {
    UW addr, end;
    UH pitch, w, h;
    UB mode;
};
constexpr UB PHOTO_PACKED_COMMITTED = 2;

constexpr UB PHOTO_STOP_RUNNING = 0, PHOTO_STOP_REQUESTED = 1, PHOTO_STOP_AT_TARGET = 2, PHOTO_STOP_DONE = 3,
             PHOTO_STOP_WHEN_EMPTY = 4;
constexpr UB PHOTO_RUN_ACTIVE = 0x01;
constexpr UB PHOTO_CONT_PRECISE = 0x7f, PHOTO_CONT_SET_UP = 0x80;
// Capture flags of the still capture parameters.
constexpr UW PHOTO_CAP_RAW_FLOW = 1u << 1, PHOTO_CAP_MULTI = 1u << 3, PHOTO_CAP_MSHUTTER = 1u << 4,
             PHOTO_CAP_BIT17 = 1u << 17, PHOTO_CAP_SEL_YUV = 1u << 18, PHOTO_CAP_SEL_RAW = 1u << 19;
// Request flags of a state request (bits 16-23 of its parameter).
constexpr UW PHOTO_REQ_DONE = 1u << 16, PHOTO_REQ_S1 = 1u << 17, PHOTO_REQ_S2 = 1u << 18, PHOTO_REQ_QUIET = 1u << 19,
             PHOTO_REQ_FORCED = 1u << 20;
// The instance's event bits the flow control uses.
constexpr UW PHOTO_EVT_IDSP_IDLE = 0x20u, PHOTO_EVT_QUICKVIEW = 0x80u;

struct photo_instance {
    UB in_use, kind, index, snapshot_busy;
    ID flag_id;
    av_still_settings still;        // qualities, tables and geometry
    UW stored_code[PHOTO_STORED];
    UW stored_value[PHOTO_STORED];
    UW file_format;                 // the still files' format module
    char file_tag[8];               // and their extension ("JPG"), as the format record names it
    UW file_stream;                 // the still files' output stream
    rec_postproc_table postproc;    // the post-processing functions registered on the pipe
    UB options[2];                  // the two option bytes (0xba0010b2: bits 0-1 and 4-5)
    UB option_bit;                  // 0xba001134
    UW algo_options;                // the option bits told to the image-algorithm manager
    // The flow control's part.
    UB rec_stm_state, busy_mark;
    UB vin;                         // the video input it captures from
    UB keep_fps;                    // the frame-rate restore is suppressed
    UH ffocus_mode, preflash_mode, still_mode;   // sensor modes, 0 when not set
    UW cap_flags, cap_mode;         // the first two words of the still capture parameters
    UW pic_count;                   // pictures of a multi-picture capture
    UB restart;                     // the precise-continuous capture is restarted
    UB disp_video;                  // bit c: display channel c showed video at the preview set-up
    INT pic_iav;                    // the picture IAV object (0 none)
    UW pic_bs_size, pic_desc_size;  // its bit-stream and descriptor sizes
    UW qv_delay_ms;                 // how long the quick view stays after a capture
    mmgr_image_cfg mux_cfg;         // the still streams' set-up (output stream, format, naming)
    mmgr_stream *mux;               // the still stream of the capture's latest picture
    UW mux_made;                    // still streams made since the capture's (or phase's) set-up
    UW mux_jpegs;                   // JPEGs asked of the DSP since then (each has its stream)
    UB dsp_still_wanted;            // the capture's DSP still capture waits for its start
    photo_still_params sp;
    photofctl_cap cap;
    UH qv_guard;                    // the event-pool index + 1 that guards the quick-view zoom's planes
    photo_packed_raw packed;        // the packed raw the 12-bit packing pass wrote (committed: mode 2)
};

extern const rec_impl_ops photo_recorder_impl_ops;

// The photo flow control's operations (same shape as the AV recorder's).
struct photofctl_ops_t {
    int (*init)();
    int (*query_a)(UW);
    int (*query_b)(UW);
    int (*process)(UW msg_id, UW param, UW index);
};
extern const photofctl_ops_t photofctl_ops;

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

// ---- the flow control ("photo_fctl") ----
// One message for the instance, in the state-transition task: 0 handled or ignored, -1 unhandled,
// refused or sensor lost.
int photofctl_process(UW msg_id, UW param, UW index);
// The state request handler: 0, -1 refused, -2 illegal signal, -3 nothing to report.
int photofctl_state_request(UB state, UW flags, photo_instance *in);
// Waits (bounded) for the instance's event bit 0x20, the image pipeline idle; on a timeout the
// capture is aborted (notice 0xba00001b, stop state 1) and false returned.
bool photofctl_wait_idsp_idle(photo_instance *in);
// The still start of a shot (0xba001077, {training frames, 0, out}): the DSP's still capture of
// the instance's capture under way, once per capture (a further start, or one while no capture
// waits for it, starts nothing); out is set to 0. 0, or the still set-up's failure.
int photofctl_still_start(photo_instance *in, UW *req);
// An exposure sequence starts (the capture's first, and each further phase's through 0xba001079):
// the shutter controller paces it and its first exposure starts the DSP's still capture.
int photofctl_sequence_start(photo_instance *in);
// The mux manager's still stream for the next phase's picture (as at the capture's set-up); false
// when none was made within the wait limit.
bool photofctl_mmgr_init(photo_instance &in);
// Queues a message of the flow control to itself through the state-transition task.
void photofctl_queue_self(const photo_instance *in, UW msg);

// ---- the mux glue ("photo_recorder_mux") ----
// A still stream of the instance's pool: marked, named through the recorder callback, started.
// null when none is free or a step fails.
mmgr_stream *photo_mux_create_stream(UW index, const mmgr_image_cfg *cfg);
int photo_mux_handler(UW msg, UW param, UW mark_slot, UW param2);
int photo_mux_release_stream(mmgr_stream *s);
int photo_mux_close_stream(mmgr_stream *s);
// The still streams of the pool still open (not yet closed by the mux manager).
UW photo_mux_streams(void);
}
