// Digital-effect batches (IDSP jobs run on the preview pipeline as one unit, with callbacks
// before each stage) and video overlay blending (overlay areas stamped into the encoded or
// previewed pictures through the DSP's OSD blend, after checking that they fit the picture).
#pragma once

#include <stdint.h>

#include <itron.h>

// Stage codes and record lengths.
constexpr UW DE_STAGE_R2Y = 0xc0000001u, DE_STAGE_Y2Y = 0xc0000002u, DE_STAGE_BLEND = 0xc0000003u;
constexpr UW DE_STAGE_NOJOB_FIRST = 0xc0000004u, DE_STAGE_NOJOB_LAST = 0xc0000006u;
constexpr unsigned DE_STAGE_LEN = 128, DE_BLEND_STAGE_LEN = 256;
constexpr UW DE_MAX_OUT_WIDTH = 1920;
constexpr UW SIMG_DE_FLUSH_BATCH = 0xb6001081u, SIMG_DE_PROCESS_BATCH = 0xb6001082u;

// A picture buffer of a stage.
struct de_buf {
    UW y, uv;
    UH pitch, width, height;
    UB is_420, pad;
};
// Raw-to-YUV and YUV-to-YUV stages (128 bytes): the code, the pipeline (raw to YUV: 1 or 3),
// input and output, the optional crop window of the input (YUV to YUV, width 0: none), and the
// routing bytes at the end.
struct de_stage {
    UW code;
    UB pipeline, pad[3];
    de_buf in, out;
    UH crop_x, crop_y, crop_w, crop_h;
    UB reserved[DE_STAGE_LEN - 4 - 4 - 2 * sizeof(de_buf) - 8 - 3];
    UB routing[3];
};
static_assert(sizeof(de_stage) == DE_STAGE_LEN, "a stage record is 128 bytes");
// The blend stage (256 bytes): alpha, two inputs and the output.
struct de_blend_stage {
    UW code;
    de_buf alpha, in1, in2, out;
    UB reserved[DE_BLEND_STAGE_LEN - 4 - 4 * sizeof(de_buf) - 3];
    UB routing[3];
};
static_assert(sizeof(de_blend_stage) == DE_BLEND_STAGE_LEN, "a blend stage record is 256 bytes");

struct de_cb_arg {
    UW pipe;
    UB routing[3];
    UB pad;
};
typedef int (*de_callback)(const de_cb_arg *arg);

struct de_request {
    UW mode;         // 0 preview DE
    UB param[2];     // two 6-bit batch parameters
    UB stage_count;
    UB double_buf;   // 0: always buffer 0
    de_callback preproc, postproc;
    const UB *stages;
};

// The IAV calls of a batch (the driver's by default).
struct de_iav_ops {
    int (*slot_state)(UB index);
    int (*flush)(int pipe);
    int (*r2y)(const void *job);
    int (*y2y)(const void *job);
    int (*blend)(const void *job);
    int (*setup)(UW word);
    int (*osd_blend)(const void *block);
};
void rec_de_set_iav(const de_iav_ops *ops);   // null: the driver's

int rec_de(UW pipe, const de_request *req);
int rec_de_get_stage(const UB *list, unsigned index, UW *code, const UB **record);
int rec_de_gen_dsp_desc(const UB *stage);
// The DE set-up word kept for the preview set-up when the double-buffer switch is off.
UW rec_de_pending_setup(void);

// --- overlay -----------------------------------------------------------------------------------
// An overlay block is the OSD blend request (80 bytes, as set_osd_blend_info takes it) with its
// three areas; these are their byte offsets.
constexpr unsigned OSD_BLOCK_SIZE = 80;
struct osd_area_at {
    UB enable, width, pitch, height, x, y;   // offsets of the area's fields (pitch 0xff: the width)
};
constexpr osd_area_at OSD_AREAS[3] = {
    {2, 20, 0xff, 24, 26, 28},
    {32, 34, 36, 38, 40, 42},
    {56, 58, 60, 62, 64, 66},
};

constexpr unsigned OB_MAX_AREAS = 8;
struct rec_overlay_request {
    UB kind;         // 1 encode, 2 preview, 3 both
    UB count;
    UB enable[OB_MAX_AREAS];
    UH width, height;   // the target picture
    UB *block[OB_MAX_AREAS];
};

constexpr unsigned OB_MAX_PENDING = 8;
struct rec_ob_pending {
    UB mode;       // 1 main stream, 2 second stream, 3..5 the preview or still sizes of the set
    UB issued;
    UB pad[2];
    UB *block;
};
struct rec_ob_set {
    UB busy;
    UB count;
    UB pad[2];
    UH width[5], height[5];   // main, second stream, three preview or still sizes
    rec_ob_pending pending[OB_MAX_PENDING];
};

int dispatch_unissued_video_ob(rec_ob_set *set);
int rec_osd_blend(const rec_overlay_request *req);
// Kind 1 (encode) or 2 (preview): reports every enabled area that does not fit the target picture
// and clears its enable so that it is not blended; -1 for other kinds or an encode check with the
// overlay switch off, else 1.
int rec_osd_check_areas(UB kind, rec_overlay_request *req);
