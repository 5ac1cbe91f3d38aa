// The video demux's segment table: a recording (one file, its split files, or the entries of a
// playlist, each a set of split files) laid out as one timeline of segments, each segment's
// demuxer opened on the decoder's bits ring, and the choice of the segment that holds a time.
#include <cstring>
#include <initializer_list>

#include "core/print.h"
#include "dsp/iavobj.h"
#include "mw/format_api.h"
#include "mw/isodemux.h"
#include "mw/stream.h"
#include "plyr_vdmx_int.h"

namespace vdmx {
namespace {


// The sink's callbacks: pictures move the IAV object's write pointer; sound frames go into the
// audio FIFO the decode job reads (taken and dropped when the movie plays silent); extra samples
// are taken and dropped.
uint32_t sink_room(void *user)
{
    const int n = iavobj_query_bits_spaceo(static_cast<plyr_video_demux *>(user)->vobj);
    return n > 0 ? uint32_t(n) : 0;
}
void sink_picture(void *user, uint8_t *, uint32_t size, uint32_t, uint32_t, uint64_t)
{
    plyr_video_demux *d = static_cast<plyr_video_demux *>(user);
    iavobj_update_bits_buffer_wp(d->vobj, size);
    d->fed_pics++;
}
// A sound frame at `time` of its segment: 0 when taken, 1 when the FIFO has no free descriptor
// (offered again later). Its time goes on the recording's timeline, as the pictures' do; only the
// last segment's end ends the sound, so the sound of split files and playlist entries runs on. A
// frame the FIFO cannot hold is dropped with a line, so the pictures go on.
int sink_audio(void *user, uint32_t frame, const uint8_t *data, uint32_t size, uint64_t time)
{
    plyr_video_demux *d = static_cast<plyr_video_demux *>(user);
    fmt_media_ctx *m = d->cur_info;
    if (d->aobj == 0 || m == nullptr) return 0;
    const bool last = d->cur_seg == d->seg_count, end = frame == FMT_FEED_END;
    const uint64_t t = time + fmt_mc_u64(m, ISODEMUX_MV_VDTS_OFF);
    // A segment's first frame carries its track's encoder delay, which the decode drops (so a
    // split file's sound follows the one before it without the delay's silence).
    const uint32_t trim = frame == 0 ? fmt_mc_u32(m, ISODEMUX_MV_A_TRIM) : 0;
    int r;
    if (last) {
        r = fmt_demux_feed_audio_trim(m, d->aobj, frame, data, size, t, trim, nullptr);
    } else {
        if (end) return 0;
        fmt_media_ctx sound{};
        sound.type = FMT_MEDIA_SOUND;
        const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
        r = fmt_demux_feed_audio_trim(&sound, d->aobj, frame, data, size, scale ? t * 90000u / scale : t, trim, nullptr);
    }
    if (r > 0) return 0;
    if (r == 0) return 1;
    log_printf("plyr_video_demux: sound frame %u (%u bytes) dropped", unsigned(frame), unsigned(size));
    return 0;
}
int sink_misc(void *, uint32_t, uint32_t, const uint8_t *, uint32_t, uint64_t) { return 0; }

UW audio_spf(const fmt_media_ctx *m, UW tag)
{
    if (tag == 0x2000) return 1536;
    if (tag == 0x11) return fmt_mc_u8(m, ISODEMUX_MV_A_QT) ? 64 : 2041;
    return 1024;
}

// The audio frame duration of a segment's information in its time scale.
UW audio_duration(const fmt_media_ctx *m)
{
    const UW tag = fmt_mc_u32(m, FMT_MV_AUDIO_TAG), rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    if (tag == 0) return 0;
    if (rate == 0) return 1;
    return UW(uint64_t(fmt_mc_u32(m, FMT_MV_SCALE)) * audio_spf(m, tag) / rate);
}

// The name of split file j (0: the entry's own) of an entry; false when the DCF layer cannot say.
bool split_name(const char *entry, int j, char *out)
{
    if (j == 0) {
        copy_name(out, entry);
        return true;
    }
    const fmt_dcf_parts *dcf = fmt_get_dcf_parts();
    out[0] = 0;
    return dcf && dcf->name_of && dcf->name_of(entry, j + 1, out, 64) >= 0 && out[0];
}

int split_count(const char *entry)
{
    const fmt_dcf_parts *dcf = fmt_get_dcf_parts();
    const int n = dcf && dcf->count ? dcf->count(entry) : 0;
    return n > 0 ? n : 1;
}

// Adds one segment to the table (which has room) for the file `name`; false when its
// information cannot be had.
bool add_segment(plyr_video_demux *d, const char *name, int j, bool first)
{
    fmt_media_ctx *m = nullptr;
    if (VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m), u(name)) != 0 || m == nullptr) {
        log_printf("plyr_video_demux_open(): no information for %s", name);
        return false;
    }
    const W k = d->seg_count++;
    d->seg_info[k] = m;
    if (first) {
        d->seg_voff[k] = d->seg_aoff[k] = 0;
        return true;
    }
    d->seg_kind[k - 1] = j > 0 ? PLYR_SEG_NEXT_SPLIT : PLYR_SEG_ENTRY_END;
    // The split file decodes into the first file's decoder binding.
    fmt_mc_set_u32(m, FMT_MV_VIDEO_OBJ, fmt_mc_u32(d->seg_info[0], FMT_MV_VIDEO_OBJ));
    return true;
}

