// The AVI muxer: media chunks are written from file offset 0 while recording, their index
// entries go to an index store (the raw index store through the index manager) in RAM-sized
// parts, and at close the exact header area is inserted as whole clusters at the head of the
// file and written there, so closing never copies the recorded data.
#include <stdio.h>
#include <string.h>

#include "avi_int.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mwsys/msgmgr.h"
#include "peripheral/rtc.h"
#include "storage/fatfmt.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace avi {

namespace {

constexpr UINT pm = 8;
// The largest 64-bit value, so in mux_process an ended track loses the search for the earliest
// clock, and finding it as the minimum means that no track is left.
constexpr uint64_t ENDED = ~uint64_t(0);

// State shared by the whole muxer. `inst` is the table of `max_inst` slots that mux_init
// allocates, and `inst_raw` is the pointer that frees it. `mtx` guards the claiming of a slot in
// mux_open, its clearing in mux_close and the adding of user data. The remaining fields are
// settings made through mux_set and mux_func; some are copied into an instance at open, while
// `ext_mb` and `cut_ms` are read directly as the recording runs or closes.
struct module {
    UB initialised;
    UW max_inst;
    ID mtx;
    instance *inst;
    void *inst_raw;
    UW ext_mb;
    UB aligned, priv;
    UW udta_limit;
    UW reserve;
    UW cut_ms;
    int (*duration_cb)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *);
};
// Until changed: two slots, no extension part (0xffffffff turns it off in mux_video), the header
// inserted at close, the private tables written, 256 bytes of user data, and no thumbnail reserve
// or cut.
module mod = {0, 2, 0, nullptr, nullptr, 0xffffffffu, 1, 1, 256, 0, 0, enc_duration_callback};
settings sets = {0, {}, 1, 5};

// Returns -1 in every case so that callers can write `return fail(...)`. The message is posted
// even when there is no text to log.
int fail(UW msg, const char *text)
{
    if (text) log_printf_module(pm, 1, COLOR_NONE, "%s", text);
    mw_msgmgr_post(msg, 0, 0);
    return -1;
}

// Returns zeroed memory aligned to 32 bytes, or null when the pool has none. The 32 spare bytes
// cover the shift: a block at 0x1004 is handed out as 0x1020. The caller must keep `raw`, because
// the pool takes back only the unshifted address.
void *pool(UW bytes, void **raw)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes + 32, &p) != E_OK || !p) return nullptr;
    memset(p, 0, bytes + 32);
    *raw = p;
    return reinterpret_cast<void *>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
}
// Expects the `raw` pointer from pool, not the aligned one. Null is accepted, so release_instance
// can run on an instance whose open stopped before the allocation.
void unpool(void *raw)
{
    if (raw) rel_mpl(mpl_get_id(MPL_IDX_CACHED), raw);
}

// The length of a name kept within n bytes (the target's C library has no strnlen).
size_t bounded_len(const char *s, size_t n)
{
    // A name that fills all n bytes without a terminator counts as n long, so nothing past the
    // field is read.
    const void *z = memchr(s, 0, n);
    return z ? size_t(static_cast<const char *>(z) - s) : n;
}
// Addresses travel through the command interface and the movie description as 32-bit words; this
// turns one back into a pointer.
template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
// The first character lands in the top byte, so "RIFF" gives 0x52494646. Such a code must be
// written big-endian for its letters to appear in order in the file.
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }

// Null both for a null context and for one without an open recording; mux_process and mux_close
// test for it.
instance *of(fmt_ctx *c) { return c ? static_cast<instance *>(c->instance) : nullptr; }

// ---- the index store ----
// What a repair needs besides the entries, written once at the first flush: the movie's media
// context at offset 0 and the recording's counts and regions at 1024.
int write_snapshot(instance &in)
{
    static UB b[1536];
    // The buffer is static and still holds the previous recording's snapshot, so it is cleared
    // before being filled.
    memset(b, 0, sizeof b);
    memcpy(b, in.m, FMT_MOVIE_SIZE);
    UB *p = b + 1024;
    // Bit 0 is video, bit 1 audio, bit 2 the private tables, and the misc track count starts at
    // bit 8: a movie with all three and one misc track gives 0x107.
    wr_le32(p, in.has_video | in.has_audio << 1 | in.priv << 2 | UW(in.misc) << 8), p += 4;
    wr_le32(p, UW(in.pos)), p += 4;
    // Twelve bytes a kind: region start, region length and the entry count at the time of this
    // first flush. Whoever reads the snapshot therefore gets the layout, not the final counts.
    for (int k = 0; k < IX_KINDS; k++, p += 12) wr_le32(p, in.reg[k].start), wr_le32(p + 4, in.reg[k].len), wr_le32(p + 8, in.count[k]);
    if (in.ixo->write(in.ix, 0, sizeof b, b) < 0) return -1;
    // Set only after the write succeeded, so after a failure the next flush tries the snapshot
    // again.
    in.snap = 1;
    return 0;
}

// Moves the entries gathered in RAM for one kind to its region of the index store. An empty part
// is a success and writes nothing, not even the snapshot.
int flush(instance &in, int kind)
{
    const UW n = in.pending[kind], es = entry_size(kind);
    if (n == 0) return 0;
    if (!in.snap && write_snapshot(in) < 0) return -1;
    // `count` already includes the pending entries, so they belong at count - n. With 1000
    // counted, 40 pending and 8 bytes an entry, the write starts at byte 7680 of the region.
    const UW off = (in.count[kind] - n) * es;
    // Entries never reach beyond their region into the next one.
    if (off + n * es > in.reg[kind].len ||
        in.ixo->write(in.ix, in.reg[kind].start + off, n * es, in.part[kind]) < 0)
        return -1;
    in.pending[kind] = 0;
    return 0;
}
// Judged by the total count, pending entries included, so an entry accepted into RAM is sure to
// fit its region when flushed. A track with an empty region never has room.
bool room(const instance &in, int kind) { return (in.count[kind] + 1) * entry_size(kind) <= in.reg[kind].len; }
int add_entry(instance &in, int kind, const UB *bytes)
{
    // The part in RAM holds exactly K entries, so it has to be flushed as soon as the K-th is in;
    // one more would run into the next kind's part.
    if (!room(in, kind)) return -1;
    memcpy(in.part[kind] + in.pending[kind] * entry_size(kind), bytes, entry_size(kind));
    in.pending[kind]++;
    in.count[kind]++;
    return in.pending[kind] == K ? flush(in, kind) : 0;
}
// Builds the 8-byte entry used by the video, audio and misc tracks: position, then size. For video
// the caller may have set bit 31 of the size to mark a frame that is not a key frame.
int add_ix(instance &in, int kind, uint64_t chunk_pos, UW size)
{
    UB e[8];
    // The stored position is 12 beyond the chunk's own, so the first chunk at 0 is stored as 12.
    // entry_pos takes the same 12 off again; the two must change together.
    wr_le32(e, UW(chunk_pos + 12)), wr_le32(e + 4, size);
    return add_entry(in, kind, e);
}

// Also cleans up after an open that failed halfway, hence the test for an index context. The index
// is closed before its context goes back to the index manager.
void release_instance(instance &in)
{
    if (in.ix) {
        in.ixo->close(in.ix);
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(in.ix)));
    }
    // The parts point into the single block behind part_raw, so they are dropped rather than freed
    // one by one.
    for (UB *&p : in.part) p = nullptr;
    unpool(in.part_raw);
    // This clears `used` as well and so gives the slot back; it has to come last, after the
    // pointers needed for the release.
    memset(&in, 0, sizeof in);
}

