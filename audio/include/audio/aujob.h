// Audio jobs: the table of 16 jobs (encode, decode, preview), the audio main task that moves each
// job through the state machine of its type one message at a time, the notifications the codec
// tasks post back, and the client's side (create, set up, start, stop, close, delete).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUJOB_MAX 16u
#define AUJOB_CODEC_PARAM_MAX 32u

// Job types.
#define AUJOB_ENCODE 0u
#define AUJOB_DECODE 1u
#define AUJOB_PREVIEW 2u

// States (the meaning of 2-4 depends on the type).
#define AUJOB_IDLE 0u
#define AUJOB_READY 1u
#define AUJOB_ENC_PROC 2u
#define AUJOB_ENC_FADEOUT 3u
#define AUJOB_ENC_STOP 4u
#define AUJOB_FILLPCM 2u
#define AUJOB_PROC 3u
#define AUJOB_FADEOUT 4u
#define AUJOB_NSTATES 5u

// Events of the main task's messages.
#define AUJOB_EV_SETUP 0u
#define AUJOB_EV_START 1u
#define AUJOB_EV_ENC_STOP 2u        // encode: stop
#define AUJOB_EV_DATA_READY 2u      // decode, preview
#define AUJOB_EV_ENC_FADE_DONE 3u   // encode
#define AUJOB_EV_STOP 3u            // decode, preview
#define AUJOB_EV_ENC_STOPPED 4u     // encode: the encoder drained
#define AUJOB_EV_FADE_DONE 4u       // decode, preview
#define AUJOB_EV_CLOSE 5u
#define AUJOB_NEVENTS 6u
#define AUJOB_INVALID 255u

// Codec type byte: high nibble the codec index.
#define AU_CODEC_PCM 0x00u
#define AU_CODEC_AAC 0x20u
#define AU_CODEC_ADPCM 0x60u
#define AU_CODEC_INDEX(t) (((t) >> 4) & 0xfu)

// The client's codec parameters, by codec.
typedef struct au_pcm_param {
    UH bits;         // 16 or 24
    UB big_endian;   // 0 little, 1 big
    UB pad;
    UW frame_samples;
} au_pcm_param;
typedef struct au_aac_param {
    UB format;       // 0 raw, 1 ADIF, 2 ADTS, 3 LATM ("ratl")
    UB pad[3];
    UW bitrate;
} au_aac_param;
typedef struct au_adpcm_param {
    UW block_bytes;
    UW layout;   // AU_ADPCM_WAV, or AU_ADPCM_QT (34-byte blocks per channel, 64 samples)
} au_adpcm_param;
#define AU_ADPCM_WAV 0u
#define AU_ADPCM_QT 1u

typedef struct audio_job_info {
    UB lead[3];
    UB pure_mode;
    UW src_sample_freq;
    UW dst_sample_freq;
    UB src_ch_mode;
    UB dst_ch_mode;
    UH fade_in_time;
    UH fade_out_time;
    UW dec_word;
    UB ain_dwnsmp;
    UW out_addr;
    UW calib_setup;
    UB dec_byte;
    UW effect_enable;
    UW effect_cfg[4];
    UW frame_cb[7];   // argument word, ..., callback (word 6)
    void *io_ptr;
    UW codec_type;
    UB codec_param_size;
    void *codec_param;
} audio_job_info;

typedef struct audio_job {
    struct audio_job *self;
    UW index;
    UW state;
    UW next_state;
    UW in_use;
    UW type;
    audio_job_info info;
    UB start_param[6];
    UB codec_param[AUJOB_CODEC_PARAM_MAX];
    void *task;
    // Derived by the set-up: samples per frame and bytes per sample of the codec task.
    UW frame_samples;
    UW bytes_per_sample;
    UW channels;   // encoded (encode) or decoder output (decode) channels
    UB out_started;   // decode: this job started the audio output task
} audio_job;

// The client's handle.
typedef struct audio_job_handle {
    UW first;
    audio_job *job;   // (audio_job *)-1 after deletion
    UB type;
    void *data;       // the audio_job_info for set-up, the 6 start bytes for a decode start
} audio_job_handle;

// What a job type's codec task offers the job manager (the encoder and decoder tasks register
// theirs; a type with nothing registered cannot create jobs). Each returns 0 or -1.
typedef struct aujob_codec_ops {
    void *(*create)(audio_job *j);          // the task instance, or null
    void (*destroy)(void *task);
    int (*setup)(audio_job *j);              // posts set-up with the job's settings
    int (*start)(audio_job *j);
    int (*fade)(audio_job *j, UW direction, UW ms);   // 1 in, 2 out
    int (*stop)(audio_job *j);
    int (*close)(audio_job *j);
    int (*chksta)(void *task, UW state);     // 0 when the task is in that state
    int (*output)(audio_job *j, UW on);      // decode: the output port on or off (null: none)
} aujob_codec_ops;
// Codec task states as chksta takes them.
#define AUTASK_IDLE 0u
#define AUTASK_READY 1u
#define AUTASK_PROC 2u
void aujob_register_codec(UW type, const aujob_codec_ops *ops);

