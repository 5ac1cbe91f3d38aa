// The ISO demuxer's index block and its windows: per track a window of sample sizes, file
// positions and (video) presentation times, read on demand from the file's own tables through
// the index stream, and the picture type and skip level of every video entry from the GOP
// description alone. Entries stay big-endian as in the file. Every size of 0 or beyond the file,
// every position beyond the file or not increasing, and a key-frame table out of order mark the
// file invalid (the movie's error flag): playback then ends there instead of reading garbage.
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "isodemux_int.h"
#include "mw/iso.h"

namespace isod {

namespace {

constexpr UW SCRATCH = 1024;   // 256 sizes or 128 "ctts" entries
constexpr UW STSC_BATCH = 85;  // "stsc" entries that fit the scratch block


// Binds the index stream to the movie whose error flag it raises, with the caller's name for the
// notes. The stream is used from wherever it stands, since each read seeks first.
struct idx {
    const stream_io_ops *io;
    stream_handle *h;
    fmt_media_ctx *m;
    const char *who;
    bool read(uint64_t pos, UW n, void *out) const
    {
        const int s = io->seek(h, int64_t(pos), 0);
        if (s < 0) {
            note("%s p_idx->(seek) or (read) fail %d", who, s);
            m->error = 1;
            return false;
        }
        // A length of 0 only seeks and succeeds; a short read counts as a failure, so callers
        // never work on a partly filled table.
        const int r = n ? io->read(h, n, out) : 0;
        if (r != int(n)) {
            note("%s p_idx->(seek) or (read) fail %d", who, r);
            m->error = 1;
            return false;
        }
        return true;
    }
};
// The stream must be open already; init_mem() does that before the first window is loaded.
idx index_of(fmt_media_ctx *m, const char *who)
{
    return idx{ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM1)), ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM1 + 4)),
               m, who};
}

// Positions are 8 bytes wide with a "co64" table and 4 with "stco". The windows use the file's
// width, so a table can be read straight into them.
UW pos_width(const ctx &c) { return c.co64 ? 8 : 4; }
uint64_t pos_at(const ctx &c, const UB *win, UW i)
{
    return c.co64 ? uint64_t(rd_be32(win + 8 * i)) << 32 | rd_be32(win + 8 * i + 4) : rd_be32(win + 4 * i);
}
void put_pos(const ctx &c, UB *win, UW i, uint64_t v)
{
    if (c.co64) {
        wr_be32(win + 8 * i, UW(v >> 32));
        wr_be32(win + 8 * i + 4, UW(v));
    } else {
        wr_be32(win + 4 * i, UW(v));
    }
}
uint64_t fsize(const fmt_media_ctx *m) { return fmt_mc_u64(m, FMT_MC_FILE_SIZE); }
bool has_audio(const fmt_media_ctx *m) { return fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0; }
bool fixed_audio(const fmt_media_ctx *m)
{
    const UW t = fmt_mc_u32(m, FMT_MV_AUDIO_TAG);
    // PCM and IMA ADPCM: for these fill_audio() takes a chunk, or a part of one, as a frame
    // instead of a table sample.
    return t == 1 || t == 0x11;
}

// Holds the block for one scope. The constructor reports nothing, so users test p; raw, not the
// aligned p, is what goes back to the heap.
struct scratch {
    void *raw = nullptr;
    UB *p = nullptr;
    scratch() { get_mpl_align_buf(reinterpret_cast<void **>(&p), &raw, SCRATCH, 32, mpl_get_id(MPL_IDX_CACHED)); }
    ~scratch()
    {
        if (raw) rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
    }
};

// Sizes and positions must describe data inside the file, each sample after the one before.
bool check_sizes(fmt_media_ctx *m, const UB *win, UW n, bool fixed)
{
    for (UW i = 0; i < n && !fixed; i++) {
        const UW s = rd_be32(win + 4 * i) & 0x3ffffffu;
        if (s == 0 || s > fsize(m)) {
            note("ISODEMUX detect size error when load index. size(%d) %x > file size %llx", int(i), unsigned(s),
                 static_cast<unsigned long long>(fsize(m)));
            return false;
        }
    }
    return true;
}
bool check_positions(const ctx &c, fmt_media_ctx *m, const UB *win, UW n)
{
    for (UW i = 0; i < n; i++) {
        const uint64_t p = pos_at(c, win, i);
        // The first position has no neighbour in the window and is held against the file size
        // alone. Equal positions fail as well as falling ones.
        if (p > fsize(m) || (i && p <= pos_at(c, win, i - 1))) {
            note("ISODEMUX detect offset error when load index. off(%d) %llx > off(%d) %llx or > file size %llx", int(i),
                 static_cast<unsigned long long>(p), int(i ? i - 1 : 0), static_cast<unsigned long long>(i ? pos_at(c, win, i - 1) : 0),
                 static_cast<unsigned long long>(fsize(m)));
            return false;
        }
    }
    return true;
}

