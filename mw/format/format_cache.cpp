// The format manager's cache of media contexts: entries found by name, allocated, parsed by a
// demuxer, handed out busy and released, so that a file read once is not parsed again while it
// stays unchanged on the card.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "storage/fsutil.h"
#include "format_cache.h"

namespace fmtm {

int kind_of_type(uint32_t type)
{
    switch (type) {
    case FMT_MEDIA_MOVIE: return MOVIE;
    case FMT_MEDIA_IMAGE: return IMAGE;
    case FMT_MEDIA_SOUND: return SOUND;
    default: return -1;
    }
}

namespace {

constexpr uint32_t type_of[KINDS] = {FMT_MEDIA_MOVIE, FMT_MEDIA_IMAGE, FMT_MEDIA_SOUND};

bool is_sub(int k, int i) { return k == MOVIE && fmt_mc_u32(entry(k, i), FMT_MV_PARENT) != 0; }

fmt_media_ctx *sub_of(fmt_media_ctx *m)
{
    fmt_media_ctx *s;
    memcpy(&s, fmt_mc_at(m, FMT_MV_SUB), sizeof s);
    return s;
}

void release_sub(int k, int i)
{
    if (k != MOVIE) return;
    fmt_media_ctx *s = sub_of(entry(k, i));
    const int j = s ? index_of(k, s) : -1;
    if (j >= 0) free_entry(k, j);
}

void mark_busy(int k, int i)
{
    mgr.c[k].states[i] |= FMT_CACHE_BUSY;
    mgr.c[k].holder[i] = 0;
    get_tid(&mgr.c[k].holder[i]);
}

}  // namespace

fmt_media_ctx *entry(int k, int i) { return reinterpret_cast<fmt_media_ctx *>(mgr.c[k].entries + i * mgr.c[k].entry_size); }

int index_of(int k, const void *e)
{
    const cache &c = mgr.c[k];
    const uint8_t *p = static_cast<const uint8_t *>(e);
    if (!c.entries || p < c.entries || p >= c.entries + c.size * c.entry_size) return -1;
    if ((p - c.entries) % c.entry_size) return -1;
    return static_cast<int>((p - c.entries) / c.entry_size);
}

void free_entry(int k, int i)
{
    memset(entry(k, i), 0, mgr.c[k].entry_size);
    mgr.c[k].states[i] = FMT_CACHE_FREE;
    mgr.c[k].holder[i] = mgr.c[k].stale[i] = 0;
}

int cache_init(const uint8_t *sizes)
{
    if (mgr.ready) return FMT_FAIL();
    static const uint32_t esize[KINDS] = {FMT_MOVIE_SIZE, FMT_IMAGE_SIZE, FMT_SOUND_SIZE};
    static const FLGPTN bits[KINDS] = {0x1, 0x10, 0x100};
    static const TMO waits[KINDS] = {2000, 500, 2000};
    uint32_t total = 0;
    for (int k = 0; k < KINDS; k++) {
        mgr.c[k].size = sizes && sizes[k] ? sizes[k] : 64;
        mgr.c[k].entry_size = esize[k];
        total += mgr.c[k].size * (esize[k] + 1 + 2 * sizeof(ID));
    }
    void *aligned = nullptr;
    if (get_mpl_align_buf(&aligned, &mgr.raw, total, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !aligned) return FMT_FAIL();
    log_printf_module(8, 3, COLOR_NONE, "Format cache (%u): movie(%u, %u) image(%u, %u) sound(%u, %u)",
                      static_cast<unsigned>(total), mgr.c[MOVIE].size, static_cast<unsigned>(FMT_MOVIE_SIZE),
                      mgr.c[IMAGE].size, static_cast<unsigned>(FMT_IMAGE_SIZE), mgr.c[SOUND].size,
                      static_cast<unsigned>(FMT_SOUND_SIZE));
    memset(aligned, 0, total);
    uint8_t *p = static_cast<uint8_t *>(aligned);
    for (int k = 0; k < KINDS; k++) {
        cache &c = mgr.c[k];
        c.entries = p;
        p += c.size * c.entry_size;
        c.states = p;
        p += c.size;
        c.bit = bits[k];
        c.wait_ms = waits[k];
    }
    for (int k = 0; k < KINDS; k++) {
        // the task words after the byte arrays, word-aligned
        p = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(p) + 3) & ~uintptr_t(3));
        mgr.c[k].holder = reinterpret_cast<ID *>(p);
        p += mgr.c[k].size * sizeof(ID);
        mgr.c[k].stale = reinterpret_cast<ID *>(p);
        p += mgr.c[k].size * sizeof(ID);
    }
    mgr.ready = 1;
    return 0;
}

