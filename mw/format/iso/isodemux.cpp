// The ISO demuxer module: its operation table, the module settings, the GOP records for files
// without the maker box, the cache of private contexts by file name (a reopened file of the same
// size keeps its parse), open and close, and the process dispatcher with the embedded-thumbnail
// feed. A cached context is never handed to another file while a format context has it open.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "isodemux_int.h"
#include "mw/byteop.h"
#include "mw/iso.h"
#include "mw/format_api.h"
#include "mwsys/msgmgr.h"
#include "storage/fsutil.h"

namespace isod {

namespace {

// Implements the demuxer's operation table on top of one module record. Init creates the mutex,
// the context table and the slots for registered parameters; open ties a media to a context by
// file name, process parses first and then dispatches commands, and close detaches the context but
// leaves its parse in the table. The mutex covers the choice of a slot and the changes of its
// attached count. During play, ISODEMUX_MV_IDX_BLOCK at zero means that init_mem has still to run,
// and a next time of ENDED means that a track has nothing more to feed.
constexpr UINT pm = 8;

// One registered parameter record. A nonzero used marks the slot as taken, and nothing here clears
// it again.
struct udta_info {
    UW used;
    isodemux_udta_param p;
};

// The state shared by all open files. The table holds ctx_max contexts, and next_slot must stay
// below that count because find_ctx indexes with it before it applies the modulus. An mtx of 0
// means that no mutex exists yet.
struct module {
    UW inited;
    UW ctx_max;
    UW next_slot;
    ctx *table;
    UW udta_tag;
    ID mtx;
    udta_info *infos;
    UB wide_1440;
    UB thm_frame_type;
};
// The values are positional, so a new field in the structure needs its value at the same place
// here. The 64 is the table size that demux_init allocates unless it has been set otherwise.
module mod = {0, 64, 0, nullptr, fcc("free"), 0, nullptr, 1, 2};

// Holds the module mutex for a scope, early returns included. The destructor releases it just when
// the constructor obtained it. A second guard must not be opened inside the scope of a first one,
// since the mutex is not recursive.
struct guard {
    bool ok;
    guard() : ok(mod.mtx && loc_mtx(mod.mtx) == E_OK) {}
    ~guard() { if (ok) unl_mtx(mod.mtx); }
};

// Logs the text if there is one, posts the message and yields -1, so that a caller can report and
// leave in one return statement.
int fail(UW msg, const char *text)
{
    if (text) log_printf_module(pm, 1, COLOR_NONE, "%s", text);
    mw_msgmgr_post(msg, 0, 0);
    return -1;
}

// Memory from the cached pool, or null on failure. The zeroing counts: a context with an empty
// name, no attachment and no parse is what find_ctx takes for an unused one.
void *take(UW bytes)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes, &p) != E_OK || !p) return nullptr;
    memset(p, 0, bytes);
    return p;
}
void give(void *p)
{
    if (p) rel_mpl(mpl_get_id(MPL_IDX_CACHED), p);
}

// Numbers the contexts as it creates them; find_ctx keeps that number when it clears a context for
// another file.
ctx *new_table(UW n)
{
    ctx *t = static_cast<ctx *>(take(n * sizeof(ctx)));
    for (UW i = 0; t && i < n; i++) t[i].slot = i;
    return t;
}

// Null for a null format context and also for one that is closed, because demux_close clears
// instance.
ctx *of(fmt_ctx *c) { return c ? static_cast<ctx *>(c->instance) : nullptr; }

// ---- operations ----

