// What the ISO muxer's parts share: the configuration, the instance of one open file with its
// sample tables, and the functions each part offers the others.
#pragma once

#include "core/byteorder.h"
#include "mw/index.h"
#include "mw/iso.h"
#include "mw/stream.h"

namespace iso {

constexpr UINT pm = 8;   // print module of the format modules
constexpr uint64_t ENDED = ~uint64_t(0);
constexpr UW PS_MAX = 64;   // bytes of each parameter-set buffer
constexpr UW CTX_IMAGE = 648;   // bytes of the instance image in the index stream
constexpr uint64_t MAX_FILE = 0xffffffffull;   // the 32-bit "mdat" size and chunk offsets

// Sample tables, each a region of the index stream and a part of the index buffer.
enum { T_ASZ, T_AOFF, T_VSZ, T_VOFF, T_CTTS, T_KEY, T_SDTP, T_M0SZ, T_M0OFF, T_M1SZ, T_M1OFF, TABLES };
constexpr UW MISC_MAX = 2;   // extra data tracks whose tables fit the index buffer
constexpr int misc_sz(UW i) { return T_M0SZ + 2 * int(i); }
constexpr int misc_off(UW i) { return T_M0OFF + 2 * int(i); }
// The movie-context words of each extra track: next and last stamps, base stamp, samples written.
struct misc_fields {
    UW next, last, base, count;
};
constexpr misc_fields MISC_FIELDS[MISC_MAX] = {{FMT_MV_MNEXT0, FMT_MV_MLAST0, FMT_MV_MBASE0, FMT_MV_MCFNO0},
                                               {FMT_MV_MNEXT1, FMT_MV_MLAST1, FMT_MV_MBASE1, FMT_MV_MCFNO1}};
constexpr UW entry_size(int t) { return t == T_CTTS ? 8 : t == T_SDTP ? 1 : 4; }

struct tag {
    UB enabled, rule;
    signed char parent;
    UB container;
    INT fixed, computed;
};

struct udta_tag {
    UB used;
    UW type, length;
    UB *data;
};
constexpr int UDTA_SLOTS = 20;

struct config {
    UB initialised, flavours;
    UW max_inst;
    ID mtx;
    struct instance *inst;
    UB header_at_open;
    UH audio_cut_ms;
    UB rollback, flags, field_mode, zv_main, zv_sub;
    UH udta_size, video_cut_ms;
    UB misc_kind, reread_mtime;
    UB ver[2], byte19;
    UW word18, word1a, word16;
    UW udta_total;
    int (*duration_cb)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *);
    udta_tag udta[UDTA_SLOTS];
    UB timecode;
    UW timecode_start;
};
config &cfg();
// The flavours: their codes, and what the core takes from each.
enum : UB { FLAVOUR_MOV = 2, FLAVOUR_MP4 = 3, FLAVOUR_3GP = 4 };
tag *tags_of(UW flavour);   // MOV: its own table; MP4 and 3GP: the MP4 table
inline UW ftyp_size_of(UW flavour) { return flavour == FLAVOUR_MOV ? 24 : 32; }
inline bool is_mov(UW flavour) { return flavour == FLAVOUR_MOV; }

// The tables go to the index stream at least every FLUSH_SECONDS of video (and whenever their
// memory part is full), the media before them: a power cut then loses about that much of a
// recording, whatever the file stream's own sync setting.
constexpr UW FLUSH_SECONDS = 2;

struct snapshot {
    UB valid;
    UW vcnt, acnt, kcnt, mcnt[MISC_MAX];
};