// A unit of 0 leaves the value as it is. Example: 1185 in units of 512 gives 1536.
UW round_up(UW v, UW u) { return u ? (v + u - 1) / u * u : v; }

// The index store's unit and page sizes (parameters of the index manager's module); its
// operation table, or NULL.
const idx_module_ops *index_store(UW *unit, UW *page)
{
    const idx_module_ops *o = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, 0, UW(reinterpret_cast<uintptr_t>(&o))) < 0 || !o) return nullptr;
    UW rec = 0;
    *unit = *page = 0;
    o->get(nullptr, MW_INDEX_HEADER_SIZE, unit);
    o->get(nullptr, MW_INDEX_BLOCK_SIZE, &rec);
    o->get(nullptr, MW_INDEX_SECTOR_SIZE, page);
    // Both sizes were zeroed before the queries, so one left unanswered shows up here as 0.
    // plan_regions divides by the page size and must not be given 0.
    return *unit && *page ? o : nullptr;
}

// Sizes the regions for the estimated duration plus one GOP, so that frames up to the next key
// frame after the estimate still have room; the index store's whole length.
UW plan_regions(instance &in, UW est_secs, UW unit, UW page)
{
    fmt_media_ctx *m = in.m;
    const UW scale = fmt_mc_u32(m, FMT_MV_SCALE), dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    // Frames a second, rounded to the nearest: a scale of 30000 with a duration of 1001 gives
    // 30500 / 1001 = 30.
    const UW vfps = dur ? (scale + dur / 2) / dur : 0;
    // The distance between IDR pictures in frames: the GOP length times the IDR interval, where an
    // interval of 0 counts as 1.
    const UW gop = fmt_mc_u16(m, FMT_MV_GOP_N) * (fmt_mc_u32(m, FMT_MV_IDR) ? fmt_mc_u32(m, FMT_MV_IDR) : 1);
    // Key frames a second, rounded generously: 30 frames a second with a GOP of 15 reserve 3. A
    // GOP longer than a second, or an unknown one, reserves one a second.
    const UW kfps = gop == 0 || gop > vfps ? 1 : vfps / gop + 1;
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    // Rounded up, so that a fraction of an audio frame a second does not add up to a shortage:
    // 48000 / 1024 = 46.9 becomes 47.
    const UW afps = spf ? (rate + spf - 1) / spf : 0;
    const UW slack = (gop > 0 ? gop : vfps) + vfps;   // one GOP and a second
    // The hard limit on frames that mux_video obeys. The soft limit, est_frames, takes effect at a
    // key frame, and the slack lies between the two.
    in.cap_frames = in.est_frames + slack;
    // The slack in whole seconds, rounded up by one, for the tracks measured in time: 45 frames at
    // 30 a second give 2.
    const UW slack_secs = vfps ? slack / vfps + 1 : 1;
    UW len[IX_KINDS] = {};
    len[IX_VIDEO] = 8 * in.cap_frames;
    len[IX_AUDIO] = in.has_audio ? 8 * afps * (est_secs + slack_secs) : 0;
    if (in.priv) {
        // The private tables take 4 bytes an entry: one time stamp a frame, and one frame number a
        // key frame with two to spare.
        len[IX_PTS] = 4 * in.cap_frames;
        len[IX_KFRM] = 4 * (kfps * (est_secs + slack_secs) + 2);
    }
    for (UW i = 0; i < in.misc; i++) {
        // Misc samples are spaced in ticks of the video scale, so scale / tps, rounded up, is
        // their number a second. A spacing of 0 leaves room for a single sample.
        const UW tps = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 4);
        len[IX_MISC0 + i] = 8 * ((tps ? (scale + tps - 1) / tps : 0) * (est_secs + slack_secs) + 1);
    }
    UW at = round_up(page * ((page + 983) / page) + 160 + 1, unit);   // the snapshot
    for (int k = 0; k < IX_KINDS; k++) {
        // Regions start on a unit boundary, one after another in the order of the kinds. A missing
        // track gets a length of 0 and takes no space, so the next region starts at the same
        // offset.
        in.reg[k] = {at, len[k]};
        at = round_up(at + len[k], unit);
    }
    return at;
}

// Seconds of `frames` video frames at the description's rate.
UW frames_to_secs(const instance &in, UW frames)
{
    // Rounded down, with the product in 64 bits: 900 frames of 1001 ticks at a scale of 30000 give
    // 30 seconds. An unknown scale gives 0.
    const UW dur = fmt_mc_u32(in.m, FMT_MV_FRAME_DUR), scale = fmt_mc_u32(in.m, FMT_MV_SCALE);
    return scale ? UW(uint64_t(frames) * dur / scale) : 0;
}

// The regions planned and the index store opened at their start.
int open_index(instance &in, UW est_secs)
{
    fmt_media_ctx *m = in.m;
    UW unit = 0, page = 0;
    const idx_module_ops *o = index_store(&unit, &page);
    if (!o) return -1;
    in.ixo = o;
    UW at = plan_regions(in, est_secs, unit, page);
    // A movie without a split length (or one longer than the store) records as long as the
    // index store holds: the estimate shrinks to what fits, and the file ends at that limit.
    UW cap = 0;   // the store's bytes
    bool clamped = false;
    // The second test catches a split length so large that adding the slack wrapped around 32
    // bits; the planned size would then look small enough by mistake.
    if (o->get(nullptr, MW_INDEX_CAPACITY, &cap) == 0 && cap && (at > cap || in.cap_frames < in.est_frames)) {
        const UW whole = in.est_frames;
        UW lo = 0, hi = whole < cap / 8 ? whole : cap / 8;   // 8 index bytes a frame at least
        // Binary search for the largest estimate whose plan fits. The middle is rounded up,
        // because with lo = 5 and hi = 6 a middle of 5 would set lo to 5 again and the loop would
        // never end.
        while (lo < hi) {
            const UW mid = lo + (hi - lo + 1) / 2;
            in.est_frames = mid;
            const UW secs = frames_to_secs(in, mid);
            const UW need = plan_regions(in, secs, unit, page);
            // A wrapped cap_frames falls below mid and rejects that estimate, even if the size
            // computed from it would fit.
            if (in.cap_frames >= mid && need <= cap) lo = mid;
            else hi = mid - 1;
        }
        in.est_frames = lo;
        if (!lo) return -1;
        // The last probe may have been for another estimate, and plan_regions leaves its result in
        // the instance, so the regions are planned again for the chosen one.
        at = plan_regions(in, frames_to_secs(in, lo), unit, page);
        clamped = true;
    }
    idx_ctx *c = nullptr;
    if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(&c))) < 0 || !c) return -1;
    in.ix = c;
    char name[IDX_NAME_LEN] = {};
    // At most the buffer's size less one is copied into a zeroed buffer, so the name stays
    // terminated even when the movie's name is cut.
    memcpy(name, m->name, bounded_len(m->name, sizeof name - 1));
    o->func(MW_INDEX_CLEAN, UW(reinterpret_cast<uintptr_t>(name)), 0);   // a stale index of the same file
    // The store answers with the number of bytes it grants; fewer than asked for is treated as a
    // failure, just like a negative result.
    int opened = o->open(c, name, INT(at));
    // A shrunk estimate takes what the store has left beside the other open indexes: halved
    // until it fits, a second of frames at the least.
    const UW vdur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    // For a scale of 30000 and a duration of 1001 this is 29 + 1 = 30 frames.
    const UW least = vdur ? fmt_mc_u32(m, FMT_MV_SCALE) / vdur + 1 : 1;
    // Only an estimate already shrunk is halved further. A split length that fitted the capacity
    // is kept, and the open fails if the store has no room for it now.
    for (int tries = 0; clamped && (opened < 0 || UW(opened) < at) && in.est_frames / 2 >= least && tries < 24; tries++) {
        in.est_frames /= 2;
        at = plan_regions(in, frames_to_secs(in, in.est_frames), unit, page);
        opened = o->open(c, name, INT(at));
    }
    if (clamped && opened >= 0 && UW(opened) >= at)
        log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_open(): %u frames fit the index store", unsigned(in.est_frames));
    return opened < 0 || UW(opened) < at ? -1 : 0;
}

