// The AVI demuxer's index window: the standard-index entries of up to 16384 video frames (and
// the sound and misc entries of the same span) read through the second stream, each frame's
// picture kind from the key-frame table and the GOP shape, its time stamp from the "pts "
// table, and the time search. Entries that point outside the file, go backwards or give a
// size of 0 make the file invalid; nothing of them is used.
#include <string.h>

#include "avidemux_int.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "mw/format_api.h"

namespace avid {

namespace {

UW round_up(UW v, UW u) { return (v + u - 1) / u * u; }

// A stored value of 0 is read as 1, because kind_word divides by the result with the % operator.
UW gop_m(const entry &e)
{
    const UW m = fmt_mc_u16(e.m, FMT_MV_GOP_M);
    return m ? m : 1;
}

// Entries for the audio or misc span of a whole window, at most what the track has.
UW side_cap(uint64_t vdur_fx, uint64_t dur_fx, UW total)
{
    // Capacity 0 marks a track with nothing to index; load_side then leaves its window empty and
    // still succeeds.
    if (!dur_fx || !total) return 0;
    // Samples that fit in WIN frames, rounded up: with vdur_fx twice dur_fx, 16384 frames need
    // 32768 entries.
    const uint64_t n = (uint64_t(WIN) * vdur_fx + dur_fx - 1) / dur_fx;
    // MAX_SIDE + 1 is a marker that alloc rejects. It survives the minimum below only when the
    // track itself has more than MAX_SIDE samples, so a short track with tiny samples still loads.
    const UW want = n > MAX_SIDE ? MAX_SIDE + 1 : round_up(UW(n), 1024);
    const UW have = round_up(total, 1024);
    return want < have ? want : have;
}

// The first sound or misc entry of the window that starts at video frame f; a track without a
// time scale (its samples dropped at the parse) has none.
UW side_first(const entry &e, UW f, uint64_t dur_fx) { return dur_fx ? UW((uint64_t(f) * e.vdur_fx) / dur_fx) : 0; }

int read_index(entry &e, uint64_t pos, UW n, UB *dst)
{
    // The sum is 64-bit, so a large table position cannot wrap past the size check. The caller's
    // dst must hold n bytes.
    if (pos + n > e.fsize || e.xio->seek(e.xh, int64_t(pos), 0) < 0) {
        note("fmt_avidemux_fw_load_v() p_idx->seek fail %d", -1);
        return -1;
    }
    if (e.xio->read(e.xh, n, dst) != int(n)) {
        note("fmt_avidemux_load_v() p_idx->read fail %d", -1);
        return -1;
    }
    return 0;
}

// n entries of a stream's standard index from entry `first`, into positions and sizes.
int load_entries(entry &e, int stream, UW first, UW n, UW *pos, UW *size, const char *what)
{
    const ix_info &ix = e.ix[stream];
    // Index offsets are relative to the base stored with the index; when that base equals e.movi,
    // e.ixtotal is added as well.
    const uint64_t add = ix.base + (ix.base == e.movi ? e.ixtotal : 0);
    uint64_t prev = 0;
    for (UW done = 0; done < n;) {
        const UW piece = n - done < WIN ? n - done : WIN;
        // Entries are 8 bytes each and follow a 32-byte header, so entry 16384 lies 131104 bytes
        // after ix.pos.
        if (read_index(e, ix.pos + 32ull + 8ull * (first + done), 8 * piece, e.scratch) < 0) return -1;
        for (UW i = 0; i < piece; i++) {
            const uint64_t p = add + rd_le32(e.scratch + 8 * i);
            const UW s = rd_le32(e.scratch + 8 * i + 4);
            const UW k = done + i;
            // prev lives outside both loops, so the rising order is also checked across two
            // pieces. The first entry of a call has nothing to be compared with.
            if (p >= e.fsize || (k > 0 && p <= prev)) {
                note("AVIDEMUX detect %s offset error when load index. off(%d) %x > file size %x", what, int(first + k),
                     unsigned(p), unsigned(e.fsize));
                return -1;
            }
            // The low 31 bits are the size. It must also fit SIZE_MASK, since load_at packs the
            // kind and level into the bits above it.
            if ((s & 0x7fffffffu) == 0 || p + (s & 0x7fffffffu) > e.fsize || (s & 0x7fffffffu) > SIZE_MASK) {
                note("AVIDEMUX detect %s size error when load index. size(%d) %x > file size %x", what, int(first + k),
                     unsigned(s), unsigned(e.fsize));
                return -1;
            }
            prev = p;
            pos[k] = UW(p);
            // Stored with its top bit, which kind_word needs when there is no key-frame table;
            // load_side strips it for sound and misc.
            size[k] = s;
        }
        done += piece;
    }
    return 0;
}

// The key-frame table, whole: frame numbers from 1, rising, within the video.
int load_keys(entry &e)
{
    for (UW done = 0; done < e.kcount;) {
        // These entries take 4 bytes rather than 8, so twice WIN of them fill the same part of
        // scratch.
        const UW piece = e.kcount - done < WIN * 2 ? e.kcount - done : WIN * 2;
        if (read_index(e, e.kfrm_pos + 4ull * done, 4 * piece, e.scratch) < 0) return -1;
        for (UW i = 0; i < piece; i++) {
            const UW k = rd_be32(e.scratch + 4 * i), at = done + i;
            // The binary search in key_index_at_or_before relies on strictly rising numbers, and
            // users subtract 1, so a 0 would wrap. Entries 1, 31, 61 stand for frames 0, 30, 60.
            if (k == 0 || k > e.vframes || (at > 0 && k <= e.keys[at - 1])) {
                note("ASSERT! v k miss match. v %d, k %d, cur %d, k %d", int(e.vframes), int(k), int(at), int(e.kcount));
                return -1;
            }
            e.keys[at] = k;
        }
        done += piece;
    }
    return 0;
}

int alloc(entry &e)
{
    // Later calls return here until free_window clears buf_raw.
    if (e.buf_raw) return 0;
    // The index is read through a stream of its own, so the data stream's position stays.
    if (!e.x_open) {
        if (!e.xio || !e.xh || e.xh == e.h || e.xio->open(e.xh, e.m->name, "r") < 0) {
            note("AVIDEMUX init_mem(): cannot open p_idx");
            return -1;
        }
        // Remembered apart from buf_raw, so a retry after a failed allocation does not open the
        // stream again, and free_window knows to close it.
        e.x_open = 1;
    }
    const UW acap = side_cap(e.vdur_fx, e.adur_fx, e.aframes);
    UW mcap[MISC] = {};
    for (UW k = 0; k < e.misc; k++) mcap[k] = side_cap(e.vdur_fx, e.mdur_fx[k], e.msamples[k]);
    if (acap > MAX_SIDE || mcap[0] > MAX_SIDE || mcap[MISC - 1] > MAX_SIDE) {
        note("AVIDEMUX init_mem(): cannot get mpl");
        return -1;
    }
    const UW kcap = e.priv ? round_up(e.kcount, 1024) + 1024 : 0;
    UW side = acap;
    for (UW k = 0; k < e.misc; k++) side = side > mcap[k] ? side : mcap[k];
    // Index pieces need only 8 * WIN bytes. The larger side counts because feed_side also reads
    // whole samples into scratch and accepts up to 8 bytes per entry of its track's window.
    const UW scratch = 8 * (side > WIN ? side : WIN);
    // Each video frame takes 16 bytes: 8 for the time stamp, 4 for the packed kind and size, 4 for
    // the position. This sum must match the take() calls below.
    UW bytes = WIN * 16 + 4 * kcap + 8 * acap + scratch;
    for (UW k = 0; k < e.misc; k++) bytes += 8 * mcap[k];
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes + 32, &p) != E_OK || !p) {
        note("AVIDEMUX init_mem(): cannot get mpl");
        return -1;
    }
    // The unaligned pointer is kept because rel_mpl must get back what pget_mpl gave; the 32 extra
    // bytes cover the rounding on the next line.
    e.buf_raw = p;
    UB *b = reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
    auto take = [&b](UW n) { UB *r = b; b += n; return r; };
    // The 64-bit array is cut first, straight from the aligned start; the arrays after it need
    // only 4-byte alignment.
    e.vpts = reinterpret_cast<uint64_t *>(take(8 * WIN));
    e.vsk = reinterpret_cast<UW *>(take(4 * WIN));
    e.vpos = reinterpret_cast<UW *>(take(4 * WIN));
    e.keys = reinterpret_cast<UW *>(take(4 * kcap));
    e.aw = side_win{0, 0, acap, reinterpret_cast<UW *>(take(4 * acap)), reinterpret_cast<UW *>(take(4 * acap))};
    for (UW k = 0; k < e.misc; k++)
        e.mw[k] = side_win{0, 0, mcap[k], reinterpret_cast<UW *>(take(4 * mcap[k])), reinterpret_cast<UW *>(take(4 * mcap[k]))};
    e.scratch = take(scratch);
    e.wn = 0;
    // Comes last because load_keys reads through scratch into keys, and both must be set by then.
    if (e.priv && load_keys(e) < 0) return -1;
    return 0;
}

