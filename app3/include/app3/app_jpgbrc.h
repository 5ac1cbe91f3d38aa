// The JPEG bit-rate control: the quality callback the still pipe calls for a picture whose size
// control is on. The picture's busyness from the tile statistics, a straight-line curve per
// still-processing mode for the bits a quality step costs, and the quality interpolated in a
// fixed table of qualities and relative sizes.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_JPGBRC_STEPS 12

int app_photo_jpgbrc_quality(UW target, UW still_proc_mode, UB *quality, UW *table_len, const UB **table);
// The busyness of the present picture (steps 2 to 4) and the quality for a relative size s (step
// 8), for the tests and the benchmark.
UW app_jpgbrc_busyness(void);
UB app_jpgbrc_quality_of_size(UH s);

#ifdef __cplusplus
}
#endif
