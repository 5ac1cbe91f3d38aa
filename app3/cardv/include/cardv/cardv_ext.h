// The services of other subsystems that the car recorder calls and that are not built yet (or are
// built beside it): the USB middleware, the power control, the photo player, the GUI objects,
// the display channels, the recording application's operations and screen, the editor's recovery
// check and the card manager's queries. One table of operations; until a subsystem registers its
// entries, each entry prints "<name> not built" and fails as a service nobody registered does,
// except those already here: the USB middleware (the cable's power, the running class, the class
// stop and the numbered commands), the power-off and the reboot marker (the peripheral layer's),
// the recording application's operations and screen (rec_car_video_func, rec_car_video_gui),
// the display library's channel start and stop, the editor library's recovery check and I/O
// speed, and the GUI library's object calls (show, hide, redraw, bitmap, text, string, colours,
// size and position), its G2 command entry, the screen size and the canvas copy.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cardv_ext_ops {
    // USB middleware: VBUS (-1 none), the running class (0 none), stop the class, a command
    // (the connection query 0xc300100f answers 1 once a host has configured the device, else 0).
    int (*usb_get_vbus)(void);
    int (*usb_get_running_class)(void);
    int (*usb_class_stop)(void);
    int (*usb_cmd)(UW cmd);
    // Power control: power off, and the reboot marker with a reset.
    int (*sys_power_off)(void);
    int (*sys_reboot_magic)(void);
    // Photo player: show a picture file.
    int (*pback_photo_open)(const char *path);
    // GUI objects of a display channel mask (1, 2 or 3) and the canvas.
    int (*gui_show)(UW channels, UW object, int show);
    int (*gui_flush)(UW channels);
    // A bitmap on an object; a text (16-bit characters) into a GUI string of a language (string 0:
    // the object's own text), object 0 for none. Object 0xffffffff of gui_show: every object.
    int (*gui_set_bitmap)(UW channels, UW object, UW bitmap);
    int (*gui_set_text)(UW object, UW string, UW language, const UH *text);
    // GUI string `string` shown as the object's text; an object command (0x1332 size, 0x1333
    // position) with its two coordinate pairs (x0, y0) and (x1, y1) on the channel mask.
    int (*gui_set_string)(UW channels, UW object, UW string);
    int (*gui_obj_cmd)(UW channels, UW object, UW cmd, UW x0, UW y0, UW x1, UW y1);
    // Display channels: stop the output with a mode.
    int (*disp_stop)(UW channels, UW mode);
    // The recording application's numbered operations and its screen operation.
    int (*rec_func)(UW op, UW p1, UW p2);
    int (*rec_gui)(UW op, UW p1, UW p2);
    // The editor's recovery check (0 or more: a movie can be restored).
    int (*editor_recovery_check)(void);
    // The card manager: the active card index (-1 none), its drive letter, the card index whose
    // insertion is blocked from index `from` on (-1 none).
    int (*card_active_index)(void);
    int (*card_drive_letter)(int index);
    int (*card_blocked_from)(int from);
    // The two string colours of a GUI object (G2 command 0x1338) on the channel mask.
    int (*gui_set_colors)(UW channels, UW object, UW a, UW b);
    // The lens's zoom points (start, end, current): 0, or -1 without a zoom lens; the digital
    // zoom's step count and current step: 0, or -1 while digital zoom is off.
    int (*lens_zoom)(UW *start, UW *end, UW *current);
    int (*dzoom_steps)(UW *steps, UW *current);
    // A G2 command through the application library's graphics entry (the dynamic objects and
    // bitmaps, the animator); a display channel's screen size; a copy of the first display
    // canvas's picture into a 16-bit buffer of w x h pixels.
    int (*gui_g2_cmd)(UW cmd, UW p1, UW p2);
    int (*gui_screen_size)(UW channel, UW *w, UW *h);
    int (*gui_canvas_copy)(UH *buffer, UW w, UW h);
    // The USB middleware put behind VQP_usb_cmd at start-up, and its commands with their two
    // arguments (the mass-storage application's units, data stages and callback).
    int (*usb_mw_register)(void);
    int (*usb_msc_cmd)(UW cmd, UW p1, UW p2);
    // The editor's I/O speed on one of its two channels (0, 1), how fast a cut reads and writes
    // beside a recording (5 slowest).
    int (*editor_io_speed)(UW channel, UW speed);
    // The GUI layout of display channel 1 or 2 (mode -1: the channel's current one again), and
    // one GUI layer of a channel mask hidden or shown again.
    int (*gui_layout)(UW channel, int mode);
    int (*gui_layer_hide)(UW channels, UW layer);
    int (*gui_layer_show)(UW channels, UW layer);
    // Display channels: start the layers of a mode again (what disp_stop stopped).
    int (*disp_start)(UW channels, UW mode);
    // The width in pixels of GUI string `string` (language 0) drawn at font height `height`.
    int (*gui_string_width)(UW string, UW height);
} cardv_ext_ops;

// Registers the entries of the services now present (null: every entry fails again). Entries
// left null in the given table fail as not built.
void cardv_ext_register(const cardv_ext_ops *ops);
extern const cardv_ext_ops *cardv_ext;

// What a service nobody registered answers: prints "<name> not built" and returns -1.
int cardv_not_built(const char *name);

#ifdef __cplusplus
}
#endif
