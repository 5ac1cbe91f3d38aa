// Pin-pattern units: three units that play a short pattern of pin levels (five steps of two
// words, or a 128-word waveform table) at a programmed step rate, with nine interrupt sources.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PINPAT_UNIT_COUNT 3u
#define PINPAT_STEP_COUNT 5u
#define PINPAT_WAVE_WORDS 128u
#define PINPAT_SOURCE_COUNT 9u

// One step: the pin levels (a bit per pin of the unit) and how many step ticks they last.
typedef struct pinpat_step {
    UW levels;
    UW ticks;
} pinpat_step;

// Step rate in Hz and the unit's control bits (bits 8-15 of its control word).
typedef struct pinpat_cfg {
    UW rate;
    UB ctrl;
    UB pad[3];
} pinpat_cfg;

typedef void (*pinpat_fn)(UW source, void *arg);

int pinpat_init(void);
// Five steps; 0, or -1 for a bad unit, rate or null argument.
int pinpat_config(UW unit, const pinpat_step *steps, const pinpat_cfg *cfg);
// The waveform variant: `words` (1-128) table words replace the steps.
int pinpat_config_wave(UW unit, const UW *table, UW words, const pinpat_cfg *cfg);
int pinpat_start(UW unit);
int pinpat_stop(UW unit);
int pinpat_repeat(UW unit, UW count);
// Steps played in the current round.
int pinpat_status(UW unit, UW *out);
// Callback of an interrupt source (0-8: three per unit); null removes it.
int pinpat_set_callback(UW source, pinpat_fn fn, void *arg);

#ifdef __cplusplus
}
#endif
