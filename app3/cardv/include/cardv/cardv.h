// The car recorder application: its registration with the application manager and its hooks,
// the recording application's record and message handler, the widget manager, the USB host
// wait, the power-off, display-off and indicator timers, and the power-on and power-off
// applications. Everything runs on the application task (timer callbacks included).
#pragma once

#include <itron.h>

#include "app3/app_status.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- set-up and registration ------------------------------------------------------------------
// app_status.setup_once_flags bits.
#define CARDV_SETUP_FLAG1 0x02u
#define CARDV_SETUP_RECORD_FMT 0x04u
#define CARDV_SETUP_DISP_TABLES 0x08u
#define CARDV_SETUP_PLAYBACK 0x10u
#define CARDV_SETUP_FW_OFFERED 0x20u   // the firmware file on the card was offered this boot

// The AV-format codes the record format hands to the library.
#define CARDV_FMT_MOV 2u
#define CARDV_FMT_3GP 4u
#define CARDV_FMT_AVI 0x19u
#define CARDV_FMT_DUZAVAD 0x1bu
#define CARDV_FMT_TS 0x1000u
#define CARDV_AUDIO_LPCM 0u
#define CARDV_AUDIO_AAC 0x20u
#define CARDV_AUDIO_AC3 0x50u
#define CARDV_AUDIO_ADPCM 0x60u

// The id of every registered application (-1 until registered).
typedef struct cardv_ids_rec {
    INT usb_msc, recovery, fw_update, overlay1, overlay2, power_off, power_on, calib_overlay, calib_test,
        desktop, rec, thumb, multi_pb, editor, editor_overlay;
} cardv_ids_rec;
extern cardv_ids_rec cardv_ids;

int cardv_register_apps(void);
int cardv_register_rec_car_video(void);
int cardv_register_tddr_app(void);   // the DRAM tuning diagnostic's application and operations
int cardv_register_rec_app(void);   // the same as cardv_register_rec_car_video
// The processing module of the recorder (none is fitted yet: the slot stays empty, and the
// night-mode switch then leaves it alone); its operation answers -1 while the slot is empty.
typedef struct cardv_proc_module_rec {
    UB enabled;
    int (*op)(UW op, UW a, UW b);
} cardv_proc_module_rec;
extern cardv_proc_module_rec cardv_proc_module;
int cardv_module_enabled(void);
int cardv_module_op(UW op, UW a, UW b);
// Night mode's once-a-second caller (timer group 1, from the recording application's registration).
void cardv_night_check_cb(int arg);
int cardv_register_playback_apps(void);
int cardv_config_record_format(void);
int cardv_init_display_tables(void);
int cardv_set_sys_flag1(void);
int cardv_check_video_res_support(UW res);
int cardv_register_hooks(void);
int cardv_apply_preferences(void);
// The last AV-format pair chosen (container, audio).
void cardv_get_record_format(UW *container, UW *audio);

// --- recording application -------------------------------------------------------------------
#define REC_STATE_PREVIEW 0u
#define REC_STATE_RECORDING 1u
#define REC_STATE_PRE_RECORDING 2u
#define REC_STATE_CAPTURE_REC 3u
#define REC_STATE_CAPTURE_PREVIEW 4u
#define REC_STATE_FLUSH 5u
#define REC_STATE_PHOTO_REC 6u
#define REC_STATE_STOPPED 0xffu

#define REC_KEY_SLOTS 19
typedef int (*rec_key_fn)(void);

typedef struct rec_car_video_rec {
    UB state;
    INT record_time;
    INT periodic_countdown;
    INT periodic_reload;     // what periodic_countdown restarts from
    int (*func)(UW op, UW p1, UW p2);
    int (*gui)(UW op, UW p1, UW p2);
    const rec_key_fn *key_handlers;
    INT event_split_base, event_split_extra;
    INT lock_counter;
    uint64_t card_capacity_kb;
    INT emergency_pending;
    INT delete_busy;
    INT auto_delete;
    INT emergency_start, emergency_time, emergency_extra;
    UB card_set_up;          // 1 once the card-ready set-up ran
    UW start_pending;        // a record start waits for the preview
    UB track_first;          // the data track's next sample is the first of a file
    struct {
        UB recording_on;
        UB mode_changing;
    } event;
} rec_car_video_rec;
extern rec_car_video_rec rec_car_video;
extern app_descriptor rec_car_video_app;
extern const rec_key_fn rec_car_video_keys[REC_KEY_SLOTS];