int demux_init()
{
    if (mod.inited) {
        log_printf_module(pm, 1, COLOR_NONE, "ZELV isodemux fmt was inited before");
        return fail(MW_FMT_ERR_INIT, nullptr);
    }
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) return fail(MW_FMT_ERR_MUTEX, "ZELV isodemux fmt can't create mutex");
    mod.mtx = ID(id);
    mod.table = new_table(mod.ctx_max);
    if (!mod.table) return fail(MW_FMT_ERR_MEMORY, "FMT: allocate isodemux fmt contex fail");
    mod.infos = static_cast<udta_info *>(take(ISODEMUX_UDTA_INFOS * sizeof(udta_info)));
    if (!mod.infos) return fail(MW_FMT_ERR_MEMORY, "FMT: allocate isodemux fmt udta_info fail");
    mod.next_slot = 0, mod.wide_1440 = 1, mod.thm_frame_type = 2, mod.udta_tag = fcc("free");
    mod.inited = 1;
    return 0;
}

// Fills the two entries of the operation table that have no work to do here and reports success.
int nothing() { return 0; }
int demux_info(fmt_ctx *) { return 0; }

// With a format context this accepts just the callback; without one it changes settings of the
// whole module.
int demux_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    if (c) {
        ctx *x = of(c);
        if (id != MW_FMT_DMYPLYR_CALLBACK) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        // A context that is not open has nowhere to keep the callback; the call still returns 0.
        if (x) {
            log_printf_module(pm, 1, 2, "fmt_isodemux_set: MW_FMT_DMYPLYR_CALLBACK vp = %p (ctx: %p)", ptr<void>(v),
                              static_cast<void *>(x));
            x->dmyplyr_cb = v;
        }
        return 0;
    }
    guard g;
    switch (id) {
    case ISODEMUX_PARAM_INSTANCES: {
        if (v == mod.ctx_max) {
            log_printf_module(pm, 1, COLOR_NONE, "FMT: private ctx max == vp == %d. Ignore.", int(v));
            return 0;
        }
        // Contexts still attached to open files are not thrown away under them.
        for (UW i = 0; mod.table && i < mod.ctx_max; i++)
            if (mod.table[i].attached) return fail(MW_FMT_ERR_INSTANCE, "FMT: allocate isodemux fmt context fail");
        // The new table is obtained before the old one is released, so a failed allocation leaves
        // the module with its old contexts. A count of 0 is refused the same way. The cached
        // parses go with the old table.
        ctx *t = v ? new_table(v) : nullptr;
        if (!t) return fail(MW_FMT_ERR_INSTANCE, "FMT: allocate isodemux fmt context fail");
        give(mod.table);
        // The search position has to restart: after shrinking from 64 to 4 contexts, a next_slot
        // of 40 would point beyond the table.
        mod.table = t, mod.ctx_max = v, mod.next_slot = 0;
        return 0;
    }
    case ISODEMUX_PARAM_WIDE_1440:
        mod.wide_1440 = UB(v);
        return 0;
    case ISODEMUX_PARAM_THM_FRAME:
        // Another value is logged and ignored: the setting stays as it was and the caller still
        // gets 0.
        if (v != 1 && v != 2) {
            log_printf_module(pm, 1, COLOR_NONE, "isodemux cannot support thm time search frametype 0x%x", unsigned(v));
            return 0;
        }
        mod.thm_frame_type = UB(v);
        return 0;
    default:
        return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

int demux_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    if (c) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    // The number of contexts is the return value itself, while the other two settings go through
    // out and return 0.
    if (id == ISODEMUX_PARAM_INSTANCES) return int(mod.ctx_max);
    if (id == ISODEMUX_PARAM_WIDE_1440 && out) return *out = mod.wide_1440, 0;
    if (id == ISODEMUX_PARAM_THM_FRAME && out) return *out = mod.thm_frame_type, 0;
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

int demux_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (!c && cmd == MW_FMT_PROBE) {
        // The argument is the address of a file name held in 32 bits; a null address or a name
        // without a known extension answers -1.
        const char *x = arg ? fmt_get_file_ext(ptr<const char>(arg)) : nullptr;
        // an "M4A" sound recording is an MP4 file with a sound track only
        return x && (mw_stricmp(x, "MP4") == 0 || mw_stricmp(x, "MOV") == 0 || mw_stricmp(x, "3GP") == 0 ||
                     mw_stricmp(x, "M4A") == 0)
                   ? 1
                   : -1;
    }
    if (!c && cmd == MW_FMT_GET_KIND) return FMT_KIND_DEMUXER;
    if (!c && cmd == ISODEMUX_CMD_UDTA_TAG) {
        guard g;
        mod.udta_tag = arg;
        return -1;
    }
    if (!c && cmd == MW_FMT_SET_ISO_UDTA_INFO_PARAM && arg && mod.infos) {
        guard g;
        for (UW i = 0; i < ISODEMUX_UDTA_INFOS; i++) {
            // The first free slot takes a copy of the record, so the caller need not keep its own.
            // udta_match searches in the same order, which gives earlier registrations precedence.
            if (mod.infos[i].used) continue;
            memcpy(&mod.infos[i].p, ptr<const void>(arg), sizeof(isodemux_udta_param));
            mod.infos[i].used = 1;
            return 0;
        }
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_set(): MW_FMT_SET_ISO_UDTA_INFO_PARAM failed!!!");
        return -1;
    }
    log_printf_module(pm, 1, COLOR_NONE, "ISODEMUX fmt_isodemux_func() no such command 0x%x", unsigned(cmd));
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

// Length of s, or n when no terminator lies within the first n bytes.
size_t bounded_len(const char *s, size_t n)
{
    const void *z = memchr(s, 0, n);
    return z ? size_t(static_cast<const char *>(z) - s) : n;
}

// The context of the file, or a free slot in turn: a slot attached to an open file is passed
// over, so that a player, the thumbnails and an editor can hold files at the same time.
ctx *find_ctx(fmt_media_ctx *m)
{
    if (!mod.table) return nullptr;
    for (UW i = 0; i < mod.ctx_max; i++) {
        ctx &x = mod.table[i];
        // The test for an empty name keeps unused slots from matching.
        if (x.name[0] && strncmp(x.name, m->name, sizeof x.name) == 0) {
            // A changed size drops the old parse, and the next demux_process call then parses
            // again.
            if (mw_get_file_size(m->name) != x.cached_fsize) x.parsed = 0;
            // An attached context is returned too, so two opens of one name share it; that is why
            // attached is a count and not a flag.
            return &x;
        }
    }
    // Each slot is tried at most once, and the position moves on past attached slots too. With 4
    // contexts, next_slot at 3 and slot 3 attached, slot 0 is taken and next_slot becomes 1.
    for (UW tries = 0; tries < mod.ctx_max; tries++) {
        ctx &x = mod.table[mod.next_slot];
        mod.next_slot = (mod.next_slot + 1) % mod.ctx_max;
        if (x.attached) continue;
        const UW slot = x.slot;
        memset(&x, 0, sizeof x);
        x.slot = slot;
        // At most one byte less than the field is copied, so the cleared last byte stays as the
        // terminator.
        memcpy(x.name, m->name, bounded_len(m->name, sizeof x.name - 1));
        return &x;
    }
    return nullptr;
}

int demux_open(fmt_ctx *c)
{
    if (!c || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    // what the demuxer reads goes into a movie's description: a sound or image entry is smaller
    if (c->media->type != FMT_MEDIA_MOVIE) return fail(MW_FMT_ERR_UNSUPPORTED, "ISODEMUX: not a movie context");
    fmt_media_ctx *m = c->media;
    ctx *x;
    {
        // The search and the increment share one lock; between them another open could otherwise
        // clear this context for its own file. The scope ends before the stream is opened, which
        // also lets the failure path below take the mutex again.
        guard g;
        x = find_ctx(m);
        if (x) x->attached++;
    }
    if (!x) return fail(MW_FMT_ERR_INSTANCE, "ZELV isodemux cannot find local context");
    c->instance = x;
    const stream_io_ops *io = src_io(m);
    stream_handle *h = src_h(m);
    if (!io || !h || io->open(h, m->name, "r") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISODEMUX open(): cannot open real file %s", m->name);
        m->error = 1;
        guard g;
        // Undoes the attachment made above, or the slot would stay reserved for a file that is not
        // open.
        x->attached--;
        c->instance = nullptr;
        return fail(MW_FMT_ERR_OPEN, nullptr);
    }
    // The running state of a new playback.
    fmt_mc_set_u32(m, ISODEMUX_MV_IDX_BLOCK, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_IDX_RAW, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_VNO, 0);
    fmt_mc_set_u32(m, ISODEMUX_MV_ANO, 0);
    // The play positions start over for every open, even when the parse is kept.
    x->vno = x->key_no = x->off_v = x->off_a = 0;
    memset(x->off_m, 0, sizeof x->off_m);
    fmt_mc_set_u64(m, FMT_MV_VNEXT, fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS));
    const UW rate = fmt_mc_u32(m, FMT_MV_SCALE);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, fmt_mc_u64(m, ISODEMUX_MV_FIRST_APTS) + (rate ? x->v_scale / 2 : 0));
    memset(x->mno, 0, sizeof x->mno);
    memset(x->mtime, 0, sizeof x->mtime);
    x->since_ref = x->since_key = 0;
    memset(x->ctts_cur_entry, 0, sizeof x->ctts_cur_entry);
    memset(x->ctts_cur_frame, 0, sizeof x->ctts_cur_frame);
    fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, 0);
    m->error = 0;
    // Both flags are needed: the media and the cached context each hold a part of the parse.
    // Otherwise the values below are reset, and the first demux_process call parses before it does
    // anything else.
    if (m->parsed && x->parsed) return 0;
    *fmt_mc_at(m, ISODEMUX_MV_MAKER) = 0;
    fmt_mc_set_u32(m, FMT_MV_IDR, UNSET);
    fmt_mc_set_u16(m, FMT_MV_GOP_HIER, UNSET);
    fmt_mc_set_u16(m, FMT_MV_GOP_N, UNSET);
    fmt_mc_set_u16(m, FMT_MV_GOP_M, UNSET);
    x->M = x->N = UNSET;
    fmt_mc_set_u16(m, FMT_MV_FIELDS, UNSET);
    fmt_mc_set_u16(m, FMT_MV_PAR_Y, UNSET);
    fmt_mc_set_u16(m, FMT_MV_PAR_X, UNSET);
    return 0;
}

