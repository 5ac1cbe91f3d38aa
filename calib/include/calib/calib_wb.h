// The WB, ISO, BLC and FLASH sites: their images, the records they exchange with the
// image-algorithm service, and their init and calibrate operations.
#pragma once

#include <itron.h>

#include "aaa/wb_cal.h"
#include "calib/calib.h"

#ifdef __cplusplus
extern "C" {
#endif

// WB image: 36 little-endian words and a flag byte; the 3A reads it whole as its 3-D block.
#define WB_IMAGE_SIZE WB_3D_SIZE
#define WB_IMAGE_WORDS 36
#define WB_W_LCT 0        // measured R, G, B (3 words each)
#define WB_W_HCT 3
#define WB_W_3D_LCT 6     // left then right
#define WB_W_3D_HCT 12
#define WB_W_LCT_REF 18   // reference R, G, B
#define WB_W_HCT_REF 21
#define WB_W_3D_LCT_REF 24
#define WB_W_3D_HCT_REF 30
#define WB_FLAGS WB_3D_FLAGS
#define WB_FLAG_LCT 0x01u
#define WB_FLAG_HCT 0x02u
#define WB_FLAG_3D_LCT 0x04u
#define WB_FLAG_3D_HCT 0x08u
#define WB_UNITY 4096u

// The white-balance calibration request (38 bytes, 16-bit fields little-endian at odd offsets):
// the 3A's record on the wire (aaa/wb_cal.h), measured values in its unit fields, targets in its
// reference fields, the two-sensor values in its arrays, the sensor in its window mode.
#define WB_REQ_SIZE WB_CAL_REQ_SIZE
#define WB_RQ_TYPE WB_CAL_RQ_CMD
#define WB_RQ_R WB_CAL_RQ_TGT
#define WB_RQ_G (WB_CAL_RQ_TGT + 2u)
#define WB_RQ_B (WB_CAL_RQ_TGT + 4u)
#define WB_RQ_TARGET_R WB_CAL_RQ_STD
#define WB_RQ_TARGET_G (WB_CAL_RQ_STD + 2u)
#define WB_RQ_TARGET_B (WB_CAL_RQ_STD + 4u)
#define WB_RQ_3D_LCT_R WB_CAL_RQ_ARR   // left, right
#define WB_RQ_3D_HCT_R (WB_CAL_RQ_ARR + 4u)
#define WB_RQ_3D_LCT_G (WB_CAL_RQ_ARR + 8u)
#define WB_RQ_3D_HCT_G (WB_CAL_RQ_ARR + 12u)
#define WB_RQ_3D_LCT_B (WB_CAL_RQ_ARR + 16u)
#define WB_RQ_3D_HCT_B (WB_CAL_RQ_ARR + 20u)
#define WB_RQ_SENSOR WB_CAL_RQ_WINDOW
enum { WB_TEST = 0, WB_LCT = 1, WB_HCT = 2, WB_3D_LCT = 3, WB_3D_HCT = 4, WB_STORE_LCT = WB_CAL_SITE_LCT_STORE,
       WB_STORE_HCT = WB_CAL_SITE_HCT_STORE, WB_STORE_3D_LCT = 7, WB_STORE_3D_HCT = 8 };
enum { WB_SENSOR_LEFT = 0, WB_SENSOR_RIGHT = 1, WB_SENSOR_NORMAL = 2 };

// The pair-gain reading of a two-sensor unit (6 bytes: side 0 left or 1 right, 16-bit R and B
// gains at 2 and 4) and the sensor driver's gain record of kind 3 (12 bytes: the kind word, then
// the 16-bit R gains left and right and the B gains left and right).
#define WB_PAIR_READING_SIZE 6u
#define WB_PAIR_GAIN_KIND 3u
#define WB_PAIR_GAIN_SIZE 12u

int wb_init_func(cal_site *site);
int calib_wb_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_wb_check(const UB *request, int r_tol, int b_tol, int th_3d, int check_3d);

// ISO image (88 bytes): operation byte, setting byte, the two command words at 4 and 8, the
// service's bytes, the 16-bit valid flags of settings 0 and 1 at 80 and 82.
#define ISO_REC_SIZE 88u
#define ISO_R_OP 0u
#define ISO_R_SETTING 1u
#define ISO_R_VALUE1 4u
#define ISO_R_VALUE2 8u
#define ISO_R_VALID0 80u
#define ISO_R_VALID1 82u
// BLC image (183 bytes): the measured black levels of the four Bayer channels (signed 16-bit at
// 16), ten stage slots of 8 bytes at 80, the apply mode at 160 and the stored flag at 182.
#define BLC_REC_SIZE 183u
#define BLC_R_LEVELS 16u
#define BLC_R_STAGE 80u
#define BLC_R_MODE 160u
#define BLC_R_FLAG 182u
// A stage slot: the raw picture's address, width and height (32, 16, 16 bits); the stage index
// goes with the record as p2.
#define BLC_STAGES 10
// FLASH image (40 bytes): the apply byte, the request's arguments, the 16-bit "holds a
// calibration" word at 6.
#define FLASH_REC_SIZE 40u
#define FLASH_R_APPLY 0u
#define FLASH_R_VALID 6u

int calib_iso_init(cal_site *site);
int calib_blc_init(cal_site *site);
int calib_flash_init(cal_site *site);
// SENSOR_P image (44 bytes): the sensor-pair request.
#define SP_REQ_SIZE 44u
#define SP_R_THRESHOLD 4u
#define SP_R_RAW_ADDR 24u
#define SP_R_RAW_WIDTH 28u
#define SP_R_RAW_HEIGHT 32u
#define SP_R_GAIN 36u
#define SP_R_SHUTTER 38u
#define SP_R_AAA 40u
#define SP_R_VERDICT 41u
// Keeps a copy of the image; nothing applies it.
int calib_sensor_pair_init(cal_site *site);
int calib_sensor_pair_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);

int calib_iso_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_blc_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
int calib_flash_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);

#ifdef __cplusplus
}
#endif