// The file API's clock rule: the calendar time while the clock gives a date the card's
// directory entries can hold, else their first day, 1980-01-01 00:00:00 (the file's own date).
void stamp_date(fmt_media_ctx *m)
{
    rtc_tm t{};
    UW stamp = 0;
    // Both the stamp and the clock reading must succeed; otherwise the date is replaced as a whole
    // rather than mixed from two sources.
    if (fat_rtc_stamp(&stamp) < 0 || rtc_get_tm(&t) < 0) {
        t = rtc_tm{};
        // The month stays 0 because rtc_tm counts months from 0, and the text below adds 1.
        t.year = 1980, t.mday = 1;
    }
    char d[24], h[12];
    // The remainders bound the number of digits, so an odd clock reading cannot lengthen the text
    // beyond its field.
    snprintf(d, sizeof d, "%.4d-%.2d-%.2d", t.year % 10000, (t.mon + 1) % 100, t.mday % 100);
    snprintf(h, sizeof h, "%.2d:%.2d:%.2d", t.hour % 100, t.min % 100, t.sec % 100);
    memcpy(fmt_mc_at(m, 108), d, sizeof d);
    memcpy(fmt_mc_at(m, 204), h, sizeof h);
}

// ---- operations ----
int mux_init()
{
    // A second call is refused and leaves the mutex, the table and any open recordings as they
    // are.
    if (mod.initialised) {
        log_printf_module(pm, 1, COLOR_NONE, "ZELV Avimux was inited before");
        return fail(MW_FMT_ERR_INIT, nullptr);
    }
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) return fail(MW_FMT_ERR_MUTEX, "ZELV Avimux can't create mutex!!!");
    mod.mtx = ID(id);
    void *raw = nullptr;
    mod.inst = static_cast<instance *>(pool(mod.max_inst * sizeof(instance), &raw));
    if (!mod.inst) return fail(MW_FMT_ERR_MEMORY, "FMT_AVI: allocate context fail");
    mod.inst_raw = raw;
    // User data registered before this point is forgotten; it has to be added after
    // initialisation.
    memset(sets.udta, 0, sizeof sets.udta);
    sets.udta_total = 0;
    // Set last, so mux_open refuses to work until both the mutex and the instance table exist.
    mod.initialised = 1;
    return 0;
}
// Fills the lock and unlock entries of the operation table; the muxer takes its own mutex where it
// needs one.
int nothing() { return 0; }

int mux_set(fmt_ctx *c, uint32_t id, uint32_t v)
{
    // Parameters belong to the module, not to an open recording, so a call with a context is
    // refused.
    if (c) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    switch (id) {
    case AVIMUX_PARAM_INSTANCES: {
        if (v == 0 || v == mod.max_inst) return v ? 0 : fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        // Open contexts point straight into the table, so it cannot be replaced while a slot is in
        // use.
        for (UW i = 0; mod.inst && i < mod.max_inst; i++)
            if (mod.inst[i].used) return fail(MW_FMT_ERR_INSTANCE, "FMT: allocate avimux fmt context fail");
        void *raw = nullptr;
        instance *t = static_cast<instance *>(pool(v * sizeof(instance), &raw));
        if (!t) return fail(MW_FMT_ERR_INSTANCE, "FMT: allocate avimux fmt context fail");
        // The old table is freed only once the new one exists; a failed allocation leaves the
        // former number of slots working.
        unpool(mod.inst_raw);
        mod.inst = t, mod.inst_raw = raw, mod.max_inst = v;
        return 0;
    }
    case AVIMUX_PARAM_BOX_VERSION:
        if (!fmt_get_zelv_box_size(v >> 16, v & 0xff)) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
        // The main version sits in the upper 16 bits and the sub version in the lowest 8:
        // 0x00010005 is 1 and 5. A pair for which no box size is known has been refused above.
        sets.main_version = v >> 16, sets.sub_version = v & 0xff;
        return 0;
    case AVIMUX_PARAM_UDTA_LIMIT: mod.udta_limit = v; return 0;
    case AVIMUX_PARAM_ALIGNED:
        mod.aligned = v ? 1 : 0;
        return 0;
    case AVIMUX_PARAM_PRIVATE: mod.priv = v ? 1 : 0; return 0;
    case AVIMUX_PARAM_EXT_MB: mod.ext_mb = v; return 0;
    default:
        log_printf_module(pm, 1, COLOR_NONE, "AVIMUX set: No such parameter 0x%x", unsigned(id));
        return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

int mux_get(fmt_ctx *c, uint32_t id, uint32_t *out)
{
    if (c || id != AVIMUX_PARAM_INSTANCES || !out) return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    *out = mod.max_inst;
    return 0;
}

int add_udta(const UW *a)
{
    if (!a) return -1;
    // `a` holds the code, the size and the address of the data. The cost adds an 8-byte header and
    // a pad byte for odd sizes: 5 bytes of data cost 14.
    const UW size = a[1], cost = 8 + size + (size & 1);
    if (sets.udta_total + cost > mod.udta_limit) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_set(): Total udta size cannot exceed %u bytes",
                          unsigned(mod.udta_limit));
        return -1;
    }
    // Takes the first free entry and keeps its own copy of the data, so the caller's buffer is not
    // needed afterwards. With no entry free the result is -1 and nothing has changed.
    for (udta_entry &e : sets.udta) {
        if (e.used) continue;
        e.buf = static_cast<UB *>(pool(size, &e.raw));
        if (!e.buf) {
            log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_set(): cannot get mpl, run out of memory?");
            return -1;
        }
        memcpy(e.buf, ptr<const void>(a[2]), size);
        e.used = 1, e.code = a[0], e.size = size;
        sets.udta_total += cost;
        return 0;
    }
    return -1;
}

int index_size(fmt_index_size_req *r);

