// The playback library ("[RiviZoz - Playback]"): the application's layer over the player pipes.
// It opens video, photo and sound files after checking them, plays, steps, searches, zooms and
// stops them, and turns the picture on screen into a new photo (capture from playback and the
// photo player's snapshot). Every operation is a player command to the pipe found by its type.
// Results: the player's answer, 0 when the pipe needed is not active, -1 on a failed check.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Player command codes of the playback library (0xc000 high half; bit 16 waits, bit 17 holds
// the result until it is collected).
#define PB_CMD_WAIT 0x10000u
#define PB_CMD_HOLD 0x20000u
#define PB_CMD_POOL_BLOCK 0xc0001007u
#define PB_CMD_PLAYER_FUNC 0xc0001004u
#define PB_CMD_STOP_OP 0xc0001200u
#define PB_CMD_COLLECT 0xc0001201u
#define PB_CMD_ZOOM_CHECK 0xc0001202u
#define PB_CMD_PAUSED 0xc0001203u
#define PB_CMD_1204 0xc0001204u
#define PB_CMD_CLOSE 0xc0001205u   // the sound pipe's close; the video pipe closes with its stop
#define PB_CMD_INDEX_TIME 0xc0001206u
#define PB_CMD_GOTO_INDEX 0xc0001207u
#define PB_CMD_ACTIVE 0xc0001208u
#define PB_CMD_CAP_HANDLE 0xc000120au
#define PB_CMD_120B 0xc000120bu
#define PB_CMD_120C 0xc000120cu
#define PB_CMD_120D 0xc000120du
#define PB_CMD_120E 0xc000120eu
#define PB_CMD_120F 0xc000120fu
#define PB_CMD_1210 0xc0001210u
#define PB_CMD_CB_REGISTER 0xc0001212u
#define PB_CMD_CB_ENABLE 0xc0001213u
#define PB_CMD_CB_DISABLE 0xc0001214u
#define PB_CMD_1217 0xc0001217u
#define PB_CMD_PLAYING_NAME 0xc000121fu
#define PB_CMD_SNAP_PREPARE 0xc0001220u
#define PB_CMD_SNAP_FINISH 0xc0001221u
#define PB_CMD_SNAP_REQUEST 0xc0001222u
#define PB_CMD_1223 0xc0001223u
#define PB_CMD_1224 0xc0001224u
#define PB_CMD_1225 0xc0001225u
#define PB_CMD_DISP_WINDOW 0xc0001226u
#define PB_CMD_1229 0xc0001229u
#define PB_CMD_RESET_DEF_IMG 0xc0001238u
#define PB_CMD_DISP_BUFFER 0xc0001239u
#define PB_CMD_VIDEO_OPEN 0xc0001415u   // sent with PB_CMD_WAIT
#define PB_CMD_PLAY 0xc0001419u
#define PB_CMD_PLAY_311 0xc000141au
#define PB_CMD_PLAY_312 0xc000141bu
#define PB_CMD_STEP 0xc000141cu
#define PB_CMD_VIDEO_STOP 0xc000141du
#define PB_CMD_TIME_SEARCH 0xc000141eu
#define PB_CMD_141F 0xc000141fu
#define PB_CMD_VIDEO_ZOOM 0xc0001420u
#define PB_CMD_SOUND_OPEN 0xc0001425u   // sent with PB_CMD_WAIT
#define PB_CMD_SOUND_PLAY 0xc0001428u
#define PB_CMD_SOUND_PLAY_310 0xc0001429u
#define PB_CMD_SOUND_PLAY_312 0xc000142au
#define PB_CMD_SOUND_STOP 0xc000142bu
#define PB_CMD_PHOTO_OPEN 0xc000142eu
#define PB_CMD_PHOTO_ZOOM 0xc000142fu
#define PB_CMD_1430 0xc0001430u
#define PB_CMD_1431 0xc0001431u
#define PB_CMD_1432 0xc0001432u
#define PB_CMD_PHOTO_STOP 0xc0001433u
#define PB_CMD_THUMB_STOP 0xc0001435u
#define PB_CMD_PHOTO_FLY_IN_OPEN 0xc0001438u
#define PB_CMD_143C 0xc000143cu
#define PB_CMD_PLAYER_2107 0xc0002107u

// Play modes of app_pback_video_play and app_pback_sound_play.
#define PB_MODE_PLAY 301
#define PB_MODE_SPEED 310
#define PB_MODE_311 311
#define PB_MODE_312 312
#define PB_MODE_STEP 303
#define PB_NORMAL_SPEED 256u

// Start modes of the open functions.
#define PB_START_NONE 0
#define PB_START_312 1
#define PB_START_PLAY 2

