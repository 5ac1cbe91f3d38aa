// The edits without holding a file's tables: a source's movie box is read without its sample
// tables, which stay in the file and are read in order through a 48 KB work buffer when the cuts
// are searched and when the outputs' tables are made; the outputs' tables go to a temporary
// index entry through a second 48 KB buffer and are read back from it when their movie boxes
// are written. The memory an edit takes is the same for a minute and for an hour.
#include <string.h>

#include <initializer_list>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "isoedit_int.h"

namespace isoe {

namespace {

// The casts to UB keep a char of 0x80 or more from spreading its sign into the higher bytes.
// "trak" gives 0x7472616b, the value rd_be32 reads from a box header, and being constexpr it can
// stand in case labels.
constexpr UW fcc(const char *s) { return UW(UB(s[0])) << 24 | UW(UB(s[1])) << 16 | UW(UB(s[2])) << 8 | UB(s[3]); }
constexpr UW SKELETON_MAX = 1u << 20;   // the movie box without its tables
constexpr UW SLICES = 6;                // readers or section writers sharing one work buffer
// Rounded down to a multiple of 16, so a full slice holds whole 4-byte and 8-byte entries. With a
// 48 KB buffer it is 49152 / 6 = 8192 bytes.
constexpr UW SLICE = WORK_BYTES / SLICES / 16 * 16;

// Returns -1 so that a caller can log and fail in one statement.
int bad(const char *name, const char *what)
{
    log_printf_module(pm, 1, COLOR_NONE, "isoedit: %s: %s", name, what);
    return -1;
}

// ---- reading the file ---------------------------------------------------------------------
bool read_at(const source &s, uint64_t pos, UW n, void *out)
{
    // A short read counts as a failure, and so does a source whose handle is gone, as after
    // done_reading.
    return s.h && s.io->seek(s.h, int64_t(pos), 0) >= 0 && s.io->read(s.h, n, out) == int(n);
}

// One table's entries, read in order through a slice of a work buffer.
struct entry_rd {
    const source *s = nullptr;
    // File positions: the next byte to fetch and the end of the table. The bytes in buf from pos
    // up to have are fetched but not yet handed out.
    uint64_t at = 0, end = 0;
    UB *buf = nullptr;
    UW have = 0, pos = 0, room = SLICE;

    // `bytes`: how much of the work buffer from `slice` on is this reader's.
    void init(const source &src, const table_at &t, UB *slice, UW bytes = SLICE)
    {
        s = &src, at = t.at, end = t.end, buf = slice, have = pos = 0, room = bytes;
    }
    bool get(UB *e, UW n)
    {
        // When the next entry is not whole in the buffer, its first bytes move to the front and
        // the rest of the room is refilled. With 12-byte entries in 8192 bytes, 682 entries use
        // 8184; the 8 bytes left over move down and up to 8184 more are read behind them.
        if (pos + n > have) {
            const UW left = have - pos;
            memmove(buf, buf + pos, left);
            have = left, pos = 0;
            UW want = room - have;
            // Never reads past the table, so an entry asked for beyond its end fails at the check
            // of n below instead of returning bytes of the next box.
            if (want > end - at) want = UW(end - at);
            if (want && !read_at(*s, at, want, buf + have)) return false;
            have += want, at += want;
            if (n > have) return false;
        }
        memcpy(e, buf + pos, n);
        pos += n;
        return true;
    }
    bool u32(UW *v)
    {
        UB e[4];
        if (!get(e, 4)) return false;
        *v = rd_be32(e);
        return true;
    }
};

// A track's samples one after the other: sizes, chunks, decoding deltas, composition offsets,
// sync samples and dependency bytes read side by side.
struct cursor {
    const track *t = nullptr;
    entry_rd sz, co, sc, ts, ct, ss, dp;
    UW i = 0;
    // The stsc run in force is per; next_first and next_per are the run after it, read ahead. A
    // next_first of ~0u means that no run follows.
    UW chunk = 0, in_chunk = 0, per = 0, next_first = ~0u, stsc_left = 0, next_per = 0;
    uint64_t at = 0;
    // What is left of the current stts run, its delta, and the runs still unread; c_left, c and
    // c_runs do the same for ctts.
    UW d_left = 0, d = 0, d_runs = 0;
    UW c_left = 0, c_runs = 0;
    int32_t c = 0;
    UW next_sync = 0, sync_left = 0;