// The positions of samples [first, first + n) by the sample-to-chunk table: chunk offsets plus the
// sizes of the samples before each one in its chunk. `sizes` holds the window's sizes (of sample
// `first` on); sizes of earlier samples of the first chunk come from the "stsz" box, 256 at a time.
bool chunk_walk(const ctx &c, const idx &x, UB *sc, UW stsc_pos, UW stsc_count, UW spc1, UW stco_pos, UW stsz_pos,
                UW first, UW n, const UB *sizes, UB *out)
{
    UW chunk = 0, start = 0;   // the chunk and the number of its first sample
    // e is the current run and next_first the 1-based first chunk of the run after it; 0xffffffff
    // there means the current run lasts to the end.
    UW e = 0, e_first = 1, e_spc = spc1, next_first = 0xffffffffu;
    auto entry = [&](UW k, UW *fc, UW *spc) {
        UB b[12];
        if (!x.read(uint64_t(stsc_pos) + 16 + 12ull * k, 12, b)) return false;
        *fc = rd_be32(b), *spc = rd_be32(b + 4);
        return true;
    };
    // A single run whose samples per chunk the caller already knows needs no read at all.
    if (stsc_count > 1 || (stsc_count == 1 && e_spc == 0)) {
        if (!entry(0, &e_first, &e_spc)) return false;
        if (stsc_count > 1) {
            UW s;
            if (!entry(1, &next_first, &s)) return false;
        }
    }
    // start grows by the old run's count before the run is switched. With runs (chunk 1, 10
    // samples) and (chunk 3, 5 samples), leaving chunk index 1 sets start to 20 and chunk to 2,
    // and 2 + 1 >= 3 then brings in the run of 5.
    auto advance = [&]() {
        start += e_spc;
        chunk++;
        if (chunk + 1 >= next_first) {
            e++;
            UW s;
            if (!entry(e, &e_first, &e_spc)) return false;
            next_first = 0xffffffffu;
            if (e + 1 < stsc_count && !entry(e + 1, &next_first, &s)) return false;
        }
        return true;
    };
    // Passes whole chunks that end at or before `first`: with 10 samples a chunk and first = 25 it
    // stops at start = 20. The test of e_spc ends the loop on an empty chunk, which would
    // otherwise never move it on.
    while (e_spc && start + e_spc <= first)
        if (!advance()) return false;
    if (e_spc == 0) {
        note("ISODEMUX: a chunk of no samples, invalid");
        return false;
    }
    auto chunk_offset = [&](UW k, uint64_t *v) {
        UB b[8];
        if (!x.read(uint64_t(stco_pos) + 16 + uint64_t(pos_width(c)) * k, pos_width(c), b)) return false;
        *v = c.co64 ? uint64_t(rd_be32(b)) << 32 | rd_be32(b + 4) : rd_be32(b);
        return true;
    };
    uint64_t pos;
    if (!chunk_offset(chunk, &pos)) return false;
    // The samples of the first chunk ahead of `first`, in pieces of the scratch block.
    for (UW s = start; s < first;) {
        const UW k = first - s < SCRATCH / 4 ? first - s : SCRATCH / 4;
        if (!x.read(uint64_t(stsz_pos) + 20 + 4ull * s, 4 * k, sc)) return false;
        for (UW i = 0; i < k; i++) pos += rd_be32(sc + 4 * i);
        s += k;
    }
    for (UW i = 0; i < n; i++) {
        const UW s = first + i;
        // A new chunk takes its position from the table, because chunks of one track usually have
        // other tracks' data between them; within a chunk the samples are contiguous.
        if (s == start + e_spc) {
            if (!advance() || !chunk_offset(chunk, &pos)) return false;
            if (e_spc == 0) return note("ISODEMUX: a chunk of no samples, invalid"), false;
        }
        put_pos(c, out, i, pos);
        pos += rd_be32(sizes + 4 * i) & 0x3ffffffu;
    }
    return true;
}

// Picture type and skip level of one entry from the GOP description (no slice is parsed).
UW frame_type(const ctx &c, const fmt_media_ctx *m, UW since, bool misaligned)
{
    const bool fields = *fmt_mc_at(const_cast<fmt_media_ctx *>(m), ISODEMUX_MV_ITLC) == 1;
    // `since` counts entries after the last key frame. In field mode entries 0 and 1 are both
    // picture 0, the second being its other field.
    const UW a = fields ? since >> 1 : since;
    const bool second = fields && (since & 1);
    const UW GM = fmt_mc_u16(m, FMT_MV_GOP_M) ? fmt_mc_u16(m, FMT_MV_GOP_M) : 1, GN = fmt_mc_u16(m, FMT_MV_GOP_N);
    const UW h = fmt_mc_u16(m, FMT_MV_GOP_HIER);
    // When the gap between key frames is not a multiple of M, the first group after the key frame
    // is taken as already M - 1 pictures along. With M = 4, the picture right after the key frame
    // gets t = 4 and so counts as a reference.
    const UW t = a + (misaligned && c.M ? c.M - 1 : 0);
    UW e = 1;
    if (h != 0) {
        static const UW depths[] = {1, 2, 4, 8, 16};
        // e is the base-2 logarithm of the group length, 3 for a group of 8. It stays 1 without a
        // hierarchy or for a length that is not in the table.
        for (UW k = 0; k < 5; k++)
            if (depths[k] == GM) e = k;
    }
    // The level by place in the group, in decoding order: for a group of 8, places 1 to 7 get
    // levels 1, 2, 3, 3, 2, 3, 3, so dropping the highest level halves what is left to decode.
    auto b_level = [&](UW r) -> UW {
        if (e == 1) return 1;
        if (e == 2) return r == 1 ? 1 : 2;
        return r == 1 ? 1 : (r == 2 || r == 5) ? 2 : 3;
    };
    UW type, level = 0;
    if (a == 0) {
        // The second field of a key picture is entered as type 3, though forward() feeds both
        // fields by the type of the first.
        type = second ? 3 : 1;
    } else if (t < GM) {
        if (e == 1) {
            type = 3, level = 1;
        } else {
            type = t > e ? 4 : 3;
            level = b_level(t % GM);
        }
    } else if (GN > 0 && t % GN == 0) {
        type = second ? 3 : 2;
    } else if (t % GM == 0) {
        type = 3;
    } else {
        type = 4, level = b_level(t % GM);
    }
    // Type 3 at level 2 gives 0x68000000; the low 26 bits are left free for the size.
    return type << 29 | level << 26;
}

