// The car recorder's menus and settings: the tab menu's catalogue (five tabs of items and
// selections with their setting handlers), the 33 items of the setup list with theirs, and the
// main desktop (the settings screen), whose state record the setup handlers write.
//
// The application library services the handlers call stand behind one table (cardv_menu_svc):
// the image library's scene, white balance, focus and EV settings with their appliers, its
// command 0xc5001047, the GUI library's language, and display channel 0's LCD setters and
// colour-control flag by default; the image fields the library does not keep print "<name> not
// built" and fail until a library registers its entries.
#pragma once

#include <itron.h>

#include "app3/app_status.h"
#include "cardv/setup_list.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- preference fields of the settings (offsets in the user preference record) ---------------
#define PREF_VIDEO_SYSTEM 0x04u
#define PREF_VOUT_SYSTEM 0x05u
#define PREF_RC_QMODE 0x08u        // video quality: S.Fine, Fine, Normal (the sensor's rate entries)
#define CARDV_VIDEO_QUALITIES 3u
#define PREF_TIME_LAPSE 0x0au
#define PREF_FLICKER 0x15u
#define PREF_WHITE_BALANCE 0x19u
#define PREF_DIGITAL_EFFECT 0x1au
#define PREF_CONTRAST 0x1bu
#define PREF_SHARPNESS 0x1cu
#define PREF_EV_BIAS_IDX 0x21u
#define PREF_WDR 0x86u
#define PREF_POWER_ON_DELAY 0x8au
#define PREF_POWER_OFF_DELAY 0x8bu   // the framework's PREF_USB_OFF_DELAY
#define PREF_MIC_OFF 0x8du
#define PREF_AUTO_LCD_OFF 0x8eu      // the framework's PREF_SCREEN_OFF
#define PREF_GSENSOR_LEVEL 0x8fu
#define PREF_GMT_INDEX 0x9cu         // 16-bit
#define PREF_ACTIVE_SLOT 0x9eu
#define PREF_GPS_TIME_SYNC 0x9fu
#define PREF_DATE_STAMP_OFF 0xa0u
#define PREF_LOGO_STAMP_OFF 0xa1u
#define PREF_SPEED_STAMP_OFF 0xa2u
#define PREF_NUMBER_STAMP_OFF 0xa3u
#define PREF_GPS_STAMP_OFF 0xa4u
#define PREF_GPS_OFF 0xa5u
#define PREF_SETUP_START_9 0xafu     // open the setup list on item 9 once

// --- setting messages to the current application --------------------------------------------
#define HMSG_SET_RESOLUTION 0xf0010304u
#define HMSG_SET_QUALITY 0xf0010305u
#define HMSG_SET_TIME_LAPSE 0xf0010307u
#define HMSG_SET_TV_TYPE 0xf0010311u
#define HMSG_MENU_REDRAW 0xf0010318u
#define HMSG_USB_MODE_CHANGED 0xf0010335u
#define HMSG_USB_SETTING 0xf0010337u

// --- the image pipeline's video modes (the image settings' video mode selector) --------------
#define CARDV_IMG_MODE_LINEAR 0x00u
#define CARDV_IMG_MODE_WDR_2560 0x23u
#define CARDV_IMG_MODE_WDR_60F 0x24u
#define CARDV_IMG_MODE_WDR_OTHER 0x25u
// The image mode for a resolution id with WDR on (wdr != 0) or off.
UW cardv_wdr_video_mode(UW res, UW wdr);

