// Handing a loaded tuning to the image pipeline: the register check, the table-file readers, the
// apply operation, and the internal JPEG quality of the tuning engine.
#pragma once

#include <itron.h>

#include "calib/tunivo.h"

#ifdef __cplusplus
extern "C" {
#endif

// Pipeline commands a tuning sends (sensor-image 0xb600xxxx, image-algorithm 0xc500xxxx). p1 is
// the pipeline mode (0 video, 1 still, 2 low-ISO, 3 high-ISO, 4 mid-ISO, 5 night portrait) unless
// noted, p2 the register's record.
enum tunivo_code {
    TUNIVO_SIMG_RAW_SIZE = 0xb6001067u,        // p1 width, p2 height
    TUNIVO_SIMG_QV_SIZE_GET = 0xb6001068u,     // p1 two 16-bit answers; both non-zero: quick view on
    TUNIVO_SIMG_PIPE_MODE = 0xb6001069u,       // p1 the pipeline mode
    TUNIVO_SIMG_BATCH_START = 0xb6001081u,     // p1 entries of the batch
    TUNIVO_SIMG_BATCH_RUN = 0xb6001082u,       // p1 {kind 3, area 8192, entries}
    TUNIVO_SIMG_STILL_WINDOW = 0xb6001445u,    // p1 1, p2 {bayer, 0, 0, width, height, 1, 1}
    TUNIVO_SIMG_AE_STAT = 0xb6001046u,
    TUNIVO_SIMG_AWB_STAT = 0xb6001048u,
    TUNIVO_SIMG_AF_STAT_EX = 0xb600104au,      // p2 the eight AF values, tile counts last
    TUNIVO_SIMG_AF_STAT = 0xb600104bu,
    TUNIVO_SIMG_VIN_INFO_SET = 0xb6001024u,    // p2 the 16-byte VIN record
    TUNIVO_SIMG_VIN_INFO_GET = 0xb6001025u,
    TUNIVO_SIMG_BPC_MAP_GET = 0xb6001410u,     // p2 the map description (the pipeline's buffer)
    TUNIVO_SIMG_BPC_MAP_ALLOC = 0xb6001411u,
    TUNIVO_SIMG_BPC_MAP_SET = 0xb6001412u,
    TUNIVO_SIMG_VIG_SET = 0xb6001400u,         // p2 the vignette table set
    TUNIVO_SIMG_VIG_STILL = 0xb6001402u,       // p1 1 when the pipeline mode is not 0
    TUNIVO_SIMG_VIG_GET = 0xb600110du,
    TUNIVO_SIMG_VIG_TABLES_GET = 0xb6001401u,  // p2 the vignette table set in use
    TUNIVO_SIMG_SENSOR_STATUS = 0xb6001010u,
    TUNIVO_SIMG_INTERNAL = 0xb600102au,        // p1 the sub-command, p2 {sub, a, b}
    TUNIVO_SIMG_HDR_PARAMS = 0xb6001526u,      // p2 the ten HDR parameters   // p2 {bayer in byte 3, video w, h, still w, h}
    TUNIVO_SIMG_CA_SET = 0xb6001420u,
    TUNIVO_SIMG_CA_GET = 0xb6001421u,
    TUNIVO_SIMG_WARP_H = 0xb6001433u,          // p2 {record, table}
    TUNIVO_SIMG_WARP_V = 0xb6001434u,
    TUNIVO_SIMG_BLACK_LEVEL = 0xb6001100u,
    TUNIVO_SIMG_AUTO_BPC = 0xb6001104u,
    TUNIVO_SIMG_CFA_LEAKAGE = 0xb6001106u,
    TUNIVO_SIMG_CFA_NOISE = 0xb6001108u,
    TUNIVO_SIMG_ANTI_ALIASING = 0xb600110au,
    TUNIVO_SIMG_DGAIN_SAT = 0xb6001110u,
    TUNIVO_SIMG_LOCAL_EXPOSURE = 0xb6001112u,
    TUNIVO_SIMG_CC_REG = 0xb6001143u,          // p2 the 18752-byte table
    TUNIVO_SIMG_CC_3D = 0xb6001142u,           // p2 the 17536-byte table
    TUNIVO_SIMG_CC_ENABLE = 0xb6001115u,
    TUNIVO_SIMG_CC_SET = 0xb6001114u,
    TUNIVO_SIMG_TONE_CURVE = 0xb6001116u,
    TUNIVO_SIMG_RGB_TO_YUV = 0xb6001118u,
    TUNIVO_SIMG_CHROMA_SCALE = 0xb600111au,
    TUNIVO_SIMG_CHROMA_MEDIAN = 0xb600111cu,
    TUNIVO_SIMG_GBGR = 0xb600111eu,
    TUNIVO_SIMG_DEMOSAIC = 0xb6001120u,
    TUNIVO_SIMG_SHARP_FIR = 0xb6001122u,
    TUNIVO_SIMG_SHARP_CORING = 0xb6001124u,
    TUNIVO_SIMG_SHARP_RETAIN = 0xb6001126u,
    TUNIVO_SIMG_SHARP_MIN = 0xb6001128u,
    TUNIVO_SIMG_SHARP_OVERALL = 0xb600112au,
    TUNIVO_SIMG_SHARP_MAX_CHANGE = 0xb600112cu,
    TUNIVO_SIMG_SPATIAL = 0xb6001130u,
    TUNIVO_SIMG_DIR_SHARP = 0xb6001132u,
    TUNIVO_SIMG_VIDEO_MCTF = 0xb6001140u,
    TUNIVO_SIMG_CHROMA_FILT = 0xb6001150u,
    TUNIVO_SIMG_ASF = 0xb6001310u,
    TUNIVO_SIMG_LOW_ASF = 0xb6001312u,
    TUNIVO_SIMG_MED_ASF = 0xb6001314u,
    TUNIVO_SIMG_HIGH_ASF = 0xb6001316u,
    TUNIVO_SIMG_CHROMA_ASF = 0xb6001318u,
    TUNIVO_SIMG_LUMA_DETAIL = 0xb6001322u,
    TUNIVO_SIMG_HISO_CHROMA_FILT = 0xb6001326u,
    TUNIVO_SIMG_HISO_CF_PRE = 0xb6001332u,
    TUNIVO_SIMG_HISO_CF_HIGH = 0xb6001334u,
    TUNIVO_SIMG_HISO_CF_MED = 0xb6001336u,
    TUNIVO_SIMG_HISO_CF_LOW = 0xb6001338u,
    TUNIVO_SIMG_HISO_CF_VERY_LOW = 0xb600133au,
    TUNIVO_SIMG_HIGH_SHARP_FIR = 0xb6001340u,
    TUNIVO_SIMG_HIGH_SHARP_CORING = 0xb6001342u,
    TUNIVO_SIMG_HIGH_SHARP_RETAIN = 0xb6001344u,
    TUNIVO_SIMG_HIGH_SHARP_MIN = 0xb6001346u,
    TUNIVO_SIMG_HIGH_SHARP_OVERALL = 0xb6001348u,
    TUNIVO_SIMG_HIGH_SHARP_MAX_CHANGE = 0xb600134au,
    TUNIVO_SIMG_HIGH_DIR_SHARP = 0xb600134cu,
    TUNIVO_SIMG_HIGH_SPATIAL = 0xb600134eu,
    TUNIVO_SIMG_MED_SHARP_FIR = 0xb6001350u,
    TUNIVO_SIMG_MED_SHARP_CORING = 0xb6001352u,
    TUNIVO_SIMG_MED_SHARP_RETAIN = 0xb6001354u,
    TUNIVO_SIMG_MED_SHARP_MIN = 0xb6001356u,
    TUNIVO_SIMG_MED_SHARP_OVERALL = 0xb6001358u,
    TUNIVO_SIMG_MED_SHARP_MAX_CHANGE = 0xb600135au,
    TUNIVO_SIMG_MED_DIR_SHARP = 0xb600135cu,
    TUNIVO_SIMG_MED_SPATIAL = 0xb600135eu,
    TUNIVO_SIMG_MF_HISO_ON = 0xb6001530u,      // p1 1 multi-frame high ISO, 0 off
    TUNIVO_SIMG_MF_HISO_MCTF = 0xb6001532u,
    TUNIVO_SIMG_NP_TABLE = 0xb6001541u,
    TUNIVO_SIMG_NIGHT_PORTRAIT = 0xb6001542u,
    TUNIVO_SIMG_ADV_ASF = 0xb6001601u,
    TUNIVO_SIMG_CDNR = 0xb6001603u,
    TUNIVO_IMG_AAA_SWITCH = 0xc5001040u,       // p1 the 8-byte 3A enable record
    TUNIVO_IMG_AE_VIDEO = 0xc50010d0u,         // p1 the exposure record pair, p2 1 (3 for still modes)
    TUNIVO_IMG_WB_GAINS = 0xc50010a3u,         // p1 the pipeline mode, p2 the three gains
    TUNIVO_IMG_GLOBAL_DGAIN = 0xc50010a6u,     // p1 the gain
    TUNIVO_IMG_BPC_DONE = 0xc5001070u,         // p1 8
};

// Bytes of the table files a tuning names.
#define TUNIVO_VIG_TABLE_BYTES 2178u     // 33 x 33 16-bit gains, one colour
#define TUNIVO_CC_REG_BYTES 18752u
#define TUNIVO_CC_3D_BYTES 17536u
#define TUNIVO_WARP_TABLE_BYTES 16384u   // a warp grid's capacity (2 x (w + 1) x (h + 1) bytes)
#define TUNIVO_CA_TABLE_BYTES 3072u

// The vignette gain table set: red, green on red rows, green on blue rows, blue.
typedef struct tunivo_vig_set {
    UB enable;
    UH gain_shift;
    UB *gain[4];
} tunivo_vig_set;

// 1: apply the register; 0: skip it (see tunivo_apply.cpp). `value` is the record's first field,
// 1 for a register that may be absent, or 0.
int tunivo_check_reg(tunivo_reg *reg, W *result, W value);
// Reads the four gain tables of a vignette file: 0, or -1 when it does not open or is short.
int tunivo_read_vignette(char *path, tunivo_vig_set *set);
// Reads `size` bytes of a table file: 0, -1 (does not open) or -2 (short).
int tunivo_read_table(char *path, UW size, void *dest);
// Sends the loaded registers to the pipeline (low 4 bits of arg: the pipeline mode): 0 when
// everything was applied, negative when something failed; 1 for the single-stage modes 8 to 10.
int tunivo_apply(UW arg);
// Replaces the file name's extension of path by suffix and ext into dest (64 bytes): 0, or -1
// (dest empty) when the result would not fit.
int tunivo_table_path(const char *path, char *dest, const char *suffix, const char *ext);
// Writes size bytes as one item: 0 or -1.
int tunivo_write_file(const char *path, UW size, const void *buf);
// Fills the system register from the camera and marks every register but internal for a save.
int tunivo_fill_system(const char *raw_path, const char *tuning_path, const void *frame_info);
// Reads the pipeline's state into the registers, pruning those outside the pipeline mode.
int tunivo_read_back(UW arg);
// Writes the table files beside the text file, then the text file and its extension file.
int tunivo_save_tables(UW path);
// Sends the internal settings and, with the process flag, asks the recorder for the still: 0 or -1.
int tunivo_process_still(void);
// The recorder's callback: loads the raw pictures into its buffer at dest: 0, or -1 when a
// multi-shot picture does not open.
int tunivo_raw_src_load(UW dest);
// The tables the last apply read (for the pipeline's side and the tests).
const UB *tunivo_cc_table(int three_d);
const tunivo_vig_set *tunivo_vig_table(int quick_view);
// The internal JPEG quality (1..100, 95 at start); setting it overrides the photo settings'.
int tunivo_set_jpg_quality(UB quality);
int tunivo_get_jpg_quality(void);

#ifdef __cplusplus
}
#endif