// A later segment's information parsed (its length places the segments after it): opened and
// closed again, the current segment left as it was.
void parse_later(plyr_video_demux *d, W k)
{
    fmt_media_ctx *m = d->seg_info[k - 1];
    if (m->parsed && m->valid) return;
    fmt_media_ctx *const cur_info = d->cur_info;
    fmt_ctx *const cur_media = d->media;
    const W cur = d->cur_seg;
    stream_handle *const strm[2] = {d->strm[0], d->strm[1]};
    d->media = nullptr;
    d->strm[0] = d->strm[1] = nullptr;
    make_current(d, k);
    if (open_segment(d) == 0) close_segment(d);
    for (stream_handle *h : d->strm)
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
    d->strm[0] = strm[0], d->strm[1] = strm[1];
    d->cur_seg = cur, d->cur_info = cur_info, d->media = cur_media;
}

// The offsets of the segment after k (0-based) from k's own end.
void next_offsets(plyr_video_demux *d, W k)
{
    fmt_media_ctx *m = d->seg_info[k];
    const UW n = vcfno(m);
    const uint64_t end = d->seg_voff[k] + (n ? video_time(m, n - 1) : 0);
    d->seg_voff[k + 1] = end;
    d->seg_aoff[k + 1] = end + d->audio_dur;
}

}  // namespace

UW vcfno(const fmt_media_ctx *m) { return fmt_mc_u32(m, ISODEMUX_MV_VFRAMES); }

uint64_t video_time(fmt_media_ctx *m, UW n)
{
    uint64_t t = 0;
    const UW a[3] = {u(m), n, u(&t)};
    return VQP_format_cmd(MW_FORMAT_VIDEO_TIME, 0, u(a)) == 0 ? t : 0;
}

uint64_t audio_time(fmt_media_ctx *m, UW n)
{
    uint64_t t = 0;
    const UW a[3] = {u(m), n, u(&t)};
    return VQP_format_cmd(MW_FORMAT_AUDIO_FRAME_TIME, 0, u(a)) == 0 ? t : 0;
}

