// The ISO muxer's module: its configuration with the set, get and func commands, the module
// tables of the MOV, MP4 and 3GP flavours, and open, which takes an instance, sizes the index
// stream for the longest file the movie allows and, in the header-at-open layout, writes the
// file's head.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "core/heap.h"
#include "core/print.h"
#include "isomux_int.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mw/rawmux.h"
#include "mwsys/msgmgr.h"
#include "peripheral/rtc.h"

namespace iso {

namespace {

// One record holds the module's state for all three flavours. These defaults stand until the first
// mux_init, because mux_set needs the mutex that init creates and returns -1 before then. max_inst
// is also the length of the instance table that init takes.
config conf = [] {
    config c{};
    c.max_inst = 2;
    c.flags = 2;
    c.zv_main = 1, c.zv_sub = 5;
    c.udta_size = 256;
    c.misc_kind = 1;
    c.word18 = 0x01320057u, c.word1a = 90000;
    c.duration_cb = enc_duration_callback;
    return c;
}();

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
// Rounds up to a multiple of g, which need not be a power of two: round_up(1000, 512) is 1511 /
// 512 * 512 = 1024. A zero g returns v unchanged instead of dividing by it.
UW round_up(UW v, UW g) { return g ? (v + g - 1) / g * g : v; }

// Memory comes back zeroed, and callers rely on that: a fresh instance table has used at 0 in each
// slot, which is how mux_open recognises a free one.
void *take(UW bytes)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes, &p) != E_OK || !p) return nullptr;
    memset(p, 0, bytes);
    return p;
}
// Null is accepted, so release can pass own_buf even when the tables lie in the movie's buffer and
// nothing was taken.
void give(void *p)
{
    if (p) rel_mpl(mpl_get_id(MPL_IDX_CACHED), p);
}

// Holds the module's mutex for the enclosing scope. ok is false when no mutex exists yet or the
// lock failed, so the commands that use it test ok before they touch conf; the destructor unlocks
// only what was locked.
struct guard {
    bool ok;
    guard() : ok(conf.mtx && loc_mtx(conf.mtx) == E_OK) {}
    ~guard() { if (ok) unl_mtx(conf.mtx); }
};

// What tells the flavours apart in the module: the code the core receives, the bit of the
// initialised flavours, the file extension and the names the messages use.
struct flavour_info {
    // bit is a mask, not an index, so that conf.flavours can record several flavours at once: MOV
    // and MP4 together give 4 | 2 = 6.
    UB code, bit;
    const char *ext, *lower, *mux;
};
constexpr flavour_info FLAVOURS[] = {{FLAVOUR_MOV, 4, "MOV", "mov", "movmux"},
                                     {FLAVOUR_MP4, 2, "MP4", "mp4", "mp4mux"},
                                     {FLAVOUR_3GP, 8, "3GP", "3gp", "3gpmux"}};
// Returns null for a code without a row. func_of dereferences the result unchecked, so a new
// module table needs its row in FLAVOURS first.
const flavour_info *info_of(UW code)
{
    for (const flavour_info &f : FLAVOURS)
        if (f.code == code) return &f;
    return nullptr;
}

// The pre-record muxer sizes the index of a recording it hands to an ISO muxer with the ISO
// muxer's own budget: the request is the ISO budget record.
int precmux_index_size(void *request, int flavour)
{
    return fmt_isomux_calculate_needed_index_size(static_cast<isomux_index_budget *>(request), UW(flavour));
}

// The first flavour to arrive creates the mutex and the instance table for all of them; a later
// one only adds its bit, and a repeated one is an error. It runs without the guard, since the
// mutex is made here, so two inits must not overlap.
int mux_init(UW flavour)
{
    const flavour_info *f = info_of(flavour);
    if (!f) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Unknown type, return -1..", "fmt_isomux_init");
        return -1;
    }
    if (conf.flavours & f->bit) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: ZELV %s was inited before..", "fmt_isomux_init", f->mux);
        return fail(MW_FMT_ERR_INIT, nullptr);
    }
    if (conf.initialised) {   // a further flavour only records itself
        conf.flavours |= f->bit;
        return 0;
    }
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: ZELV ISOMUX can't create mutex..", "fmt_isomux_init");
        return fail(MW_FMT_ERR_MUTEX, nullptr);
    }
    conf.mtx = ID(id);
    conf.inst = static_cast<instance *>(take(conf.max_inst * sizeof(instance)));
    if (!conf.inst) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: allocate contex failed..", "fmt_isomux_init");
        return fail(MW_FMT_ERR_MEMORY, nullptr);
    }
    memset(conf.udta, 0, sizeof conf.udta);
    conf.udta_total = 0, conf.timecode = 0, conf.header_at_open = 0;
    conf.flavours |= f->bit;
    conf.initialised = 1;
    // Registered once, by the first flavour, because the callback receives the flavour as an
    // argument.
    fmt_precmux_set_iso_index_size(precmux_index_size);
    return 0;
}
int nothing() { return 0; }
int info(fmt_ctx *) { return 0; }
// Null means no context or a context whose open did not succeed, since mux_open stores the
// instance only at its end.
instance *of(fmt_ctx *c) { return c ? static_cast<instance *>(c->instance) : nullptr; }

