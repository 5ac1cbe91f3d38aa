// The recording monitors: items of the timer-based monitor (dsp/dsp_mon.h) that watch a movie
// while it is recorded. The storage monitor warns the application before the card is full; the
// two VBR monitors move a stream's target bit rate along a ladder of levels so that the rate
// produced stays in its band (raised in zoomed or dark scenes); the proportional monitor corrects
// the first stream's rate against its base. Every quantity they read comes through recorder
// commands (answered by the AV recorder) and the sensor-image and image-algorithm managers.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp_mon.h"

// Recorder commands the monitors send (pipe 0).
constexpr UW REC_CMD_SET_BRATE_RT = 0xba0010f3u;     // param: rec_brate_request *
constexpr UW REC_CMD_ENC_BYTES = 0xba0010f4u;        // param: rec_enc_bytes * (stream in, total out)
constexpr UW REC_CMD_RESERVED_KB = 0xba0010f6u;      // result: the space kept free, KB
constexpr UW REC_CMD_BRATE_SETTINGS = 0xba0010f7u;   // param: rec_brate_settings * (stream in)
constexpr UW REC_CMD_UNSAVED_ASYNC = 0xba0010fau;    // result: bytes queued for the background writer
constexpr UW REC_CMD_VBR_MON_SETTINGS = 0xba0010fcu; // param: rec_vbr_mon_settings * (stream in)
constexpr UW REC_CMD_UNSAVED_SOUND = 0xba001112u;    // result: sound bytes encoded, not yet written
constexpr UW REC_CMD_STORAGE_WARN_ACK = 0xba001122u; // result: non-zero lets the storage monitor warn again
// Neighbours' queries.
constexpr UW SIMG_CMD_DZOOM_STATUS = 0xb6001443u;    // p2: UW * the digital zoom factor, 16.16
constexpr UW IMG_CMD_LUMINANCE = 0xc50010d6u;        // p2: UH * the scene luminance

// A stream's bit-rate settings (bits per second).
struct rec_brate_settings {
    UB reserved;
    UB stream;
    UB pad[2];
    UW average, maximum, minimum;
};
static_assert(sizeof(rec_brate_settings) == 16, "the bit-rate settings record is 16 bytes");

// A stream's VBR monitor settings.
struct rec_vbr_mon_settings {
    UB stream;
    UB zoom_check, lum_check;
    UB pad;
    float zoom_threshold;
    UW lum_high, lum_low;
    UW period_ms;
    UW reserved;
};
static_assert(sizeof(rec_vbr_mon_settings) == 24, "the VBR monitor settings record is 24 bytes");

// A stream's encoded byte count.
struct rec_enc_bytes {
    UW stream;
    UW reserved;
    uint64_t total;
};
static_assert(sizeof(rec_enc_bytes) == 16, "the encoded byte count record is 16 bytes");

// A new target bit rate of a stream.
struct rec_brate_request {
    UW stream;
    UW rate;
};

// The monitor state (one record, the checks' own).
constexpr UB REC_VBR_NONE_SAVED = 0xff;
struct rec_mon_state {
    UB storage_low;
    UB vbr_level[2], vbr_saved[2];
    UW brate_scale, brate_base;
    uint64_t vbr_last_bytes[2];
    uint64_t brate_last_bytes;
};
extern rec_mon_state G_rec_mon;

// The items, in order: storage (1000 ms), VBR stream 0, VBR stream 1, proportional (6000 ms).
constexpr UW REC_STORAGE_MON_PERIOD_MS = 1000;
constexpr UW REC_BRATE_MON_PERIOD_MS = 6000;
constexpr UW REC_STORAGE_RESERVE_EXTRA_KB = 10240;
enum rec_mon_kind : UB { REC_MON_STORAGE = 0, REC_MON_VBR0 = 1, REC_MON_VBR1 = 2, REC_MON_BRATE = 3 };
constexpr unsigned REC_MON_ITEMS = 4;
extern timerbase_handle G_rec_mon_items[REC_MON_ITEMS];

// The item of `which`, with the stream's configured period copied in when it is non-zero (the
// storage item keeps its own).
timerbase_handle *rec_mon_item(rec_mon_kind which, UW stream_period_ms);

extern "C" {
void rec_storage_mon_init(void);
void rec_storage_mon_check(void);
void rec_vbr_mon_init(void);
void rec_vbr_mon_check(void);
void rec_vbr_mon2_init(void);
void rec_vbr_mon2_check(void);
void rec_brate_mon_init(void);
void rec_brate_mon_check(void);
// The ladder's rate of `level` for `stream` (bits per second), from its bit-rate settings.
UW rec_vbr_level_rate(UB level, UW stream);
}