    // Reads one stsc run ahead. Running out of runs is a success, and the last run then holds for
    // all the chunks that remain. A run may not start before chunk 1, before the run ahead of it,
    // or more than one past the last chunk.
    bool stsc_next()
    {
        if (!stsc_left) return next_first = ~0u, true;
        UB e[12];
        if (!sc.get(e, 12)) return false;
        stsc_left--;
        const UW first = rd_be32(e);
        if (first < 1 || (next_first != ~0u && first < next_first) || first > t->tb[TB_STCO].count + 1) return false;
        next_first = first, next_per = rd_be32(e + 4);
        return true;
    }
    // Needs table_counts to have run, since it takes the positions behind the table headers and
    // the entry counts from there. All slices lie in the work's b1, so one cursor at a time can be
    // open on a work, and a callback of the walk must leave b1 alone.
    bool open(const source &s, const track &tr)
    {
        t = &tr;
        UB *b = s.wk->b1;
        sz.init(s, tr.tb[TB_STSZ], b), co.init(s, tr.tb[TB_STCO], b + SLICE), sc.init(s, tr.tb[TB_STSC], b + 2 * SLICE);
        ts.init(s, tr.tb[TB_STTS], b + 3 * SLICE), ct.init(s, tr.tb[TB_CTTS], b + 4 * SLICE);
        // sync samples and dependency bytes share the last slice's halves
        ss.init(s, tr.tb[TB_STSS], b + 5 * SLICE, SLICE / 2);
        dp.init(s, tr.tb[TB_SDTP], b + 5 * SLICE + SLICE / 2, SLICE / 2);
        ss.end = tr.tb[TB_STSS].end, dp.end = tr.tb[TB_SDTP].end;
        stsc_left = tr.tb[TB_STSC].count, d_runs = tr.tb[TB_STTS].count, c_runs = tr.tb[TB_CTTS].count;
        sync_left = tr.tb[TB_STSS].count;
        // The first run must start at chunk 1, or the chunks before it would have no sample count.
        // An empty stsc fails here too.
        return stsc_next() && next_first == 1;
    }
    bool next(sample &x)
    {
        if (i >= t->n) return false;
        // A loop and not a test, because a run may give its chunks 0 samples; such chunks are
        // passed over.
        while (in_chunk == 0) {
            if (chunk >= t->tb[TB_STCO].count) return false;   // fewer chunked samples than sizes
            chunk++;
            // Takes over each run that starts at or before this chunk; of two runs with the same
            // first chunk the later one wins. With runs (1, 3) and (3, 2), chunks 1 and 2 hold 3
            // samples each and chunks from 3 on hold 2.
            while (next_first != ~0u && chunk >= next_first) {
                per = next_per;
                if (!stsc_next()) return false;
            }
            UB e[8];
            if (!co.get(e, t->co64 ? 8 : 4)) return false;
            at = t->co64 ? uint64_t(rd_be32(e)) << 32 | rd_be32(e + 4) : rd_be32(e);
            in_chunk = per;
        }
        x.size = t->fixed_size;
        if (!t->fixed_size && !sz.u32(&x.size)) return false;
        x.off = at;
        // Samples of a chunk lie back to back, so the next one starts where this one ends, until a
        // new chunk sets the position again.
        at += x.size;
        in_chunk--;
        // Runs of 0 samples are skipped. Once the runs are used up, d keeps its value and the
        // remaining samples get the last delta.
        while (d_left == 0 && d_runs) {
            UB e[8];
            if (!ts.get(e, 8)) return false;
            d_runs--, d_left = rd_be32(e), d = rd_be32(e + 4);
        }
        if (d_left) d_left--;
        x.dur = d;
        x.cto = 0;
        while (c_left == 0 && c_runs) {
            UB e[8];
            if (!ct.get(e, 8)) return false;
            c_runs--, c_left = rd_be32(e), c = int32_t(rd_be32(e + 4));
        }
        // Unlike the delta, the offset does not carry on: samples after the last ctts run get 0.
        if (c_left) c_left--, x.cto = c;
        if (t->tb[TB_STSS].has) {
            // stss numbers samples from 1 while i counts from 0, hence i + 1. Sample i = 29 is a
            // sync sample when the table lists 30; numbers already passed are skipped.
            while (sync_left && next_sync < i + 1) {
                if (!ss.u32(&next_sync)) return false;
                sync_left--;
            }
            x.sync = next_sync == i + 1;
        } else {
            // A track without an stss box has sync samples only; one with an empty stss has none.
            x.sync = true;
        }
        x.dep = 0;
        // An sdtp shorter than the track is accepted, and the samples beyond it get 0.
        if (t->tb[TB_SDTP].has && i < t->tb[TB_SDTP].count && !dp.get(&x.dep, 1)) return false;
        i++;
        return true;
    }
};

// ---- the movie box without its tables -----------------------------------------------------
struct skel {
    // Used twice with the same walk: with out null it adds up the length, with out set it fills a
    // buffer of that length. Both passes also note in s.tr where the tables lie. Once ok is false
    // nothing more is written.
    source &s;
    UB *out;   // null: only count
    UW len = 0;
    int trak = -1;
    bool ok = true;

