// The record library: the record settings and state, the muxer set-up of the recorder pipes, the
// recording changes through the asynchronous operation manager, the exec commands, the single
// recorder commands, the record-resolution check and the simple-GOP decision; and the muxer file
// callback that names the clips. The muxer configuration and the recorder memory configuration
// are defined here once, field by field.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#include "app3/app_sensor.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_REC_NAME_LEN 64

typedef struct app_rec_state_rec {
    UB precmux_type;          // 0 none, 1 overlapped, 2 non-overlapped pre-record
    UB rec_special_mode;
    UB stream_mode;
    UB res_check_off;
    UW mux_size_word;
    UW delayed_mux_ms;
    UW event_count;
    UW emergency_count;
    UW clip_count;
    UW keep_event_state;
    UW reset_mux_format;
    char last_name[3][APP_REC_NAME_LEN];        // movie, image, sound (standard DCF road)
    char last_name_car[3][APP_REC_NAME_LEN];    // the same on the car DCF road
    char last_clip_name[2][APP_REC_NAME_LEN];   // primary, secondary stream
} app_rec_state_rec;
extern app_rec_state_rec app_rec_state;

typedef struct app_rec_settings_rec {
    UW mux_format;
    UW audio_format;
    UW still_container;
    UB sound_mux_on;
    UB spare;
    UB dual_stream_flag;
    UB event_flag;
    UW audio_rate;
    UW audio_word;
    UW audio_bitrate;
    UW movie_fmt_module;
} app_rec_settings_rec;
extern app_rec_settings_rec app_rec_settings;

typedef struct app_rec_event_state_rec {
    UB vin_mode;
    UB pad[3];
    INT pri_muxer_id;         // 1 normal, 4 event muxer
    INT sec_muxer_id;         // 2 or 5; -1 without a secondary muxer
    UW pri_event;             // 0 none, 1 event clip, 2 move at close, 3 emergency clip
    UW sec_event;
} app_rec_event_state_rec;
extern app_rec_event_state_rec app_rec_event_state;

#define APP_REC_EVENT_NONE 0u
#define APP_REC_EVENT_CLIP 1u
#define APP_REC_EVENT_MOVE 2u
#define APP_REC_EVENT_EMERGENCY 3u

// Movie container codes.
#define APP_MUX_MP4 0x1u
#define APP_MUX_MOV 0x2u
#define APP_MUX_MP4_B 0x3u
#define APP_MUX_3GP 0x4u
#define APP_MUX_264 0xcu
#define APP_MUX_AVI 0x19u
#define APP_MUX_MOV_B 0x1bu
#define APP_MUX_TS 0x1000u
#define APP_MUX_MTS 0x1002u

// Format-module slots of the format library used here.
#define APP_FMT_SLOT_PREREC 0x15u
#define APP_FMT_SLOT_AVI 0x11u

// The file-naming callback of a muxer (event, recorder handle, muxer id, media context, naming
// record).
typedef int (*app_rec_naming_cb)(UW event, UW handle, UW muxer_id, void *media, UW *naming);

// The muxer configuration record of recorder command 0xba0010df (68 bytes).
typedef struct app_muxer_cfg {
    UB slot;                  // 0 primary, 1 secondary, 3 primary event muxer, 4 secondary event muxer
    UB enable;
    UH source;                // 1 primary, 2 secondary video stream
    INT fmt_module;
    INT index_stream;
    UB dmf_handle;
    UB fmgr_handle;
    UB pad0[2];
    INT file_stream;
    const char *ext_tag;
    UB prerec_kind;           // 3 under a pre-record type, else 0
    UB pad1[3];
    UW prerec_time;           // 300000 with the pre-record kind
    UB flags[2];
    UB pad2[2];
    app_rec_naming_cb naming_cb;
    UB muxer_id;              // 1, 2, 4, 5
    UB prerec_kind2;
    UB pad3[2];
    UW delay_ms;
    UW mux_size_word;
    UB reserved[16];
} app_muxer_cfg;

// The recorder memory configuration record (172 bytes, system command 0xb0001151).
typedef struct app_mem_cfg {
    UB osd_option;
    UB hdmi_option;
    UB tv_flag;
    UB hd_flag;               // the high-definition flag of the record-resolution check
    UH main_w, main_h;
    UH second_w, second_h;
    UH third_w, third_h;
    UH disp_w[3], disp_h[3];
    UH extra_w, extra_h;
    UB burst_a, burst_b;
    UH pad0;
    UH seamless_size;
    UH preview_a_keep;        // byte 38
    UB reserved[132];
} app_mem_cfg;

