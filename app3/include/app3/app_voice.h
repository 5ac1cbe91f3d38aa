// The settings of sound-only recordings on the voice pipe: a format selector (1 and 2 AAC with
// two muxer variants, anything else WAV) and a sample rate, applied to the voice pipe's sound
// muxer and audio record on request.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct voice_rec_cfg_rec {
    UB format;
    UB pad[3];
    UW rate;          // Hz
} voice_rec_cfg_rec;
extern voice_rec_cfg_rec voice_rec_cfg;

int app_voice_set_format(UB value);
int app_voice_set_rate(UW hz);
int app_voice_get_cfg(voice_rec_cfg_rec *out);
// The sound muxer and the audio record of the voice pipe: the audio record's result.
int app_voice_setup(void);

#ifdef __cplusplus
}
#endif
