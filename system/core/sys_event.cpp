// The system event queue (one word per event, oldest dropped when full), its periodic events,
// and the key event filter that turns button reports into events.
#include <string.h>

#include "core/ext.h"
#include "core/heap.h"
#include "core/os.h"
#include "core/print.h"

namespace {

struct periodic_slot {
    UW used;
    ID cycid;
};

ID g_evq;
ID g_evq_lock;
periodic_slot g_periodic[SYS_EVENT_SLOTS];

struct key_filter {
    UW last_key;       // 255 = none
    UW last_type2;     // 255 = none
    UW repeat_ms;
    UW last_time;
    UW enabled;
    ID mutex;
};
key_filter g_key;

void periodic_handler(VP_INT exinf) {
    if (g_evq > 0)
        ifsnd_dtq(g_evq, static_cast<VP_INT>(SYS_EVENT_PERIODIC_BASE + static_cast<UW>(exinf)));
}

void key_forward(UW word) { sys_event_send(word); }

int key_callback(UH code, UINT type) { return key_filter_event(code, type); }

}  // namespace

extern "C" {

int sys_event_init(void) {
    memset(g_periodic, 0, sizeof g_periodic);
    ER_ID lock = abs_cre_sem(1, 1);
    if (lock <= 0) {
        log_printf("sys_event_init: lock creation fails (%d)", lock);
        return -1;
    }
    g_evq_lock = static_cast<ID>(lock);
    VP area = nullptr;
    ER er = get_mpl(mpl_get_id(MPL_IDX_CACHED), SYS_EVENT_DEPTH * 4, &area);
    if (er != E_OK || !area) {
        log_printf("sys_event_init: get_mpl fails (%d)", er);
        return -1;
    }
    T_CDTQ c{};
    c.dtqatr = TA_TFIFO;
    c.dtqcnt = SYS_EVENT_DEPTH;
    c.dtq = area;
    ER_ID q = acre_dtq(&c);
    if (q <= 0) {
        log_printf("sys_event_init: acre_dtq fails (%d)", q);
        rel_mpl(mpl_get_id(MPL_IDX_CACHED), area);
        return -1;
    }
    g_evq = static_cast<ID>(q);
    return key_filter_init();
}

ER sys_event_send(UW word) {
    if (g_evq <= 0)
        return E_NOEXS;
    return sns_ctx() ? ifsnd_dtq(g_evq, static_cast<VP_INT>(word))
                     : fsnd_dtq(g_evq, static_cast<VP_INT>(word));
}

ER sys_event_receive(UW *word) {
    if (!word)
        return E_PAR;
    VP_INT v = 0;
    ER er = rcv_dtq(g_evq, &v);
    *word = static_cast<UW>(v);
    return er;
}

ER sys_event_receive_tmo(UW *word, TMO tmo) {
    if (!word)
        return E_PAR;
    VP_INT v = 0;
    ER er = trcv_dtq(g_evq, &v, tmo);
    *word = static_cast<UW>(v);
    return er;
}

int sys_event_periodic_start(UINT slot, RELTIM period) {
    if (slot >= SYS_EVENT_SLOTS)
        return -1;
    abs_wai_sem(g_evq_lock);
    periodic_slot &s = g_periodic[slot];
    if (s.used && s.cycid > 0) {
        stp_cyc(s.cycid);
        del_cyc(s.cycid);
    }
    T_CCYC c{};
    c.cycatr = TA_STA;
    c.exinf = static_cast<VP_INT>(slot);
    c.cychdr = reinterpret_cast<FP>(periodic_handler);
    c.cyctim = period;
    c.cycphs = period;
    ER_ID id = acre_cyc(&c);
    s.cycid = id > 0 ? static_cast<ID>(id) : 0;
    s.used = id > 0;
    abs_sig_sem(g_evq_lock);
    return id > 0 ? 0 : -1;
}

int sys_event_periodic_stop(UINT slot) {
    if (slot >= SYS_EVENT_SLOTS)
        return -1;
    abs_wai_sem(g_evq_lock);
    periodic_slot &s = g_periodic[slot];
    if (s.used) {
        stp_cyc(s.cycid);
        del_cyc(s.cycid);
        s.used = 0;
        s.cycid = 0;
    }
    abs_sig_sem(g_evq_lock);
    return 0;
}

int key_filter_init(void) {
    T_CMTX m{};
    m.mtxatr = TA_TFIFO;
    ER_ID id = acre_mtx(&m);
    g_key.mutex = id > 0 ? static_cast<ID>(id) : 0;
    g_key.last_key = 255;
    g_key.last_type2 = 255;
    g_key.repeat_ms = 0;
    g_key.enabled = 0;
    SYSTIM t{};
    ER er = get_tim(&t);
    if (er != E_OK)
        log_printf("get_tim failed (%d)", er);
    g_key.last_time = t.ltime;
    return id > 0 ? 0 : -1;
}

static int key_filter_switch(bool on) {
    if (g_key.mutex > 0)
        loc_mtx(g_key.mutex);
    // The button task asks for the filter's entry (key_filter_button_cb): switching is a flag.
    const int rc = 0;
    g_key.enabled = on ? 1 : 0;
    if (g_key.mutex > 0)
        unl_mtx(g_key.mutex);
    return rc;
}

button_cb_fn key_filter_button_cb(void) { return g_key.enabled ? key_callback : nullptr; }

int key_filter_enable(void) { return key_filter_switch(true); }
int key_filter_disable(void) { return key_filter_switch(false); }
int key_filter_set_repeat(UW ms) {
    g_key.repeat_ms = ms;
    return 0;
}

int key_filter_event(UH code, UINT type) {
    if (type == 0) {
        SYSTIM t{};
        ER er = get_tim(&t);
        if (er != E_OK)
            log_printf("get_tim failed (%d)", er);
        UW now = t.ltime;
        if (code > 73) {
            key_forward(KEY_EVENT_BASE + code);
        } else if (code == g_key.last_key) {
            if (now - g_key.last_time > g_key.repeat_ms) {
                g_key.last_time = now;
                key_forward(KEY_EVENT_BASE + code);
            }
        } else {
            g_key.last_key = code;
            g_key.last_time = now;
            key_forward(KEY_EVENT_BASE + code);
        }
    } else if (type == 1) {
        key_forward(KEY_EVENT_RELEASE_BASE + code);
        g_key.last_key = 255;
    } else if (type == 2) {
        if (code != g_key.last_type2) {
            key_forward(KEY_EVENT_BASE + code);
            g_key.last_type2 = code;
        }
    }
    return 0;
}

}  // extern "C"
