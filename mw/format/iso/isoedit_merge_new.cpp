// Merge to a new file: a new movie made of segments of recordings. Open makes the file, each
// added segment (IDR cut at mark A to the IDR cut at mark B of a source; in a sound-only source
// the sound frames at or before the marks, in the sound's time scale) has its media copied to
// the file's end and its table entries appended, and close puts whole head clusters in front
// with the movie box of all segments. One merge to a new file is open at a time; the segments'
// tables wait in a temporary index named after the output, which grows as segments come.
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

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

// What an open merge keeps besides its instance record.
struct state {
    char out[64];
    file f;
    uint64_t pos;       // bytes of media written (a stopped segment's included: they stay unreferenced)
    UW segments;
    source tmpl;        // the first segment's source: its boxes make the movie box
    output o;
    work wk;            // taken at the open, given back at the close
    bool broken;        // a segment's tables were written in part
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
    if (work_take(s->wk, "iso_edit_merge2new_open") < 0 || s->f.open(env->stream, name, "w") < 0) {
        if (s->wk.b1) log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_open(): couldn't open file %s", name);
        work_give(s->wk);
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
        release(s->o), release(s->tmpl), work_give(s->wk);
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
    UW ka = 0, kb = 0;
    uint64_t xa = 0, xb = 0;
    if (!name || load_lean(s, st.wk, env->stream, name) < 0 || find_key(s, mark_a, &ka, &xa, nullptr) < 0 ||
        find_key(s, mark_b, &kb, &xb, nullptr) < 0 || (st.segments && !compatible(st.tmpl, s))) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): get target pos failed");
        if (!st.segments) release(st.tmpl);
        release(own);
        return -1;
    }
    if (ka >= kb) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): vno_a = vno_b = %d", int(ka));
        if (!st.segments) release(st.tmpl);
        release(own);
        return -3;
    }
    if (ka == 0) xa = s.media_first;
    const UW C = cluster_size(st.out);
    const UW need = UW(((uint64_t(C) * ((4ull * UW(kb - ka) + 21ull * UW(kb - ka) + 2ull * C) / (C ? C : 1))) >> 10) +
                       ((xb - xa) >> 10));
    const UW have = mw_get_active_slot() < 0 ? 0 : fs_get_free_space_kb(st.out[0]);
    if (have < need) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_edit_merge2new_muxv(): Not enough space. Required: %d free: %d KB",
                          int(need), int(have));
        if (!st.segments) release(st.tmpl);
        release(own);
        return -2;
    }
    // room for the segment's tables (a segment whose tables do not fit adds nothing), its media
    // copied through the first work buffer, then its tables
    piece pc[TRACKS];
    uint64_t bytes = 0;
    const stream_io_ops *io = env->stream;
    const int64_t at0 = io->tell(st.f.h);   // past what a stopped segment wrote
    int r = at0 < 0 ? -1 : span_pieces(s, ka, kb - ka, xa, xb, at0 - int64_t(xa), pc);
    for (UW t = 0; r == 0 && t < s.ntr; t++) bytes += piece_bytes(pc[t].count);
    if (r == 0) r = work_room(st.wk, env->index_module_id, st.out, bytes, "iso_edit_merge2new_muxv");
    file in;
    if (r == 0) r = in.open(io, name, "r") < 0 || io->seek(in.h, int64_t(xa), 0) < 0 ? -1 : 0;
    for (uint64_t at = xa; r == 0 && at < xb;) {
        const UW k = xb - at < WORK_BYTES ? UW(xb - at) : WORK_BYTES;
        if (io->read(in.h, k, st.wk.b1) != int(k) || io->write(st.f.h, k, st.wk.b1) != int(k)) r = -1;
        at += k;
        if (r == 0 && stop && *stop == 1) r = -9;
    }
    in.close();
    const int64_t at1 = io->tell(st.f.h);
    if (at1 < 0) r = -1, st.broken = true;
    else st.pos = uint64_t(at1);
    st.o.wk = &st.wk;
    for (UW t = 0; r == 0 && t < s.ntr; t++)
        if (append(st.o, t, pc[t]) < 0) r = -1, st.broken = true;   // the close then fails
    done_reading(s);
    if (r == 0) st.segments++;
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
    const int64_t m = st.segments && C && !st.broken ? moov_size(st.o) : -1;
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
