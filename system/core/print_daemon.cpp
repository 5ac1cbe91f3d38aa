// The print daemon: empties the log ring to UART 0 and to the log file, and turns new DSP log
// records into lines. It runs below every application task, so printing never waits for the
// serial line or the card.
#include <string.h>

#include "core/heap.h"
#include "core/uart_tx.h"
#include "hooks_internal.h"
#include "print_internal.h"
#include "core_lock.h"

namespace print {
const UB *ring_base();
UW ring_wr();
}  // namespace print

using namespace print;

namespace {

struct log_file {
    log_writer_fn writer;
    void *arg;
    UW max_len;
    UW written;
    UW wakeups;
};

log_file g_file[2];   // 0: ARM log, 1: DSP log
UW g_uart_rd;
UW g_file_rd;

// Text is copied out of the ring under the lock before it is sent, so that a printer lapping
// the reader while the UART is busy costs the oldest text, never a mix of old and new.
constexpr UW uart_chunk = 256;
UB g_daemon_chunk[uart_chunk];
UB g_flush_chunk[uart_chunk];

// Moves a lapped cursor to the oldest text still in the ring.
void catch_up(UW &rd) {
    UW wr = ring_wr();
    if (wr - rd > LOG_RING_SIZE)
        rd = wr - LOG_RING_SIZE;
}

// Copies the next contiguous pending piece (at most `max` bytes) at `rd`; 0 when none.
UW take_pending(UW &rd, UB *dst, UW max) {
    core::cpu_lock l = core::cpu_lock_enter();
    catch_up(rd);
    UW pending = ring_wr() - rd;
    UW off = rd % LOG_RING_SIZE;
    UW n = pending < LOG_RING_SIZE - off ? pending : LOG_RING_SIZE - off;
    if (n > max)
        n = max;
    memcpy(dst, ring_base() + off, n);
    core::cpu_lock_leave(l);
    return n;
}

bool can_take_mutex() { return !sns_ctx() && !sns_loc(); }

// Sends everything pending at `rd` to UART 0 through `chunk`.
void uart_drain(UW &rd, UB *chunk) {
    for (;;) {
        UW n = take_pending(rd, chunk, uart_chunk);
        if (n == 0)
            return;
        int sent = uart_tx_raw(0, n, chunk);
        if (sent <= 0)
            return;
        rd += static_cast<UW>(sent);
    }
}

void file_step(int type) {
    log_file &f = g_file[type - 1];
    UW wr = ring_wr();
    if (!f.writer) {
        g_file_rd = wr;
        return;
    }
    if (g_file_rd == wr)
        return;
    f.wakeups++;
    catch_up(g_file_rd);
    UW off = g_file_rd % LOG_RING_SIZE;
    UW pending = ring_wr() - g_file_rd;
    UW n = pending < LOG_RING_SIZE - off ? pending : LOG_RING_SIZE - off;
    if (n < g_ctrl.cluster && f.wakeups < g_ctrl.dump_freq)
        return;
    f.wakeups = 0;
    UW room = f.max_len > f.written ? f.max_len - f.written : 0;
    if (n > room)
        n = room;
    UW done = n ? f.writer(ring_base() + off, n, f.arg) : 0;
    if (n != 0 && done == 0) {
        g_file_rd = ring_wr();
        if (g_ctrl.file_error_cb)
            g_ctrl.file_error_cb(type);
        return;
    }
    f.written += done;
    g_file_rd += done;
    if (done < n || f.written >= f.max_len) {
        if (g_ctrl.file_rewind_cb)
            g_ctrl.file_rewind_cb(type);
        f.written = 0;
    }
}

// The file entries are looked up on each use: a log file is only open while they are set.
UW ff_writer(const void *buf, UW len, void *arg) {
    const core_file_ops *fs = core_file_api();
    return fs ? fs->write(buf, 1, len, static_cast<ff_file *>(arg)) : 0;
}

void ff_error_cb(int type) {
    void *arg = nullptr;
    const core_file_ops *fs = core_file_api();
    if (log_close_file(type, ff_writer, &arg) == 0 && arg && fs)
        fs->close(static_cast<ff_file *>(arg));
}

void ff_rewind_cb(int type) {
    if (type < 1 || type > 2)
        return;
    void *arg = g_file[type - 1].arg;
    const core_file_ops *fs = core_file_api();
    if (arg && fs)
        fs->seek(static_cast<ff_file *>(arg), 0, 0);
}

}  // namespace

namespace print {

// The DSP log's file, for the daemon's DSP step.
bool dsp_file_write(const void *rec, UW len) {
    log_file &f = g_file[1];
    if (!f.writer)
        return true;
    UW room = f.max_len > f.written ? f.max_len - f.written : 0;
    UW n = len < room ? len : room;
    UW done = n ? f.writer(rec, n, f.arg) : 0;
    if (n != 0 && done == 0) {
        if (g_ctrl.file_error_cb)
            g_ctrl.file_error_cb(2);
        return false;
    }
    f.written += done;
    if (done < len || f.written >= f.max_len) {
        if (g_ctrl.file_rewind_cb)
            g_ctrl.file_rewind_cb(2);
        f.written = 0;
    }
    return true;
}

void files_reset() {
    memset(g_file, 0, sizeof g_file);
    g_file[0].max_len = 1u << 20;
    g_file[1].max_len = 1u << 30;
    g_uart_rd = 0;
    g_file_rd = 0;
}

}  // namespace print

