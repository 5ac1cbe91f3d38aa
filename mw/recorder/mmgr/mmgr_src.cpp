// The descriptor operations the muxers call: peek and release of video, audio, extra-track and
// image descriptors by stream kind, over rings that several consumers share; frame search and
// counting (field pairs) for the movie and pre-record muxers.
#include <string.h>

#include <core/byteorder.h>
#include <mw/format_api.h>
#include <zq4/dsp_bits.h>

#include "mmgr_internal.h"

namespace {

bool is_eos(const mmgr_desc &d) { return d.d.pic_size == BI_SIZE_EOS; }
bool is_pause(const mmgr_desc &d) { return d.d.pic_size == BI_SIZE_PAUSE; }
constexpr UB FIELD_FIRST = 0x80u;   // type byte bit 7: the first field of a pair

// The encoder stream a kind belongs to (kind 3, pictures, to any).
int stream_of_kind(int kind)
{
    switch (kind) {
    case 0: case 4: return 0;
    case 1: return 1;
    case 2: case 5: return 2;
    default: return -1;
    }
}

int capacity(UW object)
{
    const int len = iavobj_get_descbuffer_length(object);
    return len > 0 ? len / static_cast<int>(BITS_INFO_SIZE) : -1;
}

// The descriptor at a position (1 = the oldest held); -1 when the ring cannot be read.
int at(UW object, UW pos, mmgr_desc *out)
{
    const int slot = iavobj_peek_frame_desc(object, pos, &out->d);
    if (slot == -1) {   // a slot address above 2 GB reads as negative: only -1 fails
        MMGR_FAIL();
        return -1;
    }
    out->slot = static_cast<UW>(slot);
    return 0;
}

// How many places the newer slot b lies after the older slot a, around the ring; -1 when a
// descriptor cannot be read or reads as empty.
int distance(UW object, const mmgr_desc &a, const mmgr_desc &b)
{
    const int k = capacity(object);
    if (k <= 0 || a.d.pic_size == 0 || b.d.pic_size == 0) {
        MMGR_FAIL();
        return -1;
    }
    return b.slot >= a.slot ? static_cast<int>((b.slot - a.slot) / BITS_INFO_SIZE)
                            : k - static_cast<int>((a.slot - b.slot) / BITS_INFO_SIZE);
}

// The position of an earlier-handed descriptor, from its distance to the newest held one.
int position_of(UW object, int held, const mmgr_desc &d)
{
    mmgr_desc newest{};
    if (at(object, static_cast<UW>(held), &newest) != 0)
        return -1;
    const int dist = distance(object, d, newest);
    return dist < 0 || dist >= held ? -1 : held - dist;
}

// The direct-index peek of audio and extra tracks: position read_offset + 1 + k.
int peek_direct(const mmgr_counter &c, UW k, mmgr_desc *out)
{
    const int held = check_avail_desc_info(c.iav);
    if (held < 0)
        return MMGR_ERR_RING;
    mmgr_desc d{};
    const UW pos = c.read_offset + 1u + k;
    if (held == 0 || pos > static_cast<UW>(held)) {
        if (out) *out = d;
        return MMGR_NO_DATA;
    }
    if (at(c.iav, pos, &d) != 0)
        return MMGR_ERR_RING;
    if (out) *out = d;
    if (d.d.pic_size == 0) return MMGR_NO_DATA;
    if (is_pause(d)) return MMGR_PAUSE;
    if (is_eos(d)) return MMGR_END;
    return MMGR_OK;
}

void count_one(mmgr_counter &c)
{
    c.read_offset++;
    c.consumed++;
}

}  // namespace

bool mmgr_desc_is_mark(const mmgr_desc &d) { return is_eos(d) || is_pause(d); }