// The three tags are switched as a group. The entries are written directly, so the rule bit that
// switch_tag respects is not consulted here.
void switch_tapt(tag *table, UB on)
{
    for (int t : {ISO_TAG_TAPT, ISO_TAG_PASP, ISO_TAG_CLAP}) table[t].enabled = on;
}

// Runs under the guard of mux_set. Settings that open_instance copies, such as flags, udta_size
// and field_mode, reach only files opened afterwards, while the tag tables are shared and change
// for open files too.
int set_config(uint32_t id, uint32_t v)
{
    switch (id) {
    case ISOMUX_PARAM_INSTANCES: {
        if (v == conf.max_inst) return 0;
        for (UW i = 0; conf.inst && i < conf.max_inst; i++)
            if (conf.inst[i].used) v = 0;   // files are open: the table stays
        // The new table is taken before the old one is given back, so a failure leaves the old
        // table in use. A count of 0, asked for or forced above by an open file, takes the same
        // error path. The swap needs every slot free, because open contexts point into the table.
        instance *t = v ? static_cast<instance *>(take(v * sizeof(instance))) : nullptr;
        if (!t) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: allocate isomux fmt context fail..", "fmt_isomux_set");
            return fail(MW_FMT_ERR_INSTANCE, nullptr);
        }
        give(conf.inst);
        conf.inst = t, conf.max_inst = v;
        return 0;
    }
    case ISOMUX_PARAM_TAPT:
        switch_tapt(tags_of(FLAVOUR_MOV), v ? 1 : 0), switch_tapt(tags_of(FLAVOUR_MP4), v ? 1 : 0);
        return 0;
    case ISOMUX_PARAM_BOX_VERSION:
        // The version is packed with the main number in bits 16 to 23 and the sub number in bits 0
        // to 7, so 0x00010005 is 1 and 5. A box size of 0 marks a version that is not supported,
        // and conf keeps its old pair.
        if (!fmt_get_zelv_box_size(v >> 16 & 0xff, v & 0xff)) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        conf.zv_main = UB(v >> 16), conf.zv_sub = UB(v);
        return 0;
    // With 40 bytes of tags a size of 48 is an exact fit and 56 or more leaves room for a "free"
    // box, but 52 is refused: the 4 bytes left over cannot hold a box header.
    case ISOMUX_PARAM_UDTA_SIZE:
        // The tags already added must still fit the box.
        if (v > 0xffff || (conf.udta_total && conf.udta_total + 16 > v && conf.udta_total + 8 != v))
            return fail(MW_FMT_ERR_UNSUPPORTED, "fmt_isomux_set(): reserved udta size smaller than the tags");
        conf.udta_size = UH(v);
        return 0;
    case ISOMUX_PARAM_FIELD_MODE:
        log_printf_module(pm, 1, COLOR_RED, "MW_FMT_ITLC_MUX_MODE has been deprecated!!");
        conf.field_mode = UB(v);
        return 0;
    case ISOMUX_PARAM_VERSIONS: conf.ver[0] = UB(v >> 16), conf.ver[1] = UB(v); return 0;
    case ISOMUX_PARAM_AUDIO_CUT_MS: conf.audio_cut_ms = UH(v); return 0;
    case ISOMUX_PARAM_FLAGS: conf.flags = UB(v); return 0;
    case ISOMUX_PARAM_MISC_KIND: conf.misc_kind = UB(v); return 0;
    case ISOMUX_PARAM_WORD18: conf.word18 = v; return 0;
    case ISOMUX_PARAM_BYTE19: conf.byte19 = UB(v); return 0;
    case ISOMUX_PARAM_WORD1A: conf.word1a = v; return 0;
    case ISOMUX_PARAM_REREAD_MTIME: conf.reread_mtime = v ? 1 : 0; return 0;
    case ISOMUX_PARAM_TIMECODE: conf.timecode = v ? 1 : 0; return 0;
    case ISOMUX_PARAM_TIMECODE_START: conf.timecode_start = v; return 0;
    case ISOMUX_PARAM_HEADER_AT_OPEN: conf.header_at_open = v ? 1 : 0; return 0;
    default: return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

// A null context addresses the module's configuration. With an open file only the TAPT and field
// mode settings are taken, and any other id is refused as unsupported.
int mux_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    guard g;
    if (!g.ok) return -1;
    if (!c) return set_config(id, v);
    instance *in = of(c);
    // The table is the flavour's, shared by every file of it.
    if (id == ISOMUX_PARAM_TAPT && in) return switch_tapt(in->tags, v ? 1 : 0), 0;
    if (id == ISOMUX_PARAM_FIELD_MODE && in) {
        log_printf_module(pm, 1, COLOR_RED, "MW_FMT_ITLC_MUX_MODE has been deprecated!!");
        in->field_mode = UB(v);
        return 0;
    }
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

int mux_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    guard g;
    if (!g.ok) return -1;
    if (c) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    switch (id) {
    // The instance count is the return value itself and out is left alone, unlike the settings
    // below, which go through out and return 0.
    case ISOMUX_PARAM_INSTANCES: return int(conf.max_inst);
    case ISOMUX_PARAM_BOX_VERSION: if (out) *out = UW(conf.zv_main) << 16 | conf.zv_sub; return 0;
    case ISOMUX_PARAM_UDTA_SIZE: if (out) *out = conf.udta_size; return 0;
    case ISOMUX_PARAM_FIELD_MODE:
        log_printf_module(pm, 1, COLOR_RED, "MW_FMT_ITLC_MUX_MODE has been deprecated!!");
        if (out) *out = conf.field_mode;
        return 0;
    case ISOMUX_PARAM_FLAGS: if (out) *out = conf.flags; return 0;
    default: return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

// A tag fits when the "free" box after the tags is either absent or at least 8 bytes long, so
// the user-data box always ends exactly at its declared size.
int add_udta(const UW *a)
{
    // a holds the type, the data length and the data's address. A tag without data is allowed, and
    // only then may the address be null.
    if (!a || (a[1] && !a[2])) return -1;
    // total counts each tag with its 8-byte header. With a room of 256, an empty list and 232 data
    // bytes, total is 240 and a 16-byte remainder fits; 240 data bytes give 248, an exact fit; 236
    // give 244 and are refused.
    const UW total = conf.udta_total + a[1] + 8, room = conf.udta_size;
    if (!(total + 16 <= room || total + 8 == room)) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_set(): Total udta size cannot exceed %u bytes", unsigned(room));
        return -1;
    }
    // The first free slot takes a private copy of the data, so the caller's buffer is not needed
    // afterwards. udta_total changes only after the copy is made, which leaves the configuration
    // as it was when memory runs out. With no free slot the loop falls through to -1.
    for (udta_tag &t : conf.udta) {
        if (t.used) continue;
        t.data = a[1] ? static_cast<UB *>(take(a[1])) : nullptr;
        if (a[1] && !t.data) {
            log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_set(): cannot get mpl, run out of memory?");
            return -1;
        }
        memcpy(t.data, ptr<const void>(a[2]), a[1]);
        t.used = 1, t.type = a[0], t.length = a[1];
        conf.udta_total = total;
        return 0;
    }
    return -1;
}
// Removes the first tag of the type, so a type added twice needs two calls. The length plus 8
// taken off is exactly what add_udta put on, and the cleared slot can be used again.
int del_udta(UW type)
{
    for (udta_tag &t : conf.udta) {
        if (!t.used || t.type != type) continue;
        conf.udta_total -= t.length + 8;
        give(t.data);
        t = udta_tag{};
        return 0;
    }
    return -1;
}

// Changes the flavour's shared table, so files already open with it are affected. A mandatory tag,
// marked by bit 0 of its rule, is refused in both directions: switching it on also returns -1. The
// index is checked against ISO_TAGS before the table is read.
int switch_tag(const flavour_info &f, const UW *a, bool on)
{
    if (!a || a[0] != 0x76 || a[1] >= ISO_TAGS) return -1;
    tag &t = tags_of(f.code)[a[1]];
    if (t.rule & 1) {
        log_printf_module(pm, 1, COLOR_NONE, on ? "%s: Tag %u is mandatory for %s header, enabled already."
                                                : "%s: Tag %u is mandatory for %s header, cannot be disabled.",
                          f.mux, unsigned(a[1]), f.lower);
        return -1;
    }
    t.enabled = on;
    return 0;
}

// With a context the rollback and video cut commands change that one file; without one they change
// the defaults that open_instance copies into later files.
int mux_func(const flavour_info &f, fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (c) {
        instance *in = of(c);
        if (cmd == 0xb3001210u || !in) return -1;
        if (cmd == ISOMUX_CMD_ROLLBACK) return in->rollback = UB(arg), 0;
        if (cmd == ISOMUX_CMD_VIDEO_CUT_MS) return in->video_cut_ms = UH(arg), 0;
    } else {
        // The commands of this first switch take no lock, so they also work before any flavour was
        // initialised. Those after the guard need the mutex and return -1 until then.
        switch (cmd) {
        case MW_FMT_PROBE: {
            const char *e = fmt_get_file_ext(ptr<const char>(arg));
            return e && mw_stricmp(e, f.ext) == 0 && strlen(e) == 3 ? 1 : -1;
        }
        case ISOMUX_CMD_INDEX_SIZE:
            // The budget function accepts MOV and MP4 only, so 3GP is sized as MP4.
            return arg ? fmt_isomux_calculate_needed_index_size(ptr<isomux_index_budget>(arg),
                                                                f.code == FLAVOUR_MOV ? FLAVOUR_MOV : FLAVOUR_MP4)
                       : 0;
        case ISOMUX_CMD_MSMP4_INDEX: return arg ? int(fmt_msmp4mux_index_estimate(ptr<const uint32_t>(arg))) : 0;
        case MW_FMT_RESERVED_3: return -1;
        case MW_FMT_GET_KIND: return FMT_KIND_MUXER;
        case ISOMUX_CMD_WORD16: conf.word16 = arg; return 0;
        default: break;
        }
        guard g;
        if (!g.ok) return -1;
        switch (cmd) {
        case ISOMUX_CMD_ROLLBACK: conf.rollback = UB(arg); return 0;
        case ISOMUX_CMD_VIDEO_CUT_MS: conf.video_cut_ms = UH(arg); return 0;
        case ISOMUX_CMD_ADD_UDTA: return add_udta(ptr<const UW>(arg));
        case ISOMUX_CMD_DEL_UDTA: return del_udta(arg);
        case ISOMUX_CMD_TAG_OFF: return switch_tag(f, ptr<const UW>(arg), false);
        case ISOMUX_CMD_TAG_ON: return switch_tag(f, ptr<const UW>(arg), true);
        case ISOMUX_CMD_DURATION_CB:
            // An arg of 0 stores a null callback, and open_instance then refuses each new file.
            conf.duration_cb = reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                        const uint32_t *)>(static_cast<uintptr_t>(arg));
            return 0;
        default: break;
        }
    }
    log_printf_module(pm, 1, COLOR_NONE, "MOVMUX fmt_%s_func() no such command 0x%x", f.mux, unsigned(cmd));
    return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
}

