// Merge to a new file: a new movie made of segments of recordings. Open makes the file, each
// added segment (IDR cut at mark A to the IDR cut at mark B of a source; in a sound-only source
// the sound frames at or before the marks, in the sound's time scale) has its media copied to
// the file's end and its table entries appended, and close puts whole head clusters in front
// with the movie box of all segments. One merge to a new file is open at a time.
#include <string.h>

#include <new>

#include "core/heap.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "mw/format.h"
#include "mwsys/msgmgr.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

using namespace isoe;

namespace {

constexpr UW INSTANCE_BYTES = 648;
constexpr UW COPY_PIECE = 131072;

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

// What an open merge keeps besides its instance record.
struct state {
    char out[64];
    file f;
    uint64_t pos;       // bytes of media written
    UW segments;
    source tmpl;        // the first segment's source: its boxes make the movie box
    output o;
};

state *state_of(const UB *rec)
{
    state *s = nullptr;
    memcpy(&s, rec + 4, sizeof s);
    return s;
}
UB *used_instance(isoedit_env *env)
{
    for (UW i = 0; env->instances && i < env->max_instances; i++) {
        UB *r = env->instances + i * INSTANCE_BYTES;
        if (r[2] | r[3]) return r;
    }
    return nullptr;
}

// Appends samples [first, first + count) of src with their offsets moved by delta.
bool append(samples &d, const samples &x, UW first, UW count, int64_t delta)
{
    samples n;
    if (!alloc(n, d.n + count, d.cto || x.cto, d.sync || x.sync, d.sdtp || x.sdtp)) return release(n), false;
    for (UW i = 0; i < d.n; i++) {
        n.size[i] = d.size[i], n.off[i] = d.off[i], n.dur[i] = d.dur[i];
        if (n.cto) n.cto[i] = d.cto ? d.cto[i] : 0;
        if (n.sync) n.sync[i] = d.sync ? d.sync[i] : 1;
        if (n.sdtp) n.sdtp[i] = d.sdtp ? d.sdtp[i] : 0;
    }
    for (UW j = 0; j < count; j++) {
        const UW i = d.n + j, k = first + j;
        n.size[i] = x.size[k], n.off[i] = uint64_t(int64_t(x.off[k]) + delta), n.dur[i] = x.dur[k];
        if (n.cto) n.cto[i] = x.cto ? x.cto[k] : 0;
        if (n.sync) n.sync[i] = x.sync ? x.sync[k] : 1;
        if (n.sdtp) n.sdtp[i] = x.sdtp ? x.sdtp[k] : 0;
    }
    release(d);
    d = n;
    return true;
}

int open_new(isoedit_env *env, const uint32_t *p)
{
    UB *rec = nullptr;
    for (UW i = 0; env->instances && i < env->max_instances && !rec; i++) {
        UB *r = env->instances + i * INSTANCE_BYTES;
        if (!(r[2] | r[3])) rec = r, r[0] = UB(i), r[1] = 0;
    }
    if (!rec) {
        log_printf_module(pm, 1, COLOR_NONE, "ZELV isoedit has too many instances");
        return -1;
    }
    const char *name = ptr<const char>(p[1]);
    env->index_module_id = UB(p[2]);
    if (!name || remove_if(name) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_open(): cannot remove exist file %s", name ? name : "");
        return -1;
    }
    state *s = static_cast<state *>(fw_malloc(sizeof(state)));
    if (!s) return -1;
    new (s) state{};
    strncpy(s->out, name, sizeof s->out - 1);
    if (s->f.open(env->stream, name, "w") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_open(): couldn't open file %s", name);
        s->~state();
        fw_free(s);
        return -1;
    }
    memcpy(rec + 4, &s, sizeof s);
    rec[2] = 1, rec[3] = 0;
    return 0;
}

void free_instance(UB *rec)
{
    state *s = state_of(rec);
    if (s) {
        release(s->o), release(s->tmpl);
        s->~state();
        fw_free(s);
    }
    memset(rec, 0, 4 + sizeof s);
}

int add_segment(isoedit_env *env, state &st, const uint32_t *p)
{
    const char *name = ptr<const char>(p[2]);
    const uint64_t mark_a = uint64_t(p[5]) << 32 | p[4], mark_b = uint64_t(p[7]) << 32 | p[6];
    volatile const uint32_t *stop = ptr<volatile const uint32_t>(p[8]);
    source own;
    source &s = st.segments ? own : st.tmpl;
    const char *names[] = {st.out, name};
    if (names_clash("merge2new_muxv", names, 2)) return -1;
    const int ka = name && load(s, env->stream, name) == 0 ? key_at(s, mark_a) : -1,
              kb = ka < 0 ? -1 : key_at(s, mark_b);
    if (ka < 0 || kb < 0 || (st.segments && !compatible(st.tmpl, s))) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): get target pos failed");
        release(own);
        return -1;
    }
    if (ka >= kb) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): vno_a = vno_b = %d", ka);
        release(own);
        return -3;
    }
    const samples &v = s.tr[s.video].s;
    const uint64_t xa = ka == 0 ? s.media_first : v.off[ka], xb = v.off[kb];
    const UW C = cluster_size(st.out);
    const UW need = UW(((uint64_t(C) * ((4ull * UW(kb - ka) + 21ull * UW(kb - ka) + 2ull * C) / (C ? C : 1))) >> 10) +
                       ((xb - xa) >> 10));
    const UW have = mw_get_active_slot() < 0 ? 0 : fs_get_free_space_kb(st.out[0]);
    if (have < need) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): Not enough space. Required: %d free: %d KB",
                          int(need), int(have));
        release(own);
        return -2;
    }
    void *raw = nullptr, *buf = nullptr;
    if (get_mpl_align_buf(&buf, &raw, COPY_PIECE, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !buf) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_prepare_fout(): cannot get mpl");
        release(own);
        return -1;
    }
    file in;
    const stream_io_ops *io = env->stream;
    int r = in.open(io, name, "r") < 0 || io->seek(in.h, int64_t(xa), 0) < 0 ? -1 : 0;
    for (uint64_t at = xa; r == 0 && at < xb;) {
        const UW k = xb - at < COPY_PIECE ? UW(xb - at) : COPY_PIECE;
        if (io->read(in.h, k, buf) != int(k) || io->write(st.f.h, k, buf) != int(k)) r = -1;
        at += k;
        if (r == 0 && stop && *stop == 1) r = -9;
    }
    rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_CACHED));
    in.close();
    const int64_t delta = int64_t(st.pos) - int64_t(xa);
    for (UW t = 0; r == 0 && t < s.ntr; t++) {
        const samples &x = s.tr[t].s;
        const UW first = int(t) == s.video ? UW(ka) : count_below(x, xa);
        const UW count = (int(t) == s.video ? UW(kb) : count_below(x, xb)) - first;
        if (!append(st.o.tr[t].s, x, first, count, delta)) r = -1;
        for (UW i = first; r == 0 && i < first + count; i++) st.o.tr[t].media_dur += x.dur[i];
    }
    if (r == 0) st.pos += xb - xa, st.segments++;
    else if (!st.segments) release(st.tmpl);
    log_printf_module(pm, 1, COLOR_NONE, r == -9 ? "iso_edit_merge2new_muxv(): trigger force stop"
                                       : r < 0   ? "iso_edit_merge2new_muxv(): crop prepare fout failed"
                                                 : "iso_edit_merge2new_muxv(): segment of %u frames", unsigned(kb - ka));
    release(own);
    return r;
}