void classify_window(ctx &c, const fmt_media_ctx *m, UW n)
{
    UW j = 0;
    // match_k_v() left key_no on the interval that holds vno, while the window starts on the key
    // frame before it, which closes the interval one lower. At vno 0 the two are the same and
    // nothing is taken off.
    const UW adj = c.vno ? 1 : 0;
    for (UW i = 0; i < n; i++) {
        // Key-frame table numbers start at 1, entries at 0.
        const UW f = c.off_v + i + 1;
        UW lo, hi;
        key_bounds(c, c.key_no + j - adj, &lo, &hi);
        if ((f <= lo || f > hi) && f < c.v_frames)
            note("ASSERT! v k miss match. v %d, k %d, cur %d, k %d", int(f), int(lo), int(hi), int(c.key_no + j - adj));
        bool flag;
        if (f == hi) {
            // A key frame is the upper end of its interval, so the count restarts and the next
            // entry is judged by the following interval. The flag has no effect here, as
            // frame_type() looks only at the distance when it is 0.
            c.since_key = 0, j++;
            flag = true;
        } else {
            c.since_key++;
            // With M = 4 and key frames at 1 and 31 the gap of 30 leaves 2, so the pictures
            // between them are misaligned.
            flag = c.M && (hi - lo) % c.M != 0;
        }
        UB *w = c.v_size_win + 4 * i;
        // Type and level go into the bits above the size, in place; the mask drops whatever was
        // there.
        wr_be32(w, (rd_be32(w) & 0x3ffffffu) | frame_type(c, m, c.since_key, flag));
    }
}

void make_pts(ctx &c, const fmt_media_ctx *m, UW n)
{
    // The sum keeps 24 fraction bits, so a frame duration that is not a whole number of ticks does
    // not drift over a long file.
    uint64_t acc = (fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS) << 24) + c.v_dur_q24 * c.off_v;
    for (UW i = 0; i < n; i++) {
        // Added before use, so frame 0 lies one duration after the first decoding time. With a
        // first time of 0, a duration of 1001, an offset of 2002 and a base of 1001, it is shown
        // at 2002.
        acc += c.v_dur_q24;
        UB *e = c.v_pts_win + 8 * i;
        // The offset is read as signed from the pair load_ctts() left, and the time then
        // overwrites that pair. The window must be refilled before this runs on it again.
        const uint64_t t = (acc >> 24) + int64_t(int32_t(rd_be32(e + 4))) - int64_t(int32_t(c.ctts_base));
        wr_be32(e, UW(t >> 32));
        wr_be32(e + 4, UW(t));
    }
}

// The composition offsets of the window's frames as (1, offset) pairs.
bool load_ctts(ctx &c, const idx &x, UB *sc, UW n)
{
    if (!c.v_ctts_count) {
        // Without a table the offsets are all zero, and clearing also removes the times of the
        // window loaded before.
        memset(c.v_pts_win, 0, 8ull * WIN);
        return true;
    }
    // Two bookmarks into the run table save a walk from its start: the newer one if it lies before
    // the window, else the older, and if that is not before the window either, the walk restarts
    // at entry 0.
    UW k = c.ctts_cur_frame[1] < c.off_v ? 1 : 0;
    if (c.ctts_cur_frame[k] >= c.off_v && k == 0) c.ctts_cur_frame[0] = c.ctts_cur_entry[0] = 0;
    UW frame = c.ctts_cur_frame[k], entry = c.ctts_cur_entry[k], stored = 0;
    while (stored < n && entry < c.v_ctts_count) {
        const UW batch = c.v_ctts_count - entry < SCRATCH / 8 ? c.v_ctts_count - entry : SCRATCH / 8;
        if (!x.read(uint64_t(c.v_ctts_pos) + 16 + 8ull * entry, 8 * batch, sc)) return false;
        for (UW b = 0; b < batch && stored < n; b++, entry++) {
            const UW count = rd_be32(sc + 8 * b), off = rd_be32(sc + 8 * b + 4);
            // Bookmarks are set no further than the first half of the window, so that a later
            // window, overlapping this one, can still start from one of them.
            if (count == 1 && stored < n / 2) {
                c.ctts_cur_frame[0] = c.ctts_cur_frame[1], c.ctts_cur_entry[0] = c.ctts_cur_entry[1];
                c.ctts_cur_frame[1] = frame, c.ctts_cur_entry[1] = entry;
            }
            for (UW i = 0; i < count && stored < n; i++, frame++) {
                // Frames ahead of the window are counted but not stored: a run of 3 from frame 98
                // with off_v = 100 stores one pair, for frame 100.
                if (frame < c.off_v) continue;
                wr_be32(c.v_pts_win + 8 * stored, 1);
                wr_be32(c.v_pts_win + 8 * stored + 4, off);
                stored++;
            }
        }
    }
    return true;
}

