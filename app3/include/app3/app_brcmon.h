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

// ---- the once-a-second check of the encoded streams ----
// The check's two hooks, called first at every check when set.
typedef struct applib_brc_mon_hooks {
    void (*before)(void);
    void (*after)(void);
} applib_brc_mon_hooks;
void applib_brc_mon_set_hooks(const applib_brc_mon_hooks *hooks);   // NULL: none
// The monitor's state per stream: the frame-rate division factor (1 at start), the last target
// rate sent, the last bandwidth, the time of the last check (ms); and the checks still skipped.
typedef struct applib_brc_mon_state {
    UW division[APPLIB_BRCMON_STREAMS];
    UW target[APPLIB_BRCMON_STREAMS];
    UW bandwidth[APPLIB_BRCMON_STREAMS];
    UW last_ms[APPLIB_BRCMON_STREAMS];
    UW skip;
} applib_brc_mon_state;
extern applib_brc_mon_state applib_brc_mon;
void applib_brc_mon_init(void);
void applib_brc_mon_check(void);
// The stream's division factor: 0, or -1 (with "[applib_get_fr_division_factor] Wrong stream
// id(%d)") for another stream.
int applib_get_fr_division_factor(UW stream, UW *out);
// The record the pipe set-up registers with the recorder as its bit-rate monitor: {init, check}.
typedef struct applib_brc_mon_ops {
    void (*init)(void);
    void (*check)(void);
} applib_brc_mon_ops;
extern const applib_brc_mon_ops applib_brc_mon_item;

#ifdef __cplusplus
}
#endif
