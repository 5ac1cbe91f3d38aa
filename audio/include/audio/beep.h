// Beeps and sound clips: PCM files of the ROM file system played by the beep job, a decode job of
// its own ("audio_beep_task") whose decoder reads the loaded clip from the beep FIFO, repeated as
// asked; and the power-on beep lock that job set-up waits on.
//
// A clip file is raw 16-bit little-endian PCM; its pattern record's type byte says its channels
// (BEEP_TYPE_MONO, BEEP_TYPE_STEREO). The three copies of the pattern table are the 48 kHz,
// 44.1 kHz and 32 kHz groups; the group of the output's rate is played.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BEEP_MAX_NUMBERS 512u
#define BEEP_GROUPS 3u
#define BEEP_BUF_BYTES 49152u
#define BEEP_TYPE_MONO 0u
#define BEEP_TYPE_STEREO 1u
#define BEEP_TYPE_MISSING 4u

typedef struct audio_beep_pattern {
    char name[40];   // ROM file name, NUL-terminated
    UB type;
    UB repeat_ok;    // 1: the clip may be repeated
    UB pad[2];
} audio_beep_pattern;

// `number` records per group, the three groups one after another. 0; -1 with "Setup audio beep
// number [%d]" for more than BEEP_MAX_NUMBERS (or none), the tables left as they were.
int audio_set_beep_pattern_src(UW number, const audio_beep_pattern *patterns);
// What the tables hold for a beep of a group: type (BEEP_TYPE_MISSING when the file does not
// exist), size (0 when missing); -1 for a number or group out of range.
int audio_get_beep_info(UW number, UW group, UW *type, UW *size);
// Plays beep `number` `repeat` times (1 or more); 0 once it has started, -1 with its message.
int audio_play_beep(UW number, UW repeat);
int audio_stop_beep_app(void);
// 0 when the beep job is idle (no beep playing), else -1.
int audio_play_beep_done(void);

// The power-on (type 0, ROM file "power_on.wav") and power-off (type 1, "power_off.wav") beep:
// a 16-bit PCM WAV clip of one or two channels, up-sampled by repetition to the DAI rate and
// played by DMA straight to the DAI transmitter, before and beside the audio tasks. The lock is
// taken while it plays; its DMA completion ends it through the init task (AU_DMA_STOP), which
// releases its buffers, stops the transmitter, sends AUDIO_EV_PWR_BEEP_DONE and frees the lock.
// 0 once it plays, -1 with its "[PBEEP] ..." message.
#define AUDIO_PWR_BEEP_ON 0u
#define AUDIO_PWR_BEEP_OFF 1u
int audio_play_power_onoff_beep(UW type);
// 0 when the power-on beep lock is free within ms, else -1.
int audio_play_power_onoff_beep_done(UW ms);
// The init task's end of the power-on beep: buffers and completion handler released.
void au_pwr_beep_release(void);

// At the audio layer's start: no pattern, no volume, no beep job yet.
void audio_beep_reset(void);
// At the infrastructure stage: no beep job yet; the pattern and the volume already set stay.
void audio_beep_job_reset(void);

// The beep job's volume, 0 to 64 (kept for the job until the first beep makes it).
int set_beep_volume(UW level);

// The power-on beep lock: lock clears the flag, unlock sets it, chk waits up to ms for it (0, or
// -1 on time-out). Created free by the init task before anything else (no power beep playing).
int aujob_pbeep_init(void);
void aujob_pbeep_lock(void);
void aujob_pbeep_unlock(void);
int aujob_chk_pbeep_lock(UW ms);

#ifdef __cplusplus
}
#endif
