// The custom muxer: no file format. Every frame of a recording goes unchanged to the media
// context's sink stream (normally the custom stream back-end), announced by a 32-byte frame
// information record that tells where the frame lies in its ring, so that the sink's owner can
// pack it for its own transport.
#include <string.h>

#include "core/print.h"
#include "rawmux_common.h"

namespace {

constexpr uint64_t ENDED = ~uint64_t(0);

struct inst {
    uint16_t index, used;
    UB pictures_seen, video_seen, spare[2];
    uint64_t vtime, atime, vstart;
    UW vsent, asent;
};

struct module {
    rawmux::table t;
};
module mod = {{0, 2, sizeof(inst), 2, 0, nullptr, nullptr}};

inst *of(fmt_ctx *c) { return c ? static_cast<inst *>(c->instance) : nullptr; }

int cm_init()
{
    return rawmux::init(mod.t, "ZELV Custommux was inited before", "ZELV Custommux can't create mutex",
                        MW_FMT_ERR_NULL_CONTEXT, "FMT_CUSTOM: allocate context fail");
}
int zero() { return 0; }
int cm_info(fmt_ctx *) { return 0; }

int cm_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    if (c || id != FMT_PARAM_INSTANCES || v == 0 || v > 255) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    return rawmux::set_instances(mod.t, v, "FMT: allocate custommux fmt context fail");
}
int cm_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    if (c || id != FMT_PARAM_INSTANCES || !out) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    *out = mod.t.max;
    return 0;
}
int cm_func(fmt_ctx *, uint32_t cmd, uint32_t)
{
    return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "CUSTOMMUX fmt_custommux_func() no such command 0x%x", unsigned(cmd));
}

int cm_open(fmt_ctx *c)
{
    if (!c || !c->media) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    inst *in = reinterpret_cast<inst *>(rawmux::take(mod.t, true));
    if (!in) return rawmux::fail(MW_FMT_ERR_TOO_MANY, "ZELV custommux has too many instances");
    c->instance = in;
    fmt_media_ctx *m = c->media;
    if (m->type == FMT_MEDIA_MOVIE) {
        fmt_mc_set_u32(m, FMT_MV_FRAMES, 0);
        fmt_reset_track_time(m);
        in->atime = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) ? 0 : ENDED;
    }
    return 0;
}

int cm_close(fmt_ctx *c)
{
    rawmux::give_back(mod.t, reinterpret_cast<UB *>(of(c)));
    if (c) c->instance = nullptr;
    return 0;
}

// The frame-information record, then the frame's bytes from where the ring holds them (the
// sink follows a wrap with the ring bounds of the record).
void send(fmt_media_ctx *m, const rawmux::stream_of &s, UW kind, UW number, uint64_t t, const fmt_mux_frame &f)
{
    UB *start = f.ring_start ? f.ring_start : f.data, *end = f.ring_end ? f.ring_end : f.data + f.size;
    const fmt_frame_info info = {kind, number, UW(t), UW(t >> 32), UW(f.pic_type) | f.size << 8,
                                 UW(reinterpret_cast<uintptr_t>(f.data)), UW(reinterpret_cast<uintptr_t>(start)),
                                 UW(reinterpret_cast<uintptr_t>(end))};
    if (!s.io || !s.h || s.io->func(MW_STREAM_FRAME_INFO, UW(reinterpret_cast<uintptr_t>(s.h)),
                                    UW(reinterpret_cast<uintptr_t>(&info))) < 0 ||
        s.io->write(s.h, f.size, f.data) != int(f.size)) {
        log_printf_module(8, 1, COLOR_NONE, "fmt_custommux_process(): p_sink->write() fail.");
        m->error = 1;
    }
}

int peek_failed() { return rawmux::fail(MW_FMT_ERR_PEEK, "%s: peek failed..", "fmt_custommux_process"); }

uint64_t audio_dur_fx(fmt_media_ctx *m)
{
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    return rate ? (uint64_t(fmt_mc_u16(m, FMT_MV_AUDIO_SPF)) * fmt_mc_u32(m, FMT_MV_SCALE) << 24) / rate : 0;
}

