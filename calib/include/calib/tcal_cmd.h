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
#define IMG_3A_SWITCH_SET 0xc5001040u      // p2 the 8-byte 3A switch record
#define IMG_3A_SWITCH_GET 0xc5001041u      // p2 the 8-byte 3A switch record
#define SIMG_ZOOM_FACTORS 0xb6001438u      // p2 {0, V, V, 0, 0, 0, 0, 0}
#define SIMG_ZOOM_PAIR 0xb6001439u         // p2 {path, x, y}
#define SIMG_LENS_APPLY 0xb6001431u        // (path, 9)
#define SIMG_LENS_SHIFT_DONE 0xb6001083u   // (path, 0)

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
// The capture JPEG quality of the tuning engine and the dump utilities' BMP switch: the value,
// or 0 for a set; negative when the service fails.
int tunivo_get_jpg_quality(void);
int tunivo_set_jpg_quality(UB quality);
int calib_get_bmp_dump(void);
int calib_set_bmp_dump(UB enable);
// 1 when the image-tuning format version byte holds 10.
int is2_fmt_version_is_10(void);

#ifdef __cplusplus
}
#endif