// ---- the job manager ----
int amain_init(void);
int aujob_register(audio_job **out);
int aujob_unregister(UW index);
audio_job *aujob_entry(UW index);   // null when not in use
int aumain_snd_msg(UH event, UW index, UW type);
// The next state of (type, state, event), AUJOB_INVALID when the request is not allowed.
UW aujob_next_state(UW type, UW state, UW event);
int aujob_dec_data_ready(UW index);
int aujob_dec_eos_stop(UW index);
int aujob_dec_fadeout_done(UW index);
int aujob_enc_fadeout_done(UW index);
int aujob_enc_aenc_stop(UW index);
int aujob_preview_data_ready(UW index);
int aujob_preview_fadeout_done(UW index);
void aujob_src_lock(void);
void aujob_src_unlock(void);
int aujob_chk_src_lock(void);
int aujob_chk_all_idle(void);
int aujob_get_status(void);
UW aujob_count(void);
// Messages the main task handled (a test waits for them).
UW aumain_handled(void);

// ---- the client's side ----
int audio_job_create(audio_job_handle *h);
// The same after the power-on beep and the encoder or decoder stage (each waited for up to
// 1000 ms): -1 with "Error !! Audio is still at power beep state!", "AUJOB: aenc not init yet" or
// "AUJOB: adec not init yet"; a decoder made for small frames (4 descriptors, polled every tick).
int audio_ipc_job_create(audio_job_handle *h);
int audio_job_delete(audio_job_handle *h);
int audio_job_setup_info(audio_job_handle *h);
// 1 when the main task refused the job's last set-up (it stays IDLE), 0 when it did not (or not
// yet), -1 for no job.
int audio_job_setup_refused(audio_job_handle *h);
int audio_job_start(audio_job_handle *h);
int audio_job_stop(audio_job_handle *h);
int audio_job_close(audio_job_handle *h);
// Pause and resume: a stop and a start under other names (an encode job drains on pause).
int audio_job_pause(audio_job_handle *h);
int audio_job_resume(audio_job_handle *h);
int audio_job_get_status(audio_job_handle *h);
// 0 when the job and its codec task are READY / IDLE / running (encode PROC; decode FILLPCM or
// PROC with the decoder in PROC; preview PROC, its state only); else -1 for an encode job, -2 for
// a decode job, -3 for a preview job or no job.
int audio_job_status_chk_ready(audio_job_handle *h);
int audio_job_status_chk_idle(audio_job_handle *h);
int audio_job_status_chk_started(audio_job_handle *h);
int audio_job_status_chk_all_idle(void);
// The job's codec task instance, (void *)-1 for none.
void *audio_get_tsk_hdlr_adr(audio_job_handle *h);

// ---- buffer sizing for a codec (codec type byte t) ----
// The bytes one encoded frame can take: PCM channels x bits / 8 x samples, ADPCM the block
// bytes (`samples`), the 8-bit types 0x10 and 0x11 channels x samples, else the encoder table's.
UW audio_get_enc_needed_size(UW t, UW samples, UW bits, UW ch_mode);
UW audio_get_enc_needed_size_pcm(UW samples, UW bits, UW ch_mode);
// The same with the decoder table; 18432 when mode is 1.
UW audio_get_dec_needed_size(UW t, UW samples, UW bits, UW ch_mode, UW mode);
UW audio_get_dec_needed_size_pcm(UW samples, UW bits, UW ch_mode, UW mode);
UW get_audio_needed_size(UW t, UW mode);
// The encoder table's bytes (PCM: 4096 x the board's channels) and samples per frame.
UW get_audio_codec_frame_info(UW t);
UW get_audenc_frame_size(UW t);
// Frames, rounded up, that `total` samples make with `frame` samples a frame (PCM and the 8-bit
// types), ADPCM blocks of `frame` bytes, or the table's frame.
UW get_audenc_frame_size_of(UW t, UW frame, UW total, UW channels);
// Frames that `bytes` of encoded data hold at most (stored in *frames); the samples they carry.
UW audio_enc_convert_buf_size_to_frmnum(UW t, UW bytes, UW *frames);
// -1 for the decoder types that are not linked, else 0.
int audio_chk_supp_dectype(UW t);

#ifdef __cplusplus
}
#endif
