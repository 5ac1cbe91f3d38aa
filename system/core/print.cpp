// The print layer: builds each message as one whole line with its colour, time and module prefix
// and appends it to the 128 KB log ring under the CPU lock. The daemon (print_daemon.cpp) does
// all slow output.
#include <stdio.h>
#include <string.h>

#include "core/os.h"
#include "print_internal.h"
#include "core_lock.h"

namespace print {

print_ctrl g_ctrl;
dsp_module g_dsp_module[3] = {{"code", 1}, {"mdxf", 1}, {"memd", 1}};

}  // namespace print

using namespace print;

namespace {

struct print_module {
    char name[12];
    UW enabled;
};

print_module g_module[PRINT_MODULES] = {
    {"FIO", 1},     {"AUDIO", 1},   {"USB", 1},      {"IAV", 1},      {"MW_SYS", 1},
    {"MW_MON", 1},  {"MW_STM", 1},  {"MW_FMT", 1},   {"MW_IDX", 1},   {"MW_GRA", 1},
    {"MW_IMG", 1},  {"MW_DIS", 1},  {"MW_REC", 1},   {"MW_EDT", 1},   {"MW_DMF", 1},
    {"MW_PLR", 1},  {"MW_ADO", 1},  {"MW_USB", 1},   {"MW_PICT", 1},  {"MW_IMAAG", 1},
    {"MW_EXT", 1},  {"MW_TBS", 1},  {"", 1},         {"", 1},         {"", 1},
    {"", 1},        {"APP_KEY", 1}, {"APP_JACK", 1}, {"APP_MDL", 1},  {"APP_FLOW", 1},
    {"", 1},
};

const char *const g_color[6] = {"\x1b[0m", "\x1b[0;31m", "\x1b[0;32m",
                                "\x1b[0;33m", "\x1b[0;34m", "\x1b[0;35m"};
constexpr char reset_seq[] = "\x1b[0m";

// 0: nothing yet; 1: ring usable (the daemon may not exist yet); 2: set up.
UW g_state;
bool g_daemon_creating;

UB g_ring[LOG_RING_SIZE];
UW g_wr;          // bytes ever written; the ring offset is g_wr mod the ring size
UW g_line[LOG_LINE_SLOTS];   // absolute start of each recorded line
UW g_line_next;
UW g_line_count;

// One formatting buffer per context, so that printers never share one: a task is preempted only
// by other tasks and by handlers, and handlers format with the CPU locked. Slot 0 serves code
// that runs before the kernel has a task; slot 97 the handlers.
constexpr int ctx_slots = 98;
constexpr UW prefix_max = 40;
constexpr UW line_cap = prefix_max + LOG_LINE_MAX + sizeof reset_seq + 2;
char g_linebuf[ctx_slots][line_cap];

alignas(8) UB g_daemon_stack[PRINT_DAEMON_STACK];

bool task_context(ID *id) {
    if (sns_ctx())
        return false;
    ID t = 0;
    if (get_tid(&t) != E_OK || t <= 0)
        return false;
    if (id)
        *id = t;
    return true;
}

void ring_reset() {
    memset(g_ring, 0, sizeof g_ring);
    g_wr = 0;
    g_line_next = 0;
    g_line_count = 0;
    for (UW &l : g_line)
        l = 0;
}

void set_defaults() {
    ID keep_tid = g_ctrl.daemon_tid, keep_flg = g_ctrl.flag_id, keep_mtx = g_ctrl.uart_mtx;
    memset(&g_ctrl, 0, sizeof g_ctrl);
    g_ctrl.daemon_tid = keep_tid;
    g_ctrl.flag_id = keep_flg;
    g_ctrl.uart_mtx = keep_mtx;
    g_ctrl.level = 1;
    g_ctrl.cluster = 1;
    g_ctrl.dump_freq = 1;
    g_ctrl.timestamp = 1;
    g_ctrl.module_prefix = 1;
    g_ctrl.rtos_uart = 1;
    g_ctrl.dsp_uart = 0;
    g_ctrl.dsp_code_base = DSP_CODE_BASE_DEFAULT;
}


// The daemon and its objects need task context; a first print from a handler only brings the
// ring up, and the next print from a task finishes the set-up.
void start_daemon() {
    ID self = 0;
    if (g_state == 2 || g_daemon_creating || !task_context(&self))
        return;
    g_daemon_creating = true;
    T_CFLG f{};
    f.flgatr = TA_CLR;
    f.iflgptn = 0;
    ER_ID flg = acre_flg(&f);
    T_CMTX m{};
    m.mtxatr = TA_TFIFO;
    ER_ID mtx = acre_mtx(&m);
    if (flg <= 0 || mtx <= 0) {
        if (flg > 0)
            del_flg(static_cast<ID>(flg));
        if (mtx > 0)
            del_mtx(static_cast<ID>(mtx));
        g_daemon_creating = false;
        return;
    }
    g_ctrl.flag_id = static_cast<ID>(flg);
    g_ctrl.uart_mtx = static_cast<ID>(mtx);
    T_CTSK c{};
    c.tskatr = TA_ACT;
    c.exinf = static_cast<VP_INT>(self);
    c.task = reinterpret_cast<FP>(print_daemon_task);
    c.itskpri = PRINT_DAEMON_PRI;
    c.stksz = sizeof g_daemon_stack;
    c.stk = g_daemon_stack;
    ER_ID tid = acre_tsk(&c);
    g_state = 2;
    for (print_module &m2 : g_module)
        m2.enabled = 1;
    for (dsp_module &d : g_dsp_module)
        d.enabled = 1;
    if (tid > 0) {
        g_ctrl.daemon_tid = static_cast<ID>(tid);
        task_name_set(static_cast<ID>(tid), "print_daemon_task");
        slp_tsk();   // the daemon's first act wakes us
    }
    g_daemon_creating = false;
}

void ensure_init() {
    if (g_state == 0) {
        core::cpu_lock l = core::cpu_lock_enter();
        if (g_state == 0) {
            ring_reset();
            files_reset();
            dsp_log_reset();
            set_defaults();
            g_state = 1;
        }
        core::cpu_lock_leave(l);
        kernel_set_assert_flush_hook(log_flush);
    }
    if (g_state == 1)
        start_daemon();
}

int invalid_mode(const char *name) {
    log_printf("%s(): This is invalid mode.", name);
    return -1;
}

UW build_prefix(char *p, UINT module, int color, bool timestamp) {
    const char *esc = (color >= 1 && color <= 5) ? g_color[color] : g_color[0];
    const char *name = (module != 0 && g_ctrl.module_prefix && g_module[module - 1].name[0])
                           ? g_module[module - 1].name
                           : nullptr;
    int n;
    if (timestamp) {
        SYSTIM t{};
        get_tim(&t);
        int ms = static_cast<int>(t.ltime);
        n = name ? snprintf(p, prefix_max, "%s[%08d][%s] ", esc, ms, name)
                 : snprintf(p, prefix_max, "%s[%08d] ", esc, ms);
    } else {
        n = name ? snprintf(p, prefix_max, "%s[%s] ", esc, name) : snprintf(p, prefix_max, "%s", esc);
    }
    if (n < 0)
        n = 0;
    return static_cast<UW>(n) < prefix_max ? static_cast<UW>(n) : prefix_max - 1;
}

}  // namespace

