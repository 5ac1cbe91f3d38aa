// Recovery of a cut-off recording. The muxer keeps, at the start of each recording's index entry,
// images of the movie context and of its own instance, rewritten at every table flush; the tables
// themselves lie in regions after them. A file cut off before its close has media data only.
// Recovery takes the frames the flushed tables describe, keeps the GOPs whose frames all lie in
// the file as the card holds it, drops the clusters after the last kept byte and writes the movie
// box with the muxer's own close-time layouts.
//
// Everything read back from the index entry is treated as outside input: the name must lie in
// the active card's DCF tree and be the entry's own, the regions must lie inside the entry, and
// nothing of the file changes before one whole GOP has been found on the card.
#include "isomux_recover.h"

#include <string.h>

#include <initializer_list>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "isomux_int.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace iso {

namespace {

constexpr char FN[] = "fmt_isomux_recover()";

UW round_up(UW v, UW g) { return g ? (v + g - 1) / g * g : v; }

bool ieq(char a, char b) { return (a >= 'a' && a <= 'z' ? a - 32 : a) == (b >= 'a' && b <= 'z' ? b - 32 : b); }

// "X:\DCIM\...\NAME.EXT" on the active card's drive, with no empty, "." or ".." component and no
// other separator, ending inside the 64-byte name field.
bool in_dcf_tree(const char *name)
{
    const void *z = memchr(name, 0, 64);
    if (!z) return false;
    const size_t len = size_t(static_cast<const char *>(z) - name);
    const int slot = mw_get_active_slot();
    static const char root[] = "?:\\DCIM\\";
    if (slot < 0 || len <= sizeof root - 1 || !ieq(name[0], char('A' + slot))) return false;
    for (size_t i = 1; i < sizeof root - 1; i++)
        if (!ieq(name[i], root[i])) return false;
    size_t comp = 3, parts = 0;
    for (size_t i = 3; i <= len; i++) {
        const char c = i < len ? name[i] : '\\';
        if (c == '/' || c == ':') return false;
        if (c != '\\') continue;
        const size_t n = i - comp;
        if (n == 0 || (n == 1 && name[comp] == '.') || (n == 2 && name[comp] == '.' && name[comp + 1] == '.'))
            return false;
        comp = i + 1, parts++;
    }
    return parts >= 3;   // DCIM, a folder, the file
}

struct sample {
    UW off, size;
};

// Entry i of a size table (big-endian) and of its offset table (little-endian, before any head).
bool sample_at(instance &in, int sizes, int offsets, UW i, sample *s)
{
    UB a[4], b[4];
    if (read_entry(in, sizes, i, a) < 0 || read_entry(in, offsets, i, b) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: idx_func->read() return %d", FN, -1);
        return false;
    }
    s->size = rd_be32(a), s->off = rd_le32(b);
    return true;
}

// One track's part of the walk: the sample that ends at the GOP's end must be in the index and
// in the file, after the one last accepted.
struct track {
    int sizes, offsets;
    double dur;        // sample duration, video ticks
    UW limit;          // samples in the index
    UW count;          // samples of the accepted GOPs
    sample last;       // the last of them
};

// 1: the track reaches `frames` video frames; 0: it does not; -1: an index read failed.
int reaches(instance &in, track &t, UW frames, double vdur, uint64_t file_size, sample *got, UW *n)
{
    const UW k = UW(double(frames) * vdur / t.dur);
    // No sample of the track is due yet (a data track of one sample a second within the first
    // GOP): nothing of it to check, the GOP is not held back by it.
    if (k == 0) {
        *got = t.last;
        *n = 0;
        return 1;
    }
    if (k > t.limit) return 0;
    if (!sample_at(in, t.sizes, t.offsets, k - 1, got)) return -1;
    if (uint64_t(got->off) + got->size > file_size || got->off < t.last.off) return 0;
    *n = k;
    return 1;
}

// Whether the sample on the card is what the index says was written there: length-prefixed NAL
// units that end exactly at its size, each with a clear forbidden bit, the key frame of a GOP
// holding an IDR slice. An index entry can reach the card before the media it describes; a
// recovered movie must not take bytes that were never written for a picture.
bool on_card(instance &in, const sample &s, bool key)
{
    bool idr = false;
    for (UW at = 0; at < s.size;) {
        UB h[5];
        if (s.size - at < 5 || in.io->seek(in.h, int64_t(s.off) + at, 0) < 0 || in.io->read(in.h, 5, h) != 5)
            return false;
        const UW len = rd_be32(h);
        if (len == 0 || len > s.size - at - 4 || (h[4] & 0x80)) return false;
        idr |= (h[4] & 0x1f) == 5;
        at += 4 + len;
    }
    return s.size > 0 && (!key || idr);
}

struct job {
    fmt_media_ctx *m;
    const stream_io_ops *io;
    instance *in = nullptr;
    stream_handle *h = nullptr;
    bool open = false, done = false;
    ~job()
    {
        if (open) io->close(h);
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(h)));
        if (in) {
            if (in->ix) {
                // A rebuilt file drops its index entry; a refused one keeps it for a later try.
                if (done) in->ixo->close(in->ix);
                VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(in->ix)));
            }
            rel_mpl(mpl_get_id(MPL_IDX_CACHED), in);
        }
    }
};

