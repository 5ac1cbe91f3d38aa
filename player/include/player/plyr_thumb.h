// The thumbnail player: the player pipe type that shows pages of thumbnails on the DSP's
// multi-scene decoder, keeps the table of thumbnail slots (file names and display parameters of
// the multi-scene slot buffers), queues motion pages and shows them frame by frame from the slot
// buffers with the "Player thumb motion task". The application reaches it through
// VQP_player_cmd with the codes below on the thumbnail pipe's id; the records are what callers
// pass, so their layout is part of the interface.
#pragma once

#include "itron.h"

struct plyr_pipe_ops;

// Function commands (answered in the caller's task; parameter: a pointer to the caller's record
// unless said otherwise).
enum : UW {
    PLYR_THM_WAIT_VOUT_RESET = 0xc0001200u,
    PLYR_THM_DECODE_STATE = 0xc0001208u,     // 0 idle, 2 multi-scene decode
    PLYR_THM_PIPE_STATE = 0xc0001209u,       // PLYR_THM_PS_*
    PLYR_THM_COLOR_MATRIX = 0xc0001215u,     // {flag, 9 matrix values (1/1024), 3 offsets}
    PLYR_THM_FORCE_STOP_IMG = 0xc0001216u,   // plyr_thumb_image
    PLYR_THM_MOTION_PAGE_FLAG = 0xc0001217u, // value: -1 clears, other values set
    PLYR_THM_OPEN_FAIL_IMG = 0xc0001218u,    // plyr_thumb_image
    PLYR_THM_DEC_BUF_LIMITS = 0xc000121cu,   // plyr_thumb_buf_limits
    PLYR_THM_LAYER_BEFORE = 0xc000121du,     // channel
    PLYR_THM_VOUT_BEFORE = 0xc000121eu,      // channel | reason << 16
    PLYR_THM_QUEUE_PAGE_1 = 0xc000122eu,     // plyr_thumb_page_hdr: one rectangle for both outputs
    PLYR_THM_REMOVE_SLOT = 0xc000122fu,      // value: buffer type << 24 | index (255: every slot of the type)
    PLYR_THM_ADD_SLOT = 0xc0001230u,         // plyr_thumb_add_req: the index within its type, or -1
    PLYR_THM_CLEAR_SLOT = 0xc0001232u,       // value (below)
    PLYR_THM_SLOT_RATIO = 0xc0001234u,       // {slot, ratio}
    PLYR_THM_QUEUE_PAGE_2 = 0xc0001235u,     // plyr_thumb_page_hdr: both outputs described
    PLYR_THM_SLOT_CONFIG = 0xc000123au,      // plyr_thumb_slot_cfg
    PLYR_THM_DEC_COUNTER = 0xc000123cu,      // UW *: the decoder's picture counter
    PLYR_THM_BUF_INFO = 0xc000123fu,         // UW[9]: the slot buffers (plyr_thumb_buf_info)
    PLYR_THM_COLOR_BYTES = 0xc0001240u,      // UB[3]: Y, U, V of the page background
    PLYR_THM_COPY_SLOT = 0xc0001241u,        // {dst type, dst index, src type, src index}
    PLYR_THM_EFFECT = 0xc0001242u,           // plyr_thumb_effect_req
    PLYR_THM_STAGES_2 = 0xc0001243u,         // plyr_thumb_de_req
    PLYR_THM_IMAGE_EFFECT = 0xc0001244u,     // plyr_thumb_effect_req
    PLYR_THM_STAGES = 0xc0001245u,           // plyr_thumb_de_req
    PLYR_THM_MARK_SLOT = 0xc0001246u,        // {type, index, -, flags, picture mode, ratio}
    PLYR_THM_VOUT_AFTER = 0xc0001247u,
    PLYR_THM_LAYER_AFTER = 0xc0001249u,
};

// Flow-control messages (queued to the "Player FLOW CTRL Manager"; add PLYR_CODE_WAIT to wait).
enum : UW {
    PLYR_THM_OPEN = 0xc000142du,          // a pool block of 8 words (plyr_thumb_open_req)
    PLYR_THM_STOP = 0xc0001435u,
    PLYR_THM_FRAME_TIME = 0xc0001436u,    // value: ms into the movie of the next open
    PLYR_THM_MOTION_START = 0xc0001439u,
    PLYR_THM_PRELOAD = 0xc000143au,
    PLYR_THM_BLEND = 0xc0001444u,
    PLYR_THM_RESCALE = 0xc0001445u,
    PLYR_THM_SLICE_PRELOAD = 0xc0001446u,
    PLYR_THM_SHOW_BG = 0xc0001447u,
    PLYR_THM_PRELOAD_2 = 0xc0001448u,
    PLYR_THM_REINIT = 0xc0001449u,
    // Only as a message posted to the manager's queue: VQP_player_cmd routes this code (a pipe
    // function by its bit 9) to PLYR_THM_STAGES_2. Its parameter is the address of a byte that
    // receives the DSP's decode state with its nibbles swapped.
    PLYR_THM_STATUS_SWAP = 0xc0001243u,
};

