// The snapshot debug log: 64 KB of non-cached memory that the still-capture code (tasks and the
// VIN interrupt handler) appends lines to, wrapping at its end, and that a dump writes to a file
// oldest line first; and the debug switches of the snapshot path.
//
// Appends come from any task and from interrupt handlers. Each append reserves its place and
// copies its bytes with the CPU locked (a few hundred bytes at most), so two loggers never share
// a write position and none writes past the buffer; a dump sets a flag that suspends appending
// while it writes.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <storage/cfs.h>

#include "recorder/cap_prof.h"
#include "recorder/rec_shutter.h"
#include "recorder/recorder.h"

namespace {

constexpr UB DBG_SHOW = 1u << 0, DBG_PREFLASH = 1u << 1, DBG_LAG_PROF = 1u << 2, DBG_CAP_PROF = 1u << 3,
             DBG_MP = 1u << 4;

struct snap_msg_rec {
    char *base;
    void *raw;
    char *wp;
    char *end;        // base + 0xffff, the last byte
    UW len;           // at most REC_SH_LOG_BYTES
    UB enabled;
    UB debug;
    volatile UB dumping;
};
snap_msg_rec snap_msg;

// The CPU lock around an append, in task or interrupt context (not taken again when the caller
// holds it already).
struct cpu_guard {
    bool took = false, irq = false;
    cpu_guard()
    {
        if (sns_loc())
            return;
        irq = sns_ctx();
        took = (irq ? iloc_cpu() : loc_cpu()) == E_OK;
    }
    ~cpu_guard()
    {
        if (took)
            irq ? iunl_cpu() : unl_cpu();
    }
};

void append(const char *text, UW n)
{
    cpu_guard g;
    if (!snap_msg.base || !snap_msg.enabled || snap_msg.dumping)
        return;
    for (UW i = 0; i < n; i++) {
        *snap_msg.wp = text[i];
        snap_msg.wp = snap_msg.wp == snap_msg.end ? snap_msg.base : snap_msg.wp + 1;
    }
    snap_msg.len = snap_msg.len + n > REC_SH_LOG_BYTES ? REC_SH_LOG_BYTES : snap_msg.len + n;
}

int debug_switch(UW on, UB bit, const char *on_text, const char *off_text)
{
    snap_msg.debug = on ? snap_msg.debug | bit : snap_msg.debug & ~bit;
    rec_sh_snap_msg(REC_SH_MSG_LF, 1, "%s", on ? on_text : off_text);
    return 0;
}

bool write_all(int f, const char *p, UW n) { return n == 0 || cfs_fwrite(p, 1, n, f) == n; }

}  // namespace

extern "C" void rec_sh_snap_msg(UW how, UW to_console, const char *fmt, ...)
{
    char line[REC_SH_LINE_BYTES];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    if (to_console)
        log_printf("%s", line);
    if (!snap_msg.base || !snap_msg.enabled || snap_msg.dumping)
        return;
    char full[REC_SH_LINE_BYTES + 16];
    int n = how & REC_SH_MSG_TIME ? snprintf(full, sizeof full, "[%u] %s", static_cast<unsigned>(rec_now_ms()), line)
                                   : snprintf(full, sizeof full, "%s", line);
    if (n < 0)
        return;
    if (static_cast<UW>(n) >= sizeof full - 1)
        n = static_cast<int>(sizeof full - 2);
    if (how & REC_SH_MSG_LF)
        full[n++] = '\n';
    append(full, static_cast<UW>(n));
}

extern "C" int rec_sh_snap_msg_switch(UW on)
{
    if (on) {
        if (!snap_msg.base) {
            void *p = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&p, &raw, REC_SH_LOG_BYTES, 32, 0) != 0 || !p) {
                rec_sh_snap_msg(REC_SH_MSG_LF, 1, "snap_msg allocate 0x%x byte non-cache memory for Snapshot debug msg failed",
                                static_cast<unsigned>(REC_SH_LOG_BYTES));
                rec_sh_snap_msg(REC_SH_MSG_LF, 1, "Snapshot debug message initialization fail");
                return -1;
            }
            cpu_guard g;
            snap_msg.base = static_cast<char *>(p);
            snap_msg.raw = raw;
            snap_msg.wp = snap_msg.base;
            snap_msg.end = snap_msg.base + REC_SH_LOG_BYTES - 1;
            snap_msg.len = 0;
        }
        snap_msg.enabled = 1;
        rec_sh_snap_msg(REC_SH_MSG_LF, 1, "snap_msg.base at 0x%x size 0x%x",
                        static_cast<unsigned>(reinterpret_cast<uintptr_t>(snap_msg.base)),
                        static_cast<unsigned>(REC_SH_LOG_BYTES));
        rec_sh_snap_msg(REC_SH_MSG_LF, 1, "Snapshot msg is on");
        return 0;
    }
    rec_sh_snap_msg(REC_SH_MSG_LF, 1, "Snapshot msg is off");
    void *raw = nullptr;
    {
        cpu_guard g;
        raw = snap_msg.raw;
        snap_msg.base = snap_msg.wp = snap_msg.end = nullptr;
        snap_msg.raw = nullptr;
        snap_msg.len = 0;
        snap_msg.enabled = 0;
    }
    if (raw && rel_mpl_align_buf_heap(raw, 0) != 0) {
        rec_sh_snap_msg(REC_SH_MSG_LF, 1, "Release Snapshot debug msg failed");
        return -1;
    }
    return 0;
}