namespace print {

void ring_write(const char *text, UW len, bool wake) {
    if (len > LOG_RING_SIZE) {
        text += len - LOG_RING_SIZE;
        len = LOG_RING_SIZE;
    }
    core::cpu_lock l = core::cpu_lock_enter();
    UW start = g_wr;
    UW off = start % LOG_RING_SIZE;
    UW first = LOG_RING_SIZE - off < len ? LOG_RING_SIZE - off : len;
    memcpy(g_ring + off, text, first);
    memcpy(g_ring, text + first, len - first);
    g_wr = start + len;
    g_line[g_line_next] = start;
    g_line_next = (g_line_next + 1) % LOG_LINE_SLOTS;
    if (g_line_count < LOG_LINE_SLOTS)
        g_line_count++;
    core::cpu_lock_leave(l);
    if (wake && !l.handler && g_ctrl.flag_id > 0)
        set_flg(g_ctrl.flag_id, 1);
}

}  // namespace print

// Ring access for the daemon and the readers.
namespace print {
const UB *ring_base() { return g_ring; }
UW ring_wr() { return g_wr; }
}  // namespace print

extern "C" {

int print_init(void) {
    ensure_init();
    return g_state == 2 ? 0 : -1;
}

int print_ready(void) { return g_state == 2; }

int log_vprint(UINT module, UINT level, int color, int newline, int timestamp, const char *fmt,
               va_list ap) {
    if (module > PRINT_MODULES)
        return -1;
    ensure_init();
    if (module != 0 && !g_module[module - 1].enabled)
        return 0;
    if (level > g_ctrl.level)
        return 0;
    if (!fmt)
        fmt = "(null)";

    ID tid = 0;
    bool handler = sns_ctx() != 0;
    core::cpu_lock l{false, handler};
    int slot;
    if (handler) {
        l = core::cpu_lock_enter();
        slot = ctx_slots - 1;
    } else {
        slot = (get_tid(&tid) == E_OK && tid > 0 && tid < ctx_slots - 1) ? tid : 0;
    }
    char *buf = g_linebuf[slot];
    UW plen = build_prefix(buf, module, color, timestamp && g_ctrl.timestamp);
    int m = vsnprintf(buf + plen, LOG_LINE_MAX, fmt, ap);
    UW mlen = m < 0 ? 0 : (static_cast<UW>(m) >= LOG_LINE_MAX ? LOG_LINE_MAX - 1 : static_cast<UW>(m));
    UW len = plen + mlen;
    memcpy(buf + len, reset_seq, sizeof reset_seq - 1);
    len += sizeof reset_seq - 1;
    if (newline) {
        buf[len++] = '\r';
        buf[len++] = '\n';
    }
    ring_write(buf, len, true);
    if (handler)
        core::cpu_lock_leave(l);
    return static_cast<int>(plen + mlen);
}

int log_vprintf(const char *fmt, va_list ap) { return log_vprint(0, 0, 0, 1, 1, fmt, ap); }

#define LOG_VA(module, level, color, nl, ts)                               \
    va_list ap;                                                            \
    va_start(ap, fmt);                                                     \
    int n = log_vprint((module), (level), (color), (nl), (ts), fmt, ap);   \
    va_end(ap);                                                            \
    return n

int log_printf(const char *fmt, ...) { LOG_VA(0, 0, 0, 1, 1); }
int log_printf_nonl(const char *fmt, ...) { LOG_VA(0, 0, 0, 0, 1); }
int log_printf_notime(const char *fmt, ...) { LOG_VA(0, 0, 0, 1, 0); }
int log_printf_notime_nonl(const char *fmt, ...) { LOG_VA(0, 0, 0, 0, 0); }
int log_printf_color(int color, const char *fmt, ...) { LOG_VA(0, 0, color, 1, 1); }
int log_printf_module(UINT module, UINT level, int color, const char *fmt, ...) {
    LOG_VA(module, level, color, 1, 1);
}
int log_printf_module_nonl(UINT module, UINT level, int color, const char *fmt, ...) {
    LOG_VA(module, level, color, 0, 1);
}

int log_set_module(int type, UW mask) {
    ensure_init();
    if (type == LOG_TYPE_ARM) {
        for (int i = 0; i < PRINT_MODULES; i++)
            g_module[i].enabled = (mask >> i) & 1u;
        return 0;
    }
    if (type == LOG_TYPE_DSP) {
        for (int i = 0; i < 3; i++)
            g_dsp_module[i].enabled = (mask >> i) & 1u;
        return 0;
    }
    return invalid_mode("log_set_module");
}

int log_set_level(int type, UINT level) {
    ensure_init();
    if (type != LOG_TYPE_ARM)
        return invalid_mode("log_set_level");
    g_ctrl.level = level;
    return 0;
}

int log_uart_on(int type) {
    ensure_init();
    if (type == LOG_TYPE_ARM)
        g_ctrl.rtos_uart = 1;
    else if (type == LOG_TYPE_DSP)
        g_ctrl.dsp_uart = 1;
    else
        return invalid_mode("log_uart_on");
    return 0;
}

int log_uart_off(int type) {
    ensure_init();
    if (type == LOG_TYPE_ARM)
        g_ctrl.rtos_uart = 0;
    else if (type == LOG_TYPE_DSP)
        g_ctrl.dsp_uart = 0;
    else
        return invalid_mode("log_uart_off");
    return 0;
}

int log_set_cluster_size(int type, UW bytes) {
    ensure_init();
    if (type != LOG_TYPE_ARM)
        return invalid_mode("log_set_cluster_size");
    g_ctrl.cluster = bytes;
    return 0;
}

int log_set_dump2file_freq(int type, UW wakeups) {
    ensure_init();
    if (type != LOG_TYPE_ARM)
        return invalid_mode("log_set_dump2file_freq");
    g_ctrl.dump_freq = wakeups;
    return 0;
}

void log_set_timestamp(int on) {
    ensure_init();
    g_ctrl.timestamp = on != 0;
}

void log_set_module_prefix(int on) {
    ensure_init();
    g_ctrl.module_prefix = on != 0;
}

void log_rtos_mesg_on(void) { log_uart_on(LOG_TYPE_ARM); }
void log_rtos_mesg_off(void) { log_uart_off(LOG_TYPE_ARM); }
void log_dsp_mesg_on(void) { log_uart_on(LOG_TYPE_DSP); }
void log_dsp_mesg_off(void) { log_uart_off(LOG_TYPE_DSP); }

void log_get_mesg_state(int *rtos_on, int *dsp_on) {
    ensure_init();
    if (rtos_on)
        *rtos_on = g_ctrl.rtos_uart ? 1 : 0;
    if (dsp_on)
        *dsp_on = g_ctrl.dsp_uart ? 1 : 0;
}

void log_set_dsp_log_info(UW w0, UW w1, UW w2) {
    ensure_init();
    g_ctrl.dsp_info[0] = w0;
    g_ctrl.dsp_info[1] = w1;
    g_ctrl.dsp_info[2] = w2;
}

void log_get_dsp_log_info(UW *w0, UW *w1, UW *w2) {
    ensure_init();
    if (w0)
        *w0 = g_ctrl.dsp_info[0];
    if (w1)
        *w1 = g_ctrl.dsp_info[1];
    if (w2)
        *w2 = g_ctrl.dsp_info[2];
}

void log_set_dsp_code_base(UW base) {
    ensure_init();
    g_ctrl.dsp_code_base = base;
}

void log_get_dsp_log_area(UW *base, UW *size) {
    if (base)
        *base = DSP_LOG_BASE;
    if (size)
        *size = DSP_LOG_RECORDS * sizeof(dsp_log_rec);
}

int log_get_last_lines(int n, UW *out) {
    if (g_state == 0 || !out || n < 0)
        return -1;
    core::cpu_lock l = core::cpu_lock_enter();
    UW base = static_cast<UW>(reinterpret_cast<uintptr_t>(g_ring));
    out[0] = base;
    out[1] = base + g_wr % LOG_RING_SIZE;
    out[2] = base;
    out[3] = base + LOG_RING_SIZE;
    int count = 0;
    UW slot = g_line_next;
    for (UW i = 0; i < g_line_count && count < n; i++) {
        slot = (slot + LOG_LINE_SLOTS - 1) % LOG_LINE_SLOTS;
        UW start = g_line[slot];
        if (g_wr - start > LOG_RING_SIZE)
            break;   // that line has been overwritten already
        out[4 + count++] = base + start % LOG_RING_SIZE;
    }
    core::cpu_lock_leave(l);
    return count;
}

int log_write_raw(const void *buf, UW len, int wake) {
    if (!buf)
        return -1;
    ensure_init();
    ring_write(static_cast<const char *>(buf), len, wake != 0);
    return static_cast<int>(len);
}

}  // extern "C"
