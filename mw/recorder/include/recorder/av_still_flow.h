// The AV recorder's still capture from the video pipeline: the focus, lock, pre-flash and capture
// procedures of the flow control and the picture pipeline of its message handler (raw, YUV and
// JPEG pictures of a sequence to FILE_FLUSH, the selection of a burst, the slow mode, the breaks,
// the quick view and the way back to preview).
#pragma once

#include <itron.h>

#include "recorder/av_fctl.h"

struct mmgr_image_cfg;

// Capture flags of a sequence.
constexpr UW AV_CAP_MSHUTTER = 0x10u;        // a mechanical shutter closes the exposure
constexpr UW AV_CAP_SELECTION = 0x20000u;    // a burst whose pictures the application selects
constexpr UW AV_CAP_HDR = 0x40000u;          // HDR sets
constexpr UW AV_CAP_MFHISO = 0x80000u;       // multi-frame high-ISO sets
constexpr UW AV_CAP_SLOW = 0x200000u;        // one picture advances per slow-mode advance
constexpr UW AV_CAP_KEEP_LOCK = 0x1u;        // focus and exposure stay locked: FILE_FLUSH -> FLOCK

// The raw pictures of a sensor that gives 12-bit packed raw: each goes through a raw-to-raw pass
// (RECORDER_NOTIFY_RAW_EXTRA_PROCESS, ended by ISP_CMDS_DATA_READY) before raw-to-YUV, with the
// vignette and the fixed-pattern-noise correction as asked.
constexpr UB AV_RAW_PACKED12 = 0x1u, AV_RAW_VIG = 0x2u, AV_RAW_FPN = 0x4u;

// What the application sets before a still (beside the still capture record of 0xba0010d5).
struct av_still_flow_cfg {
    UW cap_flags;          // AV_CAP_*
    UW options;            // AV_CAP_KEEP_LOCK
    UH ffocus_mode;        // the sensor mode of the fast-focus frame rate (0: no switch)
    UH preflash_mode;      // the sensor mode of the pre-flash frame rate (0: no pre-flash)
    UH preview_mode;       // the sensor mode the returns switch back to
    UB idsp_reset;         // the IDSP is reset on the way back when this counter is 1
    UB vin_src;            // the VIN source of the capture (0 or 1)
    UW qv_delay_ms;        // must be 0
    UW qv_zoom_buf;        // the quick-view zoom buffer (0: none)
    const mmgr_image_cfg *mux_cfg;   // the photo mux context of each JPEG (null: none is made)
    UW scene;              // the scene code handed to the shot callbacks
    UW shot_option;        // the shot callbacks' option word (bit 0 compact, bit 1 held VIN)
    void (*preflash)(UW dump);   // the pre-flash of a capture with pre-flash (null: P_STB_query)
    UB packed_raw;         // AV_RAW_* (0: the raw goes straight to raw-to-YUV)
    UB set_frames;         // exposures of an HDR or multi-frame set (0: the whole sequence is one set)
    // Multi-frame high-ISO sets (AV_CAP_MFHISO): the DSP memory the application gives for a set's
    // YUV pictures, the projections and the blend's alpha plane (av_still_mf_buf_size), and the
    // decision's exposure and zoom thresholds (zoom 0: not looked at).
    UW mf_buf, mf_buf_size;
    UW mf_ae_thrd, mf_zoom_thrd;
};
// The bytes a multi-frame set of `frames` pictures of main_w x main_h needs at mf_buf.
UW av_still_mf_buf_size(UW frames, UW main_w, UW main_h);
// The multi-frame search's projections: 2^AV_MF_BIN_EXP entries per axis.
constexpr UW AV_MF_BIN_EXP = 9;
// 0, or -1 past the instances.
int av_still_flow_set(UW index, const av_still_flow_cfg *cfg);

