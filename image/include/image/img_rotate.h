// Software rotation and scaling: a rectangle of one picture copied into another, scaled by pixel
// replication to the destination size and turned by 0, 90, 180 or 270 degrees (clockwise), for
// pixels of 1, 2 or 4 bytes, optionally leaving destination pixels alone where the source pixel
// equals a colour key. It runs in the caller's task on one static work area.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The rotation record, filled by the caller. Horizontal quantities are in bytes, vertical ones in
// lines; dst_width x dst_height is the size the whole source maps to.
typedef struct img_rotate_cfg {
    UW src_addr, src_pitch, src_width, src_height;
    UW crop_x, crop_y, crop_width, crop_height;
    UW dst_addr, dst_pitch, dst_width, dst_height;
    UW out_x, out_y;            // first destination column and line written (in and out)
    UW out_width, out_height;   // size written (out)
    UW op;                      // pixel bytes x 1000 + angle
    UW key_mode;                // 1: a source pixel equal to key_color is not drawn
    UW key_color;
    UW fit_mode;                // 1: align the rectangle to whole scaling periods; 2: use out_x, out_y
} img_rotate_cfg;

#define IMG_ROTATE_MAX_WIDTH 1920u
#define IMG_ROTATE_MAX_HEIGHT 1080u
#define IMG_ROTATE_KEY_ON 1u
#define IMG_ROTATE_FIT_PERIODS 1u
#define IMG_ROTATE_FIT_CALLER 2u

// 0, or -1 with nothing written for an operation code outside 1000, 1090, ... 4270, a picture of
// zero size or above 1920 x 1080 pixels (turned by 90 and 270 degrees for the destination), a
// pitch below its width, a rectangle outside its picture or an output outside the destination.
// The rectangle (fit mode 1) and the output fields are written back.
int img_rotate(img_rotate_cfg *cfg);

#ifdef __cplusplus
}
#endif
