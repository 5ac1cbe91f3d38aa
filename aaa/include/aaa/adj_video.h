// The per-frame video adjustment's context and its application: the image-adjust task writes a
// channel's record and then raises its update flag (release), the image-algorithm task sends
// each raised record to the channel's IDSP path (acquire) and lowers the flag after the send, so
// a record is never sent half written and never twice for one change. A path whose IDSP batch
// group cannot take commands keeps its flags for the next frame. The colour side of the
// per-frame step (black level, luma offset and chroma gain, gamma, the 3-D colour table or
// matrix by colour temperature, chroma scale, anti-aliasing, gbgr, local exposure) fills it.
#pragma once

#include <itron.h>

#include "aaa/adj_color.h"

#ifdef __cplusplus
extern "C" {
#endif

// The records in the order they are sent, with their sizes.
enum adj_rec_id {
    ADJ_REC_BLACK_LEVEL,     // 4 x s16
    ADJ_REC_COLOR,           // 24: the RGB-to-YUV record (sent through the colour controls)
    ADJ_REC_TONE,            // 1540: the tone curve (sent through the colour controls)
    ADJ_REC_LOCAL_EXPOSURE,  // 518
    ADJ_REC_CHROMA_SCALE,    // 258
    ADJ_REC_ANTI_ALIASING,   // 1
    ADJ_REC_CC_3D,           // 8: the colour-correction request naming the channel's 3-D table
    ADJ_REC_BAD_PIXEL,       // 4
    ADJ_REC_CHROMA_MEDIAN,   // 8
    ADJ_REC_CFA_NOISE,       // 36
    ADJ_REC_MCTF,            // 148, per frame only
    ADJ_REC_DEMOSAIC,        // 10
    ADJ_REC_DIRECTIONAL,     // 56
    ADJ_REC_CHROMA_FILTER,   // 18, per frame only
    ADJ_REC_SPATIAL,         // 26
    ADJ_REC_CORING,          // 256
    ADJ_REC_RETAIN,          // 1
    ADJ_REC_MAX_CHANGE,      // 2
    ADJ_REC_FIR,             // 476
    ADJ_REC_LEVEL_MIN,       // 7
    ADJ_REC_LEVEL_ALL,       // 7
    ADJ_REC_GBGR,            // 6
    ADJ_REC_CC_MATRIX,       // 18: the colour matrix (kept for the colour step, never sent)
    ADJ_REC_HDR,             // 12: the tone (HDR) record, to the channel's path 0xb00
    ADJ_REC_COUNT
};
#define ADJ_REC_MAX_SIZE 1540u

void adj_video_reset(void);   // the context empty, every flag down, the stages at 0
// Stores a record of a channel and raises its flag; -1 for a bad channel, id or size.
int adj_video_set_record(UW ch, UW id, const void *rec, UW size);
int adj_video_get_record(UW ch, UW id, void *out, UW size);
UB adj_video_flag(UW ch, UW id);

// The check of a path's IDSP batch group: 0 free, -1, -2 or -3 busy (with the late-write switch
// on, the records then go to the path's late-write target). Null: always free.
typedef int (*adj_batch_check_fn)(UW path);
void adj_video_set_batch_check(adj_batch_check_fn fn);
void adj_video_set_late_write(UB on);
void adj_video_set_channels(UW n);   // 1 before it is set
UW adj_video_channels(void);         // the video inputs adjusted
// mode 0 per frame (only while the adjustment is enabled), 1 full. 0, or -1 when a busy path
// stopped the apply. The full apply empties the mode-change IDSP group first, sends each
// channel's tuned tone (unless the frame's adjustment flagged one) with the flagged records, and
// closes the group at the end (the mode switch's video set-up hands it to the DSP).
int adj_video_apply(UW mode);
// The 3A service's re-apply after a VIN change: the full apply.
int img_adj_reapply(UW flag);
// The image-adjustment control's commands (the image-algorithm core's forwarding target): the
// adjustment at VIN valid (IMG_CMD_ADJUST_SET with no record) runs the full apply; the sharpness
// level (0x062), the contrast (0x065, 0xdb2), brightness, saturation and hue (0xdb1, 0xdb3,
// 0xdb4) and the whole BCSH record (0xdb0, p1 the 8-byte record) of channel 0; the digital
// effect of channel 0 (0x068, 0xdb5); the table selection (0x06e: kind, out row byte or null);
// the still and video digital-effect control slots (0x0f8, 0x0fa: mixed mode, index); the end of
// a still adjustment (0xe04). The others are not served ("adjustment control not built (cmd
// 0x...)", -1).
int adj_ctrl_command(UW code, UW p1, UW p2);

// The colour side of a frame's adjustment for channel vin from the EV and NF indexes, the
// white-balance gains and the adjustment head. Zero gains print the "WB Gain Error" line and
// leave every record as it was. Returns 0 (-1 with zero gains or no head).
int adj_video_control(UW vin, UW ev_index, UW nf_index, UW r, UW g, UW b, const UB *head);
UB adj_video_stage(UW vin);
// The default local-exposure (518 bytes) and chroma-scale (258 bytes) records of default set
// def_set (0 or 1) that the ratio blends start from; null leaves one as it is. Both start
// disabled (enable byte 0), so until they are given those two steps send nothing.
int adj_video_set_defaults(UW def_set, const void *le, const void *chroma);
int adj_get_default_records(UW def_set, void *le, void *chroma);
// The ratio blends: the ratio stepped from current towards target (mode 0 by 7, 5, 3 or 1, other
// modes at once; gamma and local exposure then take their overrides), the curve (holding the
// default record's) blended between the low table (0), itself (128) and the high table (255);
// the chroma scale keeps the tables' tails of zeros. The ratio reached.
W adj_gamma_blend(UW mode, W target, W current, adj_tone_rec *t, const UB *high, const UB *low);
W adj_le_blend(UW mode, W target, W current, UB *curve256, const UB *high, const UB *low);
W adj_chroma_blend(UW mode, W target, W current, UB *curve128, const UB *high, const UB *low);
// The black level of a frame's request (only with the head's black-level control enabled).
int adj_black_level_control(UW vin, UW blc_index, UW nf_index, UW r, UW g, UW b, const UB *head);
// The channel's 3-D colour table as the colour step last built it (null before).
const UB *adj_video_lut(UW vin);

// The frame's adjustment request from the image-algorithm task (mode 1: for the image-adjust
// task). While a request is pending its record is not written, so the task never reads one half
// written; the task's step runs the pending one and then clears it. With an immediate count set
// the request runs at once (forced) and the count goes down.
typedef struct adj_video_req {
    UB vin, mode;
    UH blc_index, ev_index, nf_index;
    UW r, g, b;
    UH aux;
    const UB *table;
} adj_video_req;
int adj_video_request(const adj_video_req *req);
void adj_video_set_immediate(UW count);
// The immediate adjustment: a packed record with vin in its third byte, then the black-level,
// EV and NF indexes (u16), the three gains (u32, 4096 = 1.0) and aux (u16) at the places of the
// request record, and a pointer to a path byte; the table is the adjustment head. Applies the
// colour controls' records of every channel's path, resets the tables and runs the black level,
// the colour adjustment and the filter control at once. 0, or -1 without a record or table.
#define ADJ_RUN_VIN 2u
#define ADJ_RUN_BLC 3u
#define ADJ_RUN_EV 5u
#define ADJ_RUN_NF 7u
#define ADJ_RUN_GAINS 9u
#define ADJ_RUN_AUX 21u
#define ADJ_RUN_PATH 23u
#define ADJ_RUN_SIZE 27u
int adj_video_run(const UB *rec, const UB *table);
UB adj_video_pending(void);
// The image-adjust task on a VDSP event: 1 when it ran a request, else 0.
int adj_video_task_step(void);
H adj_video_gamma_ratio(UW vin);

// Offsets in the video adjustment head.
#define ADJ_HEAD_EV_ROWS 0x0u
#define ADJ_HEAD_ENABLE 0x2u
#define ADJ_HEAD_EV_TABLE 0x32u
#define ADJ_HEAD_NF_TABLE 0x4e2u
#define ADJ_HEAD_NF_ROWS 0x992u
#define ADJ_HEAD_GAMMA_HIGH 0x137eu
#define ADJ_HEAD_GAMMA_LOW 0x1982u
#define ADJ_HEAD_LE_HIGH 0x1f86u
#define ADJ_HEAD_LE_LOW 0x2186u
#define ADJ_HEAD_CHROMA_HIGH 0x2386u
#define ADJ_HEAD_CHROMA_LOW 0x2486u
enum { ADJ_EN_LUMA, ADJ_EN_CHROMA, ADJ_EN_SAT, ADJ_EN_GAMMA, ADJ_EN_LE, ADJ_EN_CHROMA_SCALE, ADJ_EN_AA, ADJ_EN_GBGR };

#ifdef __cplusplus
}
#endif
