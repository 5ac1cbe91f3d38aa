// The photo pipe's own services between its controller and its decode and display side.
#pragma once

#include "player/plyr_photo.h"

// The built-in coefficient tables of the custom filter.
void plyr_photo_default_filter(H *t1, H *t2);
// The display operations of the pipe commands (open, zoom, rotate, cross effect, zoom fly); the
// caller holds the player's mutex and pipe flag bit 0.
void plyr_photo_display_cmd(UW id, const UW *args, plyr_photo_ctrl *p);
// The decode side (open, zoom and pan, rotate, zoom fly, decode again on the outputs there are).
// The request words of an open: plyr_photo_open_req; of a zoom fly: path, option word, window
// width and height, two words, a request {kind 0, zoom x 10, centre x, y}.
void plyr_photo_open(const UW *args, plyr_photo_ctrl *p);
void plyr_photo_zoom(W dx, W dy, UW zoom, plyr_photo_ctrl *p);
void plyr_photo_rotate(UW option, plyr_photo_ctrl *p);
void plyr_photo_zoom_fly(const UW *args, plyr_photo_ctrl *p);
int plyr_photo_redecode(plyr_photo_ctrl *p);
// The decoder buffer taken (and the decoder set up on it) when the pipe has none: 0 or -1.
int plyr_photo_take_decoder(plyr_photo_ctrl *p);
// The decoder set up again on its buffer (outputs, background, the cross fade): 0 or -1.
int plyr_photo_decoder_setup(plyr_photo_ctrl *p);
// The cross effect of (steps, duration in ms): its frames from the output's frame rate, the
// decoder set up with it in state 4. Refused (the effect off) below 5 output buffers.
void plyr_photo_cross_effect(UW steps, UW ms, plyr_photo_ctrl *p);
// The byte of the resource manager's mode record that gives the number of output buffers.
constexpr size_t PLYR_RES_CFG_VOUT_BUFS = 100;
constexpr UB PLYR_CROSS_MIN_VOUT_BUFS = 5;
// The photo demux record the pipe's demux handler works on.
struct plyr_photo_demux;
plyr_photo_demux *plyr_photo_demux_rec();
// The rotation code (0-4) of an EXIF orientation (1-8), and that code combined with a user's.
UW plyr_photo_exif_rotation(UW orientation);
UW plyr_photo_rotation(UW exif_code, UW user);
// Recomputes and redraws each enabled output's picture window (state 4).
int plyr_photo_redraw_windows(plyr_photo_ctrl *p);
// An output change has ended with the pipe's set-up invalid: decode again on the new outputs.
int plyr_photo_vout_changed(UW out, plyr_photo_ctrl *p);
// Fills a picture with black (luma 16, chroma 128).
void plyr_photo_fill_black(const plyr_photo_yuv *b);
// The pan centre moved by (dx, dy) as seen on an output turned by the rotation code (0-4).
void plyr_photo_pan(UW rotation, W dx, W dy, W *cx, W *cy);
// Cross-effect frames for a duration in ms on an output of the frame-rate code, and the alpha
// step per frame for the total steps: both at least 1.
void plyr_photo_cross_frames(UW steps, UW ms, UW rate_code, UW *frames, UW *step);
// The border width: a given width of at least 2, or (picture width >> 9) * 2, at least 2, for 0.
UW plyr_photo_border_width(UW given, UW pic_w);
// A rectangle outline of the thickness (rounded down to even, at least 1) in a 4:2:0 picture
// with an interleaved chroma plane; the parts outside the picture are left out.
void plyr_photo_draw_rect(const plyr_photo_yuv *pic, W x, W y, W w, W h, UW thick, UB Y, UB U, UB V);
// The grid frames: each cell whose table byte is above the current index gets a black outline.
void plyr_photo_draw_grid(const plyr_photo_yuv *pic, const plyr_photo_ctrl *p);