// The stream record of 0xba0010a8 (the recorder's video-input change request, rec_stream_record):
// pass[0] the input channel, pass[1] the frame period the recorder writes back.
typedef struct app_rec_stream_rec {
    UW sensor_mode;
    UW pass[2];
    UH width, height;
    UB scan;
    UB spare;
    UH fr_code;
    UH aspect;
    UH spare2;
    UW pass2;
    UW tick;
    UW time_scale;
} app_rec_stream_rec;

// The window record of 0xba00105e.
typedef struct app_rec_window_rec {
    UB kind;                  // 1 secondary stream or preview window, 2 the stream record's picture
    UB spare[3];
    UW width, height;
    UW aspect;
    UB fr_code;
    UB flag;
    UB spare2[2];
    UW tick;
    UW time_scale;
} app_rec_window_rec;

// Library start-up (the application core calls these).
int app_rec_lib_defaults(void);
int app_rec_lib_start(int still_container);

// The recorder calls of the library.
int app_rec_cmd(UW cmd, UW pipe, UW arg);
int app_rec_cmd_ptr(UW cmd, UW pipe, const void *arg);
int app_rec_pipe(UW bits);                  // handle, or -1
int app_rec_fw_set(UW id, UW value);        // the recorder framework's set operation
// A command to the pipe of these pipe bits; -1 without sending when there is no such pipe.
int app_rec_to_pipe(UW bits, UW cmd, UW arg);
int app_rec_to_pipe_ptr(UW bits, UW cmd, const void *arg);

// Settings.
int app_rec_set_formats(UW mux_format, UW audio_format);
int app_rec_set_still_container(UW v);
int app_rec_set_sound_mux(UB on);
int app_rec_set_event_flag(UB v);
UB app_rec_get_event_flag(void);
int app_rec_get_settings(app_rec_settings_rec *out);
int app_rec_set_audio_rate(UW hz);
UW app_rec_get_audio_rate(void);
int app_rec_set_audio_word(UW n);
UW app_rec_get_audio_word(void);
int app_rec_set_audio_bitrate(UW bps);
UW app_rec_get_audio_bitrate(void);
int app_rec_set_dual_stream_flag(UB v);
UB app_rec_get_dual_stream_flag(void);
int app_rec_set_precmux_type(UB t);
int app_rec_set_mux_size_word(UW n);
int app_rec_set_special_mode(UB v);
UB app_rec_get_special_mode(void);
int app_rec_set_stream_mode(UB v);
UB app_rec_get_stream_mode(void);
int app_rec_set_res_check_off(UB v);
UB app_rec_get_res_check_off(void);
int app_rec_set_keep_event_state(UW v);
int app_rec_set_event_state(UW pri, UW sec);
UB app_rec_get_vin_mode(void);
int app_rec_is_normal_file_open(void);

// Muxer set-up.
int app_rec_setup_muxers(UW still_fmt_index);
int app_rec_setup_av_muxers(UW mux_format, UW audio_format);
int app_rec_setup_photo_muxers(UW still_fmt_index);
int app_rec_setup_sound_muxer(UW audio_format);
int app_rec_setup_pccam_muxers(UW kind);
int app_rec_setup_plyrphoto_muxers(UW kind);
int app_rec_reset_muxers_format(UW mux_format);
int app_rec_set_null_muxers(void);

// Recording changes.
int app_rec_switch_event_muxer(UW packed);
int app_rec_set_delayed_muxer(UW packed, UW seconds);
int app_rec_set_muxer_split_time(UW packed, UW value);

// Exec commands.
int app_rec_exec_cmd(UW cmd, UW flags);
int app_rec_exec_pccam_idle(UW flags);
int app_rec_exec_voice_idle(UW flags);
int app_rec_exec_preview(UW flags);
int app_rec_exec_record(UW flags);
int app_rec_exec_focus(UW flags);
int app_rec_exec_capture(UW flags);
int app_rec_exec_pccam_mjpeg(UW flags);
int app_rec_exec_voice_record(UW flags);
int app_rec_exec_prerecord(UW flags);
int app_rec_exec_viewfinder(UW flags);