// Set and get parameters (the player component's set and get with the pipe id).
enum : UW {
    PLYR_THM_PARAM_DECODE_MODE = 0xc0002106u,
    PLYR_THM_PARAM_PACING = 0xc0002108u,
    PLYR_THM_PARAM_MOTION_MODE = 0xc0002109u,
    PLYR_THM_PARAM_COORD = 0xc000210au,   // nonzero: motion windows in pixels
};

// Messages posted to the Message Manager.
enum : UW {
    PLYR_THM_MSG_STATE = 0xc0000000u,        // + decode state
    PLYR_THM_MSG_SHOWN = 0xc0000008u,
    PLYR_THM_MSG_FAILED = 0xc0000009u,
    PLYR_THM_MSG_PAGE_STEP = 0xc0000012u,
    PLYR_THM_MSG_LOADED = 0xc0000013u,
    PLYR_THM_MSG_BLENDED = 0xc0000014u,
};

// Pipeline states.
enum : W {
    PLYR_THM_PS_NONE = 0,
    PLYR_THM_PS_STOPPED = 1,
    PLYR_THM_PS_OPENING = 2,
    PLYR_THM_PS_SHOWN = 3,
    PLYR_THM_PS_OPEN_FAILED = 4,
};

// Display step results.
enum : int {
    PLYR_THM_STEP_EMPTY = 255,
    PLYR_THM_STEP_VOUT_CHANGE = 254,
    PLYR_THM_STEP_GROUP_OPEN = 253,
    PLYR_THM_STEP_SKIPPED = -1,
};

constexpr int PLYR_THM_PAGE_PICS = 20;
constexpr int PLYR_THM_RING = 20;          // holds 19 pages
constexpr int PLYR_THM_PAGE_ENTRIES = 20;
constexpr int PLYR_THM_KEYS = 5;
constexpr int PLYR_THM_LAYERS = 6;
constexpr int PLYR_THM_GROUPS = 10;
constexpr UW PLYR_THM_SLOT_LAST = 0x2000000u;   // PLYR_THM_CLEAR_SLOT: the last slot
constexpr UW PLYR_THM_SLOT_TYPE1 = 0x1000000u;  // PLYR_THM_CLEAR_SLOT: | a type-1 index

// A blend request (PLYR_THM_BLEND's pool block): entries of two NV12 inputs mixed into an output
// through a table of one alpha byte per luma pixel (an address, never a plain alpha value).
constexpr int PLYR_THM_BLEND_MAX = 5;
struct plyr_thumb_blend_entry {
    UW src1, src2, target, alpha;
    UH width, height, pitch, spare;
};
struct plyr_thumb_blend_req {
    UW count;
    plyr_thumb_blend_entry entry[PLYR_THM_BLEND_MAX];
};
// A rescale request (PLYR_THM_RESCALE's pool block of 8 words): NV12 source and target, each
// its luma and chroma addresses, pitch and size word (width bits 0-15, format bits 16-17,
// height bits 18-31).
struct plyr_thumb_rescale_req {
    UW src_y, src_uv, src_pitch, src_size;
    UW dst_y, dst_uv, dst_pitch, dst_size;
};
static_assert(sizeof(plyr_thumb_rescale_req) == 32);

// A picture effect: type 0 turns the decoded-picture adjustment on (param 1) or off (0); type 1
// applies a colour correction with the two tables at param ({input table, 3D table}).
enum : UW { PLYR_THM_FX_ADJUST = 0, PLYR_THM_FX_COLOR = 1 };
struct plyr_thumb_effect_req {
    UW type, param;
};
// A chain of decoded-picture stages: `count` stage records back to back at `stages`, each
// starting with its code; `stage_cb` is called with each stage record before the stage runs.
enum : UW { PLYR_THM_STAGE_R2Y = 0xc0000001u, PLYR_THM_STAGE_RESCALE = 0xc0000002u, PLYR_THM_STAGE_BLEND = 0xc0000003u };
constexpr UW PLYR_THM_STAGE_LEN = 128, PLYR_THM_BLEND_STAGE_LEN = 256;
typedef int (*plyr_thumb_stage_cb)(const void *stage);
struct plyr_thumb_de_req {
    UW mode, param, count;
    plyr_thumb_stage_cb stage_cb;
    plyr_thumb_stage_cb done_cb;
    const UB *stages;
};
// A picture of a stage: bits 0-1 of the flags hold the format inverted (3: NV12), the chroma
// address is 0 for an alpha plane.
struct plyr_thumb_stage_pic {
    UW flags, luma, chroma, pitch;
    UH x, y, w, h;
};
static_assert(sizeof(plyr_thumb_stage_pic) == 24);
// A blend stage (256 bytes): alpha plane, first and second source, target; then the filter kind.
struct plyr_thumb_blend_stage {
    UW code, one_a, one_b;
    plyr_thumb_stage_pic pic[4];
    UB filter, flag1, last;
};
static_assert(sizeof(plyr_thumb_blend_stage) <= PLYR_THM_BLEND_STAGE_LEN);
// A rescale stage (128 bytes): source and target; with crop 1 the source window crop_win
// {x, y, width, height} is what is rescaled.
struct plyr_thumb_rescale_stage {
    UW code, one_a, one_b;
    plyr_thumb_stage_pic pic[2];
    UB crop, pad;
    UH crop_win[4];
};
static_assert(sizeof(plyr_thumb_rescale_stage) <= PLYR_THM_STAGE_LEN);

