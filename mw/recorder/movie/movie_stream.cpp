// The movie stream: initialisation from a movie stream configuration, process (open or resume
// first, then batches of frames to the muxer), and the results: split (numbered clips, a new
// recording with the time restarted or continued, or the recorder's own decision), pause,
// resume, end and error. Files are named by the stream's recorder callback.
#include <string.h>

#include <initializer_list>

#include <core/byteorder.h>
#include <core/heap.h>
#include <dsp/dsp_mon.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>

#include "movie_internal.h"
#include "recorder/ext_track.h"

namespace {

UW w(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
mmgr_movie &mv(mmgr_stream *s) { return *s->movie; }

bool has_video(const mmgr_movie &m) { return m.video.enable != 0; }

// Whether the muxer answers the index-budget query (0xb3001202) with the ISO muxer's record: the
// AVI muxer's answer to that code is a record of its own (its index store's size), and it keeps
// its index in the index store, not beside the movie; an AVI movie has no budget and no second
// file.
bool iso_index(const mmgr_movie_cfg &k) { return strncmp(k.tag, "AVI", sizeof k.tag) != 0; }
bool has_audio(const mmgr_movie &m) { return m.audio.enable != 0; }

int cb(mmgr_stream *s, UW cmd, mmgr_dmf_req *req)
{
    mmgr_movie &m = mv(s);
    if (!m.rec_cb) {
        log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "movie stream %u: no recorder callback", unsigned(m.stream_id));
        return -1;
    }
    return m.rec_cb(cmd, s->kind, m.stream_id, s->ctx, req);
}

void to_fctl(mmgr_stream *s, UW id)
{
    if (rec_stm_post(id, 0, s->kind) != 0) MOVIE_FAIL();
}

// ---- monitors ----
bool monitor_ok(INT id) { return id >= 0 && id != 255; }

void monitors(mmgr_stream *s, bool on)
{
    mmgr_movie &m = mv(s);
    if (!m.is_file || m.no_monitor || m.monitor_started == on) return;
    for (INT id : m.monitor_id)
        if (monitor_ok(id) && mw_monitor_cmd(on ? MON_ENABLE : MON_DISABLE, UW(id), m.monitor_arg) != 0)
            MOVIE_FAIL();
    m.monitor_started = on;
}

// ---- the media context the muxer reads ----
uint64_t file_video_time(const mmgr_movie &m) { return uint64_t(m.vcfno) * m.tick; }

void write_bases(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    fmt_media_ctx *c = s->ctx;
    fmt_mc_set_u64(c, FMT_MV_BASE, m.video.start);
    fmt_mc_set_u64(c, FMT_MV_ABASE, m.audio.start);
    fmt_mc_set_u64(c, FMT_MV_MBASE0, m.data[0].start);
    fmt_mc_set_u64(c, FMT_MV_MBASE1, m.data[1].start);
}

// The decode stamps the muxer reached: the tracks' current times.
void read_times(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    const fmt_media_ctx *c = s->ctx;
    auto take = [](uint64_t v, uint64_t keep) { return v == ~uint64_t(0) ? keep : v; };
    if (has_video(m)) m.video.dts = take(fmt_mc_u64(c, FMT_MV_VLAST), m.video.dts);
    if (has_audio(m)) m.audio.dts = take(fmt_mc_u64(c, FMT_MV_ALAST), m.audio.dts);
    const UW last[MMGR_MOVIE_TRACKS] = {FMT_MV_MLAST0, FMT_MV_MLAST1};
    for (UW i = 0; i < m.data_count; i++) m.data[i].dts = take(fmt_mc_u64(c, last[i]), m.data[i].dts);
}

void describe(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    const mmgr_movie_cfg &k = m.cfg_copy;
    fmt_media_ctx *c = s->ctx;
    const UH fields = k.coding_mode == 2 && k.field_flag ? 2 : 1;
    // Two fields a frame: each field is half the picture's height, the tick covers both.
    fmt_mc_set_u32(c, FMT_MV_WIDTH, k.width);
    fmt_mc_set_u32(c, FMT_MV_HEIGHT, fields == 2 ? k.height / 2u : k.height);
    fmt_mc_set_u32(c, FMT_MV_DISP_W, k.width), fmt_mc_set_u32(c, FMT_MV_DISP_H, k.height);
    fmt_mc_set_u32(c, FMT_MV_SCALE, m.time_scale), fmt_mc_set_u32(c, FMT_MV_FRAME_DUR, m.tick);
    fmt_mc_set_dbl(c, FMT_MV_FRAME_DUR_D, m.tick_d);
    fmt_mc_set_u16(c, FMT_MV_FIELDS, fields);
    fmt_mc_set_u16(c, FMT_MV_GOP_M, k.gop_m), fmt_mc_set_u16(c, FMT_MV_GOP_N, k.gop_n);
    fmt_mc_set_u32(c, FMT_MV_IDR, k.gop_idr ? k.gop_idr : 1);
    fmt_mc_set_u16(c, FMT_MV_PAR_X, k.aspect_x ? k.aspect_x : 1), fmt_mc_set_u16(c, FMT_MV_PAR_Y, k.aspect_y ? k.aspect_y : 1);
    fmt_mc_set_u32(c, FMT_MV_BITRATE, k.video_bitrate);
    fmt_mc_set_u32(c, FMT_MV_VIDEO_CODEC, !has_video(m) ? 0 : k.video_fourcc ? k.video_fourcc : 0x61766331u);   // "avc1"
    // With B pictures the encoder follows every I and IDR picture, in decode order, by the M - 1
    // pictures shown just before it (open GOPs; after an IDR, leading pictures leaning on it
    // alone): the GOPs are not aligned to their key frames. With GOPs of a length that is not a
    // multiple of M the IDR's GOP is closed and starts with its key frame, shorter in decode
    // order by the M - 1 pictures the next I takes along (the GOPs after it open).
    *fmt_mc_at(c, FMT_MV_GOP_ALIGN) = k.gop_m > 1 && k.gop_n % k.gop_m == 0 ? 0 : 1;
    *fmt_mc_at(c, FMT_MV_ORIENT) = 1;
    if (has_audio(m)) {
        fmt_mc_set_u32(c, FMT_MV_AUDIO_TAG, k.audio_codec_tag ? k.audio_codec_tag : 0xff);
        fmt_mc_set_u32(c, FMT_MV_AUDIO_CH, k.audio_channels ? k.audio_channels : 2);
        fmt_mc_set_u32(c, FMT_MV_AUDIO_RATE, m.audio_rate);
        fmt_mc_set_u16(c, FMT_MV_AUDIO_SPF, UH(m.audio_spf));
        fmt_mc_set_u32(c, FMT_MV_AUDIO_BITS, 16);
        fmt_mc_set_u32(c, FMT_MV_AUDIO_BITRATE, m.audio_bitrate);
        fmt_mc_set_dbl(c, FMT_MV_ADUR_D, m.audio.dur);
    } else {
        fmt_mc_set_u32(c, FMT_MV_AUDIO_TAG, 0);
    }
    *fmt_mc_at(c, FMT_MV_MISC_COUNT) = m.data_count;
    for (UW i = 0; i < m.data_count; i++) {
        const UW rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * i;
        fmt_mc_set_u32(c, rec, m.data[i].fourcc);
        fmt_mc_set_u32(c, rec + 4, UW(m.data[i].dur));
        fmt_mc_set_u32(c, rec + 8, 0);
    }
    fmt_mc_set_u32(c, FMT_MV_SIZE_KB, m.size_limit_kb & MMGR_SIZE_LIMIT_OFF ? 0 : m.size_limit_kb);
    write_bases(s);
}

// The frames the muxer may put in this file: the frame limit and the index budget.
void apply_limits(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    UW lim = m.frame_limit;
    if (s->idx.split_budget < lim) lim = s->idx.split_budget;
    fmt_mc_set_u32(s->ctx, FMT_MV_MAX_VCFNO, lim);
}

void update_counts(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (s->stream_class != MMGR_CLASS_MOVIE) return;
    m.vcfno = fmt_mc_u32(s->ctx, FMT_MV_VCFNO);
    m.acfno = fmt_mc_u32(s->ctx, FMT_MV_ACFNO);
    m.mcfno[0] = fmt_mc_u32(s->ctx, FMT_MV_MCFNO0);
    m.mcfno[1] = fmt_mc_u32(s->ctx, FMT_MV_MCFNO1);
    if (has_video(m)) m.total_duration += file_video_time(m);
    else if (has_audio(m)) m.total_duration += uint64_t(double(m.acfno) * m.audio.dur);
    else if (m.data_count) m.total_duration += uint64_t(double(m.mcfno[0]) * m.data[0].dur);
}

void log_state(mmgr_stream *s, const char *what)
{
    mmgr_movie &m = mv(s);
    if (m.no_log) return;
    log_printf("MMGR %s [%u]: vcfno=%u acfno=%u vcfno_r=%u duration=%llu vdts=%llu, adts=%llu", what, unsigned(s->kind),
               unsigned(fmt_mc_u32(s->ctx, FMT_MV_VCFNO)), unsigned(fmt_mc_u32(s->ctx, FMT_MV_ACFNO)),
               unsigned(m.vcfno), static_cast<unsigned long long>(m.total_duration),
               static_cast<unsigned long long>(m.video.dts), static_cast<unsigned long long>(m.audio.dts));
}

// ---- names ----
int name_next(mmgr_stream *s, bool later)
{
    mmgr_movie &m = mv(s);
    char name[MMGR_NAME_LEN] = {};
    if (!m.is_file) {
        // A stream that is not a file gets an empty name.
        return mmgr_movie_new_context(s, "");
    }
    m.file_flags = UH(later ? MMGR_NAME_LATER : MMGR_NAME_FIRST);
    mmgr_dmf_req req{m.file_flags, name, MMGR_NAME_LEN, later ? 1u : 0u, m.name_option};
    if (cb(s, MMGR_CB_NAME, &req) != 0 || !name[0]) {
        MOVIE_FAIL();
        return -1;
    }
    name[MMGR_NAME_LEN - 1] = 0;
    if (mmgr_movie_new_context(s, name) != 0) {
        mmgr_movie_release_name(s);
        return -1;
    }
    // The muxer's index query: a muxer that keeps an index beside the movie gets a second name.
    isomux_index_budget q{};
    q.movie = s->ctx;
    m.second_name[0] = 0;
    if (iso_index(m.cfg_copy) && s->format_ops && s->format_ops->func &&
        s->format_ops->func(nullptr, ISOMUX_CMD_INDEX_SIZE, w(&q)) == 0) {
        mmgr_dmf_req r2{MMGR_NAME_SECOND, m.second_name, MMGR_NAME_LEN, 0, 0};
        if (cb(s, MMGR_CB_SECOND_NAME, &r2) != 0) m.second_name[0] = 0;   // the index has a home of its own
    }
    return 0;
}

// ---- file start, close ----
int open_stream_file(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (!m.io->open || m.io->open(m.handle, s->ctx->name, "w") != 0) {
        MOVIE_FAIL();
        return -1;
    }
    if (m.io->func) m.io->func(MW_STREAM_IOS_START, w(m.handle), 0);
    fmt_mc_set_u32(s->ctx, FMT_MV_STREAM0, w(m.io));
    fmt_mc_set_u32(s->ctx, FMT_MV_STREAM0 + 4, w(m.handle));
    if (m.open_hook && m.open_hook(s) != 0) {
        MOVIE_FAIL();
        if (m.io->func) m.io->func(MW_STREAM_IOS_STOP, w(m.handle), 0);
        m.io->close(m.handle);
        return -1;
    }
    return 0;
}

void close_stream_file(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (m.io->func) m.io->func(MW_STREAM_IOS_STOP, w(m.handle), 0);
    if (m.io->close(m.handle) != 0) MOVIE_FAIL();
}

int open_muxer(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    describe(s);
    mmgr_set_frame_limit(s);
    movie_feed_install(s);
    m.closing = 0;
    s->format_ctx->media = s->ctx;
    if (s->format_ops->open(s->format_ctx) != 0) {
        MOVIE_FAIL();
        m.closing = 1;
        return -1;
    }
    return 0;
}

int ensure_io(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (m.io) return 0;
    return mmgr_stream_create(&m.io, &m.handle, m.stream_type);
}

void drop_io(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (!m.io) return;
    mmgr_stream_delete(m.io, m.handle, m.stream_type, s->ctx->name);
    m.io = nullptr;
    m.handle = nullptr;
}

// The muxer's file and the stream file closed; the stream object and the muxer module kept.
// The movie's thumbnail in the form the file's header keeps it: the picture's extension with its
// dot in 8 bytes, its size (big-endian) and the JPEG. The buffer comes from the cached heap; 0
// without a thumbnail or room for it.
constexpr UW THUMB_HDR = 12;

UB *thumb_record(mmgr_stream *s, void **raw, UW *len)
{
    *raw = nullptr, *len = 0;
    if (!s->thumb || !s->thumb_size || s->thumb_size > 0xffffffu) return nullptr;
    void *buf = nullptr;
    const UW n = THUMB_HDR + s->thumb_size;
    if (get_mpl_align_buf_heap(&buf, raw, n, 32, 1) != 0 || !buf) {
        MOVIE_FAIL();
        *raw = nullptr;
        return nullptr;
    }
    UB *b = static_cast<UB *>(buf);
    memset(b, 0, 8);
    memcpy(b, ".JPG", 4);
    wr_be32(b + 8, s->thumb_size);
    memcpy(b + THUMB_HDR, s->thumb, s->thumb_size);
    *len = n;
    return b;
}

int close_clip(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    int r = 0;
    read_times(s);
    update_counts(s);
    m.closing = 1;
    // The file ends here: every track is ended for the muxer, whatever is still queued.
    for (UW f : {UW(FMT_MV_VNEXT), UW(FMT_MV_ANEXT), UW(FMT_MV_MNEXT0), UW(FMT_MV_MNEXT1)})
        fmt_mc_set_u64(s->ctx, f, ~uint64_t(0));
    // The thumbnail the stream holds goes into the file's header (each clip of a recording
    // carries it); the AVI muxer keeps no such field.
    void *thm_raw = nullptr;
    UW thm_len = 0;
    const UB *thm = iso_index(m.cfg_copy) ? thumb_record(s, &thm_raw, &thm_len) : nullptr;
    if (thm) {
        fmt_mc_set_u32(s->ctx, FMT_MV_THM_LEN, thm_len);
        fmt_mc_set_u32(s->ctx, FMT_MV_THM, w(thm));
    }
    if (s->format_ops->close(s->format_ctx) != 0) {
        MOVIE_FAIL();
        r = -1;
    }
    if (thm) {
        fmt_mc_set_u32(s->ctx, FMT_MV_THM_LEN, 0);
        fmt_mc_set_u32(s->ctx, FMT_MV_THM, 0);
        rel_mpl_align_buf_heap(thm_raw, 1);
    }
    close_stream_file(s);
    // The closing word 1: a clip the stream wrote and closed (its DCF object is closed too).
    mmgr_dmf_req req{m.file_flags, s->ctx->name, w(m.second_name), 1, 0};
    if (m.is_file && cb(s, MMGR_CB_CLOSED, &req) != 0) {
        MOVIE_FAIL();
        r = -1;
    }
    return r;
}

// The pending cut or format change of the glue, at a file boundary.
int pending_action(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (!s->pending_req) return 0;
    if (s->pending_req == MMGR_MSG_FUNC_3) {
        // a new format module first
        const fmt_module_ops *ops = nullptr;
        if (VQP_format_cmd(MW_FORMAT_CREATE, s->req_a, w(&ops)) != 0 || !ops) {
            MOVIE_FAIL();
            return -1;
        }
        const fmt_module_ops *old = s->format_ops;
        VQP_format_cmd(MW_FORMAT_DELETE, w(&old), 0);
        s->format_ops = ops;
        s->idx.fmt_id = m.fmt_id = s->req_a;
    }
    // the output stream switches to the new I/O type
    const UW type = s->pending_req == MMGR_MSG_FUNC_3 ? s->req_b : s->req_a;
    const stream_io_ops *io = nullptr;
    stream_handle *h = nullptr;
    if (mmgr_stream_create(&io, &h, type) != 0) {
        MOVIE_FAIL();
        return -1;
    }
    monitors(s, false);
    drop_io(s);
    m.io = io, m.handle = h, m.stream_type = type;
    m.is_file = UB(mmgr_stream_is_file(type, nullptr));
    monitors(s, true);
    return 0;
}

int open_next(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    const UW action = s->pending_req;
    if (pending_action(s) != 0) return MMGR_ERR_FORMAT;
    s->pending_req = 0;
    if (action) mw_msgmgr_post(HMSG_MOVIE_ACTION_DONE, m.stream_id, action);
    if (name_next(s, true) != 0) return MMGR_ERR_FILE;
    if (open_stream_file(s) != 0) {
        mmgr_movie_release_name(s);
        return MMGR_ERR_RING;
    }
    if (iso_index(m.cfg_copy) && mmgr_idx_refresh(&s->idx) != 0) MOVIE_FAIL();
    if (open_muxer(s) != 0) {
        close_stream_file(s);
        mmgr_movie_release_name(s);
        return MMGR_ERR_FORMAT;
    }
    return 0;
}

void post_next(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (m.post_split_notice) {
        m.post_split_notice = 0;
        mw_msgmgr_post(HMSG_MOVIE_POST_SPLIT, m.stream_id, 0);
    }
    mw_msgmgr_post(HMSG_MOVIE_NEXT_CLIP, m.stream_id, 0);
}

// Stops the muxer and the stream after a failed next clip.
void abandon(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    monitors(s, false);
    mmgr_format_close(s);
    drop_io(s);
    mmgr_idx_unregister(&s->idx);
    m.closing = 1;
}

void continue_times(mmgr_movie &m)
{
    m.video.start = m.video.dts;
    m.audio.start = m.audio.dts;
    for (UW i = 0; i < m.data_count; i++) m.data[i].start = m.data[i].dts;
}

// A track's start relative to the video's in a recording that starts again at 0 (never below 0:
// a track a little behind the video starts with it).
uint64_t relative(uint64_t t, uint64_t ref) { return t > ref ? t - ref : 0; }

// An event muxer's clip ends (its split limit, or the change back to the pre-record muxer that
// was asked): the file is closed whole and the stream pre-records again, its index kept for the
// next clip, which starts afresh at 0 with the frames its pre-record muxer will hold then.
int end_event_clip(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    const bool asked = s->event_muxer & MMGR_EVENT_TO_PRERECORD;
    monitors(s, false);
    int r = close_clip(s);
    if (mmgr_format_close(s) != 0) r = -1;
    drop_io(s);
    mmgr_dmf_req req{m.file_flags, m.second_name, 0, 0, 0};
    if (m.is_file && cb(s, MMGR_CB_SEQ_END, &req) != 0) r = -1;
    log_state(s, "Event clip end");
    m.video.start = m.video.dts = m.audio.start = m.audio.dts = 0;
    for (UW i = 0; i < m.data_count; i++) m.data[i].start = m.data[i].dts = 0;
    m.clip_no = 1;
    m.total_duration = 0;
    m.vcfno = m.acfno = 0;
    m.frame_limit = MMGR_FRAME_LIMIT_NONE;
    s->idx.split_budget = MMGR_NO_BUDGET;
    s->event_muxer = MMGR_EVENT_MUXER;
    s->state = MMGR_ST_IDLE;
    if (asked) {
        const UW action = s->pending_req;
        s->pending_req = 0;
        mw_msgmgr_post(HMSG_MOVIE_ACTION_DONE, m.stream_id, action);
    }
    return r ? MMGR_ERR_FORMAT : 0;
}

// Each clip takes its own header thumbnail from the image stream (the recorder gave the hook).
bool own_header_thumb(const mmgr_stream *s) { return s->thumb_mode == MMGR_THUMB_FROM_IMAGE && s->thumb_again; }

int split(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (s->event_muxer) return end_event_clip(s);
    int r = 0;
    switch (m.split_mode) {
    case MMGR_SPLIT_NUMBERED:
    case MMGR_SPLIT_NEW:
    case MMGR_SPLIT_NEW_CONT: {
        // A header thumbnail from the image stream: the next clip gets its own, a photo asked
        // for now (the frame at the split opens that clip), before this clip's close takes time.
        const bool own_thumb = own_header_thumb(s);
        if (own_thumb) s->thumb_again(s->instance);
        if (close_clip(s) != 0) {
            abandon(s);
            return MMGR_ERR_FORMAT;
        }
        if (own_thumb) mmgr_movie_free_thumb(s);
        if (m.split_mode == MMGR_SPLIT_NUMBERED) {
            if (m.clip_no >= m.clip_limit) {
                log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR: clip %u reached the limit %u",
                                  unsigned(m.clip_no), unsigned(m.clip_limit));
                to_fctl(s, REC_MSG_CLIP_LIMIT);
                abandon(s);
                return MMGR_ERR_TYPE;
            }
            continue_times(m);
            m.clip_no++;
        } else if (m.split_mode == MMGR_SPLIT_NEW) {
            const uint64_t ref = has_video(m) ? m.video.dts : has_audio(m) ? m.audio.dts : 0;
            m.video.start = 0;
            m.audio.start = has_video(m) ? relative(m.audio.dts, m.video.dts) : 0;
            for (UW i = 0; i < m.data_count; i++)
                m.data[i].start = ref ? relative(m.data[i].dts, ref) : 0;
            m.video.dts = m.video.start, m.audio.dts = m.audio.start;
            for (UW i = 0; i < m.data_count; i++) m.data[i].dts = m.data[i].start;
            m.clip_no = 1;
            m.total_duration = 0;
        } else {
            continue_times(m);
            m.clip_no = 1;
            m.total_duration = 0;
        }
        m.vcfno = m.acfno = 0;
        r = open_next(s);
        if (r & MMGR_ERROR) {
            abandon(s);
            s->state = MMGR_ST_IDLE;
            return r;
        }
        post_next(s);
        break;
    }
    default:
        to_fctl(s, fmt_mc_u32(s->ctx, FMT_MV_VCFNO) < m.frame_limit ? REC_MSG_SPLIT_BY_SIZE : REC_MSG_SPLIT_BY_FRAMES);
        m.frame_limit = MMGR_FRAME_LIMIT_NONE;
        m.size_limit_kb |= MMGR_SIZE_LIMIT_OFF;
        // The split time goes from the index budget too; what the index itself holds stays.
        m.split_ms = s->idx.split_ms = 0;
        mmgr_idx_refresh(&s->idx);
        apply_limits(s);
        m.recorder_told = 1;
        break;
    }
    log_state(s, "Split");
    return r;
}