int car_video_start(void);
// Webcam mode: the host's start and stop of streaming (0xe0000006, 0xe0000007) start and stop the
// PC-camera MJPEG stream; other modes and messages answer 0.
int cardv_webcam_encode(UW msg);
int cardv_webcam_streaming(void);
// Webcam mode with the video class serving the port: a cable plugged in keeps the webcam (1).
int cardv_webcam_holds_usb(void);
// Webcam mode, the first car preview: a host that committed a stream while the camera was still
// starting (its start of streaming went to the application running then) is served now: the
// start is posted to the recording application again (1), else 0.
int cardv_webcam_first_preview(void);

// The recording application's numbered operations (ids 0x00..0x6d; others answer 0).
int rec_car_video_func(UW op, UW p1, UW p2);
// The recording screen's GUI command handler (commands 0..126; others -1 after "Undefined GUI
// command"), and its texts: "HHH:MM:SS" (size 10 or more), the warning of a number (null outside
// the table), 8-bit text as the GUI's 16-bit text (out holds strlen + 1 characters).
int rec_car_video_gui(UW cmd, UW p1, UW p2);
int rec_car_video_time_text(UW seconds, char *out, UW size);
const char *rec_car_video_warning_text(UW index);
void gui_ascii_to_wide(const char *text, UH *out);
// The date and time records the screen operations take.
typedef struct cardv_date {
    UH year;
    UB month;   // 1..12
    UB day;
} cardv_date;
typedef struct cardv_time {
    UB hour, minute, second;
} cardv_time;
// The date/time stamp of a photo (0) or a movie (1).
int cardv_stamp_start(int target);
// Timers: recording (group 1), warning blink (group 2), the card-ready start-up decision (group 1).
void rec_car_video_rec_timer(int arg);
void rec_car_video_warning_timer(int arg);
void app_rec_dsc_video_auto_record_timer(int arg);
// The free-space display refreshed six times (group 2); the recording stopped after ten ticks
// (group 1); a pending start run in preview (else the stop delay cleared); the lens focus display
// and the reboot on the second tick (group 1).
void rec_car_video_refresh_timer(int arg);
void rec_car_video_stop_delay_timer(int arg);
int rec_car_video_start_if_pending(void);
void rec_car_video_loop_delay_timer(int arg);
void rec_car_video_reboot_timer(int arg);
// Motion detection (group 4, 100 ms; operations 0x65 and 0x66).
void rec_car_video_motion_timer(int arg);
// The lens focus display (group 3, 250 ms; operation 0x68 with 1 registers it, with 0 removes it):
// the focus figure of each tick, its peak and the percentage of the peak the current one reaches;
// the zoom indicator's update and hiding; the photo key's delayed step (group 1).
void rec_car_video_focus_timer(int arg);
int rec_car_video_focus_value(void);
int rec_car_video_focus_percent(void);
void rec_car_video_zoom_timer(int arg);
void rec_car_video_zoom_hide_timer(int arg);
void rec_car_video_photo_key_timer(int arg);
// The photo key's switch is over: the keys it held back are taken again.
void rec_car_video_switch_done(void);
// The active card's capacity in KB (0 without a usable card), and the least a recording needs.
uint64_t rec_car_video_card_capacity_kb(void);
#define REC_CARD_CAPACITY_MIN_KB 1572864u
// The sensor-image manager's AF tile set-up, whose last two values are the active size
// (0xb600104b), and the image algorithm's tile statistics (0xc50010b4: a tile count, then one
// 16-bit activity value per tile), as the focus display reads them.
#define CARDV_SIMG_ACTIVE_SIZE 0xb600104bu
#define CARDV_IMG_TILE_STATS 0xc50010b4u
#define CARDV_TILES_MAX 128
typedef struct cardv_active_size {
    UH grid[6];   // the AF tile set-up: start, tile size, columns, rows
    UH width, height;
} cardv_active_size;
typedef struct cardv_tile_stats {
    UH count;
    UH value[CARDV_TILES_MAX];
} cardv_tile_stats;
// The resolution icon of a record resolution id (screen operation 0x1b's index) and its showing;
// the screen and configuration operations built so far (*built 0: not built).
int rec_car_video_res_icon(UW res);
int rec_car_video_show_res_icon(UW res);
int rec_car_video_config_func(UW op, UW p1, UW p2, int *built);
// Operation 0x13: the record resolution changed to `res` (the sensor's input mode switched to it
// with the sensor-image manager's source selection, 0xb6001011).
#define CARDV_SIMG_SELECT_SOURCE 0xb6001011u
#define REC_OP_RES_CHANGE 0x13u
int rec_car_video_res_change(UW res);
// The AV pipe's preview (when it is the current pipe) left and set up again, with `resize` the
// main stream given the record resolution's size between; the set-up's result.
int rec_car_video_preview_again(int resize);
// The record resolution the sensor streams: the chosen one, or while none is chosen the first of
// the sensor's video resolutions (the one it streams from start-up).
int rec_car_video_streamed_res(void);
// The record resolution's picture size handed to the AV recorder's main stream (the encoder
// scales the sensor's capture to it at the next preview set-up): 1 when sent, 0 when the stream
// has it already or no resolution is chosen yet, -1 without a video mode (or the recorder's
// refusal).
int rec_car_video_stream_size(void);
// The pipes the recording application records on, made once (the movie index store, the editor
// pipe, the recorder pipes and the recorder's mux manager): by the power-on application at its
// first start, else by the recording application's.
int rec_car_video_create_pipes(void);
// The card-ready set-up (message 0xc100000e).
int rec_car_video_card_ready(void);
// Whether a preview entry starts recording by itself now: 1 when the last start did not fail;
// after a failed one 0, with a retry put on a timer (group 1) while retries are left.
int rec_car_video_may_auto_start(void);
// The recorder went back to preview while the application was recording (not stopped by it).
void rec_car_video_recording_ended(void);
void rec_car_video_start_retry_timer(int arg);
// The data track's text sample (rec_car_video_track.cpp): 0, with the sample and its length.
// The first sample of a file is " " and nine key digits 1..9 and "\n"; each later one is
// " x\ty\tz\tSENTENCE\n" (the G-sensor's reading and the last GPS sentence, a "GL"/"GN" talker
// read as "GP") with every byte but CR and LF raised, modulo 256, by the key offset; the leading
// blank of either is a NUL in the sample handed out.
int rec_car_video_data_track_sample(UB **sample, UW *length);
// The same as the data-track service's encode callback (size first) of the recordings' GPS track.
int rec_car_video_data_track_source(UW *size, UB **data);
// The key offset of nine key digits: their sum (9..81).
UB rec_car_video_track_offset(const UB digits[9]);
// 1 while the factory test file was found, 2 once its recording was stopped.
extern UB cardv_factory_test;
int car_video_stop(void);
int rec_car_video_on_message(UW msg, UW p1, UW p2);

