// The audio encoder task: one task per encode job, taking the audio input's frames from its own
// input port, running them through its chain (the fade), packing them into frames of the job's
// codec (PCM, IMA ADPCM, AAC) and putting each frame with its descriptor into the job's IAV
// audio-encode object.
//
// For an encode job the job information carries the output: lead[0] the output FIFO type
// (AENC_FIFO_IAV), lead[1] the IAV object id, and the 32-bit word (dec_word) the size of one slot
// of the object's bits ring, which every encoded frame must fit.
#pragma once

#include <itron.h>

#include "audio/aujob.h"
#include "audio/au_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AENC_INSTANCES 8u
#define AENC_FIFO_TEST 0u
#define AENC_FIFO_IAV 1u
#define AENC_FIFO_ALSA 3u
#define AENC_FIFO_ABU 5u

// Messages of the encoder task.
#define AENC_MSG_SETUP 0u
#define AENC_MSG_START 1u
#define AENC_MSG_STOP 2u
#define AENC_MSG_CLOSE 3u
#define AENC_MSG_DATA 4u

// Encoder states.
#define AENC_IDLE 0u
#define AENC_READY 1u
#define AENC_PROC 2u
#define AENC_STOP 3u

typedef struct aenc_stats {
    UW frames;         // frames committed
    UW silent_frames;  // frames committed silent after a codec error
    UW lost_frames;    // frames the object had no room for at the end
    UW eos;            // end-of-stream descriptors sent
} aenc_stats;

// The encoder's side of the job manager (registered by audio_enc_init).
extern const aujob_codec_ops aenc_job_ops;
// At the encoder stage of the start-up: a fresh instance table, the ops registered.
void aenc_init(void);
int aenc_chksta_idle(au_task *t);
int aenc_chksta_ready(au_task *t);
int aenc_chksta_proc(au_task *t);
int aenc_fade_control(au_task *t, UW direction, UW ms);
void aenc_get_stats(au_task *t, aenc_stats *out);
// Mute: the encoded sound fades out over 100 ms and stays silent; unmute fades it back in.
// 0, or -3 for a job that is not an encode job.
int audio_encode_mute(audio_job_handle *h);
int audio_encode_unmute(audio_job_handle *h);
// The AAC encoder's calibration words: the curve it applies to its spectrum (apply 1) or none.
void aenc_set_calibration(au_task *t, UW apply, UW proc_mode, const B *curve);
// Instances in use (each kept for reuse once its job is deleted).
UW aenc_instances_used(void);
UW aenc_instances_made(void);

#ifdef __cplusplus
}
#endif