// Drops the frames of an audio (track 1) or data track (2 + i) up to its pause mark, waiting 1 ms
// whenever none is there, at most MMGR_PAUSE_WAIT_MS; 0, or MMGR_ERR_TYPE at an end mark.
int drain_to_pause(mmgr_stream *s, UW track, const char *fn)
{
    int removed = 0;
    for (UW waited = 0;;) {
        mmgr_desc d{};
        const int r = track == 1 ? mmgr_peek_audio_impl(s, 0, &d) : mmgr_peek_misc_impl(s, track - 2, 0, &d);
        if (r == MMGR_NO_DATA) {
            if (waited >= MMGR_PAUSE_WAIT_MS) {
                log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s: no pause mark after %u ms, removed = %d", fn,
                                  unsigned(waited), removed);
                return 0;
            }
            dly_tsk(1);
            waited++;
            continue;
        }
        if (r & MMGR_ERROR) return r;
        const int rel = track == 1 ? mmgr_release_audio_impl(s) : mmgr_release_misc_impl(s, track - 2);
        if (rel != 0) return MMGR_ERR_RING;
        if (r == MMGR_PAUSE || r == MMGR_END) {
            log_printf(track == 1 ? "%s:meet event = %d,removed = %d, desc = %x" : "%s:meet event = %d, removed = %d, desc = %x",
                       fn, r, removed, static_cast<unsigned>(d.slot));
            return r == MMGR_END ? MMGR_ERR_TYPE : 0;
        }
        removed++;
    }
}

