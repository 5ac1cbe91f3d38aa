// The photo library: the photo settings the application chooses, the still-mode selector they
// drive, the one-command wrappers on the still pipe (the recorder pipe of the present set-up),
// the bit-stream sizing and the quick-view magnifier. Results: 0 (or the field) for success, -1
// for failure.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct app_photo_settings {
    UB capture_mode, capture_submode, size_index, jpeg_quality, quality_level, qv_channels, mshutter_policy, spare_a;
    UW qv_time;
    UB qv_zoom_active, spare_b, raw_capture, burst_single, preview_kind, spare_c, force_brc, spare_d;
    UB thumb_quality, screen_quality;
    UH pad;
    UW target_size_kb;
    UH thumb_w, thumb_h, screen_w, screen_h;
} app_photo_settings;

// The quick-view hold value that chooses the magnifier.
#define APP_PHOTO_QV_MAGNIFIER 800u

#define APP_PHOTO_FIELDS(X)                                                                              \
    X(UB, capture_mode) X(UB, capture_submode) X(UB, size_index) X(UB, jpeg_quality) X(UB, quality_level) \
    X(UB, qv_channels) X(UB, mshutter_policy) X(UB, spare_a) X(UW, qv_time) X(UB, qv_zoom_active)         \
    X(UB, spare_b) X(UB, burst_single) X(UB, preview_kind) X(UB, spare_c) X(UB, force_brc) X(UB, spare_d)  \
    X(UB, thumb_quality) X(UB, screen_quality) X(UW, target_size_kb) X(UH, thumb_w) X(UH, thumb_h)         \
    X(UH, screen_w) X(UH, screen_h)
#define APP_PHOTO_DECLARE(T, name) int app_photo_set_##name(T v); T app_photo_get_##name(void);
APP_PHOTO_FIELDS(APP_PHOTO_DECLARE)
#undef APP_PHOTO_DECLARE
int app_photo_set_raw_capture(UB v);   // bit 0 only
UB app_photo_get_raw_capture(void);
int app_photo_get_settings(app_photo_settings *out);
// The still-mode selector: the index into the sensor's still-mode table and the kind (0 normal,
// 1 multi-frame kind 4, 2 single sub-mode 3).
W app_photo_get_still_param_a(void);
W app_photo_get_still_param_b(void);
// Forgets the settings and the selector (a fresh start).
void app_photo_reset(void);

// The one-command wrappers.
int app_photo_set_qv_cfg(const void *rec);
int app_photo_set_brc(UW on);
int app_photo_set_bpp(UW bpp);
int app_photo_set_brc_cb(const void *cb);
int app_photo_set_mem_cb(const void *cb);
int app_photo_set_cmd_1084(UW v);
int app_photo_set_cmd_1088(UW v);
int app_photo_cmd_10b7(void);
int app_photo_cmd_108a(void);
int app_photo_set_cmd_1120(UW v);
int app_photo_get_still_bs_unsaved_size(UW *out);
int app_photo_set_cmd_10ed(UW v);
int app_photo_pb_capture_set(UW a, UW b);
int app_photo_set_flip(UW a, UW b, UW c);
int app_photo_sys_cmd_1153(UW v);
int app_photo_vout_frames(int kind);
int app_photo_jpeg_size_setup(void);
// The records a capture hands to the still pipe (the recorder keeps the quick-view record and the
// extra record it points at: they are the library's own storage).
//
// The still processing record of 0xba0010e0: the capture flags and the algorithm code (also told
// to the image-algorithm service), the bytes the capture modes set, and the focus frame-rate step.
typedef struct photo_still_proc_rec {
    UW cap_flags;
    UW algo;
    UB bytes[3];          // the mode's parameter bytes
    UB enable;            // the burst-quality mode's enable byte
    UB single_flag;       // the precise-quality mode's byte flag
    UB dump_flags;        // 1 with the still dump ("dump_still")
    UB af_change;         // 1 when af_sensor_mode was stored
    UB pad;
    UW raw_buf;           // the internal raw buffer (the RAF still container), 0 without one
    UW mode_entry;        // the sensor object's mode entry of the still
    UW af_sensor_mode;    // the fast-focus sensor mode, 0 for none
    UH af_preview_w, af_preview_h;
} photo_still_proc_rec;

// The quick-view record of 0xba0010b6.
#define PHOTO_QV_FCHAN 0x01u
#define PHOTO_QV_DCHAN 0x02u
#define PHOTO_QV_OPTION3 0x04u    // the display option is 3
#define PHOTO_QV_MAGNIFIER 0x08u
#define PHOTO_QV_OUTPUT 0x20u     // a selected channel's output is started
typedef struct photo_qv_rec {
    UW flags;
    UW hold;
    const void *extra;        // the collage layout, the HDR, high-ISO or natural-capture record
    W win_w, win_h, win4_w, win4_h;   // the magnifier's windows (five eighths and a quarter)
    W area_x, area_y, area_w, area_h; // the picture area centred in the full output
    void *buf[2];             // the magnifier's buffers
} photo_qv_rec;