int mux_func(fmt_ctx *c, uint32_t cmd, uint32_t arg)
{
    if (c) return -1;
    switch (cmd) {
    // Decided by the file extension alone, in upper or lower case.
    case MW_FMT_PROBE: {
        const char *e = fmt_get_file_ext(ptr<const char>(arg));
        return e && mw_stricmp(e, "AVI") == 0 ? 1 : -1;
    }
    case AVIMUX_CMD_INDEX_SIZE: return index_size(ptr<fmt_index_size_req>(arg));
    case MW_FMT_RESERVED_3: return -1;
    case MW_FMT_GET_KIND: return FMT_KIND_MUXER;
    case MW_FMT_SPACE_ESTIMATE: return 1024;
    // In milliseconds, read when a recording closes, so it also affects recordings already open. 0
    // turns the cut off.
    case AVIMUX_CMD_CUT_MS: mod.cut_ms = arg; return 0;
    case AVIMUX_CMD_ADD_UDTA: {
        if (loc_mtx(mod.mtx) != E_OK) return -1;
        const int r = add_udta(ptr<const UW>(arg));
        unl_mtx(mod.mtx);
        return r;
    }
    case AVIMUX_CMD_DEL_UDTA:
        // Goes through the whole table, since several entries may share one code. The amount taken
        // off the total must match the cost computed in add_udta.
        for (udta_entry &e : sets.udta) {
            if (!e.used || e.code != arg) continue;
            sets.udta_total -= 8 + e.size + (e.size & 1);
            unpool(e.raw);
            e = udta_entry{};
        }
        return 0;
    // A reserve other than 0 is at least 8 bytes and even: 5 becomes 8 and 101 becomes 102.
    case AVIMUX_CMD_THM_RESERVE: mod.reserve = arg ? (arg < 8 ? 8 : arg + (arg & 1)) : 0; return 0;
    case AVIMUX_CMD_DURATION_CB:
        // An address of 0 switches the callback off, as open_instance tests it before the call.
        mod.duration_cb = reinterpret_cast<int (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t *)>(
            static_cast<uintptr_t>(arg));
        return 0;
    default:
        log_printf_module(pm, 1, COLOR_NONE, "AVIMUX fmt_avimux_func() no such command 0x%x", unsigned(cmd));
        return fail(MW_FMT_ERR_UNSUPPORTED, nullptr);
    }
}

int mux_info(fmt_ctx *) { return -1; }

// The tracks of the movie description, and the estimate the index regions are sized for.
UW describe(instance &in, fmt_media_ctx *m)
{
    in.m = m;
    in.has_video = fmt_mc_u32(m, FMT_MV_AVI_CODEC) != 0;
    in.has_audio = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0;
    in.misc = *fmt_mc_at(m, FMT_MV_MISC_COUNT);
    // The time stamp and key-frame tables are kept only for a video that is not MJPG; without them
    // their regions stay empty.
    in.priv = mod.priv && fmt_mc_u32(m, FMT_MV_AVI_CODEC) != fcc("MJPG") && in.has_video;
    in.est_frames = fmt_mc_u32(m, FMT_MV_AVI_SPLIT);
    // A thumbnail movie is as long as its remaining picture count.
    if (*fmt_mc_at(m, FMT_MV_AVI_THM_MODE)) in.est_frames = fmt_mc_u16(m, FMT_MV_AVI_THM_LEFT);
    const UW dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR), scale = fmt_mc_u32(m, FMT_MV_SCALE);
    return scale ? UW(uint64_t(in.est_frames) * dur / scale) : 0;
}

// func 0xb3001202: the index-store size (and each region's) a recording of the description needs.
int index_size(fmt_index_size_req *r)
{
    if (!r || !r->ctx || !r->ctx->media) return 0;
    // A temporary instance serves the calculation only: nothing is opened, and the size is that of
    // the full estimate, without the shrinking that open_index may do.
    instance in{};
    const UW est_secs = describe(in, r->ctx->media);
    UW unit = 0, page = 0;
    if (in.misc > FMT_MV_MISC_MAX || !index_store(&unit, &page)) return -1;
    r->bytes = plan_regions(in, est_secs, unit, page);
    for (int k = 0; k < IX_KINDS; k++) r->region[k] = in.reg[k].len;
    return 0;
}

int open_instance(fmt_ctx *c, instance &in)
{
    fmt_media_ctx *m = c->media;
    const UW est_secs = describe(in, m);
    in.io = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM0));
    in.h = ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM0 + 4));
    in.feed = ptr<const fmt_mux_feed>(fmt_mc_u32(m, FMT_MV_AVI_FEED));
    if (!in.io || !in.h || !in.feed) return fail(MW_FMT_ERR_OPEN, "fmt_avimux_open(): no stream or frame feed");
    // Checked before the misc tracks are walked, because misc_id and the index regions have places
    // for FMT_MV_MISC_MAX of them.
    if (in.misc > FMT_MV_MISC_MAX) {
        log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_process(): MMGR_IDX_BUFFER is not big enough!!!");
        return fail(MW_FMT_ERR_MODE, nullptr);
    }
    fmt_reset_track_time(m);
    in.info_len = 50 + sets.udta_total;
    in.box_size = fmt_get_zelv_box_size(sets.main_version, sets.sub_version);
    in.reserve = mod.reserve;
    const UW dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR), scale = fmt_mc_u32(m, FMT_MV_SCALE);
    // The frame duration with 24 fraction bits; mux_video takes the whole ticks back with a shift
    // by 24.
    in.dur_fx = uint64_t(dur) << 24;
    for (UW i = 0; i < in.misc; i++) {
        const UW handler = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i);
        const UW num = in.has_video + in.has_audio + i;
        // The chunk id is '0', the track number as a digit, then the upper half of the handler.
        // After video and audio, the first misc track with handler 0x74657874 gets "02te".
        in.misc_id[i] = UW('0') << 24 | UW('0' + num) << 16 | (handler >> 16);
        fmt_mc_set_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8, 0);
    }
    const UW bitrate = fmt_mc_u32(m, FMT_MV_BITRATE);
    const uint32_t d = est_secs;
    if (mod.duration_cb) mod.duration_cb(bitrate >> 13, 8, d, 0, 0, &d);
    // Without an estimate there is nothing to size the index for, and a video without a rate would
    // leave its clock at 0 in clock_of.
    if (in.est_frames == 0 || (in.has_video && (dur == 0 || scale == 0)))
        return fail(MW_FMT_ERR_INDEX, "fmt_avimux_open(): split length 0");
    log_printf_module(pm, 1, COLOR_NONE, "Bitrate=%d Estimated duration: %d video rate = %d", int(bitrate), int(est_secs),
                      int(dur ? (scale + dur / 2) / dur : 0));
    if (open_index(in, est_secs) < 0) return fail(MW_FMT_ERR_INDEX, "fmt_avimux_open(): index store");
    UW total = 0;
    // One block serves all kinds; it is cut into consecutive parts of K entries each, so a single
    // release frees them together.
    for (int k = 0; k < IX_KINDS; k++) total += K * entry_size(k);
    UB *parts = static_cast<UB *>(pool(total, &in.part_raw));
    if (!parts) return fail(MW_FMT_ERR_MEMORY, "FMT_AVI: allocate context fail");
    for (int k = 0; k < IX_KINDS; k++) in.part[k] = parts, parts += K * entry_size(k);
    // Tracks the movie lacks begin as ended. mux_process then never picks them, and
    // close_instance, which asks for both video and audio to have ended, is not held up by them.
    for (UW t = 0; t < tracks(in); t++) in.ended[t] = (t == 0 && !in.has_video) || (t == 1 && !in.has_audio) ||
                                                       (t >= 2 && t - 2 >= in.misc);
    stamp_date(m);
    in.aligned = mod.aligned;
    // In this mode the header's length must be the same now and at close, since the media follows
    // directly. in.pos still starts at 0: it counts from the first media chunk in both modes.
    if (!in.aligned) {
        // The header area is written now (zeros, filled at close); the media chunks follow it.
        const UW head = plain_header_len(in);
        if (fmt_put_zeros(in.io, in.h, head) != int(head)) {
            log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_init_header(): p_sink->write() fail.");
            return fail(MW_FMT_ERR_WRITE, "fmt_avimux_open(): Detect write error.");
        }
    }
    return 0;
}