// --- widget GUI command handlers -------------------------------------------------------------
// The quick menu (commands 0..17), the adjusting menu (0..13), the lane-calibration menu (0..8)
// and the dialog (0..14): 0, or -1 after "Undefined GUI command" for a command outside the range
// or undefined; -1 without drawing for a slot, icon or button index outside its table.
typedef struct cardv_adj_bar {
    INT value, step, max, min;
} cardv_adj_bar;
int cardv_quick_menu_gui(UW cmd, UW p1, UW p2);
int cardv_adj_menu_gui(UW cmd, UW p1, UW p2);
int cardv_lane_calib_gui(UW cmd, UW p1, UW p2);
int cardv_dialog_gui(UW cmd, UW p1, UW p2);

// --- widget manager --------------------------------------------------------------------------
#define WIDGET_MENU 0x01u
#define WIDGET_QUICK_MENU 0x02u
#define WIDGET_ADJ_MENU 0x04u
#define WIDGET_TIME_MENU 0x08u
#define WIDGET_DIALOG 0x10u
#define WIDGET_LDWS_CALIB 0x20u
#define WIDGET_ALL (-1)
#define WIDGET_NOT_HANDLED 10

typedef struct widget_ops {
    int (*on)(UW arg);
    int (*off)(UW arg);
    int (*on_message)(UW msg, UW p1, UW p2);
} widget_ops;

