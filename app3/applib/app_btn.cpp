// The App Button Manager: the button task's main callback debounces each raw key event by the
// key's type and queues it for the manager's task, which posts the key host messages and, every
// 10 ms while no request waits, looks at the held keys (combinations, long presses, automatic
// releases of the momentary keys, auto-repeat). Times are the low 32 bits of the system time
// in ms, and every interval is taken by unsigned subtraction, so a hold across the wrap of the
// counter measures what it should.
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>

#include "app3/applib.h"
#include "app3/buttons.h"

app_btn_mgr_rec app_btn_mgr;

namespace {

constexpr UW SHIPPED_BUTTONS = 74;
constexpr UW SHIPPED_PLAIN = 40;   // keys 0-39: plain keys, 40-73 momentary (the remote's)
constexpr UH PLAIN_DEBOUNCE_MS = 10;
constexpr UH MOMENTARY_DEBOUNCE_MS = 50;
constexpr UH MOMENTARY_RELEASE_MS = 300;
constexpr UW RELEASE_SECOND = 8;   // the second parameter of a release message
constexpr UW KEY_MASK = 0xfffu;

constexpr app_btn_header shipped_header = {
    .buttons = SHIPPED_BUTTONS, .combos = 0, .combo_hold_ms = 1500, .repeat_ms = 500};

constexpr app_btn_entry shipped_entry(UW key)
{
    app_btn_entry e{};
    e.type = key < SHIPPED_PLAIN ? BTN_TYPE_COMBO : BTN_TYPE_MOMENTARY;
    e.enabled = 1;
    e.time1 = key < SHIPPED_PLAIN ? PLAIN_DEBOUNCE_MS : MOMENTARY_DEBOUNCE_MS;
    e.time2 = key < SHIPPED_PLAIN ? 0 : MOMENTARY_RELEASE_MS;
    e.long_code = BTN_NO_CODE;
    e.state = BTN_STATE_RELEASED;
    return e;
}

// The working table, filled from the shipped values at every start of the manager.
app_btn_entry shipped_table[SHIPPED_BUTTONS];
const app_btn_config shipped_config = {.header = &shipped_header, .table = shipped_table, .combos = nullptr};

UW mgr_stack[APP_BTN_STACK / sizeof(UW)];
UW combo_key;   // the resulting key of the combination sent

bool now_ms(UW *out)
{
    SYSTIM t{};
    const ER er = get_tim(&t);
    if (er != E_OK) {
        log_printf("get_tim failed (%d)", static_cast<int>(er));
        return false;
    }
    *out = static_cast<UW>(t.ltime);
    return true;
}

app_btn_entry *entry_of(int key)
{
    const app_btn_mgr_rec &m = app_btn_mgr;
    if (!m.config || key < 0 || static_cast<UW>(key) >= m.buttons)
        return nullptr;
    return &m.config->table[key];
}

void lock() { if (app_btn_mgr.mutex > 0) loc_mtx(app_btn_mgr.mutex); }
void unlock() { if (app_btn_mgr.mutex > 0) unl_mtx(app_btn_mgr.mutex); }

void set_state(app_btn_entry &e, H state)
{
    lock();
    e.state = state;
    unlock();
}

bool enabled(UW key)
{
    const app_btn_entry *e = entry_of(static_cast<int>(key));
    return e && e->enabled;
}

void post_press(UW key)
{
    if (enabled(key))
        app_sys_snd_msg(HMSG_KEY_BASE + key, key, 0);
}

void post_release(UW key)
{
    if (enabled(key))
        app_sys_snd_msg(HMSG_KEY_BASE | HMSG_KEY_RELEASE | key, key, RELEASE_SECOND);
}

void pair_add(int key)
{
    INT *p = app_btn_mgr.pressed;
    if (p[0] == key || p[1] == key)
        return;
    if (p[0] < 0) p[0] = key;
    else if (p[1] < 0) p[1] = key;
}

void pair_remove(int key)
{
    for (INT &k : app_btn_mgr.pressed)
        if (k == key)
            k = -1;
}

// A request of the queue: the key's new state, acted on by its type.
void handle(int key, int state)
{
    app_btn_entry *e = entry_of(key);
    if (!e)
        return;
    set_state(*e, static_cast<H>(state));
    const UW k = static_cast<UW>(key);
    const bool press = state == BTN_STATE_PRESSED;
    switch (e->type) {
    case BTN_TYPE_COMBO:
        if (press) {
            pair_add(key);
            post_press(k);
            return;
        }
        if (app_btn_mgr.combo_sent) {
            post_release(combo_key);
            post_release(k);
            app_btn_mgr.combo_sent = 0;
        } else {
            post_release(k);
        }
        pair_remove(key);
        return;
    case BTN_TYPE_PLAIN:
    case BTN_TYPE_PLAIN2:
        press ? post_press(k) : post_release(k);
        return;
    case BTN_TYPE_LONG:
        if (!press && e->long_code != BTN_NO_CODE && app_btn_mgr.long_code == e->long_code)
            app_btn_mgr.long_code = -1;
        press ? post_press(k) : post_release(k);
        return;
    case BTN_TYPE_MOMENTARY:
    case BTN_TYPE_MOMENTARY_LONG:
    case BTN_TYPE_MOMENTARY2:
        // An exclusive key: whatever else is held is let go first.
        for (UW i = 0; i < app_btn_mgr.buttons; i++) {
            app_btn_entry &o = app_btn_mgr.config->table[i];
            if (i == k || o.state != BTN_STATE_PRESSED)
                continue;
            set_state(o, BTN_STATE_RELEASED);
            if (o.type == BTN_TYPE_COMBO)
                pair_remove(static_cast<int>(i));
            post_release(i);
        }
        post_press(k);
        return;
    case BTN_TYPE_REPEAT:
        if (press) {
            post_press(k);
        } else {
            post_release(k);
            app_btn_mgr.repeat_count = 1;
        }
        return;
    default:
        log_printf("[Button] Unknown button type");
        return;
    }
}

void check_combo(UW now)
{
    app_btn_mgr_rec &m = app_btn_mgr;
    if (m.pressed[0] < 0 || m.pressed[1] < 0 || !m.config->combos)
        return;
    const UW a = static_cast<UW>(m.pressed[0]), b = static_cast<UW>(m.pressed[1]);
    const app_btn_entry *second = entry_of(m.pressed[1]);
    if (!second || now - second->t_change <= m.combo_hold_ms)
        return;
    for (UW i = 0; i < m.combos; i++) {
        const app_btn_combo &c = m.config->combos[i];
        if (!((c.key_a == a && c.key_b == b) || (c.key_a == b && c.key_b == a)))
            continue;
        post_press(c.key);
        combo_key = c.key;
        m.pressed[0] = m.pressed[1] = -1;
        m.long_code = -1;
        m.combo_sent = 1;
        return;
    }
}

void release_held(app_btn_entry &e, UW key)
{
    set_state(e, BTN_STATE_RELEASED);
    post_release(key);
}

void hold_checks()
{
    UW now;
    if (!now_ms(&now))
        return;
    app_btn_mgr_rec &m = app_btn_mgr;
    for (UW i = 0; i < m.buttons; i++) {
        app_btn_entry &e = m.config->table[i];
        const UW held = now - e.t_change;
        const bool pressed = e.state == BTN_STATE_PRESSED;
        switch (e.type) {
        case BTN_TYPE_COMBO:
            check_combo(now);
            break;
        case BTN_TYPE_LONG:
            if (pressed && m.long_code < 0 && e.long_code != BTN_NO_CODE && held > e.time1) {
                m.long_code = e.long_code;
                post_press(e.long_code);
            }
            break;
        case BTN_TYPE_MOMENTARY:
        case BTN_TYPE_MOMENTARY2:
            if (pressed && held > e.time2)
                release_held(e, i);
            break;
        case BTN_TYPE_MOMENTARY_LONG:
            if (!pressed)
                break;
            // The long press needs the key still reported (held within time2) once time2 has
            // passed since its first press: a tap is no long press.
            if (m.long_code < 0 && e.long_code != BTN_NO_CODE && held <= e.time2 && now - e.t_prev > e.time2) {
                m.long_code = e.long_code;
                post_press(e.long_code);
            }
            if (held > e.time2) {
                const bool was_long = e.long_code != BTN_NO_CODE && m.long_code == e.long_code;
                if (was_long)
                    m.long_code = -1;
                release_held(e, i);
                if (was_long)
                    post_release(e.long_code);
            }
            break;
        case BTN_TYPE_REPEAT:
            if (pressed && held > 2 * m.repeat_ms && held > m.repeat_count * m.repeat_ms) {
                post_press(i);
                m.repeat_count++;
            }
            break;
        default:
            break;
        }
    }
}

void mgr_task(VP_INT)
{
    log_printf("[Button] Button task start");
    for (;;) {
        FLGPTN ptn = 0;
        if (wai_flg(app_btn_mgr.flag, APP_BTN_FLG_ENABLE, TWF_ORW, &ptn) != E_OK) {
            log_printf("[Button] Wait ENABLE flag error");
            dly_tsk(APP_BTN_POLL_MS);
            continue;
        }
        mq_msg *m = nullptr;
        if (mq_prcv(app_btn_mgr.queue, &m) != 0 || !m) {
            hold_checks();
            dly_tsk(APP_BTN_POLL_MS);
            continue;
        }
        const int key = static_cast<int>(m->param[0]), state = static_cast<int>(m->param[1]);
        mq_msg_rel(m);
        handle(key, state);
    }
}

void load_config(const app_btn_config *c)
{
    app_btn_mgr_rec &m = app_btn_mgr;
    m.config = c;
    m.buttons = c->header->buttons;
    m.combos = c->combos ? c->header->combos : 0;
    m.combo_hold_ms = c->header->combo_hold_ms;
    m.repeat_ms = c->header->repeat_ms;
}

}  // namespace