// Claims a slot under the mutex but does the slow opening of the index outside it, so other
// recordings are not held up. The context gets its instance only after everything succeeded.
int mux_open(fmt_ctx *c)
{
    if (!c || !c->media) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    if (!mod.initialised || loc_mtx(mod.mtx) != E_OK) return -1;
    instance *in = nullptr;
    for (UW i = 0; i < mod.max_inst && !in; i++)
        if (!mod.inst[i].used) in = &mod.inst[i];
    if (in) in->used = 1;
    unl_mtx(mod.mtx);
    if (!in) return fail(MW_FMT_ERR_TOO_MANY, "ZELV avimux has too many instances");
    const SYSTIM t0 = [] { SYSTIM t{}; get_tim(&t); return t; }();
    if (open_instance(c, *in) < 0) {
        // Clears `used` too, so a failed open does not cost a slot.
        release_instance(*in);
        return -1;
    }
    c->instance = in;
    SYSTIM t1{};
    get_tim(&t1);
    log_printf_module(pm, 1, COLOR_NONE, "AVI muxer[%d] takes %d ms to open the index file (size=%d duration=%d) %d %d vdelta %f",
                      int(in - mod.inst), int(t1.ltime - t0.ltime), int(in->reg[IX_KINDS - 1].start), int(in->est_frames),
                      int(in->has_video), int(in->has_audio), double(fmt_mc_u32(c->media, FMT_MV_FRAME_DUR)));
    return 0;
}

// ---- process ----
int write_error(instance &in)
{
    in.m->error = 1;
    return fail(MW_FMT_ERR_WRITE, "fmt_avimux_process(): Detect write error.");
}
int index_error(instance &in, const char *text)
{
    in.m->error = 1;
    return fail(MW_FMT_ERR_INDEX, text);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
UW padded(UW n) { return (n + 3) & ~3u; }

// One chunk of n pieces (a frame, or the two fields of one), each padded to 4 bytes.
int write_chunk(instance &in, UW id, const fmt_mux_frame *f, int n, UW *size)
{
    UW total = 0;
    // The header carries the padded total, which therefore has to be known first: two fields of
    // 1001 and 998 bytes give 1004 + 1000 = 2004.
    for (int i = 0; i < n; i++) total += padded(f[i].size);
    if (fmt_put_be32(in.io, in.h, id) < 0 || fmt_put_le32(in.io, in.h, total) < 0) return -1;
    for (int i = 0; i < n; i++) {
        // A frame without ring bounds lies in one piece, so its own first and last addresses serve
        // as the bounds.
        UB *start = f[i].ring_start ? f[i].ring_start : f[i].data;
        UB *end = f[i].ring_end ? f[i].ring_end : f[i].data + f[i].size;
        if (f[i].size && fmt_write_stream(in.io, in.h, f[i].size, f[i].data, start, end) < 0) return -1;
        if (padded(f[i].size) != f[i].size && fmt_put_zeros(in.io, in.h, padded(f[i].size) - f[i].size) < 0) return -1;
    }
    *size = total;
    // Moves on only after all pieces are written; the 8 bytes are the chunk's id and length.
    in.pos += 8 + total;
    return 0;
}

// The time up to which a track has been written, in units of 1/90000 second, worked out from its
// entry count and not from time stamps. 30 video frames of 1001 ticks at scale 30000 stand at
// 90090; 47 audio frames of 1024 samples at 48000 stand at 90240.
uint64_t clock_of(const instance &in, UW t)
{
    if (in.ended[t]) return ENDED;
    const fmt_media_ctx *m = in.m;
    const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
    if (t == 0) return scale ? uint64_t(in.count[IX_VIDEO]) * fmt_mc_u32(m, FMT_MV_FRAME_DUR) * 90000 / scale : 0;
    if (t == 1) {
        const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
        return rate ? uint64_t(in.count[IX_AUDIO]) * fmt_mc_u16(m, FMT_MV_AUDIO_SPF) * 90000 / rate : 0;
    }
    const UW tps = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * (t - 2) + 4);
    return scale ? uint64_t(in.count[IX_MISC0 + t - 2]) * tps * 90000 / scale : 0;
}

int peek(instance &in, UW t, UW n, fmt_mux_frame *f)
{
    *f = fmt_mux_frame{};
    // `n` looks that many descriptors ahead without taking anything. 0 means a frame was found, a
    // negative value an error, and the callers read anything else as nothing available yet.
    const int r = in.feed->peek(in.feed->user, t, n, f);
    if (r < 0) return fail(MW_FMT_ERR_PEEK, "AVIMUX peek fail.");
    return r;
}

// Every position in the file is 32 bits: the file ends (-3) before it passes 4 GiB, at a key
// frame once within `margin` of it, and at any chunk that would cross it (the header inserted
// at close counted in).
bool near_4g(const instance &in, UW chunk, uint64_t margin)
{
    // An upper allowance for the header that will precede the media, summed in 64 bits so that the
    // comparison cannot wrap.
    const uint64_t head = uint64_t(fixed_header_len(in)) + private_len(in) + in.reserve + 9 + 65536 + 64;
    return in.pos + 8 + chunk + head + margin > 0xffffffffull;
}

// Audio and misc frames: one chunk each.
int mux_other(instance &in, UW t)
{
    fmt_mux_frame f;
    // Until release is called the frame stays with the feed, so returning early for lack of data
    // or at a limit loses nothing.
    const int r = peek(in, t, 0, &f);
    if (r != 0) return r < 0 ? -1 : FMT_RES_NOTHING;
    if (f.flags & FMT_FRAME_EOS) {
        if (t == 1) log_printf_module(pm, 1, COLOR_NONE, "Avimux met Audio EOS");
        in.ended[t] = 1;
        in.feed->release(in.feed->user, t);
        return 0;
    }
    if (f.flags & FMT_FRAME_PAUSE) {
        log_printf_module(pm, 1, COLOR_NONE, "Avimux met Audio PAUSE ");
        return FMT_RES_PAUSE;
    }
    const int kind = t == 1 ? IX_AUDIO : IX_MISC0 + int(t - 2);
    // Room in the index and in the file is checked before the chunk is written, so these limits
    // leave no chunk behind without an entry.
    if (!room(in, kind)) return index_error(in, "fmt_avimux_process(): Detect index write error.");
    if (near_4g(in, padded(f.size), 0)) return FMT_RES_SIZE_LIMIT;
    // Taken before write_chunk, which moves in.pos past the chunk.
    const uint64_t at = in.pos;
    UW size = 0;
    if (write_chunk(in, t == 1 ? fcc("01wb") : in.misc_id[t - 2], &f, 1, &size) < 0) return write_error(in);
    in.feed->release(in.feed->user, t);
    if (add_ix(in, kind, at, size) < 0) return index_error(in, "fmt_avimux_process(): Detect index write error.");
    if (f.size > in.max_chunk[t]) in.max_chunk[t] = f.size;
    if (t >= 2) {
        // The misc track's sample count in the movie description, set to 0 at open and kept in
        // step here.
        const UW rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * (t - 2) + 8;
        fmt_mc_set_u32(in.m, rec, fmt_mc_u32(in.m, rec) + 1);
    }
    return 0;
}