// The capture request the player and the photo library exchange (232 bytes); the fields the
// playback library fills, the rest carried as they are.
typedef struct pb_capture_request {
    UW field_mode;               // 1 frame-structured movie, 3 otherwise
    UH main_w, main_h;
    UW movie_a, movie_b;         // the two further words of the movie's media information
    UH thumb_w, thumb_h;
    UH thumb_x, thumb_y;
    UB thumb_fill[3];
    UB source_flag;              // 1 for the capture kinds 16 and 4099
    UH scrn_w, scrn_h;
    UH scrn_x, scrn_y;
    UB scrn_fill[3];
    UB pad0;
    UW name;                     // the file name buffer
    UW pic_handle;               // the decoded picture's handle
    UH win[4];                   // the snapshot's window fields a, b, c, d
    UB rest[232 - 56];
} pb_capture_request;

// Capture kinds of app_pback_video_pbcapture that size the thumbnail themselves.
#define PB_CAPKIND_16 16u
#define PB_CAPKIND_4099 4099u
#define PB_CAPKIND_SNAPSHOT 5u
#define PB_CAPTYPE_PBCAPTURE 1u
#define PB_CAPTYPE_SNAPSHOT 2u

// Opening.
int app_pback_video_open(const char *name, int start_mode);
int app_pback_video_open_stream(const char *name);
int app_pback_photo_open(const char *name, UW arg);
int app_pback_photo_fly_in_open(const char *name, UW arg, UB kind, UW p1, UW p2, UW p3);
int app_pback_sound_open(const char *name, int start_mode);
// Playing and stopping.
int app_pback_video_play(int mode, UW arg);
int app_pback_sound_play(int mode, UW arg);
int app_pback_video_stop(UW flag);
int app_pback_video_time_search(UW ms);
int app_pback_video_cmd_141f(UW value);
int app_pback_audio_stop(UW value);
int app_pback_photo_stop(UW keep);
int app_pback_sound_stop(UW keep);
int app_pback_stop_all(UW keep);
int app_pback_stop_media(void);
int app_pback_video_close(void);
int app_pback_sound_close(void);
int app_pback_global_cmd_1238(void);
// Position, zoom and display.
int app_pback_video_seek_index(UW ms, UW value);
int app_pback_video_zoom(UW x, UW y, UW factor);
int app_pback_photo_zoom(UW x, UW y, UW factor);
int app_pback_photo_setup_display_buffers(void);
UW app_pback_clamp_value(UW value, int wide);
// The flag the video zoom asks first (set while the application lets the zoom run; 1 at start).
void app_pback_set_zoom_allowed(UB on);
// Capture from playback.
int app_pback_video_pbcapture(UW kind);
int app_pback_video_snapshot(UW a, UW b, UW c, UW d, UW main_w, UW main_h);
int app_pback_set_snapshot_thumb_size(UW w, UW h);
int app_pback_set_snapshot_scrn_size(UW w, UW h);
// The letterbox of a snapshot thumbnail of tw x th against a picture of w x h.
void app_pback_letterbox(UW w, UW h, UW tw, UW th, UH *x, UH *y);
// The capture hand-off to the record and photo libraries (capture kind, the request as capture
// type 1 or 2): 0, or negative when nobody takes it.
int app_pback_give_capture(UW kind, UW type, const pb_capture_request *req);
// Pass-through commands.
int app_pback_video_cmd_120c(UW v);
int app_pback_video_cmd_1225(UW v);
int app_pback_video_cmd_120d(UW v);
int app_pback_video_cmd_120e(UW v);
int app_pback_video_cmd_120f(UW v);
int app_pback_video_cmd_1210(UW v);
int app_pback_video_cmd_1229(UW v);
int app_pback_video_cmd_1224(UW a, UW b);
int app_pback_photo_cmd_120d(UW v);
int app_pback_photo_cmd_120e(UW v);
int app_pback_photo_cmd_120f(UW v);
int app_pback_photo_cmd_1210(UW v);
int app_pback_photo_cmd_1229(UW v);
int app_pback_photo_cmd_1204(UW v);
int app_pback_photo_cmd_1223(UB a, UB b, UB c, UB d);
int app_pback_photo_register_cb(const void *record);
int app_pback_photo_enable_cb(UW handle, int on);
int app_pback_photo_cmd_1432(UW v);
int app_pback_photo_cmd_1430(INT a, INT b);
int app_pback_photo_cmd_1217(UW v);
int app_pback_photo_cmd_2107(UW v);
int app_pback_sound_cmd_143c(UW v);
int app_pback_sound_cmd_1225(UW v);
int app_pback_sound_cmd_120b(UW v);
int app_pback_photo_cb_nop(void);
// Forgets the module state (a fresh application; tests).
void app_pback_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(pb_capture_request) == 232, "the capture request is 232 bytes");
#endif
