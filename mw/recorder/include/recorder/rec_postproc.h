// The still pipes' post-processing registry: functions a caller registers on a pipe once (raw
// capture's hooks, the calibration's handlers, the photo library's dump handlers) and enables or
// disables per capture; the pipe calls the enabled ones with the picture record of a raw or YUV
// picture. One registry per recorder instance (the photo recorder's and the AV recorder's).
//
// 0xba00108e (pipe, rec_postproc_reg *): the recorder copies the function and its kind word and
// answers the identifier (0 .. REC_POSTPROC_MAX - 1), or -1 ("mw_postproc_register: impl ==
// NULL.", "mw_postproc_register[<pipe>]: too many postproc functions."). The record need not
// outlive the call. Register once per pipe and keep the identifier.
// 0xba00108f (pipe, rec_postproc_enable *): {identifier, mode, kind}; mode 2 raw, 4 raw after the
// raw 3A (runs after the plain raw ones), 1 YUV, 0 disabled (in every table). The kind word is the
// caller's, kept with the function.
#pragma once

#include <itron.h>

constexpr UW REC_CMD_POSTPROC_REGISTER = 0xba00108eu;
constexpr UW REC_CMD_POSTPROC_ENABLE = 0xba00108fu;

constexpr UW REC_POSTPROC_MAX = 16;    // registered functions per pipe
constexpr UW REC_POSTPROC_SLOTS = 4;   // enabled ones per kind (raw, YUV)
constexpr UB REC_POSTPROC_EMPTY = 0xff;

// Modes of the enable record (and the kinds the pipe runs).
constexpr UW POSTPROC_OFF = 0, POSTPROC_YUV = 1, POSTPROC_RAW = 2, POSTPROC_RAW_AFTER_3A = 4;

typedef int (*rec_postproc_fn)(UW picture_record, UW current_picture);

struct rec_postproc_reg {
    rec_postproc_fn fn;
    UW kind;
};
struct rec_postproc_enable {
    W id;
    UW mode;
    UW kind;
};

struct rec_postproc_table {
    rec_postproc_fn fn[REC_POSTPROC_MAX];
    UW kind[REC_POSTPROC_MAX];
    UB raw_slot[REC_POSTPROC_SLOTS], yuv_slot[REC_POSTPROC_SLOTS];   // identifiers, EMPTY when free
    UB raw_late[REC_POSTPROC_SLOTS];                                 // 1: after the raw 3A
};

// Empties the registry (an instance's creation).
void rec_postproc_clear(rec_postproc_table &t);
// 0xba00108e and 0xba00108f on one registry; who names the pipe in the messages ("PHOTO", "AV");
// busy: a snapshot is in progress (enabling is refused).
int rec_postproc_register(rec_postproc_table &t, UW param, const char *who);
int rec_postproc_set(rec_postproc_table &t, UW param, bool busy);
// Whether a function of the kind (POSTPROC_RAW or POSTPROC_YUV) is enabled.
bool rec_postproc_any(const rec_postproc_table &t, UW kind);
// Calls the enabled functions of a kind in slot order (the raw ones after the raw 3A last) with
// the picture record and the current picture: 0, or the first non-zero result.
int rec_postproc_run(const rec_postproc_table &t, UW kind, UW record, UW current);

// The picture record the pipes hand their raw and YUV functions (PHOTO_PIC_RECORD bytes, the
// photo recorder's own block has the same layout): the pictures' buffer addresses, the current
// picture's index, its geometry and packing code, the YUV picture's planes and geometry, the rest
// zero.
struct rec_postproc_picture {
    UW pic_table[32];
    UW cur_pic;
    UH pitch, width, height, code;
    UW y, uv;
    UH y_pitch, y_width, y_height, y_pad;
    UB rest[1080 - 156];
};
static_assert(sizeof(rec_postproc_picture) == 1080, "one picture record for every pipe");

// A buffer for `count` raws of the sensor's present window (VIN channel `vin`), for a capture
// whose raw functions read the raws: DSP memory below the DSP's two preview A pictures, which the
// DSP goes on making during a capture. 0 with the buffer's base, pitch (one raw row), one raw's
// size and the window's width and height; -1 when there is no window or no memory.
struct rec_postproc_raw_buf {
    UW base, pitch, size;
    UH width, height;
};
int rec_postproc_raw_buffer(UW vin, UW count, rec_postproc_raw_buf *out);
