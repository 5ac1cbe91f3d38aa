// The dummy muxer: the encoder's output written to the stream as it comes, with no container:
// a movie's elementary stream (stopping before the file reaches 1850 MB), a still picture, or
// a raw sensor capture.
#include <string.h>

#include "core/print.h"
#include "dsp/iav_status.h"
#include "rawmux_common.h"

namespace {

struct inst {
    uint16_t index, used;
    UW toggle;   // 1 between the two fields of a frame
};
static_assert(sizeof(inst) == 8, "an instance record is 8 bytes");

struct module {
    rawmux::table t;
};
module mod = {{0, 2, sizeof(inst), 2, 0, nullptr, nullptr}};

inst *of(fmt_ctx *c) { return c ? static_cast<inst *>(c->instance) : nullptr; }
constexpr UW LIMIT_MB = 1850;

int dm_init()
{
    return rawmux::init(mod.t, "ZELV Dummymux was inited before", "ZELV Dummymux can't create mutex",
                        MW_FMT_ERR_NULL_CONTEXT, "FMT_DUMMY: allocate context fail");
}
int zero() { return 0; }
int dm_info(fmt_ctx *) { return 0; }

int dm_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    if (c || id != FMT_PARAM_INSTANCES || v == 0) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    return rawmux::set_instances(mod.t, v, "FMT: allocate dummymux fmt context fail");
}
int dm_get(fmt_ctx *, uint32_t, uint32_t *) { return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr); }

int dm_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (!c) {
        switch (cmd) {
        case MW_FMT_PROBE: {
            const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
            return name && fmt_get_file_ext(name) ? 0 : -1;
        }
        case MW_FMT_GET_KIND: return 1;
        case MW_FMT_SPACE_ESTIMATE: return 1024;
        default: return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        }
    }
    if (cmd == 0xb3001210u) return -1;
    return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "DUMMYMUX fmt_dummymux_func() no such command 0x%x", unsigned(cmd));
}

int dm_open(fmt_ctx *c)
{
    if (!c || !c->media) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    inst *in = reinterpret_cast<inst *>(rawmux::take(mod.t, true));
    if (!in) return rawmux::fail(MW_FMT_ERR_TOO_MANY, "ZELV dummymux has too many instances");
    c->instance = in;
    if (c->media->type == FMT_MEDIA_MOVIE) {
        fmt_reset_track_time(c->media);
        log_printf_module(8, 1, COLOR_NONE, "DUMMYMUX: %s opened", c->media->name);
    }
    return 0;
}

int dm_close(fmt_ctx *c)
{
    rawmux::give_back(mod.t, reinterpret_cast<UB *>(of(c)));
    if (c) c->instance = nullptr;
    return 0;
}

int write_failed(fmt_media_ctx *m)
{
    log_printf_module(8, 1, COLOR_NONE, "dummymux_process(): fmt_write_stream() fail.");
    m->error = 1;
    return rawmux::fail(MW_FMT_ERR_WRITE, nullptr);
}

// A still picture or a raw capture: 0 written, -2 nothing for this muxer, -6 EOS, -1 failure.
int image(fmt_media_ctx *m, uint32_t mode)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_IM_MUX_FEED);
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_IM_STREAM0);
    fmt_mux_frame fr;
    const UB kind = *fmt_mc_at(m, FMT_IM_PIC_KIND);
    if (kind == 3 || kind == 5) {
        const int r = rawmux::peek(f, 0, 0, &fr);
        if (r < 0) return -1;
        if (r == 0 && (fr.flags & FMT_FRAME_EOS)) {
            f->release(f->user, 0);
            return FMT_RES_EOS;
        }
        return FMT_RES_NOTHING;
    }
    if (*fmt_mc_at(m, FMT_IM_CAP_KIND) == 11) {
        // the IAV layer knows where the DSP left the capture (nothing outside the encode mode)
        uint8_t *raw = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(get_raw_pic_addr()));
        if (!raw) return rawmux::fail(MW_FMT_ERR_DATA, "dummymux: no raw capture picture");
        log_printf_module(8, 1, COLOR_NONE, "CFA capture, rawaddr = %x", unsigned(reinterpret_cast<uintptr_t>(raw)));
        const UW bytes = fmt_mc_u32(m, FMT_IM_RAW_W) * fmt_mc_u32(m, FMT_IM_RAW_H) * 2;
        if (!s.io || !s.h || s.io->write(s.h, bytes, raw) != int(bytes)) return write_failed(m);
        return 0;
    }
    const int r = rawmux::peek(f, 0, mode == 3 ? 1 : 0, &fr);
    if (r != 0) return r < 0 ? -1 : FMT_RES_NOTHING;
    // A failed write is reported like the movie's (the recorder stops on the error flag).
    const int w = rawmux::write_frame(s, fr);
    f->release(f->user, 0);
    return w < 0 ? write_failed(m) : 0;
}

int dm_process(fmt_ctx *c, uint32_t mode, uint32_t count, uint32_t)
{
    inst *in = of(c);
    if (!in || !c->media) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    fmt_media_ctx *m = c->media;
    if (m->type == FMT_MEDIA_IMAGE) return image(m, mode);
    // A sound context has no frame feed of its own: no recorder sends one here.
    if (m->type != FMT_MEDIA_MOVIE) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "DUMMYMUX: sound contexts are not written");
    const bool movie = true;
    const rawmux::stream_of s = rawmux::stream_at(m, FMT_MV_STREAM0);
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_MV_MUX_FEED);
    const UW track = 0;
    for (UW done = 0; done < count; done++) {
        const int64_t len = s.io ? s.io->getlen(s.h) : -1;
        if (len >= 0 && (uint64_t(len) >> 20) >= LIMIT_MB) return FMT_RES_SIZE_LIMIT;
        fmt_mux_frame fr;
        const int r = rawmux::peek(f, track, 0, &fr);
        if (r < 0) return rawmux::fail(MW_FMT_ERR_PEEK, "dummymux peek fail.");
        if (r > 0) return FMT_RES_NOTHING;
        if (fr.flags & FMT_FRAME_PAUSE) {
            log_printf_module(8, 1, COLOR_NONE, "DUMMYMUX met Video PAUSE");
            f->release(f->user, track);
            return FMT_RES_PAUSE;
        }
        if (fr.flags & FMT_FRAME_EOS) {
            f->release(f->user, track);
            return FMT_RES_EOS;
        }
        if (movie && in->toggle == 0 && fr.pic_type <= 4) {
            if (fmt_mc_u32(m, FMT_MV_FRAMES) == 0) fmt_mc_set_u64(m, FMT_MV_START, fr.dts);
            fmt_update_frame_rate(m, fr.pts, fr.pic_type == 4 ? 4 : 0);
        }
        const int w = rawmux::write_frame(s, fr);
        f->release(f->user, track);
        if (w < 0) return write_failed(m);
        if (movie) {
            if (in->toggle == 0) fmt_mc_set_u32(m, FMT_MV_FRAMES, fmt_mc_u32(m, FMT_MV_FRAMES) + 1);
            if (fmt_mc_u16(m, FMT_MV_FIELDS) > 1) in->toggle ^= 1;
        }
    }
    return 0;
}

}  // namespace


extern "C" const fmt_module_ops fmt_dummymux_ops = {
    .init = dm_init,
    .lock = zero,
    .unlock = zero,
    .set = dm_set,
    .get = dm_get,
    .func = dm_func,
    .info = dm_info,
    .open = dm_open,
    .close = dm_close,
    .process = dm_process,
};