int process(plyr_video_demux *d, UW cmd, UW a, UW b)
{
    if (d->fmt == nullptr || d->media == nullptr || d->media->instance == nullptr) return -1;
    UW info[6] = {};
    if (iavobj_bits_buf_info(d->vobj, info) < 0 || !info[0]) {
        log_printf("plyr_video_demux: no bits FIFO to feed");
        return -1;
    }
    d->sink = fmt_demux_sink{ptr<uint8_t>(info[1]), ptr<uint8_t>(info[2]) + 1, ptr<uint8_t>(iavobj_get_bitsbuffer_wp(d->vobj)),
                             sink_room, sink_picture, sink_audio, sink_misc, d};
    fmt_mc_set_u32(d->cur_info, FMT_MV_AVI_SINK, u(&d->sink));
    return d->fmt->process(d->media, cmd, a, b);
}

int open_segment(plyr_video_demux *d)
{
    fmt_media_ctx *m = d->cur_info;
    fmt_mc_set_u32(m, FMT_MV_STREAM1 + 0, d->stream_word[1] ? d->stream_word[1] : fmt_mc_u32(m, FMT_MV_STREAM1));
    fmt_mc_set_u32(m, FMT_MV_STREAM0 + 0, d->stream_word[0] ? d->stream_word[0] : fmt_mc_u32(m, FMT_MV_STREAM0));
    // A context that was never given a stream reads its file through the file back-end.
    for (UW slot : {FMT_MV_STREAM0, FMT_MV_STREAM1})
        if (!fmt_mc_u32(m, slot)) fmt_mc_set_u32(m, slot, u(&str_fio_ops));
    for (stream_handle *&h : d->strm)
        if (!h && VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)) < 0) h = nullptr;
    d->res[0] = d->res[1] = 0;
    fmt_mc_set_u64(m, ISODEMUX_MV_VDTS_OFF, d->cur_seg > 0 ? d->seg_voff[d->cur_seg - 1] : 0);
    const UW a[3] = {u(m), u(d->strm[0]), u(d->strm[1])};
    fmt_ctx *c = nullptr;
    int r = -1;
    if (d->strm[0] && d->strm[1] && VQP_format_cmd(MW_FORMAT_SET_STREAM_CONTEXTS, u(a), 0) == 0 &&
        VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&c)) == 0 && c) {
        *c = fmt_ctx{FMT_MEDIA_MOVIE, m, nullptr};
        d->media = c;
        r = d->fmt->open(c);
    }
    if (r < 0) {
        log_printf("plyr_video_demux_open_segment cannot open fmt");
        m->error = 1;
        close_segment(d);
        return r < 0 ? r : -1;
    }
    if (!m->parsed || !m->valid) process(d, ISODEMUX_PARSE, 0, 0);
    d->eos = PLYR_DMX_RUNNING;
    d->bad_reported = 0;
    return 0;
}

void close_segment(plyr_video_demux *d)
{
    if (d->media) {
        if (d->media->instance && d->fmt) d->fmt->close(d->media);
        VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(d->media));
        d->media = nullptr;
    }
    if (d->cur_info) {
        fmt_mc_set_u32(d->cur_info, FMT_MV_AVI_SINK, 0);
        if (fmt_mc_u32(d->cur_info, FMT_MV_STREAM0 + 4)) VQP_format_cmd(MW_FORMAT_CLR_STREAM_CONTEXTS, u(d->cur_info), 0);
    }
}

void close_all(plyr_video_demux *d)
{
    close_segment(d);
    for (stream_handle *&h : d->strm) {
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        h = nullptr;
    }
    for (W k = 0; k < d->seg_count; k++)
        if (d->seg_info[k]) VQP_format_cmd(MW_FORMAT_REL_MOVIE_CTX, u(d->seg_info[k]), FMT_CACHE_PARSED);
    if (d->fmt) VQP_format_cmd(MW_FORMAT_DELETE, u(&d->fmt), 0);
    d->fmt = nullptr;
    d->seg_count = 0;
    d->cur_seg = 0;
    d->cur_info = nullptr;
}

void make_current(plyr_video_demux *d, W k)
{
    d->cur_seg = k;
    d->cur_info = d->seg_info[k - 1];
}

