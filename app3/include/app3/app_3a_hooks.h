// The application's 3A and still-pipeline hooks that the image-algorithm manager calls from its
// own task: the per-frame 3A step, the still-pipeline convergence before a capture, the still
// exposure-list preparation and the capture preparation. Each reads the manager's records,
// changes the fields named here and sends them back.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_3A_HOOKS 10
#define IMG_CMD_HOOK_TABLE 0xc5001017u
#define IMG_CMD_3A_STEP 0xc5001e01u
#define IMG_CMD_STILL_AE_START 0xc5001e04u
#define IMG_CMD_AE_CONVERGE 0xc5001e05u
#define IMG_CMD_AWB_CONVERGE 0xc5001e06u
#define IMG_CMD_AF_CONVERGE 0xc5001e07u
#define IMG_CMD_PIPE_STATE 0xc5001054u
#define IMG_CMD_CONV_GET 0xc50010d2u
#define IMG_CMD_CONV_SET 0xc50010d3u
#define IMG_CMD_ADJ_VIDEO_BLOCK 0xc5001e02u
#define IMG_CMD_ADJ_PARAMS 0xc5001f07u
#define IMG_CMD_ADJ_STILL_BLOCK 0xc5001f08u
#define IMG_CMD_ADJ_STILL_B 0xc5001e08u
#define IMG_CMD_ADJ_STILL_C 0xc5001e09u
#define IMG_CMD_PROC_SELECT 0xc500106eu
#define IMG_CMD_SELECTION 0xc5001f06u
#define IMG_CMD_ADJ_SEND 0xc500106fu
#define IMG_CMD_ADJ_WAKE 0xc5001e0au
#define IMG_CMD_EXP_LIST_SET 0xc5001055u
#define IMG_CMD_EXP_EXTRA 0xc5001058u
#define IMG_CMD_EXP_SELECT 0xc500105fu
#define IMG_CMD_CAPTURE_MODE 0xc500102au
#define IMG_CMD_ZOOM_FACTOR 0xc5001036u
#define IMG_CMD_AE_VALUE_A 0xc5001daeu
#define IMG_CMD_AE_VALUE_B 0xc5001dafu
#define IMG_CMD_EXP_STILL 0xc5001e22u
#define IMG_CMD_CAPTURE_PREP 0xc5001e26u
#define IMG_CMD_STILL_FLAG 0xc5001e28u
#define IMG_CMD_EXP_QUERY 0xc5001e2fu
#define IMG_CMD_NF_INDEX 0xc5001e3cu
#define IMG_CMD_C2C_MODE 0xc5001e42u
#define IMG_CMD_EXP_EXTRA_B 0xc5001e45u
#define IMG_CMD_EXP_PROC 0xc5001f09u
#define IMG_CMD_PROC_MODE 0xc5001f0bu
#define IMG_CMD_EXP_LIST_B 0xc5001f14u

// One entry of the still exposure list (nine of them).
#define APP_EXP_ENTRIES 9
typedef struct app_exp_entry {
    UH field[16];   // 1 EV index, 2 noise-filter index, 3 adjustment value, 10 flag, 11 processing mode
} app_exp_entry;
#define APP_EXP_EV 1
#define APP_EXP_NF 2
#define APP_EXP_ADJ 3
#define APP_EXP_FLAG 10
#define APP_EXP_MODE 11

// The still pipeline state and the convergence flags (two four-byte sets: AE, AWB, AF).
typedef struct app_pipe_state {
    UB mode, sub;
    UH spare;
} app_pipe_state;
typedef struct app_conv_flags {
    UB set[2][4];
} app_conv_flags;

// The hook table in the manager's order, and its entries.
typedef UW app_hook_word;
void app_3a_hook_table(app_hook_word out[APP_3A_HOOKS]);
int app_3a_hooks_register(void);
int app_3a_frame_step(UW which, const void *stats);
int app_3a_still_ctrl(UW *ready, UW *done);
int app_3a_exp_list_prep(app_exp_entry *list, UW a, UW b, UW c, UW d);
int app_3a_capture_prep(UW flag);
int app_3a_prepare_capture(UW adj_flag);
int app_3a_hook_setup(void);             // answers -1
int app_3a_card_step(UW card_status);    // answers -1
// Forgets the pass counter and the remembered processing mode.
void app_3a_hooks_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(app_exp_entry) == 32, "an exposure-list entry is 32 bytes");
#endif