// Opens a second RIFF part of type AVIX with its own movi list. Both lengths go out as 0, since
// they are not known yet, and ext_pos keeps the place of the headers.
int start_extension(instance &in)
{
    in.ext_pos = in.pos;
    if (fmt_put_be32(in.io, in.h, fcc("RIFF")) < 0 || fmt_put_le32(in.io, in.h, 0) < 0 ||
        fmt_put_be32(in.io, in.h, fcc("AVIX")) < 0 || fmt_put_be32(in.io, in.h, fcc("LIST")) < 0 ||
        fmt_put_le32(in.io, in.h, 0) < 0 || fmt_put_be32(in.io, in.h, fcc("movi")) < 0)
        return -1;
    // Six words of 4 bytes were written. They count as media positions, so later index entries
    // stay correct.
    in.pos += 24;
    in.ext = 1;
    // The counts at this moment divide the entries between the first part and the extension.
    in.ext_vframes = in.count[IX_VIDEO];
    in.ext_aframes = in.count[IX_AUDIO];
    return 0;
}

// One video frame; 1 when a frame was written.
int mux_video(instance &in)
{
    fmt_mux_frame f[2];
    int r = peek(in, 0, 0, &f[0]);
    if (r != 0) return r < 0 ? -1 : FMT_RES_NOTHING;
    if (f[0].flags & FMT_FRAME_EOS) {
        log_printf_module(pm, 1, COLOR_NONE, "Avimux met Video EOS");
        in.feed->release(in.feed->user, 0);
        in.ended[0] = 1;
        return 0;
    }
    if (f[0].flags & FMT_FRAME_PAUSE) {
        log_printf_module(pm, 1, COLOR_NONE, "Avimux met Video PAUSE");
        in.feed->release(in.feed->user, 0);
        return FMT_RES_PAUSE;
    }
    const UB thm = *fmt_mc_at(in.m, FMT_MV_AVI_THM_MODE);
    if (thm) {
        // A thumbnail movie takes only pictures of its type; the encoder puts one every third
        // descriptor, so the one two places on stands in for a picture of another type.
        static const UB wanted[4] = {0, 5, 7, 6};
        if (thm > 3) return fail(MW_FMT_ERR_MODE, "fmt_avimux_process(): no such thumbnail movie mode");
        // When the picture at the head has the wrong type, the one two places on is examined, and
        // the two before it are released only if it fits. Otherwise the call fails with the feed
        // unchanged.
        if (f[0].pic_type != wanted[thm]) {
            fmt_mux_frame later;
            if (peek(in, 0, 2, &later) != 0 || later.pic_type != wanted[thm] || (later.flags & FMT_FRAME_EOS)) {
                log_printf_module(pm, 1, COLOR_NONE, "!!!Somehow the desired frames are not in IAV descriptors.");
                return -1;
            }
            for (int i = 0; i < 2; i++) in.feed->release(in.feed->user, 0);
            f[0] = later;
        }
    }
    int pieces = 1;
    // A field pair is written as one chunk, so the second field must be available too. If it is
    // not, the first stays in the feed and a later call starts over.
    if (f[0].flags & FMT_FRAME_FIELD_FIRST) {
        r = peek(in, 0, 1, &f[1]);
        if (r != 0) return r < 0 ? -1 : FMT_RES_NOTHING;
        pieces = 2;
    }
    // Picture types 1 and 5 count as key frames; in a thumbnail movie every picture does.
    const bool key = thm || f[0].pic_type == 1 || f[0].pic_type == 5;
    const UW frames = in.count[IX_VIDEO];
    UW bytes = 0;
    for (int i = 0; i < pieces; i++) bytes += padded(f[i].size);
    // The regular ends of a file fall just before a key frame, so the next file can start with it.
    // The first frame is exempt, so reaching a limit cannot leave a file without video.
    if (key && frames > 0) {
        if (frames >= in.est_frames) return FMT_RES_FRAME_LIMIT;
        // The margin of 256 MiB makes the file end at a convenient key frame well before the hard
        // limit tested further down.
        if (near_4g(in, bytes, 256u << 20)) return FMT_RES_SIZE_LIMIT;
        const UW limit = fmt_mc_u32(in.m, FMT_MV_AVI_SIZE_KB);
        if (limit && in.pos / 1024 >= limit) return FMT_RES_SIZE_LIMIT;
        // The extension also begins at a key frame and is started once at most, as soon as the
        // media passes ext_mb megabytes.
        if (!in.ext && mod.ext_mb != 0xffffffffu && in.pos > uint64_t(mod.ext_mb) << 20 && start_extension(in) < 0)
            return write_error(in);
    }
    // The regions hold one GOP beyond the estimate; a GOP longer than that ends the file here.
    if (frames >= in.cap_frames || (in.priv && !room(in, IX_PTS)) || (key && in.priv && !room(in, IX_KFRM)))
        return FMT_RES_FRAME_LIMIT;
    if (near_4g(in, bytes, 0)) return FMT_RES_SIZE_LIMIT;
    // The first frame that passes the limits sets the zero of the movie's time; the time stamps
    // below are relative to it.
    if (!in.have_first) in.first_dts = f[0].dts, in.have_first = 1;
    const fmt_media_ctx *m = in.m;
    if (in.priv) {
        const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
        // A thumbnail movie's pictures follow one another at the movie's rate, whatever the
        // encoder's time stamps between them.
        const uint64_t rel = thm ? uint64_t(frames) * (in.dur_fx >> 24) : (f[0].dts - in.first_dts) * scale / 90000;
        const UW step = UW(in.dur_fx >> 24) + ((in.dur_fx & 0xffffff) ? 1 : 0);
        UB e[4];
        // The entry is the frame's relative time plus one frame duration, big-endian. At scale
        // 30000 with duration 1001, a frame 3003 clock units after the first gives 1001 + 1001 =
        // 2002.
        wr_be32(e, UW(rel + step));
        if (add_entry(in, IX_PTS, e) < 0) return index_error(in, "fmt_avimux_process(): Detect index write error.");
    }
    const uint64_t at = in.pos;
    UW size = 0;
    if (write_chunk(in, fcc("00dc"), f, pieces, &size) < 0) return write_error(in);
    for (int i = 0; i < pieces; i++) in.feed->release(in.feed->user, 0);
    // Bit 31 of the size marks a frame that is not a key frame; size itself stays clean for the
    // maximum below.
    if (add_ix(in, IX_VIDEO, at, size | (key ? 0 : 0x80000000u)) < 0)
        return index_error(in, "fmt_avimux_process(): Detect index write error.");
    if (key && in.priv) {
        UB e[4];
        // add_ix has already raised the count, so frame numbers in this table start at 1. cut
        // relies on that when comparing them with the number of frames kept.
        wr_be32(e, in.count[IX_VIDEO]);
        if (add_entry(in, IX_KFRM, e) < 0) return index_error(in, "fmt_avimux_process(): Detect index write error.");
    }
    if (size > in.max_chunk[0]) in.max_chunk[0] = size;
    fmt_mc_set_u32(in.m, FMT_MV_FRAMES, in.count[IX_VIDEO]);
    if (thm) {
        const uint16_t left = fmt_mc_u16(in.m, FMT_MV_AVI_THM_LEFT);
        fmt_mc_set_u16(in.m, FMT_MV_AVI_THM_LEFT, left ? uint16_t(left - 1) : 0);
        // This picture was the last one wanted: the video track ends without waiting for an end
        // mark from the feed.
        if (left <= 1) {
            log_printf_module(pm, 1, COLOR_NONE, "fmt_avimux_process(): movie thm reaches number. Send EOS.");
            in.ended[0] = 1;
        }
    }
    return 1;
}

