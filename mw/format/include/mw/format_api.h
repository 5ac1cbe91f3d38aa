// The format helpers every muxer, demuxer and editor uses: media contexts, circular buffers (the
// DSP's bit-stream rings) and streams, H.264 start codes and parameter sets, the private maker
// box, presentation-time arithmetic and small tables. They keep no state of their own.
#pragma once

#include <stdint.h>

#include "mw/format.h"
#include "mw/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- media contexts ----------------------------------------------------------------------------
// The whole record's size by type, 0 for an unknown type.
uint32_t fmt_media_ctx_size(uint32_t type);
int fmt_reset_media_context(fmt_media_ctx *m, const char *name);
int fmt_copy_media_context(fmt_media_ctx *dst, const fmt_media_ctx *src);

// ---- rings (start inclusive, end exclusive) and streams ------------------------------------------
uint8_t *fmt_add_ptr(uint32_t n, uint8_t *p, uint8_t *start, uint8_t *end);     // NULL: p outside
uint8_t *fmt_minus_ptr(uint32_t n, uint8_t *p, uint8_t *start, uint8_t *end);
int fmt_write_stream(const stream_io_ops *io, stream_handle *h, uint32_t n, uint8_t *p, uint8_t *start,
                     uint8_t *end);
uint8_t *fmt_read_stream(const stream_io_ops *io, stream_handle *h, uint8_t *p, uint32_t n, uint8_t *start,
                         uint8_t *end);
uint8_t *fmt_write_stream_mem(uint8_t *dst, uint32_t n, uint8_t *p, uint8_t *start, uint8_t *end);
uint8_t *fmt_read_stream_mem(const uint8_t *src, uint32_t n, uint8_t *p, uint8_t *start, uint8_t *end);
int fmt_seek_and_read(const stream_io_ops *io, stream_handle *h, uint64_t pos, uint32_t n, void *buf);
int fmt_box_start(const stream_io_ops *io, stream_handle *h, uint64_t *pos);
int fmt_box_end(const stream_io_ops *io, stream_handle *h, uint64_t pos);

// ---- H.264 ---------------------------------------------------------------------------------------
uint8_t *fmt_h264_find_start_code(uint8_t *p, uint8_t *start, uint8_t *end);
// out_size: the capacity of out; a payload longer than it is not copied.
int fmt_h264_parse_sei(uint8_t *nal, uint8_t *start, uint8_t *end, uint32_t *len, uint8_t *out, uint32_t out_size);
// lens: SPS length, PPS length, SPS padding, PPS padding; each output holds cap bytes.
int fmt_h264_extract_sps_pps(const uint8_t *bits, uint32_t size, uint8_t *sps, uint8_t *pps, uint32_t cap,
                             uint16_t lens[4]);
// The 22-byte private NAL with the presentation time, written at out.
int fmt_put_pts_nal(const fmt_media_ctx *m, int x, int y, uint8_t z, uint32_t w, uint64_t pts, uint8_t out[22]);
// n bytes (src NULL: zeros) written into an IAV object's bit-stream ring at its write pointer,
// wrapping at the ring's end, the pointer moved past them when `advance`; 0, or -1.
int fmt_iav_put_bits(uint32_t obj, const uint8_t *src, uint32_t n, int advance);
// At the write pointer of the movie's video object: the private time NAL (the pointer stays,
// the picture's own bytes follow it) and the end-of-sequence NAL (the pointer moves past it).
int fmt_demux_put_pts_nal(const fmt_media_ctx *m, int x, int y, uint8_t z, uint32_t w, uint32_t unused, uint64_t pts);
int fmt_demux_put_eos_nal(const fmt_media_ctx *m);