int refuse(const char *why, unsigned a = 0, unsigned b = 0)
{
    log_printf_module(pm, 1, COLOR_NONE, why, FN, a, b);
    return -1;
}

// The instance and its index entry: the image checked, the tables readable from the entry only.
int load(job &j, UB index_id)
{
    VP p = nullptr;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), sizeof(instance), &p) != E_OK || !p)
        return refuse("%s: Cannot get HEAP for r_isomux_ctx");
    j.in = static_cast<instance *>(p);
    memset(j.in, 0, sizeof *j.in);
    instance &in = *j.in;
    in.m = j.m;
    const idx_module_ops *o = nullptr;
    if (VQP_index_cmd(MW_INDEX_CREATE, index_id, UW(reinterpret_cast<uintptr_t>(&o))) < 0 || !o)
        return refuse("%s: no index module %u", index_id);
    in.ixo = o;
    UW U = 0, P = 0;
    o->get(nullptr, MW_INDEX_SECTOR_SIZE, &U), o->get(nullptr, MW_INDEX_BLOCK_SIZE, &P);
    if (!U || !P) return refuse("%s: no index geometry");
    if (VQP_index_cmd(MW_INDEX_GET_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(&in.ix))) < 0 || !in.ix) {
        in.ix = nullptr;
        return refuse("%s: no index context");
    }
    const int cap = o->open(in.ix, j.m->name, -1);
    if (cap <= 0) {
        VQP_index_cmd(MW_INDEX_REL_CONTEXT, 0, UW(reinterpret_cast<uintptr_t>(in.ix)));
        in.ix = nullptr;
        return refuse("%s: no index entry of the recording");
    }
    // The context handed in must be the entry's own: same name, same type.
    UB *b = in.scratch;
    if (o->read(in.ix, 0, FMT_MOVIE_SIZE, b) < 0) return refuse("%s: idx_func->read() return %d", unsigned(-1));
    const fmt_media_ctx *stored = reinterpret_cast<const fmt_media_ctx *>(b);
    if (stored->type != FMT_MEDIA_MOVIE || memcmp(stored->name, j.m->name, sizeof stored->name) != 0)
        return refuse("%s: the movie context is not the index entry's");
    if (o->read(in.ix, round_up(FMT_MOVIE_SIZE, P), CTX_IMAGE, b) < 0)
        return refuse("%s: idx_func->read() return %d", unsigned(-1));
    if (!load_image(in, b, UW(cap))) return refuse("%s: the stored instance context is not valid");
    // Only what reached the entry counts: every table is read from it, none from memory.
    for (int t = 0; t < TABLES; t++) in.cnt[t] = flushed(in, t), in.tab[t] = in.scratch;
    in.tags = tags_of(in.flavour);
    log_printf_module(pm, 1, COLOR_NONE, "%s: Width=%d Height=%d %u", j.m->name, int(fmt_mc_u32(j.m, FMT_MV_WIDTH)),
                      int(fmt_mc_u32(j.m, FMT_MV_HEIGHT)), unsigned(*fmt_mc_at(j.m, FMT_MV_HDR_OPEN)));
    return 0;
}

struct plan {
    UW video, key;          // frames and key frames kept
    track audio, misc[MISC_MAX];
    uint64_t end;           // end of the last kept media byte
};

