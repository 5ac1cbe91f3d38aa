// The PC-camera recorder's mux glue ("pccam_recorder_mux"): the instance's one-stream pool, the
// movie and MJPEG movie streams made in it, and the handler of the mux manager's notices for
// them.
#include <string.h>

#include <audio/au_os.h>
#include <core/print.h>
#include <dsp/iavobj.h>
#include <mw/format_api.h>

#include "recorder/pccam_recorder.h"

#define PCMUX_FAIL() log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "%s:%u", __FILE__, static_cast<unsigned>(__LINE__))

namespace {

constexpr UW AUDIO_EXPLICIT_RATE = 255;
constexpr UW AUDIO_FMT_HALF = 0x21, AUDIO_FMT_HALF_MONO = 0x22, AUDIO_FMT_ADPCM = 0x60;
constexpr UW AUDIO_KIND_ADPCM = 17;

struct pccam_stream {
    mmgr_stream s;
    mmgr_movie movie;
    alignas(8) UB ctx[FMT_MOVIE_SIZE];
};
pccam_stream pool[PCCAM_MAX_INSTANCES][PCCAM_STREAMS];

pccam_stream *entry_of(mmgr_stream *s)
{
    for (auto &row : pool)
        for (pccam_stream &e : row)
            if (&e.s == s) return &e;
    return nullptr;
}

int close_stream(mmgr_stream *s)
{
    if (s->movie && s->format_ops) mmgr_movie_close(s);
    return pccam_mux_release_stream(s);
}

// The audio track of an MJPEG movie from the audio settings.
void audio_track(const pccam_instance &in, mmgr_movie_cfg &c)
{
    const rec_audio_cfg &a = in.audio;
    c.audio_iav = static_cast<UW>(in.audio_iav);
    c.audio_channels = static_cast<UH>(audio_get_ch_num_by_mode(a.channel_mode));
    c.audio_rate = a.sample_rate;
    c.audio_spf = static_cast<UH>(a.samples_per_frame ? a.samples_per_frame : 1024);
    c.audio_type = 1;
    c.audio_rate_factor = 1;
    switch (a.codec) {
    case AUDIO_FMT_HALF_MONO: c.audio_channels = 1; [[fallthrough]];
    case AUDIO_FMT_HALF:
        c.audio_type = AUDIO_EXPLICIT_RATE;
        c.audio_bitrate = a.bit_rate;
        c.audio_rate = a.sample_rate / 2;
        break;
    case AUDIO_FMT_ADPCM: {
        c.audio_codec_tag = AUDIO_KIND_ADPCM;
        const UW ch = c.audio_channels ? c.audio_channels : 1;
        c.audio_spf = static_cast<UH>((a.frame_size - 4 * ch) * 2 / ch + 1);
        break;
    }
    default: break;
    }
}

// The custom muxer of the MJPEG stream writes to the movie context's second stream pair: it is
// the stream the movie opened (the USB PC-camera stream), as there is no file beside it.
int sink_is_the_stream(mmgr_stream *s)
{
    fmt_mc_set_u32(s->ctx, FMT_MV_STREAM1, fmt_mc_u32(s->ctx, FMT_MV_STREAM0));
    fmt_mc_set_u32(s->ctx, FMT_MV_STREAM1 + 4, fmt_mc_u32(s->ctx, FMT_MV_STREAM0 + 4));
    return 0;
}

// The files of a movie recording are named by the mux manager's own DCF naming.
int name_cb(UW cmd, UB, UW stream_id, fmt_media_ctx *ctx, mmgr_dmf_req *req)
{
    return mmgr_dmf_name_request(cmd, 0, stream_id, ctx ? mmgr_stream_of(ctx) : nullptr, req);
}

}  // namespace