// A still with the photo settings on the current recorder pipe: the capture mode's set-up (the
// still capture, still processing and quick-view records, the image-algorithm service's still
// mode, the JPEG size control, the raw-capture callbacks), then the capture with the shutter
// pressed fully. 0, or the recorder's refusal of the still capture record.
int app_photo_exec_capture(void);
// A still during a recording (PIV): the records of one still of the video mode's size. Nothing on
// a 50 Hz system; -1 while the still pipe is capturing (the records it uses are not replaced).
int app_photo_piv_setup(UW with_flag);
// The photo-mode preview: the mode-entry callback, the preview request of the still's sensor mode
// and its preview window. 0.
int app_photo_preview_setup(void);
// The recorder pipe now in use: its capture-memory callback (the photo recorder's own count for
// recorder type 0x20, else the library's layout in the DSP memory).
void app_photo_pipe_in_use(UW rec_type);
// The records of the last capture or PIV set-up (tests and the quick view).
const photo_still_proc_rec *app_photo_last_proc(void);
const photo_qv_rec *app_photo_last_qv(void);
// One still for the calibration's captures (burst 0): app_photo_exec_capture's result; a burst
// is refused (-1, nothing sent).
int app_photo_still_trigger(int burst, INT p1, INT p2, INT p3);
// The photo library's hooks, once when the recorder pipes are made: the JPEG quality callback of
// the still pipes' size control, the library's still handlers in the photo pipe's registry (the
// raw and YUV dumps, the optical black, the result; disabled) and the calibration's raw and YUV
// handlers on every still pipe. raw_dump: the kernel command line asks for the still raw dump
// ("dump_still" "1"), which is then switched on.
void app_photo_pipe_hooks(int raw_dump);

// The JPEG size control of a capture (the still capture record of 0xba0010d5, its count and main
// size filled): whether the bit-rate control runs for the present mode, its target in KB (the
// setting, else one derived from the main size) bounded by the free bit-stream share of each
// picture, and the bits per pixel sent for it; without it the three qualities go into the record.
// The target in KB, or 0 with the control off. eval: the evaluation switch ("nk_eval").
struct rec_still_cap_record;
int app_photo_brc_setup(struct rec_still_cap_record *rec, int eval);
// Its two ends: the control off with the three qualities of the settings in the record; the
// control on for a target in KB (off for 0), the bits per pixel sent. And the free bit-stream size.
int app_photo_brc_off(struct rec_still_cap_record *rec);
int app_photo_brc_target(struct rec_still_cap_record *rec, UW target);
UW app_photo_free_bs(void);
// The HDR and multi-frame high-ISO result handler: prints the result word of the finished buffer.
int app_photo_result_handler(W result);

// The quick-view magnifier.
typedef struct app_photo_qv_zoom_rec {
    UH pic_w, pic_h;
    W x, y, w, h;                 // the window in the picture
    W out_w, out_h, out4_w, out4_h;   // five eighths and a quarter of the output
    UW zoom;                      // area factor in hundredths (100: none)
    UW factor;                    // linear factor in hundredths
    UW active;
    W step_x, step_y;
    UW mode;
} app_photo_qv_zoom_rec;
typedef void (*app_photo_qv_hook)(const app_photo_qv_zoom_rec *rec);
void app_photo_set_qv_hook_show(app_photo_qv_hook fn);
void app_photo_set_qv_hook_zoom(app_photo_qv_hook fn);
void app_photo_set_qv_hook_pan(app_photo_qv_hook fn);
void app_photo_set_qv_hook_end(app_photo_qv_hook fn);
// Prepares the magnifier for a picture of width x height on an output of out_w x out_h.
int app_photo_qv_prepare_size(UH width, UH height, W out_w, W out_h);
// Prepares it for the still of the selector on the magnifier's display channel (DCHAN when it is
// the LCD, else FCHAN with a TV on the first jack): -1 without one.
int app_photo_qv_prepare(void);
// That channel (2 DCHAN, 1 FCHAN), or -1.
int app_photo_qv_magnifier_channel(void);
int app_photo_qv_zoom(UW op, UW value);
int app_photo_qv_show(UW flag);
int app_photo_qv_update(UW flag);
const app_photo_qv_zoom_rec *app_photo_qv_state(void);

#ifdef __cplusplus
}
#endif
