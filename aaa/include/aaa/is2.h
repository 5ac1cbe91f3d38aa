// The sensor-image manager "ZELV_IS2": the registered implementation of the sensor-image role
// (VQP_sensor_img_cmd, commands 0xb6001xxx). It keeps per image mode and channel a copy of each
// IDSP parameter it is given and forwards the new value to the IDSP layer's setter, answers the
// get commands from its copies, reads sensor status, geometry and frame timing through the
// sensor layer, runs the VIN mode switch, fetches the 3A statistics, and hands the vignette and
// warp commands to their cores.
//
// p1 of a per-mode parameter command is the IDSP mode id the setter takes (idsp/idsp.h): its
// channel field names the stored copy's channel and its low nibble the image mode.
#pragma once

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IS2_CMD(n) (0xb6001000u + (n))
enum is2_cmd_code : UW {
    IS2_CMD_VIN_STATUS = IS2_CMD(0x010),
    IS2_CMD_SELECT_SOURCE = IS2_CMD(0x011),   // p1 the sensor mode: configuration, script, switch
    IS2_CMD_DSP_MEM_SET = IS2_CMD(0x022),     // the DSP work memory the manager may use (is2_dsp_mem_set)
    IS2_CMD_VIN_CAP_SET = IS2_CMD(0x024),     // p1 the 16-byte VIN capture record, stored
    IS2_CMD_VIN_CAP_GET = IS2_CMD(0x025),     // p1 out: the stored record
    IS2_CMD_IDSP_DUMP = IS2_CMD(0x027),       // (file name, id | channel << 16): the DSP's IDSP section to a file
    IS2_CMD_AAA_STAT = IS2_CMD(0x042),        // into the manager's records (is2_stat_cfa/rgb), through the IDSP read
    IS2_CMD_AF_TILE_SET = IS2_CMD(0x04a),     // (path id, is2_af_tile_set *): the AF tile set-up, stored
    IS2_CMD_AF_TILE_GET = IS2_CMD(0x04b),     // (path id, is2_af_tile_cfg * out), or (record, 0) for mode 0
    IS2_CMD_WARP_FIRST = IS2_CMD(0x055),      // 0x055-0x080: the warp core's, but for
    IS2_CMD_DUAL_VIGNETTE = IS2_CMD(0x058),   // p1 byte out: 1 with two video vignette channels
    IS2_CMD_OVERSAMPLING = IS2_CMD(0x066),    // p1 the oversampling word, kept
    IS2_CMD_S3D_GEO = IS2_CMD(0x071),         // p1 0 video or 1 still, p2 is2_s3d_geo out
    IS2_CMD_MODE_TIMING = IS2_CMD(0x073),
    IS2_CMD_FRAME_TIMING = IS2_CMD(0x074),
    IS2_CMD_S3D_FRAME_TIMING = IS2_CMD(0x075),
    IS2_CMD_CONVERT_WINDOW = IS2_CMD(0x080),
    // IDSP batch groups. Flush: p2 {theme, path, stage, flag} (bytes; a record of four words
    // whose first is the theme reads the same), the group emptied. Process: p2 is2_batch_proc,
    // a PROCESS_IDSP_BATCH_CMD with that group and the batch address (theme, path, stage 0).
    IS2_CMD_BATCH_FLUSH = IS2_CMD(0x081),
    IS2_CMD_BATCH_PROCESS = IS2_CMD(0x082),
    IS2_CMD_GEO_INFO = IS2_CMD(0x08d),        // p2 is2_geo_req *
    IS2_CMD_VIN_STATUS_LOCKED = IS2_CMD(0x090),
    IS2_CMD_EXP_STYLE = IS2_CMD(0x064),       // result: the exposure module's slow-shutter style (2)
    IS2_CMD_GAIN_SET = IS2_CMD(0x085),        // p1 the sensor gain index of channel 0
    IS2_CMD_SHUTTER_SET = IS2_CMD(0x088),     // p1 the shutter index of channel 0
    IS2_CMD_GAIN_GET = IS2_CMD(0x086),        // p1 UW out: the sensor gain index of channel 0
    IS2_CMD_SHUTTER_GET = IS2_CMD(0x089),     // p1 UW out: the shutter index of channel 0
    IS2_CMD_TRANSLATED_SHUTTER = IS2_CMD(0x08b),   // (shutter index, sensor_translated_shutter * out)
    IS2_CMD_HW_SPEC = IS2_CMD(0x08c),         // p1 sensor_hw_spec * out (or null); prints the array size
    IS2_CMD_GAIN_SET_CH1 = IS2_CMD(0x08e),
    IS2_CMD_SHUTTER_SET_CH1 = IS2_CMD(0x08f),
    IS2_CMD_SS_RATIO_SET = IS2_CMD(0x093),    // p1 the slow-shutter ratio (1, 2, 4, 8), kept
    IS2_CMD_BLACK_LEVEL_SET = IS2_CMD(0x100), // the per-mode pairs: set at even ids, get one above
    IS2_CMD_BAD_PIXEL_SET = IS2_CMD(0x104),
    IS2_CMD_LEAKAGE_SET = IS2_CMD(0x106),
    IS2_CMD_CFA_NOISE_SET = IS2_CMD(0x108),
    IS2_CMD_ANTI_ALIASING_SET = IS2_CMD(0x10a),
    IS2_CMD_VIGNETTE_SET = IS2_CMD(0x10c),
    IS2_CMD_VIGNETTE_GET = IS2_CMD(0x10d),
    IS2_CMD_WB_GAIN_SET = IS2_CMD(0x10e),     // (path id, idsp_wb_gain *)
    IS2_CMD_WB_GAIN_GET = IS2_CMD(0x10f),
    IS2_CMD_LOCAL_EXPOSURE_SET = IS2_CMD(0x112),
    IS2_CMD_COLOR_CORRECTION_SET = IS2_CMD(0x114),   // (path id, idsp_cc_request *)
    IS2_CMD_COLOR_CORRECTION_GET = IS2_CMD(0x115),
    IS2_CMD_TONE_CURVE_SET = IS2_CMD(0x116),
    IS2_CMD_RGB2YUV_SET = IS2_CMD(0x118),
    IS2_CMD_CHROMA_SCALE_SET = IS2_CMD(0x11a),
    IS2_CMD_DGAIN_SAT_SET = IS2_CMD(0x110),
    IS2_CMD_CHROMA_MEDIAN_SET = IS2_CMD(0x11c),
    IS2_CMD_GBGR_SET = IS2_CMD(0x11e),
    IS2_CMD_DEMOSAIC_SET = IS2_CMD(0x120),
    IS2_CMD_SHARP_FIR_SET = IS2_CMD(0x122),
    IS2_CMD_CORING_SET = IS2_CMD(0x124),      // 256 coring bytes
    IS2_CMD_RETAIN_LEVEL_SET = IS2_CMD(0x126),   // one byte
    IS2_CMD_MIN_LEVEL_SET = IS2_CMD(0x128),
    IS2_CMD_OVERALL_LEVEL_SET = IS2_CMD(0x12a),
    IS2_CMD_MAX_CHANGE_SET = IS2_CMD(0x12c),
    IS2_CMD_SPATIAL_FILTER_SET = IS2_CMD(0x130),
    IS2_CMD_DIRECTIONAL_SET = IS2_CMD(0x132),
    IS2_CMD_RESAMPLER_STRENGTH_SET = IS2_CMD(0x134),   // a 32-bit index
    IS2_CMD_PAIRS_LAST = IS2_CMD(0x135),
    IS2_CMD_CC_REG_SET = IS2_CMD(0x142),      // p2 the filled colour-correction register buffer
    IS2_CMD_CC_REG_GET = IS2_CMD(0x143),      // p2 out: the address of the manager's buffer
    IS2_CMD_HDR_CTRL_SET = IS2_CMD(0x144),    // p2 an is2_hdr_ctrl (null: the stored one) -> VIDEO_HDR_PROC_CONTROL
    IS2_CMD_HDR_CTRL_GET = IS2_CMD(0x145),    // p2 out: the stored is2_hdr_ctrl
    IS2_CMD_HDR_TABLE = IS2_CMD(0x521),       // (HDR table address, strength), kept
    IS2_CMD_HDR_FRAMES_SET = IS2_CMD(0x522),  // p2 the idsp_video_hdr_frames of the tuning
    IS2_CMD_HDR_FRAMES_GET = IS2_CMD(0x523),  // p1 a frame record laid out as idsp_video_hdr_frames
    IS2_CMD_HDR_MIXER_SET = IS2_CMD(0x524),   // (vHDR path id, idsp_hdr_mixer *)
    IS2_CMD_HDR_MIXER_GET = IS2_CMD(0x525),
    IS2_CMD_HDR_PARAMS_SET = IS2_CMD(0x526),  // p2 the ten HDR parameter words
    IS2_CMD_HDR_PARAMS_GET = IS2_CMD(0x527),  // p1 out: alpha, low, high, curve target
    IS2_CMD_IDSP_LIST_A = IS2_CMD(0xe00),     // p2 out: is2_idsp_list
    IS2_CMD_IDSP_LIST_B = IS2_CMD(0xe01),
    IS2_CMD_VIGNETTE_FIRST = IS2_CMD(0x400),  // 0x400-0x40a: the vignette core's
    IS2_CMD_VIGNETTE_LAST = IS2_CMD(0x40a),
    IS2_CMD_WARP2_FIRST = IS2_CMD(0x420),     // 0x420-0x44c: the warp core's
    IS2_CMD_WARP_SEQUENCE = IS2_CMD(0x430),
    IS2_CMD_WARP2_LAST = IS2_CMD(0x44c),
};
#define IS2_PARAM 0xb6002001u   // the 80-byte component parameter record
#define IS2_PARAM_SIZE 80u
// The dump buffer of the IDSP configuration dump (0xb6001027): the largest section it takes.
#define IS2_DUMP_MAX 8224u

