// The edit journal: a small file in the root of the card ("ISOEDIT.JNL") that names the cluster
// operations of the edit under way, each written before it is made. A power loss half-way
// through an edit leaves the recording's media spread over files without a movie box; at the
// next start the journal tells which operations to undo (each one is checked against what the
// card shows, so an operation the loss came before is not undone), or, once the new heads were
// whole, which left-over files to remove. The journal is two 512-byte slots written in turn,
// each with a sequence number and a check sum, so a torn write leaves the slot before it.
#include <string.h>

#include "core/byteorder.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "storage/ff.h"

namespace isoe {

namespace {

constexpr UW SLOT = 512, MAGIC = 0x49454a31u;   // "IEJ1"
constexpr UW SUM_AT = SLOT - 4, NAMES_MAX = 8;
enum phase : UB { UNDO = 0, FINISH = 1 };

cut_hook hook;
UW cut_ordinal;

UW check_sum(const UB *b, UW n)
{
    UW h = 2166136261u;
    for (UW i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
    return h;
}

// In the root of the name's drive (the current drive's when the name has none).
void journal_name(char *out, const char *name)
{
    out[0] = 0;
    if (name && name[0] && name[1] == ':') out[0] = name[0], out[1] = ':', out[2] = 0;
    strcat(out, "\\ISOEDIT.JNL");
}

// The slot's contents: the header, the operations (kind, name indices, n, size before), the
// garbage name indices, then the names, each with its length in front.
struct slot_writer {
    UB b[SLOT] = {};
    UW at = 12;
    const char *names[NAMES_MAX] = {};
    UW n_names = 0;
    bool ok = true;
    UB index(const char *s)
    {
        for (UW i = 0; i < n_names; i++)
            if (strcmp(names[i], s) == 0) return UB(i);
        if (n_names >= NAMES_MAX) return ok = false, 0;
        names[n_names] = s;
        return UB(n_names++);
    }
    void put8(UW v)
    {
        if (at + 1 > SUM_AT) return void(ok = false);
        b[at++] = UB(v);
    }
    void put32(UW v)
    {
        if (at + 4 > SUM_AT) return void(ok = false);
        wr_be32(b + at, v), at += 4;
    }
};

int write_slot(undo_log &l, UW n_ops, phase ph, const char *const *garbage, UW n_garbage)
{
    if (!l.journal[0]) return 0;
    slot_writer w;
    for (UW i = 0; i < n_ops; i++) {
        const op &o = l.ops[i];
        w.put8(o.kind), w.put8(w.index(o.a)), w.put8(w.index(o.b)), w.put32(o.n), w.put32(o.size_a);
    }
    UW kept = 0;
    for (UW i = 0; i < n_garbage; i++)
        if (garbage[i]) w.put8(w.index(garbage[i])), kept++;
    for (UW i = 0; i < w.n_names; i++) {
        const UW len = UW(strlen(w.names[i]));
        w.put8(len);
        for (UW k = 0; k < len; k++) w.put8(UB(w.names[i][k]));
    }
    if (!w.ok) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: the edit's names do not fit its journal");
        return -1;
    }
    wr_be32(w.b, MAGIC), wr_be32(w.b + 4, l.seq);
    w.b[8] = ph, w.b[9] = UB(n_ops), w.b[10] = UB(w.n_names), w.b[11] = UB(kept);
    wr_be32(w.b + SUM_AT, check_sum(w.b, SUM_AT));
    ff_file *f = ff_fopen(l.journal, "r+");
    bool good = f && ff_fseek(f, int64_t(l.seq & 1) * SLOT, 0) == 0 && ff_fwrite(w.b, 1, SLOT, f) == SLOT;
    if (f && ff_fclose(f) < 0) good = false;
    if (!good) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: cannot write the journal %s(%d)", l.journal, int(ff_get_errnum()));
        return -1;
    }
    l.seq++;
    return 0;
}

// What a journal holds: the log and the garbage names of its newest whole slot.
struct journal_state {
    phase ph = UNDO;
    char garbage[NAMES_MAX][64] = {};
    UW n_garbage = 0;
};

bool read_slot(const UB *b, undo_log &l, journal_state &js, UW *seq)
{
    if (rd_be32(b) != MAGIC || rd_be32(b + SUM_AT) != check_sum(b, SUM_AT)) return false;
    const UW n_ops = b[9], n_names = b[10], n_garbage = b[11];
    if (b[8] > FINISH || n_ops > LOG_MAX || n_names > NAMES_MAX || n_garbage > NAMES_MAX) return false;
    UW at = 12 + 11 * n_ops + n_garbage;
    char names[NAMES_MAX][64] = {};
    for (UW i = 0; i < n_names; i++) {
        if (at >= SUM_AT) return false;
        const UW len = b[at++];
        if (len > 63 || at + len > SUM_AT) return false;
        memcpy(names[i], b + at, len), at += len;
    }
    const UB *p = b + 12;
    for (UW i = 0; i < n_ops; i++, p += 11) {
        if (p[0] > OP_ROUND || p[1] >= n_names || p[2] >= n_names) return false;
        op &o = l.ops[i];
        o.kind = op_kind(p[0]);
        strcpy(o.a, names[p[1]]), strcpy(o.b, names[p[2]]);
        o.n = rd_be32(p + 3), o.size_a = rd_be32(p + 7);
    }
    for (UW i = 0; i < n_garbage; i++, p++) {
        if (*p >= n_names) return false;
        strcpy(js.garbage[i], names[*p]);
    }
    l.n = n_ops, js.n_garbage = n_garbage, js.ph = phase(b[8]), *seq = rd_be32(b + 4);
    return true;
}

int remove_journal(const char *path)
{
    if (ff_remove(path) < 0 && exists(path)) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: cannot remove the journal %s(%d)", path, int(ff_get_errnum()));
        return -1;
    }
    return 0;
}

