// The ISO demuxer's private context (one per file name, cached between opens) and what its
// parts share: the module (isodemux), the box walk (isodemux_parse) and the sample-table
// readers with the GOP checks (isodemux_stbl). Everything read from a file is checked against
// the box that holds it and the file's length before it is used.
#pragma once

#include "itron.h"
#include "mw/isodemux.h"
#include "mw/stream.h"

namespace isod {

constexpr UW MISC = FMT_MV_MISC_MAX;
constexpr UW SPS_ROOM = 64, PPS_ROOM = 64, S3D_ROOM = 16;
constexpr UW UNSET = 255;   // GOP fields the parse has to find
constexpr uint64_t ENDED = ~uint64_t(0);

constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

struct ctx {
    // identity
    UW slot;
    char name[64];
    uint64_t cached_fsize;
    UW parsed;
    UW attached;   // format contexts that have the file open: the slot is not reused meanwhile
    // flags
    uint16_t v_spc;
    UB zelv_main, zelv_sub;
    UB has_sdtp, has_audio, has_video, co64, uuid_thumb;
    // codec set-up
    UW sps_len;
    UB sps[SPS_ROOM];
    UW pps_len;
    UB pps[PPS_ROOM];
    UW s3d_len;
    UB s3d[S3D_ROOM];
    UW mvhd_ctime, mvhd_mtime;
    // table counts and positions
    UW stco_acfno, a_stsc_count, v_stco_count, v_stsc_count, v_stss_count, v_ctts_count;
    UW a_stsz_pos, a_stco_pos, v_stsz_pos, v_stco_pos, v_stss_pos, v_ctts_pos, a_stsc_pos, v_stsc_pos;
    UW inf_size, inf_pos;
    UW first_vsize, first_vpos, last_idr, ctts_base;
    UW m_stsz_pos[MISC], m_stco_pos[MISC];
    uint64_t m_last_pos[MISC];
    UW m_last_size[MISC];
    // window starts and timing (kept for the feeders)
    UW key_no, off_a, off_v, off_m[MISC];
    UW v_scale, M, N, vno, v_frames;
    double v_scale_f;
    UW ctts_cur_entry[2], ctts_cur_frame[2], since_key, since_ref;
    UW a_fixed_size;
    UW a_const_size;   // the audio "stsz" sample size of this file (0: sizes from the table)
    UW a_unit_smp;     // sound samples in one sample-to-chunk unit (1; 64 or 1 for QuickTime IMA ADPCM)
    uint64_t v_dur_q24;
    UW ftyp_minor;
    // audio split and the GOP record that matched
    UW a_split, a_split_factor;
    UW gop_key_delta, gop_key_scale;
    // file layout
    uint64_t moov_pos, moov_size, ftyp_size, mdat_pos, mdat_size;
    UB moov_first;
    // the index block's windows (Part of the movie's index block, see isodemux_index)
    UB *a_size_win, *a_pos_win, *v_size_win, *v_pos_win, *stss_tab, *v_pts_win;
    UB *a_smp_win;         // PCM: the sound samples ahead of each window frame (big-endian, 8 bytes)
    UB *m_size_win[MISC], *m_pos_win[MISC];
    UW wa, ws, wm[MISC];
    UB *scratch;           // one audio or misc frame on its way (SCRATCH_BYTES)
    UW mno[MISC];          // current misc samples
    UW m_count[MISC];      // misc samples of each track
    uint64_t mtime[MISC];  // and their times (all ones: ended)
    // player hook: the frame record, then the callback
    UW rec_kind, rec_frame;
    uint64_t rec_time;
    UW rec_size_type;
    UW dmyplyr_cb;
};
constexpr UW SCRATCH_BYTES = 64 * 1024;

// What a parse run hands the sample-table readers.
struct file {
    ctx *c;
    fmt_media_ctx *m;
    const stream_io_ops *io;
    stream_handle *h;
    uint64_t size;   // the file's length
    bool zelv;       // the maker box was read
    const isodemux_udta_param *gop;   // the GOP record for a file without the maker box (NULL: the registered ones)
};

// Reading: n bytes at an absolute position, inside [0, size). false on any failure.
bool read_at(const file &f, uint64_t pos, UW n, void *out);

// isodemux (module state the parse reads)
UW udta_user_tag();
bool wide_1440();
const isodemux_udta_param *udta_match(UW delta, UW scale, UW width, UW height);
int note(const char *fmt, ...);

// isodemux_parse
// `gop`, when given, is the record a file without the maker box is read with, in place of the
// registered ones (the editor's own check of a file before it changes it).
int parse(ctx &c, fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h, const isodemux_udta_param *gop = nullptr);

// isodemux_index: the index block and its windows
constexpr UW WIN = 16384;   // video frames of a window
int init_mem(ctx &c, fmt_media_ctx *m, int direction);   // 1 forward, 2 backward
void free_mem(fmt_media_ctx *m);
int load_v(ctx &c, fmt_media_ctx *m);
int bw_load_v(ctx &c, fmt_media_ctx *m);
int load_a(ctx &c, fmt_media_ctx *m);
int match_k_v(ctx &c, fmt_media_ctx *m, bool reload);
void key_bounds(const ctx &c, UW k, UW *lo, UW *hi);
UW a_win_len(const ctx &c, const fmt_media_ctx *m);
UW m_win_len(const ctx &c, const fmt_media_ctx *m, UW i);
// PCM whose chunks the sample-to-chunk table sizes: a frame is a chunk, and its time comes from
// the samples of the chunks before it (ffmpeg's chunks vary in size), not from its number.
bool pcm_timed(const ctx &c, const fmt_media_ctx *m);
// The start of sound frame ano in video ticks from the track's first sample.
double a_start(ctx &c, fmt_media_ctx *m, UW ano);
// The sound frame that holds time t (video ticks from the track's first sample): its number, or
// -1 when the tables cannot be read (the error flag set).
int64_t a_frame_at(ctx &c, fmt_media_ctx *m, uint64_t t);
inline UW step1024(UW x) { return ((x >> 10) + 1) << 10; }

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
inline const stream_io_ops *src_io(fmt_media_ctx *m) { return ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM0)); }
inline stream_handle *src_h(fmt_media_ctx *m) { return ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM0 + 4)); }

