// The cluster operations of the edits and their undo log. An edit moves whole clusters between
// files (divide, combine, insert at the head); each step that succeeded is logged, so a failure
// half-way (card full, card removed) puts the source back together instead of leaving its
// media spread over files without a movie box.
#include <stdio.h>
#include <string.h>

#include "core/print.h"
#include "isoedit_int.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace isoe {

namespace {

cl_fault_hook fault_hook;
UW ordinal;

bool refused(op_kind k)
{
    return fault_hook && fault_hook(ordinal++, k) != 0;
}
// The operation goes to the journal before it is made, and to the log once it was.
int prepare(undo_log &l, op_kind k, const char *a, const char *b, UW n)
{
    if (l.n >= LOG_MAX || journal_pending(l, k, a, b, n) < 0) return -1;
    checkpoint();
    return 0;
}
void log_op(undo_log &l)
{
    l.n++;
    checkpoint();   // the card operation is over
}
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// The box at `at`, the file's last, grows to the file's end (a 32-bit size only).
int cover_tail(const char *path, UW at)
{
    ff_stat st{};
    if (ff_fstat(path, &st) < 0 || st.size <= at || st.size - at > 0xffffffffull) return -1;
    ff_file *f = ff_fopen(path, "r+");
    if (!f) return -1;
    UB b[4];
    int r = ff_fseek(f, at, 0) < 0 || ff_fread(b, 1, 4, f) != 4 ? -1 : 0;
    if (r == 0 && !(b[0] == 0 && b[1] == 0 && b[2] == 0 && (b[3] == 0 || b[3] == 1))) {
        const UW size = UW(st.size - at);
        const UB nb[4] = {UB(size >> 24), UB(size >> 16), UB(size >> 8), UB(size)};
        r = ff_fseek(f, at, 0) < 0 || ff_fwrite(nb, 1, 4, f) != 4 ? -1 : 0;
    }
    return ff_fclose(f) < 0 ? -1 : r;
}

// Zeros written at the file's end up to `to` bytes (none when it is as long already).
int pad_to(const char *path, uint64_t to)
{
    const uint64_t sz = size_of(path);
    if (sz == NO_FILE) return -1;
    if (sz >= to) return 0;
    ff_file *f = ff_fopen(path, "r+");
    if (!f) return -1;
    static const UB zero[512] = {};
    bool ok = ff_fseek(f, 0, 2) == 0;
    for (uint64_t at = sz; ok && at < to;) {
        const UW k = to - at < sizeof zero ? UW(to - at) : UW(sizeof zero);
        ok = ff_fwrite(zero, 1, k, f) == k;
        at += k;
    }
    return ff_fclose(f) < 0 || !ok ? -1 : 0;
}

}  // namespace

void fill_op(op &o, op_kind k, const char *a, const char *b, UW n)
{
    o.kind = k, o.n = n;
    strncpy(o.a, a, sizeof o.a - 1), o.a[sizeof o.a - 1] = 0;
    strncpy(o.b, b ? b : "", sizeof o.b - 1), o.b[sizeof o.b - 1] = 0;
    const uint64_t sz = size_of(a);
    o.size_a = sz == NO_FILE ? 0 : UW(sz);
}

uint64_t size_of(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0 ? st.size : NO_FILE;
}

int cl_round(undo_log &l, const char *path, UW size, UW last_box)
{
    const UW C = cluster_size(path);
    if (!C) return -1;
    if (size % C == 0) return 0;
    const UW n = (size + C - 1) / C;
    if (prepare(l, OP_ROUND, path, nullptr, last_box) < 0) return -1;
    if (refused(OP_INSERT) || ff_cinsert(path, n, 1) != 1) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: pf_cinsert %s fail(%d)", path, int(ff_get_errnum()));
        return -1;
    }
    log_op(l);
    checkpoint();
    if (refused(OP_COMBINE) || ff_cdelete(path, n, 1) != 1) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: pf_cdelete %s fail(%d)", path, int(ff_get_errnum()));
        l.n--;
        ff_cdelete(path, n, 1);
        cover_tail(path, last_box);
        return -1;
    }
    return 0;
}

void set_fault_hook(cl_fault_hook h) { fault_hook = h, ordinal = 0; }

int cl_divide(undo_log &l, const char *path, const char *new_path, UW offset)
{
    if (prepare(l, OP_DIVIDE, path, new_path, offset) < 0) return -1;
    const int r = refused(OP_DIVIDE) ? -1 : ff_divide(path, new_path, offset);
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: pf_divide %s fail(%d)", path, int(ff_get_errnum()));
        return -1;
    }
    log_op(l);
    return 0;
}