    void put(const void *p, UW n)
    {
        // The sum is taken in 64 bits so that it cannot wrap below the limit.
        if (len + uint64_t(n) > SKELETON_MAX) ok = false;
        if (!ok) return;
        if (out) memcpy(out + len, p, n);
        len += n;
    }
    void copy(uint64_t pos, uint64_t n)
    {
        if (len + n > SKELETON_MAX) ok = false;
        if (!ok) return;
        // The counting pass skips this read, so it fetches only box headers from the file.
        if (out && !read_at(s, pos, UW(n), out + len)) ok = false;
        len += UW(n);
    }
    static int table_of(UW type)
    {
        switch (type) {
        case fcc("stsz"): return TB_STSZ;
        // Both kinds of chunk offsets share one slot; co64 in the track tells them apart.
        case fcc("stco"): case fcc("co64"): return TB_STCO;
        case fcc("stsc"): return TB_STSC;
        case fcc("stts"): return TB_STTS;
        case fcc("ctts"): return TB_CTTS;
        case fcc("stss"): return TB_STSS;
        case fcc("sdtp"): return TB_SDTP;
        default: return -1;
        }
    }
    // The boxes in [pos, end) at `level` (0 the movie box's children); the containers the
    // tracks' tables lie in are entered, every other box is copied whole. The levels are fixed,
    // so the depth is bounded whatever the file nests.
    void boxes(uint64_t pos, uint64_t end, UW level)
    {
        static const UW path[4] = {fcc("trak"), fcc("mdia"), fcc("minf"), fcc("stbl")};
        while (ok && pos + 8 <= end) {
            UB hd[16];
            // Asks for 16 bytes where they fit, so that a 64-bit size is already there; a small
            // box at the end of its parent has only its 8.
            const UW want = pos + 16 <= end ? 16 : 8;
            if (!read_at(s, pos, want, hd)) return void(ok = false);
            uint64_t size = rd_be32(hd), body = 8;
            const UW type = rd_be32(hd + 4);
            if (size == 1) {
                if (want < 16) return void(ok = false);
                size = uint64_t(rd_be32(hd + 8)) << 32 | rd_be32(hd + 12), body = 16;
            } else if (size == 0) {
                // A size of 0 means that the box reaches to the end of what encloses it.
                size = end - pos;
            }
            if (size < body || size > end - pos) return;   // the rest is not a box: left out
            if (level == 4) {
                // Inside stbl only stsd is copied. Known tables are noted by position, and the
                // first of a kind counts; the rest is left out of the copy. Tables of tracks past
                // TRACKS are not noted, and lean_tracks refuses such a file later.
                const int tb = table_of(type);
                if (type == fcc("stsd")) copy(pos, size);
                else if (tb >= 0 && trak >= 0 && trak < int(TRACKS) && !s.tr[trak].tb[tb].has) {
                    table_at &t = s.tr[trak].tb[tb];
                    t.has = true, t.at = pos + body, t.end = pos + size;
                    if (type == fcc("co64")) s.tr[trak].co64 = true;
                }
            } else if (level < 4 && type == path[level]) {
                if (level == 0) trak++;
                // The header goes out with size 0 and gets its size after the children, because
                // the tables left out make the container shorter than in the file. It takes 8
                // bytes even where the file used 16.
                const UW at = len;
                UB h[8] = {};
                wr_be32(h + 4, type);
                put(h, 8);
                boxes(pos + body, pos + size, level + 1);
                if (out && ok) wr_be32(out + at, len - at);
            } else {
                copy(pos, size);
            }
            pos += size;
        }
    }
};

// Turns each noted box body into a table: at is moved past the header to the first entry and count
// is set. It must run once per load and before any cursor is opened on the track.
int table_counts(source &s, track &t)
{
    const char *name = s.name;
    for (int i = 0; i < TB_COUNT; i++)
        if (t.tb[i].has && t.tb[i].end - t.tb[i].at < (i == TB_SDTP ? 4u : 8u)) return bad(name, "a short sample table");
    if (!t.tb[TB_STSZ].has || !t.tb[TB_STCO].has || !t.tb[TB_STSC].has || !t.tb[TB_STTS].has)
        return bad(name, "a sample table is missing");
    UB e[12];
    table_at &z = t.tb[TB_STSZ];
    if (z.end - z.at < 12 || !read_at(s, z.at, 12, e)) return bad(name, "short stsz");
    // stsz has a 12-byte header with the common size and the sample count. A common size other
    // than 0 means that no entries follow, so the length is checked only without one.
    t.fixed_size = rd_be32(e + 4), t.n = rd_be32(e + 8), z.at += 12, z.count = t.n;
    if (!t.fixed_size && (z.end - z.at) / 4 < t.n) return bad(name, "stsz beyond its box");
    // Entry sizes, indexed by the TB_ numbers; the zeros belong to the tables handled apart from
    // the loop.
    static const UW es[TB_COUNT] = {0, 4, 12, 8, 8, 4, 0};
    for (int i : {int(TB_STCO), int(TB_STSC), int(TB_STTS), int(TB_CTTS), int(TB_STSS)}) {
        table_at &x = t.tb[i];
        if (!x.has) continue;
        if (!read_at(s, x.at, 8, e)) return bad(name, "a sample table unreadable");
        if (i == TB_CTTS) t.ctts_v1 = e[0];
        x.count = rd_be32(e + 4), x.at += 8;
        const UW size = i == TB_STCO && t.co64 ? 8 : es[i];
        // Divides the room instead of multiplying the count, which could overflow. A co64 body of
        // 24 bytes has 16 left after its header, room for 2 entries; a count of 3 is refused.
        if ((x.end - x.at) / size < x.count) return bad(name, "a sample table beyond its box");
    }
    if (t.tb[TB_SDTP].has) {
        table_at &x = t.tb[TB_SDTP];
        // sdtp carries no count; it has one byte per sample, so the length after the 4 header
        // bytes is the count.
        x.at += 4, x.count = UW(x.end - x.at);
    }
    return 0;
}

// Every sample checked against the file and the one before it; the track's duration and the
// few values the demuxer's check of a foreign file needs.
struct check {
    source *s;
    track *t;
    // End of the sample before, and why the walk was stopped: 1 past the file's end, 2 out of
    // order, 0 when the tables themselves could not be read.
    uint64_t last_end;
    int bad_at;
};
int check_sample(void *u, UW i, const sample &x)
{
    check &c = *static_cast<check *>(u);
    if (x.off + x.size > c.s->fsize) return c.bad_at = 1, -1;
    // Gaps between samples are allowed, overlaps and steps back are not. count_before depends on
    // this order when it stops at the first sample past its position.
    if (i && x.off < c.last_end) return c.bad_at = 2, -1;
    if (i == 0) c.t->first_off = x.off, c.t->first_dur = x.dur;
    // Keeps the indexes of the first two sync samples, and only for a track with an stss box.
    if (x.sync && c.t->has_sync && c.t->sync_seen < 2) c.t->sync_at[c.t->sync_seen++] = i;
    c.t->media_dur += x.dur;
    c.t->last_dur = x.dur, c.t->last_size = x.size;
    c.last_end = x.off + x.size;
    return 0;
}

// ---- the temporary index's sections ---------------------------------------------------------
// A section's room: its length rounded up to 2 KB, one block more when it is a multiple already.
UW section_room(uint64_t bytes) { return UW((bytes + 2048) & ~uint64_t(2047)); }

// Gathers small entries in a slice and writes it out when the next entry does not fit. put reports
// nothing: a failed write clears ok, which the owner checks after the final flush.
struct sec_wr {
    work *w = nullptr;
    UW at = 0;
    UB *buf = nullptr;
    UW fill = 0;
    bool ok = true;
    void init(work &wk, UW base, UB *slice) { w = &wk, at = base, buf = slice, fill = 0, ok = true; }
    void flush()
    {
        if (ok && fill && w->ixo->write(w->ix, at, fill, buf) < 0) ok = false;
        at += fill, fill = 0;
    }
    void put(const UB *e, UW n)
    {
        if (fill + n > SLICE) flush();
        memcpy(buf + fill, e, n);
        fill += n;
    }
    void put_word(UW v)
    {
        UB e[4];
        wr_be32(e, v);
        put(e, 4);
    }
    // put_word: big-endian, as the box tables are; host32: the index entry's own host order.
    void host32(UW v) { put(reinterpret_cast<const UB *>(&v), 4); }
};

// Hands out the next free stretch of the index. It only ever clears *ok, so several calls can
// share one flag that is checked at the end.
UW take_room(work &w, uint64_t bytes, bool *ok)
{
    const UW at = w.ix_used, room = section_room(bytes);
    if (uint64_t(at) + room > w.ix_cap) *ok = false;
    w.ix_used += room;
    return at;
}

// One part's sections being filled; every output track keeps all of them (a sample without a
// composition offset, a sync flag or a dependency byte gets 0, sync and 0), and the track's boxes
// are the ones some piece's source had.
struct filler {
    out_track *o;
    part *p;
    sec_wr size, off, dur, cto, key, dep;
    UW first, end;
    bool ok = true;

