// The middleware's audio component ("ZELV_AUDIO"): the component operations registered for the
// audio role, whose command operation the audio dispatcher (`VQP_audio_cmd`) calls with the codes
// below: the codec's input and output paths, its switches and values, the playback volume, the
// sound clips and the input's mono-to-stereo.
#pragma once

#include <itron.h>

#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MW_AUDIO_INPUT 0xc2001001u        // codec input mode = value
#define MW_AUDIO_VALUE_A 0xc2001002u
#define MW_AUDIO_VALUE_B 0xc2001003u
#define MW_AUDIO_OUTPUT 0xc2001004u       // codec outputs = value (mask)
#define MW_AUDIO_VOLUME 0xc2001005u       // playback volume of audio channel 0
#define MW_AUDIO_SWITCH_A 0xc2001006u     // value 0 off, else on with the value
#define MW_AUDIO_SWITCH_B 0xc2001007u     // value 0 off, else on
#define MW_AUDIO_CLIP 0xc2001008u         // play sound clip `value`
#define MW_AUDIO_CLIP2 0xc2001009u
#define MW_AUDIO_WAIT_BEEP 0xc200100au
#define MW_AUDIO_NOP 0xc200100bu
#define MW_AUDIO_POWER 0xc200100cu        // value 0 power down, else up
#define MW_AUDIO_MONO2STEREO 0xc200100du  // value 0 off, else on (the left channel)

extern const mw_component_ops mw_audio_ops;
// Registers the component for the audio role; its index, or -1.
int mw_audio_register(void);
int mw_audio_init(void);
// Polls the beep job every 10 ms, up to 500 times; 0 when it finished, else -1 (with its message).
int mw_wait_beep_done(void);
// Small helpers of the component: the IAV audio no-op, nothing, and the audio PLL's clock source
// (the change's result is not passed on). Each returns 0.
int mw_audio_iav_nop(void);
int mw_audio_nothing(void);
int mw_audio_set_pll(UW source);

#ifdef __cplusplus
}
#endif
