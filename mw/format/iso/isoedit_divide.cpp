// Divide: one movie file becomes two at the IDR frame at or before a mark. The media clusters
// are moved into the two outputs by the file system; each output gets whole new head clusters
// with its movie box. The file system splits only on cluster boundaries, so the few bytes of
// the first part that share a cluster with the cut frame (less than one cluster) are copied to
// the first output's end; nothing else of the media is read or written.
#include <inttypes.h>
#include <string.h>

#include "core/print.h"
#include "isoedit_int.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "storage/ff.h"

namespace isoe {

namespace {

int check_flavour(const char *name)
{
    const int f = fmt_get_iso_type_by_ext(name);
    if (f == 2 || f == 3 || f == 4) return f;
    log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: %s is not a MOV, MP4 or 3GP file", name);
    return -1;
}
// Divide also takes "M4A" sound recordings: MP4 files of one sound track.
int check_divide_flavour(const char *name)
{
    const char *dot = strrchr(name, '.');
    return dot && mw_stricmp(dot + 1, "M4A") == 0 ? 3 : check_flavour(name);
}

// The r bytes at the start of `from` appended to `to`, whose size is a whole number of clusters.
int append_head_bytes(undo_log &l, const stream_io_ops *io, const char *from, const char *to, UW r, UW clusters)
{
    UB buf[4096];
    file a, b;
    if (journal_pending(l, OP_APPEND, to, nullptr, clusters) < 0) return -1;
    checkpoint();
    if (a.open(io, from, "r") < 0 || b.open(io, to, "r+") < 0 || io->seek(b.h, 0, 2) < 0) return -1;
    for (UW done = 0; done < r;) {
        const UW k = r - done < sizeof buf ? r - done : UW(sizeof buf);
        if (io->read(a.h, k, buf) != int(k)) return -1;
        const int w = io->write(b.h, k, buf);
        if (done == 0 && w > 0) l.n++;   // the file has grown: undo cuts the cluster again
        if (w != int(k)) return -1;
        done += k;
    }
    return b.close() < 0 || a.close() < 0 ? -1 : 0;
}

}  // namespace

int check_iso_flavour(const char *name) { return check_flavour(name); }

}  // namespace isoe

using namespace isoe;

extern "C" int iso_divide(isoedit_env *env, uint64_t mark, const char *fin, const char *fout1, const char *fout2)
{
    log_printf_module(pm, 3, COLOR_NONE, "%s: mark_a = %llu", "iso_divide", (unsigned long long)mark);
    log_printf_module(pm, 3, COLOR_NONE, "fin = %s", fin ? fin : "");
    log_printf_module(pm, 3, COLOR_NONE, "fout1 = %s", fout1 ? fout1 : "");
    log_printf_module(pm, 3, COLOR_NONE, "fout2 = %s", fout2 ? fout2 : "");
    const char *names[] = {fin, fout1, fout2};
    if (!env || !env->stream || !fin || !fout1 || !fout2 || check_divide_flavour(fin) < 0 ||
        names_clash("divide", names, 3) || recover_for(fin) < 0)
        return -1;
    const stream_io_ops *io = env->stream;
    source s;
    work wk;
    if (work_take(wk, "iso_edit_create_mpl_idx") < 0) return -1;
    UW k = 0;
    uint64_t X = 0;
    if (load_lean(s, wk, io, fin) < 0 || demuxer_accepts(s, io) < 0 || find_key(s, mark, &k, &X, nullptr) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): get target pos fail");
        release(s), work_give(wk);
        return -1;
    }
    if (k == 0) {
        release(s), work_give(wk);
        return -3;
    }
    const UW n = s.tr[s.video].n;
    const UW C = cluster_size(fin);
    const uint64_t xa = C ? X / C * C : 0, fa = C ? s.media_first / C * C : 0;
    const UW r = UW(X - xa);
    output o1, o2;
    int res = -1;
    undo_log l;
    const bool own_head = fa > 0;   // the source keeps its old head clusters, removed at the end
    output *outs[2] = {&o1, &o2};
    const UW span[2][4] = {{0, k, 0, UW(X)}, {k, n - k, UW(X), ~0u}};
    if (!C || xa == 0 || X > 0xffffffffull) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): the cut lies in the file's first cluster");
    } else if (build_outputs(s, wk, env->index_module_id, fout1, outs, span, 2, "iso_edit_create_mpl_idx") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): prepare fout %s fail", fout1);
    } else {
        const int64_t m1 = moov_size(o1), m2 = moov_size(o2);
        const UW h1 = m1 < 0 ? 0 : head_bytes(s, m1, C), h2 = m2 < 0 ? 0 : head_bytes(s, m2, C);
        shift(o1, int64_t(h1) - int64_t(fa));
        shift(o2, int64_t(h2) - int64_t(xa));
        if (!h1 || !h2) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): prepare fout %s fail", fout1);
        } else if ((exists(fout1) || exists(fout2)) &&
                   (log_printf_module(pm, 1, COLOR_NONE,
                                      "ISO_EDIT divide_prepare_fout(): the temp file(*.edt) exists. deleteeeeeee!!!"),
                    remove_if(fout1) < 0 || remove_if(fout2) < 0)) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): prepare fout %s fail", fout2);
        } else if (journal_open(l, fin) < 0 || cl_divide(l, fin, fout2, UW(xa)) < 0 ||
                   (r && append_head_bytes(l, io, fout2, fin, r, UW(xa / C)) < 0) ||
                   (own_head ? cl_divide(l, fin, fout1, UW(fa)) : cl_move(l, fin, fout1)) < 0 ||
                   cl_insert(l, fout1, h1 / C) < 0 || cl_insert(l, fout2, h2 / C) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): prepare fout %s fail", fout2);
        } else if (write_head_to(io, fout1, o1, h1, X - fa + 8) < 0 ||
                   write_head_to(io, fout2, o2, h2, s.fsize - xa + 8) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide(): divide close %s fail", fout1);
        } else {
            res = 0;
        }
    }
    // A failed divide puts the source back together: its media was never written, and its head
    // clusters come back in front of it. A whole one drops the source's old head clusters.
    const char *garbage[1] = {own_head ? fin : nullptr};
    res = conclude(l, res, garbage, 1);
    release(o1), release(o2), release(s), work_give(wk);
    return res;
}