// Image modes (the low nibble of a mode id).
enum {
    IMG_MODE_VIDEO = 0,
    IMG_MODE_STILL = 1,
    IMG_MODE_LOW_ISO_STILL = 2,
    IMG_MODE_HIGH_ISO_STILL = 3,
    IMG_MODE_MID_ISO_STILL = 4,
    IMG_MODE_LOW_ISO_PIV = 8,
    IMG_MODE_DEC = 9,
    IMG_MODE_R2R = 10,
    IMG_MODE_NUMBER = 11,
};
#define IS2_CHANNELS 2u
#define IS2_VIN_CAP_SIZE 16u
#define IS2_CC_REG_SIZE 18752u   // the colour-correction register buffer
#define IS2_CC_REG_SIZE_OFS 8u   // its size word (0 while nothing was read into it)

// 0xb6001e00 / 0xb6001e01: an IDSP table list {count, table}. The manager holds no list of its
// own: both answer an empty one.
// The video-HDR control block (the shell's "-videohdr" record): the turbo switch and the raw
// stack's four start offsets. VIDEO_HDR_PROC_CONTROL is built from it and the sensor's two HDR
// windows, which give the slices' size and count.
typedef struct is2_hdr_ctrl {
    UW is_turbo_ena;
    UW raw_daddr_start_offset[4];
} is2_hdr_ctrl;
#define IS2_HDR_PARAMS 10u