// Writes the track that is furthest behind, again and again, which interleaves the tracks by time.
// It returns once `count` video frames are written, or earlier with the negative result of a
// track.
int mux_process(fmt_ctx *c, uint32_t mode, uint32_t count, uint32_t)
{
    instance *in = of(c);
    if (!in) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    if (mode != FMT_OP_FORWARD) return fail(MW_FMT_ERR_MODE, "fmt_avimux_process(): mode != FMT_OP_FORWARD");
    UW written = 0;
    for (;;) {
        UW t = 0;
        uint64_t best = clock_of(*in, 0);
        for (UW k = 1; k < tracks(*in); k++) {
            const uint64_t ck = clock_of(*in, k);
            // Strictly smaller, so at equal times the lower track wins and video comes first.
            if (ck < best) best = ck, t = k;
        }
        if (best == ENDED) return FMT_RES_EOS;
        const int r = t == 0 ? mux_video(*in) : mux_other(*in, t);
        if (r < 0) return r;
        // Only video frames count towards `count`; audio and misc chunks that fall due in between
        // are written along the way. Without video the loop runs until a track returns a negative
        // result or all have ended.
        if (r == 1 && ++written >= count) return int(written);
    }
}

// ---- the cut at close ----
// The chunk position (from the first media chunk) of index entry i; -1 on a read error.
int64_t entry_pos(instance &in, int kind, UW i)
{
    UB e[8];
    // Reads from the index store, not from RAM, so the kind must have been flushed before.
    if (region_read(in, kind, i * 8, 8, e) < 0) return -1;
    return int64_t(rd_le32(e)) - 12;
}
// Entries of an interleaved track whose chunks lie at or after the cut position are dropped.
int cut_track(instance &in, int kind, uint64_t at)
{
    UW n = in.count[kind];
    // Walks back from the last entry, as positions grow with the entry number. A read error ends
    // the loop too; the next line reads the entry again to tell the two cases apart.
    for (int64_t p; n > 0 && (p = entry_pos(in, kind, n - 1)) >= 0 && uint64_t(p) >= at;) n--;
    if (n > 0 && entry_pos(in, kind, n - 1) < 0) return -1;
    const UW old = in.count[kind];
    in.count[kind] = n;
    return int(old);
}

// Drops the last C + R video frames (C: the frames of the cut time plus M, in whole GOP steps of
// M; R: the frames of an unfinished step) with the sound and misc samples recorded after them;
// 1 and the position of the first dropped chunk when something was cut.
int cut(instance &in, uint64_t *at)
{
    fmt_media_ctx *m = in.m;
    const UW t = mod.cut_ms, scale = fmt_mc_u32(m, FMT_MV_SCALE), dur = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    if (!t || !*fmt_mc_at(m, FMT_MV_AVI_CUT_OK) || !in.has_video || !dur) return 0;
    const UW gm = fmt_mc_u16(m, FMT_MV_GOP_M) ? fmt_mc_u16(m, FMT_MV_GOP_M) : 1;
    // For a cut of 1000 ms at 30000 / 1001 this is 29 frames, and half a second is 14.
    const UW in_t = UW(uint64_t(t) * scale / (uint64_t(dur) * 1000)), half = UW(500ull * scale / (uint64_t(dur) * 1000));
    // Continuing with M = 3 and 100 frames recorded: c = 32 / 3 * 3 = 30 and r = 1, so 69 frames
    // are kept, a whole number of steps.
    const UW c = (in_t + gm) / gm * gm, r = in.count[IX_VIDEO] % gm, frames = in.count[IX_VIDEO];
    // Does not cut unless more than half a second of video would remain.
    if (frames <= c + r + half) return 0;
    const UW keep = frames - (c + r);
    // Entries count from 0, so entry `keep` is the first frame dropped, and its position is where
    // the file's useful data ends.
    const int64_t p = entry_pos(in, IX_VIDEO, keep);
    if (p < 0) return fail(MW_FMT_ERR_INDEX, "fmt_avimux_close(): detect index read error.");
    // The JUNK that hides the dropped data must not swallow the extension's headers.
    if (in.ext && uint64_t(p) <= in.ext_pos) return 0;
    log_printf_module(pm, 1, COLOR_NONE, "==>Cut last %d msec, vcfno %d -> %d", int(t), int(frames), int(keep));
    in.count[IX_VIDEO] = keep;
    // The time stamp table has one entry for each video frame and must keep the same count.
    if (in.priv) in.count[IX_PTS] = keep;
    const int a = cut_track(in, IX_AUDIO, uint64_t(p));
    if (a < 0) return fail(MW_FMT_ERR_INDEX, "fmt_avimux_close(): detect index read error.");
    log_printf_module(pm, 1, COLOR_NONE, "==>Cut last %d msec, acfno %d -> %d", int(t), a, int(in.count[IX_AUDIO]));
    if (in.priv) {
        UW k = in.count[IX_KFRM];
        UB e[4] = {};
        // Drops the key frames whose number, counted from 1, lies beyond the frames kept. The
        // first key frame stays in any case.
        while (k > 1) {
            if (region_read(in, IX_KFRM, 4 * (k - 1), 4, e) < 0)
                return fail(MW_FMT_ERR_INDEX, "fmt_avimux_close(): detect index read error.");
            if ((UW(e[0]) << 24 | UW(e[1]) << 16 | UW(e[2]) << 8 | e[3]) <= keep) break;
            k--;
        }
        if (in.count[IX_KFRM] == 1)
            log_printf_module(pm, 1, COLOR_NONE, "==>Cut last %d msec, Only one key frame, kcfno %d == 1", int(t), 1);
        else
            log_printf_module(pm, 1, COLOR_NONE, "==>Cut last %d msec, kcfno %d -> %d, key frm %d", int(t),
                              int(in.count[IX_KFRM]), int(k), int(keep));
        in.count[IX_KFRM] = k;
    }
    for (UW i = 0; i < in.misc; i++) {
        const int n = cut_track(in, IX_MISC0 + int(i), uint64_t(p));
        if (n < 0) return fail(MW_FMT_ERR_INDEX, "fmt_avimux_close(): detect index read error.");
        log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, mcfno[%d] %d -> %d", int(t), int(i), n,
                          int(in.count[IX_MISC0 + i]));
    }
    *at = uint64_t(p);
    return 1;
}

