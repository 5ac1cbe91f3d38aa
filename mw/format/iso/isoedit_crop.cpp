// Crop: the part of a movie between two IDR cuts is kept, in place (the clusters before and
// after it leave the file, new head clusters come in front) or as a copy in a new file beside
// the untouched source. The in-place crop keeps the clusters that hold its first and last kept
// bytes whole: what lies in them outside the cut is covered by the "mdat" box and never
// referenced, so no media byte is read or written.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "mw/format_api.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace isoe {

int check_iso_flavour(const char *name);

namespace {

constexpr UW COPY_PIECE = 131072;

// The two cuts of a crop: video frames [ka, kb), media bytes [xa, xb).
struct cuts {
    UW ka, kb;
    uint64_t xa, xb;
};

// Mode 1 keeps everything before the second cut and mode 2 everything from the first cut on, so
// find_key is not asked for the mark that the mode leaves out. Modes other than these two need
// both marks to be found.
int find_cuts(const source &s, uint64_t mark_a, uint64_t mark_b, UB mode, cuts *c)
{
    const UW n = s.tr[s.video].n;
    UW a = 0, b = n;
    uint64_t pa = 0, pb = 0;
    if ((mode != 1 && find_key(s, mark_a, &a, &pa, nullptr) < 0) || (mode != 2 && find_key(s, mark_b, &b, &pb, nullptr) < 0))
        return -1;
    c->ka = a, c->kb = b;
    // A cut at frame 0 starts at the first media byte rather than at the first video frame, so
    // data of other tracks stored ahead of that frame is kept. The end is treated alike: with no
    // later key frame to stop at, it is the end of the media.
    c->xa = a == 0 ? s.media_first : pa;
    c->xb = b >= n ? s.media_end : pb;
    return 0;
}

// Sound lasting longer than the kept video loses its last frame.
void trim_audio(output &o, const source &s)
{
    const out_track &vt = o.tr[s.video];
    const double vd = double(vt.media_dur) / s.tr[s.video].ts;
    for (UW t = 0; t < s.ntr; t++) {
        out_track &a = o.tr[t];
        if (int(t) == s.video || s.tr[t].handler != 0x736f756eu || a.n == 0) continue;   // "soun"
        // The tracks have different time scales, so both durations are compared in seconds. Video
        // of 150150 units at 30000 lasts 5.005 s; 235 sound frames of 1024 at 48000 last 5.013 s,
        // so one goes and 4.992 s remain. At most one frame is dropped per track.
        if (double(a.media_dur) / s.tr[t].ts > vd) {
            log_printf_module(pm, 3, COLOR_NONE, "audio duration > video duraion, acfno --");
            drop_last(a);
        }
    }
}

// The kept durations (seconds; an extra track's in its own units) and frame counts.
void report_kept(const output &o, const source &s)
{
    double vd = 0, ad = 0;
    UW a = 0, misc = 0, misc_delta = 0;
    bool first_misc = true;
    for (UW t = 0; t < s.ntr; t++) {
        const out_track &x = o.tr[t];
        const double d = double(x.media_dur) / s.tr[t].ts;
        if (int(t) == s.video) {
            vd = d;
        } else if (s.tr[t].handler == 0x736f756eu) {
            // The figures come from the first sound track that still has frames; later ones are
            // not counted.
            if (!a) ad = d, a = x.n;
        } else {
            if (first_misc) misc_delta = UW(x.media_dur), first_misc = false;
            misc += x.n;
        }
    }
    log_printf_module(pm, 3, COLOR_NONE, "%s : vdelta=%f, adelta=%f, misc_delta=%u", "iso_crop", vd, ad, unsigned(misc_delta));
    log_printf_module(pm, 3, COLOR_GREEN, "%s : v=%u, a=%u, misc=%u", "iso_crop", unsigned(o.tr[s.video].n), unsigned(a),
                      unsigned(misc));
    // This is only logged: by now the output is finished, and the result of the crop stays as it
    // is.
    if (ad > vd) log_printf_module(pm, 1, COLOR_RED, "ISO_EDIT crop(): ERROR! audio duration > video duraion");
}

UW free_kb(const char *name)
{
    // With no active slot the answer is 0 KB, which makes crop_new refuse the copy for lack of
    // space.
    return mw_get_active_slot() < 0 ? 0 : fs_get_free_space_kb(name[0]);
}

// The space a copy needs: its tables and its media.
UW need_kb(const output &o, const source &s, UW C, uint64_t bytes)
{
    UW video = 0, keys = 0, audio = 0;
    const out_track &v = o.tr[s.video];
    video = v.n;
    // A track without a sync table has every frame as a key frame, so all of them count.
    keys = v.has_sync ? v.keys : v.n;
    for (UW t = 0; t < s.ntr; t++)
        if (int(t) != s.video) audio += o.tr[t].n;
    // The 2 * C keeps the estimate from vanishing when it is rounded down to whole clusters. With
    // 32768-byte clusters, 300 video frames, 20 keys and 500 sound frames it is 75916 bytes, which
    // becomes 65536, or 64 KB, before the media is added.
    const uint64_t idx = 21ull * video + 4ull * keys + 8ull * audio + 2ull * C;
    return UW(((C * (idx / C)) >> 10) + (bytes >> 10));
}

int crop_in_place(const stream_io_ops *io, source &s, output &o, const cuts &c, const char *fin, const char *fout)
{
    const UW C = cluster_size(fin);
    if (!C) return -1;
    // Clusters can only be cut whole, so the start is rounded down and the end up. With 32768-byte
    // clusters, a cut from 100000 to 200000 keeps 98304 to 229376.
    const uint64_t xa = c.xa / C * C, xb = (c.xb + C - 1) / C * C;
    const int64_t m = moov_size(o);
    if (m < 0) return -1;
    const UW head = head_bytes(s, m, C);
    // The offsets move by the rounded start, not by the cut itself: old byte 100000 lies 1696
    // bytes into its cluster and ends up at head + 1696. The head must be a whole number of
    // clusters, as cl_insert below takes a cluster count.
    shift(o, int64_t(head) - int64_t(xa));
    char tail[64];
    side_name(tail, fout, "edt", 'U');
    undo_log l;
    // A side is split off only if at least one whole cluster lies outside the cut. Otherwise there
    // is no tail file, or the source itself is moved to the output name.
    const bool cut_tail = xb < s.fsize, own_head = xa > 0;
    if (exists(fout)) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop_prepare_fout(): the temp file(*.edt) exists. deleteeeeeee!!!");
        if (remove_if(fout) < 0) return -1;
    }
    if (cut_tail && remove_if(tail) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop_prepare_fout(): cannot remove exist file %s", tail);
        return -1;
    }
    int r = -1;
    // The order matters. The tail goes first, while offsets in the source still count from its old
    // beginning; then the output part is separated from the front, and only then are the head
    // clusters put before it. The first failing step ends the chain.
    if (journal_open(l, fin) < 0 || (cut_tail && cl_divide(l, fin, tail, UW(xb)) < 0) ||
        (own_head ? cl_divide(l, fin, fout, UW(xa)) : cl_move(l, fin, fout)) < 0 || cl_insert(l, fout, head / C) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): crop prepare fout fail");
    } else if (write_head_to(io, fout, o, head, (cut_tail ? xb : s.fsize) - xa + 8) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): divide close fail");
    } else {
        r = 0;
    }
    // Only once the output is whole do the cut-off parts go.
    const char *garbage[2] = {cut_tail ? tail : nullptr, own_head ? fin : nullptr};
    return conclude(l, r, garbage, 2);
}