    void put(const sample &x)
    {
        out_track &t = *o;
        // the positions with the piece's move (the head's comes later: the "mdat" box's size
        // bounds them)
        if (x.off > 0xffffffffull || int64_t(x.off) + p->delta > 0xffffffffll) ok = false;
        size.put_word(x.size), off.host32(UW(x.off)), dur.put_word(x.dur), cto.put_word(UW(x.cto));
        // Sync samples are numbered from 1 over the whole output track, not within the part, so
        // numbering runs on across pieces.
        if (x.sync) key.put_word(t.n + 1), p->keys++, t.keys++;
        dep.put(&x.dep, 1);
        // Runs are counted across part borders as well. Durations 10, 10, 20 make 2 runs, and a
        // following part that starts with 20 adds none.
        if (!t.n || x.dur != t.last_dur) t.stts_runs++;
        if (!t.n || x.cto != t.last_cto) t.ctts_runs++;
        t.media_dur += x.dur;
        // The values before the last sample are kept so that drop_last can tell whether that
        // sample had opened a run.
        t.prev_dur = t.last_dur, t.prev_cto = t.last_cto;
        t.last_dur = x.dur, t.last_cto = x.cto, t.last_sync = x.sync;
        t.n++, p->n++;
    }
};
int fill_sample(void *u, UW i, const sample &x)
{
    filler &f = *static_cast<filler *>(u);
    if (i >= f.end) return 1;
    f.put(x);
    // Returning 1 after the last wanted sample ends the walk there, so the rest of the source's
    // tables is not read.
    return !f.ok ? -1 : i + 1 >= f.end ? 1 : 0;
}

// A new part of track t (the list grown past its first PARTS).
part *new_part(out_track &t)
{
    // Growing moves the parts, so a pointer to one is good only until the next call for the same
    // track. If memory runs out, the list stays as it was.
    if (t.n_parts == t.cap_parts) {
        const UW cap = t.cap_parts * 2;
        part *n = static_cast<part *>(fw_malloc(cap * sizeof(part)));
        if (!n) return nullptr;
        memcpy(n, t.parts, t.n_parts * sizeof(part));
        // The first array is a member of the track itself and must not go to fw_free.
        if (t.parts != t.fixed) fw_free(t.parts);
        t.parts = n, t.cap_parts = cap;
    }
    part *p = &t.parts[t.n_parts++];
    *p = part{};
    return p;
}

// A work buffer from memory pool 2, or from pool 1 when pool 2 has no room (its free space
// after the start-up is well below 96 KB): the pool it came from in *pool.
UB *work_buffer(void **raw, ID *pool)
{
    // The aligned address is for use, while *raw and *pool are what the release needs, so all
    // three have to be kept.
    for (ID p : {mpl_get_id(MPL_IDX_NCACHED), mpl_get_id(MPL_IDX_CACHED)}) {
        void *a = nullptr;
        if (p && get_mpl_align_buf(&a, raw, WORK_BYTES, 32, p) == 0 && a) return *pool = p, static_cast<UB *>(a);
    }
    *raw = nullptr;
    return nullptr;
}

// The temporary index's two names (it moves from one to the other when it grows): the output's
// name with an extension no recording has, so the recorders' repair never takes it for theirs.
void index_name(char *out, const char *out_name, bool second) { side_name(out, out_name, second ? "EIY" : "EIX", 0); }

void index_drop(const idx_module_ops *ixo, idx_ctx *&ix, const char *name)
{
    // Does nothing for a null index and nulls the caller's pointer at the end, so dropping twice
    // does no harm.
    if (!ix) return;
    ixo->close(ix);
    ixo->func(MW_INDEX_CLEAN, UW(reinterpret_cast<uintptr_t>(name)), 0);
    VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(ix)));
    ix = nullptr;
}