// Sound and misc samples that begin after the last video frame has ended are left out of the
// index (their chunks stay, unindexed), so that no track outlasts the video.
void discard_beyond_video(instance &in)
{
    const fmt_media_ctx *m = in.m;
    const UW scale = fmt_mc_u32(m, FMT_MV_SCALE);
    if (!in.has_video || !scale) return;
    const uint64_t vend = uint64_t(in.count[IX_VIDEO]) * fmt_mc_u32(m, FMT_MV_FRAME_DUR);   // video ticks
    const uint64_t per_a = uint64_t(fmt_mc_u16(m, FMT_MV_AUDIO_SPF)) * scale, rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    if (in.has_audio && per_a && rate) {
        // Rounded up, so a frame that begins before the end of the video is kept. 300 video frames
        // of 1001 ticks at scale 30000 last 10.01 s; at 48000 with 1024 samples a frame that is
        // 469.2, so 470 audio frames remain.
        const uint64_t keep = (vend * rate + per_a - 1) / per_a;   // frames that start before vend
        if (in.count[IX_AUDIO] > keep) {
            log_printf_module(pm, 1, COLOR_NONE, "Discard audio frame from %u to %u", unsigned(keep), unsigned(in.count[IX_AUDIO]));
            in.count[IX_AUDIO] = UW(keep);
        }
    }
    for (UW i = 0; i < in.misc; i++) {
        const uint64_t tps = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 4);
        // The same rounding in video ticks; a track without a spacing keeps all its samples.
        const uint64_t keep = tps ? (vend + tps - 1) / tps : in.count[IX_MISC0 + i];
        if (in.count[IX_MISC0 + i] > keep) {
            log_printf_module(pm, 1, COLOR_NONE, "Discard Misc frame from %u to %u", unsigned(keep),
                              unsigned(in.count[IX_MISC0 + i]));
            in.count[IX_MISC0 + i] = UW(keep);
            // The movie description holds its own sample count, which has to follow the index.
            fmt_mc_set_u32(in.m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8, UW(keep));
        }
    }
}

// A JUNK chunk header at the first dropped frame that hides the data up to `data_end`.
int cut_junk(instance &in, uint64_t junk, uint64_t data_end)
{
    // The length leaves out the chunk's own 8-byte header: from 1000 to an end at 5000 it is 3992.
    // The dropped chunks stay in place, and a reader skips them as one.
    return in.io->seek(in.h, int64_t(junk), 0) < 0 || fmt_put_be32(in.io, in.h, fcc("JUNK")) < 0 ||
                   fmt_put_le32(in.io, in.h, UW(data_end - junk - 8)) < 0
               ? -1
               : 0;
}

// ---- close ----
int close_instance(instance &in)
{
    log_printf_module(pm, 1, COLOR_NONE, "==>closing avi..");
    if (!in.ended[0] || !in.ended[1]) return fail(MW_FMT_ERR_NOT_ENDED, nullptr);
    // The remaining entries must reach the store first, because the cut reads positions back from
    // it.
    for (int k = 0; k < IX_KINDS; k++)
        if (flush(in, k) < 0) return fail(MW_FMT_ERR_INDEX, "fmt_avimux_close(): Detect index write error");
    uint64_t cut_at = 0;
    const int was_cut = cut(in, &cut_at);
    if (was_cut < 0) return -1;
    // Comes after the cut, as it measures the other tracks against the number of video frames that
    // remain.
    discard_beyond_video(in);
    const int64_t len = in.io->getlen(in.h);
    const UW head = fixed_header_len(in) + private_len(in) + in.reserve;
    ff_stat st{};
    // Also asks for the file by name, so a card taken out is noticed before the header is
    // attempted.
    if (len < 0 || ff_fstat(in.m->name, &st) != 0) return fail(MW_FMT_ERR_CLOSE, "AVIMUX: File didn't exist. Card removed.");
    if (!in.aligned) {
        // The media starts right after the header area written at open, so positions in the index
        // are shifted by its length to give file offsets.
        const uint64_t head = plain_header_len(in);
        if (write_plain(in, uint64_t(len)) < 0 ||
            (was_cut && cut_junk(in, head + cut_at, uint64_t(len)) < 0))
            return fail(MW_FMT_ERR_CLOSE, "fmt_avimux_close(): Detect write error");
        return 0;
    }
    const int cs = fs_get_cluster_size(in.m->name[0]);
    if (cs <= 0) return fail(MW_FMT_ERR_CLOSE, "fmt_avimux_close(): Detect write error");
    // The header area must fill whole clusters to be inserted without moving data: 40009 bytes
    // with clusters of 32768 become 65536, two clusters.
    const UW total = round_up(head + 9, UW(cs));
    UW arg[2] = {0, total / UW(cs)};
    // The arguments are the position, 0 for the head of the file, and the number of clusters. The
    // answer is the number inserted; anything but the full number ends the close before a header
    // is written over media data.
    const int got = in.io->func(MW_STREAM_INSERT_CLUSTERS, UW(reinterpret_cast<uintptr_t>(in.h)),
                                UW(reinterpret_cast<uintptr_t>(arg)));
    if (got != int(arg[1])) {
        log_printf_module(pm, 1, COLOR_NONE, "ERROR cluster=%d er=%d free=%d %d", int(arg[1]), got, int(ff_get_errnum()),
                          int(fs_get_free_space_kb(in.m->name[0])));
        return fail(MW_FMT_ERR_CLOSE, nullptr);
    }
    // The insertion has pushed the media back by `total`, so the end of the file and the position
    // of the cut move by the same amount.
    const uint64_t file_len = uint64_t(total) + uint64_t(len);
    if (write_header(in, total, file_len) < 0) return fail(MW_FMT_ERR_CLOSE, "fmt_avimux_close(): Detect write error");
    if (was_cut && cut_junk(in, total + cut_at, file_len) < 0)
        return fail(MW_FMT_ERR_CLOSE, "fmt_avimux_close(): Detect write error");
    return 0;
}

int mux_close(fmt_ctx *c)
{
    instance *in = of(c);
    if (!in) return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    SYSTIM t0{}, t1{};
    get_tim(&t0);
    // Whatever the result, the instance is released and the context detached below, so a failed
    // close cannot be tried again.
    const int r = close_instance(*in);
    get_tim(&t1);
    if (r == 0) log_printf_module(pm, 1, COLOR_NONE, "AVI muxer takes %d ms to close the AVI file", int(t1.ltime - t0.ltime));
    // Under the mutex, so that mux_open does not find the slot free while it is still being
    // cleared.
    if (loc_mtx(mod.mtx) == E_OK) {
        release_instance(*in);
        unl_mtx(mod.mtx);
    }
    c->instance = nullptr;
    return r;
}

}  // namespace

// Gives access to the one set of settings that mux_set and the user data commands change; it is a
// reference, not a copy.
settings &module_settings() { return sets; }

int region_read(instance &in, int kind, UW off, UW n, void *dst)
{
    // Offsets are relative to the kind's region, and a read reaching past its end is refused
    // instead of returning the next kind's entries.
    if (off + n > in.reg[kind].len) return -1;
    return in.ixo->read(in.ix, in.reg[kind].start + off, n, dst);
}

}  // namespace avi

extern "C" const fmt_module_ops fmt_avimux_ops = {
    .init = avi::mux_init,
    .lock = avi::nothing,
    .unlock = avi::nothing,
    .set = avi::mux_set,
    .get = avi::mux_get,
    .func = avi::mux_func,
    .info = avi::mux_info,
    .open = avi::mux_open,
    .close = avi::mux_close,
    .process = avi::mux_process,
};