int demux_close(fmt_ctx *c)
{
    ctx *x = of(c);
    fmt_media_ctx *m = c ? c->media : nullptr;
    // A second close arrives here because the first one cleared instance.
    if (!m || !x) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_close(): p_movie = 0, might has been closed before.");
        return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    }
    guard g;
    int r = 0;
    // A failed stream close is reported through r, but the memory is still freed and the context
    // detached.
    if (src_io(m)->close(src_h(m)) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_close(): stream_io_close() failed.");
        r = -1;
    }
    free_mem(m);
    // The name and the parsed flag stay in the slot, so a later open of the same file can find
    // them.
    if (x->attached) x->attached--;
    c->instance = nullptr;
    return r;
}

// ---- the embedded thumbnail, into the decoder's bit-stream ring ----

int feed_thumb(ctx &, fmt_media_ctx *m)
{
    fmt_demux_sink *s = ptr<fmt_demux_sink>(fmt_mc_u32(m, FMT_MV_AVI_SINK));
    if (!s || !s->ring_start || s->ring_end <= s->ring_start) {
        log_printf_module(pm, 1, COLOR_NONE, "No decoder ring was registered.");
        return -1;
    }
    const UW pos = fmt_mc_u32(m, ISODEMUX_MV_THM_POS), size = fmt_mc_u32(m, ISODEMUX_MV_THM_SIZE);
    const UW len = fmt_mc_u32(m, ISODEMUX_MV_THM_LEN);
    // The length comes from the file: it must lie inside its box and fit the ring's free space
    // (with the padding on both sides), or the read would run over the decoder's data.
    const UW room = s->room ? s->room(s->user) : UW(s->ring_end - s->ring_start);
    // Each of the two paddings adds up to 31 bytes, 62 together, which 64 covers. The sum is made
    // in 64 bits because a length of 0xfffffff0 plus 64 would wrap to 0x30 in 32.
    if (!pos || len == 0 || len > size || uint64_t(len) + 64 > room) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_feed_thumb(): thumbnail of %u bytes (box %u, ring room %u), invalid",
                          unsigned(len), unsigned(size), unsigned(room));
        return -1;
    }
    const stream_io_ops *io = src_io(m);
    const int r = io->seek(src_h(m), int64_t(pos), 0);
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_feed_thumb() p_source->seek fail %d", r);
        // The error flag makes demux_process end both tracks and return -1, whereas a failed read
        // below leaves the flag alone.
        m->error = 1;
        return -1;
    }
    pad32(*s);
    // Taken after the padding, so the decoder is given a start on a 32-byte step of the ring.
    UB *at = s->wp;
    UB *next = fmt_read_stream(io, src_h(m), s->wp, len, s->ring_start, s->ring_end);
    if (!next) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_feed_thumb(): cannot read frame, mark as invalid.");
        return -1;
    }
    // The write position moves past the picture only once the read has succeeded.
    s->wp = next;
    pad32(*s);
    // The callback is optional, and its length leaves out the padding.
    if (s->picture) s->picture(s->user, at, len, 0, AVI_PIC_IDR, 0);
    return 0;
}

