// The EXIF muxer module: its operations, the tag commands, and one file per process call written
// from the capture's pictures (kinds 2, 3, 9, 10 and 28).
#include <initializer_list>
#include <stdio.h>
#include <string.h>

#include "core/heap.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "dsp/iav_status.h"
#include "mwsys/msgmgr.h"
#include "mw/byteop.h"
#include "mw/format.h"
#include "mw/format_api.h"
#include "mw/stream.h"
#include "peripheral/rtc.h"
#include "exifmux_ctrl.h"
#include "exifmux_head.h"
#include "exifmux_pic.h"
#include "exifmux_fpxr.h"

namespace exif {

// Writes the pictures of a still capture as one JPEG or MPO file per process call. mux_init has to
// come first; mux_open then ties a context to a slot, process fetches the pictures, hands them to
// the function for the kind and gives them back, and mux_close frees the slot. Headers and MP
// entries hold sizes and offsets of data that follows, so the parts are measured by counting runs
// before they are written. This object holds the settings, the slots and the mutex; the tag tables
// are shared as well, and a file is built from what mux_func has put into them.
mux_ctrl ctrl;

namespace {

constexpr char FN[] = "fmt_exifmux_process";

// One slot of the table in ctrl. still keeps the context that ctx->instance held before mux_open,
// so that mux_close can put it back.
struct instance {
    uint8_t index, used;
    exif_still_ctx *still;
};
instance *inst() { return static_cast<instance *>(ctrl.instances); }

// ---- one file ------------------------------------------------------------------------------------

// n zeroed bytes (at least one taken, so an empty part still has a buffer).
bool get_zeroed(heap_buf &b, uint32_t n)
{
    if (!b.get(n ? n : 1)) return false;
    memset(b.p, 0, n);
    return true;
}

// A buffer holding what a counting run of the writer measured, then the real run.
template <typename Fn> bool build(heap_buf &hb, uint32_t *size, Fn fn)
{
    // Without a buffer the writer just counts. fn therefore runs twice and must put out the same
    // bytes count both times, so it must not change what it reads.
    wbuf c;
    fn(c);
    if (!get_zeroed(hb, c.pos)) return false;
    wbuf o;
    o.p = hb.p;
    // The real run is limited to the measured size; a writer that grows between the runs is
    // reported through overflow and build returns false.
    o.size = c.pos;
    fn(o);
    *size = o.pos;
    return !o.overflow;
}

mux_file file_of(exif_still_ctx *s, uint32_t main_bytes)
{
    // Fills in the capture's measures. The thumbnail and MP fields are left to the caller, who
    // sets them before planning or measuring, as the sizes depend on them.
    mux_file f;
    f.s = s;
    f.main_w = s->main_w;
    f.main_h = s->main_h;
    f.thumb_w = s->thumb_w;
    f.thumb_h = s->thumb_h;
    f.main_bytes = main_bytes;
    return f;
}

// A first picture's head and embedded thumbnail (thumb null: none).
struct first_head {
    head_plan hp;
    heap_buf hb, vb;
};

// Plans, builds and writes the head of a first picture, followed by its thumbnail. The head is
// complete in memory before its first byte goes out, so a failed plan or build leaves the stream
// as it was.
int write_head(out_stream &o, mux_file &f, first_head &fh, const pic *thumb)
{
    if (thumb) {
        f.with_thumb = true;
        // The 2 stands for the SOI, which is written separately below and is not part of the
        // compacted size.
        f.thumb_len = compacted_size(o.s, *thumb, thumb->size, false) + 2;
    }
    // Can withdraw with_thumb, which is why the flag is tested again before the thumbnail is
    // written.
    if (plan_head(f, fh.hp) < 0) return -1;
    if (!get_zeroed(fh.hb, fh.hp.A + fh.hp.P) || !get_zeroed(fh.vb, fh.hp.B)) return fail_line("fmt_exifmux_alloc_mem", __LINE__), -1;
    wbuf head, val;
    head.p = fh.hb.p;
    head.size = fh.hp.A + fh.hp.P;
    val.p = fh.vb.p;
    val.size = fh.hp.B;
    build_head(f, fh.hp, head, val);
    // An overflow means that the plan and the builder disagree about a size; the head is then not
    // written at all.
    if (head.overflow || val.overflow) return fail_line("fmt_exifmux_put_exif_head", __LINE__), -1;
    o.write(head.p, head.size);
    o.write(val.p, val.size);
    if (thumb && f.with_thumb) {
        // Recorded in the still context so that the thumbnail can be found in the file later; -1
        // when the stream has no tell.
        const int64_t pos = o.io->tell ? o.io->tell(o.h) : -1;
        o.s->thumb_pos = pos;
        o.s->thumb_size = f.thumb_len;
        static const uint8_t soi[2] = {0xFF, 0xD8};
        o.write(soi, 2);
        write_compacted(o, *thumb, thumb->size, false, o.s->thumb_w, o.s->thumb_h);
    }
    // The result of the single writes is gathered in o.failed, so one test at the end covers them.
    return o.failed ? -1 : 0;
}

// Size of a first picture as it is written: head, thumbnail, MPF segment and main picture. MP
// entries are made from it, so it has to follow changes in write_head. Call it after plan_head,
// which settles the plan's sizes and with_thumb.
uint32_t first_size(const first_head &fh, const mux_file &f, uint32_t compacted_main, uint32_t mpf)
{
    return fh.hp.A + fh.hp.P + fh.hp.B + compacted_main + mpf + (f.with_thumb ? f.thumb_len : 0);
}

// A failed write shows in o.failed and not in the result, which is negative when the segment could
// not be built.
int write_mpf(out_stream &o, const mux_file &f, bool index, table_id attr, bool with_attr)
{
    heap_buf b;
    uint32_t n = 0;
    if (!build(b, &n, [&](wbuf &w) { build_mpf(f, index, attr, with_attr, w); })) return fail_line("fmt_exifmux_put_mp", __LINE__), -1;
    o.write(b.p, n);
    return 0;
}

// Must be given the same arguments as the later write_mpf, or the offsets in the index will not
// fit the file.
uint32_t mpf_size(const mux_file &f, bool index, table_id attr, bool with_attr)
{
    wbuf c;
    build_mpf(f, index, attr, with_attr, c);
    return c.pos;
}

// Writes a screennail as a picture of its own behind a short head. Its length is second_head_size
// plus the compacted size with the same flag, which is the sum the callers enter in the MP index.
int write_second(out_stream &o, const mux_file &f, const pic &scr)
{
    heap_buf b;
    uint32_t n = 0;
    if (!build(b, &n, [&](wbuf &w) { build_second_head(f, w); })) return fail_line("fmt_exifmux_put_secexif_head", __LINE__), -1;
    o.write(b.p, n);
    write_compacted(o, scr, scr.size, true, o.s->scr_w, o.s->scr_h);
    return 0;
}

// Attribute word of the screennail's MP entry: 1440x1080 and 1920x1080 end in 2, other sizes such
// as 640x480 end in 1.
uint32_t lt_attr(const exif_still_ctx *s)
{
    return (s->scr_w == 1920 || s->scr_w == 1440) && s->scr_h == 1080 ? 0x40010002u : 0x40010001u;
}

// Height and width of the screennail's SOF0 (in the ring) set to the screennail size.
void patch_scr_sof(exif_still_ctx *s, const pic &p)
{
    // Starts behind the SOI and walks from marker to marker. If no SOF0 is met before a byte other
    // than 0xFF or the end, the picture stays unchanged.
    uint32_t i = 2;
    // Nine bytes are needed from the marker: two for the marker, two for the length, one for the
    // precision and four for height and width at i + 5 to i + 8.
    while (i + 9 <= p.size && pic_byte(s, p, i) == 0xFF) {
        const uint8_t m = pic_byte(s, p, i + 1);
        if (m == 0xC0) {
            if (!s->scr_w || !s->scr_h) return;
            // Height comes first, high byte first: 640x480 gives 01 E0 02 80.
            const uint8_t v[4] = {static_cast<uint8_t>(s->scr_h >> 8), static_cast<uint8_t>(s->scr_h),
                                  static_cast<uint8_t>(s->scr_w >> 8), static_cast<uint8_t>(s->scr_w)};
            // Addressed byte by byte, because the four bytes may lie across the end of the ring.
            for (int k = 0; k < 4; k++) *fmt_add_ptr(i + 5 + k, p.p, s->ring_start, s->ring_end) = v[k];
            return;
        }
        // An SOI has no length field, so the walk passes over the marker alone.
        if (m == 0xD8) { i += 2; continue; }
        // The length counts its own two bytes but not the marker, hence the extra 2.
        i += 2 + (static_cast<uint32_t>(pic_byte(s, p, i + 2)) << 8 | pic_byte(s, p, i + 3));
    }
}

void write_app2_pieces(out_stream &o, const pic &scr)
{
    // A segment length is 16 bits wide and counts itself, which leaves 65533 bytes of data.
    // Example: 100000 bytes make two pieces, 65533 and 34467. A size that is an exact multiple
    // ends with a piece of 0 bytes, written as a header alone.
    const uint32_t pieces = scr.size / 65533 + 1;
    for (uint32_t k = 0; k < pieces && !o.failed; k++) {
        const uint32_t n = k + 1 < pieces ? 65533 : scr.size - k * 65533;
        const uint8_t hdr[4] = {0xFF, 0xE2, static_cast<uint8_t>((n + 2) >> 8), static_cast<uint8_t>(n + 2)};
        o.write(hdr, 4);
        write_raw(o, scr, k * 65533, n);
        // When the capture has a second stream, it receives the screennail as one run of bytes
        // without the APP2 headers.
        if (o.s->io2 && o.s->h2) {
            out_stream c{o.s, o.s->io2, o.s->h2};
            write_raw(c, scr, k * 65533, n);   // the copy's failure does not spoil the file
        }
    }
}

// ---- kinds ----------------------------------------------------------------------------------------

struct picks {
    // Numbered from 1 like the pictures of get_pic, so slot 0 stays unused and six pictures fit.
    pic p[7];
    int n = 0;
};

// A missing picture gives -1, so the searches below can ask for a position without testing the
// count first.
int type_at(const picks &ps, int i) { return i <= ps.n ? static_cast<int>(ps.p[i].type) : -1; }

// Thumbnail and main picture among pictures a and b (the thumbnail is the first of type 6).
bool pick2(const picks &ps, int a, int b, int *thumb, int *main)
{
    if (type_at(ps, a) == EXIF_PIC_THUMB) { *thumb = a; *main = b; return true; }
    if (type_at(ps, b) == EXIF_PIC_THUMB) { *thumb = b; *main = a; return true; }
    return false;
}

bool choose9(const picks &ps, int *thumb, int *main)
{
    // With fewer than three pictures p3 is 2, so the comparison below sets picture 2 against
    // itself and the pair is handled by the first branch.
    const int p3 = ps.n >= 3 ? 3 : 2;
    // Example: main, thumbnail, thumbnail. Pictures 2 and 3 have the same type and picture 1 is no
    // thumbnail, so the thumbnail is 2 and the main picture 1.
    if (type_at(ps, 2) == type_at(ps, p3)) {
        if (type_at(ps, 1) == EXIF_PIC_THUMB) { *thumb = 1; *main = 2; }
        else { *thumb = 2; *main = 1; }
        // The choice above may have fallen on another type; without a real thumbnail the set is
        // refused.
        return ps.p[*thumb].type == EXIF_PIC_THUMB;
    }
    // Of three different types the screennail is passed over and the other two are told apart by
    // pick2. When it is neither first nor second, the first two pictures are used and the third is
    // ignored.
    if (type_at(ps, 1) == EXIF_PIC_SCREENNAIL) return pick2(ps, 2, p3, thumb, main);
    if (type_at(ps, 2) == EXIF_PIC_SCREENNAIL) return pick2(ps, 1, p3, thumb, main);
    return pick2(ps, 1, 2, thumb, main);
}

bool layouts_ok(exif_still_ctx *s, std::initializer_list<const pic *> l)
{
    for (const pic *p : l)
        if (!layout_ok(s, *p)) return false;
    return true;
}

// Writes one picture without an embedded thumbnail. w and h replace the capture's main size,
// because kind3 sends the thumbnail through here as the main picture.
int kind_plain(out_stream &o, const pic &main, uint32_t size, uint16_t w, uint16_t h)
{
    mux_file f = file_of(o.s, size);
    f.main_w = w;
    f.main_h = h;
    first_head fh;
    if (write_head(o, f, fh, nullptr) < 0) return -1;
    write_compacted(o, main, size, true, w, h);
    return o.failed ? -1 : 0;
}

int kind3(out_stream &o, const picks &ps)
{
    // Picture 1 is taken when it is the thumbnail or when no other picture came, otherwise picture
    // 2.
    const pic &t = ps.p[ps.p[1].type == EXIF_PIC_THUMB || ps.n < 2 ? 1 : 2];
    // In mode 0 the picture goes out exactly as it lies in the ring, without an Exif head, so its
    // layout is not checked either.
    if (ctrl.thm_mode == 0) {
        write_raw(o, t, 0, t.size);
        return o.failed ? -1 : 0;
    }
    if (!layout_ok(o.s, t)) return fail_line(FN, __LINE__), -1;
    const table ex = tab(T_EXIF);
    // Room for every entry of the table once, plus the four extra changes below, two of them in
    // mode 1 alone.
    saved_entry saved[EXIF_IFD_ENTRIES + 4];
    int ns = 0;
    if (ctrl.thm_mode == 1) {
        // the facts of the capture are left out of a thumbnail on its own
        for (int i = 0; i < ex.n; i++) {
            exif_tag_entry *e = &ex.e[i];
            const pic_fact *pf = fact_of(e->tag);
            // Just the state goes to 0; count and value are passed on unchanged.
            if (pf && pf->capture) temp_set(&saved[ns++], e, 0, e->count, e->value);
        }
        temp_set(&saved[ns++], find(T_EXIF, 0xA000), 2, 4, 0x30313030);
        temp_set(&saved[ns++], find(T_EXIF, 0xA001), 2, 1, 1);
    }
    // The head has to state the size of the picture in this file, which is the thumbnail and not
    // the main picture.
    temp_set(&saved[ns++], find(T_EXIF, 0xA002), 2, 1, o.s->thumb_w);
    temp_set(&saved[ns++], find(T_EXIF, 0xA003), 2, 1, o.s->thumb_h);
    // The head is built from the tables while the changes are in force. They are then undone last
    // to first, so an entry changed twice gets back its oldest contents, and this happens after a
    // failed write too.
    const int r = kind_plain(o, t, t.size, o.s->thumb_w, o.s->thumb_h);
    while (ns > 0) temp_restore(&saved[--ns]);
    return r;
}

int kind9(out_stream &o, picks &ps)
{
    int ti = 0, mi = 0;
    // -2 means that the pictures do not suit the kind and nothing has been written; -1 is kept for
    // failures while planning or writing.
    if (!choose9(ps, &ti, &mi)) return fail_line(FN, __LINE__), -2;
    const pic &thumb = ps.p[ti], &main = ps.p[mi];
    if (!layouts_ok(o.s, {&thumb, &main})) return fail_line(FN, __LINE__), -2;
    // The trimmed size is used for both the head and the copy, so the two agree.
    const uint32_t size = trim_main(o.s, main);
    mux_file f = file_of(o.s, size);
    first_head fh;
    if (write_head(o, f, fh, &thumb) < 0) return -1;
    write_compacted(o, main, size, true, o.s->main_w, o.s->main_h);
    return o.failed ? -1 : 0;
}

int kind10(out_stream &o, picks &ps)
{
    int si = 0, ti = 0;
    // The three pictures may come in any order. The first screennail and the first thumbnail among
    // positions 1 to 3 are looked up by type.
    for (int i = 1; i <= 3 && i <= ps.n && !si; i++)
        if (ps.p[i].type == EXIF_PIC_SCREENNAIL) si = i;
    for (int i = 1; i <= 3 && i <= ps.n && !ti; i++)
        if (i != si && ps.p[i].type == EXIF_PIC_THUMB) ti = i;
    if (!si || !ti || ps.n < 3) {
        fail_line(FN, __LINE__);
        mw_msgmgr_post(MW_FMT_ERR_DATA, 0, 0);
        return -2;
    }
    // The positions 1, 2 and 3 add up to 6, so the one left over is the main picture: screennail 3
    // and thumbnail 2 give 1. Its type is not compared.
    const int mi = 6 - si - ti;
    pic &scr = ps.p[si];
    const pic &thumb = ps.p[ti], &main = ps.p[mi];
    // The screennail's layout matters in mode 2, where it is compacted into a picture of its own.
    if (!layouts_ok(o.s, {&thumb, &main}) || (ctrl.screennail_mode == 2 && !layout_ok(o.s, scr)))
        return fail_line(FN, __LINE__), -2;
    const uint32_t size = trim_main(o.s, main);
    mux_file f = file_of(o.s, size);
    first_head fh;
    // Mode 2 makes an MPO with the screennail as second picture. In the other modes the file stays
    // a single JPEG and the screennail goes into segments ahead of the main picture.
    if (ctrl.screennail_mode == 2) {
        // every size is known before the first byte: plan the head first, then the MP entries
        f.with_thumb = true;
        f.thumb_len = compacted_size(o.s, thumb, thumb.size, false) + 2;
        // write_head plans again from the same thumbnail data and has to reach the same sizes,
        // since the MP entries are made from this plan.
        head_plan hp;
        if (plan_head(f, hp) < 0) return -1;
        // Two entries of 16 bytes. f keeps their address, so they must stay in place until
        // write_mpf is done. Measuring with zeros is enough, as they are filled before the writing
        // run.
        uint8_t entries[32] = {};
        f.mp_images = 2;
        f.mp_frames = 1;
        f.mp_entries = entries;
        const uint32_t mpf = mpf_size(f, true, T_MP_ATTR1, false);
        const uint32_t cmain = compacted_size(o.s, main, size, true);
        fh.hp = hp;
        const uint32_t first = first_size(fh, f, cmain, mpf);
        const uint32_t second = second_head_size(f) + compacted_size(o.s, scr, scr.size, true);
        o.s->first_size = first;
        o.s->second_size = second;
        // The first picture's offset is 0 by rule. The 2 names the entry that depends on it,
        // counted from 1, which is the screennail.
        put_mp_entry(entries, false, 0xA0030000u, first, 0, 2, 0);
        // The main picture follows the MPF segment directly, so the distance runs from 8 bytes
        // into that segment to the end of the main picture. Example: mpf 200 and cmain 3000000
        // give 3000192.
        put_mp_entry(entries + 16, false, lt_attr(o.s), second, mpf - 8 + cmain, 0, 0);
        // The MPF segment must come right behind the head and thumbnail and right before the main
        // picture, as the offset above assumes.
        if (write_head(o, f, fh, &thumb) < 0 || write_mpf(o, f, true, T_MP_ATTR1, false) < 0) return -1;
        write_compacted(o, main, size, true, o.s->main_w, o.s->main_h);
        if (write_second(o, f, scr) < 0) return -1;
        return o.failed ? -1 : 0;
    }
    if (write_head(o, f, fh, &thumb) < 0) return -1;
    if (ctrl.screennail_mode == 3) {
        if (write_fpxr(o, scr, f) < 0) return -1;
    } else {
        // Changes the picture in the ring itself, so it must run before the bytes are copied out.
        patch_scr_sof(o.s, scr);
        write_app2_pieces(o, scr);
    }
    write_compacted(o, main, size, true, o.s->main_w, o.s->main_h);
    return o.failed ? -1 : 0;
}

// The companion JPEG of a stereo capture: the left view as a file of its own (kind 10 with the
// screennail as the second picture), named by the DCF layer after the MPO, written through the
// capture's stream once the MPO is closed. The name is asked for first: without a DCF layer to
// give one the MPO stays open and whole and nothing else is written (0). The maker note of the
// companion is its 64-byte tail alone. What the muxer writes back into the still context keeps
// describing the MPO. -1 when the companion could not be written.
int gen_another_jpg(out_stream &o, const pic *const left[3])
{
    static const char *const GFN = "fmt_exifmux_gen_another_jpg";
    // Asked for before anything is closed: up to this point the MPO's stream is untouched and
    // giving up is harmless to it.
    const fmt_dcf_parts *d = fmt_get_dcf_parts();
    char name[sizeof o.s->name];
    if (!d || !d->companion_name || d->companion_name(o.s->name, ".JPG", name, sizeof name) != 0) {
        log_printf_module(8, 1, COLOR_NONE, "%s: no companion name for %s, no companion JPEG written", GFN, o.s->name);
        fail_line(GFN, __LINE__);
        return 0;
    }
    // The handle is used again for the companion, so the MPO has to be closed first. From the open
    // below on, the handle belongs to the companion file.
    if (o.io->close(o.h) < 0) return fail_line(GFN, __LINE__), -1;
    if (o.io->func) o.io->func(MW_STREAM_FLUSH, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(o.s->name)), 0);
    if (o.io->open(o.h, name, "w") < 0) return fail_line(GFN, __LINE__), -1;
    // Copied to positions 1 to 3, where kind10 looks for its pictures.
    picks lp;
    for (int i = 0; i < 3; i++) lp.p[i + 1] = *left[i];
    lp.n = 3;
    exif_still_ctx *s = o.s;
    // kind10 stores the position and sizes of its own file in the still context; the values of the
    // MPO are kept here and put back afterwards.
    const int64_t thumb_pos = s->thumb_pos;
    const uint32_t thumb_size = s->thumb_size, first = s->first_size, second = s->second_size;
    const uint8_t mode = ctrl.screennail_mode;
    // Selects the path of kind10 that makes the screennail a second picture. The caller's mode is
    // put back below whatever the result.
    ctrl.screennail_mode = 2;
    saved_entry maker;
    if (exif_tag_entry *e = find(T_EXIF, 0x927C); e && e->count > 64) temp_set(&maker, e, e->state, 64, e->value);
    // A separate out_stream, so its failure flag starts clear and a failure here can be told from
    // one in the MPO.
    out_stream co{s, o.io, o.h};
    const int r = kind10(co, lp);
    if (maker.e) temp_restore(&maker);
    ctrl.screennail_mode = mode;
    s->thumb_pos = thumb_pos, s->thumb_size = thumb_size, s->first_size = first, s->second_size = second;
    if (r < 0 || co.failed) return fail_line(GFN, __LINE__), -1;
    return 0;
}

int kind28(out_stream &o, picks &ps)
{
    // -3 stands for a set of pictures that is no complete stereo capture; process then posts the
    // data error.
    if (o.s->state == 3 || ps.n < 6) return -3;
    // Pictures 1 to 3 are one view and 4 to 6 the other; view_order decides which of them is
    // written first.
    const int first = o.s->view_order ? 4 : 1, second = o.s->view_order ? 1 : 4;
    // Within a view the order is fixed: main picture, thumbnail, screennail. A set in another
    // order is refused rather than sorted.
    for (int v : {first, second})
        for (int k = 0; k < 3; k++)
            if (ps.p[v + k].type != static_cast<uint32_t>(EXIF_PIC_MAIN + k)) return -3;
    for (int i = 1; i <= 6; i++)
        if (!layout_ok(o.s, ps.p[i])) return -3;
    const pic *view[2][3] = {{&ps.p[first], &ps.p[first + 1], &ps.p[first + 2]},
                             {&ps.p[second], &ps.p[second + 1], &ps.p[second + 2]}};
    // Four entries of 16 bytes in file order: first view, its screennail, second view, its
    // screennail. Both views point at the same array, which must stay in place until the last
    // segment is written.
    uint8_t entries[64] = {};
    mux_file f[2] = {file_of(o.s, view[0][0]->size), file_of(o.s, view[1][0]->size)};
    head_plan hp[2];
    for (int v = 0; v < 2; v++) {
        f[v].with_thumb = true;
        f[v].thumb_len = compacted_size(o.s, *view[v][1], view[v][1]->size, false) + 2;
        f[v].mp_images = 4;
        f[v].mp_frames = 2;
        f[v].mp_entries = entries;
        if (plan_head(f[v], hp[v]) < 0) return -1;
    }
    // Dropping a thumbnail changes the size of the head, so both heads are planned again before a
    // size is taken from them.
    if (!f[0].with_thumb || !f[1].with_thumb) {
        f[0].with_thumb = f[1].with_thumb = false;   // both thumbnails or neither
        for (int v = 0; v < 2; v++)
            if (plan_head(f[v], hp[v]) < 0) return -1;
    }
    // The first view's segment carries the index and the second view's the attributes alone, so
    // they are measured separately.
    const uint32_t mpf1 = mpf_size(f[0], true, T_MP_ATTR1, true), mpf2 = mpf_size(f[1], false, T_MP_ATTR2, true);
    uint32_t size[4], cm[2];
    for (int v = 0; v < 2; v++) {
        first_head fh;
        fh.hp = hp[v];
        cm[v] = compacted_size(o.s, *view[v][0], view[v][0]->size, true);
        // The even places of size hold the main pictures and the odd ones the screennails, in the
        // order of the entries.
        size[2 * v] = first_size(fh, f[v], cm[v], v ? mpf2 : mpf1);
        size[2 * v + 1] = second_head_size(f[v]) + compacted_size(o.s, *view[v][2], view[v][2]->size, true);
    }
    // offsets from the "MM" of the first MPF segment
    const uint32_t base = mpf1 - 8 + cm[0];
    // Entries 1 and 3 name entries 2 and 4 as their dependent screennails. Each offset adds the
    // size of the picture before it: base 3000200, a screennail of 400000 and a second view of
    // 3100000 give the offsets 3000200, 3400200 and 6500200.
    put_mp_entry(entries, false, 0xA0020002u, size[0], 0, 2, 0);
    put_mp_entry(entries + 16, false, lt_attr(o.s), size[1], base, 0, 0);
    put_mp_entry(entries + 32, false, 0x80020002u, size[2], base + size[1], 4, 0);
    put_mp_entry(entries + 48, false, lt_attr(o.s), size[3], base + size[1] + size[2], 0, 0);
    o.s->first_size = size[0];
    o.s->second_size = size[1];
    // Writes in the order of the entries: head with thumbnail, MPF segment, main picture,
    // screennail, and the same for the second view.
    for (int v = 0; v < 2; v++) {
        first_head fh;
        // A null thumbnail keeps write_head from setting with_thumb again after both were dropped
        // above.
        if (write_head(o, f[v], fh, f[v].with_thumb ? view[v][1] : nullptr) < 0) return -1;
        if (write_mpf(o, f[v], v == 0, v ? T_MP_ATTR2 : T_MP_ATTR1, true) < 0) return -1;
        write_compacted(o, *view[v][0], view[v][0]->size, true, o.s->main_w, o.s->main_h);
        if (write_second(o, f[v], *view[v][2]) < 0) return -1;
    }
    if (o.failed) return -1;
    // The companion is tried once the MPO has been written without a failure, since it closes that
    // file and reuses its stream. It is made from the view that was written first.
    return ctrl.companion_jpeg ? gen_another_jpg(o, view[0]) : 0;
}

// ---- debug dumps after a kind-9 file ----------------------------------------------------------------

bool no_picture(UW a) { return a == 0 || a == 0xDEADBEEFu; }

// One dump file next to the picture: its name cut at the first ".J" and given `ext`; `rows` rows
// of `width` bytes, `pitch` apart, from `addr`. Written through the picture's own stream back-end
// on a handle of its own.
void dump(const exif_still_ctx *s, const char *ext, UW addr, UW width, UW rows, UW pitch)
{
    if (no_picture(addr) || !width || !rows) return;
    // Eight bytes more than the picture's name leave room for the extension.
    char name[sizeof s->name + 8];
    snprintf(name, sizeof name, "%s", s->name);
    if (char *cut = strstr(name, ".J")) *cut = 0;
    // The sum must stay below the buffer size, so that the closing NUL still fits behind the
    // extension.
    if (strlen(name) + strlen(ext) >= sizeof name) return;
    strcat(name, ext);
    stream_handle *h = nullptr;
    if (!s->io || VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&h))) < 0 || !h) {
        fail_line(FN, __LINE__);
        return;
    }
    bool ok = s->io->open(h, name, "w") == 0;
    if (ok) {
        // Written row by row, so the padding between width and pitch does not reach the file. The
        // first failed row ends the dump.
        for (UW r = 0; r < rows && ok; r++)
            ok = s->io->write(h, width, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr + r * pitch))) == int(width);
        s->io->close(h);
    }
    if (!ok) fail_line(FN, __LINE__);
    VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(h)));
}