// Installs a widget's operation triple (the widgets register theirs at start-up; one not yet
// built refuses to show).
void widget_mgr_set_ops(UW widget, const widget_ops *ops);
int widget_mgr_init(void);
int widget_mgr_show(UW widget);
int widget_mgr_close(int widget, int notify);
int widget_mgr_on_message(UW msg, UW p1, UW p2);
UW widget_mgr_get_on_mask(void);
UW widget_mgr_get_current(void);

// --- hooks and USB host wait -----------------------------------------------------------------
int cardv_start_default_app(void);
int cardv_back_to_default_app(void);
int cardv_switch_mode(UW id);
int cardv_get_main_app_id(void);
int cardv_check_pending_updates(void);
int cardv_lock_menus(void);
int cardv_unlock_menus(void);
int cardv_fix_res_settings(void);
int cardv_reset_system_type(void);
int cardv_usb_wait_active(void);
int cardv_usb_msc_enable(int on);
void cardv_usb_short_poll(int arg);
void cardv_usb_long_poll(int arg);
int cardv_hold_start(int start);
void cardv_hold_timer(int arg);
// The car recorder's extra status: the USB power-only flag and the hold-timer byte.
extern UB cardv_usb_power_only;
extern UB cardv_hold_active;
// Menu lock sets: the tab menu's lock operations (tab, item; item -1 the whole tab).
typedef struct cardv_menu_ops {
    int (*lock)(int tab, int item, int lock);
} cardv_menu_ops;
void cardv_set_menu_ops(const cardv_menu_ops *ops);

// --- timers and GPIO helpers -----------------------------------------------------------------
#define CARDV_GPIO_INDICATOR 36u
#define CARDV_GPIO_BACKLIGHT 40u
#define CARDV_GPIO_CHARGE 54u
#define CARDV_GPIO_REC_LED 92u
#define CARDV_GPIO_LIGHT 94u
int cardv_gpio36_on_no_tv(void);
int cardv_gpio36_off(void);
int cardv_set_gpio40(int on);
void cardv_gpio36_off_timer(int arg);
void cardv_power_off_delay_timer(int arg);
void cardv_display_off_timer(int arg);
void cardv_auto_power_off_timer(int arg);
extern UW cardv_display_off;   // 1 once the display-off timer switched the backlight off
extern UB cardv_charge_state;  // 1 while GPIO 54 reads low (the charge icon's update sets it)
// The framework's names of the same callbacks.
void cardv_screen_off_cb(int arg);
void cardv_auto_power_off_cb(int arg);
void cardv_usb_off_countdown_cb(int arg);
void cardv_led_blink_cb(int arg);

// --- power-on and power-off applications ------------------------------------------------------
#define CARDV_PICTURE_PATH "Z:\\car_black_box.jpg"
extern app_descriptor misc_poweron;
extern app_descriptor misc_poweroff;
int poweron_start(void);
int app_misc_poweron_stop(void);
int poweron_on_message(UW msg, UW p1, UW p2);
void poweron_countdown_timer(int arg);
int poweron_get_countdown(void);
int poweron_get_running(void);
void poweron_set_running(int v);
int poweroff_start(void);
int poweroff_on_message(UW msg, UW p1, UW p2);

// --- the movie recovery application (misc_mvrecover) ------------------------------------------
// Asks "Movie recovery?" about the recordings a power loss cut off (the update flags' recovery
// bit, set by the pending-updates check) and rebuilds or deletes them through the editor library.
#define CARDV_UPDATE_RECOVERY 0x01u   // app_status.update_flags: a cut-off movie waits
#define CARDV_UPDATE_FIRMWARE 0x02u
extern app_descriptor misc_mvrecover;
int mvrecover_start(void);
int mvrecover_stop(void);
int mvrecover_on_message(UW msg, UW p1, UW p2);
int mvrecover_func(UW op, UW p1, UW p2);
int mvrecover_gui(UW cmd, UW p1, UW p2);