// The picture at time T (the first picture for 0), with its parameter sets, for a thumbnail.
int thumb_at(ctx &x, fmt_media_ctx *m, uint64_t T)
{
    if (T && !fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK)) {
        const uint64_t first = fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS), rel = T > first ? T - first : 0;
        const uint64_t v = x.v_dur_q24 ? (rel << 24) / x.v_dur_q24 : 0;
        // A time past the end selects the last picture: with 300 pictures a result of 300 or more
        // becomes 299, and an empty track gives 0. The number is set before init_mem runs, which
        // receives the context.
        x.vno = v >= x.v_frames ? (x.v_frames ? x.v_frames - 1 : 0) : UW(v);
    }
    if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(x, m, 1) < 0) return -1;
    return idr_thumb(x, m, T, mod.thm_frame_type);
}

// Backward play at a speed: every allowed picture of each GOP segment below one GOP, the I and
// IDR pictures at one GOP, every G-th IDR picture above.
int backward_play(ctx &x, fmt_media_ctx *m, UW R, UW speed)
{
    if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(x, m, 2) < 0) return -1;
    if (fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED) return 0;
    // Speed 0 counts as 1. With an N of 15, speed 8 goes to backward, 15 to bw_i_idr and 30 to
    // backward_idr. An N of 0 also goes to backward, since no GOP length is known to compare with.
    const UW S = speed ? speed : 1, GN = x.N;
    if (GN == 0 || S < GN) return backward(x, m, R, S);
    // I-only and IDR play start on a picture of their kind (a run never starts elsewhere).
    if (point_to_prev_frm_typ(x, m, S == GN ? 2 : 1) < 0) return -1;
    return S == GN ? bw_i_idr(x, m, R, S) : backward_idr(x, m, R, S);
}

