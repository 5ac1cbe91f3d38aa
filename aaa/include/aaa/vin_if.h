// The video-input sensor interface: the VIN register image through the access table the IAV
// layer installs (its 16-bit registers, numbered as the VIN block's words), and the MIPI
// receiver's own controls.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vin_reg_ops {                     // 8 bytes
    int (*write)(UW index, UH value);
    UH (*read)(UW index);
};

// The video-input configuration record (63 bytes, little-endian fields; zeroed by its filler).
#define VIN_CFG_REC_SIZE 63
#define VIN_CFG_CTRL 12          // u16 control word
#define VIN_CFG_LANES 14
#define VIN_CFG_SLVS 15
#define VIN_CFG_SERIAL 41
#define VIN_CFG_DATA_TYPE 47
#define VIN_CFG_WORD_51 51       // u16
#define VIN_CFG_WORD_53 53       // u16

// VIN register indices the layer writes.
#define VIN_R_CONTROL 0x00
#define VIN_R_INPUT 0x01
#define VIN_R_SENSOR_START_V 0x03
#define VIN_R_SENSOR_START_H 0x04
#define VIN_R_SYNC_TOP 0x05
#define VIN_R_SYNC_BTM 0x06
#define VIN_R_SIZE_V 0x07
#define VIN_R_SIZE_H 0x08
#define VIN_R_MIN_V 0x09
#define VIN_R_MIN_H 0x0a
#define VIN_R_TRIGGER0_START 0x0b
#define VIN_R_TRIGGER0_END 0x0c
#define VIN_R_TRIGGER1_START 0x0d
#define VIN_R_TRIGGER1_END 0x0e
#define VIN_R_FIELD0 0x0f
#define VIN_R_FIELD1 0x10
#define VIN_R_CAP_START_V 0x11
#define VIN_R_CAP_START_H 0x12
#define VIN_R_CAP_END_V 0x13
#define VIN_R_CAP_END_H 0x14
#define VIN_R_BLANK_H 0x15
#define VIN_R_V32A_LO 0x16
#define VIN_R_V32A_HI 0x17
#define VIN_R_V32B_LO 0x18
#define VIN_R_V32B_HI 0x19
#define VIN_R_MIPI0 0x1a
#define VIN_R_MIPI1 0x1b
#define VIN_R_MIPI_B_DPHY 0x1c
#define VIN_R_MIPI_S_DPHY 0x1d
#define VIN_R_SLVS 0x20
#define VIN_R_SLVS_SAV 0x21
#define VIN_R_SLVS_EAV 0x22
#define VIN_R_SLVS_VSYNC_MAX 0x23
#define VIN_R_SLVS_LANES_LO 0x24
#define VIN_R_SLVS_LANES_HI 0x25
#define VIN_R_SLVS_LINE_SYNC 0x29

// The lane wait's bound, in ms of virtual time.
#define MIPI_LANE_WAIT_MS 100

int vin_set_reg_ops(const struct vin_reg_ops *ops);
const struct vin_reg_ops *vin_get_reg_ops(void);
// The IAV layer's registration: the pair as a table; a pair with an empty entry answers -1.
int vin_set_reg_pair(int (*set)(UW index, UH value), UH (*get)(UW index));
// The video-input interface step of the start-up: nothing to do on this sensor; 0.
int vin_if_step(void);

int vin_config_set(const UB *rec);
int vin_set_capture_window(UW start_x, UW start_y, UW end_x, UW end_y);
int vin_get_capture_window(UH *start_x, UH *start_y, UH *end_x, UH *end_y);
int vin_set_min_active(UW width, UW height);
int vin_enable(void);
int vin_disable(void);
int vin_set_sensor_start(UW a, UW b);
int vin_set_sync(UW top, UW bottom);
int vin_set_size(UW a, UW b);
int vin_set_timing(const UB *t0, const UB *t1);
int vin_set_field(UW which, UH value);
UH vin_get_field(UW which);
int vin_set_blank_h(UH value);
UH vin_get_blank_h(void);
int vin_set_v32(UW which, UW value);
UW vin_get_v32(UW which);
int vin_set_apply_at_vsync(UW on);
int vin_set_vsync_max(UH value, UW flag);
UH vin_get_vsync_max(void);
int vin_set_line_sync_timeout(UH value, UW flag);
UH vin_get_line_sync_timeout(void);
int vin_set_slvs_lanes(const UB *lanes, UW count);
int vin_get_slvs_lanes(UH *lo, UH *hi);
int vin_set_serial_timing(const UB *rec);
int vin_set_raw_h(void);
int vin_get_raw_h(void);
int vin_set_extra_vin_setup_addr(void);
int vin_get_extra_vin_setup_addr(void);
int vin_get_vin_prog_opt(void);

void mipi_phy_init(void);
int mipi_set_lane_count(UW code);
void mipi_set_lane_map(const UH *map);
void mipi_reset_phy(void);
// 0 when the lanes came up, -1 (with a message) when they did not within MIPI_LANE_WAIT_MS.
int mipi_wait_lanes_ready(void);

#ifdef __cplusplus
}
#endif