// The samples of PCM chunk `chunk` (0-based) by the sample-to-chunk runs, from run *e on (the
// runs are walked forward as the chunks are); false when the table cannot be read or is out of
// order.
bool pcm_chunk_samples(const ctx &c, const idx &x, UW chunk, UW *e, UW *spc)
{
    for (;;) {
        UB b[24];
        // Two entries are read together because a run ends where the next one begins; the last has
        // no successor and covers all chunks that follow.
        const bool last = *e + 1 >= c.a_stsc_count;
        if (*e >= c.a_stsc_count || !x.read(uint64_t(c.a_stsc_pos) + 16 + 12ull * *e, last ? 12 : 24, b)) return false;
        // Fails if the table does not start at chunk 1 or if *e is already past the chunk, so
        // callers must ask for chunks in rising order. With runs (1, 1024) and (5, 512), chunk
        // index 4 moves *e on and gets 512.
        if (rd_be32(b) > chunk + 1) return false;
        if (last || chunk + 1 < rd_be32(b + 12)) {
            *spc = rd_be32(b + 4);
            return true;
        }
        ++*e;
    }
}

UW pcm_bytes(const fmt_media_ctx *m) { return (fmt_mc_u32(m, FMT_MV_AVI_AUDIO_BITS) / 8) * fmt_mc_u32(m, FMT_MV_AUDIO_CH); }

// Tag 0x11 without the QuickTime flag is sized by pcm_bytes() instead, like PCM.
bool qt_adpcm(const fmt_media_ctx *m) { return fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 0x11 && fmt_mc_u8(m, ISODEMUX_MV_A_QT); }

// The bytes of a chunk of `units` sample-to-chunk units: PCM samples, or QuickTime IMA ADPCM
// blocks (or samples, 64 to a block) of 34 bytes a channel; 0 for a chunk of part of a block
// (or too large for a frame).
UW chunk_bytes(const ctx &c, const fmt_media_ctx *m, UW units)
{
    if (!qt_adpcm(m)) return units * pcm_bytes(m);
    // Two blocks of stereo are 128 samples and 2 * 34 * 2 = 136 bytes. The division comes first,
    // which is exact for whole blocks; the test below rejects the rest.
    const uint64_t s = uint64_t(units) * c.a_unit_smp, bytes = s / 64 * 34 * fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    return s % 64 || bytes > 0x3ffffffu ? 0 : UW(bytes);
}

// The samples in a chunk of `bytes` (the inverse of chunk_bytes).
UW chunk_samples(const fmt_media_ctx *m, UW bytes)
{
    // For PCM the caller must have passed pcm_timed(), which makes sure that the divisor is not 0.
    if (!qt_adpcm(m)) return bytes / pcm_bytes(m);
    const UW block = 34 * fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    return block ? bytes / block * 64 : 0;
}

// The sound's sample-to-chunk runs from the first, read STSC_BATCH at a time: fn(first chunk
// (0-based), chunks, sound samples a chunk, samples before the run) for each run (the last runs to the
// chunk count) until fn answers true. false when the table cannot be read or is out of order.
template <typename F> bool stsc_runs(const ctx &c, const idx &x, UB *sc, F fn)
{
    const UW n = c.a_stsc_count;
    uint64_t acc = 0;
    for (UW e = 0; e < n;) {
        const UW k = n - e < STSC_BATCH ? n - e : STSC_BATCH;
        if (!x.read(uint64_t(c.a_stsc_pos) + 16 + 12ull * e, 12 * k, sc)) return false;
        // Unless the batch reaches the table's end, its last run is left for the next batch, where
        // its successor is at hand. A batch of one run occurs only at the end, so the loop always
        // moves on.
        const UW use = e + k == n ? k : k - 1;   // a run's end is the next run's first chunk
        for (UW i = 0; i < use; i++) {
            const UW first = rd_be32(sc + 12 * i), spc = rd_be32(sc + 12 * i + 4);
            // The last run ends behind the last chunk, written as a 1-based number like the
            // others.
            const UW next = i + 1 < k ? rd_be32(sc + 12 * (i + 1)) : c.stco_acfno + 1;
            // The first run has to begin at chunk 1, the first chunks must rise, and a run of
            // empty chunks is refused; the callers divide by the sample count.
            if ((e + i == 0 && first != 1) || first == 0 || next <= first || spc == 0) return false;
            if (uint64_t(spc) * c.a_unit_smp > 0xffffffffu) return false;
            const UW smp = spc * c.a_unit_smp;
            // Stopping early and running out of runs both answer true, so fn has to leave its
            // result in the caller's variables.
            if (fn(first - 1, next - first, smp, acc)) return true;
            acc += uint64_t(smp) * (next - first);
        }
        e += use;
    }
    return true;
}

// The samples ahead of PCM chunk k (all of them for k at or past the last chunk).
bool pcm_samples_before(const ctx &c, const idx &x, UB *sc, UW k, uint64_t *out)
{
    *out = 0;
    // *out is rewritten for each run until the one holding k. With four chunks of 1024 samples and
    // 512 from then on, k = 5 gives 4096 + 512 = 4608.
    return stsc_runs(c, x, sc, [&](UW first, UW n, UW spc, uint64_t acc) {
        *out = acc + uint64_t(spc) * ((k < first + n ? k : first + n) - first);
        return k < first + n;
    });
}

