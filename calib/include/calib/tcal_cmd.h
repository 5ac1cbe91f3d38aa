// The "t cal" bench command: its dispatcher, the option lookup, and the state other parts of the
// calibration read (the latest option's index and copies of the first eight arguments).
#pragma once

#include <itron.h>

#include "calib/tcal.h"

#define TCAL_OPTIONS 30
#define TCAL_PARAMS 8
#define TCAL_PARAM_LEN 64

// Sensor path words of the lens-shift and tuning commands: 0xa00 for tuning-format version 10,
// else 0xb00; the right path adds 0x10000.
#define TCAL_PATH_V10 0xa00u
#define TCAL_PATH_OTHER 0xb00u
#define TCAL_PATH_RIGHT 0x10000u

// Image-algorithm and sensor-image commands of the small options.
#define IMG_3A_SWITCH_SET 0xc5001040u      // p1 the 8-byte 3A switch record
#define IMG_3A_SWITCH_GET 0xc5001041u      // p1 the 8-byte 3A switch record
#define SIMG_ZOOM_FACTORS 0xb6001438u      // p2 {0, V, V, 0, 0, 0, 0, 0}
#define SIMG_ZOOM_PAIR 0xb6001439u         // p2 {path, x, y}
#define SIMG_LENS_APPLY 0xb6001431u        // (path, 9)
#define SIMG_LENS_SHIFT_DONE 0xb6001083u   // (path, 0)
#define SIMG_RAWENC_WARP 0xb6001433u       // (1, a 16-byte zero block)
#define SIMG_RAWENC_CA 0xb6001420u         // (1, 0)

// The calibration raw-capture request to the application (two zero parameters).
#define TCAL_MSG_RAW_CAPTURE 0xf0ff0130u

#ifdef __cplusplus
extern "C" {
#endif

extern UB test_cal_last_opt;
extern char test_cal_params[TCAL_PARAMS][TCAL_PARAM_LEN];

int test_cal(void *env, int argc, char **argv);
// The index of an option name, -1 when absent.
int test_cal_find_opt(const char *name);
// Registers "cal" as a sub-command of the shell's "t".
void test_cal_register(void);
// Table files of merged warp or CA records, and the STATUS site image.
int test_cal_merge_bin(void *env, int argc, char **argv);
int test_cal_gen_status(void *env, int argc, char **argv);
// The lens-correction sites' status and table selection, the exposure read back and set.
int test_cal_vnc(void *env, int argc, char **argv);
int test_cal_warp(void *env, int argc, char **argv);
int test_cal_ca(void *env, int argc, char **argv);
int test_cal_fpn(void *env, int argc, char **argv);
// The raw-encode flow: the raw-capture request, the wait for the preview, the tables switched on.
int test_cal_rawenc(void *env, int argc, char **argv);
// A CA table file through the CA site into the pipeline's two CA tables, written to the card.
int test_cal_ca_rawenc_bin(void *env, int argc, char **argv);
int test_cal_ae(void *env, int argc, char **argv);
// Raw pictures in the still modes dumped to the card (the test application repeats the
// captures), raw pictures at a main window size, the black level of a raw picture, and the 3A
// statistics check with a sensor test pattern.
int test_cal_raw(void *env, int argc, char **argv);
int test_cal_rawext(void *env, int argc, char **argv);
int test_cal_blc(void *env, int argc, char **argv);
int test_cal_3a_test(void *env, int argc, char **argv);
// "-raw"'s compress argument of the latest run (1: the raw pictures are dumped compressed).
UB test_cal_raw_compressed(void);
// The built-in lens specification through the vignette, warp and CA generators, three tables
// each, each selected alone.
int test_cal_api_vig(void *env, int argc, char **argv);
int test_cal_api_warp(void *env, int argc, char **argv);
int test_cal_api_ca(void *env, int argc, char **argv);
int test_cal_me(void *env, int argc, char **argv);
// The capture JPEG quality of the tuning engine and the dump utilities' BMP switch: the value,
// or 0 for a set; negative when the service fails.
int tunivo_get_jpg_quality(void);
int tunivo_set_jpg_quality(UB quality);
int calib_get_bmp_dump(void);
int calib_set_bmp_dump(UB enable);
// The text tuning-file engine's operations the tuner option drives: each takes one word (a path
// for load and save, the channel word for apply and read back).
typedef struct tunivo_op_table {
    int (*init)(UW arg);
    int (*load)(UW path);
    int (*save)(UW path);
    int (*apply)(UW chan);
    int (*read_back)(UW chan);
} tunivo_op_table;
extern const tunivo_op_table tunivo_ops;
int tunivo_set_modes(int user_mode, int process, int tuning_mode);
int tunivo_process_still(void);
int tunivo_fill_system(const char *raw_path, const char *tuning_path, const void *frame_info);
int tunivo_set_echo(int flag);
// The calibration manager's command line, its script task and its message on the screen.
int calib_mgr_cli(const char *line, char *reply, int *reply_flag);
int calib_task_start(const char *path);
void calib_gui_show_msg(const char *text, int state);
// 1 when the image-tuning format version byte holds 10.
int is2_fmt_version_is_10(void);

#ifdef __cplusplus
}
#endif
