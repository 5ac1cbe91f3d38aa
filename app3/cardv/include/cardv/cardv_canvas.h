// The car recorder's screens on the GUI stack: the recording screen's canvas table and the
// on-screen canvases started on it at start-up.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct g2_obj;

#define CARDV_CANVAS_OBJECTS 0x1c0u   // object ids below this are in the table (0 the header)
#define CARDV_BMP_REC_DOT 0x1a6u      // the recording dot (object 0x24)
#define CARDV_STR_REC_TIME 0x16du     // the recording time's string (object 0x25)
#define CARDV_STR_MESSAGE 0x28bu      // the message box's string (object 0x0c: warnings, "NO POWER")
#define CARDV_BMP_CURSOR 0x1fdu       // the quick menu's cursor (object 0xa1): the settings rows' frame
#define CARDV_BMP_BAR 0x1feu          // the adjusting menu's bar (object 0xae) and knob (0xaf)
#define CARDV_BMP_KNOB 0x131u
#define CARDV_BMP_PLAYING 0x166u      // playback's playing and stopped marks (objects 0x5c, 0x5d):
#define CARDV_BMP_STOPPED 0x16au      // the speed icons "forward" and "paused"
#define CARDV_BMP_USB 0x1e9u          // the USB screen's picture (object 0x0f)

// After the GUI library made its canvases: resources, palette and the canvases' start-up
// sequence on every on-screen canvas; -1 when no display channel has a canvas.
int cardv_gui_start(void);
// 1 once the start-up loaded the GUI resources (fonts, bitmaps, strings).
extern UB cardv_gui_res_loaded;
// The recording screen's canvas table (header, objects, zero record).
const struct g2_obj *cardv_canvas_table(void);

#ifdef __cplusplus
}
#endif
