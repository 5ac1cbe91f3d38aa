// The stream-out helpers ("uvc_api"): the context of names and numbers of the stream-out flow, in
// which the recorder writes the camera's output as MP4 or transport-stream segments and MJPEG
// pictures for a live playlist; its status (not initialised, initialised, enabled, started), the
// stream mode the application chose, the MJPEG picture and temporary index file names, and the
// record library's file callback over the DCF commands.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_UVC_ST_NONE 0u
#define APP_UVC_ST_INITED 1u
#define APP_UVC_ST_ENABLED 2u
#define APP_UVC_ST_STARTED 3u

#define APP_UVC_MODE_MP4 1
#define APP_UVC_MODE_TS 2

#define APP_UVC_MJPEG_RING 44u
#define APP_UVC_MJPEG_COUNT_MAX 30u
#define APP_UVC_EXT_MAX 6u
// The longest temporary index name ("f:\INDEX." and six characters) and its terminator.
#define APP_UVC_TMP_NAME_LEN 16u
#define APP_UVC_NAME_LEN 64u

#define APP_UVC_FLAG_BIT0 0x1u
#define APP_UVC_FLAG_BIT16 0x10000u
#define APP_UVC_FLAG_BIT17 0x20000u

// The context (604 bytes of names and numbers).
typedef struct app_uvc_ctx {
    char stream_name[32];
    char base_name[32];
    char container[8];
    char playlist[32];
    char host[64];
    char trigger[32];
    char picture_format[16];
    UW setting[4];             // 1, 15, 3, 5
    float ratio;               // 0.26666
    UW position, saved_start;
    UW mjpeg_ring[APP_UVC_MJPEG_RING];
    UW mjpeg_newest;           // ring index of the newest number
    UW mjpeg_count;            // 1 to 30
    UB reserved[176];
} app_uvc_ctx;

int app_uvc_set_stream_mode(INT mode);
INT app_uvc_get_stream_mode(void);
UB app_uvc_get_status(void);
int app_uvc_init(void);
// Forgets the context (the module as before init; tests and a class restart).
void app_uvc_reset(void);
int app_uvc_enable(UW flag);
int app_uvc_start(UW flag);
int app_uvc_setup_system(UW mode);
UW app_uvc_get_system_flags(void);
const app_uvc_ctx *app_uvc_context(void);
// The newest MJPEG picture's name into *out (APP_UVC_NAME_LEN bytes); its length, or -1.
int app_uvc_get_mjpeg_filename(char *out);
// The next MJPEG picture's path ("/tmp/mjpeg/<base>-<n>.<ext of src>") into out; 0 or -1.
int app_uvc_create_mjpeg_file(const char *src, char *out, UW size);
// The temporary index name into out (APP_UVC_TMP_NAME_LEN bytes); ext NULL gives ".IDX".
int app_uvc_get_tmp_file(char *out, const char *ext);
int app_uvc_check_tmp_file(char *name);
int app_uvc_mtype_to_rtype(UW mtype, INT *out);
// The record library's file callback (the muxer file callback's arguments: command, record
// handle, muxer, the media record, the request words {flags, name, second name, count, flag
// byte}).
int app_uvc_rec_callback(UW cmd, UW handle, UW muxer_id, void *media, UW *request);

#ifdef __cplusplus
}
static_assert(sizeof(app_uvc_ctx) == 604, "the stream-out context is 604 bytes");
#endif
