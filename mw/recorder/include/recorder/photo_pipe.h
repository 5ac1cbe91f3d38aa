// The still pipeline behind the photo flow control: the geometry rules of the stage launchers, the
// zoom-buffer windows, the software dark-frame subtraction of the two-raw noise reduction, the
// still DSP-engine stage runner of the descriptor modes and the debug dumps of the pipeline.
#pragma once

#include <itron.h>
#include <stdint.h>

struct photo_instance;
struct photo_gmv;

// ---- geometry ------------------------------------------------------------------------------------
// Widths and pitches are rounded up to 32; a zero size stays 0.
constexpr UW photofctl_align32(UW v) { return (v + 31u) & ~31u; }

// A zoom-buffer window {x, y, width, height} of the zoom-window table (capture mode 108).
struct photo_zoom_window {
    UH x, y, w, h;
};
// The table: its windows, whether each window's size replaces the main size, and the callback
// called with the window index after each window's picture (null: none).
struct photo_zoom_table {
    UW count;
    UW variable_size;
    const photo_zoom_window *win;
    void (*per_window)(UW index);
};
// The picture a zoom-buffer phase works on.
struct photo_zoom_pick {
    UW y_addr;
    UH w, h;
    UW window;   // the window index, 0xffffffff for phase 0 (the main picture)
};
// Phase 0 uses the main picture unchanged; phase p > 0 takes window (p - 1) mod count: the Y
// address moves by x + main width * y, a variable-size table gives the window's size. -1 when the
// table is empty or missing in a later phase.
int photofctl_zoom_pick(const photo_zoom_table *t, UW phase, UW y_base, UH main_w, UH main_h, photo_zoom_pick *out);

// ---- stage launchers -----------------------------------------------------------------------------
// Each fills one DSP still command from the capture's buffers, records its stage code, issues it
// and takes a DSP job slot.
void photofctl_raw2raw(photo_instance &in);            // 1: raw-to-raw correction in place
void photofctl_frame_subtraction(photo_instance &in);  // 2: the second raw from the first
void photofctl_raw2yuv(photo_instance &in);            // 3: the raw to the main-size YUV
// 3: raw k of a multi-frame capture (by the ISP stages finished) into the first or second picture
void photofctl_mfhiso_raw2yuv(photo_instance &in);
// 3: the same for S-HDR (111), which also names the frame to the image algorithm and dumps its raw
// ("A:\SHDR_k.RAW", k its one digit) while the still debug switch is on
void photofctl_shdr_raw2yuv(photo_instance &in);
void photofctl_hdr_proc(photo_instance &in);           // 5: screen and main pictures combined
void photofctl_yuv_resample(photo_instance &in);       // 6: the main picture to the screen size
void photofctl_encode_resample(photo_instance &in);    // 6: the DSP's encode picture to the work buffer
void photofctl_mctf_blend(photo_instance &in);         // 8: six planes blended
// 6: nature capture's small quick view: the second main picture to out_w x out_h at the pitch in
// the screen buffer (its UV 0x1fa400 further on), through a quarter-size step when the main
// picture is more than three times as wide
void photofctl_nature_small_qv(photo_instance &in, UW out_w, UW out_h, UW out_pitch);
// A YUV-to-YUV request between two pictures (input Y, UV, width, height, pitch; output the same),
// the UV planes half the height of their Y planes.
// A blend request: planes in1 Y, UV, in2 Y, UV, alpha Y, UV, out Y, UV, all of one size and pitch.
void photofctl_blend_fill(UB *req, const UW planes[8], UW w, UW h, UW pitch);
void photofctl_y2y_fill(UB *req, UW in_y, UW in_uv, UW iw, UW ih, UW ip, UW out_y, UW out_uv, UW ow, UW oh, UW op);

