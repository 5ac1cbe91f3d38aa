// The OSD stamp: up to three text lines written into the recorded pictures (the date and time;
// the car number and the title; the speed and the GPS position), GUI string objects on the stamp
// canvas (the GUI library's memory canvas, mask 4), three objects per stamp target (an encoded
// picture). The recording screen's GUI commands 0x4b-0x50 reach these operations.
#pragma once

#include <stddef.h>

#include <itron.h>

#include "cardv/cardv.h"

#ifdef __cplusplus
extern "C" {
#endif

// The GUI strings the lines are written to (language 0), bound to every target's object.
#define STAMP_STR_DATETIME 373u
#define STAMP_STR_TITLE 374u
#define STAMP_STR_GPS 375u
// The objects of target t (0..2): t + 1 date/time, t + 7 car number and title, t + 13 speed and
// position.
#define STAMP_OBJ_DATETIME 1u
#define STAMP_OBJ_TITLE 7u
#define STAMP_OBJ_GPS 13u
#define STAMP_TARGETS 3u

// Setting bits: bit 0 the date/time line, bit 1 the car number and speed/position lines.
#define STAMP_DATETIME 1u
#define STAMP_TEXT 2u

typedef struct stamp_state_rec {
    UB mode;      // 0 still capture, 1 video recording
    UB setting;
} stamp_state_rec;
extern stamp_state_rec stamp_state;

// The picture size record of a layout: {width, height, width, height} of the encoded picture.
typedef struct stamp_size {
    UW w0, h0, w1, h1;
} stamp_size;

int stamp_setup(UB setting, UB mode);
int stamp_show(UW target);
int stamp_hide(UW target);
int stamp_layout(UW target, const stamp_size *size);
int stamp_update_datetime(const cardv_date *date, const cardv_time *time);
int stamp_update_gps_line(void);
int stamp_update_title_line(void);

// The three lines' texts as they are written (8-bit, before widening).
void stamp_datetime_text(const cardv_date *date, const cardv_time *time, char *out, size_t size);
void stamp_title_text(char *out, size_t size);
void stamp_gps_text(char *out, size_t size);
// Decimal degrees of an NMEA coordinate text (ddmm.mmmm or dddmm.mmmm).
float stamp_degrees(const char *text);
// The font height of a picture height for the current mode (8 .. 72).
int stamp_font_height(UW picture_height);

// The recording screen's GUI commands 0x4b to 0x50 (p1 and p2 as the screen handler got them).
int stamp_gui_op(UW cmd, UW p1, UW p2);

// The stamp canvas (the GUI's memory canvas): each target's three lines are one layer and one
// row of its buffers (row t: target t). The start gives the canvas its table, its rows' memory
// and starts it (once, after the GUI library made the canvas).
#define STAMP_CANVAS_ROWS 9u
#define STAMP_CANVAS_MEMORY 0x252000u   // the largest set of row sizes the set-up gives
int stamp_canvas_start(void);
// Draws the shown targets' rows and hands a video recording's main-stream row (target 0) to the
// encoder as the main stream's blend area (the recording screen's flush of the stamp canvas).
int stamp_flush(void);
// The targets shown (bit t), as stamp_show and stamp_hide left them.
UW stamp_shown_targets(void);

#ifdef __cplusplus
}
#endif
