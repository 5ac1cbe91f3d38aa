// The per-unit white-balance calibration: the store of the unit's and the golden sample's grey
// averages under a low (LCT) and a high (HCT) colour temperature, the calibration setting the
// AWB derives from them at each initialisation, the fixed-window measurement with its five-slot
// history, the factory command, the region-of-interest measurement, the table of gains by
// colour temperature (K table) and the three-dimensional step computation. 4096 = 1.0.
#pragma once

#include <itron.h>

#include "aaa/aaa_store.h"
#include "aaa/awb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WB_CAL_ONE 4096u
#define WB_CAL_SLOTS 5u
#define WB_K_MAX 20u
#define WB_3D_SIZE 145u

// Command numbers of the factory command.
enum {
    WB_CAL_MEASURE = 0,
    WB_CAL_LCT_MEASURE = 1,
    WB_CAL_HCT_MEASURE = 2,
    WB_CAL_LCT_MEASURE_2 = 3,
    WB_CAL_HCT_MEASURE_2 = 4,
    WB_CAL_LCT_STORE = 7,
    WB_CAL_HCT_STORE = 8,
    WB_CAL_LCT_READ = 9,
    WB_CAL_HCT_READ = 10,
    WB_CAL_LCT_READ_2 = 11,
    WB_CAL_HCT_READ_2 = 12,
    WB_CAL_RESET = 99,
};

// The image-algorithm commands of the calibration manager that reach these operations.
#define IMG_CMD_WB_CALIB 0xc5001f00u     // p1 the request on the wire (below), answered in place
#define IMG_CMD_WB_CAL_IMAGE 0xc5001f01u // p1 the 145-byte calibration image (the 3-D block)
#define IMG_CMD_WB_3D_GET 0xc5001f02u    // p1 out: the 145-byte 3-D block

// The request on the wire (38 bytes, 16-bit little-endian values at odd offsets): the command
// byte, the unit's R, G, B, the reference R, G, B, the three arrays of four values (R, G, B; in
// each the low then the high colour temperature, left then right sensor) and the window mode.
#define WB_CAL_REQ_SIZE 38u
#define WB_CAL_RQ_CMD 0u
#define WB_CAL_RQ_TGT 1u
#define WB_CAL_RQ_STD 7u
#define WB_CAL_RQ_ARR 13u
#define WB_CAL_RQ_WINDOW 37u
// The calibration manager's own store types for the low and the high colour temperature (its 7
// and 8 are the store of a two-sensor unit, the same commands here).
#define WB_CAL_SITE_LCT_STORE 5u
#define WB_CAL_SITE_HCT_STORE 6u

// The command record: the unit's values (tgt) and the reference values (std) as R, G, B; three
// arrays of four values that the reset sets to 4096; the window mode (0 left, 1 right, other
// centre).
typedef struct wb_cal_cmd {
    UB cmd;
    UH tgt[3];
    UH std[3];
    UH arr[3][4];
    UB window_mode;
} wb_cal_cmd;

// The four stored triples (raw R, G, B averages, 4096 = 1.0).
typedef struct wb_cal_store {
    aaa_wb_gain lct_tgt, hct_tgt, lct_std, hct_std;
} wb_cal_store;

typedef struct wb_cal_roi {
    UH count;        // tiles of the mask: must be the grid's rows x columns
    const UB *mask;  // one byte per tile, non-zero selects it
} wb_cal_roi;

enum { WB_K_CONFIGURE = 0, WB_K_RESET = 1, WB_K_PRINT = 2, WB_K_QUERY = 3 };
typedef struct wb_k_cfg {
    UB mode;
    UH count;
    const UH *index;          // colour temperature indexes, ascending
    const aaa_wb_gain *gain;  // one triple per index
    UH query;
} wb_k_cfg;

// The step record: light 0 HCT, else LCT; out the directions and the steps.
typedef struct wb_3d_step {
    UB light;
    UB dir_r, dir_b;
    H step_r, step_b;
} wb_3d_step;

// The three-dimensional calibration block is the calibration manager's WB image: per light two
// R, G, B triples of 32-bit values (left then right sensor), LCT at byte 24 and HCT at 48, and
// the flag byte at 144 (bit 2 LCT ready, bit 3 HCT ready).
#define WB_3D_FLAGS 144u
#define WB_3D_FLAG_HCT 0x8u
#define WB_3D_FLAG_LCT 0x4u
#define WB_3D_LCT_AT 24u
#define WB_3D_HCT_AT 48u

void wb_cal_setting_build(UW ch, awb_cal_setting *out);
int awb_window_measure(UB mode, aaa_wb_gain *out);
void wb_window_average(aaa_wb_gain *out);
int img_aaa_wb_calib(wb_cal_cmd *r);
// The command of a request on the wire (IMG_CMD_WB_CALIB), the record written back in place;
// the manager's store types 5 and 6 store as 7 and 8. Its result, -1 without a request.
int img_aaa_wb_calib_request(UB *req);
int img_aaa_set_wb_3d_cal(const UB block[WB_3D_SIZE]);
int img_aaa_get_wb_3d_cal(UB out[WB_3D_SIZE]);
int img_aaa_wb_3d_step(wb_3d_step *r);
int img_aaa_push_wb_roi(aaa_wb_gain *out, const wb_cal_roi *roi);
int img_aaa_cfg_wb_by_k(aaa_wb_gain *out, const wb_k_cfg *cfg);

void wb_cal_get_store(wb_cal_store *out);
// The wait of the measuring commands while the AWB runs the window method (null: a task delay;
// tests run the frames of the wait).
void wb_cal_set_wait(void (*fn)(UW ms));
void wb_cal_forget(void);   // the shipped state: everything 4096, history and K table empty

#ifdef __cplusplus
}
#endif
