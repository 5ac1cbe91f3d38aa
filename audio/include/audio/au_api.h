// The audio interface's events, silent bit streams and hardware sample rate. Audio events go to
// up to six callbacks in slot order. The silent streams, one encoded frame of silence per codec,
// rate and channel index, are files of the ROM file system; the file system sits above the audio
// layer, so the start-up registers its reader here (before that a request fails with a message).
#pragma once

#include <itron.h>

#include "audio/au_effect.h"
#include "audio/aujob.h"

#ifdef __cplusplus
extern "C" {
#endif

// Audio events.
#define AUDIO_EV_CALIB_DONE 0xa1000001u
#define AUDIO_EV_CALIB_FAILED 0xa1000002u
#define AUDIO_EV_PWR_BEEP_DONE 0xa1000003u
#define AUDIO_EV_MIC_CALIB_DONE 0xa1000004u
#define AUDIO_EV_MIC_CALIB_FAILED 0xa1000005u
#define AUDIO_EVENT_SLOTS 6u

typedef void (*audio_event_cb)(UW event, UW p1, UW p2);
// 0, or -1 when all six slots are taken (or cb is null).
int audio_event_callback_attach(audio_event_cb cb);
// 0, or -1 when cb is not attached.
int audio_event_callback_detach(audio_event_cb cb);
void audio_event_send(UW event, UW p1, UW p2);

// The ROM file system as the audio layer reads it.
typedef struct audio_rom_ops {
    int (*size)(const char *name);                       // bytes, -1 when there is no such file
    int (*read)(const char *name, void *buf, UW size);   // bytes read, or negative
} audio_rom_ops;
void audio_register_rom(const audio_rom_ops *ops);   // null: unregistered again
// Through the registered reader: the file's size (-1 when missing or nothing is registered), and
// the whole file into buf (bytes read, negative on failure).
int audio_rom_size(const char *name);
int audio_rom_read(const char *name, void *buf, UW size);

#define AUDIO_SILENT_BS_BYTES 2048u
typedef struct audio_silent_req {
    void *buf;      // set to the silent buffer by a request that reads a file
    UB codec;       // AAC 0x20, AC-3 0x50, ADPCM 0x60
    UB index;       // channel index 0..2
    UB pad[2];
    UW rate;        // 48000, 44100 or 32000
} audio_silent_req;
// Takes the 2048-byte buffer once; 0, or -1 when there is no memory.
int audio_silent_bs_open(void);
// The silent stream's size, read into the buffer (ADPCM: 1024 or 2048 without a file); -1 (with
// its message, the request left as it was) when the buffer is not open, for a rate, codec or
// index the table has not, a file that cannot be read or is larger than the buffer.
int audio_silent_bs_request(audio_silent_req *req);
void audio_silent_bs_close(void);

// The hardware sample rate: with every job idle and the input and output READY, both are closed,
// re-sized for the rate, the DAI, its clocks and the codec chip reprogrammed, and both set up
// again, all under the source lock (which job requests wait on). 0; -1 with "Audio Jobs are not
// all idle !!"; -2 when the input or output is not READY or does not close; -3 for a rate the
// hardware has no clock for; -4 with "Error !! Audio is playing the power on beep!" while the
// power-on beep lock stays taken for 1000 ms; -5 with "Error !! Audio is changing the sampling rate!" while
// another change holds the lock. The lock is released on every path.
int set_audio_sample_freq(UW rate);
UW get_audio_sample_freq(void);
// The audio PLL's clock source (0 to 3): "Current pll src is the same as setting!" and 0 when
// it is in use; else the same guarded close and set-up around the DAI clock's change, with the
// same results.
int audio_set_pll_clk(UW source);

// ---- plug-in effects of the audio input and output chains ----
// Installs the caller's effect (kept by the caller) in the first free plug-in slot (8 to 15),
// disabled: its id, or -1 when every plug-in slot is taken (or the effect is null).
#define AUDIO_PLUGIN_SLOT_FIRST 8u
int audio_ain_plugin_effect_install(audio_effect *e);
int audio_aout_plugin_effect_install(audio_effect *e);
// By id (any slot holding an effect): enable, disable, or stage a new configuration (the record's
// buffers, counts and configuration), applied by the task between two frames. 0, or -1 with
// "This effect ID is not ready ,please checking the effect install " for an empty slot.
int audio_ain_plugin_effect_enable(UW id);
int audio_ain_plugin_effect_disable(UW id);
int audio_ain_plugin_effect_conf_update(UW id, audio_effect *staging);
int audio_aout_plugin_effect_enable(UW id);
int audio_aout_plugin_effect_disable(UW id);
int audio_aout_plugin_effect_conf_update(UW id, audio_effect *staging);
// A job's own plug-in effects are not offered: these trace and return 0.
int audio_job_plugin_effect_install(audio_job_handle *h, audio_effect *e);
int audio_job_plugin_effect_enable(audio_job_handle *h, UW id);
int audio_job_plugun_effect_disable(audio_job_handle *h, UW id);
int audio_job_plugin_effect_config_update(audio_job_handle *h, UW id, audio_effect *staging);

// ---- the input ----
// The input's power meter (chain slot 1) on and off, and its last levels as dBFS (left, right;
// -1 without a place to put them).
int audio_power_monitor_enable(void);
int audio_power_monitor_disable(void);
int audio_power_monitor_get_dB(W out[2]);
// The input's noise gate (chain slot 3): enable with the parameters or the defaults, update,
// disable (the effects' own checks and messages).
int audio_noise_gate_enable(const noise_gate_params *p, int use_defaults);
int audio_noise_gate_update(const noise_gate_params *p);
int audio_noise_gate_disable(void);
// The input's down- and up-sampling counts (added to what is there, as the input does).
void audio_set_ain_dwnsmp(W n);
W audio_get_ain_dwnsmp(void);
void audio_set_ain_upsmp(W n);
// The DAI's receive-to-transmit echo; the input's first time stamp.
void audio_dai_rx_echo_on(void);
void audio_dai_rx_echo_off(void);
UW get_audio_encode_first_pts(void);
// The input looped to the output without a job: on (the output starts once the input has
// buffered enough), off (what is buffered plays out first; -1 with "[Audio bypass disable]
// polling buffer empty timeout" when it does not within a second). A second on or off says so
// with a warning and changes nothing.
int audio_ain_aout_bypass_enable(void);
int audio_ain_aout_bypass_disable(void);
// The loop-back's latency: frames of adj_frmsize samples (128, 256, 512, 1024) for the input and
// the output, the output started once abu_bypass_thd frames are buffered, aout_prefill_num
// frames queued before its DMA, the two tasks' priorities. Under the source lock, with every job
// idle, the input and output closed, re-sized and set up again. 0; -1 frame size; -2 threshold
// below the prefill; -3 threshold above 64; -4 rate; -5 threshold above the loop-back's units;
// -6 jobs not idle; -7 input or output not READY; -8 not closed; -9 not READY again within a
// second after the change; -10 audio not initialised;
// -11 another change holds the source lock. Each with its message; nothing changed.
int audio_ain_aout_latency_finetune(UW adj_frmsize, UW abu_bypass_thd, UW ain_pri, UW aout_pri, UW aout_prefill_num);

// The preview job (the input looped to the output as a job, one kept here): set-up (made at
// the first call; only when idle), start (only when READY), stop (only when started; back to
// READY, the loop-back off), close (only when READY); each waits up to a second for the state it
// asks for: 0, or -1 with "Audio preview job is not idle! %d", "... not ready! %d" or "... not
// started! %d" (the job's state). The checks poll up to a second for READY, started, either.
int audio_preview_setup_info(const audio_job_info *info);
int audio_preview_start(void);
int audio_preview_stop(void);
int audio_preview_close(void);
int audio_preview_chksta_rdy(void);
int audio_preview_chksta_started(void);
int audio_preview_chksta_rdy_started(void);
int audio_preview_chksta_stop_done(void);
// An installed effect's profiling counters printed (average per frame): 0; -1 with "This effect
// ID is not ready ..." when the slot holds none; -3 for a handle that is no encode or decode job.
int audio_ain_effect_profile_result(UW id);
int audio_aout_effect_profile_result(UW id);
int audio_job_effect_profile_result(audio_job_handle *h, UW id);
// The input's mono-to-stereo effect: on copies the left (source 0) or right (1) channel onto
// both; off removes it. 0, or -1 when the effect is not installed.
int audio_input_mono2stereo_on(UW source_channel);
int audio_input_mono2stereo_off(void);

// ---- encode and decode jobs ----
// The down-mix of the job's two channels into one (each channel the codec writes carries the
// mix); off removes it. 0; -3 for a handle that is neither an encode nor a decode job; -1 when
// the effect cannot be had.
int audio_downmix_enable(audio_job_handle *h, UW value);
int audio_downmix_disable(audio_job_handle *h);

// ---- decode jobs ----
// The decoder's volume, 0 (silent) to 64 (unity); 0, or -3 for a handle that is not a decode job.
int audio_set_dec_volume(audio_job_handle *h, UW volume);
// The job's fade-out time in ms; 0, or -3 for no job.
int audio_set_fadeout_time(audio_job_handle *h, UW ms);
// The first video time stamp for a decoder that waits for it; the sync-ready data message.
int set_audio_adec_vpts(audio_job_handle *h, UW pts);
int set_audio_play_vpts(audio_job_handle *h);
// Milliseconds the decode job has played, -1 for none.
int audio_get_playtime_api(audio_job_handle *h);
UW audio_get_aout_apu_address(void);

#ifdef __cplusplus
}
#endif
