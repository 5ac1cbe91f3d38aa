// Mechanical-shutter calibration and shutter tests: the delay of the mechanical shutter per iris
// step (mode 0), a delay search for one exposure (mode 1), and repeat and sweep tests of the
// electronic and mechanical shutter (modes 3 to 6), each capture judged by the brightness of the
// green samples in the frame's centre ninth.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ae_info;

#define MSH_CAL_MAX_STEPS 10      // iris steps of one mode-0 run
#define MSH_CAL_MAX_TESTS 100     // captures of one test run
#define MSH_SWEEP_ROWS 23         // rows of the electronic-shutter sweep table
#define MSH_TABLE_ENTRIES 16

// The lens information's mechanical-shutter tables (byte offsets in the 164-byte record): the
// 16-bit entry count, then 16 iris indices, 16 delay times and 16 minimum exposure times.
#define LENS_CAP_MSHUTTER 0x04u
#define LENS_INFO_MSH_COUNT 64u
#define LENS_INFO_MSH_IRIS 66u
#define LENS_INFO_MSH_DELAY 98u
#define LENS_INFO_MSH_MIN_EXPO 130u

// The result record (16-bit little-endian values): magic, step count, entry count, then the
// three tables as the lens information lays them out.
#define MSH_RESULT_MAGIC 0xbeefu
#define MSH_RES_MAGIC 0u
#define MSH_RES_STEPS 2u
#define MSH_RES_COUNT 4u
#define MSH_RES_IRIS 6u
#define MSH_RES_DELAY 38u
#define MSH_RES_MIN_EXPO 70u
#define MSH_RESULT_BYTES 102u

// The argument record (packed): parameter words (32-bit, low 16 bits used), the raw-access
// operations (calib_msh_ops), a 16-bit word, the result record.
#define MSH_ARG_PARAMS 0u
#define MSH_ARG_OPS 4u
#define MSH_ARG_RESULT 10u

// Runs the mode in parameter word 0. -1 when mode 0 finds no mechanical shutter, a run is
// refused or a capture fails; else 0.
int mshutter_cal_run(const void *arg);
// One capture with the request's exposure; the brightness of its centre, or -1.
int mshutter_cal_capture_luma(int selector, const struct ae_info *request);

#ifdef __cplusplus
}
#endif