typedef struct is2_idsp_list {
    UW count;
    void *table;
} is2_idsp_list;

// 0xb600108d: {geometry type, mode, 28-byte result}.
typedef struct is2_geo_result {
    UW start_x, start_y, width, height;
    UW aspect;
    UW sampling;   // h_num << 24 | h_den << 16 | v_num << 8 | v_den
    UW zero;
} is2_geo_result;
typedef struct is2_geo_req {
    UW type;
    INT mode;
    is2_geo_result *out;
} is2_geo_req;
enum { IS2_GEO_CURRENT = 0, IS2_GEO_STILL = 1, IS2_GEO_KIND2 = 2, IS2_GEO_KIND6 = 4, IS2_GEO_KIND7 = 8,
       IS2_GEO_CURRENT3 = 0x10, IS2_GEO_ANY4 = 0x11 };

// 0xb6001073-0xb6001075: the current mode's frame timing.
typedef struct is2_frame_timing {
    UW time_scale, ticks;   // frame period = ticks / time_scale
    UW fps_x1000;
} is2_frame_timing;

// 0xb6001071: the stereo geometry: the VIN output select (0 normal, 1 left only, 2 right only, 3
// and above dual-channel or 3-D modes) and the two channels' windows {start x, start y, width,
// height, decimation}. This sensor has one channel: the normal view.
typedef struct is2_s3d_geo {
    UW sel;
    UW ch[2][5];
} is2_s3d_geo;

// The vignette and warp cores' entries (each (command, p1, p2) -> result); until the cores are
// registered their commands are recorded and fail with "IS2 <core> core 0x%x not built".
typedef int (*is2_core_fn)(UW cmd, UW p1, UW p2);
void is2_set_cores(is2_core_fn vignette, is2_core_fn warp);
void is2_set_warp_core(is2_core_fn warp);   // the warp core alone
// The commands the stand-ins received since the last reset (most recent last; at most 64).
UW is2_core_standin_calls(UW *out, UW max);

extern const mw_component_ops is2_ops;
int is2_register(void);   // as the sensor-image manager; 0 or the registry's error
// The image-tuning test command that the manager's initialisation registers as "t is2" (the
// shell hands it over before the manager starts; none: nothing is registered).
typedef int (*is2_test_cmd_fn)(void *env, int argc, char **argv);
void is2_set_test_cmd(is2_test_cmd_fn fn);
void is2_reset(void);     // forgets everything (tests; init runs again)
// The DSP work memory the manager may use, as the last 0xb6001022 set it ({0, 0} before): the
// record {base, size} at p1 with p2 0, or base and size as p1 and p2.
// The AF tile set-up: the set takes the grid with the tile columns and rows last, the get answers
// them before the active size (the last two values, which the JPEG size control reads).
typedef struct is2_af_tile_set {
    UH col_start, row_start, tile_width, tile_height, active_width, active_height, num_col, num_row;
} is2_af_tile_set;
typedef struct is2_af_tile_cfg {
    UH col_start, row_start, tile_width, tile_height, num_col, num_row, active_width, active_height;
} is2_af_tile_cfg;

typedef struct is2_dsp_mem {
    UW base, size;
} is2_dsp_mem;
is2_dsp_mem is2_dsp_mem_get(void);
// The statistics records the last 0xb6001042 fetched (null before).
const UB *is2_stat_cfa(void);
const UB *is2_stat_rgb(void);

// The record of IS2_CMD_BATCH_PROCESS: group index, the group's buffer (0: the close marker
// only), its size, the batch address's theme and path.
typedef struct is2_batch_proc {
    UW group_index, buf, size, theme, path;
} is2_batch_proc;

#ifdef __cplusplus
static_assert(sizeof(is2_geo_result) == 28, "the geometry result is 28 bytes");
}
#endif
