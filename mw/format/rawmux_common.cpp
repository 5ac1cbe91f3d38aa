// The instance tables and helpers of the pre-record, dummy and custom muxers.
#include "rawmux_common.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"

namespace rawmux {

namespace {
UB *zeroed(UW bytes, void **raw)
{
    VP p = nullptr;
    if (!bytes || pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes, &p) != E_OK || !p) return nullptr;
    memset(p, 0, bytes);
    *raw = p;
    return static_cast<UB *>(p);
}
}  // namespace

int init(table &t, const char *again, const char *no_mutex, UW table_msg, const char *no_table)
{
    if (t.initialised) return fail(MW_FMT_ERR_INIT, "%s", again);
    const T_CMTX cm = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&cm);
    if (id <= 0) return fail(MW_FMT_ERR_MUTEX, "%s", no_mutex);
    t.mtx = ID(id);
    t.tab = zeroed(t.max * t.rec, &t.raw);
    if (!t.tab) return fail(table_msg, "%s", no_table);
    t.initialised = 1;
    return 0;
}

int set_instances(table &t, UW n, const char *no_table)
{
    if (n == t.max) {
        log_printf_module(8, 1, COLOR_NONE, "FMT: private ctx max == vp == %d. Ignore.", int(n));
        return 0;
    }
    if (!t.initialised || loc_mtx(t.mtx) != E_OK) return -1;
    for (UW i = 0; i < t.max; i++)
        if (t.tab[i * t.rec + t.used_at]) {
            unl_mtx(t.mtx);
            return fail(MW_FMT_ERR_INSTANCE, "%s", no_table);
        }
    void *raw = nullptr;
    UB *fresh = zeroed(n * t.rec, &raw);
    if (fresh) {
        rel_mpl(mpl_get_id(MPL_IDX_CACHED), t.raw);
        t.tab = fresh, t.raw = raw, t.max = n;
    }
    unl_mtx(t.mtx);
    return fresh ? 0 : fail(MW_FMT_ERR_INSTANCE, "%s", no_table);
}

UB *take(table &t, bool indexed)
{
    if (!t.initialised || loc_mtx(t.mtx) != E_OK) return nullptr;
    UB *r = nullptr;
    for (UW i = 0; i < t.max && !r; i++) {
        UB *x = t.tab + i * t.rec;
        if (x[t.used_at]) continue;
        memset(x, 0, t.rec);
        if (indexed) x[0] = UB(i), x[1] = UB(i >> 8);
        x[t.used_at] = 1;
        r = x;
    }
    unl_mtx(t.mtx);
    return r;
}

void give_back(table &t, UB *rec)
{
    if (!rec || loc_mtx(t.mtx) != E_OK) return;
    memset(rec, 0, t.rec);
    unl_mtx(t.mtx);
}

int peek(const fmt_mux_feed *f, UW track, UW n, fmt_mux_frame *out)
{
    *out = fmt_mux_frame{};
    if (!f || !f->peek) return -1;
    return f->peek(f->user, track, n, out);
}

int write_frame(const stream_of &s, const fmt_mux_frame &f)
{
    if (!s.io || !s.h) return -1;
    if (!f.size) return 0;
    UB *start = f.ring_start ? f.ring_start : f.data;
    UB *end = f.ring_end ? f.ring_end : f.data + f.size;
    return fmt_write_stream(s.io, s.h, f.size, f.data, start, end) < 0 ? -1 : 0;
}

}  // namespace rawmux