int mmgr_desc_kind(const mmgr_desc &d)
{
    // A JPEG session's mark (an MJPEG or still session ends with a JPEG-typed mark) is its JPEG
    // consumers'; any other mark is that of video stream 0, 1 or 2.
    if (mmgr_desc_is_mark(d))
        return (d.d.pic_type & 7u) >= PIC_TYPE_JPEG ? MMGR_KIND_JPEG : static_cast<int>(bi_stream_id(d.d.stream_word)) % 3;
    UB raw[BITS_INFO_SIZE] = {};
    wr_le32(raw + BI_TYPE_SIZE, bi_type_size(d.d.pic_type, d.d.flags, d.d.pic_size));
    wr_le32(raw + BI_STREAM, d.d.stream_word);
    return fmt_get_index_frame_kind(raw);
}

int mmgr_find_kind(UW object, int kind, UW start, UW count, mmgr_desc *out, bool *found, UW *pos)
{
    *found = false;
    const int want_stream = stream_of_kind(kind);
    for (UW p = start, n = 0; n < count; p++, n++) {
        mmgr_desc d{};
        if (at(object, p, &d) != 0)
            return -1;
        if (pos) *pos = p;
        if (d.d.pic_size == 0)
            return 0;   // the first empty descriptor: nothing further is written
        int k;
        if (mmgr_desc_is_mark(d)) {
            // A mark ends the search of its own stream's consumers.
            if (want_stream >= 0 && static_cast<int>(bi_stream_id(d.d.stream_word)) != want_stream)
                continue;
            k = kind;
        } else if ((k = mmgr_desc_kind(d)) < 0) {
            MMGR_FAIL();
            return -1;
        }
        if (k == kind) {
            *out = d;
            *found = true;
            return 0;
        }
    }
    return 0;
}

int mmgr_count_kind_frames(UW object, int kind, UW start, UB field_pairs, mmgr_desc *last)
{
    const int k = capacity(object);
    if (k <= 0)
        return -1;
    const UW cap = static_cast<UW>(k);
    int n = 0;
    UW pos = start;
    while (pos <= cap) {
        mmgr_desc d{};
        bool found = false;
        UW at_pos = pos;
        if (mmgr_find_kind(object, kind, pos, cap - pos + 1, &d, &found, &at_pos) != 0)
            return -1;
        if (!found)
            break;
        if (mmgr_desc_is_mark(d)) {
            n++;
            *last = d;
            break;
        }
        if (d.d.flags & FIELD_FIRST) {
            // The first field needs its second one; a mark in its place cuts the pair.
            mmgr_desc second{};
            UW p2 = at_pos + 1;
            if (p2 > cap)
                break;
            if (mmgr_find_kind(object, kind, p2, cap - p2 + 1, &second, &found, &p2) != 0)
                return -1;
            if (!found)
                break;
            if (mmgr_desc_is_mark(second)) {
                MMGR_FAIL();
                return -1;
            }
            n += field_pairs == 1 ? 2 : 1;
            *last = second;
            pos = p2 + 1;
            continue;
        }
        n++;
        *last = d;
        pos = at_pos + 1;
    }
    return n;
}

int mmgr_count_video_frames(mmgr_stream *s, mmgr_desc *last)
{
    mmgr_src &c = s->src;
    const int held = check_avail_desc_info(c.video.iav);
    if (held < 0)
        return -1;
    if (held == 0)
        return 0;
    if (c.counted < c.count_base) {
        c.counted = c.count_base;
        c.last_counted = c.last_released;
    }
    UW start = 0;
    if (c.counted > c.count_base || c.video.read_offset) {
        const int p = position_of(c.video.iav, held, c.last_counted);
        if (p < 0)
            return -1;
        start = static_cast<UW>(p);
    }
    mmgr_desc l{};
    const int k = mmgr_count_kind_frames(c.video.iav, static_cast<int>(c.stream_kind), start + 1, c.field_pairs, &l);
    if (k < 0)
        return -1;
    if (k > 0) {
        c.counted += static_cast<UW>(k);
        c.last_counted = l;
    }
    if (last) *last = c.last_counted;
    return static_cast<int>(c.counted - c.count_base);
}

