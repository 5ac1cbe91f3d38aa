// The sound media manager: sound-only files from the audio encoder's IAV object (media type
// 0x20002, service 0x40030031). Each audio notice of a sound stream calls mmgr_sound_process,
// which opens the file on the first notice, resumes after a pause and lets the sound muxer
// consume the audio descriptors; mmgr_sound_event then ends, pauses or splits the file. A split
// continues the DCF object as a further part (mode 2) or starts a new file (mode 3).
#pragma once

#include <stdint.h>

#include <itron.h>

#include <mw/rawmux.h>

#include "recorder/mmgr.h"
#include "recorder/rec_codes.h"

// The sound media context's body fields this stream and the sound muxers share (offsets from the
// context's start; the framework's own, and those the sound muxer reads, are in mw/format.h and
// mw/rawmux.h).
constexpr UW FMT_SD_FORMAT_MODULE = 112;   // u32
constexpr UW FMT_SD_KIND = 116;            // u8 stream kind (0)
constexpr UW FMT_SD_IO_TYPE = 120;         // u32 the output stream's I/O type
constexpr UW FMT_SD_EXT = 124;             // 8 bytes, the extension text
constexpr UW FMT_SD_BYTE_10 = 136;         // u8 (0x10)
constexpr UW FMT_SD_AUDIO_PARAM = 148;
constexpr UW FMT_SD_IAV = 152;
constexpr UW FMT_SD_RING_START = 156;
constexpr UW FMT_SD_RING_END = 160;        // one past the ring's last byte
constexpr UW FMT_SD_SETTING = 164;         // u8
constexpr UW FMT_SD_PCM_SETTING = 165;     // u8
constexpr UW FMT_SD_TIME_BASE = 168;       // u64, 90 kHz
constexpr UW FMT_SD_TIME_MARK = 176;       // u64: all ones at a file's end
constexpr UW FMT_SD_CONSUMED = 188;        // u16
constexpr UW FMT_SD_CLOSED = 196;          // u8
constexpr UW FMT_SD_PART_NO = 197;         // u8
constexpr UW FMT_SD_INDEX_TYPE = 200;
constexpr UW FMT_SD_SPLIT_MODE = 224;      // u32

constexpr UW HMSG_SOUND_OPENED = HMSG_STREAM_OPENED;
constexpr UW HMSG_SOUND_NEXT_PART = HMSG_NEXT_FILE_OPENED;
constexpr UW MMGR_SOUND_CLASS_FIRST = 0x2809u, MMGR_SOUND_CLASS_PART = 0x240au;
constexpr UW MMGR_CLASS_NEW_OBJECT = 0x800u;   // bit 11 of a file class
constexpr UB MMGR_SOUND_MAX_PARTS = 64;
constexpr UB MMGR_SOUND_CONTINUE = 2, MMGR_SOUND_NEW_FILE = 3;

// The audio encoder configuration the sound stream is set up from.
struct mmgr_sound_cfg {
    UW codec_id;          // 0 PCM, 0x21/0x22 halved rates, 0x60 IMA ADPCM, other AAC
    UW channel_mode;      // audio_get_ch_num_by_mode's code
    UW sample_rate;
    UW samples_per_frame;
    UW frame_size;        // ADPCM block bytes
    UB setting;           // the audio setting byte
    UB pcm_setting;
    UW iav;               // the audio IAV object
};

// Sound fields of a stream (besides mmgr_stream's).
struct mmgr_sound {
    UW file_class;
    UW frames;                 // of the current file
    uint64_t duration;         // of the recording, 90 kHz
    uint64_t *pause_time_out;
    UW monitor_arg;
    INT monitor_id;
    UB monitored, no_monitor;
    char name_copy[MMGR_NAME_LEN];
    int (*open_hook)(mmgr_stream *s);
    int (*file_request)(UW type, UW pipe, UW stream_no, mmgr_stream *s, mmgr_dmf_req *req);
    // the stream and index of the recording
    UW stream_type, index_type;
    const stream_io_ops *io;
    stream_handle *handle;
    const idx_module_ops *index;
    idx_ctx *index_handle;
    UW part_no;                // of the recording, 1 for its first file
    UB closed;
    UB split_mode;
    UW size_limit;             // bytes
    UW sample_rate, samples_per_frame;
    fmt_media_ctx *embedded;   // the stream's own context (s->ctx between files)
    fmt_mux_feed feed;         // the sound muxer's frames (track 1), at FMT_SD_MUX_FEED of the context
};

extern "C" {
int mmgr_sound_setup(mmgr_stream *s, const mmgr_sound_cfg *cfg);
int mmgr_sound_process(UW param, mmgr_stream *s);
int mmgr_sound_event(mmgr_stream *s, int result, UW param);
fmt_media_ctx *mmgr_sound_new_context(mmgr_stream *s, const char *name,
                                      int (*check)(fmt_media_ctx *now, fmt_media_ctx *old));
int mmgr_sound_create_file(mmgr_stream *s, int is_file);
int mmgr_sound_open(mmgr_stream *s);
int mmgr_sound_close(mmgr_stream *s);
int mmgr_sound_split_close(mmgr_stream *s);
int mmgr_sound_split_open(mmgr_stream *s);
int mmgr_sound_resume(mmgr_stream *s);
int mmgr_sound_monitor_on(mmgr_stream *s);
int mmgr_sound_monitor_off(mmgr_stream *s);
}
// A file's duration in 90 kHz ticks: frames x floor(spf x 90000 / rate x 2^24) >> 24.
uint64_t mmgr_sound_file_duration(UW frames, UW samples_per_frame, UW sample_rate);
mmgr_sound *mmgr_sound_of(mmgr_stream *s);