int pause(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    monitors(s, false);
    read_times(s);
    if (m.close_on_pause) {
        if (close_clip(s) != 0) return MMGR_ERR_TYPE;
        // The closed clip's header thumbnail from the image stream is not the next clip's: that
        // one asks for its own at the resume.
        if (own_header_thumb(s)) mmgr_movie_free_thumb(s);
        post_next(s);
    }
    const uint64_t at = has_video(m) ? m.video.dts : m.audio.dts;
    if (has_video(m) && has_audio(m) && !(m.early_pause & 2u)) {
        const int r = drain_to_pause(s, 1, "mmgr_movie_pause_remove_audio_frame");
        if (r) return r;
    }
    for (UW i = 0; i < m.data_count; i++) {
        if (m.data[i].fourcc != MMGR_GPS_FOURCC) continue;
        if (m.data[i].dts >= at) {
            const uint64_t lead = (m.data[i].dts - at) / 90u;
            if (VQP_ext_cmd(MW_EXT_SET_DELAY, UW(lead), i) != 0) MOVIE_FAIL();
        } else {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR: misc[%u] dts %llu below the pause time %llu",
                              unsigned(i), static_cast<unsigned long long>(m.data[i].dts),
                              static_cast<unsigned long long>(at));
        }
        if (!(m.early_pause & (4u << i))) {
            const int r = drain_to_pause(s, 2 + i, "mmgr_movie_pause_remove_misc_frame");
            if (r) return r;
        }
    }
    if (m.duration_out && m.time_scale)
        *m.duration_out = (m.total_duration + file_video_time(m)) * m.duration_scale / m.time_scale;
    log_state(s, "Paused");
    s->state = MMGR_ST_PAUSED;
    return 0;
}

