// Message ports: calls split into fragments of at most 1,400 bytes, delivered to a port of this
// firmware directly or sent to the host as data packets; answers matched to the waiting caller by
// destination port and sequence number.
#include <string.h>

#include <core/os.h>
#include <dev/dev.h>

#include "agent/link.h"
#include "agent/msg.h"

namespace {

struct msg_node {
    msg_node *next;
    msg_hdr hdr;
    // the fragment's data follow
    UB *data() { return reinterpret_cast<UB *>(this + 1); }
};

struct port {
    port *next;
    port *prev;
    msg_node *queue;
    UW number;
    ID waiter;
    UW pinned;      // sequence number of the message being collected for the waiter, 0x10000 when none
    UW wakeups;
    char name[1];
};

struct pending_call {
    pending_call *next;
    UW dst;         // the called port
    UW seq;
    ID task;
    msg_node *answers;
    UB done;        // 1 answered, 2 refused (port missing or reset)
    UB spare[3];
    UW answer_max;
};

struct msg_root {
    UW limit;
    UW limit2;
    UW magic;
    UH seq;
    UH calls;
    pending_call *pending;
    msg_node *answers;
    port *ports;
    UW spare[3];
};
static_assert(sizeof(msg_root) == 40, "port table root is 40 bytes");

struct filter_entry {
    filter_entry *next;
    filter_entry *prev;
    UW sender;
    UW seq;
};

struct reset_slot {
    UW kind;
    msg_reset_fn fn;
};

struct msg_service {
    int last_error;
    ID list_sem;
    ID call_sem;
    UB *rx;
    msg_root root;
    filter_entry filter[10];
    UW filter_next;
    reset_slot resets[10];
    UW notices;
};
msg_service g_ms;

constexpr UW answer_wait_ms = 3000;
constexpr UW rx_size = MSG_FRAGMENT_LIMIT + 36;

int set_err(int e) {
    g_ms.last_error = e;
    return e;
}

void list_lock() {
    if (g_ms.list_sem)
        abs_wai_sem(g_ms.list_sem);
}
void list_unlock() {
    if (g_ms.list_sem)
        abs_sig_sem(g_ms.list_sem);
}

port *find_port(UW number) {
    for (port *p = g_ms.root.ports; p; p = p->next)
        if (p->number == number)
            return p;
    return nullptr;
}

port *find_port_name(const char *name) {
    for (port *p = g_ms.root.ports; p; p = p->next)
        if (strcmp(p->name, name) == 0)
            return p;
    return nullptr;
}

bool seq_in_use(UW seq) {
    for (pending_call *c = g_ms.root.pending; c; c = c->next)
        if (c->seq == seq)
            return true;
    return false;
}

// The next sequence number: never 0 (it marks a reset) nor one a pending call still waits on.
int next_seq(UW *out) {
    for (UW tries = 0; tries < 65535; tries++) {
        g_ms.root.seq = static_cast<UH>(g_ms.root.seq + 1);
        if (g_ms.root.seq == 0)
            g_ms.root.seq = 1;
        if (!seq_in_use(g_ms.root.seq)) {
            *out = g_ms.root.seq;
            return 0;
        }
    }
    return MSG_EOS;
}

msg_node *node_new(const msg_hdr &h, const void *data, UW n) {
    msg_node *m = static_cast<msg_node *>(dev_mem_alloc(sizeof(msg_node) + n));
    if (!m)
        return nullptr;
    m->next = nullptr;
    m->hdr = h;
    m->hdr.size = static_cast<UH>(n);
    if (n)
        memcpy(m->data(), data, n);
    return m;
}

void node_append(msg_node **head, msg_node *m) {
    while (*head)
        head = &(*head)->next;
    *head = m;
}

void nodes_free(msg_node *m) {
    while (m) {
        msg_node *n = m->next;
        dev_mem_free(m);
        m = n;
    }
}

// The fragments of the first whole message of a queue: its first node and its last, or null
// while the last fragment has not arrived.
msg_node *whole_message(msg_node *head, msg_node **last) {
    if (!head)
        return nullptr;
    UW want = head->hdr.remaining;
    msg_node *m = head;
    for (msg_node *n = head; n; n = n->next) {
        if (n == head || (n->hdr.sender == head->hdr.sender && n->hdr.src == head->hdr.src &&
                          n->hdr.remaining + 1 == want)) {
            if (n != head)
                want = n->hdr.remaining;
            m = n;
            if (want == 0) {
                *last = m;
                return head;
            }
        }
    }
    return nullptr;
}

int send_notice(const msg_hdr &h);

// Local delivery of one fragment (it is copied). MSG_ENOMEM when the port is missing.
int deliver_local(const msg_hdr &h, const void *data, UW n) {
    list_lock();
    port *p = find_port(h.dst);
    if (!p) {
        list_unlock();
        send_notice(h);
        return set_err(MSG_ENOMEM);
    }
    msg_node *m = node_new(h, data, n);
    if (!m) {
        list_unlock();
        return set_err(MSG_ENOMEM);
    }
    node_append(&p->queue, m);
    ID wake = 0;
    if (p->waiter) {
        if (p->pinned == 0x10000u)
            p->pinned = h.seq;   // the first fragment seen while the task waits: collect its message
        msg_node *last = nullptr;
        if (whole_message(p->queue, &last)) {
            wake = p->waiter;
            p->waiter = 0;
            p->pinned = 0x10000u;
            p->wakeups++;
        }
    }
    list_unlock();
    if (wake)
        abs_wup_tsk(wake);
    return 0;
}

// Tells the sender of a message that its destination port does not exist.
int send_notice(const msg_hdr &h) {
    msg_hdr n{};
    n.kind = MSG_NOPORT;
    n.dst = h.src;
    n.src = h.dst;
    n.seq = h.seq;
    n.call = static_cast<UH>(++g_ms.notices);
    n.sender = h.sender;
    for (int t = 0; t < 5; t++)
        if (link_send(&n, sizeof n, nullptr, 0) == 0)
            return 0;
    return -1;
}

// An answer (or a notice) for a pending call; it wakes the caller once the answer is whole.
void take_answer(const msg_hdr &h, const void *data, UW n) {
    list_lock();
    pending_call *c = g_ms.root.pending;
    while (c && !(c->dst == h.src && c->seq == h.seq))
        c = c->next;
    ID wake = 0;
    if (c && !c->done) {
        if (h.kind == MSG_NOPORT) {
            c->done = 2;
            wake = c->task;
        } else if (msg_node *m = node_new(h, data, n)) {
            node_append(&c->answers, m);
            if (h.remaining == 0) {
                c->done = 1;
                wake = c->task;
            }
        }
    }
    list_unlock();
    if (wake)
        abs_wup_tsk(wake);
}

int send_fragments(UW group, UW port_no, UH kind, UH src, UH call, const UB *data, UW size, UW *first_seq) {
    const UW limit = g_ms.root.limit;
    UW nfrag = size / limit + (size % limit ? 1 : 0);
    if (nfrag == 0)
        nfrag = 1;
    for (UW i = 0; i < nfrag; i++) {
        UW seq = 0;
        list_lock();
        int e = first_seq && i == 0 && *first_seq ? (seq = *first_seq, 0) : next_seq(&seq);
        list_unlock();
        if (e)
            return set_err(e);
        if (first_seq && i == 0)
            *first_seq = seq;
        const UW off = i * limit;
        const UW len = size - off < limit ? size - off : limit;
        msg_hdr h{kind, static_cast<UH>(port_no), src, static_cast<UH>(len), static_cast<UH>(seq), call, MSG_SELF,
                  nfrag - 1 - i, size};
        if (group == MSG_GROUP_LOCAL) {
            e = deliver_local(h, data + off, len);
        } else {
            h.sender = 0;   // the host fills in where it came from
            e = link_send(&h, sizeof h, data + off, len) == 0 ? 0 : MSG_EDELIVER;
        }
        if (e)
            return set_err(e);
    }
    return 0;
}

int call_once(UW group, UW port_no, const UB *req, UW size, UB *answer, UW answer_size) {
    if (abs_wai_sem(g_ms.call_sem) != 0)
        return set_err(MSG_EOS);
    g_ms.root.calls = static_cast<UH>(g_ms.root.calls == 0xffff ? 1 : g_ms.root.calls + 1);
    pending_call *c = static_cast<pending_call *>(dev_mem_alloc(sizeof(pending_call)));
    if (!c) {
        abs_sig_sem(g_ms.call_sem);
        return set_err(MSG_ENOMEM);
    }
    memset(c, 0, sizeof *c);
    c->dst = port_no;
    c->task = abs_get_tid();
    c->answer_max = answer_size;
    // The caller is on the list before its first fragment goes: a local answer may come at once.
    list_lock();
    if (next_seq(&c->seq) != 0) {
        list_unlock();
        dev_mem_free(c);
        abs_sig_sem(g_ms.call_sem);
        return set_err(MSG_EOS);
    }
    c->next = g_ms.root.pending;
    g_ms.root.pending = c;
    list_unlock();
    UW seq = c->seq;
    int e = send_fragments(group, port_no, MSG_CALL, 0, g_ms.root.calls, req, size, &seq);
    abs_sig_sem(g_ms.call_sem);
    if (!e) {
        SYSTIM t0{};
        get_tim(&t0);
        while (!c->done) {
            SYSTIM t{};
            get_tim(&t);
            UW waited = static_cast<UW>(t.ltime - t0.ltime);
            if (waited >= answer_wait_ms)
                break;
            tslp_tsk(static_cast<TMO>(answer_wait_ms - waited));
        }
    }
    list_lock();
    for (pending_call **pp = &g_ms.root.pending; *pp; pp = &(*pp)->next) {
        if (*pp == c) {
            *pp = c->next;
            break;
        }
    }
    list_unlock();
    int res = e ? e : MSG_ENOANSWER;
    if (!e && c->done == 1) {
        UW got = 0;
        for (msg_node *m = c->answers; m; m = m->next) {
            UW n = m->hdr.size;
            if (got + n > answer_size)
                n = answer_size - got;
            memcpy(answer + got, m->data(), n);
            got += n;
        }
        res = static_cast<int>(got);
    }
    nodes_free(c->answers);
    dev_mem_free(c);
    return res;
}

int reply(const msg_hdr *call, const void *data, UW size, UH kind) {
    if (!call || (size && !data))
        return set_err(MSG_EARG);
    if (call->sender == MSG_SELF) {
        // A caller of this firmware: it must still wait, with room for the answer.
        list_lock();
        pending_call *c = g_ms.root.pending;
        while (c && !(c->dst == call->dst && c->seq == call->seq))
            c = c->next;
        bool ok = c && !c->done && size <= c->answer_max;
        list_unlock();
        if (!ok)
            return set_err(MSG_EGONE);
        msg_hdr h{kind, call->src, call->dst, static_cast<UH>(size), call->seq, call->call, MSG_SELF, 0, size};
        take_answer(h, data, size);
        return 0;
    }
    msg_hdr h{kind, call->src, call->dst, 0, call->seq, call->call, 0, 0, size};
    const UW limit = g_ms.root.limit;
    UW nfrag = size / limit + (size % limit ? 1 : 0);
    if (nfrag == 0)
        nfrag = 1;
    const UB *p = static_cast<const UB *>(data);
    for (UW i = 0; i < nfrag; i++) {
        UW off = i * limit, len = size - off < limit ? size - off : limit;
        h.size = static_cast<UH>(len);
        h.remaining = nfrag - 1 - i;
        if (link_send(&h, sizeof h, len ? p + off : nullptr, len) != 0)
            return set_err(MSG_EDELIVER);
    }
    return 0;
}

// A reset from the host: every answer and pending call is dropped (their callers wake).
void host_reset() {
    list_lock();
    ID wake[16];
    int n = 0;
    for (pending_call *c = g_ms.root.pending; c; c = c->next) {
        c->done = 2;
        if (n < 16)
            wake[n++] = c->task;
    }
    nodes_free(g_ms.root.answers);
    g_ms.root.answers = nullptr;
    for (filter_entry &f : g_ms.filter)
        f.sender = f.seq = 0xffffffffu;
    list_unlock();
    for (int i = 0; i < n; i++)
        abs_wup_tsk(wake[i]);
}

}  // namespace