int copy_media(const stream_io_ops *io, file &out, const char *fin, uint64_t from, uint64_t to,
               volatile const uint32_t *stop)
{
    void *raw = nullptr, *buf = nullptr;
    if (get_mpl_align_buf(&buf, &raw, COPY_PIECE, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !buf) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop_prepare_new_fout(): cannot get mpl");
        return -1;
    }
    file in;
    int r = in.open(io, fin, "r") < 0 || io->seek(in.h, int64_t(from), 0) < 0 ? -1 : 0;
    bool first = true;
    for (uint64_t at = from; r == 0 && at < to;) {
        // The first piece is 4 bytes shorter than the rest. A range of 300000 bytes is copied as
        // 131068, 131072 and 37860.
        UW k = first ? COPY_PIECE - 4 : COPY_PIECE;
        first = false;
        if (to - at < k) k = UW(to - at);
        if (io->read(in.h, k, buf) != int(k) || io->write(out.h, k, buf) != int(k)) r = -1;
        at += k;
        // The stop word is polled after each piece, so a stop takes effect at a piece boundary.
        // The -9 keeps it apart from an I/O failure, and crop_new removes the partial output for
        // both.
        if (r == 0 && stop && *stop == 1) r = -9;
    }
    rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
    return r;
}

int crop_new(const stream_io_ops *io, source &s, output &o, const cuts &c, const char *fin, const char *fout,
             volatile const uint32_t *stop, uint32_t alignment)
{
    const UW C = cluster_size(fin);
    if (!C) return -1;
    // Space is checked before an existing output file is removed, so a refusal with -2 leaves that
    // file in place.
    const UW need = need_kb(o, s, C, c.xb - c.xa), have = free_kb(fin);
    if (have < need) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): Not enough space. Required: %d free: %d KB", int(need),
                          int(have));
        return -2;
    }
    const int64_t m = moov_size(o);
    if (m < 0) return -1;
    // Adding one cluster after the division leaves more than 512 bytes spare even when the sum is
    // an exact multiple. A 24-byte ftyp and a 40000-byte moov make 40536, so with 32768-byte
    // clusters the head is 65536.
    const UW head = UW(C * ((s.ftyp_size + uint64_t(m) + 512) / C + 1));
    // Unlike the in-place crop, the copy starts exactly at the cut, so the unrounded start is
    // subtracted.
    shift(o, int64_t(head) - int64_t(c.xa));
    if (remove_if(fout) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop_prepare_new_fout(): cannot remove exist file %s", fout);
        return -1;
    }
    file out;
    if (out.open(io, fout, "w") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): crop prepare fout fail");
        return -1;
    }
    if (alignment) {
        log_printf_module(pm, 3, COLOR_NONE, "%s: set alignment=%x", "fmt_isoedit_set_stream", unsigned(alignment));
        io->set(out.h, MW_STREAM_WR_ALIGNMENT, alignment);
    }
    // The head can be written before the media because its size and all offsets are already known.
    // The extra 8 bytes are the header of the "mdat" box.
    int r = put_head(o, io, out.h, head, c.xb - c.xa + 8) < 0 ? -1 : copy_media(io, out, fin, c.xa, c.xb, stop);
    // A failed close spoils an otherwise good copy, but does not replace an earlier error such as
    // -9.
    if (out.close() < 0 && r == 0) r = -1;
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, r == -9 ? "ISO_EDIT crop(): trigger force stop"
                                                     : "ISO_EDIT crop(): crop prepare fout fail");
        ff_remove(fout);
    }
    return r;
}

}  // namespace

}  // namespace isoe