// 6: the quarter-size planes of frame f's picture (the second picture for odd frames) for the
// motion search, in the work buffer's half of that picture; the _b form is S-HDR's.
void photofctl_quarter_resample(photo_instance &in, UW frame);
void photofctl_quarter_resample_b(photo_instance &in, UW frame);
// 4: the motion estimation of the study mode (200): the target picture against the reference, the
// two 0x800-byte histograms at the motion output base.
void photofctl_mctf_me_low(photo_instance &in);
// 4: the next stripe of the frame under search (the low-resolution pass on the quarter planes,
// then the full-resolution pass started from the low pass's vector); the stripe counter advances.
// The _b form is S-HDR's.
void photofctl_stripe_me(photo_instance &in);
void photofctl_stripe_me_b(photo_instance &in);
// 3: the study mode's raw-to-YUV of picture n (even: the reference, odd: the target; the low byte
// of the ISP event count), with its motion plane.
void photofctl_study_raw2yuv(photo_instance &in, UW n);
// The stripe of a pass: x and width of stripe s of `stripes` over `width` (the last takes the rest
// rounded up to 16). The packed initial vector of a full pass: each half-pixel component halved
// and rounded, x x 16 in bits 0-14, y from bit 19.
void photofctl_stripe_of(UW width, UW stripes, UW s, UW *x, UW *w);
UW photofctl_initial_mv(W x, W y);
// The multi-frame high-ISO decision on a searched set (the photo flow's mode 104 and the AV
// flow's multi-frame sets): the still AE's mode ("[MFHISO]ae %d, thrd %d, mode %d"), the exposure
// against `ae_thrd`, the zoom ratio against `zoom_thrd` (0: not looked at) and the frames'
// steadiness ("[MFHISO]eis_dicision = -1"). PHOTO_MF_BLEND when the frames are to be blended.
constexpr UB PHOTO_MF_BLEND = 0, PHOTO_MF_SINGLE = 1, PHOTO_MF_NO_BLEND = 2, PHOTO_MF_UNSTEADY = 3;
UB photofctl_mf_decision(UW ae_thrd, UW zoom_thrd);
// The capture set-up's share of the multi-frame modes (104, 111): the image pipeline's motion
// search told the projections' size and the frame count ("[PH_FCL] multi-frame search not set up"
// when it refuses). Other modes: nothing.
void photofctl_mf_search_setup(photo_instance &in);
// The multi-frame modes' chain on the end of a stage (104, 111): raw-to-YUV, quarter resample,
// stripe motion search, the global vectors, then the decision once every frame is searched. 0.
int photofctl_mf_stage_done(photo_instance &in);
// The study mode's chain (200): the reference to YUV, the target to YUV, their motion estimation,
// then the capture released; the pictures dumped on the way while the still debug switch is on.
int photofctl_study_stage_done(photo_instance &in);

// The end of a DSP still stage (ISP_CMDS_DATA_READY) by the stage code: the next step of the chain.
int photofctl_stage_done(photo_instance &in);
// The end of the one stage the single-stage option studies (raw capture flow): its output handed
// to the raw (stages 1, 7) or YUV callbacks as a picture record, then the capture released.
int photofctl_single_stage_done(photo_instance &in);

// ---- dark-frame subtraction ----------------------------------------------------------------------
// The offset added to a non-zero difference: minus the smallest of the four black levels.
int photofctl_black_offset(const H levels[4]);
// first[i] = first[i] - second[i] when not negative, else 0; a non-zero difference gets the
// offset added when the sum stays below 16384.
void photofctl_subtract_dark(UH *first, const UH *second, UW samples, int offset);
// The software noise reduction of capture mode 3 when the raw selection begins: the second raw of
// the picture table subtracted from the first with the sensor's black-level offset, dumped when the
// still debug switch is on; then the selection ends and the first raw goes on to raw-to-YUV.
void photofctl_nr_dark_frame(photo_instance &in);
// The subtracted raw (0: the one the DSP holds) on to raw-to-YUV: the selection ends with one
// picture queued, one frame is awaited, a DSP job slot and a YUV slot are taken.
void photofctl_advance_subtracted(photo_instance &in, UW raw);

