// The flash luma calibration: with the 3A frozen at a fixed exposure it fires the pre-flash at
// a known frame and measures the mean luma of flagged exposure tiles in the lit frame. Mode 1
// averages a number of pre-flashes and derives a compensation ratio against the configured luma
// base within a tolerance; mode 2 sweeps the main-flash strength 0..255 printing the pre-flash
// and flash lumas of each. A VIN-frame step runs the state machine, a VDSP-frame step measures;
// the caller blocks until the end.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FLASH_CAL_DEFAULT 0xffffu
#define FLASH_CAL_ROWS 8u
#define FLASH_CAL_COLS 12u
#define IMG_FLASH_CAL_EXPOSURE 0xc50010d0u   // (two ae_exp_record, 1): a direct video exposure

// The calibration record (40 bytes).
typedef struct flash_cal_params {
    UB command, mode;
    UH flash_index, pre_flash_index;
    H result;
    UW flash_luma, preflash_luma;
    UH shutter, timeout, fire_count, agc_index, dly_tim, dly_vsync, com_ratio, tolerance;
    UB reserved[8];
} flash_cal_params;

// What the procedure reads of the flash configuration: the luma base and scale, the shutter
// value of the channel, and the row and column flags of the measured tiles.
typedef struct flash_cal_config {
    UW luma_base, luma_scale;
    H shutter;
    UH row_flag[FLASH_CAL_ROWS], col_flag[FLASH_CAL_COLS];
} flash_cal_config;

void flash_cal_set_config(const flash_cal_config *c);
int flash_cal_start(flash_cal_params *p);
void flash_cal_vin_step(void);
void flash_cal_vdsp_step(void);
UW flash_cal_tile_luma(void);
UB flash_cal_state(void);
void flash_cal_limits(UH *ratio_upper, UH *ratio_lower, UW *luma_upper, UW *luma_lower);
void flash_cal_forget(void);   // also the kept record

// The 3A control's entry (image-algorithm command IMG_CMD_FLASH_CAL, p1 the record): command byte
// 0 runs the calibration with the record and returns its result; 1 keeps the record as the
// stored calibration and returns 0; any other copies the kept record out (zero
// before one was kept) and returns 0. -1 without a record.
#define IMG_CMD_FLASH_CAL 0xc5001076u
enum { FLASH_CAL_CMD_RUN = 0, FLASH_CAL_CMD_STORE = 1 };
int img_aaa_flash_luma(flash_cal_params *p);
void flash_cal_get_kept(flash_cal_params *out);

#ifdef __cplusplus
static_assert(sizeof(flash_cal_params) == 40, "the calibration record is 40 bytes");
}
#endif
