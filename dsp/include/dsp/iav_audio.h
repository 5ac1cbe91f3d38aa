// The IAV audio job API: audio is encoded and decoded by the audio layer's job manager, not by
// the DSP; this API binds its jobs to IAV objects (one encode channel, two decode channels) so
// that encoded audio travels through the same descriptor rings as video. It creates the jobs,
// hands them their set-up with the object's ring, starts, stops, pauses, closes and mutes them,
// and waits for their states.
//
// The job manager sits above the DSP driver: it registers its entries (iav_audio_jobs) at its
// start. Until then every call that needs a job fails with a message.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IAV_AUDIO_ENC_CHANNELS 1
#define IAV_AUDIO_DEC_CHANNELS 2

// Messages to the notification mailboxes.
#define AUDIO_DATA_READY 0xa2000002u
#define AUDIO_DEC_NOTIFY_A 0xa2000024u
#define AUDIO_DEC_NOTIFY_B 0xa200004bu

#define IAV_AUDIO_JOB_ENCODE 0
#define IAV_AUDIO_JOB_DECODE 1

// What a job is set up with (in memory between the two layers; the bytes named are the set-up
// record's, passed through).
typedef struct iav_audio_job_info {
    UW obj;                 // the IAV object
    UW sub, one, type_b;    // encode: word 28's low byte, 1, byte 12; decode: byte 2, 1, byte 3
    UW w0, w1;              // encode: words 32 and 48; decode: words 12 and 28
    UW b0, b1;              // encode: bytes 40 and 56; decode: bytes 20 and 36
    UH fade_in, fade_out;
    UW extra;               // encode: byte 108; decode: the audio output buffer address
    UB ext[28];             // encode: 28 bytes from byte 76
    UW dec_buf[3];          // decode: the channel's three buffer words
    UB codec[8];
    UW codec_len;
    void (*frame_cb)(int force);   // encode: one encoded frame
    void (*dma_cb)(void);          // encode: audio-input DMA ready
    void (*notify_a)(UW channel);  // decode, with a mailbox
    void (*notify_b)(UW channel);
    UW channel;
    UW codec_type;          // the set-up record's codec type byte
    UW chunk;               // encode: the object's slot size, which every frame must fit
} iav_audio_job_info;

// The job manager's entries. Status tests answer 0 when the job is in that state.
typedef struct iav_audio_jobs {
    UW (*create)(int kind);   // IAV_AUDIO_JOB_*; 0 when no job could be made
    int (*setup_info)(UW job, const iav_audio_job_info *info);
    int (*start)(UW job, UW fade_in, UW start_flag);
    int (*stop)(UW job, UW fade_out);
    int (*pause)(UW job);
    int (*resume)(UW job);
    int (*close)(UW job);
    int (*chk_idle)(UW job);
    int (*chk_ready)(UW job);
    int (*chk_started)(UW job);
    UW (*task_handler)(UW job);
    UW (*enc_needed_size)(UW codec, UW value16, UW byte57, UW byte56);
    UW (*aout_address)(void);
    int (*set_dec_volume)(UW job, UW volume);
    int (*set_fadeout_time)(UW job, UW fade_in, UW fade_out);
    int (*mute)(UW job, int on);
    int (*downmix)(UW job, int on);
    int (*playtime)(UW job, UW *out);
    int (*set_adec_vpts)(UW job);
    int (*set_play_vpts)(UW job);
    int (*set_sample_freq)(UW freq, UW second);
    UW (*first_pts)(void);
} iav_audio_jobs;
void iav_audio_set_jobs(const iav_audio_jobs *jobs);

// Set-up records (offsets).
#define IAV_AENC_REC_SIZE 120   // channel at 112, codec word at 116, object at 24
#define IAV_ADEC_REC_SIZE 72    // codec type byte 0, object byte 1, channel at 64, codec word 68

int create_audio_encode_channel(void);
int create_audio_decode_channel(void);
int set_audio_encode_info(const void *rec);
int set_audio_decode_info(const void *rec);
// {channel, three buffer words, mailbox (16 bits)}
int set_audio_decode_buffer(UW channel, const UW words[3], H mbx);
int start_audio_encode(UW channel, UW flush);
int stop_audio_encode(UW channel);
int close_audio_encode(UW channel);
int set_audio_encode_mute(UW channel, UW mute);
int start_audio_decode(UW channel);
int start_audio_decode_flag1(UW channel);
int stop_audio_decode(UW channel);
int pause_audio_decode(UW channel);
int resume_audio_decode(UW channel);
int close_audio_decode(UW channel);
int iav_set_audio_dec_vpts(UW channel);
int iav_set_audio_play_vpts(UW channel);
int get_audio_play_time(UW channel, UW out[2]);
UW get_audio_dec_task_handler(UW channel);
UW get_audio_enc_task_handler(UW channel);
// The same without a word for a channel that was not created (0): what the console's task
// listing asks of every channel.
UW audio_dec_job_task(UW channel);
UW audio_enc_job_task(UW channel);
int set_audio_sample_freq_iav(UW unused, UW freq, UW second);
UW get_audio_first_pts(void);
int set_audio_encode_fadeout(const void *rec);
int set_audio_decode_fadeout(const void *rec);
int set_audio_downmix(UW channel, UW enable);
int set_audio_volume(UW channel, UW volume);
int iav_audio_nop(void);

int chk_audio_encode_idle(UW channel);
int chk_audio_encode_rdy(UW channel);
int chk_audio_encode_started(UW channel);
int chk_audio_decode_idle(UW channel);
int chk_audio_decode_rdy(UW channel);
int chk_audio_decode_started(UW channel);
int query_audio_decode_idle(UW channel);
int query_audio_decode_rdy(UW channel);
int query_audio_decode_started(UW channel);
int chk_ain_dma_ready(void);

#ifdef __cplusplus
}
#endif