extern "C" const app_btn_config *app_btn_shipped_config(void) { return &shipped_config; }

extern "C" int app_btn_init(void)
{
    memset(mgr_stack, 0, sizeof mgr_stack);
    memset(&app_btn_mgr, 0, sizeof app_btn_mgr);
    for (UW k = 0; k < SHIPPED_BUTTONS; k++)
        shipped_table[k] = shipped_entry(k);
    combo_key = 0;
    app_btn_mgr_rec &m = app_btn_mgr;
    const ID q = mq_cre(APP_BTN_QUEUE);
    const T_CFLG cflg = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f = acre_flg(&cflg);
    const T_CMTX cmtx = {TA_TFIFO, 0};
    const ER_ID x = acre_mtx(&cmtx);
    if (q <= 0 || f <= 0 || x <= 0) {
        log_printf("[Button] cannot create the manager's queue, flag or mutex");
        return -1;
    }
    m.queue = q;
    m.flag = static_cast<ID>(f);
    m.mutex = static_cast<ID>(x);
    m.pressed[0] = m.pressed[1] = -1;
    m.long_code = -1;
    m.repeat_count = 1;
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(mgr_task), APP_BTN_PRI, APP_BTN_STACK, mgr_stack};
    const ER_ID t = acre_tsk(&ctsk);
    if (t <= 0) {
        log_printf("[Button] cannot create the manager's task");
        return -1;
    }
    m.task = static_cast<ID>(t);
    task_name_set(m.task, "App Button Manager");
    load_config(&shipped_config);
    UW now = 0;
    now_ms(&now);
    for (UW k = 0; k < m.buttons; k++)
        m.config->table[k].t_change = now;
    app_btn_enable();
    return 0;
}

