// Motion detection on the luma tile statistics (a grid of 12 columns by 8 rows): up to four
// rectangular regions compared frame to frame, each with its own motion state and a stop delay of
// 30 quiet frames; events go to one registered callback. The recorder calls the frame callback
// once per frame while detection is enabled.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define APP_MD_REGIONS 4
#define APP_MD_COLS 12
#define APP_MD_ROWS 8
#define APP_MD_THRESHOLD_MAX 200u
#define APP_MD_QUIET_FRAMES 30u
#define APP_MD_VAR_CAP 1000000u

// A region as the application gives it.
typedef struct app_md_roi_cfg {
    UH col, row, width, height;   // in tiles of the 12 x 8 luma grid
    UH valid, threshold, sensitivity, reserved;
} app_md_roi_cfg;
typedef struct app_md_event_state {
    UH state;   // 0 idle, 1 motion
    UH event;   // 1 motion started, 2 motion stopped (the last one)
} app_md_event_state;
typedef int (*app_md_event_fn)(const app_md_event_state *states);   // four regions

// A region as the detector works on it.
typedef struct app_md_roi_work {
    UH mask[APP_MD_ROWS][APP_MD_COLS];
    UH tiles;
    UH valid;
    UH sensitivity;
    UH period;
    UH countdown;
    UH threshold;
    UW threshold_sq;
} app_md_roi_work;

// The region evaluation: 1 motion, 0 none (replaceable).
typedef int (*app_md_detect_fn)(const app_md_roi_work *roi, const UH *cur, const UH *prev);
int app_md_detect(const app_md_roi_work *roi, const UH *cur, const UH *prev);
void app_md_set_detector(app_md_detect_fn fn);   // null: the built-in one

int app_md_register_cb(app_md_event_fn cb);
int app_md_init(void);
int app_md_enable(void);
int app_md_disable(void);
int app_md_finish(void);
int app_md_set_roi(UW index, const app_md_roi_cfg *cfg);
int app_md_get_roi(UW index, app_md_roi_cfg *out);
int app_md_get_event(UW index, app_md_event_state *out);
int app_md_get_work(UW index, app_md_roi_work *out);
// The frame callback the recorder calls (its argument is the recorder's frame information).
int app_md_frame(const void *frame);

#ifdef __cplusplus
}
static_assert(sizeof(app_md_roi_cfg) == 16, "a region configuration is 16 bytes");
#endif