// ---- rates and the index budget ----
struct rates {
    // tick_eff is the duration of one video frame in time scale ticks after the rate factor;
    // fps_v, fps_k and fps_a are video, key and sound frames per second; G is the number of frames
    // in one IDR interval.
    UW tick_eff, fps_v, fps_k, fps_a, G;
    UW fps_m[MISC_MAX];
};
UW misc_count(const fmt_media_ctx *m) { return *fmt_mc_at(const_cast<fmt_media_ctx *>(m), FMT_MV_MISC_COUNT); }
UW misc_dur(const fmt_media_ctx *m, UW i) { return fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 4); }
// Absent tracks keep a rate of 0 and so cost no index space. With scale 30000 and tick 1001, fps_v
// is 30500 / 1001 = 30; a GOP of 15 with one GOP per IDR gives G = 15 and fps_k = 30 / 15 + 1 = 3;
// 48000 Hz in frames of 1024 gives fps_a = 47. A factor of 2 halves the tick, and one of 0 or less
// is ignored.
rates rates_of(const fmt_media_ctx *m)
{
    rates r{};
    const UW tick = fmt_mc_u32(m, FMT_MV_FRAME_DUR), scale = fmt_mc_u32(m, FMT_MV_SCALE);
    const double f = fmt_mc_dbl(m, FMT_MV_RATE_FACTOR);
    r.tick_eff = UW(f > 0 ? (1.0 / f) * tick : tick);
    if (fmt_mc_u32(m, FMT_MV_VIDEO_CODEC) && r.tick_eff) {
        r.fps_v = (scale + r.tick_eff / 2) / r.tick_eff;
        r.G = UW(fmt_mc_u16(m, FMT_MV_GOP_N)) * fmt_mc_u32(m, FMT_MV_IDR);
        r.fps_k = r.G && r.G <= r.fps_v ? r.fps_v / r.G + 1 : 1;
    }
    const UW spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) && spf) r.fps_a = (fmt_mc_u32(m, FMT_MV_AUDIO_RATE) + spf / 2) / spf;
    for (UW i = 0; i < misc_count(m) && i < MISC_MAX; i++)
        if (misc_dur(m, i)) r.fps_m[i] = (scale + misc_dur(m, i) - 1) / misc_dur(m, i);
    return r;
}
// Index bytes per second: video sizes, offsets, composition offsets and dependency bytes, key
// frames, sound sizes and offsets, extra-track sizes and offsets.
UW bytes_per_sec(const rates &r)
{
    // At 30 video, 3 key and 47 sound frames per second this is 510 + 12 + 376 = 898 bytes. It
    // must count the same tables as rate_of in open_index, whose check against the store's room
    // relies on this sum.
    return r.fps_v * (4 + 8 + 4 + 1) + r.fps_k * 4 + r.fps_a * (4 + 4) + (r.fps_m[0] + r.fps_m[1]) * (4 + 4);
}