// A temporary index of at least `bytes` named `name`; its capacity in *cap. 0 or -1.
int index_open(work &w, UW module, const char *name, UW bytes, idx_ctx **ix, UW *cap, const char *who)
{
    *ix = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, module, UW(reinterpret_cast<uintptr_t>(&w.ixo))) < 0 || !w.ixo ||
        VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(ix))) < 0 || !*ix) {
        *ix = nullptr;
        log_printf_module(pme, 1, COLOR_NONE, "%s: dmf_get_tmp_file() failed", who);
        return -1;
    }
    w.ixo->func(MW_INDEX_CLEAN, UW(reinterpret_cast<uintptr_t>(name)), 0);   // a stale one (an edit cut off)
    const int got = w.ixo->open(*ix, name, INT(bytes));
    // The index may come out larger than asked, and the caller gets that size as its capacity; a
    // smaller one is given back and counts as a failure.
    if (got < 0 || UW(got) < bytes) {
        log_printf_module(pme, 1, COLOR_NONE, "%s: idxfile_open failed", who);
        if (got >= 0) w.ixo->close(*ix);
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(*ix)));
        *ix = nullptr;
        return -1;
    }
    *cap = UW(got);
    return 0;
}

}  // namespace

// Takes both buffers or neither: if the second cannot be had, work_give returns the first.
int work_take(work &w, const char *who)
{
    w.b1 = work_buffer(&w.r1, &w.p1);
    w.b2 = w.b1 ? work_buffer(&w.r2, &w.p2) : nullptr;
    if (!w.b1 || !w.b2) {
        log_printf_module(pme, 1, COLOR_NONE, "%s: couldn't get mpl", who);
        work_give(w);
        return -1;
    }
    return 0;
}

void work_give(work &w)
{
    // Each resource is tested and cleared, so this also serves a work that was only partly set up.
    index_drop(w.ixo, w.ix, w.ix_name);
    if (w.r1 && rel_mpl_align_buf(w.r1, w.p1) != 0)
        log_printf_module(pme, 1, COLOR_NONE, "%s: release raw_buf_1 error", "iso_edit_release_mpl_idx");
    if (w.r2 && rel_mpl_align_buf(w.r2, w.p2) != 0)
        log_printf_module(pme, 1, COLOR_NONE, "%s: release raw_buf_2 error", "iso_edit_release_mpl_idx");
    w.r1 = w.r2 = nullptr, w.b1 = w.b2 = nullptr;
}

// Makes room for `bytes` more behind what is already used. append does not grow the index, so this
// has to be called first with the sum of piece_bytes. It uses b1 for copying and so cannot run
// during a walk.
int work_room(work &w, UW module, const char *out_name, uint64_t bytes, const char *who)
{
    const uint64_t need = uint64_t(w.ix_used) + bytes;
    if (w.ix && need <= w.ix_cap) return 0;
    // The index is opened with a signed 32-bit length.
    if (need > 0x7fffffffull) return bad(out_name, "the tables are too large");
    if (!w.ix) {
        char other[64];
        index_name(w.ix_name, out_name, false), index_name(other, out_name, true);
        w.ix_used = 0, w.module = module;
        if (index_open(w, module, w.ix_name, UW(need), &w.ix, &w.ix_cap, who) < 0) return -1;
        // An edit cut off after its index had grown may have left an entry under the other name.
        w.ixo->func(MW_INDEX_CLEAN, UW(reinterpret_cast<uintptr_t>(other)), 0);
        return 0;
    }
    // a larger index under the other name, what this one holds copied into it, this one dropped
    char name[64];
    // Picks the name not in use: .EIY when the present one is anything else, .EIX when it is .EIY.
    const bool second = strcmp(strrchr(w.ix_name, '.') ? strrchr(w.ix_name, '.') : "", ".EIY") != 0;
    index_name(name, out_name, second);
    idx_ctx *ix = nullptr;
    UW cap = 0;
    // Doubling keeps a series of small requests from copying the index each time. With 1000 KB
    // held, 900 used and 300 more wanted, need is 1200 KB and 2000 KB is tried first; if that
    // fails, 1200 is tried.
    const uint64_t twice = 2ull * w.ix_cap < 0x7fffffffull ? 2ull * w.ix_cap : need;
    if (index_open(w, w.module, name, UW(twice > need ? twice : need), &ix, &cap, who) < 0 &&
        (twice <= need || index_open(w, w.module, name, UW(need), &ix, &cap, who) < 0))
        return -1;
    // Everything keeps its offset in the copy, so section positions already stored in parts stay
    // valid.
    for (UW done = 0; done < w.ix_used;) {
        const UW n = w.ix_used - done < WORK_BYTES ? w.ix_used - done : WORK_BYTES;
        if (w.ixo->read(w.ix, done, n, w.b1) < 0 || w.ixo->write(ix, done, n, w.b1) < 0) {
            // Only the new index is dropped; the old one is still in place with its contents.
            index_drop(w.ixo, ix, name);
            return bad(out_name, "the temporary index cannot grow");
        }
        done += n;
    }
    // The old index is dropped under its old name, so ix_name may change only after this.
    index_drop(w.ixo, w.ix, w.ix_name);
    w.ix = ix, w.ix_cap = cap;
    strcpy(w.ix_name, name);
    return 0;
}