int resume(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    read_times(s);
    m.video.resume_base = m.video.dts, m.audio.resume_base = m.audio.dts;
    for (UW i = 0; i < m.data_count; i++) m.data[i].resume_base = m.data[i].dts;
    m.pause_gap += m.video.dts > m.last_resume ? m.video.dts - m.last_resume : 0;
    m.last_resume = m.video.dts;
    m.video_paused = 0;
    if (m.close_on_pause) {
        if (m.clip_no >= m.clip_limit) {
            to_fctl(s, REC_MSG_CLIP_LIMIT);
            abandon(s);
            return MMGR_ERR_TYPE;
        }
        continue_times(m);
        m.clip_no++;
        m.vcfno = m.acfno = 0;
        // The encoder goes on now: its next picture, the new clip's first, becomes its thumbnail.
        if (own_header_thumb(s)) s->thumb_again(s->instance);
        if (open_next(s) & MMGR_ERROR) {
            abandon(s);
            return MMGR_ERR_TYPE;
        }
    } else {
        // Tracks whose pause mark the muxer took as their end go on.
        const UW next[2 + MMGR_MOVIE_TRACKS] = {0, FMT_MV_ANEXT, FMT_MV_MNEXT0, FMT_MV_MNEXT1};
        const UW last[2 + MMGR_MOVIE_TRACKS] = {0, FMT_MV_ALAST, FMT_MV_MLAST0, FMT_MV_MLAST1};
        for (UW t = 1; t < 2 + MMGR_MOVIE_TRACKS; t++)
            if (m.early_pause & (1u << t)) fmt_mc_set_u64(s->ctx, next[t], fmt_mc_u64(s->ctx, last[t]));
    }
    m.early_pause = 0;
    monitors(s, true);
    recorder_mmgr_set_flags(0x10000, s->mark_id);
    return 0;
}

