// "t ia2": the image-algorithm test command of the console (3A, exposure, frame rate, vignette,
// fixed-pattern noise, and the warp, chromatic-aberration, zoom and rotation options). Everything
// it drives goes through the image-algorithm and sensor-image commands; the codes below are the
// ones it sends.
#pragma once

#include <itron.h>

#include "shell/zelqsh.h"

#include <stdint.h>

#include "core/print.h"
#include "mwsys/registry.h"

// What the command's files share: an address as a command word, the two managers' commands,
// words past argc read as empty strings, an optional "-" then digits only, and the answer of an
// option whose service is not built.
namespace ia2_util {
inline UW ptr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
inline int algo(UW cmd, UW p1 = 0, UW p2 = 0) { return VQP_img_algo_cmd(cmd, p1, p2); }
inline int simg(UW cmd, UW p1 = 0, UW p2 = 0) { return VQP_sensor_img_cmd(cmd, p1, p2); }
inline const char *word(int argc, char **argv, int i) { return i < argc && argv[i] ? argv[i] : ""; }
inline bool is_decimal(const char *s)
{
    if (*s == '-') s++;
    if (!*s) return false;
    for (; *s; s++)
        if (*s < '0' || *s > '9') return false;
    return true;
}
inline int not_built(const char *what)
{
    log_printf("%s not built", what);
    return -1;
}
}  // namespace ia2_util

// Image-algorithm commands (VQP_img_algo_cmd).
constexpr UW IA2_AAA_SET = 0xc5001040u;        // p1 the 3A enable record {ae, awb, af, adj}
constexpr UW IA2_AAA_GET = 0xc5001041u;        // p1 the record to fill
constexpr UW IA2_FLK_START = 0xc5001e2cu;      // p1 0 then 1
constexpr UW IA2_FLK_RESULT = 0xc5001e2du;     // p1 {first byte, busy, Hz}
constexpr UW IA2_RAW_SET = 0xc5001e12u;        // p1 the raw flag
constexpr UW IA2_RAW_GET = 0xc5001e13u;        // result: 1 while the raw 3A is on
constexpr UW IA2_EXIF_3A = 0xc50010c4u;        // p1 pointer to the switch word
constexpr UW IA2_HALF_FRAME_SET = 0xc5001da8u; // p1 channel, p2 pointer to the value
constexpr UW IA2_HALF_FRAME_GET = 0xc5001da9u; // p1 channel, p2 pointer to the value
constexpr UW IA2_FRATE_CHANGE = 0xc50010f0u;   // p1 the frame rate
constexpr UW IA2_HDR_LEVEL = 0xc5001d07u;      // p1 the tone-curve level
constexpr UW IA2_HDR_ALPHA = 0xc5001d08u;      // p1 the tone-curve alpha
constexpr UW IA2_VIG_CMD = 0xc5001071u;        // p1 the vignette sub-command, p2 its argument
constexpr UW IA2_DZ_INFO = 0xc5001030u;        // p1 {total steps, max ratio}
constexpr UW IA2_DZ_MOVE = 0xc5001031u;        // p1 the move record
constexpr UW IA2_DZ_STOP = 0xc5001032u;
constexpr UW IA2_DZ_STATUS = 0xc5001033u;      // p1 {step, factor, region}
constexpr UW IA2_DZ_JUMP = 0xc5001034u;        // p1 {step, sft_x, sft_y}
constexpr UW IA2_DZ_MOVE_SHIFT = 0xc500103bu;  // p1 the move record with its shifts
constexpr UW IA2_DZ_HRZ_ENABLE = 0xc500103au;  // p1 en
constexpr UW IA2_DZ_ADV_STATUS = 0xc500103cu;  // p1 {step, factor, region, sft_x, sft_y}
constexpr UW IA2_DZ_S3D_DIST = 0xc500103du;    // p1 the distance
constexpr UW IA2_DZ_S3D_DRIFT = 0xc500103eu;   // p1 left, p2 right
constexpr UW IA2_DZ_HRZ_STATUS = 0xc5001036u;  // p1 {step, total steps, step offset, downsample}
constexpr UW IA2_EIS_ENABLE = 0xc5001c01u;     // the stabilisation component's 0x11001 (p1 on)
constexpr UW IA2_EIS_STATUS = 0xc5001c02u;     // its 0x11004 (p1 the state record)
constexpr UW IA2_EIS_RATE_GET = 0xc5001c10u;   // its 0x11013 (p1 the byte to fill)
constexpr UW IA2_EIS_GYRO_SWITCH = 0xc5001c13u; // its 0x11015 (p1 on)
constexpr UW IA2_EIS_RATE_SET = 0xc5001c0eu;   // its 0x11019 (p1 the gyro's sampling rate code)
constexpr UW IA2_EIS_PARAM_REC = 0xc5001c11u;  // its 0x11022 (p1 1 DIS, 2 gyro; p2 the 8-word motion record)
// The records of 0xc50010e0 and 0xc50010e2 (and the sizes of 0xc50010e1 and 0xc50010e3) name the
// mode the image-algorithm task keeps them for: 0 the video, 1 the still capture. "channel" 0 and 1
// of the one-input forms are those two modes.
constexpr UW IA2_WARP_INFO = 0xc50010e0u;      // p1 the information record
constexpr UW IA2_WARP_SETUP = 0xc50010e1u;     // p1 channel (the mode), p2 quality
constexpr UW IA2_CA_INFO = 0xc50010e2u;
constexpr UW IA2_CA_SETUP = 0xc50010e3u;
constexpr UW IA2_WARP_INFO_2CH = 0xc50010e6u;  // p1 channel 0's record, p2 channel 1's
constexpr UW IA2_CA_INFO_2CH = 0xc50010e7u;