// Calls fn for the samples from `from` on, in order. fn returns 0 to go on, a positive value to
// stop with success and a negative one to fail. A track without samples gives 0 without a call.
int walk_samples(const source &s, UW t, UW from, int (*fn)(void *, UW, const sample &), void *u)
{
    cursor c;
    sample x;
    if (s.tr[t].n == 0) return 0;
    if (!c.open(s, s.tr[t])) return bad(s.name, "stsc out of order");
    for (UW i = 0; i < s.tr[t].n; i++) {
        if (!c.next(x)) return bad(s.name, "a sample table does not hold its samples");
        // The tables can only be read from their start, so the samples before `from` are decoded
        // and passed over.
        if (i < from) continue;
        const int r = fn(u, i, x);
        if (r) return r < 0 ? -1 : 0;
    }
    return 0;
}

static int lean_finish(source &s);

int load_lean(source &s, work &w, const stream_io_ops *io, const char *name)
{
    release(s);
    strncpy(s.name, name, sizeof s.name - 1);
    s.wk = &w, s.io = io;
    if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(&s.h))) < 0 || !s.h) return s.h = nullptr, -1;
    if (io->open(s.h, name, "r") < 0) {
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(s.h)));
        s.h = nullptr;
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_get_target_pos(): cannot open real file %s", name);
        return -1;
    }
    const int64_t len = io->getlen(s.h);
    if (len <= 0) return bad(name, "empty file");
    s.fsize = uint64_t(len);
    if (top_boxes(s, io, s.h) < 0) return -1;
    UB hd[8];
    if (!read_at(s, s.moov_pos, 8, hd)) return bad(name, "movie box read failed");
    const uint64_t hdr = rd_be32(hd) == 1 ? 16 : 8;
    // counted first, then read
    skel count{s, nullptr};
    count.put(hd, 8);
    count.boxes(s.moov_pos + hdr, s.moov_pos + s.moov_size, 0);
    if (!count.ok) return bad(name, "movie box too large or unreadable");
    // The counting pass has noted the tables already; cleared here, or the reading pass would take
    // each of them for a second copy.
    for (track &t : s.tr) t = track{};
    s.moov = static_cast<UB *>(fw_malloc(count.len));
    if (!s.moov) return bad(name, "no memory for the movie box");
    skel fill{s, s.moov};
    UB h8[8] = {};
    wr_be32(h8 + 4, fcc("moov"));
    // The copy's header has 8 bytes whatever the file's has, which is why the later scans of
    // s.moov start at 8.
    fill.put(h8, 8);
    fill.boxes(s.moov_pos + hdr, s.moov_pos + s.moov_size, 0);
    // The buffer has exactly the counted length, so a second pass that comes out different is
    // refused.
    if (!fill.ok || fill.len != count.len) return bad(name, "movie box read failed");
    wr_be32(s.moov, fill.len);
    s.moov_size = fill.len;   // of the copy in memory
    return lean_finish(s);
}

void done_reading(source &s)
{
    // After this the box copy and the counts stay usable, but nothing that walks the samples does.
    // Calling it again does nothing.
    if (!s.h) return;
    s.io->close(s.h);
    VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(s.h)));
    s.h = nullptr;
}

// Finds the last sync sample that starts at or before mark, which is in the track's own time
// scale. With durations of 1000, sync samples 0, 30 and 60 and a mark of 45000, the walk stops at
// sample 46 and gives k = 30 with 1 key before it.
int find_key(const source &s, uint64_t mark, UW *k, uint64_t *pos, UW *keys_before)
{
    struct st {
        uint64_t mark, t = 0;
        UW key = 0, keys = 0, keys_at_key = 0;
        uint64_t key_pos = 0;
    } q{mark};
    auto fn = [](void *u, UW i, const sample &x) -> int {
        st &q = *static_cast<st *>(u);
        if (i && q.t > q.mark) return 1;
        // Sample 0 counts as a key even when it is not marked, so there is a result for every
        // mark.
        if (i == 0 || x.sync) q.key = i, q.key_pos = x.off, q.keys_at_key = q.keys, q.keys++;
        q.t += x.dur;
        return 0;
    };
    if (s.video < 0 || walk_samples(s, UW(s.video), 0, fn, &q) < 0) return -1;
    log_printf_module(pme, 3, COLOR_NONE, "prev fram search. vno: %d, idr: %d, type: %d", int(q.key), int(q.key), 1);
    *k = q.key, *pos = q.key_pos;
    if (keys_before) *keys_before = q.keys_at_key;
    return 0;
}

// Counts the samples that begin before file position x; one that begins before it and runs across
// it is included.
int count_before(const source &s, UW t, uint64_t x, UW *n)
{
    struct st {
        uint64_t x;
        UW n = 0;
    } q{x};
    auto fn = [](void *u, UW, const sample &y) -> int {
        st &q = *static_cast<st *>(u);
        if (y.off >= q.x) return 1;
        q.n++;
        return 0;
    };
    if (walk_samples(s, t, 0, fn, &q) < 0) return -1;
    *n = q.n;
    return 0;
}