// The audio window from `off_a`.
bool fill_audio(ctx &c, fmt_media_ctx *m, const idx &x, UB *sc)
{
    const UW frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    // Clipped to the frames that exist; a window starting past the last one is empty and counts as
    // success.
    const UW na = c.off_a >= frames ? 0 : (frames - c.off_a < c.wa ? frames - c.off_a : c.wa);
    if (!na) return true;
    if (fixed_audio(m)) {
        // One chunk a frame, its size by the chunk's own samples (files with chunks of several
        // sizes); a large chunk is split into a_split_factor frames of a_fixed_size bytes.
        const UW f = c.a_split && c.a_split_factor ? c.a_split_factor : 1;
        const bool timed = pcm_timed(c, m);
        uint64_t samples = 0;
        // The samples ahead of the window are summed from the table once; the loop then adds each
        // chunk's own count.
        if (timed && !pcm_samples_before(c, x, sc, c.off_a, &samples)) {
            note("ISODEMUX: PCM sample-to-chunk table of %u runs unreadable or out of order", unsigned(c.a_stsc_count));
            return m->error = 1, false;
        }
        // Kept across the loop, so the run table is walked once for the whole window and not from
        // its start for each chunk.
        UW run = 0;
        for (UW i = 0; i < na; i++) {
            const UW k = c.off_a + i;
            UB b[8];
            // Frame k is part k % f of chunk k / f: with f = 4, frame 10 lies in chunk 2, two
            // fixed sizes behind the chunk's start.
            if (!x.read(uint64_t(c.a_stco_pos) + 16 + uint64_t(pos_width(c)) * (k / f), pos_width(c), b)) return false;
            const uint64_t chunk = c.co64 ? uint64_t(rd_be32(b)) << 32 | rd_be32(b + 4) : rd_be32(b);
            UW size = c.a_fixed_size, spc = 0;
            if (f == 1 && c.a_stsc_count) {
                if (!pcm_chunk_samples(c, x, k, &run, &spc)) {
                    note("ISODEMUX: PCM sample-to-chunk table of %u runs unreadable or out of order", unsigned(c.a_stsc_count));
                    return m->error = 1, false;
                }
                size = chunk_bytes(c, m, spc);
                if (!size && qt_adpcm(m)) {
                    note("ISODEMUX: sound chunk %u of %u table samples is not whole blocks, invalid", unsigned(k), unsigned(spc));
                    return m->error = 1, false;
                }
            }
            if (timed) {
                // The number of sound samples before this frame, which a_start() turns into its
                // time.
                wr_be32(c.a_smp_win + 8 * i, UW(samples >> 32));
                wr_be32(c.a_smp_win + 8 * i + 4, UW(samples));
                samples += uint64_t(spc) * c.a_unit_smp;
            }
            wr_be32(c.a_size_win + 4 * i, size);
            put_pos(c, c.a_pos_win, i, chunk + uint64_t(k % f) * c.a_fixed_size);
        }
        if (!check_sizes(m, c.a_size_win, na, false)) return m->error = 1, false;
    } else {
        if (c.a_const_size) {
            for (UW i = 0; i < na; i++) wr_be32(c.a_size_win + 4 * i, c.a_const_size);
        } else if (!x.read(uint64_t(c.a_stsz_pos) + 20 + 4ull * c.off_a, 4 * na, c.a_size_win)) {
            return false;
        }
        if (!check_sizes(m, c.a_size_win, na, false)) return m->error = 1, false;
        // Passing 0 samples per chunk makes chunk_walk() read even a single run from the file.
        if (!chunk_walk(c, x, sc, c.a_stsc_pos, c.a_stsc_count, 0, c.a_stco_pos, c.a_stsz_pos, c.off_a, na, c.a_size_win,
                        c.a_pos_win))
            return m->error = 1, false;
    }
    // Bad positions raise the movie's error flag but still answer true, so callers have to test
    // the flag as well as the result.
    if (!check_positions(c, m, c.a_pos_win, na)) m->error = 1;
    return true;
}

// The misc windows: one sample a chunk, from the time of the window's first frame.
bool fill_misc(ctx &c, fmt_media_ctx *m, const idx &x, uint64_t t)
{
    for (UW i = 0; i < *fmt_mc_at(m, FMT_MV_MISC_COUNT) && i < MISC; i++) {
        const UW dur = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8);
        UB b[4];
        if (!dur || !x.read(uint64_t(c.m_stsz_pos[i]) + 16, 4, b)) continue;
        const UW count = rd_be32(b);
        c.m_count[i] = count;
        // With a constant duration the sample under time t is a plain division: t = 9000 and 3000
        // ticks a sample start the window at sample 3.
        c.off_m[i] = c.off_v == 0 ? 0 : UW(t / dur);
        const UW nm = c.off_m[i] >= count ? 0 : (count - c.off_m[i] < c.wm[i] ? count - c.off_m[i] : c.wm[i]);
        if (!nm) continue;
        // With one sample to a chunk, sample and chunk numbers agree, so both tables are read
        // straight into the windows.
        if (!x.read(uint64_t(c.m_stsz_pos[i]) + 20 + 4ull * c.off_m[i], 4 * nm, c.m_size_win[i]) ||
            !x.read(uint64_t(c.m_stco_pos[i]) + 16 + uint64_t(pos_width(c)) * c.off_m[i], pos_width(c) * nm, c.m_pos_win[i]))
            return false;
        if (!check_sizes(m, c.m_size_win[i], nm, false) || !check_positions(c, m, c.m_pos_win[i], nm)) m->error = 1;
    }
    return true;
}

}  // namespace

// The accessors below do not check their index; the number must lie inside the loaded window,
// which v_in() tells for video.
UW v_entry(const ctx &c, UW vno) { return rd_be32(c.v_size_win + 4 * (vno - c.off_v)); }
uint64_t v_pos(const ctx &c, UW vno) { return pos_at(c, c.v_pos_win, vno - c.off_v); }
uint64_t v_pts(const ctx &c, UW vno)
{
    const UB *e = c.v_pts_win + 8 * (vno - c.off_v);
    return uint64_t(rd_be32(e)) << 32 | rd_be32(e + 4);
}
uint64_t a_pos(const ctx &c, UW ano) { return pos_at(c, c.a_pos_win, ano - c.off_a); }
UW a_size(const ctx &c, UW ano) { return rd_be32(c.a_size_win + 4 * (ano - c.off_a)); }
uint64_t m_pos(const ctx &c, UW k, UW mno) { return pos_at(c, c.m_pos_win[k], mno - c.off_m[k]); }
UW m_size(const ctx &c, UW k, UW mno) { return rd_be32(c.m_size_win[k] + 4 * (mno - c.off_m[k])); }