int demux_process(fmt_ctx *c, uint32_t cmd, uint32_t a, uint32_t b)
{
    ctx *x;
    {
        guard g;
        x = of(c);
    }
    if (!x || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    if (c->media->type != FMT_MEDIA_MOVIE) return fail(MW_FMT_ERR_UNSUPPORTED, "ISODEMUX: not a movie context");
    fmt_media_ctx *m = c->media;
    const bool ended_before = !m->valid || m->error;
    int r = 0;
    // Until both sides are parsed, a call parses and does nothing else: its command is not carried
    // out, so the caller has to issue it again.
    if (!m->parsed || !x->parsed) {
        r = parse(*x, m, src_io(m), src_h(m));
    } else if (!ended_before) {
        // With ISODEMUX_MV_ITLC at 1 the context counts two for each step of the stored number: a
        // stored 5 becomes 10 here and is halved again after the switch.
        x->vno = fmt_mc_u32(m, ISODEMUX_MV_VNO) * (*fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1 ? 2 : 1);
        switch (cmd) {
        case ISODEMUX_PARSE:
            r = parse(*x, m, src_io(m), src_h(m));
            if (r < 0) log_printf_module(pm, 1, COLOR_NONE, "%s:%u", "mw/format/iso/isodemux", unsigned(__LINE__));
            break;
        case ISODEMUX_SPLIT:
            log_printf_module(pm, 1, COLOR_NONE, "==>Isodemux does not need to assign split.");
            break;
        case ISODEMUX_THUMB:
            // Both words at all ones select the embedded thumbnail. Other values form a 64-bit
            // time with a as the low word, so a = 0x10 and b = 1 mean 0x100000010.
            if (a == 0xffffffffu && b == 0xffffffffu) {
                r = feed_thumb(*x, m);
                break;
            }
            r = thumb_at(*x, m, uint64_t(b) << 32 | a);
            break;
        case ISODEMUX_START:
            // Play stops early only if both tracks have ended; one that is still running has to be
            // fed.
            if (fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED && fmt_mc_u64(m, FMT_MV_ANEXT) == ENDED) break;
            if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(*x, m, 1) < 0) {
                r = -1;
                break;
            }
            // The fourth argument is 1 for a file with sound and 2 without; the speed commands
            // below pass 2 as well. A count of 0 is taken as 1.
            r = forward(*x, m, a ? a : 1, fmt_mc_u32(m, FMT_MV_AUDIO_TAG) ? 1 : 2, 1);
            break;
        case ISODEMUX_EOS:
            if (put_eos(*x, m) < 0) r = -1;
            // Set even if put_eos failed, so that later play commands find the picture track
            // ended.
            fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
            if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) && feed_audio_eos(*x, m) < 0) {
                log_printf_module(pm, 1, COLOR_NONE, "ISODEMUX fmt_isodemux_process(): cannot feed audio eos");
                r = -1;
            }
            fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
            break;
        case ISODEMUX_SEARCH_FW:
        case ISODEMUX_SEARCH_BW: {
            const uint64_t T = uint64_t(b) << 32 | a;
            if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK)) {
                const uint64_t rel = T > fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS) ? T - fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS) : 0;
                const uint64_t v = x->v_dur_q24 ? rel / (x->v_dur_q24 >> 24) : 0;   // a Q24 quotient without the shift that wraps
                // Clamped as in thumb_at. This first estimate is needed just when the index block
                // does not exist yet; time_search then works from the exact time.
                x->vno = v >= x->v_frames ? (x->v_frames ? x->v_frames - 1 : 0) : UW(v);
                if (init_mem(*x, m, cmd == ISODEMUX_SEARCH_FW ? 1 : 2) < 0) {
                    r = -1;
                    break;
                }
            }
            r = time_search(*x, m, T, cmd == ISODEMUX_SEARCH_FW ? 1 : 2);
            fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, 0);   // a new feed run
            if (r < 0) log_printf_module(pm, 1, COLOR_NONE, "fmt_isodemux_time_search() fail");
            break;
        }
        case ISODEMUX_RESUME_AUDIO:
            // A file without a sound track has nothing to resume, which counts as success.
            if (!fmt_mc_u32(m, FMT_MV_AUDIO_TAG)) break;
            if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(*x, m, 1) < 0) {
                r = -1;
                break;
            }
            r = resume_a(*x, m, uint64_t(b) << 32 | a);
            break;
        case ISODEMUX_PREV_FF:
        case ISODEMUX_PREV_FB: {
            // Before a change of direction: back to a picture that a run of that speed starts on.
            const UW N = x->N, period = N * fmt_mc_u32(m, FMT_MV_IDR);
            // With an N of 15 and an IDR value of 4 the period is 60: speeds up to 15 give kind 2,
            // a speed of 30 gives 0, and 60 or more gives 1.
            const UW kind = a == 1 || a <= N ? 2 : a >= period ? 1 : 0;
            if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(*x, m, 2) < 0) {
                r = -1;
                break;
            }
            r = point_to_prev_frm_typ(*x, m, kind);
            fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, 0);
            break;
        }
        default:
            // The upper half of the command is the direction and the lower half the speed: 0x10008
            // is forward at 8, 0x20008 backward at 8.
            if ((cmd >> 16) == 1) {
                const UW speed = cmd & 0xffffu, period = fmt_mc_u32(m, FMT_MV_IDR) * x->N;
                if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK) && init_mem(*x, m, 1) < 0) {
                    r = -1;
                    break;
                }
                if (fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED) break;
                // N is tested first because an N of 0 makes the period 0, and each speed would
                // then count as IDR play.
                r = x->N == 0 || speed < period ? forward(*x, m, a ? a : 1, 2, speed ? speed : 1)
                                                : forward_idr(*x, m, a ? a : 1, speed);
                break;
            }
            if ((cmd >> 16) == 2) {
                r = backward_play(*x, m, a ? a : 1, cmd & 0xffffu);
                break;
            }
            // Any other command only makes sure that the index block exists.
            if (!fmt_mc_u32(m, ISODEMUX_MV_IDX_BLOCK)) r = init_mem(*x, m, 1);
            break;
        }
        // Stored for the next call, which loads the position from the media again.
        fmt_mc_set_u32(m, ISODEMUX_MV_VNO, x->vno / (*fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1 ? 2 : 1));
    }
    // This also catches an error raised during the command. It ends both tracks and overrides r; a
    // negative r alone leaves the next times as they are.
    if (!m->valid || m->error) {
        fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
        fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
        return -1;
    }
    return r;
}

}  // namespace

