// Operations of the sites whose calibrations live in their own modules (vignette, warp,
// chromatic aberration, fixed-pattern noise, white balance, ISO, black level, flash, audio, sensor
// pair and lens shift), as the site table names them.
#pragma once

#include "calib/calib.h"

#ifdef __cplusplus
extern "C" {
#endif

int calib_vig_site_init(cal_site *site);
int calib_vig_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_warp_site_init(cal_site *site);
int calib_warp_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_ca_site_init(cal_site *site);
int calib_ca_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
// The vignette, warp and CA calibrate entries of the site table: the site's version and a clear
// status, then the calibration.
int calib_vig_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_warp_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_ca_site_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
// FPN: the site's init hands the image to the defect-map application and always succeeds.
int fpn_app_init(UB *image);
int calib_fpn_site_init(cal_site *site);
// Hands the FPN correction the site image's bad-pixel pages as its calibration maps.
void calib_fpn_register_maps(const UB *image);
int fpn_calib_cmd(int argc, char **argv, char *reply, UB *status, cal_site *site);
// WB, ISO, BLC, FLASH and SENSOR_P: calib_wb.h. AUDIO: calib_audio.h.
// LENSSHIFT init: calib_lensshift.h.
int lensshift_calib_func(int argc, char **argv, char *reply, UB *status, cal_site *site);

// AF, GYRO and MSHUTTER.
int calib_af_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_gyro_init(cal_site *site);
int calib_gyro_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_msh_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_msh_capture(int flash, void *raw_info);
int calib_msh_release(void);
// The pair of operations the mechanical-shutter calibration calls back.
typedef struct calib_msh_ops {
    int (*capture)(int flash, void *raw_info);
    int (*release)(void);
} calib_msh_ops;

#ifdef __cplusplus
}
#endif
