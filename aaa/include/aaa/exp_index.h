// The exposure index record (32 bytes): what the auto exposure publishes for a channel, the 3A
// store keeps, and the exposure module, the flash calibration and the still flow read. Its one
// home, below both the exposure arithmetic and the 3A store, so that every reader and writer
// sees the same field at the same place.
#pragma once

#include <stddef.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ae_exp_record {
    UH ev;
    UH nf;
    H shutter;
    H agc;                 // the sensor's gain index after the split
    H iris;
    H spare;
    UW dgain;              // 4096 = x1
    UH iso;
    UH flash;
    UH mode;               // 0 video, 2 still
    UH target;
    UH luma;
    UH third;
    UB rest[4];
} ae_exp_record;

// The image-algorithm command that reads channel 0's record from the 3A store: p1 0 the video
// exposure the AE published last, 1 the still exposure the still AE published last; p2 out (one
// 32-byte record). A record nobody published yet reads as zero; another p1 or no out: -1.
#define IMG_CMD_EXPOSURE_GET 0xc500105au
enum { IMG_EXPOSURE_VIDEO = 0, IMG_EXPOSURE_STILL = 1 };

#ifdef __cplusplus
}
static_assert(sizeof(ae_exp_record) == 32, "the exposure index record is 32 bytes");
static_assert(offsetof(ae_exp_record, shutter) == 4 && offsetof(ae_exp_record, agc) == 6 &&
                  offsetof(ae_exp_record, iris) == 8 && offsetof(ae_exp_record, dgain) == 12,
              "shutter, AGC, iris and digital gain after the EV and noise-filter indexes");
#endif