int select_segment(plyr_video_demux *d, uint64_t t)
{
    if (d->seg_count < 2) return 0;
    W k = 0;
    for (W i = 0; i < d->seg_count; i++)
        if (d->seg_voff[i] + 100 <= t) k++;
    if (k < 1) k = 1;
    if (k == d->cur_seg) return 0;
    close_segment(d);
    make_current(d, k);
    open_segment(d);
    return 1;
}

int open(plyr_video_pipe *p, const char *name, UW module_id)
{
    plyr_video_demux *d = &p->dmx;
    close_all(d);
    d->bad_reported = 0;
    d->vobj = UW(p->vfifo_id);
    d->aobj = p->movie.has_audio && p->afifo_id > 0 ? UW(p->afifo_id) : 0;
    d->module_id = module_id;
    d->entry_count = 1;
    int type = 0;
    if (VQP_format_cmd(MW_FORMAT_PROBE, u(&type), u(name)) != 0) type = 0;
    char entry[64];
    copy_name(entry, name);
    bool playlist = UW(type) == PLYR_FMT_TYPE_PLAYLIST;
    if (playlist) {
        UW count = 0;
        UW req[2] = {0, u(entry)};
        if (VQP_plist_cmd(PLIST_CMD_OPEN, u(name), u(&d->playlist_id)) != 0 ||
            VQP_plist_cmd(PLIST_CMD_ENTRY_NAME, d->playlist_id, u(req)) != 0 ||
            VQP_plist_cmd(PLIST_CMD_ENTRY_COUNT, d->playlist_id, u(&count)) != 0 || count == 0) {
            log_printf_color(COLOR_RED, "plyr_video_demux_open(): cannot read the playlist %s", name);
            return -1;
        }
        d->entry_count = W(count);
    }
    if (VQP_format_cmd(MW_FORMAT_CREATE, module_id, u(&d->fmt)) != 0 || d->fmt == nullptr) {
        log_printf("plyr_video_demux_open(): no demuxer of id %u", unsigned(module_id));
        d->fmt = nullptr;
        return -1;
    }
    W entries_opened = 0;
    for (W i = 0; i < d->entry_count; i++) {
        if (i > 0) {
            UW req[2] = {UW(i), u(entry)};
            if (VQP_plist_cmd(PLIST_CMD_NEXT_NAME, d->playlist_id, u(req)) != 0) break;
        }
        const int splits = split_count(entry);
        if (playlist && i == d->entry_count - 1) VQP_plist_cmd(PLIST_CMD_LAST_ENTRY, u(name), 1);
        bool full = false;
        for (int j = 0; j < splits && !full; j++) {
            char part[64];
            if (!split_name(entry, j, part)) break;
            const bool first = d->seg_count == 0;
            if (UW(d->seg_count) >= d->capacity) {
                log_printf_color(COLOR_RED, "plyr_video_demux_open(): %u segments fill the table, %s and later not played",
                                 unsigned(d->capacity), part);
                full = true;
                break;
            }
            if (!first) next_offsets(d, d->seg_count - 1);
            if (!add_segment(d, part, j, first)) {
                full = true;
                break;
            }
            if (first) {
                // The first segment opens now: the later ones take its parse's timing.
                d->seg_kind[0] = d->entry_count == 1 && splits == 1 ? PLYR_SEG_ONLY
                                 : splits == 1                      ? PLYR_SEG_ENTRY_END
                                                                    : PLYR_SEG_NEXT_SPLIT;
                make_current(d, 1);
                if (open_segment(d) < 0) return -1;
                d->audio_dur = audio_duration(d->cur_info);
            } else {
                parse_later(d, d->seg_count);
            }
        }
        entries_opened++;
        if (full) break;
    }
    d->entry_count = entries_opened > 0 ? entries_opened : 1;
    if (d->seg_count == 0) return -1;
    d->seg_kind[d->seg_count - 1] = d->seg_count == 1 ? PLYR_SEG_ONLY : PLYR_SEG_LAST;
    return 0;
}

}  // namespace vdmx