extern "C" {

int msg_service_init(void) {
    memset(&g_ms.root, 0, sizeof g_ms.root);
    g_ms.root.magic = MSG_ROOT_MAGIC;
    g_ms.last_error = 0;
    for (filter_entry &f : g_ms.filter)
        f.sender = f.seq = 0xffffffffu;
    if (link_init() != 0)
        return -1;
    g_ms.root.limit = g_ms.root.limit2 = MSG_FRAGMENT_LIMIT;
    if (!g_ms.list_sem) {
        ER_ID s = abs_cre_sem(1, 1);
        if (s <= 0)
            return -1;
        g_ms.list_sem = static_cast<ID>(s);
    }
    if (!g_ms.call_sem) {
        ER_ID s = abs_cre_sem(1, 1);
        if (s <= 0)
            return -1;
        g_ms.call_sem = static_cast<ID>(s);
    }
    return 0;
}

int msg_port_create(UW number, const char *name) {
    if (number > MSG_PORT_MAX || !name) {
        set_err(MSG_EARG);
        return 0;
    }
    list_lock();
    int e = 0;
    if (number && find_port(number))
        e = MSG_ENOPORT;
    else if (find_port_name(name))
        e = MSG_EARG;
    if (!e && number == 0) {
        for (UW n = 1; n <= MSG_PORT_MAX && !number; n++)
            if (!find_port(n))
                number = n;
        if (!number)
            e = MSG_EOS;
    }
    port *p = nullptr;
    if (!e) {
        p = static_cast<port *>(dev_mem_alloc(sizeof(port) + strlen(name)));
        if (!p)
            e = MSG_ENOMEM;
    }
    if (e) {
        list_unlock();
        set_err(e);
        return 0;
    }
    memset(p, 0, sizeof *p);
    p->number = number;
    p->pinned = 0x10000u;
    strcpy(p->name, name);
    p->next = g_ms.root.ports;
    if (p->next)
        p->next->prev = p;
    g_ms.root.ports = p;
    list_unlock();
    return static_cast<int>(number);
}

int msg_port_delete(UW number) {
    if (number > MSG_PORT_MAX)
        return set_err(MSG_EARG);
    list_lock();
    port *p = find_port(number);
    if (!p) {
        list_unlock();
        return set_err(MSG_ENOPORT);
    }
    if (p->prev)
        p->prev->next = p->next;
    else
        g_ms.root.ports = p->next;
    if (p->next)
        p->next->prev = p->prev;
    ID wake = p->waiter;
    nodes_free(p->queue);
    dev_mem_free(p);
    list_unlock();
    if (wake)
        abs_wup_tsk(wake);
    return 0;
}

UW msg_port_find(UW number, const char *name) {
    list_lock();
    port *p = number ? find_port(number) : (name ? find_port_name(name) : nullptr);
    UW r = p ? p->number : 0;
    list_unlock();
    return r;
}

UW msg_port_number(const char *name) { return name ? msg_port_find(0, name) : 0; }

int msg_port_name(UW number, char *buf) {
    list_lock();
    port *p = find_port(number);
    if (p && buf)
        strcpy(buf, p->name);
    list_unlock();
    return p ? 0 : MSG_ENOPORT;
}

int msg_last_error(void) { return g_ms.last_error; }
UW msg_fragment_limit(void) { return g_ms.root.limit; }

UW msg_port_wakeups(UW number) {
    list_lock();
    port *p = find_port(number);
    UW w = p ? p->wakeups : 0;
    list_unlock();
    return w;
}

int msg_call(UW dest, const void *request, UW size, void *answer, UW answer_size) {
    return msg_call_tries(dest, request, size, answer, answer_size, 2);
}

int msg_call_tries(UW dest, const void *request, UW size, void *answer, UW answer_size, int tries) {
    const UW group = dest >> 16, port_no = dest & 0xffff;
    if (group != MSG_GROUP_HOST && group != MSG_GROUP_LOCAL)
        return set_err(MSG_EGROUP);
    if (port_no == 0 || port_no > MSG_PORT_MAX + 1)
        return set_err(MSG_ENOPORT);
    if (!request || !answer)
        return set_err(MSG_EARG);
    if (!g_ms.call_sem)
        return set_err(MSG_EOS);
    // A call that got no answer, or whose delivery failed, is made again.
    int r = MSG_ENOANSWER;
    for (int attempt = 0; attempt < tries; attempt++) {
        r = call_once(group, port_no, static_cast<const UB *>(request), size, static_cast<UB *>(answer), answer_size);
        if (r >= 0)
            return r;
    }
    // One try reports why it failed; repeated tries end in "no answer".
    return set_err(tries == 1 ? r : MSG_ENOANSWER);
}

int msg_reply(const msg_hdr *call, const void *data, UW size) { return reply(call, data, size, MSG_ANSWER); }
int msg_reply_2(const msg_hdr *call, const void *data, UW size) { return reply(call, data, size, MSG_ANSWER2); }

int msg_receive(UW number, UW size, void *buf, msg_hdr *hdr, UW *length) {
    if (!buf || !hdr || !length || number == 0 || number > MSG_PORT_MAX)
        return set_err(MSG_EARG);
    const ID me = abs_get_tid();
    for (;;) {
        list_lock();
        port *p = find_port(number);
        if (!p) {
            list_unlock();
            return set_err(MSG_ENOPORT);
        }
        msg_node *last = nullptr;
        msg_node *first = whole_message(p->queue, &last);
        if (first) {
            // Take the message's fragments off the queue, in order, and copy them out.
            UW got = 0;
            *hdr = first->hdr;
            msg_node **pp = &p->queue;
            msg_node *taken = nullptr, **tail = &taken;
            UW want = first->hdr.remaining;
            bool done = false;
            while (*pp && !done) {
                msg_node *n = *pp;
                bool mine = n == first || (n->hdr.sender == first->hdr.sender && n->hdr.src == first->hdr.src &&
                                           n->hdr.remaining + 1 == want);
                if (!mine) {
                    pp = &n->next;
                    continue;
                }
                if (n != first)
                    want = n->hdr.remaining;
                *pp = n->next;
                n->next = nullptr;
                *tail = n;
                tail = &n->next;
                done = n == last;
            }
            list_unlock();
            for (msg_node *n = taken; n; n = n->next) {
                UW c = n->hdr.size;
                if (got + c > size)
                    c = size - got;
                memcpy(static_cast<UB *>(buf) + got, n->data(), c);
                got += c;
            }
            nodes_free(taken);
            hdr->size = static_cast<UH>(got);
            *length = got;
            return 0;
        }
        p->waiter = me;
        p->pinned = 0x10000u;
        list_unlock();
        abs_slp_tsk();
    }
}

int msg_reset_register(UW kind, msg_reset_fn fn) {
    for (reset_slot &s : g_ms.resets) {
        if (!s.fn) {
            s.kind = kind;
            s.fn = fn;
            return 0;
        }
    }
    return -1;
}

msg_reset_fn msg_reset_find(UW kind) {
    for (reset_slot &s : g_ms.resets)
        if (s.fn && s.kind == kind)
            return s.fn;
    return nullptr;
}

void msg_receiver_task(VP_INT) {
    if (!g_ms.rx)
        g_ms.rx = static_cast<UB *>(dev_mem_alloc(rx_size));
    if (!g_ms.rx) {
        ext_tsk();
        return;
    }
    for (;;) {
        UB pkt[LINK_PKT_HDR];
        int n = link_receive(pkt, g_ms.rx, rx_size);
        if (n < static_cast<int>(sizeof(msg_hdr)))
            continue;
        msg_hdr h;
        memcpy(&h, g_ms.rx, sizeof h);
        if (h.seq == 0) {
            host_reset();
            continue;
        }
        list_lock();
        bool dup = false;
        for (filter_entry &f : g_ms.filter)
            if (f.sender == h.sender && f.seq == h.seq)
                dup = true;
        if (!dup) {
            filter_entry &f = g_ms.filter[g_ms.filter_next];
            g_ms.filter_next = (g_ms.filter_next + 1) % 10;
            f.sender = h.sender;
            f.seq = h.seq;
        }
        list_unlock();
        if (dup) {
            set_err(MSG_ENOANSWER);
            continue;
        }
        UW len = static_cast<UW>(n) - sizeof h;
        if (h.size < len)
            len = h.size;
        const UB *data = g_ms.rx + sizeof h;
        if (h.kind == MSG_CALL)
            deliver_local(h, data, len);
        else if (h.kind == MSG_ANSWER || h.kind == MSG_ANSWER2 || h.kind == MSG_NOPORT)
            take_answer(h, data, len);
    }
}

}  // extern "C"

// The console service block; start-up clears its first word before the services start.
extern "C" uint32_t msg_console_block[4];
uint32_t msg_console_block[4];