// Interval k covers the 1-based frames above lo up to and including hi. For key frames 1, 31 and
// 61 of 90 frames: k = 0 is (0, 1], k = 1 is (1, 31], k = 3 is (61, 91], and a larger k is empty
// at 91.
void key_bounds(const ctx &c, UW k, UW *lo, UW *hi)
{
    const UW S = c.v_stss_count;
    auto at = [&](UW i) { return rd_be32(c.stss_tab + 4 * i); };
    if (k == 0) *lo = 0, *hi = S ? at(0) : c.v_frames + 1;
    else if (k < S) *lo = at(k - 1), *hi = at(k);
    else if (k == S) *lo = at(S - 1), *hi = c.v_frames + 1;
    else *lo = *hi = c.v_frames + 1;
}

int match_k_v(ctx &c, fmt_media_ctx *m, bool reload)
{
    const UW P = fmt_mc_u32(m, FMT_MV_IDR) * c.N;
    // A first guess that assumes evenly spaced key frames; the walk below corrects it by the real
    // table. With a period of 30, vno 40 gives 2, and (31, 61] does hold frame 41.
    c.key_no = P == 0 ? 1 : c.vno / P + 1;
    if (reload) {
        const idx x = index_of(m, "fmt_isodemux_match_k_v()");
        if (!x.read(uint64_t(c.v_stss_pos) + 16, 4 * c.v_stss_count, c.stss_tab)) return -1;
        // An unsorted table would make the walk below swing for ever.
        for (UW i = 1; i < c.v_stss_count; i++)
            if (rd_be32(c.stss_tab + 4 * i) <= rd_be32(c.stss_tab + 4 * (i - 1))) {
                note("ISODEMUX: key frame %u (%u) does not follow %u, invalid", unsigned(i), unsigned(rd_be32(c.stss_tab + 4 * i)),
                     unsigned(rd_be32(c.stss_tab + 4 * (i - 1))));
                m->error = 1;
                return -1;
            }
    }
    if (c.key_no > c.v_stss_count + 1) c.key_no = c.v_stss_count + 1;
    for (UW steps = 0; steps <= c.v_stss_count + 2; steps++) {
        UW lo, hi;
        key_bounds(c, c.key_no, &lo, &hi);
        // A key frame belongs to the interval it closes: for vno 30, frame 31, the guess of 2 has
        // lo = 31 and steps down to 1. The step limit turns a search that does not settle into an
        // error.
        if (hi < c.vno + 1 && c.key_no <= c.v_stss_count) c.key_no++;
        else if (lo >= c.vno + 1 && c.key_no > 0) c.key_no--;
        else return 0;
    }
    m->error = 1;
    return -1;
}

bool pcm_timed(const ctx &c, const fmt_media_ctx *m)
{
    const bool pcm = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) == 1 && pcm_bytes(m);
    const bool qt = qt_adpcm(m) && c.a_unit_smp && fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    // Frames are timed by their real sample counts only if they are whole chunks with a run table
    // and a known rate. Otherwise a_start() and a_frame_at() assume frames of equal length.
    return (pcm || qt) && !(c.a_split && c.a_split_factor) && c.a_stsc_count && fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
}

double a_start(ctx &c, fmt_media_ctx *m, UW ano)
{
    if (!pcm_timed(c, m)) return ano * fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D);
    // Movie ticks per sound sample: a scale of 90000 at 48000 Hz gives 1.875, so sample 4800
    // starts at 9000.
    const double tick = double(fmt_mc_u32(m, FMT_MV_SCALE)) / fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    auto at = [&](UW k) { return uint64_t(rd_be32(c.a_smp_win + 8 * (k - c.off_a))) << 32 | rd_be32(c.a_smp_win + 8 * (k - c.off_a) + 4); };
    const UW frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    const UW loaded = c.off_a >= frames ? c.off_a : (frames - c.off_a < c.wa ? frames : c.off_a + c.wa);
    if (ano >= c.off_a && ano < loaded) return double(at(ano)) * tick;
    // audio_time() asks for the frame after the one just fed, which may be the first behind the
    // window. Its start is the last loaded frame's start plus that frame's samples, without
    // touching the file.
    if (ano > c.off_a && ano - 1 < loaded) return double(at(ano - 1) + chunk_samples(m, a_size(c, ano - 1) & 0x3ffffffu)) * tick;
    scratch sc;
    uint64_t s = 0;
    // Any other frame is summed from the run table; if that fails the error flag is set and the
    // equal-length estimate returned.
    if (!sc.p || !pcm_samples_before(c, index_of(m, "fmt_isodemux_a_start()"), sc.p, ano, &s)) {
        m->error = 1;
        return ano * fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D);
    }
    return double(s) * tick;
}

