// The photo pipe type: one JPEG picture (a photo, or the thumbnail or screennail stored in it)
// shown on the enabled outputs through the DSP's JPEG decoder. This header gives the pipe
// controller: its record and states, the transitions between idle and play, the pipe and
// function command codes, the decoder buffer, the output-change bookkeeping and still capture.
#pragma once

#include <stdint.h>

#include "itron.h"

struct plyr_pipe_ops;

// Pipe commands (the flow-control manager delivers them to the pipe handler).
enum : UW {
    PLYR_PHOTO_OPEN = 0xc000142eu,         // plyr_photo_open_req (the sender's pool blocks)
    PLYR_PHOTO_ZOOM = 0xc000142fu,         // (dx << 16 | dy), zoom
    PLYR_PHOTO_CROSS = 0xc0001430u,        // steps, duration
    PLYR_PHOTO_CROSS_OFF = 0xc0001431u,
    PLYR_PHOTO_ROTATE = 0xc0001432u,       // option word
    PLYR_PHOTO_STOP = 0xc0001433u,
    PLYR_PHOTO_OPEN_AT = 0xc0001438u,      // plyr_photo_open_req + a request: open at a position, or zoom fly
    PLYR_PHOTO_FILTER = 0xc0001442u,       // word a, word b, offset (x low, y high)
    PLYR_PHOTO_FILTER_TABLES = 0xc0001443u,  // table 1, table 2 (null keeps one)
    PLYR_PHOTO_SHOW_BG = 0xc0001447u,
};

// The open request as the application library sends it (24 bytes; 28 with the fly-in request of
// 0xc0001438), a block of the player's message pool with the path in another; the pipe copies
// what it needs and gives both blocks back.
struct plyr_photo_open_req {
    UW path;          // const char *, at most 63 characters
    UW option;        // bits 12-15 user rotation, 24-27 picture choice, 28-31 output 1's rotation
    UW stream;        // the stream record the picture is read through (0: the file stream)
    UW stream_id;
    UW demux;         // the demuxer module id the application found
    UW media;         // the media type (2: image)
};
static_assert(sizeof(plyr_photo_open_req) == 24);

// Function commands (answered in the caller's task).
enum : UW {
    PLYR_PHOTO_FUNC_WAIT_VOUT_RESET = 0xc0001200u,
    PLYR_PHOTO_FUNC_REDRAW = 0xc0001202u,
    PLYR_PHOTO_FUNC_WORD_1 = 0xc0001204u,
    PLYR_PHOTO_FUNC_PIPE_STATE = 0xc0001208u,
    PLYR_PHOTO_FUNC_PHOTO_STATE = 0xc0001209u,
    PLYR_PHOTO_FUNC_PIP = 0xc000120du,
    PLYR_PHOTO_FUNC_WORD_2 = 0xc000120eu,
    PLYR_PHOTO_FUNC_PIC_INFO = 0xc000120fu,   // out: plyr_photo_info
    PLYR_PHOTO_FUNC_PP_REGISTER = 0xc0001212u,
    PLYR_PHOTO_FUNC_PP_ENABLE = 0xc0001213u,
    PLYR_PHOTO_FUNC_PP_DISABLE = 0xc0001214u,
    PLYR_PHOTO_FUNC_STOP_OPEN = 0xc0001217u,
    PLYR_PHOTO_FUNC_BUF_LIMITS = 0xc000121cu,   // {max, reserved, extra flag}
    PLYR_PHOTO_FUNC_ONOFF_INVALID = 0xc000121du,
    PLYR_PHOTO_FUNC_CHANGE_INVALID = 0xc000121eu,
    PLYR_PHOTO_FUNC_STILL_ENTER = 0xc0001220u,
    PLYR_PHOTO_FUNC_STILL_LEAVE = 0xc0001221u,
    PLYR_PHOTO_FUNC_SCRNAIL = 0xc0001222u,      // out: plyr_photo_scrnail
    PLYR_PHOTO_FUNC_BORDER = 0xc0001223u,       // (on << 24) | (colour << 16) | (third << 8) | width
    PLYR_PHOTO_FUNC_NOP_24 = 0xc0001224u,
    PLYR_PHOTO_FUNC_NOP_25 = 0xc0001225u,
    PLYR_PHOTO_FUNC_OUT_WIN = 0xc0001226u,      // (output << 28) | (width << 12) | height
    PLYR_PHOTO_FUNC_NOP_27 = 0xc0001227u,
    PLYR_PHOTO_FUNC_NOP_28 = 0xc0001228u,
    PLYR_PHOTO_FUNC_SWITCHES = 0xc0001229u,
    PLYR_PHOTO_FUNC_SCALING = 0xc000122au,
    PLYR_PHOTO_FUNC_GRID = 0xc000122bu,         // {count, (rows << 16) | columns, cell table}
    PLYR_PHOTO_FUNC_PIP_BUF = 0xc0001239u,      // {output, plyr_photo_yuv *}
    PLYR_PHOTO_FUNC_CROP = 0xc000123au,         // {output flag, x, y, size}
    PLYR_PHOTO_FUNC_BYTES = 0xc000123du,        // {byte, byte}
    PLYR_PHOTO_FUNC_VOUT_CHANGED = 0xc0001247u,
    PLYR_PHOTO_FUNC_ONOFF_CHANGED = 0xc0001249u,
};

