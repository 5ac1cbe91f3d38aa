// The image library: the user's image settings in one record, their appliers on the image-
// algorithm manager, the start-up of the pipeline's parameter tables, the re-initialisation
// after a video-input change, the HDR 3A switch, the encoder tuning by scene brightness, and
// one thin wrapper per image-algorithm or sensor-image command for the other libraries.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct app_img_settings {
    UB adj_mode;          // 0
    UB ae_fr_limit;       // 1
    UB ae_photo_limit;    // 2
    UB scene;             // 3: 0 .. 38
    UB focus;             // 4: 0 .. 4
    UB ae_timing;         // 5
    UB wb;                // 6: 0 .. 14 presets, 15 and above custom gains
    UB de;                // 7: 0 .. 23
    UB color_style;       // 8
    UB set9, set10, set11, set12, set13;
    UB ev_idx;            // 14: 0 .. 12
    UB set15;
    UW wb_gain[3];        // 16-27: red, green, blue
    UB vin_range;         // 28: 0 TV range, 1 PC range
    UB scene_strength;    // 29
    UB night;             // 30: 1 with the night settings
    UB pad;
} app_img_settings;

#define APP_IMG_FIELDS(X)                                                                                           \
    X(adj_mode) X(ae_fr_limit) X(ae_photo_limit) X(scene) X(focus) X(ae_timing) X(wb) X(de) X(color_style) X(set9) \
    X(set10) X(set11) X(set12) X(set13) X(ev_idx) X(set15) X(vin_range) X(scene_strength) X(night)
#define APP_IMG_DECLARE(name) int app_image_set_##name(UB v); UB app_image_get_##name(void);
APP_IMG_FIELDS(APP_IMG_DECLARE)
#undef APP_IMG_DECLARE
int app_image_set_wb_gains(UW r, UW g, UW b);
int app_image_get_wb_gains(UW out[3]);
int app_image_get_settings(app_img_settings *out);
// Forgets the settings and the library state (a fresh start).
void app_image_reset(void);

// The image-algorithm commands of the library.
#define IMG_CMD_IMG_DEFAULT 0xc5001010u
#define IMG_CMD_AAA_PARAM 0xc5001011u
#define IMG_CMD_DE_PARAM 0xc5001012u
#define IMG_CMD_ADJ_PARAM 0xc5001013u
#define IMG_CMD_VIN_CB 0xc5001016u
#define IMG_CMD_VIN_CB_B 0xc5001018u
#define IMG_CMD_VIN_CB_C 0xc5001019u
#define IMG_CMD_STILL_IDX 0xc500101bu
#define IMG_CMD_SCENE_DATA 0xc500101cu
#define IMG_CMD_MULTI_DE 0xc500101du
#define IMG_CMD_3A_SET 0xc5001040u
#define IMG_CMD_3A_GET 0xc5001041u
#define IMG_CMD_AE_SET 0xc5001042u
#define IMG_CMD_AE_GET 0xc5001043u
#define IMG_CMD_FLICKER 0xc500104au
#define IMG_CMD_WB_SET 0xc500104cu
#define IMG_CMD_WB_GET 0xc500104du
#define IMG_CMD_FOCUS_SET 0xc500104fu
#define IMG_CMD_FOCUS_GET 0xc5001050u
#define IMG_CMD_STILL_AF 0xc5001051u
#define IMG_CMD_ADJ_SET 0xc5001052u
#define IMG_CMD_ADJ_GET 0xc5001053u
#define IMG_CMD_EXPOSURE 0xc5001056u
#define IMG_CMD_VIDEO_RANGE 0xc5001060u
#define IMG_CMD_SETTING10 0xc5001062u
#define IMG_CMD_SETTING9 0xc5001065u
#define IMG_CMD_DE 0xc5001068u
#define IMG_CMD_SCENE_SET 0xc500107cu
#define IMG_CMD_SCENE_GET 0xc500107du
#define IMG_CMD_TILE_LUMA 0xc50010b2u
#define IMG_CMD_HDR_RESET 0xc5001d09u
#define IMG_CMD_CAPS 0xc5001e10u
#define IMG_CMD_CAPS_SET 0xc5001e17u
#define IMG_CMD_EXPOSURE_B 0xc5001e3fu
#define IMG_CMD_MODE_WORD 0xc5001e4au
#define IMG_CMD_HDR_3A 0xc5001e4eu
#define IMG_CMD_SCENE_STRENGTH 0xc5001ef0u
#define SIMG_CMD_IDSP_A 0xb6001024u
#define SIMG_CMD_IDSP_B 0xb6001025u
#define SIMG_CMD_WB_GAINS 0xb600110eu
#define SIMG_CMD_IDSP_LIST_A 0xb6001e00u
#define SIMG_CMD_IDSP_LIST_B 0xb6001e01u
#define REC_CMD_ENC_TUNE 0xba00112cu
// Commands the library only passes through.
#define IMG_CMD_PASS_106D 0xc500106du
#define IMG_CMD_TILE_HIST 0xc50010b3u
#define IMG_CMD_PASS_10B5 0xc50010b5u
#define IMG_CMD_PASS_10B6 0xc50010b6u
#define IMG_CMD_PASS_1E93 0xc5001e93u
#define REC_CMD_PASS_1105 0xba001105u
#define SIMG_CMD_PASS_104A 0xb600104au

