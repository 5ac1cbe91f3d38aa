// The pre-record muxer: writes nothing. While the camera waits for an event it drops the oldest
// frames of the encoder's queue so that the queue holds the pre-record span (never less than
// one IDR period) and, at close, starts at an IDR picture with no sound or misc frame older
// than the video; the real muxer then takes over the queue.
#include <string.h>

#include "core/print.h"
#include "rawmux_common.h"

namespace {

constexpr char src[] = "mw/format/precmux";
constexpr UW MISC = FMT_MV_MISC_MAX;

struct inst {
    UB used, first_set, spare[2];
    UW pre_ms;
    UW vcount, acount, mcount[MISC];
    uint64_t vnext, anext, mnext[MISC];   // next time stamps in video ticks
};

struct module {
    rawmux::table t;
    UW default_ms, target;
    int (*iso_calc)(void *, int);
};
module mod = {{0, 4, sizeof(inst), 0, 0, nullptr, nullptr}, 3000, 3, nullptr};

int line_fail(unsigned line) { return rawmux::fail(0, "%s:%u", src, line); }
inst *of(fmt_ctx *c) { return c ? static_cast<inst *>(c->instance) : nullptr; }

struct guard {
    bool held;
    guard() : held(mod.t.initialised && loc_mtx(mod.t.mtx) == E_OK) {}
    ~guard() { if (held) unl_mtx(mod.t.mtx); }
};

UW frame_dur(fmt_media_ctx *m) { return fmt_mc_u32(m, FMT_MV_FRAME_DUR); }
// The span without the IDR floor (the fits test), and with it (what process keeps).
UW span_of(fmt_media_ctx *m, const inst &in)
{
    const uint64_t d = frame_dur(m);
    return d ? UW(uint64_t(in.pre_ms) * fmt_mc_u32(m, FMT_MV_SCALE) / d / 1000) : 0;
}
UW kept_span(fmt_media_ctx *m, const inst &in)
{
    const UW p = span_of(m, in);
    const UW idr = fmt_mc_u32(m, FMT_MV_IDR) ? fmt_mc_u32(m, FMT_MV_IDR) : 1;
    const UW floor = fmt_mc_u16(m, FMT_MV_GOP_N) * idr;
    return p > floor ? p : floor;
}
uint64_t audio_dur(fmt_media_ctx *m)
{
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    return rate ? uint64_t(fmt_mc_u16(m, FMT_MV_AUDIO_SPF)) * fmt_mc_u32(m, FMT_MV_SCALE) / rate : 0;
}
uint64_t misc_dur(fmt_media_ctx *m, UW k) { return fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 4); }

// Drops one video frame (stop_at_idr: every frame up to the next IDR); the number dropped, or
// -6 (EOS first), -2 (nothing), -4 (split length reached at an IDR), -1.
int drop_video(fmt_media_ctx *m, inst &in, bool stop_at_idr)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_MV_MUX_FEED);
    int dropped = 0;
    for (;;) {
        fmt_mux_frame fr;
        const int r = rawmux::peek(f, 0, 0, &fr);
        if (r < 0) return line_fail(__LINE__);
        if (r > 0 || (fr.flags & FMT_FRAME_PAUSE)) return dropped ? dropped : FMT_RES_NOTHING;
        if (fr.flags & FMT_FRAME_EOS) return dropped ? dropped : FMT_RES_EOS;
        if (in.vcount == 0 && !in.first_set) {
            fmt_mc_set_u64(m, FMT_MV_START, fr.dts);
            in.first_set = 1;
        }
        if (fr.pic_type == FMT_PIC_IDR) {
            if (stop_at_idr) return dropped;
            if (in.vcount >= fmt_mc_u32(m, FMT_MV_AVI_SPLIT) && fmt_mc_u32(m, FMT_MV_AVI_SPLIT)) return FMT_RES_FRAME_LIMIT;
        }
        int pieces = 1;
        if (fr.flags & FMT_FRAME_FIELD_FIRST) {
            fmt_mux_frame second;
            if (rawmux::peek(f, 0, 1, &second) != 0) return line_fail(__LINE__);
            pieces = 2;
        }
        fmt_update_frame_rate(m, fr.pts, fr.pic_type == 4 ? 4 : 0);
        for (int i = 0; i < pieces; i++) f->release(f->user, 0);
        const UW counted = pieces == 2 && fmt_mc_u16(m, FMT_MV_FIELDS) == 1 ? 2 : 1;
        in.vcount += counted;
        fmt_mc_set_u32(m, FMT_MV_FRAMES, in.vcount);
        in.vnext += uint64_t(counted) * frame_dur(m);
        dropped++;
        if (!stop_at_idr) return dropped;
    }
}

