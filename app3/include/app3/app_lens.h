// The application's lens functions: each asks the lens driver (aaa/lens.h) for the lens
// information first and acts only when a lens is fitted (a non-zero capability byte and a lens
// kind other than 0x80); without one it answers -1 (0 for the yes/no question) and clears its
// output record.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the application may supply: a value the stamp reads and a hook run before the lens is
// initialised; the rest is kept with it.
typedef struct lens_app_cfg_rec {
    UW value;
    int (*init_hook)(void);
    UW rest[6];
} lens_app_cfg_rec;
extern lens_app_cfg_rec lens_app_cfg;

// A zoom or focus move: direction or mode, speed, steps or target.
typedef struct app_lens_move {
    UB mode;
    UB pad;
    UH speed;
    UW value;
} app_lens_move;

typedef struct app_lens_zoom_info {
    UW zoom;          // capability bit 0
    UH focal[2];
    UW value[3];
    UH extra;
} app_lens_zoom_info;

typedef struct app_lens_focus_info {
    UW focus;         // capability bit 1, as 0 or 2
    UW value[3];
    UH half[2];
} app_lens_focus_info;

typedef struct app_lens_iris_info {
    UB bit3, bit4;
    UH value[4];
} app_lens_iris_info;

int app_lens_cfg_clear(void);
int app_lens_cfg_set(const lens_app_cfg_rec *cfg);   // -1 for none, the record unchanged
int app_lens_cfg_reset(void);                        // zeroes the record; -1
int app_lens_init(void);
// The capability byte of the lens information as the driver gives it (bit 0 zoom, bit 1 focus,
// bit 2 mechanical shutter), whether a lens is fitted or not; 0, -1 for no output.
int app_lens_info(UB *first_byte);
int app_lens_has_zoom(void);                         // 1 with a lens, else 0
int app_lens_park(void);
UW app_lens_cfg_get_value(void);
int app_lens_iris_set(UH index);
int app_lens_get_iris_info(app_lens_iris_info *out);
int app_lens_get_iris_status(void *out);             // a lens_iris_status
int app_lens_zoom_move(const app_lens_move *req);    // direction 0 in, 1 out
int app_lens_zoom_stop(void);
int app_lens_get_zoom_info(app_lens_zoom_info *out);
int app_lens_get_zoom_status(void *out);             // a lens_zoom_status
int app_lens_focus_move(const app_lens_move *req);   // mode 1 far, 2 near, 0 to the target position
int app_lens_focus_stop(void);
int app_lens_get_focus_info(app_lens_focus_info *out);
int app_lens_get_focus_status(void *out);            // a lens_focus_status

#ifdef __cplusplus
}
#endif
