// Stand-ins for the audio start-up phases: nothing is brought up, so each reports -1 (the
// start-up does not look at the results).

#include "audio/audio.h"

extern "C" int audio_init(void)
{
    return -1;
}

extern "C" int audio_infra_init(void)
{
    return -1;
}

extern "C" int audio_enc_init(void)
{
    return -1;
}

extern "C" int audio_dec_init(void)
{
    return -1;
}

extern "C" int audio_alsa_driver_init(void)
{
    return -1;
}