// The bookkeeping of one sequence, for the application's status and the tests.
struct av_still_seq {
    UW count;           // pictures the sequence takes
    UW exposures;       // RAW_IMAGE_CAPTURE_START seen
    UW raws;            // raw pictures taken in (RAW_IMAGE_DATA_READY within the count)
    UW r2y_sent;        // raw pictures sent to raw-to-YUV
    UW yuvs;            // YUV pictures in
    UW y2j_sent;        // YUV pictures sent to YUV-to-JPEG
    UW jpegs;           // JPEG pictures handed to the photo mux
    UW dropped;         // pictures that end without a file (check failed, discarded, cut by a break)
    UW queued;          // raw pictures waiting for the selection or a slow-mode advance
    UW queue[32];       // their raw addresses, in order
    UW extra_n;         // packed raw pictures waiting for their raw-to-raw pass
    UW extra_q[32];     // their raw addresses, in order
    UW extra_pic[32];   // and their picture numbers
    UW extra_raw;       // the raw in the raw-to-raw pass (0: none)
    UW extra_raw_pic;   // its picture number
    UW extra_done;      // raw-to-raw passes ended
    UW merged;          // HDR frames merged into their set's picture (no file of their own)
    UW set_n;           // frames of the HDR set under way taken so far
    UW hdr_sets;        // HDR sets sent on to raw-to-YUV (their YUV pictures still to come)
    UW hdr_steps;       // HDR frames the DSP reported done (HDR_IMAGE_STEP)
    UW mf_frames;       // frames of the multi-frame set under way (0: none under way)
    UW mf_first;        // the picture number of its first frame
    UW mf_taken;        // its frames sent to raw-to-YUV
    UW mf_in;           // its YUV pictures in
    UW mf_searched;     // its frames searched (both passes)
    UW mf_blended;      // its frames blended into the set's picture
    UB mf_busy;         // the DSP pass under way: 1 coarse search, 2 fine search, 3 blend (0: none)
    UB mf_decision;     // the set's decision (PHOTO_MF_*)
    UW mf_sets;         // multi-frame sets ended as a JPEG
    W mf_low[32][2];    // the set's frames' low- and full-resolution vectors (x, y)
    W mf_full[32][2];
    UW raw_pitch, raw_w, raw_h;   // the geometry of the sequence's raw pictures
    UB capture_done;    // the sensor capture ended
    UB active;          // a sequence is under way
    UB res_held;        // the still resource is held
    UB msh_failed;      // the mechanical shutter never became ready: not waited for again
    UB dsp_started;     // the DSP's still capture of the sequence is set up (IAV still API)
    INT still_obj;      // the still IAV object (0 when none)
};
const av_still_seq *av_still_seq_of(UW index);

// A break recorded at a picture stage (the instance's break_postproc): the waiting raw pictures
// are dropped and no further exposure is wanted. True when nothing was left in flight and the
// camera is back in preview (the state reported).
bool av_still_break(UW index);

// A shot's still capture start (0xba001077) on this pipe: the DSP's still capture of the sequence
// under way (0 when none is: the shot is another recorder's), negative when it was refused.
int av_still_dsp_start(UW index);

// How long the flow control waits for a mechanical shutter that does not report ready (1 ms polls).
constexpr UW AV_MSH_WAIT_POLLS = 2000;

// The still procedures and message steps, installed in the flow control's table.
extern "C" {
int recavfctl_preview_to_ffocus(UW options, UW index);
int recavfctl_preview_to_capture(UW options, UW index);
int recavfctl_ffocus_to_capture(UW options, UW index);
int recavfctl_ffocus_to_flock(UW options, UW index);
int recavfctl_ffocus_to_preview(UW options, UW index);
int recavfctl_flock_to_preview(UW options, UW index);
int recavfctl_preflash_to_preview(UW options, UW index);
int recavfctl_start_capture(UW options, UW index);
int recavfctl_still_capture(UW options, UW index);
int recavfctl_capture_to_preview(UW options, UW index);
int recavfctl_capture_to_concurrent_proc(UW options, UW index);
int recavfctl_concurrent_proc_to_raw_proc(UW options, UW index);
int recavfctl_raw_proc_to_yuv_proc(UW options, UW index);
int recavfctl_file_flush_to_preview(UW options, UW index);
int recavfctl_still_step(UW msg, UW param, UW index);
int recavfctl_capture_start(UW msg, UW param, UW index);
int recavfctl_capture_complete(UW msg, UW param, UW index);
int recavfctl_isp_ready(UW msg, UW param, UW index);
int recavfctl_rjpeg_complete(UW msg, UW param, UW index);
int recavfctl_snapshot_selection(UW msg, UW param, UW index);
int recavfctl_still_helper(UW msg, UW param, UW index);
int recavfctl_slow_mode_advance(UW msg, UW param, UW index);
int recavfctl_raw_extra_process(UW msg, UW param, UW index);
int recavfctl_hdr_step(UW msg, UW param, UW index);
}