extern "C" int app_button_mgr_init(void) { return app_btn_init(); }

extern "C" int app_btn_enable(void)
{
    if (app_btn_mgr.enabled)
        return 0;
    if (set_flg(app_btn_mgr.flag, APP_BTN_FLG_ENABLE) != E_OK) {
        log_printf("[Button] Set ENABLE flag error");
        return -1;
    }
    app_btn_mgr.enabled = 1;
    button_task_register_cb(app_btn_input);
    return 0;
}

extern "C" int app_btn_disable(void)
{
    if (!app_btn_mgr.enabled)
        return 0;
    if (clr_flg(app_btn_mgr.flag, ~APP_BTN_FLG_ENABLE) != E_OK) {
        log_printf("[Button] Clear ENABLE flag error");
        return -1;
    }
    app_btn_mgr.enabled = 0;
    button_task_unregister_cb(app_btn_input);
    return 0;
}

extern "C" void app_btn_input(int key, int state)
{
    if (key < 0) {
        log_printf("button (0x%x) error!", static_cast<unsigned>(key));
        return;
    }
    app_btn_entry *e = entry_of(key);
    if (!e) {
        log_printf("button (0x%x) error!", static_cast<unsigned>(key));
        return;
    }
    UW now;
    if (!now_ms(&now))
        return;
    const UW elapsed = now - e->t_change;
    switch (e->type) {
    case BTN_TYPE_COMBO:
    case BTN_TYPE_PLAIN2:
    case BTN_TYPE_REPEAT:
    case BTN_TYPE_LONG: {
        const UW debounce = e->type == BTN_TYPE_LONG ? e->time2 : e->time1;
        if (state == e->state || elapsed <= debounce)
            return;
        e->t_change = now;
        break;
    }
    case BTN_TYPE_PLAIN:
        if (state == BTN_STATE_PRESSED) {
            if (elapsed <= e->time1)
                return;
            e->t_change = now;
        } else if (e->state != BTN_STATE_PRESSED) {
            return;
        }
        break;
    case BTN_TYPE_MOMENTARY:
    case BTN_TYPE_MOMENTARY_LONG:
    case BTN_TYPE_MOMENTARY2:
        // These keys report presses only, again and again while held; their release comes
        // from the manager's hold checks.
        if (state != BTN_STATE_PRESSED)
            return;
        if (e->type != BTN_TYPE_MOMENTARY2 && e->state != BTN_STATE_RELEASED) {
            e->t_change = now;
            return;
        }
        if (elapsed <= e->time1)
            return;
        e->t_change = now;
        if (e->type != BTN_TYPE_MOMENTARY2)
            e->t_prev = now;
        break;
    default:
        log_printf("[Button] Set up button table failed");
        return;
    }
    app_btn_post(0, key, state);
}

