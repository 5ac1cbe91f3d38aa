// Media contexts created together with their streams: the format manager's entry (parsed by the
// first demuxer that takes the file) with stream handles taken for the tables and stored in the
// type's stream slots, and their undoing.
#include <string.h>

#include "core/print.h"
#include "mw/format_api.h"

namespace {

constexpr char path[] = "mw/format/format_api";

uint32_t u(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

int failed(unsigned line)
{
    log_printf_module(8, 1, COLOR_NONE, "%s:%u", path, line);
    return -1;
}

struct kind_cmds {
    uint32_t create, release, slot0, slot1;   // slot1 0: one stream only
};

const kind_cmds *cmds_of(uint32_t type)
{
    static const kind_cmds movie = {MW_FORMAT_CREATE_MOVIE_CTX, MW_FORMAT_REL_MOVIE_CTX, FMT_MV_STREAM0, FMT_MV_STREAM1};
    static const kind_cmds image = {MW_FORMAT_CREATE_IMAGE_CTX, MW_FORMAT_REL_IMAGE_CTX, FMT_IM_STREAM0, 0};
    static const kind_cmds sound = {MW_FORMAT_CREATE_SOUND_CTX, MW_FORMAT_REL_SOUND_CTX, FMT_SD_STREAM0, FMT_SD_STREAM1};
    switch (type) {
    case FMT_MEDIA_MOVIE: return &movie;
    case FMT_MEDIA_IMAGE: return &image;
    case FMT_MEDIA_SOUND: return &sound;
    default: return nullptr;
    }
}

void put_ptr(fmt_media_ctx *m, uint32_t off, const void *p) { memcpy(fmt_mc_at(m, off), &p, sizeof p); }
void *get_ptr(fmt_media_ctx *m, uint32_t off)
{
    void *p;
    memcpy(&p, fmt_mc_at(m, off), sizeof p);
    return p;
}

void free_handles(fmt_media_ctx *m, const kind_cmds &k, bool drop_tables)
{
    const uint32_t slots[2] = {k.slot0, k.slot1};
    for (const uint32_t off : slots) {
        if (!off) continue;
        stream_handle *h = static_cast<stream_handle *>(get_ptr(m, off + 4));
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        put_ptr(m, off + 4, nullptr);
        if (drop_tables) {
            const stream_io_ops *t = static_cast<const stream_io_ops *>(get_ptr(m, off));
            if (t) VQP_stream_cmd(MW_STREAM_DELETE, u(&t), 0);
            put_ptr(m, off, nullptr);
        }
    }
}

// Handles for the tables, into the entry's slots: 0, or -1 with none kept.
int bind_streams(fmt_media_ctx *m, const kind_cmds &k, const stream_io_ops *s0, const stream_io_ops *s1)
{
    const stream_io_ops *tables[2] = {s0, s1};
    const uint32_t slots[2] = {k.slot0, k.slot1};
    for (int i = 0; i < 2; i++) {
        if (!slots[i] || !tables[i]) continue;
        stream_handle *h = nullptr;
        if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)) < 0) {
            free_handles(m, k, false);
            return failed(__LINE__);
        }
        put_ptr(m, slots[i], tables[i]);
        put_ptr(m, slots[i] + 4, h);
    }
    return 0;
}

int release(fmt_media_ctx *m, const kind_cmds &k) { return VQP_format_cmd(k.release, u(m), FMT_CACHE_PARSED); }

}  // namespace

extern "C" {

int fmt_fill_create_record(fmt_create_rec *rec, uint32_t media_type, const char *name, const stream_io_ops *s0,
                           const stream_io_ops *s1, uint32_t reparse)
{
    if (!rec || !name) return failed(__LINE__);
    memset(rec, 0, sizeof *rec);
    uint32_t id = 0;
    int probe = 0;
    const uint32_t out[2] = {u(&id), u(&probe)};
    if (VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u(name), u(out)) < 0) return failed(__LINE__);
    if (VQP_format_cmd(MW_FORMAT_CREATE, id, u(&rec->p_fmt)) < 0) return failed(__LINE__);
    if (VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&rec->ctx)) < 0) {
        VQP_format_cmd(MW_FORMAT_DELETE, u(&rec->p_fmt), 0);
        return failed(__LINE__);
    }
    *rec->ctx = fmt_ctx{media_type, nullptr, nullptr};
    strncpy(rec->name, name, sizeof rec->name - 1);
    rec->strio[0] = s0;
    rec->strio[1] = s1;
    rec->reparse = reparse;
    return 0;
}