// Depth of a B picture by its place r in file order within a group of M; h is log2 of M. For M =
// 8, places 1 to 7 get levels 1, 2, 3, 3, 2, 3, 3. At higher speeds speed_allows drops the deepest
// levels first.
UW level_of(UW h, UW r)
{
    if (h <= 1) return 1;
    if (h == 2) return r == 1 ? 1 : 2;
    return r == 1 ? 1 : r == 2 || r == 5 ? 2 : 3;
}

// Kind and B level of frame f from its place in its GOP.
UW kind_word(const entry &e, UW f, UW raw_size)
{
    if (!e.priv) return (raw_size & 0x80000000u) ? UW(AVI_PIC_P) << 29 : UW(AVI_PIC_IDR) << 29;
    const int j = key_index_at_or_before(e, f);
    if (j < 0) return UW(AVI_PIC_P) << 29;
    const UW M = gop_m(e), N = fmt_mc_u16(e.m, FMT_MV_GOP_N);
    UW h = 1;
    // Finds log2 of M, so M = 8 gives h = 3. An M that is no power of two up to 16 keeps h = 1, as
    // without a hierarchy.
    if (fmt_mc_u16(e.m, FMT_MV_GOP_HIER))
        for (UW i = 0, v = 1; i < 5; i++, v <<= 1)
            if (v == M) h = i;
    const UW key = e.keys[j] - 1, n = f - key;
    if (n == 0) return UW(AVI_PIC_IDR) << 29;
    const UW next = UW(j) + 1 < e.kcount ? e.keys[j + 1] - 1 : e.vframes;
    // A GOP whose length is no multiple of M is shifted by M - 1, so that the frame right after
    // the IDR counts as a full group. With M = 3 and length 28, n = 1 gives x = 3, a P picture,
    // and n = 2 and 3 give B pictures.
    const UW x = n + ((next - key) % M ? M - 1 : 0);
    UW kind, level = 0;
    // Reached only without the shift, as a shifted x is at least M. With M = 3 and length 30,
    // frames 1 and 2 are P pictures; with a hierarchy of M = 8, frames 1 to 3 are P and 4 to 7 are
    // B.
    if (x < M) {
        level = level_of(h, x % M);
        // Tested before the P case: when N is a multiple of M, such a frame satisfies both tests.
        kind = h == 1 || x <= h ? AVI_PIC_P : AVI_PIC_B;
    } else if (N && x % N == 0) {
        kind = AVI_PIC_I;
    } else if (x % M == 0) {
        kind = AVI_PIC_P;
    } else {
        kind = AVI_PIC_B;
        level = level_of(h, x % M);
    }
    // Kind sits from bit 29 up and level from bit 26; kind_of and the feeds unpack the word by
    // these shifts.
    return kind << 29 | level << 26;
}