int budget(isomux_index_budget *r)
{
    // Fills the caller's record for the movie it names. header_bytes is added to, so the caller
    // must have set its starting value; the other results are overwritten.
    fmt_media_ctx *m = r->movie;
    if (!m) return -1;
    const rates k = rates_of(m);
    UW U = 0, P = 0, B = 0;
    const idx_module_ops *o = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, 0, UW(reinterpret_cast<uintptr_t>(&o))) < 0 || !o) return -1;
    o->get(nullptr, MW_INDEX_SECTOR_SIZE, &U), o->get(nullptr, MW_INDEX_BLOCK_SIZE, &P),
        o->get(nullptr, MW_INDEX_HEADER_SIZE, &B);
    const UW n = TABLES, R = bytes_per_sec(k);   // one region per table
    r->header_bytes += n * R * 5 + round_up(round_up(FMT_MOVIE_SIZE, P) + CTX_IMAGE, B) + 5 * B - 1637 + (P - 1) * n;
    // Without a GOP length the period is one second of frames.
    const UW G = k.G ? k.G : k.fps_v, scale = fmt_mc_u32(m, FMT_MV_SCALE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    // Sound frames in one period, rounded down and one added: 30 frames of 1001 ticks at scale
    // 30000, with 48000 Hz and 1024 samples a frame, give 46 + 1 = 47. The products are formed in
    // 64 bits because they can pass 32, and the condition keeps both divisors from being 0.
    const UW A = k.fps_a && scale && spf
                     ? UW(uint64_t(k.tick_eff) * G * fmt_mc_u32(m, FMT_MV_AUDIO_RATE) / (uint64_t(scale) * spf)) + 1
                     : 0;
    // Index bytes of one period: for G = 30 and A = 47 this is 240 + 240 + 30 + 4 + 376 = 890. One
    // 64th is added below, which makes 903.
    UW x = G * (4 + 4) + 8 * G + G + 4 + A * (4 + 4);
    for (UW i = 0; i < MISC_MAX; i++)
        if (k.fps_m[i]) x += 8 * UW(uint64_t(G) * k.tick_eff / misc_dur(m, i) + 1);
    r->index_bytes = x + x / 64;
    r->period_ticks = G * k.tick_eff;
    r->time_scale = scale;
    r->period_frames = G;
    return 0;
}