// Steps 3 to 10: the GOPs kept.
int walk(instance &in, uint64_t file_size, plan &pl)
{
    fmt_media_ctx *m = in.m;
    const UW N = fmt_mc_u16(m, FMT_MV_GOP_N);
    UW V = in.cnt[T_VSZ];
    for (int t : {T_VOFF, T_CTTS, T_SDTP})
        if (in.cnt[t] < V) V = in.cnt[t];
    if (!in.has_video || N == 0 || V < N) return refuse("%s: Index Not enough video frames :%u", V);
    V -= *fmt_mc_at(m, FMT_MV_GOP_ALIGN) ? (V - 1 + N) % N : V % N;
    const double vdur = double(in.vdur_fx) / 16777216.0;
    if (vdur <= 0) return refuse("%s: Index Not enough video frames :%u", V);
    pl = plan{};
    pl.audio = track{T_ASZ, T_AOFF, in.has_audio ? double(in.adur_fx) / 16777216.0 : 1.0, 0, 0, {0, 0}};
    if (in.has_audio) {
        pl.audio.limit = in.cnt[T_ASZ] < in.cnt[T_AOFF] ? in.cnt[T_ASZ] : in.cnt[T_AOFF];
        if (pl.audio.limit == 0 || pl.audio.dur <= 0) return refuse("%s: Index Not enough audio frames :%u", 0);
    }
    for (UW i = 0; i < in.misc; i++) {
        track &t = pl.misc[i];
        t = track{misc_sz(int(i)), misc_off(int(i)), double(in.mdur[i]), 0, 0, {0, 0}};
        t.limit = in.cnt[t.sizes] < in.cnt[t.offsets] ? in.cnt[t.sizes] : in.cnt[t.offsets];
        if (UW(double(V) * vdur / t.dur) == 0) return refuse("%s: Index Not enough Misc frames :%u", 0);
    }
    sample vlast{0, 0};
    for (UW k = 0; k < in.cnt[T_KEY]; k++) {
        UB e[4];
        if (read_entry(in, T_KEY, k, e) < 0) return refuse("%s: idx_func->read() return %d", unsigned(-1));
        const UW f = rd_be32(e);
        if (f == 0 || f - 1 + uint64_t(N) > V) break;
        const UW frames = f - 1 + N;
        sample v{}, a{};
        if (!sample_at(in, T_VSZ, T_VOFF, frames - 1, &v)) return -1;
        if (uint64_t(v.off) + v.size > file_size || v.off < vlast.off) break;
        bool whole = true;
        for (UW i = pl.video; i < frames && whole; i++) {   // every frame kept, once
            sample x{};
            if (!sample_at(in, T_VSZ, T_VOFF, i, &x)) return -1;
            whole = uint64_t(x.off) + x.size <= file_size && on_card(in, x, i == f - 1);
        }
        if (!whole) break;
        UW na = 0, nm[MISC_MAX] = {};
        sample ms[MISC_MAX] = {};
        if (in.has_audio) {
            const int r = reaches(in, pl.audio, frames, vdur, file_size, &a, &na);
            if (r < 0) return -1;
            if (r == 0) break;
        }
        bool all = true;
        for (UW i = 0; i < in.misc && all; i++) {
            const int r = reaches(in, pl.misc[i], frames, vdur, file_size, &ms[i], &nm[i]);
            if (r < 0) return -1;
            all = r > 0;
        }
        if (!all) break;
        pl.video = frames, pl.key = k + 1, vlast = v;
        if (in.has_audio) pl.audio.count = na, pl.audio.last = a;
        for (UW i = 0; i < in.misc; i++) pl.misc[i].count = nm[i], pl.misc[i].last = ms[i];
    }
    // At least one whole GOP on the card, with its sound: else nothing is written.
    if (pl.video < N || (in.has_audio && pl.audio.count == 0))
        return refuse("%s: File Not enough video frames || audio frames %u %u", pl.video, pl.audio.count);
    pl.end = uint64_t(vlast.off) + vlast.size;
    if (in.has_audio && uint64_t(pl.audio.last.off) + pl.audio.last.size > pl.end)
        pl.end = uint64_t(pl.audio.last.off) + pl.audio.last.size;
    for (UW i = 0; i < in.misc; i++)
        if (uint64_t(pl.misc[i].last.off) + pl.misc[i].last.size > pl.end)
            pl.end = uint64_t(pl.misc[i].last.off) + pl.misc[i].last.size;
    return 0;
}

}  // namespace

}  // namespace iso