int load_side(entry &e, int stream, side_win &w, UW first, UW total, const char *what)
{
    // A track that ends before this point is no error, so a movie with short sound still loads its
    // video.
    if (!w.cap || first >= total) {
        w.first = first, w.n = 0;
        return 0;
    }
    const UW n = total - first < w.cap ? total - first : w.cap;
    if (load_entries(e, stream, first, n, w.pos, w.size, what) < 0) return -1;
    for (UW i = 0; i < n; i++) w.size[i] &= 0x7fffffffu;
    w.first = first, w.n = n;
    return 0;
}

int load_at(entry &e, UW f)
{
    if (alloc(e) < 0 || f >= e.vframes) {
        note("AVIDEMUX init_mem(): cannot load v");
        return -1;
    }
    const UW n = e.vframes - f < WIN ? e.vframes - f : WIN;
    if (load_entries(e, 0, f, n, e.vpos, e.vsk, "video") < 0) {
        note("AVIDEMUX fw_load_v(): Detected file invalid while loading index, set dmux eos");
        return -1;
    }
    // load_entries left the raw index words in vsk, so kind_word must see each word before its
    // upper bits are replaced.
    for (UW i = 0; i < n; i++) e.vsk[i] = (e.vsk[i] & SIZE_MASK) | kind_word(e, f + i, e.vsk[i]);
    const UW dur = fmt_mc_u32(e.m, FMT_MV_FRAME_DUR);
    if (e.priv) {
        for (UW done = 0; done < n;) {
            const UW piece = n - done < WIN ? n - done : WIN;
            if (read_index(e, e.pts_pos + 4ull * (f + done), 4 * piece, e.scratch) < 0) {
                note("fmt_avidemux_load_v(): loading cts failed");
                return -1;
            }
            for (UW i = 0; i < piece; i++) {
                // The difference is taken as signed, so a stamp earlier than time_off becomes 0
                // instead of a huge time.
                const int64_t t = int64_t(rd_be32(e.scratch + 4 * i)) - e.time_off;
                e.vpts[done + i] = t > 0 ? uint64_t(t) : 0;
            }
            done += piece;
        }
    } else {
        for (UW i = 0; i < n; i++) e.vpts[i] = uint64_t(f + i) * dur;
    }
    e.w0 = f, e.wn = n;
    // The side windows start at the sample playing at frame f: if a video frame lasts 1.5 sound
    // frames, a window at frame 300 starts at sound frame 450.
    if (load_side(e, 1, e.aw, side_first(e, f, e.adur_fx), e.aframes, "audio") < 0) return -1;
    for (UW k = 0; k < e.misc; k++)
        if (load_side(e, int(2 + k), e.mw[k], side_first(e, f, e.mdur_fx[k]), e.msamples[k], "misc") < 0) return -1;
    return 0;
}

}  // namespace