// Sound and misc frames older than the next video frame.
void drop_stale(fmt_media_ctx *m, inst &in)
{
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_MV_MUX_FEED);
    const uint64_t ad = audio_dur(m);
    for (fmt_mux_frame fr; ad && in.anext < in.vnext && rawmux::peek(f, 1, 0, &fr) == 0 && !(fr.flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE));) {
        f->release(f->user, 1);
        in.acount++;
        in.anext += ad;
    }
    const UW misc = *fmt_mc_at(m, FMT_MV_MISC_COUNT) < MISC ? *fmt_mc_at(m, FMT_MV_MISC_COUNT) : MISC;
    for (UW k = 0; k < misc; k++) {
        const uint64_t md = misc_dur(m, k);
        for (fmt_mux_frame fr; md && in.mnext[k] < in.vnext && rawmux::peek(f, 2 + k, 0, &fr) == 0 &&
                               !(fr.flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE));) {
            f->release(f->user, 2 + k);
            in.mcount[k]++;
            in.mnext[k] += md;
        }
    }
}

// Releases every queued frame of a track up to and including its EOS mark.
int release_to_eos(const fmt_mux_feed *f, UW track)
{
    for (int guard_n = 0; guard_n < 1 << 20; guard_n++) {
        fmt_mux_frame fr;
        const int r = rawmux::peek(f, track, 0, &fr);
        if (r < 0) return line_fail(__LINE__);
        if (r > 0) return 0;
        f->release(f->user, track);
        if (fr.flags & FMT_FRAME_EOS) return 0;
    }
    return 0;
}

int pre_init()
{
    // A missing table is posted as 0xb3003002, as the other format modules do.
    return rawmux::init(mod.t, "mw/format/precmux:init", "mw/format/precmux:mutex", MW_FMT_ERR_NULL_CONTEXT,
                        "mw/format/precmux:table");
}
int pre_lock() { return mod.t.initialised && loc_mtx(mod.t.mtx) == E_OK ? 0 : line_fail(__LINE__); }
int pre_unlock() { return mod.t.initialised && unl_mtx(mod.t.mtx) == E_OK ? 0 : line_fail(__LINE__); }
int pre_info(fmt_ctx *) { return pre_lock() == 0 ? pre_unlock() : -1; }

int pre_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    if (c) {
        inst *in = of(c);
        if (id != PRECMUX_PARAM_TIME_MS || !in) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        in->pre_ms = v;
        return 0;
    }
    switch (id) {
    case FMT_PARAM_INSTANCES:
        return v ? rawmux::set_instances(mod.t, v, "mw/format/precmux: instance table") : rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    case PRECMUX_PARAM_TIME_MS: mod.default_ms = v; return 0;
    case PRECMUX_PARAM_TARGET: mod.target = v; return 0;
    default: return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

int pre_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    if (!out) return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    if (c && id == PRECMUX_PARAM_TIME_MS && of(c)) return *out = of(c)->pre_ms, 0;
    if (!c && id == FMT_PARAM_INSTANCES) return *out = mod.t.max, 0;
    if (!c && id == PRECMUX_PARAM_TIME_MS) return *out = mod.default_ms, 0;
    return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

int pre_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (c && cmd == PRECMUX_CMD_FITS) {
        inst *in = of(c);
        return in && arg <= span_of(c->media, *in) ? 0 : -1;
    }
    if (!c) {
        switch (cmd) {
        case MW_FMT_PROBE: return 0;
        case FMT_CMD_INDEX_SIZE:
            if (!arg) return -1;
            if (mod.target == 25) return fmt_avimux_ops.func(nullptr, FMT_CMD_INDEX_SIZE, arg);
            if (mod.target >= 2 && mod.target <= 4) {
                if (!mod.iso_calc) {
                    log_printf_module(8, 1, COLOR_NONE, "PRECMUX: no ISO muxer registered for the index size");
                    return -1;
                }
                return mod.iso_calc(reinterpret_cast<void *>(static_cast<uintptr_t>(arg)), mod.target == 2 ? 2 : 3);
            }
            return -1;
        case MW_FMT_RESERVED_3: return -1;
        case MW_FMT_GET_KIND: return FMT_KIND_MUXER;
        case MW_FMT_SPACE_ESTIMATE: return 0;
        default: break;
        }
    }
    return rawmux::fail(MW_FMT_ERR_UNSUPPORTED, "PRECMUX %s() no such command 0x%x", "fmt_precmux_func", unsigned(cmd));
}

