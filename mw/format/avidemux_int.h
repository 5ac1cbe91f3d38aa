// The AVI demuxer's per-file record and what its three parts share: the parse (avidemux), the
// index window with the picture kinds and the time search (avidemux_index) and the feeds into
// the decoder's rings (avidemux_feed).
#pragma once

#include "mw/avi.h"
#include "mw/stream.h"
#include "module_log.h"

namespace avid {

constexpr UW WIN = 16384;                  // video frames held in the index window
constexpr UW MISC = FMT_MV_MISC_MAX;
constexpr uint64_t ENDED = ~uint64_t(0);
constexpr UW MAX_KEYS = 1u << 20;          // a longer key-frame table is not one of ours
constexpr UW MAX_SIDE = 1u << 17;          // audio or misc entries of one window
constexpr UW SIZE_MASK = 0x3ffffffu;

// A stream's standard index chunk as the parse found it.
struct ix_info {
    UW pos;        // of the chunk
    UW entries;
    uint64_t base;
};

// One window of a track: entries [first, first + n) of its index.
struct side_win {
    UW first, n, cap;
    UW *size, *pos;
};

// One cache entry: what the parse found (kept between opens of an unchanged file) and the
// playback state of the open file.
struct entry {
    UW index;
    UB parsed, valid, priv, mjpeg, used;
    char name[64];
    uint64_t fsize;
    const void *ident;
    // parse results
    UW vframes, aframes, msamples[MISC], misc;
    ix_info ix[2 + MISC];    // video, audio, misc
    UW movi, ixtotal;
    UW kcount, kfrm_pos, pts_pos, last_key;
    int64_t time_off;
    UB gop_align;
    UW first_pos, first_size;
    // playback
    fmt_media_ctx *m;
    const stream_io_ops *io, *xio;
    stream_handle *h, *xh;
    UB x_open;               // the index stream is open on the file
    fmt_demux_sink *sink;
    void *buf_raw;
    UW *vsk, *vpos;          // size and kind, position
    uint64_t *vpts;
    UW w0, wn;               // video window
    UW *keys;                // the whole key-frame table (frame numbers from 1)
    side_win aw, mw[MISC];
    UB *scratch;             // raw index entries, and audio or misc data on its way
    UW vno, ano, mno[MISC];
    uint64_t vnext, anext;
    UB gop_state;
    UW pb_count;
    UB error;
    UW target;               // frame a time search found
    uint64_t vdur_fx, adur_fx, mdur_fx[MISC];   // frame durations in video ticks, 24 fraction bits
};

using fmtlog::fail;
using fmtlog::note;

// avidemux_index
int load_fw(entry &e, UW f);
int load_bw(entry &e, UW f);
int ensure(entry &e, UW f, bool backward);     // f inside the window (loading it if needed)
int ensure_side(entry &e, int stream, UW i);   // entry i of stream 1 (audio) or 2 + k inside its window
UW kind_of(const entry &e, UW f);              // f inside the window
UW size_of(const entry &e, UW f);
int key_index_at_or_before(const entry &e, UW f);   // -1 when none
int time_search(entry &e, uint64_t t, bool backward);
UW audio_for_time(const entry &e, uint64_t t);
uint64_t audio_start(const entry &e);
UW gop_len(const entry &e);                    // N x IDR interval, at least 1
void free_window(entry &e);

// avidemux_feed
int feed(entry &e, UW mode, UW a, UW b);

}  // namespace avid