// isodemux_search (6.144)
int time_search(ctx &c, fmt_media_ctx *m, uint64_t T, int mode);
int resume_a(ctx &c, fmt_media_ctx *m, uint64_t T);

// isodemux_feed (6.141) and isodemux_forward (6.142)
int forward(ctx &c, fmt_media_ctx *m, UW R, UW mode, UW S);
int forward_idr(ctx &c, fmt_media_ctx *m, UW R, UW S);
bool v_in(const ctx &c, UW vno);   // frame vno lies in the video window
bool fields(const fmt_media_ctx *m);   // one field a sample
bool lvl_feedable(const ctx &c, const fmt_media_ctx *m, UW level, UW S);
// isodemux_backward (6.143): backward play, the stepping back before a change of direction and
// the picture at a time of a thumbnail
int backward(ctx &c, fmt_media_ctx *m, UW R, UW S);
int bw_i_idr(ctx &c, fmt_media_ctx *m, UW R, UW S);
int backward_idr(ctx &c, fmt_media_ctx *m, UW R, UW S);
int point_to_prev_frm_typ(ctx &c, fmt_media_ctx *m, UW kind);
int idr_thumb(ctx &c, fmt_media_ctx *m, uint64_t T, UW kind);
void pad32(fmt_demux_sink &s);
UB *put_hdr(const ctx &c, UB *wp, fmt_demux_sink &s);
UB *read_frame(ctx &c, fmt_media_ctx *m, UW size, UB *wp, fmt_demux_sink &s);
int put_eos(ctx &c, fmt_media_ctx *m);
// A time or count computed in doubles from the file's fields, limited to the integer's range
// before the conversion (which is undefined outside it); NaN gives 0.
inline uint64_t u64_of(double d) { return d > 0 ? (d < 18446744073709549568.0 ? uint64_t(d) : ~uint64_t(0)) : 0; }
inline UW u32_of(double d) { return d > 0 ? (d < 4294967295.0 ? UW(d) : 0xffffffffu) : 0; }
fmt_demux_sink *sink_of(fmt_media_ctx *m);
// Whether a picture of `need` bytes goes into the ring: 1 now, 0 once the decoder has freed room,
// -1 never (more than the ring holds beside the reader's 32-byte guard; the error is set, since
// waiting would stall play for ever).
int ring_takes(const ctx &c, fmt_media_ctx *m, uint64_t need);
int feed_idr(ctx &c, fmt_media_ctx *m, UW size, uint64_t pts, UW mode, UW speed);
int feed_i(ctx &c, fmt_media_ctx *m, UW size, uint64_t pts, UW mode, UW speed);
int feed_p_b(ctx &c, fmt_media_ctx *m, UW size, UW type);
int feed_a(ctx &c, fmt_media_ctx *m, UW size, bool eos);
int feed_audio_eos(ctx &c, fmt_media_ctx *m);
int feed_misc(ctx &c, fmt_media_ctx *m, UW k, UW size);
// Window entries (the frame inside the window).
UW v_entry(const ctx &c, UW vno);
uint64_t v_pos(const ctx &c, UW vno);
uint64_t v_pts(const ctx &c, UW vno);
uint64_t a_pos(const ctx &c, UW ano);
uint64_t m_pos(const ctx &c, UW k, UW mno);
UW m_size(const ctx &c, UW k, UW mno);
UW a_size(const ctx &c, UW ano);

// isodemux_stbl: each reads the "stbl" box [pos, end)
int parse_stbl_v(file &f, uint64_t pos, uint64_t end);
int parse_stbl_a(file &f, uint64_t pos, uint64_t end);
int parse_stbl_misc(file &f, uint64_t pos, uint64_t end);

}  // namespace isod