// The source's per-track checks and counts, after its movie box is read.
static int lean_tracks(source &s)
{
    const UB *b = s.moov;
    UW trak = 0;
    box c;
    for (uint64_t pos = 8; next_box(b, pos, s.moov_size, &c); pos = c.end) {
        if (c.type != fcc("trak")) continue;
        // Tracks are numbered by the order of their trak boxes, the same order in which the
        // skeleton walk filled s.tr.
        if (trak >= TRACKS) return bad(s.name, "too many tracks");
        track &t = s.tr[trak++];
        box mdia, mdhd, hdlr, minf, stbl;
        auto find = [&](const box &in, UW type, box *x) {
            for (uint64_t p = in.body; next_box(b, p, in.end, x); p = x->end)
                if (x->type == type) return true;
            return false;
        };
        if (!find(c, fcc("mdia"), &mdia) || !find(mdia, fcc("mdhd"), &mdhd) || !find(mdia, fcc("hdlr"), &hdlr) ||
            !find(mdia, fcc("minf"), &minf) || !find(minf, fcc("stbl"), &stbl) || hdlr.end - hdlr.body < 12 ||
            mdhd.end - mdhd.body < 24)
            return bad(s.name, "a track without media tables");
        t.trak_pos = c.pos;
        t.handler = rd_be32(b + hdlr.body + 8);
        // Version 1 of mdhd has 64-bit times, which moves the time scale from byte 12 to byte 20.
        t.ts = b[mdhd.body] == 1 ? rd_be32(b + mdhd.body + 20) : rd_be32(b + mdhd.body + 12);
        if (!t.ts) return bad(s.name, "a track without time scale");
        if (table_counts(s, t) < 0) return -1;
        // Set before the walk, because check_sample looks at it.
        t.has_sync = t.tb[TB_STSS].has;
        check k{&s, &t, 0, 0};
        t.media_dur = 0;
        if (walk_samples(s, trak - 1, 0, check_sample, &k) < 0)
            return bad(s.name, k.bad_at == 1 ? "a sample beyond the file's end"
                               : k.bad_at == 2 ? "samples not stored in order" : "a sample table unreadable");
        t.end_off = k.last_end;
        if (t.handler == fcc("vide") && s.video < 0) s.video = int(trak - 1);
    }
    s.ntr = trak;
    return 0;
}

// Must match what append takes: five sections of 4-byte entries and one of single bytes. 1000
// samples need 5 * 4096 + 2048 = 22528 bytes, and an empty piece still takes 6 * 2048. The sync
// section has room for every sample being one.
uint64_t piece_bytes(UW count) { return 5ull * section_room(4ull * count) + section_room(count); }

// Adds one piece as a new part of output track t. A piece with a source is copied from its tables,
// read through b1 and written through b2; one without is made up from its size, offset, step and
// duration.
int append(output &o, UW t, const piece &p)
{
    work &w = *o.wk;
    out_track &x = o.tr[t];
    part *q = new_part(x);
    if (!q) return bad("isoedit", "no memory for the output tables");
    q->delta = p.delta;
    bool ok = true;
    q->sec_size = take_room(w, 4ull * p.count, &ok), q->sec_off = take_room(w, 4ull * p.count, &ok);
    q->sec_dur = take_room(w, 4ull * p.count, &ok), q->sec_cto = take_room(w, 4ull * p.count, &ok);
    q->sec_key = take_room(w, 4ull * p.count, &ok), q->sec_sdtp = take_room(w, p.count, &ok);
    if (!ok) return bad("isoedit", "the temporary index is too small");
    if (p.src) {
        const track &st = p.src->tr[p.track];
        // Taken before the test for an empty piece, so a piece with no samples still passes on
        // which boxes its source had.
        x.has_cto |= st.tb[TB_CTTS].has, x.has_sync |= st.has_sync, x.has_sdtp |= st.tb[TB_SDTP].has;
    }
    if (!p.count) return 0;
    filler f{&x, q, {}, {}, {}, {}, {}, {}, p.first, p.first + p.count};
    UB *b = w.b2;
    f.size.init(w, q->sec_size, b), f.off.init(w, q->sec_off, b + SLICE), f.dur.init(w, q->sec_dur, b + 2 * SLICE);
    f.cto.init(w, q->sec_cto, b + 3 * SLICE), f.key.init(w, q->sec_key, b + 4 * SLICE), f.dep.init(w, q->sec_sdtp, b + 5 * SLICE);
    if (p.src) {
        if (walk_samples(*p.src, p.track, p.first, fill_sample, &f) < 0 || !f.ok)
            return bad(p.src->name, "the tables could not be copied");
    } else {
        for (UW k = 0; k < p.count && f.ok; k++) {
            sample y;
            // With an offset of 1000 and a step of 512 the third sample lies at 2024; a step of 0
            // repeats the same data.
            y.size = p.size, y.off = p.off + uint64_t(k) * p.step, y.dur = p.dur;
            f.put(y);
        }
    }
    sec_wr *all[] = {&f.size, &f.off, &f.dur, &f.cto, &f.key, &f.dep};
    // The last, partly filled slices go out here, and only now is it known whether all writes
    // succeeded.
    for (sec_wr *s : all) s->flush(), ok = ok && s->ok;
    if (!ok || !f.ok) log_printf_module(pme, 1, COLOR_NONE, "[MW] %s %u: error happens...", "iso_edit_divide_close", unsigned(__LINE__));
    return ok && f.ok ? 0 : -1;
}

// Takes the last sample out of the counts; its entries stay in the index, unread beyond the
// smaller n. prev_dur and prev_cto reach back one sample, so this can undo one sample after an
// append. With durations 10, 10, 20 it takes the runs from 2 back to 1.
void drop_last(out_track &t)
{
    UW i = t.n_parts;
    while (i > 0 && !t.parts[i - 1].n) i--;
    if (!t.n || !i) return;
    part *p = &t.parts[i - 1];
    t.n--, p->n--;
    t.media_dur -= t.last_dur;
    if (t.last_sync) t.keys--, p->keys--;
    if (t.n == 0) {
        t.stts_runs = t.ctts_runs = 0;
    } else {
        if (t.last_dur != t.prev_dur) t.stts_runs--;
        if (t.last_cto != t.prev_cto) t.ctts_runs--;
    }
}

