// The photo pipe's own services between its controller and its decode and display side.
#pragma once

#include "player/plyr_photo.h"

// The built-in coefficient tables of the custom filter.
void plyr_photo_default_filter(H *t1, H *t2);
// The display operations of the pipe commands (open, zoom, rotate, cross effect, zoom fly); the
// caller holds the player's mutex and pipe flag bit 0.
void plyr_photo_display_cmd(UW id, const UW *args, plyr_photo_ctrl *p);
// Recomputes and redraws each enabled output's picture window (state 4).
int plyr_photo_redraw_windows(plyr_photo_ctrl *p);
// An output change has ended with the pipe's set-up invalid: decode again on the new outputs.
int plyr_photo_vout_changed(UW out, plyr_photo_ctrl *p);
// Fills a picture with black (luma 16, chroma 128).
void plyr_photo_fill_black(const plyr_photo_yuv *b);