int pccam_mjpeg_movie_cfg(const pccam_instance &in, mmgr_movie_cfg *out)
{
    mmgr_movie_cfg c{};
    c.fmt_id = in.mjpeg_format;
    memcpy(c.tag, "AVI", 4);
    c.stream_type = in.stream_type;
    c.size_mb = PCCAM_SIZE_LIMIT_KB / 1024;
    c.duration_scale = PCCAM_SECOND_SCALE;
    c.monitor_id[0] = c.monitor_id[1] = -1;
    c.no_monitor = 1;
    if (in.mjpeg_type != PCCAM_MJPEG_AUDIO) {
        c.video_enable = 1;
        c.video_scale = PCCAM_TIME_SCALE;
        c.video_tick = pccam_mjpeg_tick(in.video.rate_code);
        c.width = in.video.width, c.height = in.video.height;
        c.video_bitrate = PCCAM_MJPEG_BITRATE;
        c.video_iav = static_cast<UW>(in.video_iav);
        c.gop_m = 1, c.gop_n = 1, c.gop_idr = 1;
        if (in.video_iav <= 0) return -1;
    }
    if (in.mjpeg_type != PCCAM_MJPEG_VIDEO) {
        if (in.audio_iav <= 0) return -1;
        audio_track(in, c);
    }
    *out = c;
    return 0;
}

int pccam_movie_cfg(const pccam_instance &in, mmgr_movie_cfg *out)
{
    if (in.video_iav <= 0) return -1;
    mmgr_movie_cfg c{};
    c.fmt_id = in.video_format;
    memcpy(c.tag, "MP4", 4);
    c.stream_type = 0;   // the card file
    c.video_enable = 1;
    c.video_scale = PCCAM_TIME_SCALE;
    c.video_tick = pccam_mjpeg_tick(in.video.rate_code);
    c.width = in.video.width, c.height = in.video.height;
    c.video_iav = static_cast<UW>(in.video_iav);
    c.gop_m = in.video.gop_m ? in.video.gop_m : 1;
    c.gop_n = in.video.gop_n ? in.video.gop_n : 1;
    c.gop_idr = in.video.idr_interval ? in.video.idr_interval : 1;
    c.duration_scale = PCCAM_SECOND_SCALE;
    c.mux_period_ms = 100;
    c.stream_id = 1;
    c.rec_cb = name_cb;
    if (in.audio_mode == PCCAM_AUDIO_BOTH && in.audio_iav > 0) audio_track(in, c);
    *out = c;
    return 0;
}

// The kind a mark of the recorder's streams carries: the mux manager reaches the handler as the
// implementation of that index (the registration's, which need not be the instance's context).
UB pccam_mark_kind(const pccam_instance &in)
{
    const int k = rec_impl_index(&pccam_recorder_impl_ops);
    return k >= 0 ? static_cast<UB>(k) : in.kind;
}

extern "C" mmgr_stream *pccam_mux_get_stream(pccam_instance *in)
{
    if (!in || in->index >= PCCAM_MAX_INSTANCES) return nullptr;
    pccam_stream *e = nullptr;
    for (pccam_stream &p : pool[in->index])
        if (!p.s.in_use) {
            e = &p;
            break;
        }
    if (!e) {
        PCMUX_FAIL();
        return nullptr;
    }
    memset(static_cast<void *>(e), 0, sizeof *e);
    mmgr_stream *s = mmgr_stream_take(&e->s, e->ctx, FMT_MEDIA_MOVIE, pccam_mark_kind(*in), in->index);
    if (!s) {
        in->busy = UB(-1);
        return nullptr;
    }
    s->movie = &e->movie;
    return s;
}

extern "C" int pccam_mux_release_stream(mmgr_stream *s)
{
    pccam_stream *e = s ? entry_of(s) : nullptr;
    if (!e || s->media_type != FMT_MEDIA_MOVIE) {
        PCMUX_FAIL();
        return -1;
    }
    if (s->movie && s->movie->duration_out) *s->movie->duration_out = ~uint64_t(0);
    mw_mmgr_unmark(s->mark_id);
    memset(static_cast<void *>(e), 0, sizeof *e);
    return 0;
}

