// Still and preview window rules: the still-window rule aligns, possibly enlarges and centres a
// still, quick-view, thumbnail or stream window; the preview aspect window fits a picture of an
// aspect ratio into a display device, taking the device's pixel aspect into account.
#pragma once

#include <stdint.h>

#include <itron.h>

#include <dispmw/d1.h>

// Aspect codes: width part << 8 | height part.
constexpr UH AR_1_1 = 0x101, AR_2_3 = 0x203, AR_3_2 = 0x302, AR_3_4 = 0x304, AR_4_3 = 0x403, AR_9_16 = 0x910,
             AR_16_9 = 0x1009;

struct rec_still_window {
    UB mode;        // 1 align and possibly enlarge, else centre only
    UB enlarge;     // in: wanted; out: 1 only when enlarged
    UH src_code, dst_code;
    UH alignment;   // width alignment in mode 1 (a power of two)
    UH max_w, max_h;
    UH out_w, out_h;
    UH width, height;
    UH x, y;
    UW centre_x, centre_y;   // 16.16
    UW factor[2];
};

struct rec_preview_window {
    UB mode;        // 1 and 3 also give the result bytes
    UB flag_a, byte_b;
    UB pad0;
    UH width, height, x, y;
    UB option[2];
    UB channel;
    UB pad1;
    UH aspect;      // the picture's aspect code; 0 the device's own
};

// What the window rules read of a display channel: the display's channel record (d1_chan,
// display command D1_CMD_CHAN_INFO) gives the aspect code, the size of the area the video is
// shown in (the channel's video window, turned with the channel when the LCD is rotated), the
// pixel aspect, and its scan-type and DSP-format bytes, which the preview aspect window passes on.
struct rec_display_device {
    UW aspect;      // width part << 8 | height part
    UW width, height;   // pixels; width 0: no device
    float pixel_aspect; // a pixel's width over its height
    UB byte[2];     // the channel's scan type (1 interlaced, 2 progressive) and DSP format
    UB pad[2];
    W device;       // the channel's device type (D1_DEV_NONE: none)
};

// The recorder's view of a channel record.
void rec_display_device_of(const d1_chan &c, rec_display_device *d);
// Reads a display channel's record into the recorder's view; width 0 when the display has no
// device on the channel or answers -1 (then -1).
int rec_read_display_device(UW channel, rec_display_device *d);

void rec_calc_still_window(rec_still_window *r);
void rec_calc_preview_ar_window(rec_preview_window *r);

// The preview-information twin.
struct rec_preview_info_window {
    UH width, height, x, y;
    UB channel, pad[3];
    UW aspect;
};
void rec_calc_preview_info_window(rec_preview_info_window *r);

// The fit on its own, for a device already read (mode 0 gives no result bytes).
void rec_fit_preview_window(rec_preview_window *r, const rec_display_device &d);