// Sound and further-track samples into a decode object of the DSP (its purpose set: audio decode
// for sound, external use for text and data tracks), as the player feeds what a demuxer hands its
// sink: one 32-byte descriptor per frame, the frame's bytes at the start of that descriptor's
// chunk of the bit-stream ring (the object's ring divided evenly among its descriptors). The
// descriptor holds the frame number (from 1), the presentation time in 90 kHz with bit 31
// cleared, the size, and in its last word the chunk's offset in the ring shifted left by 8 with
// the end-of-stream flag in bit 0.
//
// fmt_demux_feed_audio: `frame` from 0, FMT_FEED_END for the sound's end (size 0); `time` in the
// movie's time scale (converted to 90 kHz) or, for a sound context, in 90 kHz. The movie's last
// frame (frame + 1 equals its audio frame count) and the end carry the end-of-stream flag
// ("fmt_demux_feed_audio: feed audio eos"). fmt_demux_feed_misc: `sample` from 0, `time` in
// 90 kHz (the demuxer has taken a text sample's 16-bit length off already). Both answer 1 with
// the chunk's address in *pos (when given), 0 when every descriptor is taken (nothing fed: offer
// it again later), -1 when the object is not a decode object or the frame does not fit its chunk.
#define FMT_FEED_END 0xffffffffu
int fmt_demux_feed_audio(const fmt_media_ctx *m, uint32_t obj, uint32_t frame, const uint8_t *data, uint32_t size,
                         uint64_t time, uint32_t *pos);
// The same with `trim`: the samples the frame's decoded output drops from its front (a track's
// encoder delay at its first frame), carried in the descriptor's first reserved word.
int fmt_demux_feed_audio_trim(const fmt_media_ctx *m, uint32_t obj, uint32_t frame, const uint8_t *data, uint32_t size,
                              uint64_t time, uint32_t trim, uint32_t *pos);
int fmt_demux_feed_misc(uint32_t obj, uint32_t sample, const uint8_t *data, uint32_t size, uint64_t time,
                        uint32_t *pos);

// ---- the private maker box -----------------------------------------------------------------------
uint32_t fmt_get_zelv_box_size(uint32_t main_version, uint32_t sub_version);
int fmt_put_zelv_box(fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h, uint32_t main_version,
                     uint32_t sub_version);
int fmt_get_zelv_box(fmt_media_ctx *m, const stream_io_ops *io, stream_handle *h);

// ---- time and counting ---------------------------------------------------------------------------
uint64_t fmt_calc_next_dts(fmt_media_ctx *m);
void fmt_reset_track_time(fmt_media_ctx *m);
// Follows a changed frame rate (without B frames) from each new presentation time; kind as
// fmt_get_index_frame_kind gives it (4: a B frame).
void fmt_update_frame_rate(fmt_media_ctx *m, uint64_t pts, int kind);
int fmt_get_index_frame_kind(const uint8_t *desc);
int fmt_get_mode_from_flags(uint32_t flags, int *out);
int fmt_get_iso_type_by_ext(const char *name);
const char *fmt_get_file_ext(const char *name);
uint8_t fmt_aac_freq_index(uint32_t rate);
uint16_t fmt_aac_config(uint32_t rate, uint32_t channels);
uint16_t fmt_adts_header_word(uint32_t rate);
uint32_t fmt_crc32(const uint8_t *buf, uint32_t len);
int enc_duration_callback(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, const uint32_t *duration);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- media contexts with their streams ------------------------------------------------------------
// A create record for the first demuxer that takes the name, with a format context bound; -1 on
// any failure (nothing kept).
int fmt_fill_create_record(fmt_create_rec *rec, uint32_t media_type, const char *name, const stream_io_ops *s0,
                           const stream_io_ops *s1, uint32_t reparse);
// The busy media context of the name, parsed, its streams (tables given, handles taken) in its
// slots; NULL after undoing every step. s1 may be NULL (images take s0 only).
fmt_media_ctx *fmt_create_on_streams(uint32_t media_type, const char *name, const stream_io_ops *s0,
                                     const stream_io_ops *s1, uint32_t reparse);
// The same with the tables made from back-end ids (id1 0xffffffff: no second stream).
fmt_media_ctx *fmt_create_with_streams(uint32_t media_type, const char *name, uint32_t id0, uint32_t id1,
                                       uint32_t reparse);
// A busy entry for the name, not parsed, holding a copy of src (an editing output).
fmt_media_ctx *fmt_create_from_media_context(const char *name, const fmt_media_ctx *src, const stream_io_ops *s0,
                                             const stream_io_ops *s1);
// Handles freed, slots cleared and the entry released with state 2; the _with_ form also drops
// the tables (MW_STREAM_DELETE). 0 for NULL.
int fmt_delete_with_streams(fmt_media_ctx *m);
int fmt_delete_on_streams(fmt_media_ctx *m);

#ifdef __cplusplus
}
#endif