// ---- open ----
void stamp_times(instance &in)
{
    rtc_tm t{};
    // A clock that cannot be read does not stop the open; the stamps are then made from an
    // all-zero time.
    if (rtc_get_tm(&t) < 0) t = rtc_tm{};
    char d[24];
    // The month counts from 0, hence the added 1. The remainders bound the digits of each field,
    // so the text fits d.
    snprintf(d, sizeof d, "%.4d-%.2d-%.2d", t.year % 10000, (t.mon + 1) % 100, t.mday % 100);
    memcpy(fmt_mc_at(in.m, 108), d, sizeof d);
    in.ctime = in.mtime = rtc_tm_to_seconds(&t) + 2082844800u;
}

// Regions for T = D + 5 seconds, laid out after the two context images.
int open_index(instance &in, UW D, const rates &r)
{
    const idx_module_ops *o = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, 0, UW(reinterpret_cast<uintptr_t>(&o))) < 0 || !o) return -1;
    in.ixo = o;
    UW U = 0, P = 0, B = 0, cap = 0;
    o->get(nullptr, MW_INDEX_SECTOR_SIZE, &U), o->get(nullptr, MW_INDEX_BLOCK_SIZE, &P),
        o->get(nullptr, MW_INDEX_HEADER_SIZE, &B), o->get(nullptr, MW_INDEX_CAPACITY, &cap);
    // round_up leaves a value as it is for a zero unit, so the layout below would lose its
    // alignment.
    if (!U || !P || !B) return -1;
    const UW head = round_up(round_up(FMT_MOVIE_SIZE, P) + CTX_IMAGE, B);
    // The longest file the index can describe: every region sized in 64-bit arithmetic, and
    // bounded by the store, so no region end wraps or reaches past what the store gives.
    const uint64_t per_sec = bytes_per_sec(r);
    uint64_t T = uint64_t(D) + 5;
    // A store no larger than the head and the eight spare units gives a room of 0. T then becomes
    // 0 as well and the check below refuses the file.
    const uint64_t room = cap > head + 8 * uint64_t(B) ? cap - head - 8 * uint64_t(B) : 0;
    if (per_sec && T * per_sec > room) {
        // The shortened time includes the 5 spare seconds: a room of 1000000 bytes at 898 bytes
        // per second gives 1113.
        const uint64_t t2 = room / per_sec;
        log_printf_module(pm, 1, COLOR_NONE, "isomux: index for %u s bounded to %u s by the index store",
                          unsigned(T), unsigned(t2));
        T = t2;
    }
    if (T < 6) return -1;
    // Position is meaning here: tables 0 and 1 are sound, 2, 3, 4 and 6 video, 5 key frames, and 7
    // to 10 the two extra tracks in pairs. align follows the same order, and entry_size takes the
    // same table number.
    const UW rate_of[TABLES] = {r.fps_a, r.fps_a, r.fps_v, r.fps_v, r.fps_v, r.fps_k, r.fps_v,
                                r.fps_m[0], r.fps_m[0], r.fps_m[1], r.fps_m[1]};
    const UW align[TABLES] = {P, B, P, P, B, B, B, B, B, B, B};
    UW at = head;
    for (int t = 0; t < TABLES; t++) {
        // A region runs from reg_start up to reg_end, and its cursor begins at the start. The end
        // is kept unrounded and only the next start is aligned. A track with rate 0 gets an empty
        // region, its start equal to its end.
        in.reg_start[t] = in.cursor[t] = at;
        in.reg_end[t] = at + UW(T * rate_of[t] * entry_size(t));
        at = round_up(in.reg_end[t], align[t]);
    }
    if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(&in.ix))) < 0 || !in.ix) return -1;
    char name[IDX_NAME_LEN] = {};
    const void *z = memchr(in.m->name, 0, sizeof in.m->name);
    memcpy(name, in.m->name, z ? size_t(static_cast<const char *>(z) - in.m->name) : sizeof name - 1);
    name[sizeof name - 1] = 0;
    o->func(MW_INDEX_CLEAN, UW(reinterpret_cast<uintptr_t>(name)), 0);   // a stale index of the same name
    const int got = o->open(in.ix, name, INT(at));
    // open reports the size it obtained, and anything short of the last region's end counts as a
    // failure.
    if (got < 0 || UW(got) < at) {
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(in.ix)));
        // release tests ix, so clearing it keeps the context from being closed and given back a
        // second time.
        in.ix = nullptr;
        return -1;
    }
    return 0;
}