// Zeros from the write position up to the next multiple of 32 bytes of the ring.
void pad32(fmt_demux_sink &s)
{
    // A write position 70 bytes into the ring gets 26 zeros and ends at 96; one already on a step
    // gets none. Reaching ring_end wraps to offset 0, which also ends the loop. The position must
    // lie inside the ring on entry.
    while (UW(s.wp - s.ring_start) % 32) {
        *s.wp++ = 0;
        if (s.wp == s.ring_end) s.wp = s.ring_start;
    }
}

// ---- what the parse reads of the module ----
UW udta_user_tag() { return mod.udta_tag; }
bool wide_1440() { return mod.wide_1440 != 0; }

// Frame duration and time scale must match exactly. A width and height of 0xffff together stand
// for any size, so such a record hides a more exact one registered after it. The result points
// into the module's own slot.
const isodemux_udta_param *udta_match(UW delta, UW scale, UW width, UW height)
{
    for (UW i = 0; mod.infos && i < ISODEMUX_UDTA_INFOS; i++) {
        const udta_info &u = mod.infos[i];
        if (!u.used || u.p.frame_duration != delta || u.p.time_scale != scale) continue;
        if ((u.p.width == 0xffff && u.p.height == 0xffff) || (u.p.width == width && u.p.height == height)) return &u.p;
    }
    return nullptr;
}

// Formats into a fixed line, cutting the text at 191 characters. The finished line is logged
// through "%s", so percent signs in it are not read as a format again.
int note(const char *fmt, ...)
{
    char line[192];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    log_printf_module(pm, 1, COLOR_NONE, "%s", line);
    return 0;
}

}  // namespace isod

// The entries are positional and must follow the order of fmt_module_ops.
extern "C" const fmt_module_ops fmt_isodemux_ops = {isod::demux_init,  isod::nothing,    isod::nothing,
                                                    isod::demux_set,   isod::demux_get,  isod::demux_func,
                                                    isod::demux_info,  isod::demux_open, isod::demux_close,
                                                    isod::demux_process};