// ---- debug dumps ---------------------------------------------------------------------------------
// The still debug switch (off at start): the pipeline writes its dump files only while it is on.
void photofctl_still_dump_switch(UW on);
UB photofctl_still_dump_on(void);
// A dump name from its fixed form: the drive letter raised by the active storage slot and, for a
// number of 0-99, the last two underscores before the dot replaced by its two digits (a negative
// number leaves the name as it is). -1 when the form has no such pair or the name does not fit.
int photofctl_dump_name(char *out, UW size, const char *form, int number);
// Writes pitch x height bytes at address to the file named by form and number as above (logged
// first as "Dump %s ...0x%X %d*%d"); 0, or -1 when nothing could be written.
int photofctl_dump(const char *form, int number, UW address, UW pitch, UW height);

// ---- the still DSP-engine stage runner -----------------------------------------------------------
constexpr UW STILL_DE_RAW2YUV = 0xc0000001u, STILL_DE_YUV2YUV = 0xc0000002u, STILL_DE_BLEND = 0xc0000003u,
             STILL_DE_RAWCAP_SETUP = 0xc0000004u, STILL_DE_CAPTURE = 0xc0000005u, STILL_DE_WARP = 0xc0000006u;
constexpr UW STILL_DE_REC = 128, STILL_DE_BLEND_REC = 256;   // bytes of a descriptor record
// Descriptor fields (byte offsets from the record's start; 32-bit little-endian unless "16").
namespace still_de {
constexpr UW TYPE = 0, MODE = 4, DUMP = 5;
constexpr UW IDS = 100;                       // three 32-bit IDSP identifiers, every type
// 0xc0000001 raw-to-YUV
constexpr UW R2Y_RAW = 8, R2Y_RAW_W = 12, R2Y_RAW_PITCH = 14, R2Y_RAW_H = 16;   // 16
constexpr UW R2Y_Y = 20, R2Y_UV = 24, R2Y_W = 28, R2Y_H = 30, R2Y_PITCH = 32;    // 16
// 0xc0000002 YUV-to-YUV, 0xc0000006 warp
constexpr UW Y2Y_IN_Y = 8, Y2Y_OUT_Y = 12, Y2Y_OUT_UV = 16, Y2Y_IN_UV = 20;
constexpr UW Y2Y_IN_W = 24, Y2Y_IN_H = 26, Y2Y_OUT_W = 28, Y2Y_OUT_H = 30, Y2Y_PITCH = 32, Y2Y_SCALE = 34;   // 16, byte
// 0xc0000003 blend: in1 Y, UV, in2 Y, UV, alpha Y, UV, out Y, UV; width, height, pitch (16)
constexpr UW BL_PLANES = 8, BL_W = 40, BL_H = 42, BL_PITCH = 44;
// 0xc0000004 raw-capture set-up: the 28 bytes of capture fields from here (the raw's address,
// then its pitch and height, 16-bit, among them)
constexpr UW RC_FIELDS = 8, RC_BYTES = 28, RC_RAW = 8, RC_PITCH = 12, RC_H = 14;
// 0xc0000005 capture: main Y, UV, second Y, UV; width, height, pitch (16)
constexpr UW CAP_Y = 8, CAP_UV = 12, CAP_Y2 = 16, CAP_UV2 = 20, CAP_W = 24, CAP_H = 26, CAP_PITCH = 28;
}  // namespace still_de

// The application's callbacks of a descriptor capture: the IDSP configuration of a stage and the
// report of a finished stage (its three IDSP identifiers and the 1,080-byte picture record).
typedef void (*still_de_cfg_cb)(UW id0, UW id1, UW id2);
typedef void (*still_de_done_cb)(UW id0, UW id1, UW id2, const UB *pic_record);
constexpr UW STILL_DE_PIC_RECORD = 1080;
// The picture record's fields: output Y and UV addresses, width, height and pitch (16-bit), then
// for a captured raw its address, pitch, width and height (16-bit) and bayer code (byte).
namespace still_de_pic {
constexpr UW Y = 0, UV = 4, W = 8, H = 10, PITCH = 12, RAW = 16, RAW_PITCH = 20, RAW_W = 22, RAW_H = 24, BAYER = 26;
}