fmt_media_ctx *fmt_create_on_streams(uint32_t media_type, const char *name, const stream_io_ops *s0,
                                     const stream_io_ops *s1, uint32_t reparse)
{
    const kind_cmds *k = cmds_of(media_type);
    fmt_create_rec rec;
    if (!k || fmt_fill_create_record(&rec, media_type, name, s0, s1, reparse) < 0) return nullptr;
    fmt_media_ctx *m = nullptr;
    const int r = VQP_format_cmd(k->create, u(&m), u(&rec));
    // The information is read: the format context and the module pointer are given back.
    VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(rec.ctx));
    VQP_format_cmd(MW_FORMAT_DELETE, u(&rec.p_fmt), 0);
    if (r < 0 || !m) return failed(__LINE__), nullptr;
    if (bind_streams(m, *k, s0, k->slot1 ? s1 : nullptr) < 0) {
        release(m, *k);
        return nullptr;
    }
    return m;
}

fmt_media_ctx *fmt_create_with_streams(uint32_t media_type, const char *name, uint32_t id0, uint32_t id1,
                                       uint32_t reparse)
{
    const stream_io_ops *s0 = nullptr, *s1 = nullptr;
    if (VQP_stream_cmd(MW_STREAM_CREATE, id0, u(&s0)) < 0) return failed(__LINE__), nullptr;
    if (id1 != 0xffffffffu && VQP_stream_cmd(MW_STREAM_CREATE, id1, u(&s1)) < 0) {
        VQP_stream_cmd(MW_STREAM_DELETE, u(&s0), 0);
        return failed(__LINE__), nullptr;
    }
    fmt_media_ctx *m = fmt_create_on_streams(media_type, name, s0, s1, reparse);
    if (!m) {
        VQP_stream_cmd(MW_STREAM_DELETE, u(&s0), 0);
        if (s1) VQP_stream_cmd(MW_STREAM_DELETE, u(&s1), 0);
    }
    return m;
}

fmt_media_ctx *fmt_create_from_media_context(const char *name, const fmt_media_ctx *src, const stream_io_ops *s0,
                                             const stream_io_ops *s1)
{
    const kind_cmds *k = src ? cmds_of(src->type) : nullptr;
    if (!k || !name) return failed(__LINE__), nullptr;
    fmt_create_rec rec{};
    strncpy(rec.name, name, sizeof rec.name - 1);
    fmt_media_ctx *m = nullptr;
    if (VQP_format_cmd(k->create, u(&m), u(&rec)) < 0 || !m) return failed(__LINE__), nullptr;
    fmt_copy_media_context(m, src);
    const uint32_t slots[2] = {k->slot0, k->slot1};
    for (const uint32_t off : slots)
        if (off) memset(fmt_mc_at(m, off), 0, 8);   // the source's streams are not this entry's
    if (bind_streams(m, *k, s0, k->slot1 ? s1 : nullptr) < 0) {
        release(m, *k);
        return nullptr;
    }
    return m;
}

int fmt_delete_with_streams(fmt_media_ctx *m)
{
    const kind_cmds *k = m ? cmds_of(m->type) : nullptr;
    if (!m) return 0;
    if (!k) return failed(__LINE__);
    free_handles(m, *k, true);
    return release(m, *k);
}

int fmt_delete_on_streams(fmt_media_ctx *m)
{
    const kind_cmds *k = m ? cmds_of(m->type) : nullptr;
    if (!m) return 0;
    if (!k) return failed(__LINE__);
    free_handles(m, *k, false);
    return release(m, *k);
}

}  // extern "C"