void release(output &o)
{
    for (out_track &t : o.tr) {
        // Back on the built-in array afterwards, so a second call frees nothing. The temporary
        // index belongs to the work and is not touched.
        if (t.parts != t.fixed) fw_free(t.parts);
        t.parts = t.fixed, t.n_parts = 0, t.cap_parts = PARTS, t.n = 0, t.media_dur = 0;
    }
}

// Reads a section's entries in order through the first work buffer's slice `k`.
int read_section(work &w, UW base, UW bytes, UW k, int (*fn)(void *, const UB *, UW), void *u)
{
    // fn gets whole stretches of entries, not single ones; 4-byte entries are never split, as a
    // slice is a multiple of 16. Sections read through different k do not disturb each other, but
    // a sample walk on the same work would.
    UB *buf = w.b1 + k * SLICE;
    for (UW done = 0; done < bytes;) {
        const UW n = bytes - done < SLICE ? bytes - done : SLICE;
        if (w.ixo->read(w.ix, base + done, n, buf) < 0) return -1;
        if (fn(u, buf, n) < 0) return -1;
        done += n;
    }
    return 0;
}
static int lean_finish(source &s)
{
    box mvhd;
    bool has_mvhd = false;
    for (uint64_t pos = 8; !has_mvhd && next_box(s.moov, pos, s.moov_size, &mvhd); pos = mvhd.end)
        has_mvhd = mvhd.type == fcc("mvhd");
    if (!has_mvhd || mvhd.end - mvhd.body < 24) return bad(s.name, "no movie header");
    s.mvts = s.moov[mvhd.body] == 1 ? rd_be32(s.moov + mvhd.body + 20) : rd_be32(s.moov + mvhd.body + 12);
    if (lean_tracks(s) < 0) return -1;
    // Without a video track, the first sound track that has samples takes its place, so the key
    // search and the cuts work on that track.
    for (UW i = 0; s.video < 0 && i < s.ntr; i++)
        if (s.tr[i].handler == fcc("soun") && s.tr[i].n) s.video = int(i), s.sound_only = true;
    if (s.video < 0 || s.tr[s.video].n == 0) return bad(s.name, "no video samples");
    if (maker_and_flavour(s, 8) < 0) return -1;
    s.media_first = ~uint64_t(0), s.media_end = 0;
    for (UW i = 0; i < s.ntr; i++) {
        const track &t = s.tr[i];
        // An empty track was never walked and has no first position to compare.
        if (!t.n) continue;
        if (t.first_off < s.media_first) s.media_first = t.first_off;
        if (t.end_off > s.media_end) s.media_end = t.end_off;
    }
    return 0;
}

// Counts the keys among samples 0 to k - 1 by the same rule as find_key, sample 0 included. With
// sync samples 0, 30 and 60, k = 30 gives 1 and k = 0 gives 0.
int keys_before(const source &s, UW k, UW *n)
{
    struct st {
        UW k, n = 0;
    } q{k};
    auto fn = [](void *u, UW i, const sample &x) -> int {
        st &q = *static_cast<st *>(u);
        if (i >= q.k) return 1;
        if (i == 0 || x.sync) q.n++;
        return 0;
    };
    if (walk_samples(s, UW(s.video), 0, fn, &q) < 0) return -1;
    *n = q.n;
    return 0;
}

// The video track is cut by sample number, the others by where their samples begin in the file, lo
// included and hi not. Spans that meet at one position therefore neither share nor lose a sample.
// Offsets 400, 900, 1200, 4800 and 5300 with lo 1000 and hi 5000 give first 2, count 2.
int span_pieces(const source &s, UW vfirst, UW vcount, uint64_t lo, uint64_t hi, int64_t delta, piece *p)
{
    for (UW t = 0; t < s.ntr; t++) {
        p[t] = piece{};
        p[t].src = &s, p[t].track = t, p[t].delta = delta;
        if (int(t) == s.video) {
            p[t].first = vfirst, p[t].count = vcount;
            continue;
        }
        UW a = 0, b = s.tr[t].n;
        // A bound at the file's start or end needs no walk, since a and b already hold the answer.
        if ((lo > 0 && count_before(s, t, lo, &a) < 0) || (hi < s.fsize && count_before(s, t, hi, &b) < 0)) return -1;
        p[t].first = a, p[t].count = b > a ? b - a : 0;
    }
    return 0;
}

// Each span holds the first video sample, the video count, and the file positions lo and hi, where
// a hi of ~0u means the file's end. All pieces are worked out before any is appended, because the
// index needs its full size first.
int build_outputs(source &s, work &w, UW module, const char *ix_after, output *const *o, const UW (*span)[4],
                  UW n_out, const char *who)
{
    piece p[2][TRACKS];
    uint64_t bytes = 0;
    for (UW j = 0; j < n_out && j < 2; j++) {
        if (span_pieces(s, span[j][0], span[j][1], uint64_t(span[j][2]),
                        span[j][3] == ~0u ? s.fsize : uint64_t(span[j][3]), 0, p[j]) < 0)
            return -1;
        for (UW t = 0; t < s.ntr; t++) bytes += piece_bytes(p[j][t].count);
    }
    if (n_out > 2 || work_room(w, module, ix_after, bytes, who) < 0) return -1;
    for (UW j = 0; j < n_out; j++) {
        // The outputs keep pointers to s and w, so both must outlive them.
        o[j]->tmpl = &s, o[j]->wk = &w;
        for (UW t = 0; t < s.ntr; t++)
            if (append(*o[j], t, p[j][t]) < 0) return -1;
    }
    // The outputs' tables are in the index now, so the source's own tables are not needed again.
    done_reading(s);
    return 0;
}

}  // namespace isoe
