// Scene modes and scene detection: the scene numbers, the per-frame scene step that hands the
// chosen scene set's EV block and tone inputs to the colour adjustment, the automatic detection
// that picks a scene from face, light value, focus distance, camera motion and luma-histogram
// rules with a four-evaluation confirmation, the histogram helpers behind the rules, and the
// still 3A step of a raw-to-raw post-processing.
#pragma once

#include <itron.h>

#include "aaa/adj_ct.h"

#ifdef __cplusplus
extern "C" {
#endif

enum scene_no {
    SCENE_OFF = 0, SCENE_FLASH, SCENE_TV_OFF, SCENE_AV_OFF, SCENE_SV_OFF, SCENE_TV_ONLY, SCENE_AV_ONLY,
    SCENE_SV_ONLY, SCENE_NIGHT, SCENE_NIGHT_PORTRAIT, SCENE_SPORTS, SCENE_LANDSCAPE, SCENE_PORTRAIT,
    SCENE_SUNSET, SCENE_SAND_SNOW, SCENE_FLOWER, SCENE_FIRE_WORK, SCENE_WATER, SCENE_BACK_LIGHT,
    SCENE_BACK_LIGHT_PORTRAIT, SCENE_TRIPOD, SCENE_BLUE_SKY, SCENE_MACRO, SCENE_MACRO_TEXT, SCENE_ARENA,
    SCENE_D_LIGHTING, SCENE_MUSEUM, SCENE_BEACH, SCENE_CHILDREN, SCENE_PARTY, SCENE_FISHEYE, SCENE_INDOOR,
    SCENE_THROUGH_GLASS, SCENE_PANNING, SCENE_PHOTO_FRAME, SCENE_LOMO, SCENE_SELF_PORTRAIT, SCENE_CAR_DV,
    SCENE_CAR_DV1, SCENE_LAST, SCENE_AUTO = 254
};
#define SCENE_SETS 39u           // sets 0 .. 38
#define SCENE_SET_SIZE 5924u
#define SCENE_SET_TONE_RULE 1118u   // u16 triple index, 255 none
#define SCENE_SET_VIDEO_EV 1120u
#define SCENE_SET_STILL_EV 2320u
#define SCENE_SET_EV_BLOCK 1200u
#define SCENE_SET_HDR_RULE 3520u    // u16 1..8, 0 none
#define SCENE_SET_HDR_TABLE 3522u   // 9 entries

#define SCENE_ENTRIES 36u
#define SCENE_FACE_REC_SIZE 844u

// Image-algorithm and stabilisation commands of the scene code.
#define IMG_Q_LUMA_HIST 0xc50010b8u      // (channel, scene_hist_query)
#define IMG_Q_SCENE_RUN 0xc5001e28u      // result 0: the detection pauses
#define IMG_CMD_STILL_ISO_ADJ 0xc500105fu
#define IMG_CMD_ADJ_DONE 0xc5001e04u
#define IMG_Q_STILL_WB 0xc5001058u       // (1, three u32 out)
#define IMG_Q_DZOOM_INFO 0xc5001033u
#define EIS_Q_STATUS 0x11004u
#define EIS_Q_MOTION 0x11022u

#pragma pack(push, 1)
typedef struct scene_hist_range {
    UB enable;
    UB spare;
    UH bin_lo;
    H bin_hi;
    UH a, b, c, d;
} scene_hist_range;

typedef struct scene_rule {
    UB face;
    UB spare;
    UH lv_lo, lv_hi;
    UH focus_lo, focus_hi;
    UH motion_lo, motion_hi;
    UH dark_min;
    H dark_hi;
    UH bright_min;
    UH bright_lo;
} scene_rule;

typedef struct scene_detect_param {
    scene_hist_range tone[8][3];
    W scene[SCENE_ENTRIES];
    UB count;
    UB interval;
    scene_rule rule[SCENE_ENTRIES];
    scene_hist_range hdr[8];
    UB pad[2];
} scene_detect_param;
#pragma pack(pop)

// The colour adjustment's scene entries the frame step hands its results to (null: the colour
// adjustment's own; an entry left null fails with "... not built").
typedef struct scene_adj_sink {
    void (*ev_wb_control)(UW ch, UW ev, const UB *ev_block, const void *rows, const void *colour);
    void (*hdr_control)(UW ch, UW ev, const UB *hdr_table, const void *rows, W ratio);
    void (*ev_ae_weights)(UW ev, const UB *ev_block, void *table);
} scene_adj_sink;
void scene_set_adj_sink(const scene_adj_sink *s);

void scene_reset(void);
// The scene sets (count at most 39, SCENE_SET_SIZE bytes each; null: none) and one of them, its
// index clamped into the sets (null without sets).
void scene_register_sets(const UB *sets, UW count);
const UB *scene_get_set(UW index);
// The detection parameters as the tuning stores them: 0, or -1 with a message when the entry
// count is not 1 .. 36 or a histogram range leaves 0 .. 255 (the previous set stays).
int scene_store_detect_param(const scene_detect_param *p);
int scene_set_reload(void);
// The user's scene mode (254 automatic) and the current scene index of a channel.
void scene_set_mode(UW ch, UB video, UB still);
UB scene_get_still_mode(UW ch);
UB scene_get_video_mode(UW ch);
UB scene_get_still_index(UW ch);
UB scene_get_video_index(UW ch);
void scene_set_video_index(UW ch, UB index);
// The face-detection record (844 bytes, face count in the first 16 bits); null: no faces.
void scene_set_face_record(const UB *rec);
void scene_set_print(UB on);
UB scene_get_print(void);
const char *scene_get_name(UW scene);   // "" for a number with no scene
// The white-balance weight a raw-to-raw series hands the post-still white balance.
void scene_set_series_awb_weight(UW w);

int scene_frame_step(UW ch, UW mode, UW ev, UW w, const UB *b8, const void *rows, const void *colour);
int scene_ev_ae_step(UW ev, void *table);
void scene_auto_detect(const scene_detect_param *p);
int scene_rule_check(const scene_rule *r);
void scene_confirm(W scene);
int scene_r2r_3a(UB *flags);
void scene_print_mode(W scene);

void scene_luma_histogram(UW ch, UH out[256]);
UW scene_hist_ratio(UW sum, const scene_hist_range *r);
void scene_tone_inputs(UW ch, const scene_hist_range triple[3], W *third, W *gamma, W *le);
UW scene_hist_rule_ratio(UW ch, const scene_hist_range *r);
typedef struct scene_range {
    H lo, hi;
} scene_range;
void scene_range_limit(scene_range *r);
UH scene_range_sum(const scene_range *r, const UH hist[256]);
UH scene_stat_range_sum(const scene_range *r);

#ifdef __cplusplus
static_assert(sizeof(scene_hist_range) == 14, "a histogram range is 14 bytes");
static_assert(sizeof(scene_rule) == 22, "a scene rule is 22 bytes");
static_assert(sizeof(scene_detect_param) == 1388, "the scene-detection parameters are 1388 bytes");
}
#endif