using namespace isoe;

// Returns 0 on success, -3 when the cuts enclose no frame, -2 when a copy lacks space, -9 when a
// copy was stopped, and -1 for other failures found here. Mode 0 crops in place and ignores the
// stop word and the alignment; other modes write a new file.
extern "C" int iso_crop(isoedit_env *env, uint64_t mark_a, uint64_t mark_b, const char *fin, const char *fout,
                        uint8_t mode, volatile const uint32_t *stop, uint32_t alignment)
{
    log_printf_module(pm, 3, COLOR_NONE, "%s: mark_a = %llu, mark_b = %llu alignment=%x", "iso_crop",
                      (unsigned long long)mark_a, (unsigned long long)mark_b, unsigned(alignment));
    log_printf_module(pm, 3, COLOR_NONE, "fin = %s", fin ? fin : "");
    log_printf_module(pm, 3, COLOR_NONE, "fout1 = %s", fout ? fout : "");
    const char *names[] = {fin, fout};
    if (!env || !env->stream || !fin || !fout || check_iso_flavour(fin) < 0 || names_clash("crop", names, 2) ||
        recover_for(fin) < 0)
        return -1;
    source s;
    work wk;
    cuts c{};
    if (work_take(wk, "iso_edit_create_mpl_idx") < 0) return -1;
    if (load_lean(s, wk, env->stream, fin) < 0 || find_cuts(s, mark_a, mark_b, mode, &c) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): get target pos fail");
        release(s), work_give(wk);
        return -1;
    }
    // Two marks that lead to the same key frame, or marks in reverse order, leave nothing to keep.
    if (c.ka >= c.kb) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT crop(): vno_a = vno_b = %d", int(c.ka));
        release(s), work_give(wk);
        return -3;
    }
    output o;
    output *outs[1] = {&o};
    // A span is the first frame, the frame count, the first byte and the end byte, with ~0u when
    // the cut reaches the end of the file. These are 32-bit words, hence the refusal below of an
    // end beyond 4 GB.
    const UW span[1][4] = {{c.ka, c.kb - c.ka, UW(c.xa), c.xb >= s.fsize ? ~0u : UW(c.xb)}};
    int r = c.xb > 0xffffffffull ? -1 : build_outputs(s, wk, env->index_module_id, fout, outs, span, 1, "iso_edit_create_mpl_idx");
    if (r == 0) {
        // Trimming has to come before either crop, since both take the moov size from the tables
        // as they then stand and place the media by it.
        trim_audio(o, s);
        r = mode == 0 ? crop_in_place(env->stream, s, o, c, fin, fout)
                      : crop_new(env->stream, s, o, c, fin, fout, stop, alignment);
    }
    if (r == 0) report_kept(o, s);
    release(o), release(s), work_give(wk);
    return r;
}

