// What the vignette middleware's files share.
#pragma once

#include "imgvig/vignette.h"

// The data lock: 0 when taken, -1 (printed) when the wait failed; the release sets the token only
// when it was taken.
int vig_lock(void);
void vig_unlock(void);
vig_geo vig_mw_cal_geo(void);
int vig_mw_gain_shift(void);
extern "C" void vig_calib_reset(void);
