// The audio decoder task: one task per decode job, taking the job's stream frame by frame from its
// bit-stream FIFO (the job's IAV audio-decode object, or the beep FIFO), decoding it (PCM, IMA
// ADPCM, AAC-LC) and writing blocks of PCM into its output node, from which the audio output task
// plays them.
//
// For a decode job the job information carries the input: lead[0] the FIFO type (ADEC_FIFO_*),
// lead[1] the IAV object id; `dec_byte` the sync mode (ADEC_SYNC_*); `out_addr` the destination
// (aout_unit_address() plays through the audio output).
#pragma once

#include <itron.h>

#include "audio/au_iav.h"
#include "audio/au_os.h"
#include "audio/aujob.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ADEC_INSTANCES 8u
#define ADEC_FIFO_TEST 0u
#define ADEC_FIFO_IAV 1u
#define ADEC_FIFO_ALSA 3u
#define ADEC_FIFO_BEEP 4u
#define ADEC_FIFO_ABU 5u

// Sync modes: play from the first frame, or wait for the first video time stamp and drop the
// frames before it.
#define ADEC_SYNC_NONE 0u
#define ADEC_SYNC_VIDEO 2u

// Messages of the decoder task.
#define ADEC_MSG_SETUP 0u
#define ADEC_MSG_START 1u
#define ADEC_MSG_STOP 2u
#define ADEC_MSG_CLOSE 3u
#define ADEC_MSG_DATA 4u

// Decoder states.
#define ADEC_IDLE 0u
#define ADEC_READY 1u
#define ADEC_PROC 2u
#define ADEC_STOP 3u

// The creation record (the job manager's `setup_audio_control_info`).
typedef struct adec_create_rec {
    UW bitstream_size;
    UW desc_count;
    UW poll_period;
} adec_create_rec;

// The creation record of the next decode job's decoder (then back to {0x9000, 16, 4}).
void setup_audio_control_info(const adec_create_rec *rec);

// A FIFO type's reader: the next frame (left in the FIFO), its release.
typedef struct adec_fifo_ops {
    int (*get)(UW obj, au_iav_frame *out);   // 0, or -1 when the FIFO holds no frame now
    int (*release)(UW obj);
} adec_fifo_ops;
// The IAV type is built in; the beep FIFO registers its reader.
void adec_register_fifo(UW type, const adec_fifo_ops *ops);

typedef struct adec_stats {
    UW frames;        // frames decoded
    UW errors;        // frames the codec refused (skipped)
    UW dropped;       // frames dropped before the video start
    UW blocks;        // blocks written to the output node
    UW bad_sizes;     // descriptors whose size the input buffer cannot take
} adec_stats;

extern const aujob_codec_ops adec_job_ops;
// At the decoder stage of the start-up: a fresh instance table, the ops registered.
void adec_init(void);
// The instance for a creation record; null when all 8 are in use ("cannot get a adec_task_inst").
au_task *adec_create(const adec_create_rec *rec);
int adec_chksta_idle(au_task *t);
int adec_chksta_ready(au_task *t);
int adec_chksta_proc(au_task *t);
int adec_fade_control(au_task *t, UW direction, UW ms);
// The decoder's output volume, 0 to 64 (the volume table's steps).
int adec_set_volume(au_task *t, UW volume);
void adec_get_stats(au_task *t, adec_stats *out);
// Samples per channel played since the job's start.
UW adec_played_samples(au_task *t);
UW adec_instances_used(void);

// The job manager's decoder calls (by job index).
int aujob_dec_set_vpts(UW index, UW pts);
int aujob_dec_av_sync_rdy(UW index);
int aujob_dec_close_io_node(UW index);
// Milliseconds played by the job's decoder, -1 for no decode job.
int get_audio_playtime(UW index);

#ifdef __cplusplus
}
#endif