// --- the menus' services -------------------------------------------------------------------------
// The image settings' fields, each with its setter and apply operation.
enum cardv_img_field {
    CARDV_IMG_VIDEO_MODE, CARDV_IMG_FLICKER, CARDV_IMG_SLOW_SHUTTER, CARDV_IMG_SCENE, CARDV_IMG_WHITE_BALANCE,
    CARDV_IMG_CONTRAST, CARDV_IMG_SHARPNESS, CARDV_IMG_METERING, CARDV_IMG_ISO, CARDV_IMG_FOCUS,
    CARDV_IMG_BACKLIGHT, CARDV_IMG_EV_BIAS, CARDV_IMG_FIELDS
};
typedef struct cardv_menu_svc {
    // The image settings: store a field, then send it to the image pipeline.
    int (*img_set)(UW field, INT value);
    int (*img_apply)(UW field);
    // Image-algorithm command 0xc5001047 with its value.
    int (*img_cmd_1047)(UW value);
    // The GUI string table's language of the display channel mask.
    int (*gui_set_language)(UW channels, UW language);
    // The LCD panel of display channel 0: brightness, contrast, colour; its colour-control flag.
    int (*lcd_set)(UW what, UW value);
    int (*lcd_has_color)(void);
} cardv_menu_svc;
void cardv_menu_svc_register(const cardv_menu_svc *svc);   // null: the defaults again
extern const cardv_menu_svc *cardv_menu_svc_ops;

// --- the main desktop's state, which the setup handlers write ---------------------------------
typedef struct main_desktop_state {
    UB calib_requested;     // "LDWS CALIBRATION" chose YES with lane-departure warning on
    UW dialog_open;         // the stamp dialog was opened from the setup list
    UW return_flag;         // a jack handed over to thumbnail playback: restore the selection
    INT last_selection;     // the setup list's current item
    UW format_pending;      // a format started from the list waits for its answer
} main_desktop_state;
extern main_desktop_state main_desktop;
extern app_descriptor main_desktop_app;
int main_desktop_start(void);
int main_desktop_stop(void);
int main_desktop_on_message(UW msg, UW p1, UW p2);
// The descriptor flags the stamp dialog sets: gflags bit 0x80, tflags bit 0x100.
#define MAIN_DESKTOP_GF_DIALOG 0x80u
#define MAIN_DESKTOP_TF_DIALOG 0x100u
#define MAIN_DESKTOP_LINE 4478

// --- the setup items -------------------------------------------------------------------------
#define SETUP_ITEM_COUNT 33
extern const setup_list_rec setup_items_list;
// The setup item by its display position (0..32), null outside.
setup_item *setup_items_get(int index);
// The stamp kind the stamp dialog is open for (1 date .. 5 number; 0 none).
extern UB setup_stamp_kind;
// The display-change flag (TV TYPE changed the output system) and the message timeout (timer
// group 3): two seconds after a warning or a TV type change it hides the message object and
// clears the flag.
extern UB setup_display_changed;
void setup_msg_timeout_timer(int arg);
// The string the warnings and "Processing..." are shown on, and the warning string.
#define SETUP_GUI_MSG_OBJ 12u
#define SETUP_STR_WARNING 0x28bu
#define SETUP_STR_PROCESSING 0x64u
#define SETUP_STR_TITLE 0x12bu

// --- the tab menu's catalogue ------------------------------------------------------------------
// Fills the catalogue's root with the five tabs' operations and installs the menu lock sets.
int menu_catalogue_register(void);
// The recording application's tabs (4, 3, 1, 0) and the playback applications' (4, 2), after a
// menu reset.
int menu_catalogue_add_rec_tabs(void);
int menu_catalogue_add_pb_tabs(void);
// The item the quick menu shows (tab id, item id): 0, or -1 for an item not in the catalogue.
int menu_set_widget_item(int tab, int item);
extern INT menu_widget_tab, menu_widget_item;
// The setup tab's clock label: reads the clock (a year outside 2008..2037 is written back as
// 2008-01-01 00:00), writes "%04d/%02d/%02d %02d:%02d" into GUI string 0x268 and returns it.
#define MENU_STR_CLOCK 0x268u
#define MENU_STR_ADJ_VALUE 0x294u
#define MENU_STR_VERSION 0x179u
UW menu_clock_label(void);
// The setup tab's clock-refresh callback (timer group 1).
void menu_clock_refresh_timer(int arg);

#ifdef __cplusplus
}
#endif
