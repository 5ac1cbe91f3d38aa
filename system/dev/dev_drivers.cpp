// The character devices of the firmware: "/dev/null", the virtual console "/dev/vtty" (lines go
// to the console agent), and the serial ports "/dev/srl0" and "/dev/srl1"; and the start-up steps
// that register them and open the standard streams.
#include <string.h>

#include <core/os.h>

#include "dev_internal.h"

namespace {

// ---- /dev/null ----

int null_handler(dev_req *q) {
    switch (q->code) {
    case DEV_REQ_OPEN:
    case DEV_REQ_CLOSE:
    case DEV_REQ_IOCTL:
        return 0;
    case DEV_REQ_WRITE:
        return 0;   // the length stays: everything is taken
    case DEV_REQ_READ:
        *reinterpret_cast<UW *>(q->w[3]) = 0;
        return 0;
    default:
        return DEV_ENOTSUP;
    }
}

// ---- /dev/vtty ----

// One unfinished line per writing task, created at the task's first write.
struct vtty_line {
    vtty_line *next;
    vtty_line *prev;
    ID task;
    UW count;
    UB buf[DEV_VTTY_LINE];
};
static_assert(sizeof(vtty_line) == 96, "line buffer record is 96 bytes");

constexpr UW vtty_msg_max = 1400;

// The console agent's entry, handed over when the agent starts. Without it a line fails as it
// does while the agent has no host connected.
vtty_console_fn g_console;

int console_request(vtty_request *r, UB *buffer) {
    if (g_console)
        return g_console(r, buffer);
    if (r->length && r->kind == VTTY_REQ_READ)
        *r->length = 0;
    return VTTY_RESULT_FAIL;
}

vtty_line *g_lines;
ID g_vtty_sem;

void vtty_list_lock() {
    if (g_vtty_sem)
        abs_wai_sem(g_vtty_sem);
}
void vtty_list_unlock() {
    if (g_vtty_sem)
        abs_sig_sem(g_vtty_sem);
}

vtty_line *line_find(ID task) {
    for (vtty_line *l = g_lines; l; l = l->next)
        if (l->task == task)
            return l;
    return nullptr;
}

void line_drop(vtty_line *l) {
    vtty_list_lock();
    if (l->prev)
        l->prev->next = l->next;
    else
        g_lines = l->next;
    if (l->next)
        l->next->prev = l->prev;
    vtty_list_unlock();
    dev_mem_free(l);
}

// Sends one line to the console agent; true when the agent took it.
bool line_send(ID task, const UB *data, UW n) {
    if (n + sizeof(vtty_request) > vtty_msg_max)
        n = vtty_msg_max - sizeof(vtty_request);
    UB *msg = static_cast<UB *>(dev_mem_alloc(n + sizeof(vtty_request)));
    if (!msg)
        return false;
    vtty_request *r = reinterpret_cast<vtty_request *>(msg);
    int len = static_cast<int>(n);
    r->kind = VTTY_REQ_WRITE;
    r->task = static_cast<UW>(task);
    r->length = &len;
    r->buffer = msg + sizeof(vtty_request);
    memcpy(r->buffer, data, n);
    int res = console_request(r, r->buffer);
    dev_mem_free(msg);
    return res == VTTY_RESULT_OK;
}

int vtty_write(const UB *data, UW *length) {
    const ID me = abs_get_tid();
    const UW n = *length;
    if (n == 0)
        return 0;
    vtty_list_lock();
    vtty_line *l = line_find(me);
    vtty_list_unlock();
    if (!l) {
        l = static_cast<vtty_line *>(dev_mem_alloc(sizeof(vtty_line)));
        if (!l)
            return DEV_ENOMEM;
        memset(l, 0, sizeof *l);
        l->task = me;
        vtty_list_lock();
        l->next = g_lines;
        if (g_lines)
            g_lines->prev = l;
        g_lines = l;
        vtty_list_unlock();
    }
    bool ok = true;
    for (UW i = 0; i < n; i++) {
        UB c = data[i];
        l->buf[l->count++] = c;
        if (l->count == DEV_VTTY_LINE || c == '\r' || c == '\n') {
            ok = line_send(me, l->buf, l->count);
            if (i + 1 < n) {
                l->count = 0;
            } else {
                line_drop(l);
                l = nullptr;
            }
        }
    }
    return ok ? 0 : DEV_ESHORT;
}

int vtty_read(UB *buf, UW *length) {
    const ID me = abs_get_tid();
    vtty_list_lock();
    vtty_line *l = line_find(me);
    vtty_list_unlock();
    if (l) {
        if (l->count)
            line_send(me, l->buf, l->count);
        line_drop(l);
    }
    int len = static_cast<int>(*length);
    vtty_request r{VTTY_REQ_READ, static_cast<UW>(me), &len, buf};
    if (console_request(&r, buf) != VTTY_RESULT_OK || len < 0) {
        *length = 0;
        return DEV_ESHORT;
    }
    *length = static_cast<UW>(len);
    return 0;
}

int vtty_handler(dev_req *q) {
    switch (q->code) {
    case DEV_REQ_OPEN:
    case DEV_REQ_CLOSE:
    case DEV_REQ_IOCTL:
        return 0;
    case DEV_REQ_WRITE:
        return vtty_write(reinterpret_cast<const UB *>(q->w[2]), reinterpret_cast<UW *>(q->w[3]));
    case DEV_REQ_READ:
        return vtty_read(reinterpret_cast<UB *>(q->w[2]), reinterpret_cast<UW *>(q->w[3]));
    default:
        return DEV_ENOTSUP;
    }
}

// ---- /dev/srl0, /dev/srl1 ----

// The port hooks. This firmware binds the ports to nothing: set-up succeeds and no byte moves.
struct serial_hooks {
    int (*setup)(UW baud, UW value);
    int (*callback)(void (*fn)(UW));
    int (*read)(UB *buf, UW n);
    int (*write)(const UB *buf, UW n);
};

int hook_setup(UW, UW) { return 0; }
int hook_callback(void (*)(UW)) { return 0; }
int hook_read(UB *, UW) { return 0; }
int hook_write(const UB *, UW) { return 0; }
void port0_event(UW) {}
void port1_event(UW) {}

const serial_hooks g_serial_hooks[2] = {
    {.setup = hook_setup, .callback = hook_callback, .read = hook_read, .write = hook_write},
    {.setup = hook_setup, .callback = hook_callback, .read = hook_read, .write = hook_write},
};
void (*const g_serial_event[2])(UW) = {port0_event, port1_event};
UW g_serial_open[2];

int serial_handler(int port, dev_req *q) {
    const serial_hooks &h = g_serial_hooks[port];
    switch (q->code) {
    case DEV_REQ_OPEN:
        if (!g_serial_open[port]) {
            h.setup(19200, 0x20);
            h.callback(g_serial_event[port]);
            g_serial_open[port] = 1;
        }
        return 0;
    case DEV_REQ_CLOSE:
        return g_serial_open[port] ? 0 : DEV_EBADF;
    case DEV_REQ_READ:
    case DEV_REQ_WRITE: {
        UW *len = reinterpret_cast<UW *>(q->w[3]);
        int moved = q->code == DEV_REQ_READ ? h.read(reinterpret_cast<UB *>(q->w[2]), *len)
                                            : h.write(reinterpret_cast<const UB *>(q->w[2]), *len);
        if (moved <= 0) {
            *len = 0;
            return DEV_ESHORT;
        }
        *len = static_cast<UW>(moved);
        return 0;
    }
    case DEV_REQ_IOCTL:
        return 0;
    default:
        return DEV_ENOTSUP;
    }
}

int srl0_handler(dev_req *q) { return serial_handler(0, q); }
int srl1_handler(dev_req *q) { return serial_handler(1, q); }

}  // namespace


