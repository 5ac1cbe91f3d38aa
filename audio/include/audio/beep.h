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

// At the infrastructure stage: no pattern, no beep job yet, the lock free.
int audio_beep_reset(void);

// The beep job's volume, 0 to 64.
int set_beep_volume(UW level);

// The power-on beep lock: lock clears the flag, unlock sets it, chk waits up to ms for it (0, or
// -1 on time-out). Created free at start-up.
int aujob_pbeep_init(void);
void aujob_pbeep_lock(void);
void aujob_pbeep_unlock(void);
int aujob_chk_pbeep_lock(UW ms);

#ifdef __cplusplus
}
#endif
