// Effect chains: up to 16 effects in numbered slots, run in slot order over one frame of planar
// Q31 samples (channel c of an n-sample frame at c x n), changed only between frames through the
// owning task's messages. The generic effects (volume, sample-rate conversion by 2 or 4, the
// input's fine rate correction, fades, down-mix, mono-to-stereo), the input's level meter and
// noise gate, the mixing and format kernels, the channel-mode tables and the effect profiling.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "audio/au_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AU_CHAIN_SLOTS 16u
#define AU_CHAIN_MSG_ENABLE 0x40u
#define AU_CHAIN_MSG_DISABLE 0x41u
#define AU_CHAIN_MSG_UPDATE 0x42u

typedef struct audio_effect {
    W *in_buffer;
    W *out_buffer;
    UW in_channels;
    UW out_channels;
    UW in_samples;
    UW out_samples;
    void (*init)(struct audio_effect *e);
    int (*process)(struct audio_effect *e);
    void (*report)(struct audio_effect *e);
    UW cfg_size;
    void *cfg;
    UW same_buffer;
    UW same_channels;
    UW same_samples;
} audio_effect;

typedef struct effect_profile {
    UW count, total, last, max, min, avg;
} effect_profile;

typedef struct audio_chain {
    UW in_channels;
    UW out_channels;
    UW in_samples;
    UW out_samples;
    W *in_buffer;
    UW enable_mask;
    UW profile_mask;
    audio_effect *slots[AU_CHAIN_SLOTS];
    audio_effect *staging[AU_CHAIN_SLOTS];
    effect_profile *profile[AU_CHAIN_SLOTS];
} audio_chain;

// ---- chain management ----
void chain_reset(audio_chain *c);
// Frees every record of the chain and its staging copies, with their configurations, and
// empties it: for a chain whose effects were all made by the installers below.
void chain_release(audio_chain *c);
void chain_set_slot(au_task *t, audio_chain *c, UW slot, audio_effect *e);
void chain_set_staging(au_task *t, audio_chain *c, UW slot, audio_effect *e);
int chain_enable_slot(au_task *t, UW slot);
int chain_disable_slot(au_task *t, UW slot);
int chain_update_slot(au_task *t, UW slot, audio_effect *staging);
void chain_msg(audio_chain *c, const au_msg *m);
void chain_run(audio_chain *c);
int chain_slot_enabled(const audio_chain *c, UW slot);

// ---- effects ----
typedef struct effect_src_cfg {
    UW factor;
    UW word;
    const W *coefs;
    UW taps;
    W *state;
    W *in_copy;
    W *scratch;
} effect_src_cfg;
typedef struct effect_src_fine_cfg {
    UW word;
    UW spacing;
    UW produced;
} effect_src_fine_cfg;
typedef struct effect_fade_cfg {
    UB flags;
    UB request;
    UB mode;
    UB done;
    UB phase;
    UB pad[3];
    UW time_ms;
    UW steps_left;
    W step;
    W gain;
    W start_gain;
    W fade_target_gain;
    UW rate;
    au_task *owner;
} effect_fade_cfg;
#define FADE_IN 1u
#define FADE_OUT 2u

int effect_volume(audio_effect *e);
int effect_src_interp(audio_effect *e);
void effect_src_reset(audio_effect *e);
int effect_src_fine(audio_effect *e);
int effect_fade(audio_effect *e);
int effect_downmix(audio_effect *e);
int effect_mono2stereo(audio_effect *e);

// Installers (records from the cached heap; nothing enabled). 0, or -1 without memory.
int effect_volume_install(au_task *t, audio_chain *c, UW slot);
int effect_src_install(au_task *t, audio_chain *c, UW slot);
int effect_fade_install(au_task *t, audio_chain *c, UW slot, void (*report)(audio_effect *));
int effect_downmix_install(au_task *t, audio_chain *c, UW slot);
int effect_stereo_install(au_task *t, audio_chain *c, UW slot);
// The input's fine correction over records the caller keeps.
void effect_src_fine_install(au_task *t, audio_chain *c, UW slot, audio_effect *e, effect_src_fine_cfg *cfg);

// Setters: fill the slot's staging record and post the update (and the enable where stated).
int effect_volume_set(au_task *t, audio_chain *c, UW slot, UW volume);
int effect_src_set_out_rate(au_task *t, audio_chain *c, UW slot, UW rate);
int effect_src_set_factor(au_task *t, audio_chain *c, UW slot, UW in_rate, UW out_rate);
int effect_src_enable(au_task *t, audio_chain *c, UW slot);
int effect_fade_set(au_task *t, audio_chain *c, UW slot, UW rate, UW mode, UW time_ms);
int effect_fade_enable(au_task *t, audio_chain *c, UW slot);
int effect_downmix_set(au_task *t, audio_chain *c, UW slot, UW value);
int effect_stereo_set(au_task *t, audio_chain *c, UW slot, UW source_channel);
// The down-mix of an encoder's or decoder's chain, in its first slot: on installs it when
// missing and enables it with the word (0, or -1 without memory); off disables it when there.
#define AU_SLOT_DOWNMIX 0u
int effect_downmix_on(au_task *t, audio_chain *c, UW value);
int effect_downmix_off(au_task *t, audio_chain *c);
extern const UH audio_volume_table[65];