int cl_insert(undo_log &l, const char *path, UW count)
{
    if (prepare(l, OP_INSERT, path, nullptr, count) < 0) return -1;
    const int r = refused(OP_INSERT) ? -1 : ff_cinsert(path, 0, count);
    if (r != int(count)) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: pf_cinsert %s fail(%d)", path, int(ff_get_errnum()));
        return -1;
    }
    log_op(l);
    return 0;
}

int cl_move(undo_log &l, const char *path, const char *new_path)
{
    if (prepare(l, OP_MOVE, path, new_path, 0) < 0) return -1;
    if (refused(OP_MOVE) || ff_move(path, new_path) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: cannot rename %s to %s", path, new_path);
        return -1;
    }
    log_op(l);
    return 0;
}

int cl_combine(undo_log &l, const char *path1, const char *path2, UW split)
{
    if (prepare(l, OP_COMBINE, path1, path2, split) < 0) return -1;
    if (refused(OP_COMBINE) || ff_combine(path1, path2) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: pf_combine %s and %s fail(%d)", path1, path2,
                          int(ff_get_errnum()));
        return -1;
    }
    log_op(l);
    return 0;
}

int undo_one(const op &o)
{
    switch (o.kind) {
    case OP_DIVIDE: return ff_combine(o.a, o.b) < 0 ? -1 : 0;
    case OP_INSERT: return ff_cdelete(o.a, 0, o.n) == int(o.n) ? 0 : -1;
    case OP_MOVE: return ff_move(o.b, o.a) < 0 ? -1 : 0;
    case OP_COMBINE: return ff_divide(o.a, o.b, o.n) < 0 ? -1 : 0;
    case OP_APPEND: return ff_cdelete(o.a, o.n, 1) == 1 ? 0 : -1;
    case OP_ROUND: {
        // Cut off anywhere in its two steps, the file may have the cluster appended, or a chain
        // that runs a cluster past its size: zeros up to one byte into that cluster make the
        // two agree, and cutting the cluster again leaves the file whole clusters long.
        const UW C = cluster_size(o.a);
        const uint64_t whole = C ? (uint64_t(o.size_a) + C - 1) / C : 0;
        if (!C || pad_to(o.a, whole * C + 1) < 0 || ff_cdelete(o.a, UW(whole), 1) != 1) return -1;
        return cover_tail(o.a, o.n);
    }
    }
    return -1;
}

int settle_append(const op &o)
{
    const UW C = cluster_size(o.a);
    if (!C || size_of(o.a) != uint64_t(o.n) * C) return 0;
    ff_file *f = ff_fopen(o.a, "r+");
    if (!f) return -1;
    static const UB zero = 0;
    const bool wrote = ff_fseek(f, 0, 2) == 0 && ff_fwrite(&zero, 1, 1, f) == 1;
    if (ff_fclose(f) < 0 || !wrote) return -1;
    return ff_cdelete(o.a, o.n, 1) == 1 ? 0 : -1;
}

bool op_done(const op &o)
{
    const UW C = cluster_size(o.a);
    const uint64_t sa = size_of(o.a);
    switch (o.kind) {
    case OP_DIVIDE: {
        const uint64_t sb = size_of(o.b);
        if (sb == 0) ff_remove(o.b);   // its entry made, its clusters not yet named
        if (sb == NO_FILE || sb == 0) return false;
        // the tail named: the same divide again finishes one the cut came inside (it refuses a
        // whole one, the tail's name being taken)
        ff_divide(o.a, o.b, o.n);
        return true;
    }
    case OP_INSERT: return sa != NO_FILE && sa == uint64_t(o.size_a) + uint64_t(o.n) * C;
    case OP_MOVE: return sa == NO_FILE && exists(o.b);
    case OP_COMBINE: {
        if (sa == NO_FILE) return false;
        // the second file still there: the same combine again finishes one the cut came inside,
        // or makes the whole one it came before, undone with the rest
        const uint64_t sb = size_of(o.b);
        if (sb != NO_FILE && sb > 0) ff_combine(o.a, o.b);
        return !exists(o.b);
    }
    case OP_APPEND: return sa != NO_FILE && sa > uint64_t(o.n) * C;
    case OP_ROUND: return sa != NO_FILE;
    }
    return false;
}

int undo(undo_log &l)
{
    while (l.n) {
        const op &o = l.ops[l.n - 1];
        const int r = undo_one(o);
        if (r < 0) {
            log_printf_module(pm, 1, COLOR_RED, "ISO_EDIT: cannot undo the edit of %s (%d), its parts are left as files",
                              o.a, int(ff_get_errnum()));
            return -1;
        }
        l.n--;
    }
    return 0;
}

bool exists(const char *path)
{
    ff_stat st{};
    return ff_fstat(path, &st) == 0;
}