int open_first(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    m.is_file = UB(mmgr_stream_is_file(m.stream_type, nullptr));
    if (ensure_io(s) != 0) return MMGR_ERR_TYPE;
    // The muxer module first: its index query names the second file.
    if (mmgr_format_open(s) != 0) {
        drop_io(s);
        return MMGR_ERR_TYPE;
    }
    if (name_next(s, false) != 0) {
        mmgr_format_close(s);
        drop_io(s);
        return MMGR_ERR_FILE;
    }
    if (mmgr_movie_start(s) != 0) {
        mmgr_movie_release_name(s);
        return MMGR_ERR_TYPE;
    }
    monitors(s, true);
    log_printf("Stream[%x] %s Opened", unsigned(s->kind), s->ctx->name);
    if (mw_msgmgr_post(HMSG_MOVIE_OPENED, m.stream_id, 0) != 0) return MMGR_ERR_TYPE;
    return 0;
}

UW ready_frames(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (has_video(m)) {
        s->src.count_base = m.video_released;
        const int f = mmgr_count_video_frames(s, nullptr);
        return f > 0 ? UW(f) : 0;
    }
    const UW iav = has_audio(m) ? s->src.audio.iav : s->src.misc[0].iav;
    const UW off = has_audio(m) ? s->src.audio.read_offset : s->src.misc[0].read_offset;
    const int held = check_avail_desc_info(iav);
    return held > int(off) ? UW(held) - off : 0;
}

}  // namespace