// The dumps are extras: a missing picture or a failed dump is logged and does not change the
// result of the file just written.
void debug_dumps(const exif_still_ctx *s)
{
    if (ctrl.save_yuv) {
        UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
        if (get_encode_pic_info(&y, &uv, &pitch, &w, &h) == 0) {
            // A pitch of 0 means that the rows follow each other without a gap. The second plane
            // is written with the same width and number of rows.
            dump(s, ".Y", y, w, h, pitch ? pitch : w);
            dump(s, ".UV", uv, w, h, pitch ? pitch : w);
        } else {
            log_printf_module(8, 1, COLOR_NONE, "%s: no encoder picture to dump", FN);
        }
    }
    if (ctrl.save_raw) {
        UW a = 0, pitch = 0, w = 0, rows = 0;
        if (get_raw_pic_info(&a, &pitch, &w, &rows) == 0) {
            // A raw sample takes 2 bytes, so a width of 4000 gives rows of 8000 bytes.
            dump(s, ".RAW", a, w * 2, rows, pitch ? pitch : w * 2);
        } else {
            log_printf_module(8, 1, COLOR_NONE, "%s: no raw picture to dump", FN);
        }
    }
}

// Writes one file. The functions for the kinds return 0 for success, -1 for a failed plan, build
// or write and -2 to -4 for pictures or kinds that are refused; the caller of process sees 0 or
// -1.
int process(fmt_ctx *ctx, uint32_t kind)
{
    exif_still_ctx *s = nullptr;
    {
        mutex_guard g(ctrl.mutex);
        instance *in = ctx ? static_cast<instance *>(ctx->instance) : nullptr;
        s = in && in->used ? in->still : nullptr;
    }
    if (!s) return fail_line(FN, __LINE__), -1;
    picks ps;
    // Without a first picture there is nothing to write and nothing to give back, so the release
    // at the end is not needed on this path.
    if (!get_pic(s, 1, ps.p[1])) return -1;
    ps.n = 1;
    // Limited to six, the number of slots in picks. The loop below stops at the first picture that
    // does not come, so ps.n counts the pictures actually held.
    const int want = s->pictures > 6 ? 6 : s->pictures;
    while (ps.n < want && get_pic(s, ps.n + 1, ps.p[ps.n + 1])) ps.n++;
    out_stream o{s, s->io, s->h};
    int r;
    switch (kind) {
    case EXIF_KIND_NO_THUMB: {
        const pic &m = ps.p[1];
        r = layout_ok(s, m) ? kind_plain(o, m, m.size, s->main_w, s->main_h) : (fail_line(FN, __LINE__), -2);
        break;
    }
    case EXIF_KIND_MOVIE_THM: r = kind3(o, ps); break;
    case EXIF_KIND_THUMB: r = kind9(o, ps); break;
    case EXIF_KIND_SCREENNAIL: r = kind10(o, ps); break;
    case EXIF_KIND_STEREO:
        r = kind28(o, ps);
        if (r == -3) {
            fail_line(FN, __LINE__);
            mw_msgmgr_post(MW_FMT_ERR_DATA, 0, 0);
        }
        break;
    default:
        mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
        r = -4;
    }
    // A failed stream counts as a write error even when the kind reported something else. Refusals
    // that left the stream whole do not set s->error.
    if (r == -1 || o.failed) {
        s->error = 1;
        fail_line(FN, __LINE__);
        mw_msgmgr_post(MW_FMT_ERR_WRITE, 0, 0);
        r = -1;
    }
    if (r == 0 && kind == EXIF_KIND_THUMB) debug_dumps(s);
    // The pictures go back to the recorder whatever happened: one left queued would hold the
    // capture queue for good.
    if (s->release) s->release(s, ps.n);
    return r == 0 ? 0 : -1;
}

