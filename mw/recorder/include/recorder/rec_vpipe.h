// Video pipeline set-up rules: the rotated-input ("vin rotate") and black-bar geometry, the
// picture-in-video (PIV) blanking, the second and third stream windows, and the IDSP clock
// estimate for a preview or encode configuration.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "recorder/rec_enc.h"
#include "recorder/rec_window.h"

struct rec_vin_info;   // recorder/recorder.h

constexpr UW SIMG_ROTATION_RESULT = 0xb6001444u;

// Rotated input.
constexpr UB ROT_90 = 1u << 0, ROT_MIRROR = 1u << 1;
struct rec_rotation {
    UB flags;          // ROT_90, ROT_MIRROR
    UB black_bar;      // 1: vertical black bars instead of a rotated encode window
    UH main_w, main_h; // in
    UH enc_w, enc_h;   // out: the encode window
    UH movie_w, movie_h;   // out: the sizes the movie information gets (1088 written as 1080)
    UH rot_h;          // out: the rotated height told to the sensor-image manager
    UW zoom;           // out: 16.16 zoom factor (special aspect table)
    INT result;        // 0, or -1 when refused
};
// Computes the geometry and tells the sensor-image manager the result (0xb6001444).
int rec_venc_rotation_chk(rec_rotation *r);

// PIV blanking from the vertical blanking time.
constexpr UW PIV_BLANK_SKIP = 0xff;
struct rec_piv_blank_in {
    UW vb_us;          // vertical blanking time
    UW flags;          // the recorder's blanking flags (bit 0, bit 1)
    UB tv_shows_video; // a TV output shows video
    UB piv_mode;       // the recorder's PIV-mode answer
    UH width;          // PIV width
};
UW rec_piv_blank_period(const rec_piv_blank_in *in);

struct rec_piv_request {
    UH width, height;  // 0: the main window's
    UH main_w, main_h;
    UB yuv_input;
    UB rotated;
    UB thumbnail;
    UB pad;
    UW vb_us;
    // out
    UH piv_w, piv_h;
    UW duration;
    UB sn_flags;       // screennail and thumbnail flags
    UB pad2[3];
};
// The PIV size and blanking (without the start of the capture): 0, or -1 for a YUV input or a
// blanking time too short for automatic blanking.
int rec_setup_piv_params(rec_piv_request *r);

// Second and third stream windows.
struct rec_stream_window {
    UH max_w, max_h;       // the stream's maximum size
    UH width, height;      // requested, then aligned
    UB enlarge;
    UB field;
    UB rotated_m1;         // rotated input with M 1: alignment 32
    UB pad;
    UW centre_x, centre_y;
    // out
    UH out_w, out_h, x, y;
    UW factor[2];
    UW time_scale, tick;
};
UW rec_calc_stream_window(rec_stream_window *s, UH frame_rate_code);
// The window of a second or third stream, checked against the system's largest stream window
// (sys_w x sys_h): 0, or -1 (nothing applied) when it is larger.
int rec_set_sec_stream_window(rec_stream_window *s, UH frame_rate_code, UH sys_w, UH sys_h);

// The IDSP load estimate.
struct rec_idsp_load_in {
    UW cap_w, cap_h;       // capture window
    UW frame_lines;        // sensor frame length in lines (0: sensor mode invalid)
    UW slow_ratio;         // slow-shutter ratio (1: none)
    UW rate_num, rate_den; // sensor frame rate
    UW cfa_w, cfa_h;
    UB oversampling;
    UB second_stream;
    UB sensor_input;
    UB idsp_cfg_count;
    UW rescale_percent;
    UW vb_us;              // vertical blanking time
    double enc_fps;
    UW pv_w, pv_h;         // preview width (the smallest) and height (the largest)
    double pv_fps;
    double pv_pixel_ratio;
    UW main_w, main_h;
    UW piv_w, piv_h;
};
struct rec_idsp_load {
    uint64_t front, back_main, back_preview, vin, main_win, piv, total;
    UW clock_mhz;
};
void rec_estimate_idsp_load(const rec_idsp_load_in *in, rec_idsp_load *out);

// --- the preview set-up (the preview start's branch) ------------------------------------------
constexpr UW SIMG_OVERSAMPLING = 0xb6001066u, SIMG_PREVIEW_ENABLES = 0xb600144cu, SIMG_VIN_MODE = 0xb6001064u;
constexpr UW SIMG_CAPTURE_WINDOW = 0xb6001440u, SIMG_ROTATION_BITS = 0xb6001437u, SIMG_YUV_INPUT = 0xb6001431u;
constexpr UW SIMG_BINNING = 0xb6001055u;
constexpr UW ALGO_RESTART = 0xc5001024u;
constexpr UW RES_SET_VIDEO_MODE = 0xb8001009u;
constexpr UW DSP_CAPACITY_4K = 40;

