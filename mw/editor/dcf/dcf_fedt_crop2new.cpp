// The section of a clip between the marks written into a new file, the clip untouched, and the
// space that will take. Both make one plan: which segments hold the marks, and for each piece
// whether it is an ISO crop (with its mode) or a whole segment.
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "mw/editor_api.h"
#include "mw/isoedit.h"
#include "storage/ff.h"

namespace dcfedt {
namespace {

struct piece {
    int seg;
    UB mode;      // ISO crop: 1 start to mark B, 2 mark A to end, 0xff between the marks
    bool whole;   // the segment copied as it is
};
struct plan {
    int n = 0;
    piece p[2];
    bool full_check = false;   // one segment cropped from its start to past its last IDR
};

const char *source_of(const dcf_edt_ctx &c)
{
    if (cfg().merge_mode == 1) return cfg().src_count ? cfg().src_list[0] : nullptr;
    return c.edit_count ? c.edit_list[0] : nullptr;
}

// The segments holding the marks, and the pieces to cut: 0, or -3 (-1 when the clip cannot be
// read).
int make_plan(dcf_edt_ctx &c, clip &cl, const char *who, plan *pl)
{
    const char *src = source_of(c);
    if (!src) return EDT_FAULT();
    const UW entries = cfg().merge_mode == 1 ? cfg().src_count : c.edit_count;
    if (entries > 1) say("%s: Warning! Edit list entry = %d, only 1st entry will be cropped!", who, int(entries));
    if (cl.open(src, who) < 0) return -1;
    const int o = order_marks(c, cl.s[0]);
    if (o < 0) return o;
    const seg &last = cl.s[cl.n - 1];
    int a = -1;
    for (int i = 0; i < cl.n && a < 0; i++)
        if (cl.s[i].end() > c.mark_a && cl.s[i].first_dts <= c.mark_a) a = i;
    if (a < 0) {
        say("%s: Illegal mark A %llu > clip duration %llu", who, (unsigned long long)c.mark_a,
            (unsigned long long)last.end());
        return -3;
    }
    say("%s: crop %d %lld mark_a=%lld %lld", who, a, (long long)cl.s[a].first_dts, (long long)c.mark_a,
        (long long)cl.s[a].end());
    // Mark B past the clip's end is the end; it lies in the segment whose span holds it.
    if (c.mark_b > last.end()) c.mark_b = last.end();
    int b = cl.n - 1;
    for (int i = 0; i < cl.n; i++)
        if (cl.s[i].first_dts <= c.mark_b && c.mark_b < cl.s[i].end()) {
            b = i;
            break;
        }
    say("%s: crop %d %lld mark_b=%lld %lld", who, b, (long long)cl.s[b].first_dts, (long long)c.mark_b,
        (long long)cl.s[b].end());
    const seg &sa = cl.s[a], &sb = cl.s[b];
    const bool a_before = c.mark_a < sa.first_idr(), b_after = c.mark_b > sb.last_idr_t();
    if (a == b) {
        UB mode = 0xff;
        if (b_after) say("%s: crop Mark_B > last IDR", who), mode = 2;
        if (a_before) {
            say("%s: crop Mark_A < 1st IDR", who), mode = 1;
            pl->full_check = b_after;
        }
        pl->n = 1, pl->p[0] = piece{a, mode, false};
        return 0;
    }
    if (b != a + 1) {
        say("%s: Illegal interval! Mark A seg %u; Mark B seg %u!", who, unsigned(a), unsigned(b));
        return -3;
    }
    // Each segment gives what of it lies between the marks: segment a from mark A (from its start
    // when mark A lies before its first IDR, nothing when past its last one), segment b up to mark
    // B (to its end when past its last IDR, nothing when before its first one).
    const bool b_before = c.mark_b < sb.first_idr(), a_after = c.mark_a > sa.last_idr_t();
    pl->n = 0;
    if (!a_after) pl->p[pl->n++] = a_before ? piece{a, 0, true} : piece{a, 2, false};
    if (!b_before) pl->p[pl->n++] = b_after ? piece{b, 0, true} : piece{b, 1, false};
    if (pl->n == 0) {
        say("%s: Illegal interval! Mark A seg %u; Mark B seg %u!", who, unsigned(a), unsigned(b));
        return -3;
    }
    return 0;
}

bool fits(const char *who, const char *name)
{
    const uint64_t need = file_size(name) >> 10;
    const UW free_kb = edtmgr_get_free_space_kb();
    if (need <= free_kb) return true;
    say("%s: Not enough space. Required: %lld free: %d KB", who, (long long)need, int(free_kb));
    return false;
}

// One piece into `out`: a whole segment copied (after a space check) or an ISO crop.
int cut(dcf_edt_ctx &c, const clip &cl, const piece &p, const char *out, bool full_check)
{
    constexpr char who[] = "edt_dcf_crop2new()";
    const seg &s = cl.s[p.seg];
    if ((p.whole || full_check) && !fits(who, s.name)) return -2;
    if (p.whole) return edt_dcf_copy_file(s.name, out, c.stream_type, &c.stop_req);
    return iso_crop_file(s, c.mark_a, c.mark_b, s.name, out, p.mode);
}

int two_pieces(dcf_edt_ctx &c, const clip &cl, const plan &pl, const char *out)
{
    constexpr char who[] = "edt_dcf_crop2new()";
    char p1[NAME], p2[NAME];
    if (!temp_name(cl.s[pl.p[0].seg].name, 'A', p1) || !temp_name(cl.s[pl.p[1].seg].name, 'B', p2)) return EDT_FAULT();
    int r = cut(c, cl, pl.p[0], p1, false);
    if (r < 0) return EDT_FAULT(r);
    copy_name(c.result_name1, p1);
    r = cut(c, cl, pl.p[1], p2, false);
    if (r < 0) {
        ff_remove(p1);
        return EDT_FAULT(r);
    }
    copy_name(c.result_name2, p2);
    const UW free_kb = edtmgr_get_free_space_kb();
    if ((file_size(p1) >> 20) + (file_size(p2) >> 20) >= 3751) {
        say("edt_dcf_crop2new(): file size exceeds 4G.");
        r = -1;
    } else if (free_kb < MIN_FREE_KB) {
        say("%s: Not enough space. Required: %d free: %d KB", who, int(MIN_FREE_KB), int(free_kb));
        r = -2;
    } else {
        r = iso_merge_files(p1, p2, out);
    }
    for (const char *t : {p1, p2})
        if (file_exists(t)) ff_remove(t);
    return r;
}

}  // namespace

int edt_dcf_crop2new(dcf_edt_ctx &c)
{
    static clip cl;
    plan pl;
    int r = make_plan(c, cl, "edt_dcf_crop2new()", &pl);
    if (r < 0) return r;
    char out[NAME] = "";
    bool created = false;
    if (cfg().merge_mode == 1) {
        if (!cfg().dst_count) return EDT_FAULT();
        copy_name(out, cfg().dst_list[0]);
    } else if (c.out_count) {
        copy_name(out, c.out_name);
    } else {
        if (dcf_new_name(cl.s[0].name, 0, out) < 0) return EDT_FAULT();
        created = true;
    }
    r = pl.n == 2 ? two_pieces(c, cl, pl, out) : cut(c, cl, pl.p[0], out, pl.full_check);
    if (r < 0) {
        if (created) {
            dcf_drop_name(out);   // the name is not used; the answer does not matter
        } else {
            say("No new file is created! ");
        }
        return r;
    }
    if (created) dcf_close_new();
    return r;
}

int edt_dcf_crop_get_require_size(dcf_edt_ctx &c, UW *kb)
{
    constexpr char who[] = "edt_dcf_crop_get_require_size()";
    static clip cl;
    plan pl;
    int r = make_plan(c, cl, who, &pl);
    if (r < 0) return r;
    uint64_t total = 0;
    for (int i = 0; i < pl.n; i++) {
        const piece &p = pl.p[i];
        const seg &s = cl.s[p.seg];
        if (p.whole) {
            total += file_size(s.name) >> 10;
            continue;
        }
        UW media = 0, index = 0;
        const uint64_t a = s.iso_mark(c.mark_a), b = s.iso_mark(c.mark_b);
        const UW q[8] = {ISOEDIT_CROP_MODE, c.stream_type, UW(a), UW(b), word(s.name), p.mode, word(&media), word(&index)};
        r = iso_func(s.name, ISOEDIT_FUNC_CROP_SIZE, q);
        if (r < 0) return r;
        total += uint64_t(media) + (pl.n == 2 ? 2ull : 1ull) * index;
    }
    if (kb) *kb = UW(total);
    return r;
}

}  // namespace dcfedt
