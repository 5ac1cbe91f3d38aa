// The RPNG animation demuxer. One private context serves one animation at a time: the parse
// walks the frame records once and keeps each frame's file offset, and a frame selection reads
// that frame's records again and copies its facts into the movie media context.
#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mw/rpng.h"
#include "module_log.h"

namespace {

using fmtlog::fail;
using fmtlog::note;

constexpr UW HEADER = 8, FCTL = 28, FDAT = 8, RECORD = FCTL + FDAT;
// No frame record is smaller than its two headers, so a count beyond this cannot be a file's.
constexpr UW MAX_FRAMES = 0x7fffffffu / RECORD;

struct frame_info {
    UW seq, width, height, x, y;
    UW delay_mul, delay_base;
    UB dispose, blend;
    UW data_seq, data_size;
    UW duration;
};

struct private_ctx {
    char name[64];
    UW frames, plays;
    UW *offsets;          // file offset of each frame's control record
    void *offsets_raw;
    frame_info cur;
};

struct module {
    ID mtx;
    private_ctx ctx;
};
module mod;

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

struct stream {
    const stream_io_ops *io;
    stream_handle *h;
    bool read(UW n, UB *out) const { return io->read(h, n, out) == int(n); }
    bool skip(UW n) const { return io->seek(h, int64_t(n), 1) >= 0; }
};

stream stream_of(fmt_media_ctx *m)
{
    return stream{ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM0)),
                  ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM0 + 4))};
}

void free_offsets(private_ctx &p)
{
    if (p.offsets_raw) rel_mpl_align_buf(p.offsets_raw, mpl_get_id(MPL_IDX_CACHED));
    p.offsets = nullptr, p.offsets_raw = nullptr;
}

// The frame's control record and data header at the stream's position; the data is skipped.
bool read_frame(const stream &s, frame_info *f)
{
    UB b[FCTL];
    if (!s.read(FCTL, b)) {
        note("ifmt_rpng_demux_get_fctl(): File IO failed..");
        return false;
    }
    f->seq = rd_le32(b), f->width = rd_le32(b + 4), f->height = rd_le32(b + 8);
    f->x = rd_le32(b + 12), f->y = rd_le32(b + 16);
    f->delay_mul = rd_le16(b + 20), f->delay_base = rd_le32(b + 22);
    f->dispose = b[26], f->blend = b[27];
    f->duration = UW(double(f->delay_mul) * (double(f->delay_base) / 1000.0));
    UB d[FDAT];
    if (!s.read(FDAT, d)) {
        note("ifmt_rpng_demux_get_fdat(): File IO failed..");
        return false;
    }
    f->data_seq = rd_le32(d), f->data_size = rd_le32(d + 4);
    return s.skip(f->data_size);
}

// Frame i's facts into the context and the media context.
bool select_frame(private_ctx &p, fmt_media_ctx *m, UW i)
{
    const stream s = stream_of(m);
    frame_info f;
    if (s.io->seek(s.h, int64_t(p.offsets[i]), 0) < 0 || !read_frame(s, &f)) return false;
    p.cur = f;
    fmt_mc_set_u32(m, FMT_MV_RPNG_SEQ, f.data_seq);
    fmt_mc_set_u32(m, FMT_MV_RPNG_DURATION, f.duration);
    fmt_mc_set_u16(m, FMT_MV_RPNG_X, uint16_t(f.x));
    fmt_mc_set_u16(m, FMT_MV_RPNG_Y, uint16_t(f.y));
    fmt_mc_set_u32(m, FMT_MV_RPNG_WIDTH, f.width);
    fmt_mc_set_u32(m, FMT_MV_RPNG_HEIGHT, f.height);
    *fmt_mc_at(m, FMT_MV_RPNG_DISPOSE) = f.dispose;
    *fmt_mc_at(m, FMT_MV_RPNG_BLEND) = f.blend;
    fmt_mc_set_u32(m, FMT_MV_RPNG_DATA_SIZE, f.data_size);
    fmt_mc_set_u32(m, FMT_MV_RPNG_DATA_POS, p.offsets[i] + RECORD);
    return true;
}

