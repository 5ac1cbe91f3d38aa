// Appending a "uuid" box with the application's data at the end of a movie file, or of a copy of
// it. The box's size is written last; when the data cannot all be written, what was written is
// turned into a "free" box (in place) or the copy is removed, so the file stays one that every
// parser walks to its end.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "iso_writer.h"
#include "storage/ff.h"

namespace isoe {
int check_iso_flavour(const char *name);
}

using namespace isoe;

namespace {

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

int line_fail(unsigned line)
{
    log_printf_module(pme, 1, COLOR_NONE, "[MW][%s][line:%u] error happens!", "iso_edit_append_uuid_data", line);
    return -1;
}

int copy_whole(const stream_io_ops *io, stream_handle *in, const stream_io_ops *oio, stream_handle *out, uint64_t len)
{
    void *raw = nullptr, *buf = nullptr;
    if (get_mpl_align_buf(&buf, &raw, 512, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !buf) return -1;
    int r = io->seek(in, 0, 0) < 0 ? -1 : 0;
    for (uint64_t at = 0; r == 0 && at < len; at += 512) {
        const UW k = len - at < 512 ? UW(len - at) : 512;
        if (io->read(in, k, buf) != int(k) || oio->write(out, k, buf) != int(k)) r = -1;
    }
    rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
    return r;
}

}  // namespace

extern "C" int iso_edit_append_uuid_data(isoedit_env *env, const uint32_t *p)
{
    log_printf_module(pme, 1, COLOR_BLUE, "[MW] iso_edit_append_uuid_data()...");
    if (!env || !p || !p[3] || !p[4] || !p[5] || !p[6]) return line_fail(__LINE__);
    env->index_module_id = UB(p[0]);
    const char *fin = ptr<const char>(p[3]), *fout = ptr<const char>(p[5]);
    const isoedit_uuid_source src = reinterpret_cast<isoedit_uuid_source>(static_cast<uintptr_t>(p[4]));
    const UW *uuid = ptr<const UW>(p[6]);
    const stream_io_ops *io = env->stream, *io2 = nullptr;
    if (!io) return line_fail(__LINE__);
    // The data goes into the input itself when the output names it; a copy through a second
    // stream would truncate the input it copies.
    const bool same = same_file(fin, fout);
    if (same && p[2]) return line_fail(__LINE__);
    if (p[2] && (VQP_stream_cmd(MW_STREAM_CREATE, p[2], UW(reinterpret_cast<uintptr_t>(&io2))) < 0 || !io2))
        return line_fail(__LINE__);
    SYSTIM t0{}, t1{};
    get_tim(&t0);
    int res = -1;
    {
        source s;
        work wk;
        if (work_take(wk, "iso_edit_append_uuid_data") < 0 || load_lean(s, wk, io, fin) < 0) {
            log_printf_module(pme, 1, COLOR_NONE, "Invalid ISO file format");
            release(s), work_give(wk);
        } else {
            const uint64_t len = s.fsize;
            release(s), work_give(wk);
            file in, out;
            const stream_io_ops *oio = io2 ? io2 : io;
            bool ok = in.open(io, fin, "r+") == 0;
            if (ok && !same) ok = out.open(oio, fout, "w") == 0 && copy_whole(io, in.h, oio, out.h, len) == 0;
            file &t = same ? in : out;
            const uint64_t E = len;
            uint64_t total = 0;
            if (ok && t.io->seek(t.h, int64_t(E), 0) == 0) {
                iso::bw w(t.io, t.h);
                w.u32(0).four("uuid").u32(uuid[0]).u32(uuid[1]).u32(uuid[2]).u32(uuid[3]);
                ok = w.ok;
                for (;;) {
                    UB *data = nullptr;
                    const int n = ok ? src(&data) : -1;
                    if (n <= 0) {
                        ok = ok && n == 0;
                        break;
                    }
                    if (!data || t.io->write(t.h, UW(n), data) != n) {
                        ok = false;
                        break;
                    }
                    total += UW(n);
                }
                if (ok && (24 + total > 0xffffffffull || t.io->seek(t.h, int64_t(E), 0) < 0 ||
                           fmt_put_be32(t.io, t.h, UW(24 + total)) < 0))
                    ok = false;
                if (!ok && same) {
                    // What was written becomes a "free" box the parsers step over.
                    const int64_t end = t.io->getlen(t.h);
                    const uint64_t sz = end > int64_t(E) ? uint64_t(end) - E : 0;
                    if (sz >= 8 && t.io->seek(t.h, int64_t(E), 0) == 0) iso::bw(t.io, t.h).u32(UW(sz)).four("free");
                }
            }
            res = ok ? 0 : line_fail(__LINE__);
            if (in.close() < 0 || out.close() < 0) res = line_fail(__LINE__);
            if (res < 0 && !same) ff_remove(fout);   // a copy that is not whole is no copy
        }
    }
    if (io2) VQP_stream_cmd(MW_STREAM_DELETE, UW(reinterpret_cast<uintptr_t>(&io2)), 0);
    get_tim(&t1);
    if (res == 0)
        log_printf_module(pme, 1, COLOR_BLUE, "[MW]iso_edit_append_uuid_data() write bitsream complete, takes %dms",
                          int(t1.ltime - t0.ltime));
    return res;
}