// PLYR_THM_BUF_INFO: where the DSP keeps the slot buffers, per buffer type 0, 1 and 2 (the last
// slot): the ARM address of the first buffer's luma, its pitch and its height. A buffer holds
// pitch x height x 2 bytes (the chroma plane starts pitch x height bytes after the luma), the
// buffers of a type lie back to back; a type without buffers reads 0.
struct plyr_thumb_buf_info {
    UW base, pitch, height;
};
constexpr int PLYR_THM_BUF_TYPES = 3;
static_assert(sizeof(plyr_thumb_buf_info) * PLYR_THM_BUF_TYPES == 9 * sizeof(UW));
// The slot table's counts and sizes of buffer type 0 or 1 as the thumbnail player uses them
// (-1 for another type).
int plyr_thumb_slot_geometry(UW type, UW *count, UW *width, UW *height);

// A substitute image.
struct plyr_thumb_image {
    const char *name;
    W module_id;
};

// The decoder-buffer limits.
struct plyr_thumb_buf_limits {
    UW max_size;
    UW reserve1;   // nonzero: reserve 0xc0000 bytes
    UW reserve2;   // likewise
    UW fixed_reserve;
};

// The slot parameter record (56 bytes).
struct plyr_thumb_param {
    UW flags;        // rotation code in bits 12-15
    UW file_id;      // the file's identity: a change asks for a new decode
    W pic_mode;      // 0 thumbnail, 3 screen-nail, 5 movie default frame, other the main picture
    UW stream1, stream2;
    W playlist_id;
    W module_id;
    W kind;          // 1 movie, 2 JPEG
    W ratio;         // display aspect ratio, width / height in thousandths
    UH x, y, w, h;   // the picture inside the slot buffer
    UB interlace;
    UB multi;
    UB pic_index;
    UB spare;
    UH crop_x, crop_y, crop_w, crop_h;   // used when width and height are nonzero
};
static_assert(sizeof(plyr_thumb_param) == 56);

// PLYR_THM_ADD_SLOT: buffer type 0 (small), 1 (large) or 2 (the last slot); an id with all the
// id-mask bits set asks for a free slot.
struct plyr_thumb_add_req {
    UB type;
    UB spare[3];
    UW id;
    char name[64];
    plyr_thumb_param param;
};

// PLYR_THM_SLOT_CONFIG: the counts and sizes of one buffer type.
struct plyr_thumb_slot_cfg {
    UB type;
    UB spare[3];
    UW count;
    UW width, height;
};

// A motion page: the header (24 bytes) and its entries (232 bytes each).
struct plyr_thumb_key {
    W win[2][4];    // channel 0 and channel 1: x, y, width, height (1/10000 or pixels)
    UB alpha;
    UB decode;      // nonzero: decode the picture again
    UB layer;       // 0-5 drawing order; other values are never drawn
    UB spare;
    UH crop[4];
};
static_assert(sizeof(plyr_thumb_key) == 44);

struct plyr_thumb_entry {
    UB type;        // slot buffer type 0, 1 or 2
    UB spare[3];
    UW slot_id;
    plyr_thumb_key key[PLYR_THM_KEYS];
    UW file_id;
};
static_assert(sizeof(plyr_thumb_entry) == 232);

struct plyr_thumb_page_hdr {
    UB type;          // 1 opens a display group, 0 closes it
    UB entries;       // 1 to 20
    UB keys;          // 1 to 5
    UB keep;          // nonzero: keep windows wholly outside the output
    UW entries_addr;  // plyr_thumb_entry[entries]
    UH rotation;
    UH pass;
    UW extra1, extra2;
    UB extra_types;
    UB spare[3];
};
static_assert(sizeof(plyr_thumb_page_hdr) == 24);

// The thumbnail pipe type, registered with the player core (PLYR_CMD_REGISTER_TYPE).
extern const plyr_pipe_ops plyr_thumb_pipe_ops;

// One display step of the motion thumbnails (the motion task runs it once per frame): one key
// frame of the head page. Answers a PLYR_THM_STEP_* value or 0.
int plyr_thumb_motion_step(void);