UW mmgr_ms_to_frames(UW ms, UW scale, UW tick)
{
    if (!tick) return 0;
    const uint64_t f = uint64_t(ms) * scale / tick / 1000u;
    return f > 0xfffffffeu ? 0xfffffffeu : UW(f);
}

mmgr_movie *mmgr_movie_of(mmgr_stream *s) { return s && s->media_type == FMT_MEDIA_MOVIE ? s->movie : nullptr; }

extern "C" int mmgr_set_frame_limit(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    m.frame_limit = MMGR_FRAME_LIMIT_NONE;
    if (m.split_ms) {
        const UW f = mmgr_ms_to_frames(m.split_ms, m.time_scale, m.tick);
        if (f < m.frame_limit) m.frame_limit = f;
    }
    apply_limits(s);
    return 0;
}

extern "C" void mmgr_movie_prerecord_feed(mmgr_stream *s)
{
    describe(s);
    movie_feed_install(s);
}

extern "C" int mmgr_movie_init(mmgr_stream *s, const mmgr_movie_cfg *cfg)
{
    if (!s || !s->movie || !s->ctx || !cfg) return -1;
    mmgr_movie &m = *s->movie;
    memset(&m, 0, sizeof m);
    m.cfg_copy = *cfg;
    m.cfg = &m.cfg_copy;
    const mmgr_movie_cfg &k = m.cfg_copy;
    m.fmt_id = k.fmt_id;
    m.stream_type = k.stream_type;
    m.clip_no = 1;
    m.size_limit_kb = k.size_mb * 1024u;
    m.split_ms = k.split_ms;
    m.split_mode = UB(k.split_mode);
    m.duration_scale = k.duration_scale ? k.duration_scale : 90000;
    m.stream_id = k.stream_id;
    m.rec_cb = k.rec_cb;
    m.no_monitor = k.no_monitor, m.no_log = k.no_log;
    m.monitor_id[0] = k.monitor_id[0], m.monitor_id[1] = k.monitor_id[1];
    m.monitor_arg = k.monitor_arg;
    m.close_on_pause = k.close_on_pause;
    m.post_split_notice = k.post_split_notice;
    m.duration_out = k.duration_out;
    m.name_option = k.name_option;
    m.video.enable = k.video_enable != 0;
    m.audio.enable = k.audio_type != 0;

    // The common time scale.
    uint64_t v[2 + MMGR_MOVIE_TRACKS];
    UW n = 0;
    if (m.video.enable) v[n++] = k.video_scale;
    if (m.audio.enable) v[n++] = k.audio_rate;
    for (UW i = 0; i < MMGR_MOVIE_TRACKS; i++)
        if (k.track[i].enable && !k.track[i].fixed_ms) v[n++] = k.track[i].rate_num;
    const uint64_t common = n ? rec_lcm64(v, n) : 0;
    if (!common || common > 0xffffffffull || (m.video.enable && (!k.video_scale || !k.video_tick))) {
        MOVIE_FAIL();
        return -1;
    }
    m.time_scale = UW(common);
    const UW vscale = m.video.enable ? k.video_scale : m.time_scale;
    m.tick = m.video.enable ? UW(uint64_t(k.video_tick) * common / vscale) : 0;
    m.init_pts = uint64_t(k.init_pts) * common / vscale;
    m.video.start = m.video.dts = m.init_pts;

    // The video ring.
    if (m.video.enable) {
        m.video.iav = k.own_iav ? k.own_iav : k.video_iav;
        UW info[6];
        if (iavobj_bits_buf_info(m.video.iav, info) != 0) {
            MOVIE_FAIL();
            return -1;
        }
        if (k.coding_mode == 2 && k.field_flag) m.tick *= 2;
    }
    m.tick_d = m.tick;
    m.tick90 = m.video.enable ? UW(uint64_t(m.tick) * 90000u / m.time_scale) : 0;

    // Audio.
    if (m.audio.enable) {
        m.audio.iav = k.audio_iav;
        m.audio_rate = k.audio_rate;
        m.audio_spf = k.audio_spf;
        m.audio_bitrate = k.audio_type == 255 ? k.audio_bitrate : k.audio_rate_factor * 64000u;
        m.audio.dur = k.audio_rate ? double(k.audio_spf) * double(m.time_scale) / double(k.audio_rate) : 0;
        log_printf("[Muxer init]vfrate:(%u/%u), afrate:(%u/%u), init_pts= %u", unsigned(m.time_scale), unsigned(m.tick),
                   unsigned(k.audio_rate), unsigned(k.audio_spf), unsigned(m.init_pts));
        if (m.audio.dur != double(uint64_t(m.audio.dur)))
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "Warning: audio delta = %f", m.audio.dur);
        m.audio.start = m.audio.dts = m.init_pts;
    }

    // Data tracks.
    for (UW i = 0; i < MMGR_MOVIE_TRACKS; i++) {
        const mmgr_data_track_cfg &t = k.track[i];
        if (!t.enable) continue;
        mmgr_movie_track &d = m.data[m.data_count];
        d.enable = 1;
        d.iav = t.iav;
        if (t.type >= 1 && t.type <= 3) {
            d.fourcc = MMGR_GPS_FOURCC;
        } else {
            d.fourcc = 0x10000u + m.data_count;
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "[Muxer init]m[%u] unknown track type %u", unsigned(i),
                              unsigned(t.type));
        }
        if (t.fixed_ms) {
            d.dur = double(uint64_t(m.time_scale) * t.fixed_ms / 1000u);
        } else if (t.rate_num) {
            d.dur = double(uint64_t(m.time_scale) * t.rate_den / t.rate_num);
            log_printf("[Muxer init]m[%u]frate:(%u/%u) delta =%u", unsigned(i), unsigned(t.rate_num),
                       unsigned(t.rate_den), unsigned(d.dur));
        }
        if (m.video.enable && d.dur < m.tick_d)
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_RED, "Warning: misc[%u] delta < video [%f] delta", unsigned(i),
                              m.tick_d);
        d.start = d.dts = m.init_pts;
        m.data_count++;
    }

    // The clip limit: the movie entries of the format manager's cache.
    UB sizes[3] = {};
    m.clip_limit = VQP_format_cmd(MW_FORMAT_GET_CACHE_SIZE, w(sizes), 0) == 0 && sizes[0] ? sizes[0]
                                                                                           : MMGR_CLIP_LIMIT_DEFAULT;
    s->service = MMGR_MSG_MOVIE_START;

    // Frames per process call.
    const uint64_t per = m.video.enable ? uint64_t(k.mux_period_ms) * k.video_scale / k.video_tick / 1000u
                         : m.audio.enable && k.audio_spf ? uint64_t(k.mux_period_ms) * k.audio_rate / k.audio_spf / 1000u
                                                          : 0;
    m.min_frames = UH(per > 0xffff ? 0xffff : per);

    // What the mux manager reads of the stream.
    s->media_type = FMT_MEDIA_MOVIE;
    s->stream_class = k.stream_class ? k.stream_class : MMGR_CLASS_MOVIE;
    s->stream_no = k.stream_id;
    s->src.video_enabled = m.video.enable;
    s->src.audio_enabled = m.audio.enable;
    s->src.stream_kind = k.video_stream_kind;
    s->src.video.iav = UH(m.video.iav);
    s->src.audio.iav = UH(m.audio.iav);
    s->src.misc_count = m.data_count;
    for (UW i = 0; i < m.data_count; i++) s->src.misc[i].iav = UH(m.data[i].iav);
    memcpy(s->ext, k.tag, sizeof s->ext - 1);
    s->ext[sizeof s->ext - 1] = 0;
    s->split_marker = 1;
    s->idx.movie = s->ctx;
    s->idx.fmt_id = m.fmt_id;
    s->idx.split_ms = m.split_ms;
    s->idx.time_scale = m.time_scale;
    s->idx.frame_tick = m.tick ? m.tick : 1;
    s->idx.split_budget = MMGR_NO_BUDGET;
    describe(s);
    m.frame_limit = MMGR_FRAME_LIMIT_NONE;
    if (iso_index(k) && (mmgr_idx_register(&s->idx, 0) != 0 || mmgr_idx_compute() != 0)) {
        MOVIE_FAIL();
        mmgr_idx_unregister(&s->idx);
        return -1;
    }
    return 0;
}