int find(int k, const char *name, int tries)
{
    cache &c = mgr.c[k];
    for (;;) {
        int hit = -1;
        for (int n = 1; n <= c.size && hit < 0; n++) {
            const int i = (c.next + c.size - n) % c.size;
            fmt_media_ctx *m = entry(k, i);
            if (c.states[i] == FMT_CACHE_FREE) continue;
            if (!m->name[0]) {
                free_entry(k, i);
                continue;
            }
            if (is_sub(k, i) || m->type != type_of[k]) continue;
            if (strcmp(m->name, name) == 0) hit = i;
        }
        if (hit < 0) return -42;
        if (!(c.states[hit] & FMT_CACHE_BUSY)) return hit;
        if (tries <= 0) return -50;
        bool freed = false;
        for (int t = 0; t < tries && !freed; t++) {
            clr_flg(mgr.flg, ~c.bit);
            unl_mtx(mgr.mtx);
            FLGPTN p = 0;
            twai_flg(mgr.flg, c.bit, TWF_ORW, &p, c.wait_ms);
            loc_mtx(mgr.mtx);
            freed = !(c.states[hit] & FMT_CACHE_BUSY);
        }
        if (freed) continue;
        if (c.states[hit] == (FMT_CACHE_BUSY | FMT_CACHE_ALLOCATED)) return -50;
        // Left busy for so long that its holder is taken to have lost it: it is taken over, and
        // the old holder's release, should it still come, is ignored.
        log_printf_color(COLOR_RED, "fmt cache: \"%s\" busy for %d x %d ms, taken over from task %d", name, tries,
                         static_cast<int>(c.wait_ms), static_cast<int>(c.holder[hit]));
        c.stale[hit] = c.holder[hit];
        c.states[hit] &= static_cast<uint8_t>(~FMT_CACHE_BUSY);
    }
}

int allocate(int k, const char *name)
{
    cache &c = mgr.c[k];
    int pick = -1, parsed = -1, fallback = -1;
    for (int n = 0; n < c.size && pick < 0; n++) {
        const int i = (c.next + n) % c.size;
        const uint8_t st = c.states[i];
        if (st == FMT_CACHE_FREE || !entry(k, i)->name[0]) pick = i;
        else if (st == FMT_CACHE_PARSED && parsed < 0 && !is_sub(k, i)) parsed = i;
        else if ((st & FMT_CACHE_PARSED) && !(st & FMT_CACHE_BUSY) && fallback < 0) fallback = i;
    }
    if (pick < 0) pick = parsed >= 0 ? parsed : fallback;
    // A busy entry is never taken from its holder.
    if (pick < 0) return FMT_FAIL();
    if (c.states[pick] == FMT_CACHE_PARSED) release_sub(k, pick);
    free_entry(k, pick);
    fmt_media_ctx *m = entry(k, pick);
    m->type = type_of[k];
    fmt_reset_media_context(m, name);
    c.next = static_cast<uint8_t>((c.next + 1) % c.size);
    c.states[pick] = FMT_CACHE_ALLOCATED;
    return pick;
}