// On failure this just returns: mux_open then calls release, which frees the index and own_buf as
// far as they were set. The stream, the tracks, the duration and the size limit are checked before
// the index is opened, so a refusal there leaves no index behind.
int open_instance(fmt_ctx *c, instance &in, UB flavour)
{
    fmt_media_ctx *m = c->media;
    in.m = m;
    in.flavour = flavour, in.tags = tags_of(flavour);
    in.rollback = conf.rollback, in.flags = conf.flags, in.zv_main = conf.zv_main, in.zv_sub = conf.zv_sub;
    in.zv_size = UH(fmt_get_zelv_box_size(conf.zv_main, conf.zv_sub));
    in.misc_kind = conf.misc_kind, in.udta_size = conf.udta_size, in.video_cut_ms = conf.video_cut_ms;
    in.io = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM0));
    in.h = ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM0 + 4));
    in.feed = ptr<const fmt_mux_feed>(fmt_mc_u32(m, FMT_MV_FEED));
    in.has_video = fmt_mc_u32(m, FMT_MV_VIDEO_CODEC) != 0;
    in.has_audio = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0;
    in.E = fmt_get_unit();
    {
        const UW tick = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
        // Converts FLUSH_SECONDS into video frames, 30 for each second at scale 30000 and tick
        // 1000. A zero tick gives 0 here and is refused further down if there is video.
        in.flush_every = tick ? UW(uint64_t(FLUSH_SECONDS) * fmt_mc_u32(m, FMT_MV_SCALE) / tick) : 0;
        in.flushed_v = 0;
    }
    if (!in.io || !in.h || !in.feed) return fail(MW_FMT_ERR_NULL_CONTEXT, "fmt_isomux_open(): no stream or frame feed");
    in.misc = UB(misc_count(m));
    if (in.misc > MISC_MAX) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_open(): %u is not big enough!!!", unsigned(48 * in.E));
        return fail(MW_FMT_ERR_MODE, nullptr);
    }
    for (UW i = 0; i < in.misc; i++) {
        in.mdur[i] = misc_dur(m, i);
        // rates_of gives a track without duration a rate of 0, so its index regions would be
        // empty.
        if (!in.mdur[i]) return fail(MW_FMT_ERR_INDEX, "fmt_isomux_open(): an extra track without sample duration");
        fmt_mc_set_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8, 0);
    }
    // Counters and stamps of the new file.
    fmt_mc_set_u32(m, FMT_MV_VCFNO, 0), fmt_mc_set_u32(m, FMT_MV_ACFNO, 0);
    // An absent track starts at the ENDED mark instead of a base time, here and in the sound and
    // extra-track fields below.
    fmt_mc_set_u64(m, FMT_MV_VNEXT, in.has_video ? fmt_mc_u64(m, FMT_MV_BASE) : ENDED);
    fmt_mc_set_u64(m, FMT_MV_VLAST, in.has_video ? fmt_mc_u64(m, FMT_MV_BASE) : ENDED);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, in.has_audio ? fmt_mc_u64(m, FMT_MV_ABASE) : ENDED);
    fmt_mc_set_u64(m, FMT_MV_ALAST, in.has_audio ? fmt_mc_u64(m, FMT_MV_ABASE) : ENDED);
    for (UW i = 0; i < MISC_MAX; i++) {
        const misc_fields &mf = MISC_FIELDS[i];
        const uint64_t base = i < in.misc ? fmt_mc_u64(m, mf.base) : ENDED;
        fmt_mc_set_u64(m, mf.next, base), fmt_mc_set_u64(m, mf.last, base);
        fmt_mc_set_u32(m, mf.count, 0);
    }
    *fmt_mc_at(m, FMT_MV_HDR_OPEN) = conf.header_at_open;
    m->error = 0;
    stamp_times(in);
    const rates r = rates_of(m);
    const UW scale = fmt_mc_u32(m, FMT_MV_SCALE), tick = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    if (in.has_video) {
        in.field_mode = fmt_mc_u16(m, FMT_MV_FIELDS) < 2 ? 0 : conf.field_mode;
        const double d = fmt_mc_dbl(m, FMT_MV_FRAME_DUR_D);
        // Durations are fixed point with 24 fraction bits, which keeps the fraction of a tick:
        // 1001 ticks become 16793993216, too large for 32 bits. The exact duration is used when
        // the movie gives one, otherwise the whole tick.
        in.vdur_fx = uint64_t((d > 0 ? d : double(tick)) * 16777216.0);
        if (!scale || !tick) return fail(MW_FMT_ERR_INDEX, "fmt_isomux_open(): no video time scale");
    }
    if (in.has_audio) {
        const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
        if (!rate || !spf || !scale) return fail(MW_FMT_ERR_INDEX, "fmt_isomux_open(): no sound rate");
        const double d = fmt_mc_dbl(m, FMT_MV_ADUR_D);
        // The cast to double comes before the product, so nothing wraps or is cut off: 1024
        // samples at scale 30000 and 48000 Hz are 640 ticks.
        in.adur_fx = uint64_t((d > 0 ? d : double(spf) * scale / rate) * 16777216.0);
    }
    // The longest file: the frame budget in seconds.
    const uint64_t D64 = scale ? uint64_t(r.tick_eff) * fmt_mc_u32(m, FMT_MV_MAX_VCFNO) / scale : 0;
    // For 9000 frames of 1001 ticks at scale 30000, D is 300 seconds. The cap keeps it positive
    // where it is printed as an int. A movie shorter than one second is refused below, as is one
    // for which the callback returns a negative value.
    const uint32_t D = D64 > 0x7fffffffu ? 0x7fffffffu : uint32_t(D64);
    const UW reserve = 6 * 2048 + 2048;
    if (D < 1 || !conf.duration_cb ||
        conf.duration_cb(0, fmt_mc_u32(m, FMT_MV_SIZE_KB), 0, bytes_per_sec(r), reserve, &D) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISOMUX: error happened in encdur_callback! duration %d", int(D));
        return fail(MW_FMT_ERR_INDEX, nullptr);
    }
    // Files stay below 4 GiB (32-bit "mdat" size and chunk offsets): the size limit keeps room
    // for the IDR period that may follow it, at twice the nominal bit rate.
    const uint64_t period = r.fps_v ? uint64_t(r.G ? r.G : r.fps_v) * r.tick_eff : 0;
    // At 80000000 bits per second and a period of 30030 ticks at scale 30000, this is 10000000 * 2
    // * 2 bytes plus 16 MiB, 56777216 in all.
    const uint64_t margin = (uint64_t(fmt_mc_u32(m, FMT_MV_BITRATE)) / 8 * 2 * (scale ? period / scale + 1 : 1)) +
                            (16u << 20);
    const uint64_t guard_limit = MAX_FILE - margin;
    const uint64_t asked = uint64_t(fmt_mc_u32(m, FMT_MV_SIZE_KB)) * 1024;
    if (asked > guard_limit) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_open(): size limit %u KB leaves no room below 4 GiB",
                          unsigned(asked / 1024));
        return fail(MW_FMT_ERR_INDEX, nullptr);
    }
    // A limit of 0 KB means none was asked for, and the file may then grow up to guard_limit.
    in.size_limit = asked ? asked : guard_limit;
    in.min_off = 0;
    if (in.has_video && fmt_mc_u16(m, FMT_MV_GOP_M) > 1) {
        const UW M = fmt_mc_u16(m, FMT_MV_GOP_M);
        // k is the whole part of the base 2 logarithm of M, held at 4: M = 2 or 3 gives 1, 4 gives
        // 2, 8 gives 3 and 16 gives 4. It counts only with a hierarchical GOP; otherwise one frame
        // is enough. With M = 4, a hierarchy, tick 1000 and one field, min_off is 2000.
        UW k = 4;
        for (UW j = 1; j <= 3; j++)
            if ((M >> j) == 1) { k = j; break; }
        const UW frames = fmt_mc_u16(m, FMT_MV_GOP_HIER) == 0 ? 1 : k;
        in.min_off = int32_t(frames * tick * (fmt_mc_u16(m, FMT_MV_FIELDS) > 1 ? 2 : 1));
    }
    SYSTIM t0{}, t1{};
    get_tim(&t0);
    if (open_index(in, D, r) < 0) return fail(MW_FMT_ERR_INDEX, "fmt_isomux_open(): cannot open the index stream");
    get_tim(&t1);
    log_printf_module(pm, 3, COLOR_NONE, "ISO muxer[%d] takes %d ms to open the index file (size=%d duration=%d) %d %d vdelta %f",
                      int(in.index), int(t1.ltime - t0.ltime), int(in.reg_end[TABLES - 1]), int(D), int(in.has_video),
                      int(in.has_audio), double(in.vdur_fx) / 16777216.0);
    // The memory tables: E entries each, carved from the movie's index buffer.
    UW need = 0;
    for (int t = 0; t < TABLES; t++) need += in.E * entry_size(t);
    UB *buf = ptr<UB>(fmt_mc_u32(m, FMT_MV_IDX_BUF));
    // The movie's own buffer is used when it has one. Only memory taken here goes into own_buf, so
    // release does not give back a buffer that belongs to the movie.
    if (!buf) buf = static_cast<UB *>(in.own_buf = take(need));
    // The entry sizes of all tables together may not exceed 48 bytes per unit of E, whichever
    // buffer is used.
    if (!buf || need > 48 * in.E) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isomux_open(): %u is not big enough!!!", unsigned(48 * in.E));
        return fail(MW_FMT_ERR_MODE, nullptr);
    }
    for (int t = 0; t < TABLES; t++) in.tab[t] = buf, buf += in.E * entry_size(t);
    in.pos = 0;
    if (conf.header_at_open) {
        if (put_ftyp(flavour, in.io, in.h, true) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: detect write error..", "fmt_isomux_open");
            m->error = 1;
            return -1;
        }
        // pos is advanced by hand to match the head on the stream; the timecode sample below takes
        // its offset from it.
        in.pos = ftyp_size_of(flavour) + 8;
    }
    // The timecode track's one sample opens the media data: the start frame number.
    in.timecode = conf.timecode && in.has_video;
    if (in.timecode) {
        // The offset is noted before pos moves past the 4 bytes of the sample.
        in.tmcd_pos = UW(in.pos), in.tmcd_start = conf.timecode_start;
        if (fmt_put_be32(in.io, in.h, in.tmcd_start) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: detect write error..", "fmt_isomux_open");
            m->error = 1;
            return -1;
        }
        in.pos += 4;
    }
    if (write_contexts(in) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: detect write error..", "fmt_isomux_open");
        m->error = 1;
        return fail(MW_FMT_ERR_INDEX, nullptr);
    }
    return 0;
}