// Single commands.
int app_rec_pipe_cmd_10a8(const app_rec_stream_rec *cfg);
int app_rec_pipe_cmd_105e(const app_rec_window_rec *p);
int app_rec_pipe_cmd_10d5(const void *still);
int app_rec_set_vin_mode(UW mode);
int app_rec_apply_still_size(const app_rec_stream_rec *rec);
int app_rec_clear_naming_cb(void);
// The same command to the record pipes of types 1 and 2 before a calibration raw capture; 0.
int app_rec_stop_pipes(void);
int app_rec_set_mmgr_mode(UW m);
int app_rec_cmd_2016(UW v);
int app_rec_pipe_cmd_10e0(UW v);
int app_rec_pipe_cmd_106e(UW v);
int app_rec_pipe_cmd_1091(UW v);
int app_rec_pipe_cmd_1095(void);
int app_rec_pipe_cmd_112a(void);
int app_rec_cmd_109f(UW v);
int app_rec_cmd_10a0(UW a, UW b);
int app_rec_cmd_10ca(UW v);
int app_rec_cmd_10e4(UW v);
int app_rec_cmd_1085(UW v);
int app_rec_cmd_10be(UW v);
int app_rec_cmd_10c7(void);
int app_rec_set_mw_handles(void);
int app_rec_cmd_1090(UW v);
int app_rec_cmd_108e(UW v);
int app_rec_cmd_108f(UW a, UW b, UW c);
int app_rec_cmd_10b2(UW v);      // -1 when any pipe failed
int app_rec_set_low_latency_preview(UW enable);
int app_rec_set_resume_encode_buffer_threshold(UW percentage);
int app_rec_cmd_10ce(UW a, UW b);
int app_rec_set_audio_cfg(UW pipe_bit, UW a, UW b, UW c, UW d, UB flag);
int app_rec_set_async_stream_param(UW v);
int app_rec_set_movie_fmt_param(void);

// Checks.
int app_rec_check_record_res(UW mode_id);
int app_rec_apply_sgop(void);
int app_rec_update_hd_flag(int res_id, UW fr_code, UW sensor_w, UW sensor_area);
// The recorder memory configuration the library keeps and applies.
app_mem_cfg *app_rec_mem_cfg(void);

// The muxer file callback and its parts.
int app_rec_muxer_dcf_callback(UW event, UW handle, UW muxer_id, void *media, UW *naming);
int app_dcf_is_active(void);
// The car file layer's naming (kind 0 normal, 1 event; `ext` the extension; the path into `out`,
// 64 bytes) and its folder of a path (1 EVENT, 0 NORMAL, -1 other).
int c_dcf_name_clip(int kind, const char *ext, char *out, UW second, UW value, int stream);
int c_dcf_classify_path(const char *path);
// Composes an event (emergency = 0) or emergency name from a clip path into out (size bytes);
// 0, or -1 when the path has no file part and extension or the name does not fit.
int app_rec_compose_event_name(const char *clip, int emergency, UW count, char *out, size_t size);

// File type codes of the naming record.
#define APP_FT_MOVIE 0x8000u
#define APP_FT_IMAGE 0x4000u
#define APP_FT_SOUND 0x2000u
#define APP_FT_OTHER 0x1000u
#define APP_FT_DCF_DRIVE 0x0800u

// Events of the muxer file callback.
#define APP_MUX_EV_CREATE 1u
#define APP_MUX_EV_CREATE_MORE 2u
#define APP_MUX_EV_DELETE 3u
#define APP_MUX_EV_FORGET 4u
#define APP_MUX_EV_CLOSED 16u
#define APP_MUX_EV_SYNC 17u

// The media context the muxer hands over (the part the callback reads).
#define APP_MEDIA_MOVIE 0x20001u
typedef struct app_rec_media {
    UW type;
    char name[APP_REC_NAME_LEN];
    UW desc_first;            // the movie description's first field
    UB desc_flag;             // and its flag byte
    UB pad[3];
} app_rec_media;

#ifdef __cplusplus
}
static_assert(sizeof(app_muxer_cfg) == 68, "the muxer configuration is 68 bytes");
static_assert(offsetof(app_muxer_cfg, muxer_id) == 40 && offsetof(app_muxer_cfg, mux_size_word) == 48,
              "muxer configuration layout");
static_assert(sizeof(app_mem_cfg) == 172, "the recorder memory configuration is 172 bytes");
static_assert(offsetof(app_mem_cfg, preview_a_keep) == 38, "the preview-A field lies at byte 38");
static_assert(sizeof(app_rec_settings_rec) == 32, "the record settings are 32 bytes");
static_assert(sizeof(app_rec_stream_rec) == 36, "the stream record is 36 bytes");
static_assert(sizeof(app_rec_window_rec) == 28, "the window record is 28 bytes");
#endif
