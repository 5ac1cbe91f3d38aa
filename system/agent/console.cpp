// The console agent: terminals attached by the host, and the requests of "/dev/vtty" turned into
// messages to the host console. Without an open connection every request fails at once.
#include <string.h>

#include <core/os.h>

#include "agent/console.h"
#include "agent/msg.h"

namespace {

struct terminal {
    terminal *next;
    terminal *prev;
    ID task;
    UW id;
    vtty_request *read;   // the pending read, or null
    UW received;
    UW sleeping;
};
static_assert(sizeof(terminal) == 28, "terminal entry is 28 bytes");

struct console_state {
    UW connected;
    terminal entry[VTTY_TERMINALS];
    terminal *free_list;
    terminal *attached;
    UB *rx;
};
console_state g_con;

void push(terminal **head, terminal *t) {
    t->prev = nullptr;
    t->next = *head;
    if (*head)
        (*head)->prev = t;
    *head = t;
}

void unlink_from(terminal **head, terminal *t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        *head = t->next;
    if (t->next)
        t->next->prev = t->prev;
    t->next = t->prev = nullptr;
}

terminal *find_id(UW id) {
    for (terminal *t = g_con.attached; t; t = t->next)
        if (t->id == id)
            return t;
    return nullptr;
}

// The caller's own terminal, else the one that serves every task without a terminal (id 0).
terminal *find_task(ID task) {
    terminal *any = nullptr;
    for (terminal *t = g_con.attached; t; t = t->next) {
        if (t->task == task)
            return t;
        if (t->id == 0)
            any = t;
    }
    return any;
}

void terminals_reset() {
    loc_cpu();
    g_con.free_list = nullptr;
    g_con.attached = nullptr;
    for (terminal &t : g_con.entry) {
        memset(&t, 0, sizeof t);
        push(&g_con.free_list, &t);
    }
    unl_cpu();
}

int console_reset(void *) {
    loc_cpu();
    while (terminal *t = g_con.attached) {
        unlink_from(&g_con.attached, t);
        t->read = nullptr;
        push(&g_con.free_list, t);
    }
    unl_cpu();
    return 0;
}

// Any task may write to the console at the same time: each call builds its own message.
int host_call(const UW head[4], const UB *data, UW n, UW answer[4]) {
    UB *msg = static_cast<UB *>(dev_mem_alloc(16 + n));
    if (!msg)
        return MSG_ENOMEM;
    memcpy(msg, head, 16);
    if (n)
        memcpy(msg + 16, data, n);
    memset(answer, 0, 16);
    int r = msg_call_tries(MSG_DEST(MSG_GROUP_HOST, VTTY_HOST_PORT), msg, 16 + n, answer, 16, 1);
    dev_mem_free(msg);
    return r;
}

UW serve(const UW *m, UW len, const UB *data) {
    switch (m[0]) {
    case VTTY_MSG_OPEN:
        if (g_con.connected)
            return VTTY_ANS_REFUSED;
        g_con.connected = 1;
        return VTTY_ANS_DONE;
    case VTTY_MSG_CLOSE: {
        if (!g_con.connected)
            return VTTY_ANS_REFUSED;
        UW head[4] = {VTTY_HOST_CLOSE, 0, 0, 0}, ans[4];
        if (host_call(head, nullptr, 0, ans) < 0 || ans[0] != 1)
            return VTTY_ANS_REFUSED;
        g_con.connected = 0;
        return VTTY_ANS_DONE;
    }
    case VTTY_MSG_ATTACH: {
        if (len < 12)
            return VTTY_ANS_REFUSED;
        loc_cpu();
        terminal *t = find_id(m[1]) ? nullptr : g_con.free_list;
        if (t) {
            unlink_from(&g_con.free_list, t);
            t->id = m[1];
            t->task = static_cast<ID>(m[2]);
            t->read = nullptr;
            t->received = 0;
            t->sleeping = 0;
            push(&g_con.attached, t);
        }
        unl_cpu();
        return t ? VTTY_ANS_DONE : VTTY_ANS_REFUSED;
    }
    case VTTY_MSG_DETACH: {
        if (len < 8)
            return VTTY_ANS_REFUSED;
        loc_cpu();
        terminal *t = find_id(m[1]);
        if (t) {
            unlink_from(&g_con.attached, t);
            push(&g_con.free_list, t);
        }
        unl_cpu();
        return t ? VTTY_ANS_DONE : VTTY_ANS_REFUSED;
    }
    case VTTY_MSG_INPUT: {
        if (len < 16)
            return VTTY_ANS_REFUSED;
        const UW n = len - 16, total = m[3];
        ID wake = 0;
        loc_cpu();
        terminal *t = find_id(m[1]);
        vtty_request *r = t ? t->read : nullptr;
        if (r) {
            const UW want = static_cast<UW>(*r->length);
            if (t->received + n > want) {
                *r->length = -1;   // more than was asked for: the read ends without data
                t->read = nullptr;
                wake = static_cast<ID>(r->task);
            } else {
                memcpy(r->buffer + t->received, data, n);
                t->received += n;
                if (t->received >= total) {
                    *r->length = static_cast<int>(t->received);
                    t->read = nullptr;
                    wake = static_cast<ID>(r->task);
                }
            }
        }
        unl_cpu();
        if (wake)
            abs_wup_tsk(wake);
        return r ? VTTY_ANS_DONE : VTTY_ANS_REFUSED;
    }
    default:
        return VTTY_ANS_REFUSED;
    }
}

}  // namespace