// The space a crop into a new file takes: media KB and index KB.
extern "C" int iso_crop_get_bssize(isoedit_env *env, const uint32_t *p)
{
    // Words 2 and 3 are the marks, one word each, 4 the file name and 5 the mode. Words 6 and 7
    // are addresses that receive the media and index sizes in KB.
    if (!env || !env->stream || !p || !p[4] || !p[6] || !p[7]) return -1;
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(p[4]));
    const UB mode = UB(p[5]);
    source s;
    work wk;
    cuts c{};
    UW kA = 0, kB = 0, aA = 0, aB = 0;
    bool audio = false;
    int r = work_take(wk, "iso_crop_get_bssize") < 0 || load_lean(s, wk, env->stream, name) < 0 ||
                    find_cuts(s, p[2], p[3], mode, &c) < 0 || keys_before(s, c.ka, &kA) < 0 || keys_before(s, c.kb, &kB) < 0
                ? -1
                : 0;
    // Only the first sound track enters the estimate.
    for (UW t = 0; r == 0 && t < s.ntr; t++)
        if (s.tr[t].handler == 0x736f756eu && !audio) {
            audio = true;
            if (count_before(s, t, c.xa, &aA) < 0 || count_before(s, t, c.xb, &aB) < 0) r = -1;
        }
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_crop_get_bssize(): get target pos fail");
        release(s), work_give(wk);
        return -1;
    }
    const UW C = cluster_size(name);
    // Mode 1 starts at frame 0, so the counts before the end cut are used whole, plus fixed
    // extras; other modes take the difference between the two cuts. The media size below always
    // gains up to 1 KB: both 1024 and 1025 bytes give 2.
    uint64_t idx = mode == 1 ? 4ull * kB + 21ull * c.kb + 25 + (audio ? 8ull * aB + 8 : 0)
                             : 4ull * (kB - kA) + 21ull * (c.kb - c.ka) + (audio ? 8ull * (aB - aA) : 0);
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(p[6])) = UW((c.xb - c.xa + 1024) >> 10);
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(p[7])) = C ? UW((C * ((idx + 2ull * C) / C)) >> 10) : 0;
    release(s), work_give(wk);
    return C ? 0 : -1;
}