// The capture configuration of a pipe.
struct rec_capture_cfg {
    UB rotate;          // ROT_90, ROT_MIRROR
    UB black_bar;
    UB yuv_input;       // 0 sensor, 1 YUV input, 2 YUV input with its own timing
    UB no_algo_restart; // 1: the image algorithm is not restarted
    UB preview_src;     // 0xff none
    UB enable[3];       // preview A, preview B, encode
    UH main_w, main_h;  // main (capture) window
    UH enc_w, enc_h;    // encode window
    UB flags[2];
    UB second_stream;   // a second stream is configured
    UB third_stream;
    UB display_src[2];  // per display channel: upper nibble 1 preview A, 2 preview B (0 none)
    UB pad[2];
};
void rec_capture_cfg_default(rec_capture_cfg *c);

// The resource-mode record handed to the resource manager.
struct rec_res_mode {
    UW profile;
    UB flags, flags2;
    UH main_w, main_h;
    UH idsp_mhz;
    UB frame_rate;      // 7 bits
    UB cfg_byte;
    UB pad[2];
};

// The image pipeline's set-up, registered by the start-up (none registered: the set-up fails).
typedef int (*rec_img_setup_fn)(const rec_capture_cfg *cfg, const void *vin_summary);
void rec_img_setup_register(rec_img_setup_fn fn);
// The image pipeline set up for `cfg` with the VIN summary of G_recorder.
int rec_img_setup_video_pipeline(const rec_capture_cfg *cfg);

// The preview start's set-up: the IDSP estimate into the resource mode, then the sensor-image
// manager's commands in their order, the image pipeline and the algorithm's restart. `load`
// gives the estimate's inputs (its sizes are taken from the configuration). 0.
int rec_setup_video_pipeline_start(rec_capture_cfg *cfg, UW mode_word, rec_idsp_load_in *load, rec_res_mode *res);

// --- the full set-up: preview and encode ---------------------------------------------------------
constexpr UW DISP_CMD_SET_WINDOW = 0xb7001021u, DISP_CMD_ROTATION = 0xb7001019u;
constexpr UW DISP_WINDOW_FLAGGED = 0x80000000u;   // the window form of a flagged display aspect
constexpr UW DISP_VIDEO_QUERY = 0x10;             // 0xb7001008's question: does the video layer show
constexpr UB DISP_MODE_KEEP = 2;                  // a display in this mode showing video keeps its preview
constexpr UW REC_DISPLAYS = 2;
constexpr TMO VPIPE_FRAME_WAIT_MS = 1000;

// The pipeline's state between set-ups, and what the set-up reads beside the capture configuration.
struct rec_vpipe_state {
    UB preview_src;        // the preview sources of the last set-up
    UB output_changed;     // set when a display output or an encode size changed
    UB reinit;             // 1: a changed output while encoding is applied by a re-init in timer mode
    UB busy;               // the pipe is being re-initialised
    UW mode_word;          // the input-mode word (0xb6001064; bits 8-9 the binning)
    UH preview[4];         // the preview pictures' sizes (A, then B) handed to the preview processor
    rec_res_mode res;      // the resource-mode record
    rec_idsp_load_in load; // the estimate's inputs: the sensor's frame and rates (sizes are the set-up's)
    rec_idsp_load last;    // the last estimate
    // DSP command bodies of the second and third stream and of the two-display preview, made by
    // the stream's owner (null: the set-up logs that it has none).
    const void *second_req, *third_req, *dual_req;
};
extern rec_vpipe_state G_rec_vpipe;

// The preview and encode pipeline set-up of a pipe for `cfg` (its encode window may change with
// the rotated-input geometry): at preview start (the DSP not encoding) the IDSP estimate, the
// resource mode and the whole sensor-image and image-pipeline sequence; while encoding a changed
// output is re-applied (by a re-init in timer mode when G_rec_vpipe.reinit is set). 0.
int rec_setup_video_pipeline(UW pipe, rec_capture_cfg *cfg);
// Re-applies the preview window of one display channel after that output changed. 0, or -1
// for a channel that is not there.
int rec_change_preview_output(UW channel, const rec_capture_cfg *cfg);

// --- PIV start, encode resize, the sensor-mode estimate, the IDSP mode fields -----------------------
constexpr UW ALGO_PIV_PREPARE = 0xc5001e04u, ALGO_PIV_WINDOW = 0xc5001e27u, ALGO_PIV_IDSP = 0xc50010fcu;
constexpr UW SIMG_STILL_MAIN = 0xb6001081u, SIMG_STILL_DONE = 0xb6001082u;
constexpr UW SIMG_STILL_SCREENNAIL = 0xb6001083u, SIMG_STILL_THUMBNAIL = 0xb6001084u;
constexpr UW PIV_IDSP_WORD = 1800;
constexpr UB PIV_MODE_THUMB = 0x09, PIV_MODE_SCREENNAIL = 0x11, PIV_MODE_BOTH = 0x19, PIV_MODE_SKIP = 0x40;

