// The application library's bit-rate control configuration: one record per encoded stream
// (0, 1, 2), set by applib_config_brcmon, which the DSP side's set-up reaches through the
// registration applib_brcmon_register makes.
#pragma once

#include <itron.h>

#include "dsp/dsp_mon.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APPLIB_BRCMON_STREAMS 3
// The parts of a configuration a mask sets (0 sets everything).
#define APPLIB_BRCMON_SET_FRATE 0x01u
#define APPLIB_BRCMON_SET_A 0x02u
#define APPLIB_BRCMON_SET_B 0x04u
#define APPLIB_BRCMON_SET_C 0x08u
#define APPLIB_BRCMON_SET_E 0x10u

typedef struct applib_brcmon_cfg {
    UB enable, stream, flags, param;
    UW monitor;
    brcmon_strategy_fn strategy_a;
    UW a_param;
    brcmon_strategy_fn strategy_b;
    UW b_param[2];
    UW raise_threshold, lower_threshold, max_division;
    brcmon_strategy_fn strategy_c;
    UW c_param[3];
    brcmon_strategy_fn strategy_d;
    brcmon_strategy_fn strategy_e;
} applib_brcmon_cfg;

// 0; -1 for a null record or a stream other than 0, 1, 2 (with "[applib_config_brcmon] Wrong
// stream id(%d)").
int applib_config_brcmon(UW mask, const brcmon_config *cfg);
// A stream's record as configured: 0, or -1 for another stream.
int applib_brcmon_get_cfg(UW stream, applib_brcmon_cfg *out);
// Clears the three records and registers the entry with the DSP side's set-up.
void applib_brcmon_register(void);

#ifdef __cplusplus
}
#endif