// ---- peek and release -----------------------------------------------------------------------------

int mmgr_peek_video_impl(mmgr_stream *s, UW n, mmgr_desc *out)
{
    if (s->media_type != FMT_MEDIA_MOVIE)
        return MMGR_ERR_TYPE;
    const mmgr_src &c = s->src;
    const int held = check_avail_desc_info(c.video.iav);
    if (held < 0)
        return MMGR_ERR_RING;
    if (held == 0 || n == 0)
        return MMGR_NO_DATA;
    const int k = capacity(c.video.iav);
    if (k <= 0)
        return MMGR_ERR_RING;
    UW p = 1;
    if (c.video.read_offset) {
        const int q = position_of(c.video.iav, held, c.last_released);
        if (q < 0)
            return MMGR_ERR_RING;
        p = static_cast<UW>(q) + 1;
    }
    mmgr_desc d{};
    for (UW i = 1; i <= n; i++) {
        bool found = false;
        UW pos = p;
        if (p > static_cast<UW>(k))
            return MMGR_NO_DATA;
        if (mmgr_find_kind(c.video.iav, static_cast<int>(c.stream_kind), p, static_cast<UW>(k) - p + 1, &d, &found, &pos) != 0)
            return MMGR_ERR_RING;
        if (!found)
            return MMGR_NO_DATA;
        if (mmgr_desc_is_mark(d)) {
            if (out) *out = d;
            return is_eos(d) ? MMGR_END : MMGR_PAUSE;
        }
        p = pos + 1;
    }
    if (out) *out = d;
    return MMGR_OK;
}

int mmgr_release_video_impl(mmgr_stream *s, const mmgr_desc *desc)
{
    if (s->media_type != FMT_MEDIA_MOVIE)
        return MMGR_ERR_TYPE;
    count_one(s->src.video);
    if (desc)
        s->src.last_released = *desc;
    return 0;
}

int mmgr_peek_audio_impl(mmgr_stream *s, UW k, mmgr_desc *out)
{
    switch (s->media_type) {
    case FMT_MEDIA_MOVIE: return peek_direct(s->src.audio, k, out);
    case FMT_MEDIA_SOUND: return peek_direct(s->src.main, k, out);
    default: return MMGR_ERR_TYPE;
    }
}

int mmgr_release_audio_impl(mmgr_stream *s)
{
    switch (s->media_type) {
    case FMT_MEDIA_MOVIE: count_one(s->src.audio); return 0;
    case FMT_MEDIA_SOUND: count_one(s->src.main); return 0;
    default: return MMGR_ERR_TYPE;
    }
}

int mmgr_peek_misc_impl(mmgr_stream *s, UW track, UW k, mmgr_desc *out)
{
    if (s->media_type != FMT_MEDIA_MOVIE || track >= s->src.misc_count || track >= MMGR_MISC_MAX)
        return MMGR_ERR_TYPE;
    return peek_direct(s->src.misc[track], k, out);
}

int mmgr_release_misc_impl(mmgr_stream *s, UW track)
{
    if (s->media_type != FMT_MEDIA_MOVIE || track >= s->src.misc_count || track >= MMGR_MISC_MAX)
        return MMGR_ERR_TYPE;
    count_one(s->src.misc[track]);
    return 0;
}

