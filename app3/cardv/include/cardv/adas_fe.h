// The car recorder's ADAS front end: the recorder's preview frames, at most one every 99 ms, copied
// into a pool buffer and handed to the ADAS library with the GPS speed and course; its lane and
// vehicle outputs kept in 1/4096 of the picture, its warnings shown (object 290 on DCHAN, alert
// sound 9, GPIO 36) for about two seconds; the two guide lines of the lane calibration.
#pragma once

#include <itron.h>

#include <adas/ivadas.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cardvws_config {
    int sky_y;            // percent of the picture height
    int bottom_y;         // the bonnet line, percent
    int ldw_param;        // first member of the library's LDW parameters
    int fcw_param;        // first member of the library's FCW parameters
    int fcw_report;       // processed frames between two distance log lines (0: none)
} cardvws_config;
extern cardvws_config cardvws_cfg;

typedef struct cardvws_result {
    int left_valid, right_valid;
    int left[4];          // x0, y0, x1, y1 in 1/4096 of the picture width or height
    int right[4];
    int vehicle_valid;
    int vehicle[4];
} cardvws_result;
extern cardvws_result cardvws_res;

// The preview frame as the front end reads it.
typedef struct cardvws_frame_desc {
    UW luma, pitch, width, height;
} cardvws_frame_desc;

// The frame record handed to the engine step: layout 4 (the second plane half as wide) or 5.
typedef struct cardvws_frame {
    int layout, width, height, pitch;
    UB *buffer;
} cardvws_frame;

// The library calls the front end makes; the ADAS library's by default (null restores it).
typedef struct cardvws_library {
    int (*init)(int32_t w, int32_t h, uint8_t format, float hfov, float vfov, int32_t gps, ivAdas_handle **h_out);
    int (*release)(ivAdas_handle **h);
    int (*process)(ivAdas_handle *h, const ivAdas_VideoData *v, const ivAdas_AuxData *a, ivAdas_LdwEvent **ldw,
                   ivAdas_FcwEvent **fcw);
    int (*set_scene)(ivAdas_handle *h, ivAdas_SceneParams p);
    int (*get_scene)(ivAdas_handle *h, ivAdas_SceneParams *p);
    int (*get_scene_status)(ivAdas_handle *h, ivAdas_SceneStatus **s);
    int (*set_ldw)(ivAdas_handle *h, ivAdas_LdwParams p);
    int (*get_ldw)(ivAdas_handle *h, ivAdas_LdwParams *p);
    int (*get_ldw_output)(ivAdas_handle *h, ivAdas_LdwOutput **o);
    int (*set_fcw)(ivAdas_handle *h, ivAdas_FcwParams p);
    int (*get_fcw)(ivAdas_handle *h, ivAdas_FcwParams *p);
    int (*get_fcw_output)(ivAdas_handle *h, ivAdas_FcwOutput **o);
    int (*get_version)(ivAdas_handle *h, const char **text);
} cardvws_library;
void cardvws_set_library(const cardvws_library *lib);

int app_cardvws_init(void);
int app_cardvws_ldws_start(int on);
int app_cardvws_ldws_enable(int on);
int app_cardvws_preview_cb(const cardvws_frame_desc *frame);
int app_cardvws_process_preview_stream(const cardvws_frame_desc *frame);
int app_cardvws_engine_process(const cardvws_frame *frame, UW clock_ms);
int app_cardvws_set_params(void);
int app_cardvws_set_lines(INT sky, INT bottom);
int app_cardvws_show_guide_lines(void);
void app_cardvws_warning_timer(int arg);
void app_cardvws_draw_timer(int arg);
// The drawing hook the drawing timer calls with the result record (none by default).
void app_cardvws_set_draw_hook(void (*hook)(const cardvws_result *));

// The wrappers of the library calls: the call's result, logged with its name when not 0;
// cardv_adas_init is -1 on a platform without ADAS.
int cardv_adas_init(int32_t w, int32_t h, uint8_t format, float hfov, float vfov, int32_t gps, ivAdas_handle **h_out);
int cardv_adas_release(ivAdas_handle **h);
int cardv_adas_get_version(ivAdas_handle *h, const char **text);
int cardv_adas_process_frame(ivAdas_handle *h, const ivAdas_VideoData *v, const ivAdas_AuxData *a,
                             ivAdas_LdwEvent **ldw, ivAdas_FcwEvent **fcw);
int cardv_adas_set_scene(ivAdas_handle *h, ivAdas_SceneParams p);
int cardv_adas_get_scene(ivAdas_handle *h, ivAdas_SceneParams *p);
int cardv_adas_get_scene_status(ivAdas_handle *h, ivAdas_SceneStatus **s);
int cardv_adas_set_ldw(ivAdas_handle *h, ivAdas_LdwParams p);
int cardv_adas_get_ldw(ivAdas_handle *h, ivAdas_LdwParams *p);
int cardv_adas_get_ldw_output(ivAdas_handle *h, ivAdas_LdwOutput **o);
int cardv_adas_set_fcw(ivAdas_handle *h, ivAdas_FcwParams p);
int cardv_adas_get_fcw(ivAdas_handle *h, ivAdas_FcwParams *p);
int cardv_adas_get_fcw_output(ivAdas_handle *h, ivAdas_FcwOutput **o);
extern int cardv_adas_last_result;

// Test access: the throttle's state (previous callback time, accumulated ms), and the number of
// frames handed to the library since the front end started.
void cardvws_throttle_state(UW *previous, UW *accumulated);
UW cardvws_frames_processed(void);
// The picture size of the library's instance (0 x 0 before the first processed frame).
void cardvws_picture_size(int *width, int *height);
// The recording application in video preview: detection started with the LDWS setting on.
void cardvws_preview_entered(void);

#ifdef __cplusplus
}
#endif