// One round of a movie: an audio frame when it is due before video, else a video frame.
int movie_round(fmt_media_ctx *m, inst &in)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_MV_MUX_FEED);
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_MV_STREAM1);
    if (in.vtime == ENDED && in.atime == ENDED) return FMT_RES_EOS;
    fmt_mux_frame fr;
    if (in.atime < in.vtime) {
        const int r = rawmux::peek(f, 1, 0, &fr);
        if (r < 0) return peek_failed();
        if (r > 0) return FMT_RES_NOTHING;
        if (fr.flags & FMT_FRAME_PAUSE) {
            log_printf_module(8, 1, COLOR_NONE, "CUSTOMMUX met Audio PAUSE");
            f->release(f->user, 1);
            return FMT_RES_PAUSE;
        }
        f->release(f->user, 1);
        if (fr.flags & FMT_FRAME_EOS) {
            log_printf_module(8, 1, COLOR_NONE, "Custommux met Audio EOS");
            in.atime = ENDED;
            return 0;
        }
        send(m, s, CUSTOMMUX_AUDIO, in.asent, fr.pts, fr);
        in.asent++;
        in.atime = (uint64_t(in.asent) * audio_dur_fx(m)) >> 24;
        return 0;
    }
    const int r = rawmux::peek(f, 0, 0, &fr);
    if (r < 0) return peek_failed();
    if (r > 0) return FMT_RES_NOTHING;
    if (fr.flags & (FMT_FRAME_PAUSE | FMT_FRAME_EOS)) {
        const bool pause = fr.flags & FMT_FRAME_PAUSE;
        log_printf_module(8, 1, COLOR_NONE, pause ? "Custommux met Video PAUSE" : "Custommux met Video EOS");
        f->release(f->user, 0);
        if (pause) return FMT_RES_PAUSE;
        in.vtime = ENDED;
        return 0;
    }
    fmt_mux_frame second;
    const bool pair = fr.flags & FMT_FRAME_FIELD_FIRST;
    if (pair && rawmux::peek(f, 0, 1, &second) != 0) return peek_failed();
    const UW dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    uint64_t t = 0;
    if (fr.pic_type == 0 || fr.pic_type == 5) {
        send(m, s, CUSTOMMUX_PICTURE, in.vsent, 0, fr);
        in.pictures_seen = 1;
    } else {
        t = fmt_calc_next_dts(m);
        if (!in.video_seen) in.vstart = t, in.video_seen = 1;
        send(m, s, CUSTOMMUX_VIDEO, in.vsent, t, fr);
    }
    if (pair) send(m, s, CUSTOMMUX_VIDEO, in.vsent, t + dur / 4, second);
    for (int i = pair ? 2 : 1; i > 0; i--) f->release(f->user, 0);
    in.vsent++;
    fmt_mc_set_u32(m, FMT_MV_FRAMES, in.vsent);
    in.vtime = in.vstart + ((uint64_t(in.vsent) * (uint64_t(dur) << 24)) >> 24);
    return 0;
}

int image(fmt_media_ctx *m, uint32_t mode)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_IM_MUX_FEED);
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_IM_STREAM0);
    fmt_mux_frame first, second;
    if (rawmux::peek(f, 0, 0, &first) != 0) return -1;
    if (first.flags & FMT_FRAME_EOS) {
        f->release(f->user, 0);
        return 1;
    }
    switch (mode) {
    case 2: send(m, s, CUSTOMMUX_PICTURE, 0, 0, first); break;
    case 3: send(m, s, CUSTOMMUX_THUMB, 0, 0, first); break;
    case 9: {
        if (rawmux::peek(f, 0, 1, &second) != 0) return -1;
        // The thumbnail goes first, whatever the order of the queue.
        const bool thumb_first = first.pic_type == FMT_PIC_THUMB || second.pic_type != FMT_PIC_THUMB;
        const fmt_mux_frame &thumb = thumb_first ? first : second, &main = thumb_first ? second : first;
        send(m, s, CUSTOMMUX_THUMB, 1, 0, thumb);
        send(m, s, CUSTOMMUX_PICTURE, 0, 0, main);
        f->release(f->user, 0);
        break;
    }
    default: return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
    f->release(f->user, 0);
    return 0;
}

// A sound context: up to `count` frames of its sound track, each announced with its ring's
// bounds; nothing waiting (or a failed peek) ends the call, the track's end mark ends the sound.
int sound(fmt_media_ctx *m, inst &in, uint32_t count)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_SD_MUX_FEED);
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_SD_STREAM1);
    for (UW i = 0; i < count; i++) {
        fmt_mux_frame fr;
        if (rawmux::peek(f, 1, 0, &fr) != 0) break;
        f->release(f->user, 1);
        if (fr.flags & FMT_FRAME_EOS) {
            log_printf_module(8, 1, COLOR_NONE, "Custommux met Audio EOS");
            in.atime = ENDED;
            return FMT_RES_EOS;
        }
        if (fr.flags & FMT_FRAME_PAUSE) continue;
        send(m, s, CUSTOMMUX_AUDIO, in.asent++, fr.pts, fr);
    }
    return 0;
}

int cm_process(fmt_ctx *c, uint32_t mode, uint32_t count, uint32_t)
{
    inst *in = of(c);
    if (!in || !c->media) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    fmt_media_ctx *m = c->media;
    if (m->type == FMT_MEDIA_IMAGE) return image(m, mode);
    if (m->type == FMT_MEDIA_SOUND) return sound(m, *in, count);
    if (m->type != FMT_MEDIA_MOVIE) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    for (UW i = 0; i < count; i++) {
        const int r = movie_round(m, *in);
        if (r < 0) return r;
    }
    return in->vtime == ENDED && in->atime == ENDED ? FMT_RES_EOS : 0;
}

}  // namespace

extern "C" const fmt_module_ops fmt_custommux_ops = {
    .init = cm_init,
    .lock = zero,
    .unlock = zero,
    .set = cm_set,
    .get = cm_get,
    .func = cm_func,
    .info = cm_info,
    .open = cm_open,
    .close = cm_close,
    .process = cm_process,
};