int mux_open(fmt_ctx *c, UB flavour)
{
    if (!c || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    instance *in = nullptr;
    {
        // Finding a slot and marking it used happen under one lock, so two opens cannot take the
        // same slot. The lock ends with this block: the slow stream work of open_instance runs
        // without it, and release takes the lock itself.
        guard g;
        if (!g.ok || !conf.initialised) return -1;
        for (UW i = 0; i < conf.max_inst && !in; i++)
            if (!conf.inst[i].used) in = &conf.inst[i];
        if (in) {
            memset(in, 0, sizeof *in);
            in->used = 1, in->index = UH(in - conf.inst);
        }
    }
    if (!in) return fail(MW_FMT_ERR_TOO_MANY, "ZELV isomux has too many instances");
    if (open_instance(c, *in, flavour) < 0) {
        release(*in, false);
        return -1;
    }
    c->instance = in;
    return 0;
}

// The module tables hold plain function pointers with no argument for the flavour, so each flavour
// gets its own instantiation with the code fixed in it.
template <UB F> int init_of() { return mux_init(F); }
template <UB F> int open_of(fmt_ctx *c) { return mux_open(c, F); }
template <UB F> int func_of(fmt_ctx *c, uint32_t cmd, uint32_t arg) { return mux_func(*info_of(F), c, cmd, arg); }

}  // namespace