int64_t a_frame_at(ctx &c, fmt_media_ctx *m, uint64_t t)
{
    const UW frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    if (!pcm_timed(c, m)) {
        const double adur = fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D);
        return adur > 0 ? int64_t(u32_of(double(t) / adur)) : 0;
    }
    const uint64_t want = u64_of(double(t) * fmt_mc_u32(m, FMT_MV_AUDIO_RATE) / fmt_mc_u32(m, FMT_MV_SCALE));
    scratch sc;
    // Stands when the time lies past the end of the sound, where no run stops the walk.
    int64_t k = frames ? int64_t(frames) - 1 : 0;
    if (!sc.p || !stsc_runs(c, index_of(m, "fmt_isodemux_a_frame_at()"), sc.p, [&](UW first, UW n, UW spc, uint64_t acc) {
            if (want >= acc + uint64_t(spc) * n) return false;
            // With four chunks of 1024 samples, then 512 each, sample 4700 is 604 into the second
            // run, so the answer is 4 + 1 = 5.
            k = int64_t(first) + int64_t((want - acc) / spc);
            return true;
        })) {
        note("ISODEMUX: PCM sample-to-chunk table of %u runs unreadable or out of order", unsigned(c.a_stsc_count));
        m->error = 1;
        return -1;
    }
    return k;
}

UW a_win_len(const ctx &c, const fmt_media_ctx *m)
{
    if (!has_audio(m)) return 0;
    if (!c.has_video) return 4096;   // a sound-only file: no picture window to span
    const UW a = UW(fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D));
    if (!a) return 0;
    const uint64_t q = (c.v_dur_q24 * WIN) / a;
    // Twice the sound frames that play during WIN pictures, plus 512, because the window begins
    // 256 frames early and sound and video need not be evenly interleaved.
    return step1024(UW((q >> 24) * 2 + 512));
}

UW m_win_len(const ctx &c, const fmt_media_ctx *m, UW i)
{
    const UW d = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8);
    return d ? step1024(UW(((c.v_dur_q24 / d) * WIN) >> 24)) : 0;
}

// The steps build on each other: the key frame fixes the window's start, positions may need the
// sizes, types need the key intervals, times need the offsets, and the sound and misc windows
// follow from the time of the first picture.
int load_v(ctx &c, fmt_media_ctx *m)
{
    const idx x = index_of(m, "fmt_isodemux_fw_load_v()");
    scratch sc;
    if (!sc.p) {
        note("fmt_isodemux_fw_load_v() Cannot get mpl from HEAP");
        m->error = 1;
        return -1;
    }
    bool ok = match_k_v(c, m, false) == 0;
    UW lo = 0, hi = 0;
    key_bounds(c, c.key_no, &lo, &hi);
    // The window opens on the last key frame before the current picture, so that picture types can
    // be counted from 0. At lo = 31 that is entry 30.
    c.off_v = lo <= 1 ? 0 : lo - 1;
    const UW n = c.off_v >= c.v_frames ? 0 : (c.v_frames - c.off_v < WIN ? c.v_frames - c.off_v : WIN);
    ok = ok && x.read(uint64_t(c.v_stsz_pos) + 20 + 4ull * c.off_v, 4 * n, c.v_size_win);
    if (ok && !check_sizes(m, c.v_size_win, n, false)) m->error = 1;
    if (ok && !m->error) {
        // With one sample in each chunk the chunk table already is the list of sample positions.
        if (c.v_stsc_count == 1 && c.v_spc == 1)
            ok = x.read(uint64_t(c.v_stco_pos) + 16 + uint64_t(pos_width(c)) * c.off_v, pos_width(c) * n, c.v_pos_win);
        else
            ok = chunk_walk(c, x, sc.p, c.v_stsc_pos, c.v_stsc_count, c.v_spc, c.v_stco_pos, c.v_stsz_pos, c.off_v, n,
                            c.v_size_win, c.v_pos_win);
        if (!ok) m->error = 1;
        if (ok && !check_positions(c, m, c.v_pos_win, n)) m->error = 1;
    }
    if (ok && !m->error) ok = load_ctts(c, x, sc.p, n);
    if (ok && !m->error) {
        c.since_key = 0;
        classify_window(c, m, n);
        make_pts(c, m, n);
        const uint64_t t = (c.v_dur_q24 * c.off_v) >> 24;
        const UW adur = UW(fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D));
        if (has_audio(m) && adur) {
            const int64_t at = pcm_timed(c, m) ? a_frame_at(c, m, t) : int64_t(t / adur);
            // Begins 256 frames early, so that sound stored somewhat behind or ahead of its
            // pictures is still covered.
            const int64_t start = at - 256;
            c.off_a = start > 0 ? UW(start) : 0;
            ok = fill_audio(c, m, x, sc.p);
        }
        if (ok) ok = fill_misc(c, m, x, t);
    }
    if (!ok || m->error) {
        m->error = 1;
        note("ISODEMUX fw_load_v(): Detected file invalid while loading index, set dmux eos");
        return -1;
    }
    return 0;
}

int bw_load_v(ctx &c, fmt_media_ctx *m)
{
    const UW keep = c.vno;
    const UW period = fmt_mc_u32(m, FMT_MV_IDR) * c.N, P = period ? period : 1;   // no period: treat as 1
    // Goes back by all but three of the key periods that fit the window: with 10 periods to a
    // window, 7. Most of the window then lies before vno, where backward play needs it, and vno
    // itself stays inside.
    const UW back = WIN / P > 3 ? P * (WIN / P - 3) : 0;
    c.vno = c.vno > back ? c.vno - back : 0;
    const int r = load_v(c, m);
    // load_v() takes its place from c.vno, so the number was only lent to it and is put back
    // before the result is looked at.
    c.vno = keep;
    if (r < 0) {
        note("ISODEMUX bw_load_v(): cannot fw load v");
        return -1;
    }
    // load_v() left key_no matched to the earlier picture; it has to be found again for the real
    // one.
    if (match_k_v(c, m, false) < 0) {
        note("ISODEMUX bw_load_v(): fmt_isodemux_match_k_v failed");
        return -1;
    }
    if (c.vno < c.off_v || c.vno >= c.off_v + WIN) note("ASSERT! Miss v. off_v %d, vno %d", int(c.off_v), int(c.vno));
    return 0;
}

