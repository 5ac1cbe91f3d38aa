// The event trace and monitor service. The hooks and table changes run with interrupts locked;
// the service task runs one command at a time.
#include <string.h>

#include <core/os.h>
#include <dev/dev.h>

#include "agent/brs.h"
#include "agent/link.h"
#include "agent/msg.h"

namespace {

struct filter_entry {
    trace_filter f;
    UW armed;
};
static_assert(sizeof(filter_entry) == 20, "filter entry is 20 bytes");

struct filter_table {
    UW count;
    filter_entry e[TRACE_TABLE_MAX];
};

struct trace_ctl {
    UW ctl;
    UW capacity;
    UW count;
    trace_rec *wr;
    trace_rec *rd;
    trace_rec *base;
    filter_table table[3];
    trace_listener listeners[5];
};

struct brs_state {
    UB busy;        // 1 while a command runs, 2 during a reset
    UB spare[3];
    UW mode;        // bit 0 double buffer, bit 1 the area is ours
    UW area_size;
    UB *area;
    UB *second;
    UW notice[16];
    UW notices;
    UW notice_rd;
    UW notice_wr;
    UW host_port;
    UW nest_type[16];
    UW nest_value[16];
    UW nest;
};

trace_ctl g_tc;
brs_state g_bs;

struct cpu_guard {
    bool task;
    cpu_guard() : task(!sns_ctx()) {
        if (sns_loc())
            task = false, locked = false;
        else if (task)
            loc_cpu(), locked = true;
        else
            iloc_cpu(), locked = true;
    }
    ~cpu_guard() {
        if (!locked)
            return;
        if (task)
            unl_cpu();
        else
            iunl_cpu();
    }
    bool locked;
};

void notify(UW ev) {
    for (trace_listener fn : g_tc.listeners)
        if (fn)
            fn(ev);
}

// The service's own listener: events wait in a ring of 16 for the host.
void own_listener(UW ev) {
    if (g_bs.notices >= 16)
        return;
    g_bs.notice[g_bs.notice_wr] = ev;
    g_bs.notice_wr = (g_bs.notice_wr + 1) % 16;
    g_bs.notices++;
}

bool field_match(const trace_filter &f, const trace_rec &r) {
    return (f.kind == 0 || f.kind == r.kind) && (f.data == 0 || f.data == r.data) &&
           (f.ctx == 0xffffffffu || f.ctx == r.ctx) && (f.ev0 == 0xffffffffu || f.ev0 == r.ev[0]) &&
           (f.ctx_type == 0 || f.ctx_type == r.ctx_type);
}

// A trigger table: the first armed entry that reaches its pass limit fires and is disarmed.
bool trigger(filter_table &t, const trace_rec &r) {
    for (UW i = 0; i < t.count; i++) {
        filter_entry &e = t.e[i];
        if (!e.armed || !field_match(e.f, r))
            continue;
        if (e.f.passes < e.f.pass_limit)
            e.f.passes++;
        if (e.f.passes >= e.f.pass_limit) {
            e.armed = 0;
            return true;
        }
    }
    return false;
}

bool excluded(const trace_rec &r) {
    const filter_table &t = g_tc.table[TRACE_TABLE_EXCLUDE];
    for (UW i = 0; i < t.count; i++)
        if (t.e[i].armed && field_match(t.e[i].f, r))
            return true;
    return false;
}

trace_rec *ring_end() { return g_tc.base + g_tc.capacity; }
trace_rec *ring_next(trace_rec *p) { return p + 1 == ring_end() ? g_tc.base : p + 1; }

void ring_empty() {
    g_tc.count = 0;
    g_tc.wr = g_tc.rd = g_tc.base;
}

int start_locked(UW ev) {
    if (!(g_tc.ctl & TRACE_CONFIGURED))
        return TRACE_NOT_CONFIGURED;
    if (g_tc.ctl & TRACE_SUSPENDED)
        return TRACE_IS_SUSPENDED;
    if (g_tc.ctl & TRACE_RECORDING)
        return TRACE_RECORDING_ALREADY;
    g_tc.ctl |= TRACE_RECORDING;
    ring_empty();
    notify(ev);
    return TRACE_OK;
}

int stop_locked(UW ev) {
    if (!(g_tc.ctl & TRACE_RECORDING))
        return TRACE_NOT_RECORDING;
    g_tc.ctl &= ~TRACE_RECORDING;
    notify(ev);
    return TRACE_OK;
}

// Places the ring in the area: the first half with double buffering, else all of it.
int place_ring(UB *area, UW size, bool dbl) {
    const UW usable = ((size / 2) & ~31u) * 2;
    const UW rec_area = dbl ? usable / 2 : usable;
    const UW cap = 2 * (rec_area / 64);
    if (!area || cap == 0)
        return TRACE_NOBUF;
    g_bs.area = area;
    g_bs.area_size = usable;
    g_bs.second = area + usable / 2;
    g_tc.base = reinterpret_cast<trace_rec *>(area);
    g_tc.capacity = cap;
    ring_empty();
    return TRACE_OK;
}

void free_own_area() {
    if (g_bs.mode & 2u)
        dev_mem_free(g_bs.area);
    g_bs.mode &= ~2u;
    g_bs.area = g_bs.second = nullptr;
    g_bs.area_size = 0;
}

// ---- the kernel snapshot item ----

constexpr ID snapshot_ids = 64;   // object numbers looked at per kind

struct snapshot_kind {
    UW (*read)(ID id, UW out[4]);   // 0 when the object does not exist
};

UW rd_tsk(ID id, UW o[4]) {
    T_RTSK r{};
    if (ref_tsk(id, &r) != E_OK)
        return 0;
    o[0] = static_cast<UW>(r.tskstat);
    o[1] = static_cast<UW>(r.tskwait);
    o[2] = static_cast<UW>(r.wobjid);
    o[3] = static_cast<UW>(r.tskpri);
    return 1;
}
UW rd_sem(ID id, UW o[4]) {
    T_RSEM r{};
    if (ref_sem(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.wtskid);
    o[3] = r.semcnt;
    return 1;
}
UW rd_flg(ID id, UW o[4]) {
    T_RFLG r{};
    if (ref_flg(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.wtskid);
    o[3] = r.flgptn;
    return 1;
}
UW rd_dtq(ID id, UW o[4]) {
    T_RDTQ r{};
    if (ref_dtq(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.stskid);
    o[2] = static_cast<UW>(r.rtskid);
    o[3] = r.sdtqcnt;
    return 1;
}
UW rd_mbx(ID id, UW o[4]) {
    T_RMBX r{};
    if (ref_mbx(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.wtskid);
    o[3] = r.pk_msg ? 1 : 0;
    return 1;
}
UW rd_mtx(ID id, UW o[4]) {
    T_RMTX r{};
    if (ref_mtx(id, &r) != E_OK)
        return 0;
    o[0] = static_cast<UW>(r.htskid);
    o[1] = static_cast<UW>(r.wtskid);
    return 1;
}
UW rd_mpf(ID id, UW o[4]) {
    T_RMPF r{};
    if (ref_mpf(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.wtskid);
    o[3] = r.fblkcnt;
    return 1;
}
UW rd_mpl(ID id, UW o[4]) {
    T_RMPL r{};
    if (ref_mpl(id, &r) != E_OK)
        return 0;
    o[1] = static_cast<UW>(r.wtskid);
    o[2] = r.fblksz;
    o[3] = r.fmplsz;
    return 1;
}
UW rd_cyc(ID id, UW o[4]) {
    T_RCYC r{};
    if (ref_cyc(id, &r) != E_OK)
        return 0;
    o[0] = static_cast<UW>(r.cycstat);
    o[3] = r.lefttim;
    return 1;
}
UW rd_alm(ID id, UW o[4]) {
    T_RALM r{};
    if (ref_alm(id, &r) != E_OK)
        return 0;
    o[0] = static_cast<UW>(r.almstat);
    o[3] = r.lefttim;
    return 1;
}

// Message buffers are not among this kernel's objects.
const snapshot_kind snapshot_kinds[] = {{rd_tsk}, {rd_sem}, {rd_flg}, {rd_dtq}, {rd_mbx}, {rd_mtx},
                                        {rd_mpf}, {rd_mpl}, {rd_cyc}, {rd_alm}};
constexpr UW snapshot_kind_count = sizeof snapshot_kinds / sizeof snapshot_kinds[0];
constexpr UW snapshot_rec_words = 5;   // number + 1, then four words of state

struct monitor_item {
    UW dump_size;
    UW active;
    UW value;
    UW data_size;
    int (*stop)(monitor_item *);
    int (*start)(monitor_item *);
    UW (*query)(monitor_item *);
    int (*unused)(monitor_item *);
    UW (*dump)(monitor_item *, UB *buf, UW size);
    UW spare[3];
};

int snap_start(monitor_item *it) {
    // A count word per kind, a record per object, and the system record (two words).
    UW words = 2;
    for (const snapshot_kind &k : snapshot_kinds) {
        words += 1;
        UW o[4];
        for (ID id = 1; id <= snapshot_ids; id++)
            if (k.read(id, o))
                words += snapshot_rec_words;
    }
    // Room for objects created between start and dump.
    it->dump_size = (words + snapshot_kind_count * 4) * 4;
    return 0;
}

int snap_stop(monitor_item *) { return 0; }
UW snap_query(monitor_item *it) { return it->dump_size; }

UW snap_dump(monitor_item *, UB *buf, UW size) {
    UW used = 0;
    auto put = [&](UW w) {
        if (used + 4 <= size)
            memcpy(buf + used, &w, 4);
        used += 4;
    };
    for (const snapshot_kind &k : snapshot_kinds) {
        UW n = 0, o[4];
        for (ID id = 1; id <= snapshot_ids; id++)
            n += k.read(id, o);
        put(n);
        for (ID id = 1; id <= snapshot_ids; id++) {
            UW s[4] = {};
            if (!k.read(id, s))
                continue;
            put(static_cast<UW>(id) + 1);
            for (UW w : s)
                put(w);
        }
    }
    // The system record: this kernel keeps no system stack of its own to measure.
    put(0);
    put(0);
    return used <= size ? used : size;
}

monitor_item g_items[4] = {
    {0, 0, 0, 0, snap_stop, snap_start, snap_query, nullptr, snap_dump, {}},
    {},
    {},   // belongs to another service; empty in this build
    {},
};

UW monitor_serve(const UW *m, UW len, UW *ans) {
    ans[0] = ans[1] = ans[2] = 0;
    if (g_bs.busy == 2) {
        ans[0] = static_cast<UW>(-11);
        return 12;
    }
    const UW item = len >= 8 ? m[1] : 0;
    if (item == 0 || item > 4) {
        ans[0] = static_cast<UW>(-14);
        return 12;
    }
    monitor_item &it = g_items[item - 1];
    if (!it.start && !it.dump) {
        ans[0] = static_cast<UW>(-15);
        return 12;
    }
    switch (m[0]) {
    case BRS_ITEM_VALUE:
        ans[1] = it.value;
        break;
    case BRS_ITEM_START:
        ans[0] = static_cast<UW>(it.start ? it.start(&it) : 0);
        it.active = 1;
        break;
    case BRS_ITEM_STOP:
        ans[0] = static_cast<UW>(it.stop ? it.stop(&it) : 0);
        it.active = 0;
        break;
    case BRS_ITEM_QUERY:
        ans[1] = it.query ? it.query(&it) : 0;
        break;
    case BRS_ITEM_DUMP: {
        UB *buf = it.dump_size ? static_cast<UB *>(dev_mem_alloc(it.dump_size)) : nullptr;
        if (!buf) {
            ans[0] = static_cast<UW>(-17);
            break;
        }
        ans[1] = reinterpret_cast<UW>(buf);
        ans[2] = it.dump ? it.dump(&it, buf, it.dump_size) : 0;
        break;
    }
    case BRS_ITEM_DUMP_FREE:
        if (len >= 12)
            dev_mem_free(reinterpret_cast<void *>(m[2]));
        break;
    default:
        ans[0] = static_cast<UW>(-16);
    }
    return 12;
}

UW trace_serve(const UW *m, UW len, UW *ans) {
    memset(ans, 0, 20);
    auto arg = [&](UW i) { return len >= 4 * (i + 1) ? m[i] : 0u; };
    int code = TRACE_OK;
    switch (m[0]) {
    case BRS_TRACE_CLEAR: {
        cpu_guard g;
        if (g_tc.ctl & TRACE_RECORDING)
            ring_empty();
        else
            code = TRACE_RECORDING_ALREADY;   // answered -12, as the host expects
        break;
    }
    case BRS_TRACE_RESUME:
        code = trace_resume();
        break;
    case BRS_TRACE_RESET:
        code = trace_reset();
        break;
    case BRS_TRACE_COUNT:
        ans[1] = g_tc.count;
        break;
    case BRS_TRACE_CAPACITY:
        ans[1] = g_tc.capacity;
        break;
    case BRS_TRACE_RATE:
        ans[1] = link_channel_get()->rate();
        if (!ans[1])
            code = TRACE_BADVAL;
        break;
    case BRS_TRACE_CONFIGURE:
        code = trace_configure(arg(1), arg(2), static_cast<int>(arg(3)), static_cast<int>(arg(4)));
        break;
    case BRS_TRACE_NOP:
        break;
    case BRS_TRACE_SET_AREA:
        code = trace_set_area(arg(1), arg(2));
        break;
    case BRS_TRACE_CONTROL_A:
    case BRS_TRACE_CONTROL_C:
    case BRS_TRACE_CONTROL_D:
        ans[1] = reinterpret_cast<UW>(&g_tc);
        break;
    case BRS_TRACE_DOUBLE: {
        cpu_guard g;
        if (!(g_tc.ctl & TRACE_CONFIGURED)) {
            code = TRACE_NOT_CONFIGURED;
            break;
        }
        const bool dbl = arg(1) != 0;
        g_bs.mode = (g_bs.mode & ~1u) | (dbl ? 1u : 0u);
        code = place_ring(g_bs.area, g_bs.area_size, dbl);
        break;
    }
    case BRS_TRACE_START:
        code = trace_start();
        break;
    case BRS_TRACE_STOP:
        code = trace_stop();
        break;
    case BRS_TRACE_STOP_WHEN_FULL:
        code = trace_set_stop_when_full(static_cast<int>(arg(1)));
        break;
    case BRS_TRACE_SUSPEND: {
        code = trace_suspend();
        if (code != TRACE_OK)
            break;
        cpu_guard g;
        // From the read pointer to the end of the area, then what wrapped to the base.
        const UW from_rd = static_cast<UW>(ring_end() - g_tc.rd);
        const UW first = g_tc.count < from_rd ? g_tc.count : from_rd;
        const UW wrapped = g_tc.count - first;
        ans[1] = reinterpret_cast<UW>(g_tc.rd);
        ans[2] = first;
        ans[3] = wrapped ? reinterpret_cast<UW>(g_tc.base) : 0;
        ans[4] = wrapped;
        if (g_bs.mode & 1u) {
            // Recording goes on in the other half while the host reads this one.
            UB *other = reinterpret_cast<UB *>(g_tc.base) == g_bs.area ? g_bs.second : g_bs.area;
            g_tc.base = reinterpret_cast<trace_rec *>(other);
            ring_empty();
            g_tc.ctl &= ~TRACE_SUSPENDED;
        }
        break;
    }
    case BRS_TRACE_LOAD_TABLE: {
        const UW n = arg(2);
        const UW have = len >= 12 ? (len - 12) / sizeof(trace_filter) : 0;
        if (n > have)
            code = TRACE_BADVAL;
        else
            code = trace_load_table(arg(1), n, reinterpret_cast<const trace_filter *>(m + 3));
        break;
    }
    default:
        code = TRACE_BADVAL;
    }
    ans[0] = static_cast<UW>(trace_answer(code));
    return 20;
}

int brs_reset(void *) {
    g_bs.busy = 2;
    trace_reset();
    {
        cpu_guard g;
        g_tc.ctl = 0;
        g_tc.base = g_tc.wr = g_tc.rd = nullptr;
        g_tc.capacity = g_tc.count = 0;
    }
    free_own_area();
    g_bs.mode = 0;
    g_bs.busy = 0;
    return 0;
}

}  // namespace

extern "C" {

int trace_answer(int code) {
    switch (code) {
    case TRACE_OK:
        return 0;
    case TRACE_NOBUF:
        return -17;
    case TRACE_BADVAL:
        return -3;
    case TRACE_CONFIGURED_ALREADY:
        return -19;
    case TRACE_NOT_CONFIGURED:
        return -13;
    case TRACE_RECORDING_ALREADY:
        return -12;
    case TRACE_NOT_RECORDING:
        return -18;
    case TRACE_IS_SUSPENDED:
        return -20;
    case TRACE_NOT_SUSPENDED:
        return -21;
    default:
        return -22;
    }
}

void trace_hook(UW kind, UW data, const UW *words) {
    cpu_guard g;
    switch (kind) {
    case 3:
    case 5:
        if (g_bs.nest < 16) {
            g_bs.nest_type[g_bs.nest] = kind == 3 ? 1 : 2;
            g_bs.nest_value[g_bs.nest] = words ? words[0] : data;
            g_bs.nest++;
        }
        break;
    case 4:
    case 6:
        if (g_bs.nest)
            g_bs.nest--;
        break;
    default:
        break;
    }
    if ((g_tc.ctl & (TRACE_CONFIGURED | TRACE_SUSPENDED)) != TRACE_CONFIGURED || !g_tc.base)
        return;
    trace_rec r{};
    r.kind = static_cast<UB>(kind);
    r.data = static_cast<UB>(data);
    if (g_bs.nest) {
        r.ctx_type = static_cast<UH>(g_bs.nest_type[g_bs.nest - 1]);
        r.ctx = g_bs.nest_value[g_bs.nest - 1];
    } else {
        r.ctx_type = 3;
        ID id = 0;
        if (get_tid(&id) != E_OK)
            iget_tid(&id);
        r.ctx = static_cast<UW>(id);
    }
    const UW nwords = kind == 10 || kind == 11 ? 4 : kind == 7 ? 3 : kind == 9 || kind == 1 ? 2 : kind == 2 || kind == 8 ? 1 : 0;
    for (UW i = 0; i < nwords && words; i++)
        r.ev[i] = words[i];
    r.stamp = link_channel_get()->counter();

    if (!(g_tc.ctl & TRACE_RECORDING)) {
        if (!trigger(g_tc.table[TRACE_TABLE_START], r))
            return;
        notify(TRACE_EV_START_TRIGGER);
        if (start_locked(TRACE_EV_STARTED_BY_TRIGGER) != TRACE_OK)
            return;
    } else if (trigger(g_tc.table[TRACE_TABLE_STOP], r)) {
        notify(TRACE_EV_STOP_TRIGGER);
        stop_locked(TRACE_EV_STOPPED_BY_TRIGGER);   // the record that stopped it is still written
    }
    if (excluded(r))
        return;
    if (g_tc.count < g_tc.capacity) {
        g_tc.count++;
        if (g_tc.count == g_tc.capacity && (g_tc.ctl & TRACE_STOP_FULL) && (g_tc.ctl & TRACE_RECORDING)) {
            g_tc.ctl &= ~TRACE_RECORDING;
            notify(TRACE_EV_FULL);
        }
    } else {
        g_tc.rd = ring_next(g_tc.rd);   // full: the oldest record goes
    }
    *g_tc.wr = r;
    g_tc.wr = ring_next(g_tc.wr);
}

int trace_listen(trace_listener fn) {
    cpu_guard g;
    for (trace_listener l : g_tc.listeners)
        if (l == fn)
            return TRACE_LISTENERS;
    for (trace_listener &l : g_tc.listeners) {
        if (!l) {
            l = fn;
            return TRACE_OK;
        }
    }
    return TRACE_LISTENERS;
}

int trace_unlisten(trace_listener fn) {
    cpu_guard g;
    for (trace_listener &l : g_tc.listeners) {
        if (l == fn) {
            l = nullptr;
            return TRACE_OK;
        }
    }
    return TRACE_LISTENERS;
}

int trace_configure(UW area, UW size, int stop_when_full, int double_buffer) {
    if (g_tc.ctl & TRACE_CONFIGURED)
        return TRACE_CONFIGURED_ALREADY;
    const UW usable = ((size / 2) & ~31u) * 2;
    UB *a = reinterpret_cast<UB *>(area);
    bool ours = false;
    if (!a && usable) {
        a = static_cast<UB *>(dev_mem_alloc(usable));
        ours = a != nullptr;
    } else if (a && !agent_mem_ok(area, usable)) {
        return TRACE_NOBUF;   // only memory of the map may hold records
    }
    int code;
    {
        cpu_guard g;
        code = place_ring(a, size, double_buffer != 0);
        if (code == TRACE_OK) {
            g_bs.mode = (double_buffer ? 1u : 0u) | (ours ? 2u : 0u);
            g_tc.ctl = TRACE_CONFIGURED | (stop_when_full ? TRACE_STOP_FULL : 0u);
        }
    }
    if (code != TRACE_OK) {
        if (ours)
            dev_mem_free(a);
        return code;
    }
    trace_listen(own_listener);
    return TRACE_OK;
}

int trace_set_area(UW area, UW size) {
    if (!(g_tc.ctl & TRACE_CONFIGURED))
        return TRACE_NOT_CONFIGURED;
    const UW usable = ((size / 2) & ~31u) * 2;
    if (!area || !agent_mem_ok(area, usable))
        return TRACE_NOBUF;
    free_own_area();
    cpu_guard g;
    return place_ring(reinterpret_cast<UB *>(area), size, (g_bs.mode & 1u) != 0);
}

int trace_start(void) {
    cpu_guard g;
    return start_locked(TRACE_EV_START);
}

int trace_stop(void) {
    cpu_guard g;
    return stop_locked(TRACE_EV_STOP);
}

int trace_suspend(void) {
    cpu_guard g;
    if (!(g_tc.ctl & TRACE_CONFIGURED))
        return TRACE_NOT_CONFIGURED;
    if (g_tc.ctl & TRACE_SUSPENDED)
        return TRACE_IS_SUSPENDED;
    g_tc.ctl |= TRACE_SUSPENDED;
    return TRACE_OK;
}

int trace_resume(void) {
    cpu_guard g;
    if (!(g_tc.ctl & TRACE_SUSPENDED))
        return TRACE_NOT_SUSPENDED;
    g_tc.ctl &= ~TRACE_SUSPENDED;
    return TRACE_OK;
}

int trace_set_stop_when_full(int on) {
    cpu_guard g;
    if (!(g_tc.ctl & TRACE_CONFIGURED))
        return TRACE_NOT_CONFIGURED;
    g_tc.ctl = on ? (g_tc.ctl | TRACE_STOP_FULL) : (g_tc.ctl & ~TRACE_STOP_FULL);
    return TRACE_OK;
}

int trace_load_table(UW table, UW count, const trace_filter *entries) {
    if (table > TRACE_TABLE_STOP || count > TRACE_TABLE_MAX || (count && !entries))
        return TRACE_BADVAL;
    cpu_guard g;
    filter_table &t = g_tc.table[table];
    t.count = count;
    for (UW i = 0; i < count; i++) {
        t.e[i].f = entries[i];
        t.e[i].f.passes = 0;
        if (t.e[i].f.pass_limit == 0)
            t.e[i].f.pass_limit = 1;
        t.e[i].armed = 1;
    }
    return TRACE_OK;
}

int trace_reset(void) {
    cpu_guard g;
    memset(g_tc.table, 0, sizeof g_tc.table);
    memset(g_tc.listeners, 0, sizeof g_tc.listeners);
    g_tc.ctl = 0;
    g_bs.notices = g_bs.notice_rd = g_bs.notice_wr = 0;
    return TRACE_OK;
}

UW trace_control(void) { return g_tc.ctl; }
UW trace_capacity(void) { return g_tc.capacity; }
UW trace_count(void) { return g_tc.count; }

int trace_record(UW i, trace_rec *out) {
    cpu_guard g;
    if (i >= g_tc.count || !g_tc.base)
        return -1;
    trace_rec *p = g_tc.rd;
    while (i--)
        p = ring_next(p);
    *out = *p;
    return 0;
}

UW brs_notice_pending(void) { return g_bs.notices; }

int brs_notice_take(UW *event) {
    cpu_guard g;
    if (!g_bs.notices)
        return -1;
    *event = g_bs.notice[g_bs.notice_rd];
    g_bs.notice_rd = (g_bs.notice_rd + 1) % 16;
    g_bs.notices--;
    return 0;
}

UW brs_serve(const UW *m, UW len, UW *ans) {
    if (len < 4) {
        ans[0] = static_cast<UW>(-3);
        return 4;
    }
    switch (m[0] & 0xffff0000u) {
    case BRS_GROUP_TRACE:
        return trace_serve(m, len, ans);
    case BRS_GROUP_ITEMS:
        return monitor_serve(m, len, ans);
    default:
        ans[0] = static_cast<UW>(-3);
        return 4;   // a notice: not a request of this service
    }
}

void brs_service_task(VP_INT) {
    msg_reset_register(MSG_RESET_TRACE, brs_reset);
    if (!msg_port_create(BRS_PORT, "brs")) {
        ext_tsk();
        return;
    }
    UB *buf = static_cast<UB *>(dev_mem_alloc(msg_fragment_limit()));
    if (!buf) {
        ext_tsk();
        return;
    }
    for (;;) {
        msg_hdr h;
        UW len = 0;
        if (msg_receive(BRS_PORT, msg_fragment_limit(), buf, &h, &len) != 0)
            continue;
        UW req[64] = {};
        memcpy(req, buf, len < sizeof req ? len : sizeof req);
        UW ans[5] = {};
        g_bs.busy = 1;
        UW n = brs_serve(req, len < sizeof req ? len : sizeof req, ans);
        g_bs.busy = 0;
        msg_reply(&h, ans, n);
    }
}

}  // extern "C"