// The positions in the manager's records that the library changes.
#define APP_IMG_REC_SIZE 128u
#define APP_AE_FR_ON 3u
#define APP_AE_FR_VALUE 4u
#define APP_AE_PHOTO_ON 6u
#define APP_AE_PHOTO_VALUE 7u
#define APP_AE_NIGHT 8u      // the night value (64 or 0) that the night-mode switch sets
#define APP_AE_SET11 10u
#define APP_AE_SET15 11u
#define APP_AE_EV 12u        // int16
#define APP_AE_SET12 24u     // uint16
#define APP_3A_AE 0u
#define APP_3A_AWB 1u
#define APP_3A_AF 2u
#define APP_3A_ADJ 3u
#define APP_WB_MODE 4u
#define APP_WB_GAINS 8u      // three uint32: the current AWB gains
#define APP_FOCUS_MODE 0u    // uint32
#define APP_FOCUS_RANGE_A 4u // uint16, and 16
#define APP_FOCUS_RANGE_B 16u

// The tile luma statistics of 0xc50010b2: two 16-bit words, then one 16-bit value per tile (the
// JPEG bit-rate control's 0xc50010b4 record is the recorder's jpgbrc_tile_stat).
#define APP_IMG_TILES 96
typedef struct app_img_tile_rec {
    UH count;
    UH second;
    UH tile[APP_IMG_TILES];
} app_img_tile_rec;

// Start-up and re-initialisation.
int app_image_init(void);
int app_image_idsp_init(void);
int app_image_reinit(UW arg);
int app_image_apply_settings(void);
// The video-input-change hook the manager calls: the re-initialisation, then digital zoom.
int app_vin_changed(UW arg);
int app_img_vin_csc_toggle(void);   // the new sensor-input colour space: 0 TV, 1 PC
int app_img_lib_start(void);   // the core's image library start: app_image_init once
// The core's image library set-up before its start: the 3A and still-pipeline hooks registered.
int app_img_lib_setup(void);

// Parameter senders.
int app_image_init_adj_params(const char *name, UW type);
int app_image_init_aaa_params(const char *name, UW type);
int app_image_init_de_params(UW type);
int app_image_init_multi_de_params(UW type);
int app_image_init_scene_data(UW type);
int app_image_init_still_idx(void);
int app_image_init_img_default(void);

// Setting appliers.
int app_image_apply_adj(void);
int app_image_apply_ae_limit(void);
int app_image_apply_ae_photo_limit(void);
int app_image_apply_ae_set12(void);
int app_image_apply_ae_set15(void);
int app_image_apply_ev(void);
int app_image_apply_scene(void);
int app_image_set_scene_mode(int pipe, int mode);
int app_image_apply_focus(void);
int app_image_apply_focus_reset(UW arg);
int app_image_apply_wb(void);
int app_image_apply_digital_effect(void);
int app_de_config(void);
int app_image_set_digital_effect(int effect);
int app_image_apply_3a_enable(void);
int app_image_apply_flicker(void);
int app_image_apply_set9(void);
int app_image_apply_set10(void);

