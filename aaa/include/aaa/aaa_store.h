// The 3A control interface's store: the per-channel digital and white-balance gains, the video
// and still white-balance gains and exposures, the IDSP path identifiers and the frame-rate
// arithmetic, reached through the img_aaa_ operations. Channel-indexed operations take channel 0
// or 1; another channel uses channel 0 and prints "vin_num is error !". Multi-word records are
// copied under a short CPU lock (the console and the application copy them while the
// image-algorithm task writes); single fields are plain.
#pragma once

#include <itron.h>

#include "aaa/exp_index.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AAA_GAIN_ONE 4096u
#define AAA_DGAIN_MIN 0xe00u   // a channel digital gain below it is reset to 1.0

typedef struct aaa_wb_gain {
    UW r, g, b;
} aaa_wb_gain;


// The image modes of a path id's low nibble that the white-balance gains tell apart.
enum { AAA_MODE_VIDEO = 0, AAA_MODE_STILL_FIRST = 1, AAA_MODE_STILL_LAST = 4, AAA_MODE_PIV = 8 };

void img_aaa_store_reset(void);   // start values (start-up and tests)

UW img_aaa_channel(UW ch);   // ch, or 0 with the message

int img_aaa_set_dgain(UW ch, UH gain);
int img_aaa_get_dgain(UW ch, UH *gain);
int img_aaa_set_global_dgain(UH gain);
int img_aaa_get_global_dgain(UH *gain);
// The multi-channel switches the path ids follow.
typedef struct aaa_path_switches {
    UB second_path;   // a second processing path: mode 0x0b
    UB multi_ae;      // a second channel has its own AE: mode 0x0a
    UB swa;           // a second path shares channel 0's exposure: mode 0x0a
} aaa_path_switches;
void img_aaa_set_path_switches(const aaa_path_switches *s);
UW img_aaa_get_path_id(UW ch, UW stage);

// The checks, the store, then the gains (scaled by the channel's and the global digital gain)
// to the sensor-image manager for the path; its result, or -1.
int img_aaa_set_wb_gain(UW path, const aaa_wb_gain *gains);
int img_aaa_get_wb_gain(UW mode, aaa_wb_gain *out);
// The video result's white-balance gains of a channel and its change flag.
int img_aaa_get_video_wb(UW ch, aaa_wb_gain *out, UB *changed);

int img_aaa_set_video_exposure(UW ch, const ae_exp_record *rec);
int img_aaa_get_video_exposure(UW ch, ae_exp_record *out, UB *changed);

// A frame-rate record {u32 time scale, u16 tick, u16 valid}.
typedef struct aaa_frate {
    UW time_scale;
    UH tick, valid;
} aaa_frate;
UW img_aaa_frate_to_fps(const aaa_frate *f);
UW img_aaa_frate_to_fps_up(const aaa_frate *f);   // rounded up
// Frame-rate codes (frames per second, 180 and 240 standing for 179.82 and 239.76) and back;
// -1 for a code or rate the table does not hold.
int img_aaa_frate_code_to_rec(UW code, aaa_frate *out);
int img_aaa_frate_rec_to_code(const aaa_frate *f, UW *code);


// The AF block of the store. Its first 64 bytes are the AF configuration (the focus record the
// application and the console read and write); then the AF's result block (644 bytes), the SAF
// parameter record the AF loads for the SAF area 0xffff, and the tuning patches.
#define AAA_AF_CFG_BYTES 64u
#define AAA_AF_RESULT_BYTES 644u
#define AAA_AF_SAF_PARAM_BYTES 40u
#define AAA_AF_PATCHES 48u
#define AAA_AF_PATCH_KINDS 5u   // CAF, SAF and three further kinds, served in that order
#define AAA_AF_EN_CAF 0x01u     // the enable word's low byte
#define AAA_AF_EN_SAF 0x02u
#define AAA_AF_EN_ZT 0x04u
typedef struct aaa_af_cfg {
    UW enable;            // low byte: the enable mask
    UH caf_range, caf_area;
    UW caf_word;
    UH debug;             // the AF's debug control word (each word written is seen once)
    UH spare;
    UH saf_range, saf_area;
    UW saf_word;
    UH saf_time_out;      // milliseconds
    UB rest[AAA_AF_CFG_BYTES - 26];
} aaa_af_cfg;
// A patch entry: id = table x 1024 + index.
typedef struct aaa_af_patch {
    UH id;
    H value;
} aaa_af_patch;
typedef struct aaa_af_patches {
    UB enable;
    UB pending[AAA_AF_PATCH_KINDS];
    aaa_af_patch entry[AAA_AF_PATCHES];
} aaa_af_patches;
// The console's and the application's copies (the debug word is kept).
int img_aaa_get_af_cfg(aaa_af_cfg *out);
int img_aaa_set_af_cfg(const aaa_af_cfg *cfg);
// The AF's copy of each frame: the same record, and the store's debug word cleared.
int img_aaa_take_af_cfg(aaa_af_cfg *out);
int img_aaa_get_af_result(void *out);         // AAA_AF_RESULT_BYTES
int img_aaa_set_af_result(const void *in);
// The two face-AF records (i 0 or 1) and the face record the focus reads, copied whole (-1 for a
// null record or another index); the face record reads zero until it is first set.
#define AAA_FACE_AF_RECS 2u
#define AAA_FACE_AF_BYTES 68u
#define AAA_FACE_BYTES 844u
int img_aaa_get_face_af_rec(UW i, void *out);
int img_aaa_set_face_af_rec(UW i, const void *in);
int img_aaa_get_face_rec(void *out);
int img_aaa_set_face_rec(const void *in);
// The SAF parameter record (40 window numbers, one per tile, copied in) that the next SAF with
// the area 0xffff loads; take copies it out once and clears it (-1 when none is pending).
int img_aaa_set_af_saf_param(const UB *param);
int img_aaa_take_af_saf_param(UB out[AAA_AF_SAF_PARAM_BYTES]);
// The patches, read and served in place by the AF; set copies a whole record in.
aaa_af_patches *img_aaa_af_patches(void);
int img_aaa_set_af_patches(const aaa_af_patches *p);
// The lens moves of the 3A (the AF moves the lens only through them): the zoom {direction 0 in /
// 1 out, speed, steps; speed 0 halts} and the focus {mode 0 to the position / 1 far / 2 near by
// the steps, speed, position or steps}. The lens driver's result; -1 for a bad record.
typedef struct aaa_zoom_move {
    UW direction, speed, steps;
} aaa_zoom_move;
typedef struct aaa_focus_move {
    UW mode, speed;
    W position;
} aaa_focus_move;
#define AAA_FOCUS_ABS 0u
#define AAA_FOCUS_FAR 1u
#define AAA_FOCUS_NEAR 2u
int lens_zoom_move(const aaa_zoom_move *m);
int lens_focus_move(const aaa_focus_move *m);
// The capability word the AF's algorithm set reports.
void img_aaa_set_af_cap_word(UW word);
UW img_aaa_get_af_cap_word(void);

#ifdef __cplusplus
static_assert(sizeof(aaa_frate) == 8, "the frame-rate record is 8 bytes");
static_assert(sizeof(aaa_af_cfg) == AAA_AF_CFG_BYTES, "the AF configuration is 64 bytes");
static_assert(__builtin_offsetof(aaa_af_cfg, saf_range) == 16 && __builtin_offsetof(aaa_af_cfg, saf_time_out) == 24,
              "the focus record's still fields");
}
#endif