// Frames from one IDR to the next: N = 15 with an IDR interval of 2 gives 30, so speed 60 jumps
// two key frames. It returns at least 1, because the feeds divide by it.
UW gop_len(const entry &e)
{
    const UW n = fmt_mc_u16(e.m, FMT_MV_GOP_N), idr = fmt_mc_u32(e.m, FMT_MV_IDR);
    const UW g = n * (idr ? idr : 1);
    return g ? g : 1;
}

int load_fw(entry &e, UW f) { return load_at(e, f); }

int ensure_side(entry &e, int stream, UW i)
{
    side_win &w = stream == 1 ? e.aw : e.mw[stream - 2];
    const UW total = stream == 1 ? e.aframes : e.msamples[stream - 2];
    if (i >= total) return -1;
    // An empty window has n = 0 and fails this test, whatever its first entry.
    if (w.n && i >= w.first && i < w.first + w.n) return 0;
    if (alloc(e) < 0) return -1;
    // The new window starts at i itself, independent of the video window.
    return load_side(e, stream, w, i, total, stream == 1 ? "audio" : "misc");
}
// Places f last in the window, so that stepping backwards stays inside it: f = 20000 loads frames
// 3617 to 20000. Near the start of the file the window begins at frame 0.
int load_bw(entry &e, UW f) { return load_at(e, f + 1 > WIN ? f + 1 - WIN : 0); }

int ensure(entry &e, UW f, bool backward)
{
    if (e.wn && f >= e.w0 && f < e.w0 + e.wn) return 0;
    return backward ? load_bw(e, f) : load_fw(e, f);
}

// f must lie inside the loaded window, so ensure has to succeed for it first; a frame below w0
// would wrap the index.
UW kind_of(const entry &e, UW f) { return e.vsk[f - e.w0] >> 29; }
UW size_of(const entry &e, UW f) { return e.vsk[f - e.w0] & SIZE_MASK; }

