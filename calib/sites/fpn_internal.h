// The FPN application's maps, page records and their checks, shared by the map operations, the
// calibrate sub-commands and their tests.
#pragma once
#include <stddef.h>

#include "calib/calib.h"

constexpr int FPN_MODES = 5;
constexpr int FPN_PAGE_MAX = CAL_FPN_PAGES - 1;
constexpr UW FPN_REC_HEADER = 64;           // header of a bad-pixel or bad-column record
constexpr UW FPN_BADPIXEL_MAGIC = 0xff88ff88u;
constexpr UW FPN_BADPIXEL_MAGIC_ALT = 0xff55ff55u;
constexpr UW FPN_BADCOLUMN_MAGIC = 0x55ff55ffu;
constexpr UW FPN_BADCOLUMN_MAX = 256;
constexpr UW FPN_BMP_HEADER = 62;

// Field offsets of the bad-pixel record.
enum : UW {
    FPN_BP_MAGIC = 0, FPN_BP_VALID = 4, FPN_BP_MASK_SIZE = 8, FPN_BP_PACKED = 12, FPN_BP_MODE = 16,
    FPN_BP_WIDTH = 20, FPN_BP_HEIGHT = 24, FPN_BP_COUNT = 28, FPN_BP_PACKED2 = 32, FPN_BP_COUNT2 = 36,
    FPN_BP_OFFSET2 = 40,
};
// Field offsets of the bad-column record.
enum : UW { FPN_BC_MAGIC = 0, FPN_BC_VALID = 4, FPN_BC_MODE = 8, FPN_BC_WIDTH = 12, FPN_BC_HEIGHT = 16, FPN_BC_COUNT = 20 };

// Row length of a map in pixels (the width rounded up to 256) and bytes of one map.
inline UW fpn_map_pitch(UW width) { return (width + 255u) / 256u * 256u; }
inline UW fpn_mask_size(UW width, UW height) { return height * (fpn_map_pitch(width) / 8u); }

// "page_create" and "page_reset" on the FPN site image; 0 or a negative result with the reply.
int fpn_page_create(UB *img, int page, long size, long offset, const char *type, char *reply);
int fpn_page_reset(UB *img, int page, char *reply);

// The 1-bit bitmap form of a W x H map: its file size, writing it, and reading one back into a
// map (zeroed first); -1 for a bitmap of another form or size.
size_t fpn_bmp_size(UW width, UW height);
void fpn_bmp_encode(const UB *map, UW width, UW height, UB *bmp);
int fpn_bmp_decode(const UB *bmp, size_t len, UW width, UW height, UB *map);

// Turns a map by 180 degrees in place.
void fpn_map_reverse(UB *map, UW size);

// Calls fn for each set bit of a map of `size` bytes with rows of `pitch` pixels; the count.
typedef void (*fpn_bit_fn)(void *ctx, UW x, UW y);
UW fpn_map_walk(const UB *map, UW size, UW pitch, fpn_bit_fn fn, void *ctx);

// Checks a stored record against its page and the buffer before anything is unpacked from it:
// 0, or -11 with the message in reply.
int fpn_badpixel_rec_check(const UB *rec, UW page_size, UW buf_size, char *reply);
int fpn_badcolumn_rec_check(const UB *rec, UW page_size, char *reply);

// The number of bad pixels of a bad-pixel page's first map; 0 when the page or its record is not
// valid.
int fpn_page_bad_pixels(const UB *img, int page);

// The packed (byte-pair) bad-pixel map that a valid bad-pixel page holds for an FPN mode: 0 with
// its data, packed size and unpacked size, or -1 when no page holds one.
int fpn_page_packed_map(const UB *img, UW mode, const UB **packed, UW *packed_size, UW *map_size);

// ---- the FPN application: the look-up table, the map buffers and their states ----
constexpr int FPN_BUFFERS = 32;

// The window of an FPN mode as the sensor reports it.
struct fpn_geometry {
    UW start_x, start_y, width, height, unused0, downsample, unused1;
};
// What a buffer holds: valid 0 nothing loaded, 1 a map, 2 the load failed, 3 loading.
struct fpn_buf_state {
    UW allocated, address, size, valid, lock, loaded_mode;
};

