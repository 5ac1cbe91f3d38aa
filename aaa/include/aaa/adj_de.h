// The digital effects: the effect of each channel loaded from the registered digital-effect
// tuning (its colour matrix, its tone curve), and the control slots the image pipeline asks to
// have re-sent to a path ("get_video_de_ctrl", "get_still_de_ctrl"), checked against their
// mixed-mode word.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    DIGITAL_NO_EFFECT, DIGITAL_ART, DIGITAL_SEPIA, DIGITAL_NEGATIVE, DIGITAL_BW, DIGITAL_VIVID, DIGITAL_70FILM,
    DIGITAL_PUNK, DIGITAL_POPART, DIGITAL_WEDDING, DIGITAL_PINHOLE, DIGITAL_EFFECTS = 14
};
#define DE_SECTION_RECORDS 8u        // the 62-byte records, one per effect
#define DE_SECTION_CURVES 0x5d8u     // six curves of 3 x 256 u16
#define DE_CURVE_SIZE 0x600u
#define DE_CURVES 6u
#define DE_RECORDS 24u               // the records up to the curves (0x5d8 = 8 + 24 x 62)
#define DE_PARAM_VERSION 0x10112400u // de_param_t's struct version

// The OV4689's digital-effect tuning into a de_param_t block of `size` bytes (at least the
// records and curves): every effect neutral with no colour-correction table of its own (the
// record's first u16 255) and no curve, except sepia (the luma kept, the chroma a fixed tint),
// black and white (the luma kept, no chroma) and negative (each row negated, the luma offset
// DE_NEGATIVE_Y); six unit curves.
#define DE_SEPIA_U (-16)
#define DE_SEPIA_V 20
#define DE_NEGATIVE_Y 223
void adj_de_tuning_ov4689(UB *block, UW size, UW param_version);

// The digital-effect tuning of video and of still: the registration's areas, which hold a table
// once their struct version word is set (null or a zero version: none registered).
void img_adj_set_de_sections(const UB *video, const UB *still);
void img_adj_de_reset(void);
// 0; -1 for a bad channel or effect, or no tuning. The effect's record (of the video section in
// video preview, else of the still section) gives the colour matrix, the curve and the
// sharpness and noise strengths.
int img_adj_apply_de_mode(UW ch, UW effect);
int img_adj_set_de_mode(UW ch, UW effect);
int img_adj_set_de_select(UW ch, UW value);
int img_adj_get_de(UW ch, UB *out);

// The control slots: six for video, three for still; each component {valid, record}.
enum {
    DE_C_WB_GAIN, DE_C_TONE, DE_C_RGB2YUV, DE_C_COLOR_CORRECTION, DE_C_BLACK_LEVEL, DE_C_BAD_PIXEL,
    DE_C_CHROMA_MEDIAN, DE_C_LOCAL_EXPOSURE, DE_C_CHROMA_SCALE, DE_C_ANTI_ALIASING, DE_C_CFA_NOISE, DE_C_DEMOSAIC,
    DE_C_MODE, DE_C_DIRECTIONAL, DE_C_SPATIAL, DE_C_CORING, DE_C_RETAIN, DE_C_MAX_CHANGE, DE_C_FIR, DE_C_LEVEL_MIN,
    DE_C_LEVEL_ALL, DE_C_EXTRA_A, DE_C_EXTRA_B, DE_COMPONENTS
};
#define DE_VIDEO_SLOTS 6u
#define DE_STILL_SLOTS 3u
// kind 0 video, 1 still. -1 for a bad slot, component or size.
int img_adj_de_slot_set(UW kind, UW index, UW component, const void *rec, UW size);
// mixed_mode: bits 0-3 mode, 8-11 theme, 16-23 path, 24-31 stage. 0, or -1 (the red message
// and the fallback pair sent).
int get_video_de_ctrl(UW mixed_mode, UW index);
int get_still_de_ctrl(UW mixed_mode, UW index);
#define IS2_Q_DE_FALLBACK 0xb6001081u
#define IS2_CMD_DE_FALLBACK 0xb6001082u

#ifdef __cplusplus
}
#endif