int devfw::dev_null_handler(dev_req *q) { return null_handler(q); }

extern "C" {

void dev_vtty_set_console(vtty_console_fn fn) { g_console = fn; }

int dev_vtty_register(void) {
    if (!g_vtty_sem) {
        ER_ID s = abs_cre_sem(1, 1);
        if (s > 0)
            g_vtty_sem = static_cast<ID>(s);
    }
    return dev_register("/dev/vtty", DEV_ATTR_CHAR | DEV_ATTR_TTY, vtty_handler) ? 0 : -1;
}

// Standard input "r+", standard output and error "w+" (read, write, create, truncate); the
// streams take descriptors 0, 1 and 2 in that order.
int dev_stdio_open(void) {
    static const int flags[3] = {DEV_O_RDWR, DEV_O_RDWR | DEV_O_CREAT | DEV_O_TRUNC,
                                 DEV_O_RDWR | DEV_O_CREAT | DEV_O_TRUNC};
    int res = 0;
    for (int i = 0; i < 3; i++)
        if (dev_open("/dev/vtty", flags[i], 0666) != i)
            res = -1;
#if defined(ZQ4_TARGET)
    dev_stdio_unbuffer();   // the C library's standard output and error: unbuffered
#endif
    return res;
}

int dev_serial_register(void) {
    int res = 0;
    if (!dev_register("/dev/srl0", DEV_ATTR_CHAR, srl0_handler))
        res = -1;
    if (!dev_register("/dev/srl1", DEV_ATTR_CHAR, srl1_handler))
        res = -1;
    return res;
}

}  // extern "C"