struct instance {
    UH index, used;
    UB rollback, flags, zv_main, zv_sub;
    UH zv_size, udta_size, video_cut_ms;
    UB misc_kind, in_stream, in_stream2, field_mode;
    snapshot snap;
    UH sps_len, pps_len, sps_fill, pps_fill;
    UB sps[PS_MAX], pps[PS_MAX];
    UW ctime, mtime;
    UW cnt[TABLES];                  // entries in all
    UW reg_start[TABLES], reg_end[TABLES], cursor[TABLES];   // index-stream regions
    UW head_size;                    // added to every recorded chunk offset
    uint64_t vdur_fx, adur_fx;       // frame durations, 24 fraction bits
    UW ftyp_size, moov_est, elst_time;
    UB timecode;                     // the file has a timecode track
    UW tmcd_pos, tmcd_start;         // its one sample: where it lies, the start frame number
    UW E;
    UB flavour;
    // Not part of the image.
    fmt_media_ctx *m;
    const stream_io_ops *io;
    stream_handle *h;
    const fmt_mux_feed *feed;
    tag *tags;                       // the flavour's video tag table
    const idx_module_ops *ixo;
    idx_ctx *ix;
    UB *tab[TABLES];
    void *own_buf;
    UB has_video, has_audio, gop_open, misc;
    UW mdur[MISC_MAX];               // extra-track sample durations, video time scale
    UW gop_start;
    UW flush_every, flushed_v;       // video frames between table flushes (0: only full ones), at the last
    uint64_t pos;                    // stream position of the next media byte
    uint64_t size_limit;             // bytes
    UB scratch[FMT_MOVIE_SIZE];      // context images and table chunks, one instance's own
    int32_t min_off;                 // composition offset shift (one frame, or more)
    UW first_size;
    // What the MSMP4 writer takes besides the tables above (its caller, the file editor, fills them).
    UB stts_per_frame;               // one decoding-time entry per frame (else one for all)
    const UB *dds;                   // optional "3DDS" payload
    UW dds_len;
    const UB *astsc;                 // sound sample-to-chunk entries, 12 bytes each, big-endian
    UW astsc_n;
};

// ---- tables (isomux_tables.cpp) ----
inline UW flushed(const instance &in, int t) { return (in.cursor[t] - in.reg_start[t]) / entry_size(t); }
inline UW fill(const instance &in, int t) { return in.cnt[t] - flushed(in, t); }
int add_entry(instance &in, int t, const UB *e);
int flush_table(instance &in, int t);
void truncate_table(instance &in, int t, UW n);
int read_entry(instance &in, int t, UW i, UB *e);
// Writes entries [0, n) of table t through fn, chunk by chunk; 0 or -1.
int for_each_chunk(instance &in, int t, UW n, int (*fn)(void *user, const UB *e, UW count), void *user);
int write_contexts(instance &in);
// The stored instance image back into an instance (the fields of the image only); false when its
// table regions are not ordered inside the index entry of `capacity` bytes.
bool load_image(instance &in, const UB *b, UW capacity);
int fail(UW msg, const char *text);

// ---- boxes (iso_boxes.cpp, iso_stbl.cpp) ----
struct bw;
// Table t's first n entries into the box being written (chunk offsets with the head size added).
int put_table(instance &in, bw &w, int t, UW n);
int put_offsets(instance &in, bw &w, int t, UW n);
int put_ftyp(UW flavour, const stream_io_ops *io, stream_handle *h, bool mdat_header);
UW calc_moov_size(instance &in);
int put_moov(instance &in, const stream_io_ops *io, stream_handle *h);
int put_video_stbl(instance &in, const stream_io_ops *io, stream_handle *h);
int put_audio_stbl(instance &in, const stream_io_ops *io, stream_handle *h);
UW audio_stsd_size(const fmt_media_ctx *m);
UW video_count(const instance &in);
UW audio_count(const instance &in);
int put_misc_trak(instance &in, const stream_io_ops *io, stream_handle *h, UW i, UW id);
UW misc_trak_size(const instance &in, UW i);
int put_timecode_trak(instance &in, const stream_io_ops *io, stream_handle *h, UW id);
// Boxes the MSMP4 writers share with the flavours.
void put_mvhd(bw &w, const instance &in, UW scale, uint64_t dur, UW next_track);
void put_tkhd(bw &w, const instance &in, UW id, uint64_t dur, bool sound);
void put_hdlr(bw &w, UW component, UW type, const char *name);
void put_dinf(bw &w, const char *ref);

// ---- the muxer (isomux*.cpp) ----
int mux_process(fmt_ctx *c, uint32_t mode, uint32_t count, uint32_t);
int mux_close(fmt_ctx *c);
int close_layout(instance &in);
// The close-time layouts: the movie box in whole clusters inserted at the head, or after the media
// (in.pos is the end of the media data); both end the file with a "free" box over what follows.
int put_moov_head(instance &in);
int put_moov_tail(instance &in);
int trailing_free(instance &in, uint64_t data_end);
void set_video_count(instance &in, UW n);
void set_audio_count(instance &in, UW n);
void set_misc_count(instance &in, UW i, UW n);
void release(instance &in, bool keep_index);
int region_index_bytes_per_sec(const fmt_media_ctx *m, UW *video, UW *audio, UW *key);

}  // namespace iso