// Messages the photo pipe posts (two zero parameters).
enum : UW {
    PLYR_PHOTO_MSG_STATE = 0xc0000000u,   // + the pipe state, after a transition
    PLYR_PHOTO_MSG_SHOWN = 0xc000000au,
    PLYR_PHOTO_MSG_OPEN_FAILED = 0xc000000bu,
    PLYR_PHOTO_MSG_ZOOMED = 0xc000000cu,
    PLYR_PHOTO_MSG_PIP_DONE = 0xc000000du,
    PLYR_PHOTO_MSG_UNSUPPORTED = 0xc0000010u,
    PLYR_PHOTO_MSG_FLY_DONE = 0xc0000011u,
};

// Photo states.
enum : W {
    PLYR_PS_IDLE = 0,
    PLYR_PS_READY = 1,
    PLYR_PS_OPENING = 2,
    PLYR_PS_OPEN_FAILED = 3,
    PLYR_PS_DECODED = 4,
    PLYR_PS_UNSUPPORTED = 5,
    PLYR_PS_ZOOMING = 6,
    PLYR_PS_ROTATING = 7,
    PLYR_PS_STILL_CAPTURE = 8,
};

constexpr UW PLYR_PHOTO_MAX_BITS = 0xfffff0u;
constexpr UW PLYR_PHOTO_RESERVED = 0x80000u;
constexpr UW PLYR_PHOTO_EXTRA_RESERVE = 0xc0000u;
constexpr UW PLYR_PHOTO_DESC_SIZE = 1024;
constexpr int PLYR_PHOTO_PP_SLOTS = 5;
constexpr int PLYR_PHOTO_FILTER_T1 = 589, PLYR_PHOTO_FILTER_T2 = 608;

// One YUV 4:2:0 picture: a luma plane and an interleaved chroma plane of the same pitch.
struct plyr_photo_yuv {
    UW luma, chroma;
    UW pitch, width, height;
};

// What a post-processing callback receives: the decoded picture on both outputs and the source.
struct plyr_photo_pp_rec {
    plyr_photo_yuv out[2];
    UW source;
};
typedef int (*plyr_photo_pp_fn)(const plyr_photo_pp_rec *rec);
// A registered post-processing record (0xc0001212 takes its address; the caller keeps it): the
// callback, then two words of the caller's (an id and a kind) that the pipe does not read.
struct plyr_photo_pp_impl {
    plyr_photo_pp_fn fn;
    UW id, kind;
};

