// Audio start-up: the audio debug level, the board audio configuration, the two heaps, the init
// task that brings audio up in stages (infrastructure, encoder, decoder, ALSA) and the readiness
// checks and callbacks of those stages.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct audio_heaps_t {
    H cached_heap_id;
    H noncached_heap_id;
    UW last_init_cmd;
} audio_heaps_t;
extern audio_heaps_t audio_heaps;

typedef struct audio_bsp_cfg_t {
    UB ain_ch_mode[2];    // low nibble (layout), high nibble (low-frequency channels)
    UB aout_ch_mode[2];
    UB channels;
    UB slot_width;
    UB ch_mode;
    UH enc_unit_bytes;
    UH dec_unit_bytes;
} audio_bsp_cfg_t;
extern audio_bsp_cfg_t audio_bsp_cfg;

#define AUDIO_CH_MODE_STEREO 0x02u
#define AUDIO_CH_MODE_MAX 0x17u
#define AUDIO_HEAP_MIN_FREE 1163264u
#define AUDIO_NONCACHED_HEAP_BYTES 4480u
#define AUDIO_DEBUG_LEVEL_MAX 0x4000u

typedef struct audio_codec_limits {
    UW samples;
    UW bytes;
} audio_codec_limits;
extern audio_codec_limits audio_enc_limits[16];
extern audio_codec_limits audio_dec_limits[16];
#define AUDIO_ENC_CODECS 0x45u
#define AUDIO_DEC_CODECS 0x45u

// Init commands (the init task's data-queue values).
#define AU_DMA_STOP 6u
#define AU_INIT_INFRA 7u
#define AU_INIT_DEC 8u
#define AU_INIT_ENC 9u
#define AU_INIT_ALSA 10u

// Init flags.
#define AINI_INFRA 0x01u
#define AINI_ENC 0x02u
#define AINI_DEC 0x04u
#define AINI_BEEP_INIT 0x08u
#define AINI_BEEP_DONE 0x10u
#define AINI_ALSA 0x20u

typedef void (*aini_cb)(UW a, UW b);
typedef struct aini_app_callbacks {
    aini_cb beep_init;
    aini_cb infra;
    aini_cb dec;
    aini_cb enc;
} aini_app_callbacks;

int audio_init(void);
int audio_infra_init(void);
int audio_enc_init(void);
int audio_dec_init(void);
int audio_alsa_driver_init(void);
void audio_pwr_beep_done(void);
void audio_register_app_callback(const aini_app_callbacks *cb);
// type 0 encoder, 1 decoder; 0, or -1 when the 16 slots are used.
int aini_register_init_callback(W type, void (*fn)(UW arg), UW arg);
int aini_chksta_all_init_done(UW tries);
int aini_chksta_enc_init_done(UW tries);
int aini_chksta_dec_init_done(UW tries);
int aini_chksta_infra_init_done(UW tries);
int aini_chk_for_exit(void);
UB aini_get_flags(void);
// The channel count of a channel-mode code (odd counts rounded up when `even`), at most 6.
UW audio_ch_mode_channels(UB code, int even);
// The shell's "audio" command is registered by the infrastructure stage through this hook (the
// shell sits above audio); none registered: nothing is registered.
void audio_set_test_cmd_hook(void (*fn)(void));

#ifdef __cplusplus
}
#endif