extern "C" {

void print_daemon_task(VP_INT creator) {
    wup_tsk(static_cast<ID>(creator));
    for (;;) {
        FLGPTN ptn = 0;
        twai_flg(g_ctrl.flag_id, 1, TWF_ORW, &ptn, 500);
        file_step(LOG_TYPE_ARM);
        if (ring_wr() != g_uart_rd) {
            if (g_ctrl.rtos_uart) {
                loc_mtx(g_ctrl.uart_mtx);
                uart_drain(g_uart_rd, g_daemon_chunk);
                unl_mtx(g_ctrl.uart_mtx);
            } else {
                g_uart_rd = ring_wr();
            }
        }
        dsp_log_drain();
    }
}

void log_flush(void) {
    if (!print_ready() && ring_wr() == 0)
        return;
    bool mtx = g_ctrl.uart_mtx > 0 && can_take_mutex();
    if (mtx)
        loc_mtx(g_ctrl.uart_mtx);
    // With the mutex the daemon is not sending; without it (a handler, a halt) nothing else runs.
    while (g_uart_rd != ring_wr()) {
        UW before = g_uart_rd;
        uart_drain(g_uart_rd, mtx ? g_daemon_chunk : g_flush_chunk);
        if (g_uart_rd == before)
            break;
    }
    if (mtx)
        unl_mtx(g_ctrl.uart_mtx);
}

int log_set_file(int type, log_writer_fn writer, void *arg) {
    if (type != LOG_TYPE_ARM && type != LOG_TYPE_DSP) {
        log_printf("%s(): This is invalid mode.", "log_set_file");
        return -1;
    }
    print_init();
    log_file &f = g_file[type - 1];
    core::cpu_lock l = core::cpu_lock_enter();
    if (f.writer || !writer) {
        core::cpu_lock_leave(l);
        return -1;
    }
    if (type == LOG_TYPE_ARM)
        g_file_rd = ring_wr();
    f.writer = writer;
    f.arg = arg;
    f.written = 0;
    f.wakeups = 0;
    core::cpu_lock_leave(l);
    return 0;
}

int log_set_filelen(int type, UW bytes) {
    if (type != LOG_TYPE_ARM && type != LOG_TYPE_DSP) {
        log_printf("%s(): This is invalid mode.", "log_set_filelen");
        return -1;
    }
    g_file[type - 1].max_len = bytes;
    return 0;
}

void log_set_file_error_cb(log_file_cb_fn cb) { g_ctrl.file_error_cb = cb; }
void log_set_file_rewind_cb(log_file_cb_fn cb) { g_ctrl.file_rewind_cb = cb; }

int log_open_file(int type, const char *path) {
    if (type != LOG_TYPE_ARM && type != LOG_TYPE_DSP) {
        log_printf("%s(): This is invalid mode.", "log_open_file");
        return -1;
    }
    const core_file_ops *fs = core_file_api();
    ff_file *f = path && fs ? fs->open(path, "w") : nullptr;
    if (!f) {
        log_printf_nonl("log_open_file: ff_fopen %s failed!\n", path ? path : "(null)");
        return -1;
    }
    log_set_file_error_cb(ff_error_cb);
    log_set_file_rewind_cb(ff_rewind_cb);
    if (log_set_file(type, ff_writer, f) != 0) {
        fs->close(f);
        return -1;
    }
    return 0;
}

int log_close_file(int type, log_writer_fn final_writer, void **out_arg) {
    if (type != LOG_TYPE_ARM && type != LOG_TYPE_DSP) {
        log_printf("%s(): This is invalid mode.", "log_close_file");
        return -1;
    }
    log_file &f = g_file[type - 1];
    core::cpu_lock l = core::cpu_lock_enter();
    void *arg = f.arg;
    bool had = f.writer != nullptr;
    f.writer = nullptr;
    f.arg = nullptr;
    core::cpu_lock_leave(l);
    if (out_arg)
        *out_arg = arg;
    if (!had)
        return -1;
    if (!final_writer)
        return 0;
    if (type == LOG_TYPE_DSP)
        return dsp_log_close_file(final_writer, arg);
    // Everything the file has not had yet, in ring order.
    while (g_file_rd != ring_wr()) {
        catch_up(g_file_rd);
        UW off = g_file_rd % LOG_RING_SIZE;
        UW pending = ring_wr() - g_file_rd;
        UW n = pending < LOG_RING_SIZE - off ? pending : LOG_RING_SIZE - off;
        UW done = final_writer(ring_base() + off, n, arg);
        if (done == 0)
            break;
        g_file_rd += done;
    }
    g_file_rd = ring_wr();
    return 0;
}

}  // extern "C"