extern "C" int mmgr_movie_new_context(mmgr_stream *s, const char *name)
{
    // The stream keeps one media context for all its files: the next file's takes the current
    // settings and the new name.
    if (!s || !s->ctx || !name) return -1;
    size_t n = 0;
    while (n < sizeof s->ctx->name - 1 && name[n]) n++;
    memmove(s->ctx->name, name, n);
    memset(s->ctx->name + n, 0, sizeof s->ctx->name - n);
    s->ctx->error = 0;
    return 0;
}

extern "C" int mmgr_movie_name_first(mmgr_stream *s) { return name_next(s, false); }

extern "C" int mmgr_movie_release_name(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (!m.is_file || !s->ctx->name[0]) return 0;
    mmgr_dmf_req req{m.file_flags, s->ctx->name, 0, 0, 0};
    const int r = cb(s, MMGR_CB_UNUSED_NAME, &req);
    s->ctx->name[0] = 0;
    return r == 0 ? 0 : -1;
}

extern "C" int mmgr_movie_start(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (iso_index(m.cfg_copy) && mmgr_idx_refresh(&s->idx) != 0) MOVIE_FAIL();
    if (ensure_io(s) != 0) return -1;
    if (!s->format_ops && mmgr_format_open(s) != 0) {
        drop_io(s);
        return -1;
    }
    if (open_stream_file(s) != 0) {
        mmgr_format_close(s);
        drop_io(s);
        return -1;
    }
    if (open_muxer(s) != 0) {
        close_stream_file(s);
        mmgr_format_close(s);
        drop_io(s);
        return -1;
    }
    recorder_mmgr_set_flags(0x10000, s->mark_id);
    (void)m;
    return 0;
}

extern "C" int mmgr_movie_close(mmgr_stream *s)
{
    mmgr_movie &m = mv(s);
    if (!s->format_ops || !m.io) return 0;   // nothing open
    int r = close_clip(s);
    if (mmgr_format_close(s) != 0) r = -1;
    drop_io(s);
    if (iso_index(m.cfg_copy) && mmgr_idx_unregister(&s->idx) != 0) r = -1;
    mmgr_dmf_req req{m.file_flags, m.second_name, 0, 0, 0};
    if (m.is_file && cb(s, MMGR_CB_SEQ_END, &req) != 0) r = -1;
    return r;
}