int remove_garbage(const char *const *garbage, UW n)
{
    int r = 0;
    for (UW i = 0; i < n; i++) {
        if (!garbage[i]) continue;
        checkpoint();
        if (exists(garbage[i]) && ff_remove(garbage[i]) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: cannot remove garbage file %s", garbage[i]);
            r = -1;
        }
    }
    return r;
}

}  // namespace

void set_cut_hook(cut_hook h) { hook = h, cut_ordinal = 0; }
void checkpoint()
{
    if (hook) hook(cut_ordinal++);
}

int journal_open(undo_log &l, const char *name)
{
    journal_name(l.journal, name);
    l.seq = 0;
    static const UB zero[2 * SLOT] = {};
    ff_file *f = ff_fopen(l.journal, "w");
    bool good = f && ff_fwrite(zero, 1, sizeof zero, f) == sizeof zero;
    if (f && ff_fclose(f) < 0) good = false;
    if (!good) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: cannot make the journal %s(%d)", l.journal, int(ff_get_errnum()));
        ff_remove(l.journal);
        l.journal[0] = 0;
        return -1;
    }
    checkpoint();
    return 0;
}

int journal_pending(undo_log &l, op_kind k, const char *a, const char *b, UW n)
{
    if (l.n >= LOG_MAX) return -1;
    fill_op(l.ops[l.n], k, a, b, n);
    return write_slot(l, l.n + 1, UNDO, nullptr, 0);
}

int conclude(undo_log &l, int res, const char *const *garbage, UW n_garbage)
{
    if (res == 0) {
        checkpoint();
        // Without the finishing slot a loss during the removal undoes the whole edit, which
        // also leaves a whole recording.
        write_slot(l, l.n, FINISH, garbage, n_garbage);
        remove_garbage(garbage, n_garbage);
    } else if (l.n && undo(l) < 0) {
        return res;   // the journal stays: the next start tries again
    }
    checkpoint();
    if (l.journal[0]) remove_journal(l.journal);
    l.journal[0] = 0;
    return res;
}

}  // namespace isoe

using namespace isoe;

extern "C" int iso_edit_recover_interrupted(char drive)
{
    const char dn[3] = {drive, ':', 0};
    return recover_for(drive ? dn : "");
}

int isoe::recover_for(const char *name)
{
    undo_log l;
    char path[64];
    journal_name(path, name);
    if (!exists(path)) return 0;
    UB b[2 * SLOT] = {};
    ff_file *f = ff_fopen(path, "r");
    const UW got = f ? ff_fread(b, 1, sizeof b, f) : 0;
    if (f) ff_fclose(f);
    if (!f) return -1;
    journal_state js[2];
    undo_log logs[2];
    UW seq[2] = {};
    bool ok[2] = {};
    for (UW s = 0; s < 2; s++) ok[s] = got >= (s + 1) * SLOT && read_slot(b + s * SLOT, logs[s], js[s], &seq[s]);
    const int use = ok[0] && ok[1] ? (seq[1] > seq[0] ? 1 : 0) : ok[0] ? 0 : ok[1] ? 1 : -1;
    if (use < 0) return remove_journal(path) < 0 ? -1 : 0;   // cut before its first operation
    l = logs[use];
    if (js[use].ph == FINISH) {
        const char *g[NAMES_MAX];
        for (UW i = 0; i < js[use].n_garbage; i++) g[i] = js[use].garbage[i];
        if (remove_garbage(g, js[use].n_garbage) < 0) return -1;
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: the edit cut off at its end is finished");
        return remove_journal(path) < 0 ? -1 : 2;
    }
    // newest first; an operation the card does not show was never made
    for (; l.n; l.n--) {
        const op &o = l.ops[l.n - 1];
        const bool done = op_done(o);
        if ((done && undo_one(o) < 0) || (!done && o.kind == OP_APPEND && settle_append(o) < 0)) {
            log_printf_module(pm, 1, COLOR_RED, "ISO_EDIT: cannot undo the cut-off edit of %s (%d)", o.a,
                              int(ff_get_errnum()));
            return -1;
        }
    }
    log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT: the edit cut off half-way is undone");
    return remove_journal(path) < 0 ? -1 : 1;
}