extern "C" int rec_sh_show_switch(UW on) { return debug_switch(on, DBG_SHOW, "Show Snapshot msg", "Disable to show Snapshot msg"); }

extern "C" int rec_sh_preflash_switch(UW on)
{
    return debug_switch(on, DBG_PREFLASH, "Snapshot preflash debug on", "Snapshot preflash debug off");
}

extern "C" int rec_sh_lag_prof_switch(UW on)
{
    return debug_switch(on, DBG_LAG_PROF, "Shutter lag profiling on", "Shutter lag profiling off");
}

// The capture profiler keeps its 32 records (4480 bytes) in its own memory: the switch clears
// them (0xff) and sets the profile kind.
extern "C" int rec_sh_cap_prof_switch(UW on, UW mode)
{
    if (on) {
        cap_prof_reset();
        cap_prof_set_kind(static_cast<UB>(mode));
        cap_prof_enable(1);
        return debug_switch(1, DBG_CAP_PROF, "Still capture profiling on", "");
    }
    cap_prof_enable(0);
    return debug_switch(0, DBG_CAP_PROF, "", "Still capture profiling off");
}

extern "C" int rec_sh_mp_debug_switch(UW on)
{
    return debug_switch(on, DBG_MP, "Snapshot mp debug msg is on", "Snapshot mp debug msg is off");
}

extern "C" UB rec_sh_snap_msg_enabled(void) { return snap_msg.enabled; }
extern "C" UB rec_sh_show_msg(void) { return snap_msg.debug & DBG_SHOW; }
extern "C" UB rec_sh_preflash_debug(void) { return snap_msg.debug & DBG_PREFLASH; }
extern "C" UB rec_sh_lag_prof(void) { return snap_msg.debug & DBG_LAG_PROF; }
extern "C" UB rec_sh_mp_debug(void) { return snap_msg.debug & DBG_MP; }

extern "C" int rec_sh_cap_prof_enabled(UW *index)
{
    if (index)
        *index = G_rec_shutter_cntl.captured;
    return (snap_msg.debug & DBG_CAP_PROF) ? 1 : 0;
}

extern "C" UW rec_sh_snap_msg_length(void) { return snap_msg.len; }

extern "C" UW rec_sh_snap_msg_write_pos(void)
{
    return snap_msg.base ? static_cast<UW>(snap_msg.wp - snap_msg.base) : 0;
}

extern "C" int rec_sh_snap_msg_dump(const char *file_name)
{
    if (!snap_msg.base) {
        log_printf("Snapshot debug message not initialized");
        return -1;
    }
    if (snap_msg.len == 0) {
        log_printf("no Snapshot debug msg to dump");
        return -1;
    }
    const int f = file_name ? cfs_fopen(file_name, "w") : -1;
    if (f < 0) {
        log_printf("%s file open failed", file_name ? file_name : "");
        return -1;
    }
    snap_msg.dumping = 1;
    bool ok;
    if (snap_msg.len == REC_SH_LOG_BYTES) {
        // full: the oldest byte is the one the next line would overwrite
        const UW tail = static_cast<UW>(snap_msg.end - snap_msg.wp) + 1;
        ok = write_all(f, snap_msg.wp, tail) && write_all(f, snap_msg.base, REC_SH_LOG_BYTES - tail);
    } else {
        ok = write_all(f, snap_msg.base, snap_msg.len);
    }
    ok = cfs_fclose(f) == 0 && ok;
    snap_msg.dumping = 0;
    if (!ok) {
        log_printf("%s file write failed", file_name);
        return -1;
    }
    log_printf("Snapshot debug msg %s dump ok", file_name);
    return 0;
}

// t rec snapmsg|show|preflash|lag|mp on|off, t rec capprof on MODE|off, t rec dump FILE
extern "C" int rec_sh_test_cmd(void *, int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "dump") == 0)
        return rec_sh_snap_msg_dump(argv[2]);
    static const struct {
        const char *name;
        int (*fn)(UW on);
    } switches[] = {{"snapmsg", rec_sh_snap_msg_switch}, {"show", rec_sh_show_switch},
                    {"preflash", rec_sh_preflash_switch}, {"lag", rec_sh_lag_prof_switch},
                    {"mp", rec_sh_mp_debug_switch}};
    if (argc >= 3) {
        const bool on = strcmp(argv[2], "on") == 0;
        if (!on && strcmp(argv[2], "off") != 0) {
            log_printf("t rec: %s is neither on nor off", argv[2]);
            return -1;
        }
        if (strcmp(argv[1], "capprof") == 0)
            return rec_sh_cap_prof_switch(on, argc >= 4 ? static_cast<UW>(strtoul(argv[3], nullptr, 0)) : 0);
        for (const auto &s : switches)
            if (strcmp(argv[1], s.name) == 0)
                return s.fn(on);
    }
    log_printf("usage: t rec snapmsg|show|preflash|lag|mp on|off, t rec capprof on [MODE]|off, t rec dump FILE");
    return -1;
}