// --- the firmware update, card format and reset-settings applications ---------------------------
// The firmware update asks "Firmware update?" about firmware.bin on the active card, programs it
// (stage and percentage on the screen), renames it to firmware.old after success and powers off;
// the format overlay asks twice and formats the active card; the reset overlay clears the
// preference record's version so that the next start loads the defaults.
extern app_descriptor misc_fwupdate;
extern app_descriptor cardv_card_format;
extern app_descriptor cardv_reset_settings;
extern UB cardv_card_non_optimum;   // 1: the format question reads "Card Non-optimum! Format?"
int fwupdate_start(void);
int fwupdate_stop(void);
int fwupdate_on_message(UW msg, UW p1, UW p2);
int fwupdate_func(UW op, UW p1, UW p2);
int fwupdate_gui(UW cmd, UW p1, UW p2);
// "  5%", " 42%", "100%"; "stage 3/6" (one digit each).
void fwupdate_percent_text(UW percent, char out[5]);
void fwupdate_stage_text(UW current, UW total, char out[10]);
int cardfmt_start(void);
int cardfmt_stop(void);
int cardfmt_on_message(UW msg, UW p1, UW p2);
int cardfmt_func(UW op, UW p1, UW p2);
int cardfmt_gui(UW cmd, UW p1, UW p2);
int resetset_start(void);
int resetset_stop(void);
int resetset_on_message(UW msg, UW p1, UW p2);
int resetset_func(UW op, UW p1, UW p2);

// --- the USB mass-storage application (app_usb_msc) -------------------------------------------
// Exports the NAND storage and the card as the mass-storage class's units while a PC holds the
// camera; the vendor callback answers mode page 0x30 (0 served, -1 left to the class).
extern app_descriptor app_usb_msc;
int usb_msc_start(void);
int usb_msc_stop(void);
int usb_msc_on_message(UW msg, UW p1, UW p2);
int usb_msc_func(UW op, UW p1, UW p2);
int usb_msc_gui(UW cmd, UW p1, UW p2);
int msc_cbk_fn_process_cbw(const UB *cb, UB *out);
// Puts the vendor callback in front of the class's own command handling (1) or takes it away (0).
int usb_msc_vendor_callback(int on);

// --- the video editor application (app_edtr_video) and its merge overlay ------------------
// Plays the current video, takes points A and B, and after the confirmation has the editor
// library crop, partially delete or divide the interval, or saves it into the current playlist
// section (the edit mode in app_status.edit_op). The overlay merges the current video with the
// next one once they match.
extern app_descriptor app_edtr_video;
extern app_descriptor app_edtr_merge;
int edtr_video_start(void);
int edtr_video_stop(void);
int edtr_video_on_message(UW msg, UW p1, UW p2);
int edtr_video_func(UW op, UW p1, UW p2);
int edtr_video_gui(UW cmd, UW p1, UW p2);
int edtr_merge_start(void);
int edtr_merge_stop(void);
int edtr_merge_on_message(UW msg, UW p1, UW p2);
int edtr_merge_func(UW op, UW p1, UW p2);
int edtr_merge_gui(UW cmd, UW p1, UW p2);

// --- display steps of the sub-applications ---------------------------------------------------
// The channels that show the LCD panel take the LCD flip setting's rotation, or the panel's mode.
int cardv_lcd_rotation(void);
// The on-screen display of the LCD channels turned as the LCD's setting turns the picture.
int cardv_lcd_osd_rotation(void);
int cardv_lcd_mode(void);
// The LCD video-mode keys (0xd801001b, 0xd801001c): the channels that show the LCD panel take its
// mode and start (1), or stop (0).
int cardv_lcd_video(int on);
// Every display channel with an output device stopped and started again (its video and OSD).
int cardv_restart_display_channels(void);
// A display-jack message (0xe002JJ0S): the jack's state stored (HDMI, the TV's "cs" jack), the
// outputs chosen again ("Display FCHAN has no changed" when channel 1 keeps its device), the LCD
// back on channel 2 after a removal, the LCD dark while a set on channel 1 shows the picture (set
// up unless jack playback is on, then the screen's GUI commands 4 and 0 through `gui`), the audio
// routing and the playback lock updated.
// With tell_recorder (the USB application) the recorder's display-path setting 0xba002005 is
// cleared when the LCD goes dark.
int cardv_display_jack(UW msg, int (*gui)(UW cmd, UW p1, UW p2), int tell_recorder = 0);
// An audio-jack message (0xe004JJ0S, jacks 1 to 3): its bit stored and the audio routed again.
int cardv_audio_jack(UW msg);
// Channel 1's mode for playback on the TV: 0, or -1 when the set cannot show it.
int cardv_tv_mode_for_playback(void);