// The picture information (32 bytes).
struct plyr_photo_info {
    UW width, height;      // of the chosen picture
    W cx, cy;              // pan centre, picture pixels
    UW zoom;               // percent, 100: the whole picture fits
    UW exif_orientation;
    UW rotation;           // effective rotation code 0-4
    UW choice;             // bits 24-27 of the option word
};
static_assert(sizeof(plyr_photo_info) == 32);

// The screennail geometry of a still capture: the picture fitted into its frame.
struct plyr_photo_scrnail {
    UW frame_w, frame_h;
    UW x, y, w, h;          // where the picture lands in the frame
    UW fill_u, fill_v;      // the two values 128
    plyr_photo_info info;
    UW limit;               // 0: no limit
};

// Per output: enabled flag and the window record handed to the display layer.
struct plyr_photo_win {
    UW rotation;
    UW pic_w, pic_h;        // displayed picture size
    UW win_w, win_h;        // output window size
    W off_x, off_y;
};

struct plyr_photo_ctrl {
    W pipe_id;
    UB pipe_state;          // 0 idle, 1 play (flag bit 0)
    W photo_state;          // flag bit 6
    UB vout_changed;        // the outputs' set-up is no longer valid
    UB vout_reset;
    UB stop_open;           // an open under way is to end as unsupported
    // Decoder buffer.
    UW max_bits, reserved;
    UB extra_reserve;
    W iav_obj;              // -1: none
    UW iav_size, desc_size;
    // Open request: the path, the option word, the stream record the picture is read through
    // (0: the file stream) and the request's stream id and demuxer module id.
    char path[64];
    UW option, stream_rec, req_words[2];
    // The picture.
    plyr_photo_info pic;
    UB vout_enable[2];
    plyr_photo_win win[2];
    UB freeze;              // 0 free, 1 frozen for a pass, 2 frozen showing the picture
    UB pip;
    plyr_photo_yuv pip_buf[2];
    const plyr_photo_pp_impl *pp_impl[PLYR_PHOTO_PP_SLOTS];
    UB pp_on[PLYR_PHOTO_PP_SLOTS];
    // Cross effect.
    UW cross_steps, cross_frames, cross_step, cross_ms;
    // Custom filter.
    UB filter_on;
    UH filter_a, filter_b;
    H filter_dx, filter_dy;
    H filter_t1[PLYR_PHOTO_FILTER_T1];
    H filter_t2[PLYR_PHOTO_FILTER_T2];
    // Border: on, palette colour index, third byte, width (0: automatic).
    UB border_on, border_colour, border_third, border_width;
    // Grid.
    UB grid_count, grid_index;
    UH grid_rows, grid_cols;
    const UB *grid_cells;
    UB scaling;
    UB switch_a, switch_b;          // 0xc0001229
    UB set_byte[2];                 // 0xc000123d
    UW word_1, word_2;              // 0xc0001204, 0xc000120e
    UW crop[2][3];                  // 0xc000123a: x, y, size per output
    UW scrnail_w, scrnail_h;
    // The picture's bytes in the decode object's ring (first and last).
    UW bits_start, bits_end;
    // Where the picture-in-picture pass put the picture in each output's buffers: x, y, w, h.
    UW pip_place[2][4];
};

extern plyr_photo_ctrl *G_plyr_photo;
extern const plyr_pipe_ops plyr_photo_pipe_ops;

int plyr_photo_ctrl_init(plyr_photo_ctrl *p);
void plyr_photo_ctrl_stm(UW id, UW param, plyr_photo_ctrl *p);
int plyr_photo_state_func(UW cmd, UW param, plyr_photo_ctrl *p);
int plyr_photo_set_state(plyr_photo_ctrl *p, W state);
W plyr_photo_get_state(plyr_photo_ctrl *p);

// The decoder buffer size from the largest free block: 0 when the reserves leave nothing.
UW plyr_photo_iav_size(uint64_t free_block, const plyr_photo_ctrl *p);
// The screennail geometry of a picture of w x h.
void plyr_photo_scrnail_geometry(UW w, UW h, plyr_photo_scrnail *out);
