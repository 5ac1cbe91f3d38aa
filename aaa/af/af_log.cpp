// The AF data log: the entries a logged search appends and the line each becomes in the file
// (see aaa/af.h).
#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <storage/ff.h>

#include "aaa/af.h"

namespace {

// The data log the debug word 0xbee0 arms: the buffer, the started flag, the file index, and the
// debug word last acted on (0xffff at power-on, so the first frame acts on the word it reads).
struct log_ctl {
    W (*buf)[AF_LOG_VALUES];
    void *raw;
    bool started;
    UH count;
    UH file_index;
    UH debug_prev;
};
log_ctl L = {nullptr, nullptr, false, 0, 0, 0xffffu};

constexpr UW LOG_BYTES = AF_LOG_ENTRIES * AF_LOG_VALUES * sizeof(W);

// The heap gets back raw, the pointer it handed out beside the aligned buf. With nothing allocated
// this only clears the fields. Entries not yet saved are dropped, while file_index stays, so the
// file numbering goes on.
void log_free()
{
    if (L.raw) rel_mpl_align_buf_heap(L.raw, 1);
    L.buf = nullptr, L.raw = nullptr, L.started = false, L.count = 0;
}

// The entries of the log into "d:\log_<index>.txt", one line each of its real length.
void log_save()
{
    char name[32];
    snprintf(name, sizeof name, "d:\\log_%d.txt", int(L.file_index));
    ff_file *f = ff_fopen(name, "w");
    // A failed open returns before file_index moves, so the next save tries the same name again.
    if (!f) {
        log_printf("cannot creat af log file\n");
        return;
    }
    bool ok = true;
    for (UW i = 0; i < L.count && ok; i++) {
        char line[AF_LOG_LINE_MAX + 1];
        const UW n = af_log_format(L.buf[i], line, sizeof line);
        ok = ff_fwrite(line, 1, n, f) == n;
    }
    if (ff_fclose(f) < 0) ok = false;
    if (!ok) log_printf("cannot write af log file\n");
    L.file_index++;
    log_printf("save af log file\n");
}

}  // namespace

extern "C" {

// A full log refuses the entry, so the first AF_LOG_ENTRIES frames of a run are kept and later
// ones dropped.
int af_log_append(af_log *log, const W values[AF_LOG_VALUES])
{
    if (!log || !log->entry || log->count >= AF_LOG_ENTRIES) return -1;
    memcpy(log->entry[log->count], values, sizeof(W) * AF_LOG_VALUES);
    log->count++;
    return 0;
}

// The widths are minimums: sixteen short values make a line of 105 characters with its newline,
// and wider values lengthen it. snprintf returns the length it wanted, so a cut line must return
// size - 1 instead: 105 characters into a buffer of 50 return 49.
UW af_log_format(const W v[AF_LOG_VALUES], char *buf, UW size)
{
    if (!buf || size == 0) return 0;
    const int n = snprintf(buf, size, "%5d %8d %5d %8d %8d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d %5d\n",
                           int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]), int(v[5]), int(v[6]), int(v[7]),
                           int(v[8]), int(v[9]), int(v[10]), int(v[11]), int(v[12]), int(v[13]), int(v[14]),
                           int(v[15]));
    if (n < 0) return 0;
    return UW(n) < size ? UW(n) : size - 1;   // a short buffer keeps what fits, never more
}

void af_debug_control(UH word, UH saf_time_out)
{
    if (word == L.debug_prev) return;
    if (word == AF_DEBUG_PRINT) {
        if (saf_time_out == AF_DEBUG_PRINT_FV) af_print_set(AF_PRINT_FV, af_print_fv);
        else af_print_set(AF_PRINT_SEARCH, af_print_search);
    } else if (word == AF_DEBUG_LOG) {
        // Repeating the word keeps an armed buffer and its entries.
        if (!L.buf) {
            void *p = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&p, &raw, LOG_BYTES, 8, 1) == 0 && p) {
                L.buf = static_cast<W(*)[AF_LOG_VALUES]>(p), L.raw = raw;
                L.started = false, L.count = 0;
            }
        }
        log_printf(L.buf ? "dump AF data ready\n" : "cannot allocate memory!(AF_log)\n");
    } else {
        for (UW slot = 0; slot < AF_PRINT_SLOTS; slot++) af_print_set(slot, af_print_none);
        log_free();
    }
    // Storing 0, not the word, makes a following frame that reads 0 return early, so the armed log
    // or print outlives the frame that set it.
    L.debug_prev = 0;
}

void af_log_step(UW img_mode, UW sub_mode, UW now_ms)
{
    if (!L.buf) return;
    const bool caf = img_mode == 4 && sub_mode == 4, saf = img_mode == 2 && sub_mode == 6;
    if (!caf && !saf) {
        // Leaving both logged modes writes the run to a file but keeps the buffer, so the next run
        // starts again at entry 0.
        if (L.started) log_save();
        L.started = false;
        return;
    }
    if (!L.started) {
        L.count = 0;
        L.started = true;
        log_printf(caf ? "start dump caf data\n" : "start dump saf data\n");
    }
    const af_state &a = *af_state_ptr();
    const af_ind &i = a.ind;
    // The frame step calls this after the search and before the lens moves go out, so tgt is the
    // search's new target while pos was read at the start of the frame.
    const W st = a.s.state, fv = W(a.m.fv), step = a.s.step, pos = a.lens.focus_pos, tgt = a.lens.focus_target;
    const W c[AF_LOG_VALUES] = {st, fv, i.rec, i.v2, i.v3, i.v4, i.v7, i.fv_change_step, i.sel_luma_change,
                                i.sel_fv1_change, a.s.gi, i.v6, step, pos, tgt, 0};
    // The columns differ from the row above: v[3] is the time here and v2 there.
    const W s[AF_LOG_VALUES] = {st, fv, i.rec, W(now_ms), W(a.s.sensor_gain), a.s.gi, i.v4, i.v7, i.c_fv1_change,
                                i.fv_change_step, i.sel_luma_change, i.sel_fv1_change, step, pos, tgt, 0};
    af_log l{L.buf, L.count};
    if (af_log_append(&l, caf ? c : s) == 0) L.count = l.count;
}

UH af_log_count(void) { return L.buf ? L.count : 0; }

void af_log_reset(void)
{
    log_free();
    L = log_ctl{nullptr, nullptr, false, 0, 0, 0xffffu};
    for (UW slot = 0; slot < AF_PRINT_SLOTS; slot++) af_print_set(slot, af_print_none);
}

}  // extern "C"
