// Image parameter table registration: the application hands its compiled-in tuning tables (image,
// 3A, digital-effect, numbered parameter blocks, still index and adjustment tables) to the image
// pipeline through image-algorithm commands; each table's structure version is checked (a
// mismatch is printed, the table is still used) and the table is copied into the pipeline's own
// area, from which the IDSP setters, 3A and the adjustment code read it. The areas are taken from
// the heap when the registration is registered; until then a table is refused.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "imgalgo/img_algo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registration commands (p1, p2 as listed).
enum img_param_cmd_code {
    IMG_CMD_INIT_IMAGE_PARAMS = IMG_ALGO_CMD(0x010),    // table
    IMG_CMD_INIT_AAA_PARAMS = IMG_ALGO_CMD(0x011),      // table, 1 for channel 1
    IMG_CMD_INIT_DE_PARAMS = IMG_ALGO_CMD(0x012),       // type, table
    IMG_CMD_INIT_ADJ_PARAMS = IMG_ALGO_CMD(0x013),      // type, table
    IMG_CMD_ADJ_STILL_IDX_INFO = IMG_ALGO_CMD(0x01b),   // table
    IMG_CMD_INIT_PARAM_BLOCK = IMG_ALGO_CMD(0x01c),     // type, block
    IMG_CMD_INIT_DE_MULTI = IMG_ALGO_CMD(0x01d),        // type, table
    IMG_CMD_PARAM_RESERVED = IMG_ALGO_CMD(0x0a8),
    IMG_CMD_PARAM_REG_RESET = IMG_ALGO_CMD(0xd09),
};

// Structure versions the pipeline is built for.
#define IMG_PARAM_VERSION 0x13122000u      // img_param_t and the video, photo and still adjustments
#define AAA_PARAM_VERSION 0x10112400u      // aaa_param_t, de_param_t
#define ADJ_STILL_IDX_VERSION 0x11101800u  // adj_still_idx_info_t
#define ADJ_TABLE_VERSION 0x14010300u      // adj_table_param_t

// Sizes copied (bytes).
#define IMG_PARAM_SIZE 7744u
#define IMG_IDSP_DEFAULT_SIZE 82u
#define AAA_PARAM_SIZE 16808u
#define DE_PARAM_SIZE 23780u
#define DE_MULTI_SIZE 7220u
#define PARAM_BLOCK_SIZE 47392u
#define PARAM_BLOCK_OTHER_SIZE 35544u
#define ADJ_STILL_IDX_SIZE 80u
#define ADJ_TABLE_SIZE 536u
#define ADJ_VIDEO_ELEM_SIZE 32636u
#define ADJ_PHOTO_ELEM_SIZE 33812u
#define ADJ_VIDEO_COUNT 4u
#define ADJ_PHOTO_COUNT 4u

// Offsets of the sections a 3A table hands to the 3A service.
#define AAA_PARAM_CH_OFFSET 16u
#define AAA_PARAM_SECTION_A 14244u
#define AAA_PARAM_SECTION_B 8u

// Adjustment and digital-effect types.
enum {
    ADJ_TYPE_VIDEO = 1, ADJ_TYPE_STILL = 2, ADJ_TYPE_PHOTO = 9, ADJ_TYPE_TABLE = 20,
    DE_TYPE_B = 6, DE_TYPE_MULTI_16 = 16, DE_TYPE_MULTI_17 = 17,
    PARAM_BLOCK_FIRST = 11, PARAM_BLOCK_LAST = 15,
};

// The registration words; a set word makes a second registration of its table fail.
typedef struct img_param_reg_t {
    UW aaa_registered;
    UW aaa_sensor01_registered;
    UW adj_table_registered;
    UW image_registered;
} img_param_reg_t;
extern img_param_reg_t img_param_reg;

// The destination areas, for their readers.
typedef enum img_param_area_id {
    IMG_AREA_IMAGE_1, IMG_AREA_IMAGE_2, IMG_AREA_IDSP_DEFAULT,
    IMG_AREA_AAA_0, IMG_AREA_AAA_1,
    IMG_AREA_DE_A, IMG_AREA_DE_B, IMG_AREA_DE_16, IMG_AREA_DE_17,
    IMG_AREA_BLOCK_11, IMG_AREA_BLOCK_12, IMG_AREA_BLOCK_13, IMG_AREA_BLOCK_14, IMG_AREA_BLOCK_15,
    IMG_AREA_STILL_IDX, IMG_AREA_ADJ_TABLE, IMG_AREA_ADJ_VIDEO, IMG_AREA_ADJ_PHOTO,
    IMG_AREA_STILL_0,   // the nine still adjustment areas follow
    IMG_AREA_COUNT = IMG_AREA_STILL_0 + 9
} img_param_area_id;
// The area's address and size (null and 0 for an unknown id).
const UB *img_param_area_get(UW id, UW *size);
// Channel 0's registered 3A table, for the console's version print (null until one is registered).
// It lives apart from the registration: a program that never registers tables does not carry the
// registration's areas.
extern const UB *img_param_aaa_table;

// Takes the areas from the heap (once per start-up) and registers the registration as the target
// of its image-algorithm commands; the image parameter areas become the core's channel-parameter
// source once the image table is registered.
void img_param_register(void);
// The image-algorithm commands of the registration (IMG_TGT_PARAM_TABLE).
int img_param_cmd(UW code, UW p1, UW p2);

void img_param_version_check(UW app_version, UW mw_version, const char *struct_name, const char *api_name);
int VQP_init_image_params(const void *table);
int VQP_init_aaa_params(const void *table);
int VQP_init_aaa_params_sensor01(const void *table);
int VQP_init_de_params(UW type, const void *table);
int img_init_de_params_multi(UW type, const void *table);
int img_init_param_block(UW type, const void *block);
int VQP_adj_still_idx_info(const void *table);
int VQP_init_adj_params(UW type, const void *table);
void img_param_reg_reset(void);

#ifdef __cplusplus
}
#endif