extern "C" int mmgr_movie_process(mmgr_stream *s, UW count)
{
    mmgr_movie &m = mv(s);
    if (m.clip_no > m.clip_limit) return MMGR_ERR_FORMAT;
    switch (s->state) {
    case MMGR_ST_IDLE: return MMGR_OK;
    case MMGR_ST_START_REQ: {
        const int r = open_first(s);
        if (r) return r;
        s->state = MMGR_ST_RUNNING;
        break;
    }
    case MMGR_ST_RESUME_REQ: {
        const int r = resume(s);
        if (r) return r;
        log_printf("MMGR Resume [%u]: vcfno=%u acfno=%u vcfno_r=%u durtation=%llu vdts=%llu adts=%llu", unsigned(s->kind),
                   unsigned(fmt_mc_u32(s->ctx, FMT_MV_VCFNO)), unsigned(fmt_mc_u32(s->ctx, FMT_MV_ACFNO)),
                   unsigned(m.vcfno), static_cast<unsigned long long>(m.total_duration),
                   static_cast<unsigned long long>(m.video.dts), static_cast<unsigned long long>(m.audio.dts));
        s->state = MMGR_ST_RUNNING;
        break;
    }
    case MMGR_ST_PAUSED: return MMGR_OK;
    default: break;
    }
    if (s->state != MMGR_ST_RUNNING && s->state != MMGR_ST_PAUSE_REQ) return MMGR_OK;
    if (count == 0 || !s->format_ops || !s->format_ctx) return MMGR_OK;
    bool flush = count == 0xffff;
    UW f = ready_frames(s);
    if (!flush && f < m.min_frames) return MMGR_OK;
    if (f > 0) {
        const UW tick = m.tick ? m.tick : 1;
        const UW two_s = UW((2ull * m.time_scale + tick - 1) / tick);
        if (f > two_s) {
            if (!m.speedup_sent) log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "MMGR: %u frames waiting, speed up", unsigned(f));
            m.speedup_sent = 1;
            if (!s->format_ops->func || s->format_ops->func(s->format_ctx, ISOMUX_CMD_SPEED_UP, f) < 0) flush = true;
        } else {
            m.speedup_sent = 0;
        }
        const UW quarter = UW((uint64_t(m.time_scale) / 4u + tick - 1) / tick);
        if (f > quarter) f = quarter;
    } else {
        f = 1;
    }
    m.flushing = flush;
    apply_limits(s);
    const int r = s->format_ops->process(s->format_ctx, FMT_OP_FORWARD, f, 0);
    switch (r) {
    case FMT_RES_PAUSE:
        if (!flush) m.muxer_pause = 1;
        return MMGR_PAUSE;
    case FMT_RES_EOS: return MMGR_END;
    case -5:
    case FMT_RES_FRAME_LIMIT:
    case FMT_RES_SIZE_LIMIT:
        // A limit the stream cannot lift, after the recorder was told: the frame waits for the
        // recorder's decision rather than the split being asked again and again in this round.
        if (m.recorder_told && m.split_mode != MMGR_SPLIT_NUMBERED && m.split_mode != MMGR_SPLIT_NEW &&
            m.split_mode != MMGR_SPLIT_NEW_CONT)
            return MMGR_OK;
        return MMGR_SPLIT;
    case -1: return MMGR_ERR_FORMAT;
    default: return flush && r > 0 ? MMGR_CONTINUE : MMGR_OK;
    }
}

extern "C" int mmgr_movie_on_result(mmgr_stream *s, int result, UW)
{
    mmgr_movie &m = mv(s);
    if (result & MMGR_ERROR) {
        // A stream that was running (the pause-requested state runs too) closes its file.
        if (s->state == MMGR_ST_RUNNING || s->state == MMGR_ST_PAUSE_REQ) {
            monitors(s, false);
            if (s->format_ops) mmgr_movie_close(s);
        } else if (s->format_ops || m.io) {
            abandon(s);
        }
        log_printf("MMGR Error [%u]: vcfno=%u acfno=%u vcfno_r=%u duration=%llu", unsigned(s->kind),
                   unsigned(fmt_mc_u32(s->ctx, FMT_MV_VCFNO)), unsigned(fmt_mc_u32(s->ctx, FMT_MV_ACFNO)),
                   unsigned(m.vcfno), static_cast<unsigned long long>(m.total_duration));
        mmgr_movie_free_thumb(s);
        s->state = MMGR_ST_ENDED;
        to_fctl(s, REC_MSG_STREAM_FAILED);
        return 0;
    }
    switch (result) {
    case MMGR_SPLIT: {
        const int r = split(s);
        if (r & MMGR_ERROR) {
            mmgr_movie_on_result(s, r, 0);
            return -1;
        }
        return 0;
    }
    case MMGR_END:
        monitors(s, false);
        mmgr_movie_close(s);
        log_printf("MMGR End [%u]: vcfno=%u acfno=%u vcfno_r=%u duration=%llu", unsigned(s->kind), unsigned(m.vcfno),
                   unsigned(m.acfno), unsigned(m.vcfno), static_cast<unsigned long long>(m.total_duration));
        mmgr_movie_free_thumb(s);
        s->state = MMGR_ST_ENDED;
        return 0;
    case MMGR_PAUSE: {
        const int r = pause(s);
        if (r & MMGR_ERROR) {
            mmgr_movie_on_result(s, r, 0);
            return -1;
        }
        return 0;
    }
    default: return 0;
    }
}

void mmgr_movie_free_thumb(mmgr_stream *s)
{
    if (s->thumb_raw) rel_mpl_align_buf_heap(s->thumb_raw, 1);
    s->thumb = s->thumb_raw = nullptr;
    s->thumb_size = 0;
}

