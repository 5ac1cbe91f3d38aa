// Partial delete: the part of a movie between the IDR cuts at or before two marks leaves the
// file. The clusters wholly inside the deleted part go with a file of their own, the head and
// the tail of the media are chained and new head clusters come in front; the bytes of deleted
// frames that share a cluster with kept ones stay inside the "mdat" box, unreferenced.
#include "core/print.h"
#include "isoedit_int.h"
#include "storage/ff.h"

namespace isoe {
int check_iso_flavour(const char *name);
}

using namespace isoe;

extern "C" int iso_partial_delete(isoedit_env *env, uint64_t mark_a, uint64_t mark_b, const char *fin,
                                  const char *fout)
{
    log_printf_module(pm, 3, COLOR_NONE, "%s: mark_a = %llu, mark_b = %llu", "iso_partial_delete",
                      (unsigned long long)mark_a, (unsigned long long)mark_b);
    log_printf_module(pm, 3, COLOR_NONE, "fin = %s", fin ? fin : "");
    log_printf_module(pm, 3, COLOR_NONE, "fout1 = %s", fout ? fout : "");
    const char *names[] = {fin, fout};
    if (!env || !env->stream || !fin || !fout || check_iso_flavour(fin) < 0 || names_clash("partial_del", names, 2) ||
        recover_for(fin) < 0)
        return -1;
    source s;
    work wk;
    if (work_take(wk, "iso_edit_create_mpl_idx") < 0) return -1;
    UW ka = 0, kb = 0;
    uint64_t XA = 0, XB = 0;
    if (load_lean(s, wk, env->stream, fin) < 0 || find_key(s, mark_a, &ka, &XA, nullptr) < 0 ||
        find_key(s, mark_b, &kb, &XB, nullptr) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del(): get target pos fail");
        release(s), work_give(wk);
        return -1;
    }
    if (ka >= kb) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del(): vno_a = vno_b = %d", int(ka));
        release(s), work_give(wk);
        return -3;
    }
    if (ka == 0) XA = s.media_first;
    const UW C = cluster_size(fin);
    const uint64_t xb = C ? XB / C * C : 0, xa = C ? (XA + C - 1) / C * C : 0, fa = C ? s.media_first / C * C : 0;
    const uint64_t L = xa < xb ? xa : xb;   // the head part's size once the tail and the middle are off
    char tail[64], mid[64];
    side_name(tail, fin, "edt", 'U');
    side_name(mid, fin, "edt", 'V');
    output o;
    o.tmpl = &s, o.wk = &wk;
    int res = -1;
    undo_log l;
    const bool middle = xa < xb, own_head = fa > 0;
    // the frames before the first cut and from the second one on
    piece p[2][TRACKS];
    uint64_t bytes = 0;
    bool tables = C && xb > fa && L > fa && XB <= 0xffffffffull &&
                  span_pieces(s, 0, ka, 0, XA, -int64_t(fa), p[0]) == 0 &&
                  span_pieces(s, kb, s.tr[s.video].n - kb, XB, s.fsize, int64_t(L) - int64_t(fa) - int64_t(xb), p[1]) == 0;
    for (UW t = 0; tables && t < s.ntr; t++) bytes += piece_bytes(p[0][t].count) + piece_bytes(p[1][t].count);
    tables = tables && work_room(wk, env->index_module_id, fout, bytes, "iso_edit_create_mpl_idx") == 0;
    for (UW t = 0; tables && t < s.ntr; t++) tables = append(o, t, p[0][t]) == 0 && append(o, t, p[1][t]) == 0;
    done_reading(s);
    const int64_t m = tables ? moov_size(o) : -1;
    if (m < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del(): partial_del_prepare_fout fail");
    } else {
        const UW head = head_bytes(s, m, C);
        shift(o, head);
        if (exists(fout))
            log_printf_module(pm, 1, COLOR_NONE,
                              "ISO_EDIT partial_del_prepare_fout(): the temp file(*.edt) exists. deleteeeeeee!!!");
        if (remove_if(fout) < 0 || remove_if(tail) < 0 || remove_if(mid) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del_prepare_fout(): cannot remove exist file %s", tail);
        } else if (journal_open(l, fin) < 0 || cl_divide(l, fin, tail, UW(xb)) < 0 || (middle && cl_divide(l, fin, mid, UW(xa)) < 0) ||
                   (own_head ? cl_divide(l, fin, fout, UW(fa)) : cl_move(l, fin, fout)) < 0 ||
                   cl_combine(l, fout, tail, UW(L - fa)) < 0 || cl_insert(l, fout, head / C) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del(): partial_del_prepare_fout fail");
        } else if (write_head_to(env->stream, fout, o, head, (L - fa) + (s.fsize - xb) + 8) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT partial_del(): partial_del_close fail");
        } else {
            res = 0;
        }
    }
    const char *garbage[2] = {middle ? mid : nullptr, own_head ? fin : nullptr};
    res = conclude(l, res, garbage, 2);
    release(o), release(s), work_give(wk);
    return res;
}
