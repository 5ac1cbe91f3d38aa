// Stand-ins for the audio start-up phases: nothing is brought up, so each reports -1 (the
// start-up does not look at the results).
#include <system/startlog.h>

#include "audio/audio.h"

extern "C" int audio_init(void)
{
    startlog_add("audio_init");
    return -1;
}

extern "C" int audio_infra_init(void)
{
    startlog_add("audio_infra_init");
    return -1;
}

extern "C" int audio_enc_init(void)
{
    startlog_add("audio_enc_init");
    return -1;
}

extern "C" int audio_dec_init(void)
{
    startlog_add("audio_dec_init");
    return -1;
}

extern "C" int audio_alsa_driver_init(void)
{
    startlog_add("audio_alsa_driver_init");
    return -1;
}
