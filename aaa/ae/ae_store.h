// The 3A store's and the adjustment's entries the AE writes: the 3A loop registers them
// (ae_store_register); until it does each fails with "3A store not built".
#pragma once

#include "aaa/ae.h"

typedef struct ae_store_ops {
    int (*put_exposure)(UW ch, int mode, const ae_exp_record *rec);
    int (*set_flicker_mode)(UB mode);
    int (*set_still_scale)(UB scale);
    int (*still_scale_on)(void);
} ae_store_ops;
void ae_store_register(const ae_store_ops *ops);   // null: none

// The published video (mode 1) or re-initialised video (100) exposure of a channel; -1 while
// no store is registered.
int ae_store_put_exposure(UW ch, int mode, const ae_exp_record *rec);
// The flicker mode (1 60 Hz, 2 50 Hz); -1 while no store is registered.
int ae_store_set_flicker_mode(UB mode);
// The still ratio scale of the adjustment (16 = x1); -1 while none is registered.
int ae_store_set_still_scale(UB scale);
// The adjustment's switch for a low-luma still scale: 0 or 1; -1 while none is registered.
int ae_store_still_scale_on(void);