// A full queue loses the event: the block goes back to the pool.
extern "C" int app_btn_post(UW id, int key, int state)
{
    if (!app_btn_mgr.queue)
        return -1;
    const UW k = static_cast<UW>(key), st = static_cast<UW>(state);
    return abs_sns_ctx() ? mq_ipsnd_msg(app_btn_mgr.queue, id, k, st) : mq_psnd_msg(app_btn_mgr.queue, id, k, st);
}

extern "C" int app_btn_get(UW param, UW *out)
{
    if (!out)
        return -1;
    const app_btn_entry *e = entry_of(static_cast<int>(param & KEY_MASK));
    switch (param & APP_BTN_PARAM_MASK) {
    case APP_BTN_PARAM_CONFIG:
        *out = static_cast<UW>(reinterpret_cast<uintptr_t>(app_btn_mgr.config));
        return 0;
    case APP_BTN_PARAM_TYPE: if (!e) break; *out = e->type; return 0;
    case APP_BTN_PARAM_TIME1: if (!e) break; *out = e->time1; return 0;
    case APP_BTN_PARAM_LONG_CODE: if (!e) break; *out = e->long_code; return 0;
    case APP_BTN_PARAM_ENABLED: if (!e) break; *out = e->enabled; return 0;
    case APP_BTN_PARAM_STATE: if (!e) break; *out = static_cast<UW>(static_cast<INT>(e->state)); return 0;
    default: break;
    }
    log_printf("[Button] Unknown parameter");
    return -1;
}

extern "C" int app_btn_set(UW param, UW value)
{
    app_btn_entry *e = entry_of(static_cast<int>(param & KEY_MASK));
    const UW id = param & APP_BTN_PARAM_MASK;
    if (id == APP_BTN_PARAM_ENABLED_ALL && app_btn_mgr.config) {
        lock();
        for (UW k = 0; k < app_btn_mgr.buttons; k++)
            app_btn_mgr.config->table[k].enabled = static_cast<UB>(value);
        unlock();
        return 0;
    }
    if (!e || (id != APP_BTN_PARAM_TYPE && id != APP_BTN_PARAM_TIME1 && id != APP_BTN_PARAM_LONG_CODE &&
               id != APP_BTN_PARAM_ENABLED)) {
        log_printf("[Button] Unknown parameter");
        return -1;
    }
    lock();
    if (id == APP_BTN_PARAM_TYPE) e->type = static_cast<UB>(value);
    else if (id == APP_BTN_PARAM_TIME1) e->time1 = static_cast<UH>(value);
    else if (id == APP_BTN_PARAM_LONG_CODE) e->long_code = static_cast<UH>(value);
    else e->enabled = static_cast<UB>(value);
    unlock();
    return 0;
}
