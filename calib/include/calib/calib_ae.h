// The exposure records the calibration sites exchange with the image-algorithm service: the
// 52-byte AE parameter record (read 0xc5001043, written 0xc5001042) and the exposure record
// `ae_info` (read 0xc500105a, still exposure set 0xc500105d).
#pragma once

#include <itron.h>

#include "aaa/exp_index.h"

#ifdef __cplusplus
extern "C" {
#endif

// AE parameter record: the 16-bit AE target first, the target-mode byte at byte 10 and the AE
// enable byte at byte 16.
#define CAL_AE_PARAM_SIZE 52u
#define CAL_AE_PARAM_TARGET 0u
#define CAL_AE_PARAM_TARGET_MODE 10u
#define CAL_AE_PARAM_ENABLE 16u

// `ae_info` in memory. On the wire, both ways (0xc500105a and 0xc500105d), it is the image
// algorithm's 32-byte exposure index record `ae_exp_record`: ev at byte 0, the 16-bit shutter,
// gain and iris indexes at bytes 4, 6 and 8, the 32-bit digital gain at 12, flash at 18, the
// mode word at 20, the ISO value at 16 (sent only: a read leaves it 0); every other field 0.
typedef struct ae_info {
    W ev, sht, agc, iris, dgain, flash, mode;
    W iso;
} ae_info;

void calib_ae_info_to_record(const ae_info *ae, ae_exp_record *rec);
void calib_ae_info_from_record(const ae_exp_record *rec, ae_info *ae);
// Reads the video (still 0) or still (1) exposure (0xc500105a) into `ae`; the service's result.
int calib_ae_read(UW still, ae_info *ae);
// Reads the video exposure (0xc500105a with 0) into `ae`; the service's result.
int calib_ae_read_video(ae_info *ae);
// Sets the still exposure (0xc500105d, entry 0) from `ae`; the service's result.
int calib_ae_set_still(const ae_info *ae);

#ifdef __cplusplus
}
#endif