// --- the playback applications (app_thumb_motion, app_pb_multi) ---------------------------------
// The thumbnail browser keeps a cursor over the DCF files of its tab (videos, photos) and opens the
// file under it in the single-file player, which plays a video (pause, reverse, speeds 1/8 to 8
// times), shows a photo, steps through the set, deletes, copies a photo to the NAND storage and
// hands a video to the editor.
extern app_descriptor app_thumb_motion;
extern app_descriptor app_pb_multi;
int thumb_motion_start(void);
int thumb_motion_stop(void);
int thumb_motion_on_message(UW msg, UW p1, UW p2);
int thumb_motion_func(UW op, UW p1, UW p2);
int thumb_motion_gui(UW cmd, UW p1, UW p2);
int pb_multi_start(void);
int pb_multi_stop(void);
int pb_multi_on_message(UW msg, UW p1, UW p2);
int pb_multi_func(UW op, UW p1, UW p2);
// A file into A:\DCIM\100MEDIA (the NAND storage) under its own name, after the read-only and
// free-space checks: 0, or -1 with "copy failed: %d".
int pb_multi_copy_to_flash(const char *src);
// The playback screen's GUI commands; 0x11 shows speed icon p1 (0 hides it).
int pb_multi_gui(UW cmd, UW p1, UW p2);

// --- face and smile detection control ----------------------------------------------------------
// Image-algorithm commands: a detector on (1) or off (0), and its last results into buffers.
#define CARDV_IMG_FACE_ENABLE 0xc5001081u
#define CARDV_IMG_SMILE_ENABLE 0xc5001082u
#define CARDV_IMG_FACE_RESULT 0xc5001086u
#define CARDV_IMG_SMILE_RESULT 0xc5001087u
#define CARDV_FACESMILE_RESULT_BYTES 844u
// A result hook takes result buffers 1 and 2.
typedef void (*cardv_facesmile_hook)(UB *buf1, UB *buf2);
int app_facesmile_init(void);
int app_facesmile_set_mode(UB mode);   // 0 off, 1 face, 2 smile (applied by app_facesmile_apply)
int app_facesmile_set_aux(UB v);
int app_facesmile_get_request(UB *dst);
int app_facesmile_get_mode_request(void);
int app_facesmile_get_aux(void);
int app_facesmile_get_mode(void);
int app_facesmile_apply(void);
int app_face_enable(int on);
int app_smile_enable(int on);
int app_face_notify_enable(int on);
int app_smile_notify_enable(int on);
int app_smile_hook2_enable(int on);
int app_face_set_hook(cardv_facesmile_hook h);
int app_smile_set_hook(cardv_facesmile_hook h);
int app_smile_set_hook2(cardv_facesmile_hook h);
int app_facesmile_set_notify(cardv_facesmile_hook h);
void app_facesmile_timer(int arg);
// Result buffer 1..4 (null outside); back to the state before the initialiser (tests).
UB *app_facesmile_buffer(int n);
void app_facesmile_reset(void);

// --- the dialog widget ---------------------------------------------------------------------
// The answer handler receives the cursor (1 yes) when the dialog closes.
typedef int (*dialog_answer_fn)(UW answer);
// Type 1 asks yes or no, type 0 only informs; the message is an index into the dialog message
// table (0..68, -1 outside it). Then widget_mgr_show(WIDGET_DIALOG).
int dialog_setup(UW type, UW message, dialog_answer_fn answer);
const widget_ops *dialog_get_widget_ops(void);
extern UW dialog_auto_answer;   // 1: a two-button dialog answers yes by itself

#ifdef __cplusplus
}
#endif