// ---- kernels ----
W au_sat(int64_t v);
static inline W au_q31_mul(W a, W b) { return au_sat(2 * ((int64_t)a * b >> 32)); }
void mix_add(W *dst, const W *src, UW channels, UW samples);
void mix_add_gain(W *dst, const W *src, UW channels, UW samples, W gain);
void conv_i32_to_planar(const W *src, W *dst, UW src_ch, UW dst_ch, UW samples, UW shift, const UB *src_map,
                        const UB *dst_map);
void conv_planar_to_i32(const W *src, W *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                        const UB *dst_map);
void conv_planar_to_i16(const W *src, H *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                        const UB *dst_map);
void conv_i16_to_planar(const H *src, W *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                        const UB *dst_map);
void mix_planar_into_dma(const UB *src_map, const UB *dst_map, void *dma, const W *planar, UW dma_ch, UW ch,
                         UW samples, int is16);

// ---- channel modes ----
UW audio_mode_index(UW mode);
UW audio_mode_dma_channels(UW mode);
UW audio_mode_channels(UW mode);
const UB *audio_in_src_map(UW mode);
const UB *audio_out_src_map(UW mode);
const UB *audio_canon_map(UW mode);
int audio_ca2num(const UB *map);

// ---- profiling ----
void effect_profile_start(au_task *t);
void effect_profile_stop(au_task *t, const char *task_kind);
// Prints one slot's counters (average per frame; kind "AIN", "AOUT" or none for a job's task).
void effect_profile_print(au_task *t, UW slot, const char *task_kind);

// ---- level meter and noise gate ----
typedef struct pwr_meter_cfg {
    UW blocks;
    UW w1, w2;
    UW left_power;
    UW w4;
    UW left_peak;
    UW right_power;
    UW w7;
    UW right_peak;
    au_task *owner;
} pwr_meter_cfg;

typedef struct noise_gate_params {
    W threshold_db;
    W floor_db;
    UW close_frames;
    UW open_frames;
    UW close_interval;
    UW open_interval;
    UB close_step_db;
    UB open_step_db;
    UB level_type;
    UB report;
} noise_gate_params;

typedef struct noise_gate_cfg {
    W threshold_db;
    UW below_count[2];
    UW above_count[2];
    UW close_frames;
    UW open_frames;
    UW close_interval;
    UW open_interval;
    UB close_step_db;
    UB open_step_db;
    UB level_type;
    UB report;
    UW prev_active[2];
    UW report_count;
    W gain_db[2];
    W floor_db;
    W offsets[2];
    UW active[2];
    UW level[2];
    W gain[2];
} noise_gate_cfg;

extern const UW audio_db_table[90];
#define AIN_SLOT_FINE 0u
#define AIN_SLOT_METER 1u
#define AIN_SLOT_CALIBRE 2u
#define AIN_SLOT_GATE 3u
#define AIN_SLOT_VOLUME 4u
#define AIN_SLOT_STEREO 5u

int effect_pwr_meter(audio_effect *e);
int effect_pwr_meter_install(au_task *t, audio_chain *c, UW slot, void (*report)(audio_effect *));
int effect_pwr_meter_enable(au_task *t, audio_chain *c, UW slot);
int effect_pwr_meter_disable(au_task *t, audio_chain *c, UW slot);
UW audio_db_search(UW low, UW high, UW value);
UW audio_dbfs_index(UW ch, UW left, UW right);
void audio_get_dbfs(UW left, UW right, W *out, UW n);
W audio_gate_amplitude(W gain_db);
int audio_effect_noise_gate(audio_effect *e);
int audio_effect_noise_gate_install(au_task *t, audio_chain *c, UW slot);
int audio_effect_noise_gate_enable(au_task *t, audio_chain *c, UW slot, const noise_gate_params *p,
                                   int use_defaults);
int audio_effect_noise_gate_update(au_task *t, audio_chain *c, UW slot, const noise_gate_params *p);
int audio_effect_noise_gate_disable(au_task *t, UW slot);
int audio_noise_gate_params_valid(const noise_gate_params *p);
void ain_noise_gate_report(audio_effect *e);
// The calibration-curve effect (audio/calibre.h): installed disabled.
int audio_effect_calibre_install(au_task *t, audio_chain *c, UW slot);

#ifdef __cplusplus
static_assert(sizeof(audio_effect) == 56, "audio_effect is 56 bytes");
static_assert(sizeof(audio_chain) == 220, "audio_chain is 220 bytes");
static_assert(sizeof(effect_src_cfg) == 28, "SRC configuration is 28 bytes");
static_assert(sizeof(effect_fade_cfg) == 40, "fade configuration is 40 bytes");
static_assert(sizeof(pwr_meter_cfg) == 40, "power meter configuration is 40 bytes");
static_assert(sizeof(noise_gate_params) == 28, "noise gate parameters are 28 bytes");
static_assert(sizeof(noise_gate_cfg) == 96, "noise gate configuration is 96 bytes");
}
#endif
