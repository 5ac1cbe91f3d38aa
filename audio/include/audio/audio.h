// Audio start-up phases, as the start-up calls them (audio/au_init.h has the rest).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int audio_init(void);
int audio_infra_init(void);
int audio_enc_init(void);
int audio_dec_init(void);
int audio_alsa_driver_init(void);

#ifdef __cplusplus
}
#endif
