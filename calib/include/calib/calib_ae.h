// The exposure records the calibration sites exchange with the image-algorithm service: the
// 52-byte AE parameter record (read 0xc5001043, written 0xc5001042) and the exposure record
// `ae_info` (read 0xc500105a, still exposure set 0xc500105d).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// AE parameter record: the 16-bit AE target first, the target-mode byte at byte 10 and the AE
// enable byte at byte 16.
#define CAL_AE_PARAM_SIZE 52u
#define CAL_AE_PARAM_TARGET 0u
#define CAL_AE_PARAM_TARGET_MODE 10u
#define CAL_AE_PARAM_ENABLE 16u

// `ae_info` in memory. On the wire the still form holds ev, sht, agc and iris as 16-bit values,
// dgain as 32 bits at byte 8, the flash byte at 12 and the mode word at 16; the video form holds
// every field as a 32-bit value in the same order.
typedef struct ae_info {
    W ev, sht, agc, iris, dgain, flash, mode;
} ae_info;
#define CAL_AEI_STILL_SIZE 20u
#define CAL_AEI_VIDEO_SIZE 28u

void calib_ae_info_to_still(const ae_info *ae, UB *still);
void calib_ae_info_from_video(const UB *video, ae_info *ae);
// Reads the video exposure (0xc500105a with 0) into `ae`; the service's result.
int calib_ae_read_video(ae_info *ae);
// Sets the still exposure (0xc500105d) from `ae` in its still form; the service's result.
int calib_ae_set_still(const ae_info *ae);

#ifdef __cplusplus
}
#endif
