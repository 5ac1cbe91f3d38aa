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
// A single still with the photo settings on the current recorder pipe (the still capture record,
// the bit-stream sizing, the capture with the shutter pressed fully).
int app_photo_exec_capture(void);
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
int app_photo_qv_zoom(UW op, UW value);
int app_photo_qv_show(UW flag);
int app_photo_qv_update(UW flag);
const app_photo_qv_zoom_rec *app_photo_qv_state(void);

#ifdef __cplusplus
}
#endif