extern "C" {

int vtty_console_init(void) {
    dev_vtty_set_console(vtty_console_request);
    g_con.connected = 0;
    terminals_reset();
    return host_file_command(0, nullptr, nullptr, 0, 0);
}

int vtty_console_connected(void) { return static_cast<int>(g_con.connected); }

void vtty_agent_task(VP_INT) {
    msg_reset_register(MSG_RESET_CONSOLE, console_reset);
    terminals_reset();
    // The port and its receive buffer, retried until both exist.
    for (;;) {
        if (!msg_port_find(VTTY_AGENT_PORT, nullptr))
            msg_port_create(VTTY_AGENT_PORT, "vtty_agent_server");
        if (!g_con.rx)
            g_con.rx = static_cast<UB *>(dev_mem_alloc(msg_fragment_limit()));
        if (msg_port_find(VTTY_AGENT_PORT, nullptr) && g_con.rx)
            break;
        dly_tsk(100);
    }
    for (;;) {
        msg_hdr h;
        UW len = 0;
        if (msg_receive(VTTY_AGENT_PORT, msg_fragment_limit(), g_con.rx, &h, &len) != 0) {
            dly_tsk(100);
            continue;
        }
        UW m[4] = {};
        memcpy(m, g_con.rx, len < 16 ? len : 16);
        UW ans[4] = {len >= 4 ? serve(m, len, g_con.rx + 16) : static_cast<UW>(VTTY_ANS_REFUSED), 0, 0, 0};
        msg_reply(&h, ans, sizeof ans);
    }
}

int vtty_console_request(vtty_request *r, UB *buffer) {
    if (!g_con.connected) {
        if (r && r->length && r->kind == VTTY_REQ_READ)
            *r->length = 0;
        return VTTY_RESULT_FAIL;
    }
    loc_cpu();
    terminal *t = find_task(static_cast<ID>(r->task));
    const UW term = t ? t->id : 0;
    unl_cpu();
    if (r->kind == VTTY_REQ_WRITE) {
        const UW piece = msg_fragment_limit() - 16;
        const UW total = static_cast<UW>(*r->length);
        UW done = 0;
        while (done < total) {
            UW n = total - done < piece ? total - done : piece;
            UW head[4] = {VTTY_HOST_WRITE, term, r->task, n}, ans[4];
            if (host_call(head, buffer + done, n, ans) < 0 || ans[0] != 1 || ans[3] == 0) {
                *r->length = static_cast<int>(done);
                return VTTY_RESULT_FAIL;
            }
            done += ans[3] < n ? ans[3] : n;
        }
        *r->length = static_cast<int>(done);
        return VTTY_RESULT_OK;
    }
    if (!t) {
        *r->length = 0;
        return VTTY_RESULT_READ_FAIL;
    }
    loc_cpu();
    t->read = r;
    t->received = 0;
    unl_cpu();
    r->buffer = buffer;
    UW head[4] = {VTTY_HOST_READ, term, r->task, static_cast<UW>(*r->length)}, ans[4];
    if (host_call(head, nullptr, 0, ans) < 0 || ans[0] != 1) {
        loc_cpu();
        t->read = nullptr;
        unl_cpu();
        *r->length = 0;
        return VTTY_RESULT_READ_FAIL;
    }
    // The input arrives through the agent's port (message 10), which wakes us when complete.
    for (;;) {
        loc_cpu();
        bool pending = t->read == r;
        t->sleeping = pending;
        unl_cpu();
        if (!pending)
            break;
        abs_slp_tsk();
    }
    if (*r->length < 0)
        *r->length = 0;
    return VTTY_RESULT_OK;
}

}  // extern "C"