// The DSP still commands the runner issues (the IAV still API; replaceable for tests).
struct photo_dsp_ops {
    int (*capture_adv)(const void *rec);
    int (*raw2yuv)(const void *rec);
    int (*resample_yuv)(const void *rec);
    int (*blend)(const void *rec);
    int (*vwarp)(const void *rec);
    int (*raw2raw)(const void *rec);
    int (*subtract)(const void *rec);
    int (*combine)(const void *rec);
    int (*timer_mode)(const void *rec);   // enter the DSP timer mode
    int (*release)(void);                 // end the still capture on the DSP side
    // The exposures of the capture set up begin (the shutter controller is told).
    int (*capture_start)(void);
    // The raw picture of the encode message: address, pitch, width and rows.
    int (*raw_info)(UW *addr, UW *pitch, UW *width, UW *rows);
    int (*encode_state)(void);            // the DSP encode state (0 idle)
    int (*aaa_stat)(UW *rgb, UW *cfa);    // the 3A statistics: negative while not ready
    int (*multi_roi)(const void *rec);    // a multi-ROI statistics request on a raw picture
    int (*mctf_me)(const void *rec);      // a motion estimation between two pictures
};
// null: the IAV still API again; a table without some of the last six entries takes them
// from the IAV still API.
void photofctl_dsp_ops_set(const photo_dsp_ops *ops);
// The IAV still API's capture start: REC_SH_MSG_CAPTURE_START to the shutter controller's queue.
int photofctl_capture_start(void);
const photo_dsp_ops *photofctl_dsp(void);
// The IAV still API's table (the DSP itself, its still capture set up by the image library).
const photo_dsp_ops *photofctl_iav_ops(void);

// ---- the image pipeline's still routines ----------------------------------------------------------
// What the HDR, multi-frame and S-HDR modes ask of the image pipeline. Until it is registered each
// prints "<name> not built" and fails.
struct photo_img_ops {
    // The two words the image pipeline keeps for HDR frame index of the process order (its
    // exposure and buffer; the image pipeline's frame offsets). 0, or negative past the order.
    int (*hdr_frame_order)(UW index, UW *exposure, UW *buffer);
    // The global motion vector of a frame from the motion search's projections at `proj` (called
    // twice per frame: the low-resolution pass, then the full-resolution one): 0, or negative.
    int (*gmv_search)(UW proj, W *x, W *y, UW frame);
    // 0 when the frames searched are steady enough to be blended, negative otherwise.
    int (*gmv_check)(void);
    // The search's set-up for a set of `frames` frames whose projections have 2^bin_exp entries
    // per axis: 0, or negative.
    int (*gmv_setup)(UW bin_exp, UW frames);
    // The smart-HDR decision from the frames' motion vectors (0, 1 or 2; anything else: no way).
    int (*shdr_decide)(const photo_gmv *mv, UW frames);
    // The zoom lens's focal position and range: 0, or negative without a zoom lens.
    int (*lens_zoom)(UW *position, UW *range);
};
void photofctl_img_ops_set(const photo_img_ops *ops);   // null: the stand-ins again
const photo_img_ops *photofctl_img(void);

// ---- picture callbacks and the end of a capture ----------------------------------------------------
// Runs the enabled post-processing functions of a kind (POSTPROC_RAW or POSTPROC_YUV) with the
// picture table and the current picture: 0, or the first non-zero result.
// table: the address handed to them, 0 for the capture's picture table.
int photofctl_run_callbacks(photo_instance &in, UW kind, UW table = 0);
// Ends the still capture on the DSP side; the capture stays active until its end (0xba001039).
void photofctl_release_capture(photo_instance &in);