config &cfg() { return conf; }

// Also serves an instance that was only partly opened: mux_open cleared the slot first, so
// whatever was not reached is still null and is skipped.
void release(instance &in, bool keep_index)
{
    if (in.ix) {
        // A file that could not be finished keeps its index (still open, so no new index takes its
        // sectors) for the repair; a finished one drops it.
        if (!keep_index) in.ixo->close(in.ix);
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(in.ix)));
    }
    give(in.own_buf);
    guard g;
    // Clearing used offers the slot to the next mux_open, so it comes last, after the index and
    // the buffer are gone, and under the lock.
    memset(&in, 0, sizeof in);
}

}  // namespace iso

// An unknown flavour has no tables and no brand: it is refused, not sized as another.
extern "C" int fmt_isomux_calculate_needed_index_size(isomux_index_budget *r, uint32_t flavour)
{
    if (flavour != iso::FLAVOUR_MOV && flavour != iso::FLAVOUR_MP4) {
        log_printf_module(iso::pm, 1, COLOR_NONE, "%s:default..", "fmt_isomux_calculate_needed_index_size");
        return -1;
    }
    return r ? iso::budget(r) : -1;
}

// The close is the same for every flavour: the instance knows the one it was opened as.
#define ISO_MODULE(name, F)                                                                                          \
    extern "C" const fmt_module_ops name = {iso::init_of<F>, iso::nothing,   iso::nothing,    iso::mux_set,       \
                                            iso::mux_get,    iso::func_of<F>, iso::info,       iso::open_of<F>,    \
                                            iso::mux_close,  iso::mux_process}
ISO_MODULE(fmt_movmux_ops, iso::FLAVOUR_MOV);
ISO_MODULE(fmt_mp4mux_ops, iso::FLAVOUR_MP4);
ISO_MODULE(fmt_3gpmux_ops, iso::FLAVOUR_3GP);
