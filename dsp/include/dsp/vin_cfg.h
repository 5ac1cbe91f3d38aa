// The VIN commands and the VIN configuration API. The sensor driver programs the VIN controller
// registers into a register image here (vin_cfg_data, 58 registers of 16 bits); the hand-over
// operations give that image to the DSP, which owns the VIN hardware: SET_VIN_CAPTURE_WIN carries
// the capture-window registers, SET_VIN_CONFIG points at a DSP copy of the whole image (one of two
// 128-byte slots). The VIN-stage image commands (0x91xxx) are built here too.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VIN_CFG_REGS 58
#define VIN_CFG_DATA_SIZE (2 * VIN_CFG_REGS)   // 116
#define VIN_CFG_SLOT_SIZE 128
#define VIN_CONFIG_INFO_SIZE 20

// Registers the DSP commands name.
#define VIN_REG_TURBO 2
#define VIN_REG_CAP_START_V 17
#define VIN_REG_CAP_START_H 18
#define VIN_REG_CAP_END_V 19
#define VIN_REG_CAP_END_H 20

// Register accessors for the sensor layer. An index outside 0-57 is refused: the set answers
// -1 and writes nothing, the get answers 0.
int iav_vin_set_reg(UW index, UH value);
UH iav_vin_get_reg(UW index);

// How the sensor layer takes the accessor pair (its vin_set_reg_ops), registered at start-up;
// without it enable_iav_vin_config fails.
typedef int (*iav_vin_reg_ops_fn)(int (*set)(UW index, UH value), UH (*get)(UW index));
void iav_vin_set_reg_ops_hook(iav_vin_reg_ops_fn fn);

int enable_iav_vin_config(void);
void iav_vin_cfg_use_buf0(void);
void iav_vin_cfg_use_buf1(void);
UW iav_vin_cfg_cur_buf(void);
void iav_vin_cfg_sync_buf(void);
int update_vin_config_info(void);
// info: a 20-byte vin_config_info.
int get_vin_config_info(void *info);
int get_vin_config(void *info);
int iav_vin_set_dly(UW ticks);
int iav_vin_set_turbo(UW flag);
int set_iav_vin_config(void);
int set_iav_vin_config_plview(void);
int set_iav_still_vin_config(void);
int ZQ3_set_iav_vin_config(void);
// setup: the 16-byte SENSOR_INPUT_SETUP body.
int config_vin_sensor_info(const void *setup);

// Builders. IDSP-road requests end with the batch address bytes theme, path, stage at the
// offset given.
#define AMP_LIN_REQ_SIZE 22791
#define AMP_LIN_REQ_LUT 4            // 11328 x uint16
#define AMP_LIN_REQ_EXP 22660        // 64 bytes
#define AMP_LIN_REQ_BLACK 22724      // 32 x uint16
#define AMP_LIN_REQ_BATCH 22788
#define PIXEL_SHUFFLE_REQ_BATCH 44
#define FPN_REQ_BATCH 45
#define CFA_LEAKAGE_REQ_BATCH 13
#define ANTI_ALIASING_REQ_BATCH 12
#define ROLLING_SHUTTER_REQ_BATCH 24

int dsp_set_vin_capture_win(const void *cfg);          // the first 64 bytes of a register image
int dsp_sensor_input_setup(const void *req);           // 16 bytes
int dsp_amplifier_linearization(const void *req);      // AMP_LIN_REQ_SIZE bytes
int dsp_pixel_shuffle(const void *req);
int dsp_fixed_pattern_noise_correction(const void *req);
int dsp_cfa_domain_leakage_filter(const void *req);
int dsp_anti_aliasing(const void *req);
int dsp_set_vin_config(const void *info);              // vin_config_info, or null
int dsp_set_vin_rolling_shutter_config(const void *req);

#ifdef __cplusplus
}
#endif