int close_new(isoedit_env *env, UB *rec)
{
    state &st = *state_of(rec);
    int r = st.f.close();
    const UW C = cluster_size(st.out);
    st.o.tmpl = &st.tmpl;
    const int64_t m = st.segments && C ? moov_size(st.o) : -1;
    undo_log l;
    if (r < 0 || m < 0) {
        r = -1;
    } else {
        const UW head = head_bytes(st.tmpl, m, C);
        shift(st.o, head);
        if (cl_insert(l, st.out, head / C) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_close(): ff_cinsert %s failed(%d)", st.out,
                              int(ff_get_errnum()));
            r = -1;
        } else if (write_head_to(env->stream, st.out, st.o, head, st.pos + 8) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_close(): file io failed(%d)", int(ff_get_errnum()));
            r = -1;
        }
    }
    if (r < 0) ff_remove(st.out);   // a file without its movie box is no movie
    free_instance(rec);
    return r;
}

}  // namespace

extern "C" int iso_merge_new(isoedit_env *env, const uint32_t *p)
{
    if (!env || !p) return -1;
    UB *rec = used_instance(env);
    switch (p[0]) {
    case 1: return env->stream ? open_new(env, p) : -1;
    case 3:
        if (!rec || !env->stream) {
            log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): no open merge");
            return -1;
        }
        return add_segment(env, *state_of(rec), p);
    case 2:
        if (!rec) {
            log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_close(): Null context!");
            mw_msgmgr_post(MW_FMT_ERR_NULL_CONTEXT, 0, 0);
            return -1;
        }
        return close_new(env, rec);
    default:
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isoedit_process(): unknown merge2new mode %u", unsigned(p[0]));
        return -1;
    }
}
