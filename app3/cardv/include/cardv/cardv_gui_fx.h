// Three small pieces of the recording screen: the firmware version text the setup menu shows, the
// zoom indicator bar (optical range in its first 100 pixels, digital in the other 160) and the
// snapshot effect, a copy of the screen picture fading in and out when a photograph is taken
// during recording.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARDV_VERSION_STRING 377u
// The version text into GUI string 377 in the preferences' language; 0.
int cardv_version_text(void);
// The version text itself (at least 25 bytes).
void cardv_version_build(char *out, UW size);

#define CARDV_ZOOM_FILL_MAX 260
#define CARDV_ZOOM_OPTICAL 100
// The fill length from the lens's range and position and the digital zoom's step count and
// step; `fill` is kept when nothing decides it (no lens range and one digital step or none).
UH cardv_zoom_fill(INT range, INT value, INT steps, INT step, UH fill);
int cardv_zoom_show(void);
int cardv_zoom_hide(void);
int cardv_zoom_update(void);
extern UH cardv_zoom_fill_len;

#define CARDV_SNAP_FRAMES 17
#define CARDV_SNAP_X 700
#define CARDV_SNAP_CREATED 0x01u
#define CARDV_SNAP_SHOWN 0x02u
typedef struct cardv_snapshot_rec {
    UB flags;
    INT obj, bmp;      // the dynamic GUI object and bitmap, -1 until created
    UH *buffer;        // 16 bits a pixel
    UW capacity;       // bytes
    UW w, h;
} cardv_snapshot_rec;
extern cardv_snapshot_rec cardv_snapshot;
// The recording application's effect mode word: the effect captures and fades only at 1.
extern UW cardv_snapshot_mode;
int cardv_snapshot_capture(void);
int cardv_snapshot_start(void);
int cardv_snapshot_stop(void);
int cardv_snapshot_reset(void);
// The fade of frame f of F over the effect's bitmap: alpha (f + 1) x 3 for frames 1..4,
// (F - f - 1) x 3 from frame 12 on; the frame's six position fields stay unchanged (0xffff) but
// x, which is 700 on the fading frames. The graphics layer's animation step calls it.
void cardv_snapshot_fade(UW f, UW frames, UW pos[6]);

#ifdef __cplusplus
}
#endif