// Sensor-image commands (VQP_sensor_img_cmd).
constexpr UW IA2_SI_VIDEO_INFO = 0xb6001010u;  // p1 the video-input information record
constexpr UW IA2_SI_READOUT_SET = 0xb6001024u; // p1 the 16-byte readout record
constexpr UW IA2_SI_READOUT_GET = 0xb6001025u; // p1 the word to fill
constexpr UW IA2_SI_FRATE = 0xb6001086u;       // p1 the frame-rate record {time scale, tick}
constexpr UW IA2_SI_DZOOM_PAIR = 0xb6001438u;  // p1 the eight-word zoom record
constexpr UW IA2_SI_WARP_CALC = 0xb6001431u;   // p1 the path, p2 9
constexpr UW IA2_SI_WARP_APPLY = 0xb6001083u;  // p1 the path, p2 0
constexpr UW IA2_SI_DUMMY_RANGE = 0xb600143cu; // p1 {left, right, top, bottom}
constexpr UW IA2_SI_WARP_SET = 0xb6001430u;    // p1 0
constexpr UW IA2_SI_WARP_QV_WIN = 0xb6001062u;   // p2 the eight-word quick-view window set
constexpr UW IA2_SI_WARP_GET = 0xb6001434u;      // p1 the path, p2 {control, passes, luma, chroma} out
constexpr UW IA2_WARP_CALC_ALL = 0x19u;            // the calculation with the tables, warp and CA
constexpr UW IA2_SI_MAIN_WIN = 0xb6001440u;      // p1 {path, width, height}
constexpr UW IA2_SI_MAIN_WIN_GET = 0xb6001441u;  // p1 {path, width out, height out}
constexpr UW IA2_SI_VIG_APPLY = 0xb6001402u;   // p1 the path

// Sensor configuration: the 3-D multiview gain offsets.
constexpr UW IA2_SENSOR_MULTIVIEW = 0x06010008u;

// The two sensor channels' path ids.
constexpr UW IA2_PATH_CH0 = 0x00a00u, IA2_PATH_CH1 = 0x10a00u;

// The warp table file: sixteen header words, then room for 4,800 points.
constexpr UW IA2_WARP_FORMAT = 0x20100209u;
constexpr UW IA2_CA_FORMAT = 0x20101015u;
constexpr int IA2_TABLE_HEADER_WORDS = 16;
constexpr int IA2_TABLE_POINTS = 4800;
constexpr int IA2_TABLE_GRID_BYTES = IA2_TABLE_POINTS * 4;
constexpr int IA2_TABLE_FILE_BYTES = IA2_TABLE_HEADER_WORDS * 4 + IA2_TABLE_GRID_BYTES;

// Generator flags.
constexpr UW IA2_WARP_CONSTANT = 0x2u, IA2_WARP_NO_HOR = 0x4u, IA2_WARP_NO_VER = 0x8u;
constexpr UW IA2_WARP_SIZED = 0x10000u;
constexpr UW IA2_CA_NO_HOR = 0x1u, IA2_CA_NO_VER = 0x2u;

// A loaded table: the file's header, then its grid (header + 64).
struct ia2_table_pair {
    UB *header;
    UB *grid;
};

// The warp (and CA) information record sent to the pipeline; null pairs switch the effect off.
struct ia2_warp_info {
    UW channel;
    ia2_table_pair *first;
    ia2_table_pair *second;
    UW blend;   // 16.16
    UW decay;   // 16.16
};

// Generator parameters: {horizontal value, vertical value, width, height}.
struct ia2_warp_params {
    W hor, ver;
    UW width, height;
};

int test_ia2(zelqsh_env *env, int argc, char **argv);
void test_ia2_usage(zelqsh_env *env, const char *key, char **argv);

int ia2_warp_table_gen(const char *path, UW flags, const ia2_warp_params *params);
int ia2_ca_table_gen(const char *path, UW flags);
int ia2_warp_table_load(const char *path1, const char *path2);
int ia2_ca_table_load(const char *path1, const char *path2);
// Resamples a horizontal warp table file to at most 32 x 48 points (written to "<path>_out.bin").
int ia2_warp_resample(const char *path, int grid_w, int grid_h, int hor_exp, int ver_exp);
// Forgets the loaded tables and gives their buffers back.
void ia2_tables_release(void);
int ia2_warp_quick_enable(void);
struct geo_warp_control;
struct img_warp_pass_desc;
// The warp compensation records of a "gen" (with ISO 1 also the luma and chroma records).
void ia2_warp_info_dump(int iso, const geo_warp_control *main, const img_warp_pass_desc *luma,
                        const img_warp_pass_desc *chroma);
// "-warp gen": the pipeline's still warp of a generated table, its tables written beside it.
int ia2_warp_gen(int type, const char *file, UW raw_w, UW raw_h, int zoom_step, int iso, int hor, int ver);
int ia2_ca_quick_enable(void);

// The options of the warp, CA, zoom, stabilisation and rotation half.
int test_ia2_dzoom(zelqsh_env *env, int argc, char **argv);
int test_ia2_dzoom_2ch(zelqsh_env *env, int argc, char **argv);
int test_ia2_warp(zelqsh_env *env, int argc, char **argv);
int test_ia2_ca(zelqsh_env *env, int argc, char **argv);
int test_ia2_eis(zelqsh_env *env, int argc, char **argv);
int test_ia2_rotate(zelqsh_env *env, int argc, char **argv);
// The lens driver's operations ("-lens").
int test_ia2_lens(zelqsh_env *env, int argc, char **argv);
int test_ia2_af(zelqsh_env *env, int argc, char **argv);