using namespace iso;

extern "C" int fmt_isomux_recover(fmt_media_ctx *movie, const stream_io_ops *io, uint8_t index_module_id)
{
    if (!movie || !io || movie->type != FMT_MEDIA_MOVIE) return refuse("%s: no movie context");
    if (!in_dcf_tree(movie->name)) return refuse("%s: the recording's name is outside the card's DCF tree");
    const int flavour = fmt_get_iso_type_by_ext(movie->name);
    if (flavour != FLAVOUR_MOV && flavour != FLAVOUR_MP4 && flavour != FLAVOUR_3GP)
        return refuse("%s: not an ISO movie name");
    job j{movie, io};
    if (load(j, index_module_id) < 0) return -1;
    instance &in = *j.in;
    in.flavour = UB(flavour), in.tags = tags_of(in.flavour);
    in.io = io;
    in.misc = *fmt_mc_at(movie, FMT_MV_MISC_COUNT);
    if (in.misc > MISC_MAX) return refuse("%s: %u extra tracks", in.misc);
    for (UW i = 0; i < in.misc; i++) {
        in.mdur[i] = fmt_mc_u32(movie, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 4);
        if (!in.mdur[i]) return refuse("%s: Index Not enough Misc frames :%u", 0);
    }
    if (!(in.flags & 1)) in.sps_len = UH(in.sps_len - in.sps_fill), in.pps_len = UH(in.pps_len - in.pps_fill);
    in.sps_fill = in.pps_fill = 0;
    if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, UW(reinterpret_cast<uintptr_t>(&j.h))) < 0 || !j.h) {
        j.h = nullptr;
        return refuse("%s: no stream handle");
    }
    in.h = j.h;
    // Read only until the GOPs to keep are known (the walk reads the pictures back).
    const int o = io->open(j.h, movie->name, "r");
    if (o < 0) return refuse("%s: r_sink->open() return %d", unsigned(o));
    j.open = true;
    const int64_t S = io->getlen(j.h);
    if (S <= 0) return refuse("%s: No bitstream");
    plan pl{};
    if (walk(in, uint64_t(S), pl) < 0) return -1;
    const int cs = fs_get_cluster_size(movie->name[0]);
    if (cs <= 0) return refuse("%s: (pos%%cs)!=0");
    // From here on the file changes. The clusters after the kept media go first (while every
    // offset is still the recorded one, before any head is inserted), so the trim can never
    // reach the media the movie box will describe.
    io->close(j.h), j.open = false;
    const UW C = UW(cs), Ep = round_up(UW(pl.end), C), Sp = round_up(UW(S), C);
    if (Sp > Ep) {
        const int n = ff_cdelete(movie->name, Ep / C, (Sp - Ep) / C);
        if (n != int((Sp - Ep) / C)) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: pf_cdelete failed %d", FN, int(ff_get_errnum()));
            movie->error = 1;
            return -1;
        }
    }
    if (io->open(j.h, movie->name, "r+") < 0) return refuse("%s: r_sink->open() return %d", unsigned(-1));
    j.open = true;
    set_video_count(in, pl.video);
    truncate_table(in, T_KEY, pl.key);
    if (in.has_audio) set_audio_count(in, pl.audio.count);
    for (UW i = 0; i < in.misc; i++) set_misc_count(in, i, pl.misc[i].count);
    in.pos = pl.end;
    in.ftyp_size = ftyp_size_of(in.flavour);
    in.moov_est = calc_moov_size(in);
    fmt_mc_set_u32(movie, FMT_MV_END_POS, UW(in.pos));
    const int r = *fmt_mc_at(movie, FMT_MV_HDR_OPEN) ? put_moov_tail(in) : put_moov_head(in);
    const int c = io->close(j.h);
    j.open = false;
    if (r < 0 || c < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Detect write error.", FN);
        movie->error = 1;
        return -1;
    }
    log_printf_module(pm, 1, COLOR_NONE, "%s: %u video frames, %u audio frames kept", FN, unsigned(pl.video),
                      unsigned(pl.audio.count));
    j.done = true;
    return 0;
}
