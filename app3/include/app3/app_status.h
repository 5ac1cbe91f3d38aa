// The application's shared records: the status record that the core, the monitors, the library
// and the car recorder read and write, the core state, the application descriptor the manager
// keeps, and the offsets of the user preference record. Each is defined here once.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// jack_flags bits.
#define APP_JACK_HDMI 0x01u
#define APP_JACK_SPARE 0x02u
#define APP_JACK_TV_SHIFT 2u
#define APP_JACK_TV_MASK 0x0cu
#define APP_JACK_AUDIO1 0x10u
#define APP_JACK_AUDIO2 0x20u
#define APP_JACK_AUDIO3 0x40u
#define APP_JACK_USB 0x80u

#define APP_TYPE_CARDV 2u
#define APP_POWER_EXTERNAL 1u
#define APP_POWER_BATTERY 2u
#define APP_BUSY_SLOT_NONE 0xffu

// boot_flags bits.
#define APP_BOOT_LOGO_SHOWN 0x01u
#define APP_BOOT_PB_REGISTERED 0x10u

typedef enum app_emergency_type {
    EMERGENCY_LOCK_FILE = 0,
    EMERGENCY_EDITOR = 1,
    EMERGENCY_PREC_OVERLAPPED = 2,
    EMERGENCY_PREC_NON_OVERLAPPED = 3,
} app_emergency_type;

typedef struct app_status_rec {
    // Written by the framework.
    UB app_type;             // 2 = car recorder
    UB rotate_index;
    UB power_source;         // 1 external, 2 battery
    UB power_key_down;
    UB battery_level;        // 0..5
    UB jack_flags;           // APP_JACK_ bits
    UB av_jack_to_playback;
    UB pb_mode_lock;
    UW busy_slot;            // storage slot a DCF operation holds busy; 0xff none
    UW storage_ready;
    UB profiling_on;
    UB debug_flags;          // bit 0 recovery request, bits 0-1 no card check, bits 6-7 debug dump
    UB card_events_held;
    UB boot_flags;           // APP_BOOT_ bits
    UB backlight_on;
    UB vout_mode_index;      // 0..8
    UB tv_disp_mode;         // 1 osd=tv_full; 0 single, 3 multi-scene thumbnails on TV
    UB tv_disp_companion;    // cleared after the applications are registered
    UB power_off_confirm;
    UB initialising;
    UB stop_pending;         // the byte after `initialising`, cleared on HMSG_STOP_APP_COMPLETE
    UB usb_power_off;
    UB usb_mode_pending;
    UB card_setup_failed;
    UB emergency_type;       // app_emergency_type
    UB usb_switch_held;      // holds back USB application switching during start
    // The car recorder's own fields.
    INT pending_app;         // pending switch target; -1 none
    UW update_flags;
    UB setup_once_flags;
    UB card_format_request;
    UB display_mode;
    UB photo_mode;
    UB auto_record;          // 1: recording starts by itself (set at start-up)
    UB loop_test;
    UB msc_active;
    UB stop_mode;
    UB adas_guide_line;
    UB ldws_running;
    UB lane_calib_line;
    UB lane_calib_active;
    UB adjusting_menu;
    UB edit_op;
    UB edit_kind;
    UB pb_transition_type;
    UW pb_transition_len;
    UW pb_display_len;
    UB file_type;
    UB gsensor_type;         // 0 none, 1 DMARD07, 2 MIR3DA family
    UB event_lock;
    UB icon_blank;
    UW rec_bitrate;
    UB cur_file_closed;      // 1 once the muxer closed the primary stream's clip; 0 while one is open
    UW clips_created;        // the primary stream's clips created so far (each opens with its own data-track key)
    UB night_mode;           // 1 while the night settings are in force
} app_status_rec;

extern app_status_rec app_status;

// The core's own state.
typedef struct app_core_state_rec {
    UW screen_off;
    UW card_hold;
    UW zoom_poll_active;
    ID zoom_poll_cyc;
    UW snap1_seen;
    SYSTIM t_snap1, t_snap2, t_exposure_start, t_capture_start, t_capture_complete;
    SYSTIM t_quickview_start, t_quickview_complete, t_flock, t_file_flush, t_mode_change, t_current;
} app_core_state_rec;

extern app_core_state_rec app_core_state;

// The application descriptor: ten 32-bit words.
#define APP_GF_INIT 0x01u
#define APP_GF_ON 0x02u
#define APP_GF_READY 0x04u
#define APP_GF_EXCLUSIVE 0x08u
#define APP_GF_BUSY 0x10u
#define APP_GF_HOLD 0x20u

typedef struct app_descriptor {
    INT id;
    INT tier;
    INT parent;
    INT previous;
    INT child;
    UW gflags;
    UW flags;
    int (*start)(void);
    int (*stop)(void);
    int (*on_message)(UW msg, UW p1, UW p2);
} app_descriptor;

// The user preference record (512 bytes, NVD store 0 object 0): offsets of the bytes the
// framework and library read.
#define APP_PREF_SIZE 512u
#define APP_PREF_VERSION 0x1000u
#define PREF_VERSION 0x00u        // 16-bit
#define PREF_SYS_MODE 0x02u
#define PREF_REC_RES 0x06u
#define PREF_CLEAR_0A 0x0au
#define PREF_CLEAR_26 0x26u
#define PREF_SERIAL_MODE 0x40u
#define PREF_DISP_OPTION 0x46u
#define PREF_VIN_MODE 0x47u
#define PREF_USB_MODE 0x48u
#define PREF_LCD_BRIGHT 0x49u
#define PREF_LCD_CONTRAST 0x4au
#define PREF_LCD_COLOUR 0x4bu
#define PREF_AUTO_POWER_OFF 0x4cu  // 16-bit
#define PREF_AUDIO_OUT 0x76u
#define PREF_ENC_MODE2 0x7bu
#define PREF_LDWS_ENABLE 0x79u
#define PREF_LDWS_SKY_Y 0x80u      // 16-bit: the lane calibration's sky line, percent from the top
#define PREF_LDWS_BOTTOM_Y 0x82u   // 16-bit: its bottom line
#define LDWS_SKY_Y_DEFAULT 45
#define LDWS_BOTTOM_Y_DEFAULT 82
#define PREF_HDMI_ENABLE 0x84u
#define PREF_LANGUAGE 0x88u
#define PREF_LOOP_REC_TIME 0x89u    // 0 off, 240 one minute, 242 three, 243 five
#define PREF_USB_OFF_DELAY 0x8bu
#define PREF_POWER_ON_REC 0x8cu     // 1: record at power-on
#define PREF_SCREEN_OFF 0x8eu
#define PREF_SERIAL_TEXT 0x92u    // ten characters
#define PREF_CLEAR_9C 0x9cu
#define PREF_CLEAR_9D 0x9du
#define PREF_NAND_ACTIVE 0x9eu
#define PREF_KEY_SOUND_OFF 0xa7u
#define PREF_MOTION_DET 0xa8u
#define PREF_LCD_FLIP 0xaau
#define PREF_BEEP_VOLUME 0xaeu
#define PREF_HOUR_A 0xbfu
#define PREF_HOUR_B 0xc0u
#define PREF_NIGHT_AUTO 0xc1u     // 1: the night settings follow the hours 0xbf (night from) and 0xc0 (day from)
#define PREF_DAY_REC_RES 0xc5u    // the record resolution kept while the night one is used

#define APP_USB_MODE_WEBCAM 7u

#ifdef __cplusplus
}
static_assert(sizeof(app_descriptor) == 40, "the application descriptor is ten 32-bit words");
#endif