extern "C" {
// The sensor's present window in the same terms as an FPN mode's geometry; 0 or -1.
int fpn_current_geometry(fpn_geometry *g);
int fpn_map_update(int mode, int flag);
int fpn_reload(void);
int fpn_mode_change_cb(void);
// Packs buffer's first (first != 0) or second map of `mode` into a bad-pixel page.
int fpn_save(int mode, int buffer, int page, int first, char *reply);
int fpn_map_restore(int page, int buffer, char *reply);
// The map stored in `page` from `buffer` made FPN mode `mode`'s correction, switched on: 0 or -1.
int fpn_apply_saved(int mode, int page, int buffer);
int fpn_map_predict(int buffer, int first);
void fpn_print_info(void);
int fpn_buf_clear(int buffer);
int fpn_buf_lock(int buffer);
int fpn_buf_unlock(int buffer);
int fpn_mode_status(int page);
void fpn_set_two_map(int on);
// The application's debug switch ("t cal -fpn debug").
void fpn_set_debug(int on);
int fpn_debug(void);
int fpn_buf_info(int buffer, fpn_buf_state *out);
void fpn_app_reset(void);   // power-on state (tests)
// The first map of a buffer and the geometry of the FPN mode it serves: 0, or -1 when the buffer
// is not allocated or its mode has no geometry that fits it.
int fpn_buffer_map(int buffer, UB **map, fpn_geometry *g);
// The active buffer of the FPN mode whose window the sensor reads now, or -1.
int fpn_current_buffer(void);
// The console tool's inspection of a buffer's map: method 0 counts the defects, 1 also lists them
// as "(x, y)" lines in `file`, 2 writes the map's rows, 3 a 1-bit bitmap; the count (0 for 2 and
// 3), or -1.
int fpn_dump_map(int buffer, int method, const char *file);
// The map as a 1-bit bitmap file and back (the bitmap's size must be the mode's): 0 or -1.
int fpn_map_to_bmp(int buffer, const char *file);
int fpn_map_from_bmp(int buffer, const char *file);
// Turns the current mode's map by 180 degrees: 0, or -1 when its buffer is locked or missing.
int fpn_map_rotate(void);
// One raw picture of an FPN mode's window at the present exposure written to "e:\FPN_Mode_<mode>.raw".
int fpn_capture_mode_raw(int mode);
// The stored map's pixels whose eight neighbours (same colour, or the green diamond by Bayer
// phase) are all defective or outside: their number, or -1.
int fpn_cluster_check(int page, int buffer, int phase, int reload);
// The bad-pixel detection kernel over one raw frame (16-bit pixels, rows of `pitch` pixels, from
// column `start`, width x height): blocks of bw x bh, threshold T in steps of 0.5 %, type 0 bright
// pixels (above mean + mean x T / 200), 1 dark pixels (below mean - mean x T / 200); each such
// pixel's bit is set in `map` (rows of map_pitch bytes, bit x % 8 of byte x / 8). The pixels it
// found beyond their limits, or -1 for a bad request.
int fpn_badpixel_kernel(const UH *raw, UW pitch, UW start, UW width, UW height, UW bw, UW bh, UW threshold, int type,
                        UB *map, UW map_pitch);
}

// The bad-pixel calibration request (the command line's 13 words, the name, the from-card flag)
// and the bad-column one.
struct fpn_badpixel_req {
    W page, buffer, mode, type, frames, threshold, agc_db, shutter_index, block_w, block_h, new_map, dump, max_bad;
    char name[32];
    W from_raw;
};
struct fpn_badcolumn_req {
    W page, mode, frames, clip, threshold, agc_db, shutter_index, reset;
};

extern "C" {
// The bad pixels of one page found from the request's frames into the buffer's first (first != 0)
// or second map and stored with fpn_save: their number, or a negative error with the reply.
int fpn_badpixel_detect(const fpn_badpixel_req *req, int first, char *reply);
// The bad columns of live frames listed in the page's bad-column record: their number, or -1.
int fpn_badcolumn_detect(const fpn_badcolumn_req *req);
// The window of an FPN mode (0, or -1 when the sensor reports none), a valid page's size and
// type (0, or -1), two-map mode, and the site image the application works on.
int fpn_mode_geometry(W mode, fpn_geometry *g);
int fpn_page_info(int page, UW *size, UW *type);
int fpn_two_map(void);
UB *fpn_site_image(void);
}

// The FPN start-up task ("FPN task"): created once, it loads and inits the FPN site, refreshes the
// correction, posts the maps-loaded message and ends.
extern "C" {
int calib_fpn_task_start(void);
void calib_fpn_task(INT);
void calib_fpn_task_stop(void);
}