// ---- shared helpers of the flow control ----------------------------------------------------------
// The recorder's wait limit for the flow control's waits: a limit of "for ever" (-1) is bounded to
// PHOTO_STUCK_MS, so that a device that never answers cannot hold the state-transition task.
constexpr INT PHOTO_STUCK_MS = 5000;
INT photofctl_wait_limit(void);
bool photofctl_raw_source(const photo_instance &in);   // a raw sensor (input source type 2 and up)
void photofctl_still_mode_preview(const photo_instance &in);   // image-algorithm still modes 2
// The display channels that show the quick view (bit 0 the first, bit 1 the second) and the video
// source state given to a set of channels (1 hold the picture, 2 live video).
UB photofctl_qv_channels(const photo_instance &in);
void photofctl_video_source(UB channels, UW state);
constexpr UW PHOTO_DISP_HOLD = 1, PHOTO_DISP_LIVE = 2;
void photofctl_sensor_window_back(void);   // the capture's sensor window given back
// With a mechanical shutter (capture flags bit 4) not closed: closed, its end awaited in 1 ms
// steps ("M_sh(%d) not ready wait 1ms more!!"), at most REC_SH_MSH_WAIT_POLLS of them.
void photofctl_msh_close(const photo_instance &in);

// ---- state changes ----------------------------------------------------------------------------------
// Each answers 0, or -1 where the step is refused (the capture then aborted when a device never
// answered: notice 0xba00001b and stop state 1).
int photofctl_idle_to_preview(photo_instance &in);
int photofctl_preview_to_idle(photo_instance &in);
int photofctl_preview_to_ffocus(photo_instance &in);
int photofctl_restore_fps(photo_instance &in);
int photofctl_preview_to_capture(UW flags, photo_instance &in);
int photofctl_to_preflash(UW flags, photo_instance &in);
int photofctl_to_capture(photo_instance &in);
int photofctl_to_preview(UW flags, photo_instance &in);
// Before a YUV-to-JPEG advance: the still stream that will write that JPEG (the capture set-up
// made the first; each further picture gets its own, as the configuration of the first).
void photofctl_mux_for_jpeg(photo_instance &in);
// On the way back to preview: each stream ends with its JPEG and the mux manager closes it; the
// streams that will get none (no JPEG was asked for them, or it never came within the wait
// limit) are stopped.
void photofctl_mux_close(photo_instance &in);
// The raw and YUV callback runners of a picture: 0, or the first callback's failure.
int photofctl_concurrent_proc_to_raw_proc(photo_instance &in);
int photofctl_raw_proc_to_yuv_proc(photo_instance &in);
// The picture object's bit-stream size from the largest free block of its pool: whole 16 KB
// blocks, cut to 80,723,968 bytes above 80,740,352.
UW photofctl_pic_bs_size(UW largest);

// ---- picture events -------------------------------------------------------------------------------
// RAW_IMAGE_CAPTURE_START, RAW_IMAGE_DATA_READY, RAW_IMAGE_CAPTURE_COMPLETE, YUV and JPEG ready,
// HDR and preview-A ready: 0, a callback runner's failure, or -1 for another message.
int photofctl_picture_event(photo_instance &in, UW msg);

// ---- phases ----------------------------------------------------------------------------------------
// The per-phase part of the capture-progress record reset for a new exposure sequence with the
// given capture flags (picture 0 marked STM_CAPTURE, counters, slots and selection cleared).
void photofctl_phase_reset(photo_instance &in, UW cap_flags);
// The next exposure sequence: the shutter controller restarted with a new start time, the DSP timer
// mode, and the photo recorder told to start it.
void photofctl_next_sequence(photo_instance &in);
// The capture area less what a phase's pictures, planes and screen buffer took of it (picture
// count x Y size + UV size x frame count + screen size; all of it when that is more).
void photofctl_shrink_cap_area(photo_instance &in);
// The capture area moved past the keep bytes at its start that the next phase must not overwrite
// (its start after them, its size less them; empty, at its end, when they are more).
void photofctl_place_after(photo_instance &in, uint64_t keep);
// Nature capture (110): phase 1's RER decision (the phase then restarted), otherwise the small
// quick view of the thumbnail sheet started (`photofctl_nature_rer`); the RER decision of the
// first YUV picture (`photofctl_nature_rer_yuv`: 5 aborts, 0 puts the preview in the quick-view
// buffers, releases the capture unless the option keeps it, and advances the phase).
int photofctl_nature_rer(photo_instance &in);
int photofctl_nature_rer_yuv(photo_instance &in);
// One direction of the small quick view: the picture size scaled by window / sheet (as a
// percentage, down when the window is not larger), rounded up to 4; the ratio and down flag out.
UW photofctl_nature_scale(UW window, UW sheet, UW pic, UW *ratio, UB *down);
// The phases of a capture after its first (phase 0), by capture mode: the modes whose chain fixes
// its phases (104, 107, 109, 110 and 111 two, 106 three) have them; 101 and 108 take
// the capture parameters' picture-or-phase count (at most 255); the others have none.
UB photofctl_phase_count(UW cap_mode, UW count);
// Phase done (0xa2000014) of a running capture: the next phase of the capture mode, or the wind-up
// once every phase is done (0xba001039 queued).
int photofctl_phase_chain(photo_instance &in);
// Queues the capture's end (0xba001039) once per capture: a phase done that arrives again (the
// DSP's own end of the session after a release the flow control also answers) queues nothing more.
void photofctl_queue_end(photo_instance &in);