// The walk over every frame record. A file without frames, or whose records cannot all be read,
// is marked parsed but not valid: a table built from what was not there would point anywhere.
void parse(private_ctx &p, fmt_media_ctx *m)
{
    const stream s = stream_of(m);
    m->parsed = 1, m->valid = 0;
    free_offsets(p);
    UB h[HEADER];
    if (s.io->seek(s.h, 0, 0) < 0 || !s.read(HEADER, h)) {
        note("ifmt_rpng_demux_get_actl(): File IO failed..");
        return;
    }
    p.frames = rd_le32(h), p.plays = rd_le32(h + 4);
    if (p.frames == 0 || p.frames > MAX_FRAMES) {
        note("fmt_rpng_demux_parse: %u frames is no animation", unsigned(p.frames));
        return;
    }
    void *al = nullptr;
    if (get_mpl_align_buf(&al, &p.offsets_raw, p.frames * 4, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !al) {
        p.offsets_raw = nullptr;
        fail(MW_FMT_ERR_MEMORY, "fmt_rpng_demux_init: allocate mem fail");
        return;
    }
    p.offsets = static_cast<UW *>(al);
    memset(p.offsets, 0, p.frames * 4);
    p.offsets[0] = HEADER;
    for (UW i = 0; i < p.frames; i++) {
        frame_info f;
        if (!read_frame(s, &f)) {
            free_offsets(p);
            return;
        }
        if (i + 1 < p.frames) {
            const uint64_t next = uint64_t(p.offsets[i]) + f.data_size + RECORD;
            if (next > 0xffffffffu) {
                free_offsets(p);
                return;
            }
            p.offsets[i + 1] = UW(next);
        }
    }
    if (!select_frame(p, m, 0)) {
        free_offsets(p);
        return;
    }
    m->valid = 1;
    fmt_mc_set_u32(m, FMT_MV_RPNG_PLAYS, p.plays);
    fmt_mc_set_u32(m, FMT_MV_RPNG_FRAMES, p.frames);
    *fmt_mc_at(m, FMT_MV_RPNG_BLEND0) = p.cur.blend;
}

// ---- operations ----
int rpng_init()
{
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) return fail(MW_FMT_ERR_MUTEX, "fmt_rpng_demux_init can't create mutex");
    mod.mtx = ID(id);
    return 0;
}
int nothing() { return 0; }
int rpng_set(fmt_ctx *, uint32_t, uint32_t) { return 0; }
int rpng_get(fmt_ctx *, uint32_t, uint32_t *) { return 0; }
int rpng_info(fmt_ctx *) { return 0; }

int rpng_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (!c && cmd == MW_FMT_PROBE) {
        const char *x = arg ? fmt_get_file_ext(ptr<const char>(arg)) : nullptr;
        return x && mw_stricmp(x, "RPNG") == 0 ? 1 : -1;
    }
    if (!c && cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    note("fmt_rpng_demux_func() no such command 0x%x", unsigned(cmd));
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

int rpng_open(fmt_ctx *c)
{
    if (!c || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    fmt_media_ctx *m = c->media;
    if (loc_mtx(mod.mtx) != E_OK) return -1;
    private_ctx &p = mod.ctx;
    c->instance = &p;
    if (strncmp(p.name, m->name, sizeof p.name) != 0 || !m->parsed) {
        free_offsets(p);
        memset(&p, 0, sizeof p);
        memcpy(p.name, m->name, sizeof p.name);
        p.name[sizeof p.name - 1] = 0;
    }
    const stream s = stream_of(m);
    int r = 0;
    if (!s.io || !s.h || s.io->open(s.h, m->name, "r") < 0) {
        m->error = 1;
        r = fail(MW_FMT_ERR_OPEN, "fmt_rpng_demux_open: cannot open real file %s", m->name);
    }
    unl_mtx(mod.mtx);
    return r;
}

int rpng_close(fmt_ctx *c)
{
    if (!c || !c->media) {
        note("fmt_rpng_demux_close: p_movie = 0, might has been closed before.");
        return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    }
    if (loc_mtx(mod.mtx) != E_OK) return -1;
    const stream s = stream_of(c->media);
    int r = 0;
    if (!s.io || !s.h || s.io->close(s.h) < 0) {
        note("fmt_rpng_demux_close: stream_io_close() failed.");
        r = -1;
    }
    free_offsets(mod.ctx);
    c->instance = nullptr;
    unl_mtx(mod.mtx);
    return r;
}

int rpng_process(fmt_ctx *c, uint32_t mode, uint32_t frame, uint32_t)
{
    if (!c || !c->media || !c->instance) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    fmt_media_ctx *m = c->media;
    private_ctx &p = *static_cast<private_ctx *>(c->instance);
    // A reopened animation keeps its facts in the media context; its frame table, given back at
    // close, is walked again when a frame is asked for.
    if (m->error) return -1;
    if (!m->parsed || (m->valid && !p.offsets)) parse(p, m);
    if (!m->valid || m->error) return -1;
    if (mode != RPNG_OP_SELECT) return 0;
    if (frame >= p.frames) {
        note("fmt_rpng_demux_process: no frame %u in %u", unsigned(frame), unsigned(p.frames));
        return -1;
    }
    return select_frame(p, m, frame) ? 0 : -1;
}

}  // namespace

extern "C" const fmt_module_ops fmt_rpng_demux_ops = {
    .init = rpng_init,
    .lock = nothing,
    .unlock = nothing,
    .set = rpng_set,
    .get = rpng_get,
    .func = rpng_func,
    .info = rpng_info,
    .open = rpng_open,
    .close = rpng_close,
    .process = rpng_process,
};