// ---- operations ------------------------------------------------------------------------------------

int mux_init()
{
    // A second call is refused: it would replace the mutex and the slot table while they are in
    // use.
    if (ctrl.initialised) return fail_post("fmt_exifmux_init", __LINE__, MW_FMT_ERR_INIT);
    const T_CMTX m = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) return fail_post("fmt_exifmux_init", __LINE__, MW_FMT_ERR_MUTEX);
    ctrl.mutex = static_cast<ID>(id);
    // Sized by max_instances, which must have its value before this call. mux_set can exchange the
    // table later.
    ctrl.instances = pool_zalloc(ctrl.max_instances * sizeof(instance));
    if (!ctrl.instances) return fail_post("fmt_exifmux_init", __LINE__, MW_FMT_ERR_MEMORY);
    ctrl.byte_order = 1;
    // Set last, so mux_open keeps refusing after a failed start.
    ctrl.initialised = 1;
    return 0;
}

int zero() { return 0; }
int info(fmt_ctx *) { return 0; }

int mux_set(fmt_ctx *ctx, uint32_t id, uint32_t v)
{
    mutex_guard g(ctrl.mutex);
    // The settings belong to the module, so a call with a context is refused.
    if (ctx) return invalid_param("fmt_exifmux_set", id, __LINE__), mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0), -1;
    switch (id) {
    case FMT_PARAM_INSTANCES: {
        // The count is stored in 8 bits, hence the limit of 255. Setting the present count again
        // is an error as well.
        if (v == ctrl.max_instances || v == 0 || v > 255) return invalid_param("fmt_exifmux_set", v, __LINE__), -1;
        // Open contexts point into the table, so it may not be exchanged while a slot is in use.
        for (int i = 0; i < ctrl.max_instances; i++)
            if (inst() && inst()[i].used) return fail_line("fmt_exifmux_set", __LINE__), -1;
        // The new table is taken before the old one is freed; if memory is short, the old one
        // stays in force.
        void *n = pool_zalloc(v * sizeof(instance));
        if (!n) return fail_post("fmt_exifmux_set", __LINE__, MW_FMT_ERR_INSTANCE);
        if (ctrl.instances) pool_free(ctrl.instances);
        ctrl.instances = n;
        ctrl.max_instances = static_cast<uint8_t>(v);
        return 0;
    }
    case EXIFMUX_SAVE_YUV: ctrl.save_yuv = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_SAVE_RAW: ctrl.save_raw = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_ISO_ROUNDING: ctrl.iso_rounding = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_FLASH_MASK: ctrl.flash_mask = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_THM_MODE: ctrl.thm_mode = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_COMPANION_JPEG: ctrl.companion_jpeg = static_cast<uint8_t>(v); return 0;
    case EXIFMUX_FPXR_NAME_STYLE: ctrl.fpxr_name_style = static_cast<uint8_t>(v); return 0;
    default: mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0); return -1;
    }
}