int key_index_at_or_before(const entry &e, UW f)
{
    // Gives -1 for a frame before the first key frame too, so callers must test the result before
    // using it as an index.
    if (!e.priv || !e.kcount || e.keys[0] - 1 > f) return -1;
    UW lo = 0, hi = e.kcount;   // keys[lo] - 1 <= f < keys[hi] - 1
    // With entries 1, 31, 61 and f = 45, mid 1 moves lo to 1, mid 2 moves hi to 2, and index 1
    // (frame 30) is returned.
    while (hi - lo > 1) {
        const UW mid = (lo + hi) / 2;
        if (e.keys[mid] - 1 <= f) lo = mid;
        else hi = mid;
    }
    return int(lo);
}

uint64_t audio_start(const entry &e) { return fmt_mc_u32(e.m, FMT_MV_SCALE) ? fmt_mc_u32(e.m, FMT_MV_FRAME_DUR) / 2 : 0; }

// Picks the sound frame after the one playing at t; adur_fx has 24 fraction bits. With 1024 units
// per frame and t 2048 past the start, the result is 3. It can reach aframes or more, so callers
// compare it.
UW audio_for_time(const entry &e, uint64_t t)
{
    const uint64_t s = audio_start(e);
    if (t < s || !e.adur_fx) return 0;
    return UW((((t - s) << 24) / e.adur_fx) + 1);
}

int time_search(entry &e, uint64_t t, bool backward)
{
    // The key-frame table is needed before any window is chosen, so it is loaded here rather than
    // by ensure.
    if (alloc(e) < 0) return -1;
    const UW dur = fmt_mc_u32(e.m, FMT_MV_FRAME_DUR);
    uint64_t f = t / dur;
    if (f >= e.vframes) f = e.vframes - 1;
    // The key frame at or before the target: the window must start there to decode.
    UW start = 0;
    if (e.priv) {
        const int j = key_index_at_or_before(e, UW(f));
        start = j < 0 ? 0 : e.keys[j] - 1;
    } else {
        start = UW(f);
    }
    if (ensure(e, start, backward) < 0 || ensure(e, start, false) < 0) {
        note(backward ? "AVIDEMUX time_search(): cannot bw load v" : "AVIDEMUX time_search(): cannot fw load v");
        return -1;
    }
    // Feeding restarts at the key frame, while target names the frame whose time was asked for;
    // vframes in target means not found yet.
    e.vno = start;
    e.target = e.vframes;
    // Matched by time stamp, not by number, because B pictures make file order differ from display
    // order.
    for (UW i = start - e.w0; i < e.wn; i++)
        if (e.vpts[i] >= t && e.vpts[i] < t + dur) {
            e.target = e.w0 + i;
            break;
        }
    if (e.target == e.vframes) {
        note("AVIDEMUX time_search(): Time search not found. target_vpts %lld, off_v %d", (long long)t, int(e.w0));
        // Past the last frame's time: playback resumes at the last GOP.
        if (f + 1 < e.vframes) return -1;
        e.target = e.vframes - 1;
    }
    e.ano = audio_for_time(e, t);
    // Clears an earlier end of stream, so that feeding can go on after a search.
    e.vnext = 0;
    e.anext = e.ano < e.aframes ? 0 : ENDED;
    // With gop_state at 0, wanted_forward treats the next IDR as opening the first GOP, and
    // speed_allows counts its P and B pictures afresh.
    e.gop_state = 0, e.pb_count = 0;
    return 0;
}

void free_window(entry &e)
{
    if (e.x_open) e.xio->close(e.xh);
    e.x_open = 0;
    if (e.buf_raw) rel_mpl(mpl_get_id(MPL_IDX_CACHED), e.buf_raw);
    // All the arrays are cut from this one block, so their pointers are cleared with it; a null
    // buf_raw lets alloc build everything anew.
    e.buf_raw = nullptr;
    e.vsk = e.vpos = e.keys = nullptr;
    e.vpts = nullptr;
    e.scratch = nullptr;
    e.aw = side_win{};
    for (side_win &w : e.mw) w = side_win{};
    e.wn = 0;
}

}  // namespace avid