// ---- quick-view zoom -----------------------------------------------------------------------------
// On while the capture parameter record's bit 3 is set and every phase is done.
bool photofctl_qvz_on(const photo_instance &in);
// The start at the YUV picture: without a quick-view or overlay buffer only "RECORDER: No buffer to
// start qv zoom, continue..."; otherwise the preview picture of the channel that shows the quick
// view held in the quick-view buffer for the delay (when there is one), then resampled into the
// overlay buffer (stage code 6), selection control 1.
void photofctl_qvz_start(photo_instance &in);
// An ISP event while the zoom is on (selection control 1: the crop into the next half of the
// double buffer, control 8; control 8: that half shown with its overlay, control 1). false when
// the zoom is not on and the event is not its.
bool photofctl_qvz_isp(photo_instance &in);

// ---- raw advance, selection and raw-to-raw passes ----------------------------------------------------
// Advance raw to YUV (0xba001031, msg the identifier it came with): at most one pending raw moves on.
int photofctl_advance_raw(photo_instance &in, UW msg);
// RECORDER_NOTIFY_SNAPSHOT_SELECTION (0xba001035): one queued picture of a raw or YUV selection.
int photofctl_selection(photo_instance &in, UW msg);
// Raw extra processing (0xba001037): exactly one raw-to-raw pass.
int photofctl_raw_extra_proc(photo_instance &in);
// The end of a raw-to-raw pass (ISP_CMDS_DATA_READY with stage code 1).
int photofctl_raw2raw_done(photo_instance &in);
// S-HDR (111) at phase done in phase 2 with no HDR frame counted: the last frame of the image
// algorithm's order as the current picture through the raw callbacks (its raw dumped as
// "A:\SHDR_LAST.RAW" while the still debug switch is on), then advanced with IDSP batch group 7.
// 0, or the raw callbacks' failure.
int photofctl_shdr_last_frame(photo_instance &in);
// HDR_DATA_READY of modes 4, 106 and 111: a DSP job slot back and the HDR frame counted; below
// the frame count the raw callbacks prepare the next frame (pending count 1 when they fail), at
// it the last iteration's raw (the DSP's HDR capture information) goes on to raw-to-YUV; the
// configuration block dumped and the DSP advanced. Modes 4 and 106 without a process mode only
// dump. 0.
int photofctl_hdr_data_ready(photo_instance &in);
// The raw callbacks, then the next HDR frame advanced (the image algorithm's frame in phase 0
// and for S-HDR, frame 0 otherwise; its frame order; IDSP batch group 7) with a DSP job slot.
// 0, or the callbacks' failure (nothing advanced).
int photofctl_hdr_frame_advance(photo_instance &in);
// The DSP's HDR configuration block to "A:\HDR_PH__CFG__.BIN" (the phase index and the HDR frame
// count minus 1 as its digits) while the still debug switch is on.
void photofctl_hdr_cfg_dump(const photo_instance &in);

extern "C" {
int photofctl_still_de_set_buffer(UW buffer);
void photofctl_still_de_next(photo_instance *in);
}