int mux_get(fmt_ctx *ctx, uint32_t id, uint32_t *out)
{
    mutex_guard g(ctrl.mutex);
    if (!ctx && out) {
        switch (id) {
        // The count is handed back both in *out and as the result; the other settings return 0.
        case FMT_PARAM_INSTANCES: *out = ctrl.max_instances; return ctrl.max_instances;
        case EXIFMUX_SAVE_YUV: *out = ctrl.save_yuv; return 0;
        case EXIFMUX_SAVE_RAW: *out = ctrl.save_raw; return 0;
        }
    }
    // Reached for an unknown id, for a call with a context and for a null out.
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

// Tries the tables in the given order; the first one that knows the tag decides the result. A tag
// that none of them knows is passed over with 0.
int set_common(const exif_tag_param *p, std::initializer_list<table_id> tables)
{
    for (table_id t : tables) {
        bool found = false;
        if (t == T_EXIF && p->tag == 0x927C) {
            // the maker note keeps the caller's part; its count also covers the 64-byte tail
            exif_tag_entry *e = find(T_EXIF, 0x927C);
            exif_tag_param q = *p;
            // The caller's part is at least 4 bytes long, also when fewer are given.
            const uint32_t caller = p->count < 4 ? 4 : p->count;
            q.count = caller;
            // The stored count includes the 64-byte tail, so the old room is count - 64. Example:
            // count 164 leaves room for 100; a new note of 200 does not fit and the old buffer is
            // released.
            if (e->data && e->count - 64 < caller) {
                rel_mpl_align_buf_heap(e->data_raw, 1);
                e->data = nullptr;
                e->data_raw = nullptr;
            }
            e->count = 0;
            const int r = set_tag(T_EXIF, &q, &found);
            // The tail is added back: 200 bytes from the caller give a count of 264. If the data
            // is refused, the note falls back to its tail alone and stays switched on.
            if (r == 0) e->count = caller + 64;
            else e->count = 64, e->state = 1;
            return r;
        }
        const int r = set_tag(t, p, &found);
        if (found) return r;
    }
    return 0;
}

// Looks the tag up in the same way as set_common. The maker note is the exception: it is not
// switched off but shortened to its 64-byte tail.
int disable_common(uint16_t tag, std::initializer_list<table_id> tables)
{
    for (table_id t : tables) {
        bool found = false;
        if (t == T_EXIF && tag == 0x927C) {
            exif_tag_entry *e = find(T_EXIF, 0x927C);
            // The caller's data is given back and both pointers cleared, so that a later
            // set_common does not release it a second time.
            if (e->data_raw) rel_mpl_align_buf_heap(e->data_raw, 1);
            e->data = nullptr;
            e->data_raw = nullptr;
            e->state = 1;
            e->count = 64;
            return 0;
        }
        const int r = disable_tag(t, tag, &found);
        if (found) return r;
    }
    return 0;
}

// Turns the caller's table number into a table; other numbers are refused before *t is set.
int mp_table(uint32_t w, table_id *t)
{
    switch (w) {
    case 1: *t = T_MP_INDEX; return 0;
    case 2: *t = T_MP_ATTR1; return 0;
    case 3: *t = T_MP_ATTR2; return 0;
    default: return -1;
    }
}

int mux_func(fmt_ctx *ctx, uint32_t cmd, uint32_t arg)
{
    // arg is read as a name, a parameter block or a plain number, depending on the command.
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    const exif_tag_param *p = reinterpret_cast<const exif_tag_param *>(static_cast<uintptr_t>(arg));
    // Probe and kind are answered ahead of the lock, as the mutex does not exist until mux_init
    // has run.
    if (cmd == MW_FMT_PROBE) {
        const char *dot = name ? strrchr(name, '.') : nullptr;
        return dot && (mw_stricmp(dot + 1, "JPG") == 0 || mw_stricmp(dot + 1, "MPO") == 0) ? 2 : -1;
    }
    if (cmd == MW_FMT_GET_KIND) return FMT_KIND_MUXER;
    mutex_guard g(ctrl.mutex);
    // Commands in this range read a parameter block, so a null one is refused here for all of
    // them. The screennail mode is left out because its argument is a number. The test relies on
    // the order of the command numbers.
    const bool needs_param = cmd >= EXIFMUX_SET_TAG && cmd <= EXIFMUX_DISABLE_MP_TAG && cmd != EXIFMUX_SCREENNAIL_MODE;
    if (ctx || (needs_param && !p)) {
        invalid_param("fmt_exifmux_func", cmd, __LINE__);
        mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
        return -1;
    }
    switch (cmd) {
    case EXIFMUX_SIZE_KB: {
        const uint32_t *w = reinterpret_cast<const uint32_t *>(p);
        // Multiplied in 64 bits: 8000 x 6000 x 100 is 4800000000, more than 32 bits hold, and
        // gives 4687500.
        return w ? static_cast<int>(static_cast<uint64_t>(w[4]) * w[5] * w[6] / 1024) : -1;
    }
    case EXIFMUX_SET_TAG: return set_common(p, {T_IFD0, T_EXIF, T_INTEROP});
    case EXIFMUX_SET_TAG_IFD1: return set_common(p, {T_IFD1});
    case EXIFMUX_DISABLE_TAG: return disable_common(static_cast<uint16_t>(p->tag), {T_IFD0, T_EXIF});
    case EXIFMUX_DISABLE_TAG_IFD1: return disable_common(static_cast<uint16_t>(p->tag), {T_IFD1});
    case EXIFMUX_SET_GPS: {
        // GPS tags are refused while the GPS pointer in IFD0 is switched off, since nothing would
        // lead a reader to them.
        if (!find(T_IFD0, 0x8825)->state) return fail_line("fmt_exifmux_func", __LINE__), -1;
        const table tb = tab(T_GPS);
        if (p->tag >= static_cast<uint32_t>(tb.n)) return fail_line("fmt_exifmux_func", __LINE__), 0;
        exif_tag_param q = *p;
        // The caller names a GPS entry by its place in the table; here the place is replaced by
        // the real tag. A place beyond the table is logged and answered with 0.
        q.tag = tb.e[p->tag].tag;
        bool found;
        set_tag(T_GPS, &q, &found);   // a refused count is only logged
        return 0;
    }
    case EXIFMUX_SET_IPTC: {
        bool found;
        const int r = set_tag(T_IPTC, p, &found);
        if (r == 0 && found) ctrl.iptc_present = 1;
        return r;
    }
    case EXIFMUX_SCREENNAIL_MODE:
        // These are the modes kind10 knows: 1 for plain APP2 pieces, 2 for a second MPO picture
        // and 3 for FlashPix segments.
        if (arg < 1 || arg > 3) return invalid_param("fmt_exifmux_func", arg, __LINE__), -1;
        ctrl.screennail_mode = static_cast<uint8_t>(arg);
        return 0;
    case EXIFMUX_SET_MP_TAG: {
        const exif_mp_tag_param *mp = reinterpret_cast<const exif_mp_tag_param *>(p);
        table_id t;
        if (mp_table(mp->table, &t) < 0) return invalid_param("fmt_exifmux_func", mp->table, __LINE__), -1;
        if (t == T_MP_INDEX && mp->t.tag != 0xB003) return 0;   // the index entries are the muxer's
        bool found;
        const int r = set_tag(t, &mp->t, &found);
        // Entry 0 of an attribute table is switched on together with the first tag that is set.
        if (r == 0 && found && t != T_MP_INDEX) tab(t).e[0].state = 1;
        return r;
    }
    case EXIFMUX_DISABLE_MP_TAG: {
        const exif_mp_tag_param *mp = reinterpret_cast<const exif_mp_tag_param *>(p);
        table_id t;
        if (mp_table(mp->table, &t) < 0 || t == T_MP_INDEX) return invalid_param("fmt_exifmux_func", mp->table, __LINE__), -1;
        bool found;
        const int r = disable_tag(t, static_cast<uint16_t>(mp->t.tag), &found);
        const table tb = tab(t);
        bool any = false;
        // The counterpart of the set command: once no entry from 1 on is active, entry 0 is
        // switched off too, so it does not stand alone in the table.
        for (int i = 1; i < tb.n; i++) any = any || tb.e[i].state;
        if (!any) tb.e[0].state = 0;
        return r;
    }
    case EXIFMUX_SET_APP3_TAG: {
        bool found;
        const int r = set_tag(T_META, p, &found);
        if (found) return r;
        // Tags of the sub-table are accepted while entry 0xC69B of the main table is switched on;
        // otherwise the command fails.
        if (!find(T_META, 0xC69B)->state) return fail_line("fmt_exifmux_func", __LINE__), -1;
        return set_tag(T_META_SUB, p, &found);
    }
    default:
        invalid_param("fmt_exifmux_func", cmd, __LINE__);
        mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
        return -1;
    }
}

int mux_open(fmt_ctx *ctx)
{
    mutex_guard g(ctrl.mutex);
    if (!ctx || !ctx->instance) return fail_post("fmt_exifmux_open", __LINE__, MW_FMT_ERR_NULL_CONTEXT);
    if (!ctrl.initialised) return fail_line("fmt_exifmux_open", __LINE__), -1;
    // Takes the first free slot. From here until mux_close, ctx->instance points at the slot and
    // no longer at the still context.
    for (int i = 0; i < ctrl.max_instances; i++) {
        instance &in = inst()[i];
        if (in.used) continue;
        in = instance{static_cast<uint8_t>(i), 1, static_cast<exif_still_ctx *>(ctx->instance)};
        ctx->instance = &in;
        rtc_tm t{};
        rtc_get_tm(&t);
        char b[80];
        // The month counts from 0, hence the + 1. With a four-digit year the text has 19
        // characters, which with the closing NUL fills the 20 bytes copied below.
        snprintf(b, sizeof b, "%.4d:%.2d:%.2d %.2d:%.2d:%.2d", t.year, t.mon + 1, t.mday, t.hour, t.min, t.sec);
        memcpy(in.still->time_text, b, 20);
        in.still->time_text[19] = 0;
        return 0;
    }
    return fail_post("fmt_exifmux_open", __LINE__, MW_FMT_ERR_TOO_MANY);
}

int mux_close(fmt_ctx *ctx)
{
    mutex_guard g(ctrl.mutex);
    instance *in = ctx ? static_cast<instance *>(ctx->instance) : nullptr;
    // Accepts pointers into the slot table alone, so a context that was not opened, or is closed
    // twice, is refused.
    if (!in || in < inst() || in >= inst() + ctrl.max_instances) return fail_line("fmt_exifmux_close", __LINE__), -1;
    // Gives the context its still context back, so it can be opened again, and then clears the
    // slot for the next one.
    ctx->instance = in->still;
    *in = instance{};
    return 0;
}

int mux_process(fmt_ctx *ctx, uint32_t kind, uint32_t, uint32_t) { return process(ctx, kind); }

}  // namespace

}  // namespace exif

// lock and unlock do nothing, because the operations take the mutex in ctrl themselves.
const fmt_module_ops fmt_exifmux_ops = {
    .init = exif::mux_init,
    .lock = exif::zero,
    .unlock = exif::zero,
    .set = exif::mux_set,
    .get = exif::mux_get,
    .func = exif::mux_func,
    .info = exif::info,
    .open = exif::mux_open,
    .close = exif::mux_close,
    .process = exif::mux_process,
};