// HDR and encoder tuning.
int app_image_hdr_switch(void);
int app_image_enc_tune_start(void);
int app_image_enc_tune_stop(void);
void app_image_enc_tune_tick(void);   // the monitor's callback

// The digital effect in effect (the colour style mapped) and a change to an effect: its colour
// tables selected and the manager told.
int app_image_effective_de(void);
int app_image_de_change(int effect);

// Small entries.
int app_image_get_last_de(void);
int app_image_minus_one(void);
int app_image_zero(void);
int app_image_de_or_scene(void);
int app_image_video_colour_range(void);

// Command wrappers: p1 only, and p1 with p2.
#define APP_IMG_P1_CMDS(X)                                                                                              \
    X(1040) X(1041) X(1042) X(1043) X(1052) X(1053) X(1047) X(1017) X(1029) X(10a2) X(1e92) X(1081) X(1082) X(1086)     \
    X(1015) X(1044) X(1045) X(1046) X(1048) X(104b) X(104c) X(104d) X(104e) X(104f) X(1050) X(1059) X(105b) X(105c)     \
    X(1061) X(1062) X(1063) X(1064) X(1065) X(1066) X(1067) X(1069) X(1080) X(1084) X(1085) X(1088) X(1089) X(108a)     \
    X(10a0) X(10a1) X(10b0) X(10b4) X(1c01) X(1c02) X(1c14) X(1c15) X(1e91) X(1f00) X(1f01) X(1f02) X(1f04) X(1f05)
#define APP_IMG_P1P2_CMDS(X) \
    X(1056) X(1087) X(10b2) X(1020) X(1054) X(105a) X(106a) X(106b) X(1083) X(10b1) X(10d0) X(10d1) X(1f03)
#define APP_SIMG_P1_CMDS(X) X(1046) X(1048) X(1021) X(1100) X(1108) X(111c)
#define APP_SIMG_P1P2_CMDS(X) X(110e) X(110f) X(104b) X(1104) X(110c) X(110d)
#define APP_IMG_DECL_P1(c) int app_img_cmd_##c(UW p1);
#define APP_IMG_DECL_P1P2(c) int app_img_cmd_##c(UW p1, UW p2);
#define APP_SIMG_DECL_P1(c) int app_simg_cmd_##c(UW p1);
#define APP_SIMG_DECL_P1P2(c) int app_simg_cmd_##c(UW p1, UW p2);
APP_IMG_P1_CMDS(APP_IMG_DECL_P1)
APP_IMG_P1P2_CMDS(APP_IMG_DECL_P1P2)
APP_SIMG_P1_CMDS(APP_SIMG_DECL_P1)
APP_SIMG_P1P2_CMDS(APP_SIMG_DECL_P1P2)
#undef APP_IMG_DECL_P1
#undef APP_IMG_DECL_P1P2
#undef APP_SIMG_DECL_P1
#undef APP_SIMG_DECL_P1P2
int app_img_cmd_106d(UW p2);
int app_img_cmd_1ef0(UW p1, UW value);
int app_img_tile_luma(UW p1, UH *first, UH *second, UB out[192]);
int app_img_cmd_10b3(UW p1, UH *first, UH *second, UB out[8192]);
int app_img_cmd_10b5(UB p1, UW p2, UW p3);
int app_img_cmd_10b6(UB p1, UW p2, UW p3, UW p4, UW p5);
int app_img_cmd_1060(UW a, UW b);
int app_img_exposure_info(void *rec_1e3f, void *rec_1056);
int app_img_cmd_1e93(void);
int app_img_rec_cmd_1105(UW p2);
int app_simg_cmd_104a(UW p2);

#ifdef __cplusplus
}
static_assert(sizeof(app_img_settings) == 32, "the image settings record is 32 bytes");
static_assert(offsetof(app_img_settings, wb_gain) == 16 && offsetof(app_img_settings, vin_range) == 28,
              "the custom gains lie at bytes 16-27, the colour-range selector at 28");
static_assert(sizeof(app_img_tile_rec) == 196, "the tile statistics: two words and 96 values");
#endif
