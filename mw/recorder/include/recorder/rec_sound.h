// Sound recording control: sets up, starts, pauses, resumes and stops the audio encode job for a
// sound-only recording or the sound of a motion-JPEG recording, with the same handshake as the
// movie recorder control (idle before reprogramming, ready before closing, idle after it), over
// the audio IAV object and the mux manager.
#pragma once

#include <itron.h>

#include "recorder/rec_enc.h"
#include "recorder/recorder.h"

// The audio job's encode channel (the IAV layer has one).
constexpr UW REC_AUDIO_CHANNEL = 0;
// What the sound buffers leave of pool 8, and the longest ring in seconds.
constexpr UW REC_SOUND_POOL_RESERVE = 262144;
constexpr UW REC_SOUND_MAX_SECONDS = 5;
constexpr UW REC_DESC_BYTES = 32;
// Memory run-out kinds of an IAV object.
constexpr UW REC_RUNOUT_VIDEO = 1, REC_RUNOUT_AUDIO = 2;

// Codec bytes of the audio settings (the AAC and ADPCM ones in recorder/rec_enc.h).
constexpr UW REC_AUDIO_PCM = 0x00, REC_AUDIO_AC3 = 0x50;

// The IAV layer's 120-byte audio encode set-up record as the recorder fills it from its audio
// settings: codec byte 1, object word 24, audio mode byte 28, sample rate word 32, the
// external-audio byte 40, bit rate word 48 (the AAC parameter word 52), channel mode byte 56,
// bits per sample byte 57, fade-in and fade-out half-words 104 and 106, channel word 112 and the
// samples per frame (ADPCM: the block bytes) in the low half of word 116.
constexpr UW REC_AENC_CODEC = 1, REC_AENC_OBJ = 24, REC_AENC_MODE = 28, REC_AENC_RATE = 32, REC_AENC_EXT = 40;
constexpr UW REC_AENC_BITRATE = 48, REC_AENC_AAC_PARAM = 52, REC_AENC_CH_MODE = 56, REC_AENC_BITS = 57;
constexpr UW REC_AENC_FADE_IN = 104, REC_AENC_FADE_OUT = 106, REC_AENC_CHANNEL = 112, REC_AENC_FRAME = 116;
// The audio input's effect set-up the job information takes from the 28 bytes at 76: the
// calibration set-up's address (word 76) and the effect switch (word 84, 1: the calibration).
constexpr UW REC_AENC_CALIB = 76, REC_AENC_EFFECT = 84;
constexpr UW REC_AENC_SIZE = 120;

// The sound job of a pipe: its settings (the audio encode record) and what the set-up made.
struct rec_sound_job {
    rec_audio_cfg audio;
    UB external;          // 0: the built-in audio encode job; otherwise an external source
    UB mode;              // the audio mode byte (0: sound only, 1: with video, which it starts with)
    UB recording_mode;    // the pipe's recording mode byte (2: a pause only prints)
    UB pipe;              // the pipe (its mux-manager event bit)
    UW fade_out_ms;
    INT obj;              // the audio IAV object, -1 none
    UW channel;
    UW runout_threshold;  // bytes
    UW bs_size, desc_size;
    UW calib_setup;       // the audio input's calibration during this recording (calibre_param), 0: none
};

// The sizes of the sound buffers from pool 8's free bytes and one second of audio (S x R bytes,
// R frames): -1 when they do not fit (fewer than two seconds, or less than the reserve).
struct rec_sound_sizes {
    UW seconds, bs_size, desc_size, runout_threshold;
};
int rec_sound_sizes_of(UW free8, UW frame_bytes, UW frames_per_sec, rec_sound_sizes *out);

// The IAV audio encode set-up record of a job.
void rec_sound_iav_record(const rec_sound_job *job, UB rec[REC_AENC_SIZE]);

// Waits, in 1 ms polls with the given line after each failed one, until the audio encoder is
// idle; bounded: -1 after REC_AUDIO_IDLE_TRIES.
constexpr UW REC_AUDIO_IDLE_TRIES = 5;
int rec_audio_wait_idle(UW channel);

extern "C" {
int rec_setup_sound_encoder(UB mode, rec_sound_job *job);
int rec_start_sound_recorder(rec_sound_job *job, UW runout_threshold);
int rec_pause_sound_recorder(rec_sound_job *job);
int rec_resume_sound_recorder(rec_sound_job *job);
int rec_stop_sound_recorder(rec_sound_job *job);
}
