// What the engine takes from the register tables: the two static tables (each ending at the
// record whose id is -1) and the system and internal registers' parameters and handlers.
#pragma once

#include "calib/tunivo.h"
#include "calib/tunivo_regs.h"

extern tunivo_reg tunivo_main_regs[];
extern tunivo_reg tunivo_ext_regs[];

#define TUNIVO_SYSTEM_PARAMS 45
#define TUNIVO_INTERNAL_PARAMS 24
extern tunivo_param *const tunivo_system_params;
extern tunivo_param *const tunivo_internal_params;
int tunivo_system_handler(UW id, tunivo_param *param, void *instance);
int tunivo_internal_handler(UW id, tunivo_param *param, void *instance);

// The one context of the engine.
struct tunivo_ctx {
    W direction;      // 1 loading, 0 saving
    W user_mode;      // 0..6
    W tuning_mode;    // 0..11, -1 unknown
    W process;        // 1: a loaded file is run through the still pipeline
    W main_count;
    W ext_count;
    W echo;
    tunivo_reg **main;
    tunivo_reg **ext;
    tunivo_reg *main_tab[TUNIVO_MAX_REGS];
    tunivo_reg *ext_tab[TUNIVO_MAX_REGS];
    tunivo_system system;
    tunivo_internal internal;
};
extern tunivo_ctx tunivo_context;

// Beside the context: the internal JPEG quality and whether it was set, whether the context was
// initialised, and the word the apply step keeps.
struct tunivo_aux {
    UB jpg_quality_set;
    UB initialised;
    UW apply_word;
    UB jpg_quality;
};
extern tunivo_aux tunivo_aux_state;

// The calibration dump utility's switch: 1 when the main size follows the raw size.
extern "C" int calib_set_main_size_follows_raw(int follows);

// Length of s, looking at no more than max bytes (the target's C library has no strnlen).
inline size_t tunivo_len(const char *s, size_t max)
{
    size_t n = 0;
    while (n < max && s[n] != '\0') n++;
    return n;
}
