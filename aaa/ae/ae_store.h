// The 3A store's entries the AE writes (the store itself is not built yet: the stand-ins fail).
#pragma once

#include "aaa/ae.h"

// The published video (mode 1) or re-initialised video (100) exposure of a channel; -1 while
// the store is not built.
int ae_store_put_exposure(UW ch, int mode, const ae_exp_record *rec);
// The flicker mode (1 60 Hz, 2 50 Hz); -1 while the store is not built.
int ae_store_set_flicker_mode(UB mode);