namespace {

// The path as the FAT kit reads it: "D:\DIR\NAME.EXT", in out (false when it does not fit).
bool canonical(const char *path, char *out, size_t cap)
{
    char cwd[FF_CWD_LEN] = {};
    const bool drive = path[0] && path[1] == ':';
    size_t n = 0;
    auto put = [&](char c) { return n + 1 < cap ? (out[n++] = c, true) : false; };
    const char *rest = drive ? path + 2 : path;
    if (!drive || (*rest != '\\' && *rest != '/')) {
        // the current directory ("d:\dir\") stands in for what the path leaves out
        if (ff_get_cwd(cwd) < 0) cwd[0] = 0;
        if (drive && cwd[0] && (cwd[0] | 0x20) != (path[0] | 0x20)) snprintf(cwd, sizeof cwd, "%c:\\", path[0]);
    }
    const char d = drive ? path[0] : cwd[0];
    if (!d || !put(char(d >= 'a' && d <= 'z' ? d - 32 : d)) || !put(':')) return false;
    size_t marks[64];
    UW depth = 0;
    for (int part = 0; part < 2; part++) {
        const char *p = part == 0 ? (cwd[0] ? cwd + 2 : "") : rest;
        while (*p) {
            while (*p == '\\' || *p == '/') p++;
            const char *e = p;
            while (*e && *e != '\\' && *e != '/') e++;
            size_t len = size_t(e - p);
            if (len == 1 && p[0] == '.') {
            } else if (len == 2 && p[0] == '.' && p[1] == '.') {
                if (depth) n = marks[--depth];
            } else if (len) {
                while (len && (p[len - 1] == '.' || p[len - 1] == ' ')) len--;
                if (depth >= 64) return false;
                marks[depth++] = n;
                if (!put('\\')) return false;
                for (size_t i = 0; i < len; i++)
                    if (!put(p[i] >= 'a' && p[i] <= 'z' ? char(p[i] - 32) : p[i])) return false;
            }
            p = e;
        }
    }
    out[n] = 0;
    return true;
}

}  // namespace

bool same_file(const char *a, const char *b)
{
    char ca[FF_CWD_LEN] = {}, cb[FF_CWD_LEN] = {};
    if (canonical(a, ca, sizeof ca) && canonical(b, cb, sizeof cb) && strcmp(ca, cb) == 0) return true;
    ff_stat sa{}, sb{};
    return ca[0] == cb[0] && ff_fstat(a, &sa) == 0 && ff_fstat(b, &sb) == 0 && sa.kit.first_cluster != 0 &&
           sa.kit.first_cluster == sb.kit.first_cluster;
}

bool names_clash(const char *op, const char *const *names, UW n)
{
    for (UW i = 0; i < n; i++)
        for (UW j = i + 1; j < n; j++)
            if (names[i] && names[j] && same_file(names[i], names[j])) {
                log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT %s(): %s and %s name one file", op, names[i], names[j]);
                return true;
            }
    return false;
}

int remove_if(const char *path)
{
    if (!exists(path)) return 0;
    log_printf_module(pm, 3, COLOR_NONE, "%s exist!", path);
    return ff_remove(path) < 0 ? -1 : 0;
}

UW cluster_size(const char *path)
{
    const int c = fs_get_cluster_size(path[0]);
    return c > 0 ? UW(c) : 0;
}

void side_name(char *out, const char *name, const char *ext, char first)
{
    strncpy(out, name, 63), out[63] = 0;
    char *dot = strchr(out, '.');
    if (dot && size_t(dot - out) + 1 + strlen(ext) < 64) strcpy(dot + 1, ext);
    if (first) {
        char *slash = strrchr(out, '\\');
        char *f = slash ? slash + 1 : (out[0] && out[1] == ':' ? out + 2 : out);
        if (*f) *f = first;
    }
}

void shift(output &o, int64_t delta)
{
    for (out_track &t : o.tr) t.delta += delta;
}

int write_head_to(const stream_io_ops *io, const char *name, const output &o, UW head, uint64_t mdat, const UB *tail,
                  UW tail_size, UW count)
{
    checkpoint();
    file f;
    if (f.open(io, name, "r+") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide_close(): file open %s fail(%d)", name,
                          int(ff_get_errnum()));
        return -1;
    }
    if (put_head(o, f.io, f.h, head, mdat, tail, tail_size, count) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT divide_close(): cannot write correctly");
        return -1;
    }
    checkpoint();
    return f.close();
}

int file::open(const stream_io_ops *o, const char *name, const char *mode)
{
    close();
    if (!o || VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)) < 0 || !h) return h = nullptr, -1;
    if (o->open(h, name, mode) < 0) {
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        h = nullptr;
        return -1;
    }
    io = o;
    return 0;
}

int file::close()
{
    if (!h) return 0;
    const int r = io->close(h);
    VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
    h = nullptr;
    return r < 0 ? -1 : 0;
}

}  // namespace isoe