int load_a(ctx &c, fmt_media_ctx *m)
{
    if (!has_audio(m)) {
        note("ISODEMUX load_a(): No audio data.");
        return 0;
    }
    const idx x = index_of(m, "fmt_isodemux_load_a()");
    scratch sc;
    const UW ano = fmt_mc_u32(m, ISODEMUX_MV_ANO);
    // Keeps 256 frames behind the current one in the window.
    c.off_a = ano > 256 ? ano - 256 : 0;
    if (!sc.p || !fill_audio(c, m, x, sc.p) || m->error) {
        m->error = 1;
        note("ISODEMUX load_a(): Detected file invalid while loading index, set dmux eos");
        return -1;
    }
    return 0;
}

int init_mem(ctx &c, fmt_media_ctx *m, int direction)
{
    c.wa = a_win_len(c, m);
    c.ws = step1024(c.v_stss_count);
    UW misc_total = 0;
    for (UW i = 0; i < MISC; i++) {
        c.wm[i] = i < *fmt_mc_at(m, FMT_MV_MISC_COUNT) ? m_win_len(c, m, i) : 0;
        misc_total += c.wm[i];
    }
    const UW P = pos_width(c);
    // Must agree with the carving below: a video entry takes 4 bytes of size, 4 of position and 8
    // of time, a sound entry the same with a sample count for the time, and "co64" adds 4 to each
    // position. It is summed in 64 bits, so the limit is tested before narrowing.
    const uint64_t bytes = 16ull * WIN + 16ull * c.wa + 4ull * c.ws + 8ull * misc_total +
                           (c.co64 ? 4ull * (WIN + c.wa + misc_total) : 0) + SCRATCH_BYTES;
    void *raw = nullptr;
    UB *b = nullptr;
    if (bytes > 0x7fffffffu ||
        get_mpl_align_buf(reinterpret_cast<void **>(&b), &raw, UW(bytes), 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !b) {
        note("ISODEMUX init_mem(): cannot get mpl");
        m->error = 1;
        return -1;
    }
    // Recorded before the steps that can fail, so free_mem() can release the block after a failed
    // start as well.
    fmt_mc_set_u32(m, ISODEMUX_MV_IDX_BLOCK, UW(reinterpret_cast<uintptr_t>(b)));
    fmt_mc_set_u32(m, ISODEMUX_MV_IDX_RAW, UW(reinterpret_cast<uintptr_t>(raw)));
    memset(b, 0, size_t(bytes));
    c.a_size_win = b, b += 4 * c.wa;
    c.a_pos_win = b, b += P * c.wa;
    c.v_size_win = b, b += 4 * WIN;
    c.v_pos_win = b, b += P * WIN;
    c.stss_tab = b, b += 4 * c.ws;
    c.v_pts_win = b, b += 8 * WIN;
    for (UW i = 0; i < MISC; i++) {
        c.m_size_win[i] = b, b += 4 * c.wm[i];
        c.m_pos_win[i] = b, b += P * c.wm[i];
    }
    c.a_smp_win = b, b += 8 * c.wa;
    c.scratch = b;   // behind the windows: frames of sound and misc samples on their way
    const stream_io_ops *io = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM1));
    stream_handle *h = ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM1 + 4));
    // The index stream opens the movie by its name, apart from the source stream, so loading a
    // window does not move the position that forward() measures from.
    if (!io || !h || io->open(h, m->name, "r") < 0) {
        note("ISODEMUX init_mem(): cannot open p_idx");
        m->error = 1;
        return -1;
    }
    if (!c.has_video) {
        // A sound-only file: no picture to wait for, the sound's window from its start.
        fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
        scratch sc;
        c.off_a = 0;
        if (!sc.p || !fill_audio(c, m, index_of(m, "fmt_isodemux_load_a()"), sc.p) || m->error) {
            note("ISODEMUX init_mem(): cannot load a");
            m->error = 1;
            return -1;
        }
        return 0;
    }
    // The key-frame table has to be read and checked first, since both loaders look up their start
    // in it. Direction 2 takes the window that reaches back from the current picture.
    if (match_k_v(c, m, true) < 0 || (direction == 2 ? bw_load_v(c, m) : load_v(c, m)) < 0) {
        note("ISODEMUX init_mem(): cannot load v");
        m->error = 1;
        return -1;
    }
    return 0;
}

void free_mem(fmt_media_ctx *m)
{
    // The stored pointer doubles as the mark that there is something to free, so a second call
    // does nothing. The window pointers in the context are not cleared here and must not be used
    // afterwards.
    if (void *raw = ptr<void>(fmt_mc_u32(m, ISODEMUX_MV_IDX_RAW))) {
        rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
        fmt_mc_set_u32(m, ISODEMUX_MV_IDX_BLOCK, 0);
        fmt_mc_set_u32(m, ISODEMUX_MV_IDX_RAW, 0);
        const stream_io_ops *io = ptr<const stream_io_ops>(fmt_mc_u32(m, FMT_MV_STREAM1));
        if (io) io->close(ptr<stream_handle>(fmt_mc_u32(m, FMT_MV_STREAM1 + 4)));
    }
}

}  // namespace isod