int pre_open(fmt_ctx *c)
{
    if (!c || !c->media) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    inst *in = reinterpret_cast<inst *>(rawmux::take(mod.t, false));
    if (!in) return rawmux::fail(MW_FMT_ERR_TOO_MANY, "ZELV precmux has too many instances");
    fmt_reset_track_time(c->media);
    in->pre_ms = mod.default_ms;
    c->instance = in;
    return 0;
}

int pre_process(fmt_ctx *c, uint32_t, uint32_t, uint32_t)
{
    inst *in = of(c);
    if (!in) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    guard g;
    if (!g.held) return line_fail(__LINE__);
    fmt_media_ctx *m = c->media;
    const UW split = fmt_mc_u32(m, FMT_MV_AVI_SPLIT);
    if (split && in->vcount >= split) return FMT_RES_FRAME_LIMIT;
    const fmt_mux_feed *f = rawmux::feed_of(m, FMT_MV_MUX_FEED);
    // The queue: its length and its newest descriptor.
    UW q = 0;
    fmt_mux_frame newest{};
    for (fmt_mux_frame fr;; q++) {
        const int r = rawmux::peek(f, 0, q, &fr);
        if (r < 0) return line_fail(__LINE__);
        if (r > 0) break;
        newest = fr;
        // An end or pause mark ends the queue (a feed may answer the mark again past it).
        if (fr.flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE)) {
            q++;
            break;
        }
    }
    const UW p = kept_span(m, *in);
    int result = FMT_RES_NOTHING;
    if (q > p) {
        int dropped = 0;
        // Frames in the queue beyond the span; the EOS or PAUSE mark at its end is not a frame.
        UW frames = q - ((newest.flags & (FMT_FRAME_EOS | FMT_FRAME_PAUSE)) ? 1 : 0);
        while (frames > p) {
            const UW before = in->vcount;
            const int r = drop_video(m, *in, false);
            if (r < 0) {
                dropped = dropped ? dropped : r;
                break;
            }
            const UW gone = in->vcount - before;
            frames = frames > gone ? frames - gone : 0;
            dropped += r;
        }
        drop_stale(m, *in);
        result = dropped;
    }
    if (q > 0 && (newest.flags & FMT_FRAME_EOS)) {
        log_printf_module(8, 1, COLOR_NONE, "PRECMUX met EOS");
        const UW misc = *fmt_mc_at(m, FMT_MV_MISC_COUNT) < MISC ? *fmt_mc_at(m, FMT_MV_MISC_COUNT) : MISC;
        for (UW t = 0; t < 2 + misc; t++)
            if ((t != 1 || fmt_mc_u32(m, FMT_MV_AUDIO_TAG)) && release_to_eos(f, t) < 0) return -1;
        return FMT_RES_EOS;
    }
    if (q > 0 && (newest.flags & FMT_FRAME_PAUSE)) {
        log_printf_module(8, 1, COLOR_NONE, "PRECMUX met PAUSE");
        for (fmt_mux_frame fr; rawmux::peek(f, 0, 0, &fr) == 0;) {
            f->release(f->user, 0);
            if (fr.flags & FMT_FRAME_PAUSE) break;
        }
        return FMT_RES_PAUSE;
    }
    return result;
}

int pre_close(fmt_ctx *c)
{
    inst *in = of(c);
    if (!in) return rawmux::fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    {
        guard g;
        if (!g.held) return line_fail(__LINE__);
        fmt_media_ctx *m = c->media;
        if (drop_video(m, *in, true) == -1) line_fail(__LINE__);
        drop_stale(m, *in);
        log_printf_module(8, 1, COLOR_NONE, "%s(%p) : vcfno=%u, acfno=%u", "fmt_precmux_close", static_cast<void *>(c),
                          unsigned(in->vcount), unsigned(in->acount));
        in->vnext = in->anext = 0;
        memset(in->mnext, 0, sizeof in->mnext);
    }
    rawmux::give_back(mod.t, reinterpret_cast<UB *>(in));
    c->instance = nullptr;
    return 0;
}

}  // namespace

extern "C" void fmt_precmux_set_iso_index_size(int (*calc)(void *request, int flavour)) { mod.iso_calc = calc; }

extern "C" const fmt_module_ops fmt_precmux_ops = {
    .init = pre_init,
    .lock = pre_lock,
    .unlock = pre_unlock,
    .set = pre_set,
    .get = pre_get,
    .func = pre_func,
    .info = pre_info,
    .open = pre_open,
    .close = pre_close,
    .process = pre_process,
};