int read_info(int k, fmt_media_ctx *m, const fmt_module_ops *p_fmt, const stream_io_ops *s0, const stream_io_ops *s1)
{
    int ci = 0;
    while (ci < CONTEXTS && mgr.ctx_used[ci]) ci++;
    if (ci == CONTEXTS || !p_fmt || !s0) return FMT_FAIL();
    mgr.ctx_used[ci] = 1;
    fmt_ctx &fc = mgr.ctx[ci];
    fc = fmt_ctx{m->type, m, nullptr};
    static const uint32_t slot0[KINDS] = {FMT_MV_STREAM0, FMT_IM_STREAM0, FMT_SD_STREAM0};
    static const uint32_t slot1[KINDS] = {FMT_MV_STREAM1, 0, FMT_SD_STREAM1};
    const int nstreams = k == IMAGE ? 1 : 2;
    const stream_io_ops *ops[2] = {s0, s1 ? s1 : s0};
    stream_handle *hs[2] = {nullptr, nullptr};
    int r = 0;
    for (int s = 0; s < nstreams && r == 0; s++) {
        if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&hs[s]))) < 0)
            r = FMT_FAIL();
        const uint32_t off = s ? slot1[k] : slot0[k];
        memcpy(fmt_mc_at(m, off), &ops[s], sizeof(void *));
        memcpy(fmt_mc_at(m, off + 4), &hs[s], sizeof(void *));
    }
    if (r == 0) {
        fmt_mc_set_u64(m, FMT_MC_FILE_SIZE, mw_get_file_size(m->name));
        if (p_fmt->open(&fc) != 0) {
            r = FMT_FAIL();
        } else {
            if (p_fmt->process(&fc, FMT_OP_INFO, 0, 0) < 0) r = FMT_FAIL();
            p_fmt->close(&fc);
        }
        if (r == 0 && !(m->parsed && m->valid)) r = FMT_FAIL();
    }
    for (int s = 0; s < nstreams; s++) {
        if (hs[s]) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(hs[s])));
        const uint32_t off = s ? slot1[k] : slot0[k];
        memset(fmt_mc_at(m, off + 4), 0, sizeof(void *));
    }
    mgr.ctx_used[ci] = 0;
    return r;
}

namespace {

// A movie whose information names a linked file gets a sub-entry read by the demuxer of that
// file: found under the parent's name never, reached through the parent only.
void read_linked(int i, const stream_io_ops *s0, const stream_io_ops *s1)
{
    fmt_media_ctx *m = entry(MOVIE, i);
    if (!(m->parsed && m->valid) || fmt_mc_u32(m, FMT_MV_LINKED) == 0) return;
    char link[16] = {};
    memcpy(link, fmt_mc_at(m, FMT_MV_LINK_NAME), sizeof link - 1);
    const int mod = find_module(link, FMT_KIND_DEMUXER, nullptr);
    if (mod < 0) return;
    const uint8_t was = mgr.c[MOVIE].states[i];
    mgr.c[MOVIE].states[i] |= FMT_CACHE_BUSY;   // not to be taken by the allocation below
    const int j = allocate(MOVIE, m->name);
    if (j >= 0) {
        fmt_media_ctx *sub = entry(MOVIE, j);
        fmt_mc_set_u32(sub, FMT_MV_PARENT, fmt_mc_u32(m, FMT_MV_LINK_DATA) + 12);
        if (read_info(MOVIE, sub, mgr.mods[mod], s0, s1) == 0) {
            mgr.c[MOVIE].states[j] = FMT_CACHE_PARSED;
            memcpy(fmt_mc_at(m, FMT_MV_SUB), &sub, sizeof sub);
        } else {
            free_entry(MOVIE, j);
        }
    }
    mgr.c[MOVIE].states[i] = was;
}

}  // namespace

int get_by_name(int k, fmt_media_ctx **out, const char *name)
{
    if (!mgr.ready || !out || !name) return FMT_FAIL();
    int i = find(k, name, 4);
    if (i == -50) return FMT_FAIL();
    if (i >= 0) {
        fmt_media_ctx *m = entry(k, i);
        if (mw_get_file_size(name) != fmt_mc_u64(m, FMT_MC_FILE_SIZE)) m->parsed = m->valid = 0;
    } else if ((i = allocate(k, name)) < 0) {
        return -1;
    }
    mgr.c[k].states[i] = FMT_CACHE_PARSED;
    *out = entry(k, i);
    return 0;
}

int create(int k, fmt_media_ctx **out, fmt_create_rec *rec)
{
    if (!mgr.ready || !out || !rec) return FMT_FAIL();
    const char *name = rec->name;
    int i = find(k, name, 4);
    if (i == -50) return FMT_FAIL();
    if (i >= 0) {
        fmt_media_ctx *m = entry(k, i);
        if (!rec->p_fmt) {
            fmt_reset_media_context(m, name);
            mgr.c[k].states[i] = FMT_CACHE_ALLOCATED;
        } else if (!(m->parsed && m->valid && mw_get_file_size(name) == fmt_mc_u64(m, FMT_MC_FILE_SIZE) &&
                     !rec->reparse)) {
            release_sub(k, i);
            fmt_reset_media_context(m, name);
            if (read_info(k, m, rec->p_fmt, rec->strio[0], rec->strio[1]) < 0) {
                release_sub(k, i);
                free_entry(k, i);
                return -1;
            }
            mgr.c[k].states[i] = FMT_CACHE_PARSED;
            if (k == MOVIE) read_linked(i, rec->strio[0], rec->strio[1]);
        }
    } else {
        if ((i = allocate(k, name)) < 0) return -1;
        if (rec->p_fmt) {
            if (read_info(k, entry(k, i), rec->p_fmt, rec->strio[0], rec->strio[1]) < 0) {
                free_entry(k, i);
                return -1;
            }
            mgr.c[k].states[i] = FMT_CACHE_PARSED;
            if (k == MOVIE) read_linked(i, rec->strio[0], rec->strio[1]);
        }
    }
    fmt_media_ctx *m = entry(k, i);
    if (rec->ctx) rec->ctx->media = m;
    mark_busy(k, i);
    *out = m;
    return 0;
}