extern "C" int pccam_mux_create_stream(pccam_instance *in, const mmgr_movie_cfg *cfg)
{
    if (!in || !cfg || mw_mmgr_lock() != 0) return -1;
    mmgr_stream *s = pccam_mux_get_stream(in);
    if (!s) {
        mw_mmgr_unlock();
        return -1;
    }
    mmgr_movie_cfg k = *cfg;
    k.monitor_id[0] = in->monitor[0] == PCCAM_MONITOR_NONE ? -1 : in->monitor[0];
    k.monitor_id[1] = in->monitor[1] == PCCAM_MONITOR_NONE ? -1 : in->monitor[1];
    k.monitor_arg = in->monitor_arg;
    if (mmgr_movie_init(s, &k) != 0) {
        PCMUX_FAIL();
        pccam_mux_release_stream(s);
        mw_mmgr_unlock();
        return -1;
    }
    s->on_event = mmgr_movie_on_result;
    s->close = close_stream;
    s->stream_class = MMGR_CLASS_MOVIE;
    s->movie->busy = &in->busy;
    mw_mmgr_unlock();
    return 0;
}

extern "C" int pccam_mux_create_mjpeg_stream(pccam_instance *in)
{
    mmgr_movie_cfg c{};
    if (!in || pccam_mjpeg_movie_cfg(*in, &c) != 0) {
        PCMUX_FAIL();
        return -1;
    }
    if (mw_mmgr_lock() != 0) return -1;
    mmgr_stream *s = pccam_mux_get_stream(in);
    if (!s) {
        mw_mmgr_unlock();
        return -1;
    }
    if (mmgr_mjpeg_init_movie(s, &c) != 0) {
        PCMUX_FAIL();
        pccam_mux_release_stream(s);
        mw_mmgr_unlock();
        return -1;
    }
    s->on_event = mmgr_mjpeg_on_result_movie;
    s->close = close_stream;
    s->stream_class = MMGR_CLASS_MOVIE;
    s->movie->busy = &in->busy;
    s->movie->open_hook = sink_is_the_stream;
    in->busy = 1;
    mw_mmgr_unlock();
    return 0;
}

namespace {

// Drops the audio frames an ended MJPEG movie left, up to the audio object's end mark.
void drop_audio(mmgr_stream *s)
{
    for (UW n = 0; n < 0x10000u; n++) {
        mmgr_desc d{};
        const int r = mmgr_peek_audio_impl(s, 0, &d);
        if (r != MMGR_OK && r != MMGR_END) return;
        mmgr_release_audio_impl(s);
        if (r == MMGR_END) return;
    }
}

}  // namespace

extern "C" int pccam_mux_handler(UW msg, UW param, UW mark_slot, UW)
{
    mmgr_mark *m = mmgr_mark_entry(mark_slot);
    mmgr_stream *s = m ? m->stream : nullptr;
    if (!s || s->media_type != FMT_MEDIA_MOVIE) return 0;
    const bool active = s->state >= MMGR_ST_START_REQ && s->state <= MMGR_ST_RUNNING;
    int r = 0;
    switch (msg) {
    case MMGR_MSG_MOVIE_START:
        if (s->service != MMGR_MSG_MOVIE_START) return 0;
        if (s->state != MMGR_ST_IDLE) {
            log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "pccam_mux_handler: stream %u not idle (state %u)",
                              unsigned(s->mark_id), unsigned(s->state));
            return 0;
        }
        s->state = MMGR_ST_START_REQ;
        return 0;
    case MMGR_VIDEO_DATA_READY:
    case MMGR_MJPEG_DATA_READY:
    case MMGR_IMAGE_DATA_READY:
    case MMGR_AUDIO_DATA_READY:
        if (!active) return 0;
        if (s->service == MMGR_MSG_MJPEG) {
            r = mmgr_mjpeg_process_movie(s, msg == MMGR_AUDIO_DATA_READY ? param | 0x80000000u : param);
            if (r == MMGR_END && s->src.audio_enabled) drop_audio(s);
        } else {
            r = mmgr_movie_process(s, param);
        }
        break;
    default: return 0;
    }
    if (r != 0 && s->on_event && s->on_event(s, r, param) != 0 && !(r & MMGR_ERROR)) r = MMGR_ERR_TYPE;
    return r;
}