int mmgr_peek_image_impl(mmgr_stream *s, UW n, mmgr_desc *out)
{
    if (s->media_type != FMT_MEDIA_IMAGE)
        return MMGR_ERR_TYPE;
    mmgr_src &c = s->src;
    const UW obj = c.main.iav;
    const int held = check_avail_desc_info(obj);
    if (held <= 0) {
        MMGR_FAIL();
        return MMGR_ERR_RING;
    }
    const int k = capacity(obj);
    if (k <= 0 || n == 0)
        return MMGR_ERR_RING;
    UW p = 1, want = n, batch_at = 0;
    if (c.last_peeked_set) {
        const int q = position_of(obj, held, c.last_peeked);
        if (q < 0)
            return MMGR_ERR_RING;
        p = static_cast<UW>(q);
    } else {
        // The image streams marked before this one on the same ring take the frames in front.
        UW earlier = 0;
        for (UW i = 0; i < G_mmgr_active.count; i++) {
            const mmgr_stream *o = G_mmgr_active.list[i] ? G_mmgr_active.list[i]->stream : nullptr;
            if (o == s)
                break;
            if (o && o->media_type == FMT_MEDIA_IMAGE && o->src.main.iav == obj && o->src.stream_kind == c.stream_kind)
                earlier += o->src.main.consumed;
        }
        batch_at = earlier + c.main.consumed + 1;
        want = n + earlier + c.main.consumed;
    }
    mmgr_desc d{};
    for (UW i = 1; i <= want; i++) {
        bool found = false;
        UW pos = p;
        if (p > static_cast<UW>(k) ||
            mmgr_find_kind(obj, static_cast<int>(c.stream_kind), p, static_cast<UW>(k) - p + 1, &d, &found, &pos) != 0 ||
            !found) {
            MMGR_FAIL();
            return MMGR_ERR_RING;
        }
        if (is_eos(d)) {
            if (out) *out = d;
            return MMGR_END;
        }
        if (i == batch_at) {
            c.last_peeked = d;
            c.last_peeked_set = 1;
        }
        p = pos + 1;
    }
    if (out) *out = d;
    return MMGR_OK;
}

int mmgr_release_image_impl(mmgr_stream *s)
{
    if (s->media_type != FMT_MEDIA_IMAGE)
        return MMGR_ERR_TYPE;
    s->src.main.consumed++;
    s->src.last_peeked_set = 0;
    s->src.last_peeked = mmgr_desc{};
    return 0;
}

// ---- the muxers' entries, by media context ----------------------------------------------------------

mmgr_stream *mmgr_stream_of(const fmt_media_ctx *ctx)
{
    for (UW i = 0; ctx && i < G_mmgr_active.count; i++) {
        mmgr_stream *s = G_mmgr_active.list[i] ? G_mmgr_active.list[i]->stream : nullptr;
        if (s && s->ctx == ctx)
            return s;
    }
    return nullptr;
}

#define MMGR_BY_CTX(call)                     \
    mmgr_stream *s = mmgr_stream_of(ctx);     \
    return s ? (call) : MMGR_ERR_TYPE

extern "C" int mw_mmgr_peek_video(fmt_media_ctx *ctx, UW n, mmgr_desc *out) { MMGR_BY_CTX(mmgr_peek_video_impl(s, n, out)); }
extern "C" int mw_mmgr_release_video(fmt_media_ctx *ctx, const mmgr_desc *d) { MMGR_BY_CTX(mmgr_release_video_impl(s, d)); }
extern "C" int mw_mmgr_peek_audio(fmt_media_ctx *ctx, UW k, mmgr_desc *out) { MMGR_BY_CTX(mmgr_peek_audio_impl(s, k, out)); }
extern "C" int mw_mmgr_release_audio(fmt_media_ctx *ctx) { MMGR_BY_CTX(mmgr_release_audio_impl(s)); }
extern "C" int mw_mmgr_peek_misc(fmt_media_ctx *ctx, UW t, UW k, mmgr_desc *out) { MMGR_BY_CTX(mmgr_peek_misc_impl(s, t, k, out)); }
extern "C" int mw_mmgr_release_misc(fmt_media_ctx *ctx, UW t) { MMGR_BY_CTX(mmgr_release_misc_impl(s, t)); }
extern "C" int mw_mmgr_peek_image(fmt_media_ctx *ctx, UW n, mmgr_desc *out) { MMGR_BY_CTX(mmgr_peek_image_impl(s, n, out)); }
extern "C" int mw_mmgr_release_image(fmt_media_ctx *ctx) { MMGR_BY_CTX(mmgr_release_image_impl(s)); }