int release(int k, void *e, uint32_t state)
{
    const int i = mgr.ready ? index_of(k, e) : -1;
    if (i < 0) return FMT_FAIL();
    cache &c = mgr.c[k];
    ID self = 0;
    get_tid(&self);
    if (c.stale[i] && c.stale[i] == self) {
        // The holder whose entry was taken over: the entry is someone else's now.
        log_printf_color(COLOR_RED, "fmt cache: late release of a taken-over entry by task %d ignored",
                         static_cast<int>(self));
        c.stale[i] = 0;
        return 0;
    }
    if (k == MOVIE && state == FMT_CACHE_FREE) release_sub(k, i);
    c.states[i] = static_cast<uint8_t>(state);
    c.holder[i] = 0;
    set_flg(mgr.flg, c.bit);
    return 0;
}

// Two parsed movie entries, neither linked yet, the second with no sub-entry of its own and not
// held by anyone (a link is one level deep: the parent's release takes the sub-entry along).
int link_movies(void *parent, void *sub)
{
    const int i = mgr.ready ? index_of(MOVIE, parent) : -1, j = mgr.ready ? index_of(MOVIE, sub) : -1;
    if (i < 0 || j < 0 || i == j) return FMT_FAIL();
    fmt_media_ctx *m = entry(MOVIE, i), *s = entry(MOVIE, j);
    if (is_sub(MOVIE, i) || is_sub(MOVIE, j) || sub_of(m) || sub_of(s) || !(s->parsed && s->valid) ||
        mgr.c[MOVIE].states[j] != FMT_CACHE_PARSED)
        return FMT_FAIL();
    fmt_mc_set_u32(s, FMT_MV_PARENT, static_cast<uint32_t>(i + 1));
    memcpy(fmt_mc_at(m, FMT_MV_SUB), &s, sizeof s);
    return 0;
}

int flush(const char *name, uint32_t type)
{
    log_printf_module(8, 3, COLOR_NONE, "%s(0x%08x, %x)", "fmt_flush_cache",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)), static_cast<unsigned>(type));
    const int k = kind_of_type(type);
    if (!mgr.ready) return FMT_FAIL();
    if (k < 0) {
        log_printf("%s(%x) : unknown context type!!", "fmt_flush_cache", static_cast<unsigned>(type));
        return -1;
    }
    cache &c = mgr.c[k];
    const int tries = k == IMAGE ? 16 : 4;
    for (int i = 0; i < c.size; i++) {
        if (!(c.states[i] & FMT_CACHE_BUSY)) {
            free_entry(k, i);
            continue;
        }
        fmt_media_ctx *m = entry(k, i);
        if (name && strncmp(m->name, name, strlen(name)) != 0) continue;
        for (int t = 0; t < tries && (c.states[i] & FMT_CACHE_BUSY); t++) {
            clr_flg(mgr.flg, ~c.bit);
            unl_mtx(mgr.mtx);
            FLGPTN p = 0;
            twai_flg(mgr.flg, c.bit, TWF_ORW, &p, c.wait_ms);
            loc_mtx(mgr.mtx);
        }
        if (c.states[i] & FMT_CACHE_BUSY) {
            log_printf_color(COLOR_RED, "fmt cache: flushing \"%s\" still busy (task %d)", m->name,
                             static_cast<int>(c.holder[i]));
            const ID holder = c.holder[i];
            free_entry(k, i);
            c.stale[i] = holder;
        } else {
            free_entry(k, i);
        }
    }
    for (int j = 0; j < KINDS; j++) mgr.c[j].next = 0;
    return 0;
}

}  // namespace fmtm
