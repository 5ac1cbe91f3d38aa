// "t is2": the image-tuning test command. It reads and writes single IDSP parameter blocks of the
// sensor-image manager (VQP_sensor_img_cmd as (command, IDSP path id, block)), loads tuning
// tables from files and switches filters and modes.
#pragma once

#include <itron.h>

#include "aaa/is2.h"

#ifdef __cplusplus
extern "C" {
#endif

// Block commands of the sensor-image manager that "t is2" uses beyond those aaa/is2.h names.
#define IS2T_CMD_BLACK_LEVEL_GET IS2_CMD(0x101)
#define IS2T_CMD_FPN_SET IS2_CMD(0x102)
#define IS2T_CMD_FPN_GET IS2_CMD(0x103)
#define IS2T_CMD_BAD_PIXEL_GET IS2_CMD(0x105)
#define IS2T_CMD_LEAKAGE_GET IS2_CMD(0x107)
#define IS2T_CMD_DE_SMOOTH IS2_CMD(0x065)           // p1 the write path, p2 the select (2 low, 3 mid, 4 high)
#define IS2T_CMD_CFA_NOISE_GET IS2_CMD(0x109)
#define IS2T_CMD_ANTI_ALIASING_GET IS2_CMD(0x10b)
#define IS2T_CMD_CC_3D_SET IS2_CMD(0x114)
#define IS2T_CMD_CC_3D_GET IS2_CMD(0x115)      // p2 out: the table's address
#define IS2T_CMD_TONE_CURVE_GET IS2_CMD(0x117)
#define IS2T_CMD_RGB2YUV_GET IS2_CMD(0x119)
#define IS2T_CMD_CHROMA_MEDIAN_GET IS2_CMD(0x11d)
#define IS2T_CMD_DEF_BLC_SET IS2_CMD(0x12e)
#define IS2T_CMD_RESAMPLER_GET IS2_CMD(0x135)
#define IS2T_CMD_MCTF_SET IS2_CMD(0x140)
#define IS2T_CMD_MCTF_GET IS2_CMD(0x141)
#define IS2T_CMD_CHROMA_FILTER_SET IS2_CMD(0x150)
#define IS2T_CMD_CHROMA_FILTER_GET IS2_CMD(0x151)
#define IS2T_CMD_QV_SIZE_SET IS2_CMD(0x067)     // p1 width, p2 height
#define IS2T_CMD_QV_SIZE_GET IS2_CMD(0x068)     // p1, p2 out: width, height
#define IS2T_CMD_BATCH_FLUSH IS2_CMD(0x081)
#define IS2T_CMD_BATCH_PROCESS IS2_CMD(0x082)   // p2 is2t_batch_proc *
#define IS2T_CMD_STAT_SETUP_SET IS2_CMD(0x044)
#define IS2T_CMD_STAT_SETUP_GET IS2_CMD(0x045)
#define IS2T_CMD_AF_PARAM_SET IS2_CMD(0x04e)
#define IS2T_CMD_AF_PARAM_GET IS2_CMD(0x04f)
#define IS2T_CMD_HDR_CTRL_SET IS2_CMD_HDR_CTRL_SET
#define IS2T_CMD_HDR_CTRL_GET IS2_CMD_HDR_CTRL_GET
#define IS2T_CMD_HDR_MIXER_SET IS2_CMD_HDR_MIXER_SET
#define IS2T_CMD_HDR_MIXER_GET IS2_CMD_HDR_MIXER_GET
#define IS2T_CMD_WARP_SET IS2_CMD(0x435)       // the is2 warp record
#define IS2T_CMD_VIGNETTE_TABLES IS2_CMD(0x400)
#define IS2T_CMD_VIGNETTE_APPLY IS2_CMD(0x402)

#define IS2T_CC_3D_SIZE 17536u
#define IS2T_FPN_BUF_SIZE 663552u
#define IS2T_VNC_SIDE 33u

// The IDSP mode byte: dual channel or video HDR.
enum { IS2T_MODE_DUAL_CHANNEL = 10, IS2T_MODE_VIDEO_HDR = 11 };

// The tone-curve block: three curves and a trailer word.
typedef struct is2t_tone {
    UH red[256], green[256], blue[256];
    UW trailer;
} is2t_tone;

// The temporal-filter block.
typedef struct is2t_mctf {
    UB enable, alpha_1, alpha_2, padding;
    UH threshold_1, threshold_2, threshold_3, threshold_4;
    UB y_max_change, u_max_change, v_max_change, spare;
} is2t_mctf;

// The default black-level block of 0xb600112e.
typedef struct is2t_def_blc {
    UW enable;
    W level[3];
} is2t_def_blc;

// The batch state sent by "-batch flush".
typedef struct is2t_batch {
    UB theme, path, stage, flag;
} is2t_batch;

// The batch group "-batch process|test" writes (theme, path; stage 0) and what it sends.
#define IS2T_BATCH_THEME 115u
#define IS2T_BATCH_PATH 97u
typedef struct is2t_batch_proc {
    UW zero, group, scale, theme, path;   // scale 4096; theme and path named by "process" only
} is2t_batch_proc;

// The 180-byte command state.
typedef struct is2_test_state {
    UW inited, theme_id, path, stage_id, mixed_path;
    char warp1_name[64], warp2_name[64];
    UW warp1_buf, warp2_buf;   // addresses
    UW warp1_size, warp2_size;
    UW blend, decay, grid_w, grid_h;
} is2_test_state;

int test_is2(void *env, int argc, char **argv);
int is2_fmt_version_is_10(void);
int is2_is_decimal(const char *word);
int is2_get_number(const char *text, int *pos);
// Hands the command to the sensor-image manager, whose initialisation registers it as "is2".
void test_is2_attach(void);
// Back to the state before the first command (tests).
void test_is2_reset(void);

#ifdef __cplusplus
static_assert(sizeof(is2_test_state) == 180, "the command state is 180 bytes");
static_assert(sizeof(is2t_tone) == 1540, "the tone block is 1540 bytes");
}
#endif