// What a PIV capture's start needs beyond the size and blanking.
struct rec_piv_capture {
    UH thumb_w, thumb_h, thumb_active_h;
    UH sn_w, sn_h;
    UB thumbnail, screennail;
    UB pad[2];
    const void *capture_req;   // the DSP's still-in-recording command body
};
// rec_setup_piv_params, then with `start` the image algorithm and sensor-image still windows in
// their order and the still capture in recording. 0, or -1 (a YUV input, a blanking time too short
// for automatic blanking, a refused capture).
int rec_setup_piv(rec_piv_request *r, const rec_piv_capture *start);

// The encode size changed while encoding ("ENC->ENC"): the new main size (height doubled for field
// input) and the set-up, then the wait for the end of the DSP's timer mode (rec_enc_resize_done).
int rec_enc_resize(UW pipe, rec_capture_cfg *cfg, UH width, UH height, UB field);
// Waits while the DSP stays in timer or RJPEG mode, one frame and 1 ms a round (at most `rounds`),
// ending early on an encode error 0x0d..0x0f with its message; prints "ENC->ENC done". 0.
constexpr UW ENC_RESIZE_ROUNDS = 100;
int rec_enc_resize_done(UW rounds);

// The IDSP estimate for a sensor-mode change: the window and rate of the new sensor mode; a mode
// without a frame time prints "ERROR!!!! sensor mode invalid!!!!" and keeps the previous rate.
void rec_estimate_idsp_load_sensor(rec_idsp_load_in *in, const rec_vin_info *mode, rec_idsp_load *out);

// A sensor-mode change while encoding: the frame-rate monitor suspended, the image algorithm
// told, the task at priority 22 while the pipeline is reconfigured in timer mode (the resource
// of the video input held around its entry) with the IDSP estimate of the new mode, the preview
// sequence again, priority 41, and the wait for the end of timer mode. 0, or -1 when the new
// mode cannot be read.
constexpr PRI SENSOR_CHANGE_PRI = 22, SENSOR_CHANGE_PRI_AFTER = 41;
constexpr UW ALGO_MODE_CHANGE_PREPARE = 0xc5001032u, ALGO_MODE_CHANGE_RATIO = 0xc5001033u;
struct rec_sensor_mode_req {
    UB channel;
    UB still_in_video;     // a still-during-video size: its encode window
    UH mode;               // the new sensor mode
    UH still_w, still_h;
};
int rec_sensor_mode_change(UW pipe, rec_capture_cfg *cfg, const rec_sensor_mode_req *req, UW frmon);
// The lens layer's mechanical shutter as a sensor-mode change uses it: its status (state 3: the
// last move has finished) and a move (3 closes it). The lens layer registers them when its lens
// has a mechanical shutter; with none registered no shutter is waited for. The change waits 1 ms
// at a time for the ready state ("M_sh(%d) not ready for set apt wait 1ms more!!"), at most
// MSHUTTER_WAIT_MS, then closes the shutter; one that never becomes ready is left as it is.
struct rec_mshutter_ops {
    int (*status)(UH *position, UH *state);
    int (*move)(UW state);
};
constexpr UW MSHUTTER_READY = 3, MSHUTTER_CLOSE = 3, MSHUTTER_WAIT_MS = 1000;
void rec_mshutter_register(const rec_mshutter_ops *ops);

// The ten IDSP mode records of the image pipeline: a tuning tool's two fields, a in bits 8-11
// and b in bits 12-15 of each first word.
constexpr UW REC_IDSP_MODES = 10;
extern UW G_rec_idsp_mode[REC_IDSP_MODES][4];
void rec_idsp_mode_fields(UW a, UW b);

// The input source switch between the sensor and a YUV input (ids 0x200..0x21f).
constexpr UW SIMG_SET_SENSOR_MODE = 0xb6001011u;
constexpr UW RES_ACQUIRE = 0xb8001005u, RES_RELEASE = 0xb8001006u, RES_VIN = 0xb800100bu;
constexpr UH VIN_YUV_FIRST = 0x200, VIN_YUV_LAST = 0x21f;
struct rec_vin_switch {
    UB channel;
    UB pad;
    UH input;
};
int rec_vin_source_switch(const rec_vin_switch *r);

// Frame-rate, slow-shutter and aspect checks of a channel's input against a stream: the input
// frame-rate code (times the slow-shutter ratio) into G_rec_video, the stream's frame-rate
// division factor, and the frame-rate monitor `frmon` told the rate. 0, or -1 when the input
// cannot be read.
constexpr UW ALGO_SLOW_SHUTTER_RATIO = 0xc50010f1u, MON_FRAME_RATE = 0xb1001013u;
int rec_check_vin_rates(rec_h264_config *c, UB channel, UW enc_w, UW enc_h, UW vdsp_int_factor, UW frmon);
