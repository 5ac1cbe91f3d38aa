// ADC driver: the "adc" task samples all eight channels each period (a cyclic handler sets its
// flag), evaluates the threshold triggers and fills the watchers' rings. The converter itself is
// polled; its compare units interrupt on line 34.
#include <string.h>

#include <core/os.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>
#include <zq4/regs/pwc.h>

#include "peripheral/adc.h"
#include "peripheral/gpio.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "plock.h"

namespace {

constexpr uint32_t ADC_CLOCK_GATE = ZQ4_CLK_BASE + CLK_ADC_GATE;
constexpr UW CYC_PHASE = 5;
constexpr FLGPTN FLG_SAMPLE = 1u;
// The converter is done within microseconds; a bounded wait keeps a dead converter from
// hanging the task.
constexpr uint32_t DONE_POLLS = 100000;

struct watcher {
    adc_owner *owner;
    ID flag;
    UW count;
    UW target;
    watcher *next;
};

struct adc_state {
    UB started;
    UB enabled;
    ID cyc;
    ID flag;
    ID task;
    UW rate_ms;
    UW last[ADC_CHANNEL_COUNT];
    UW acquisitions;
    UW served;
    UW sampled;
    adc_trigger trigger[ADC_TRIGGERS];
    watcher pool[ADC_WATCHERS];
    watcher *watchers;
    adc_compare_fn compare_cb;
    UW stack[ADC_TASK_STACK / 4];
};

adc_state adc;

void adc_cyclic(VP_INT) { iset_flg(adc.flag, FLG_SAMPLE); }

bool cyc_running()
{
    T_RCYC r{};
    return adc.cyc > 0 && ref_cyc(adc.cyc, &r) == E_OK && r.cycstat == TCYC_STA;
}

bool wait_done()
{
    for (uint32_t i = 0; i < DONE_POLLS; i++)
        if (readl(PWC_BASE + ADC_CTRL) & ADC_DONE)
            return true;
    return false;
}

void read_all(UW out[ADC_CHANNEL_COUNT])
{
    for (UW ch = 0; ch < ADC_CHANNEL_COUNT; ch++)
        out[ch] = readl(PWC_BASE + ADC_DATA(ch));
}

UW absdiff(UW a, UW b) { return a > b ? a - b : b - a; }

void evaluate_triggers(const UW v[ADC_CHANNEL_COUNT])
{
    for (adc_trigger &t : adc.trigger) {
        if (t.callback == nullptr)
            continue;
        UW mask = 0;
        for (UW ch = 0; ch < ADC_CHANNEL_COUNT; ch++)
            if (t.threshold[ch] != 0 && absdiff(v[ch], adc.last[ch]) >= t.threshold[ch])
                mask |= 1u << ch;
        if (mask == 0)
            continue;
        t.fired = mask;
        if (peri_task_dispatch_adc(t.callback, &t, v) == 0)
            adc.served++;
    }
}

void feed_watchers(const UW v[ADC_CHANNEL_COUNT])
{
    for (watcher *w = adc.watchers; w != nullptr; w = w->next) {
        bool stored = false;
        for (UW ch = 0; ch < ADC_CHANNEL_COUNT; ch++) {
            adc_ring &r = w->owner->ring[ch];
            if (r.buf == nullptr || r.size == 0)
                continue;
            r.buf[r.index] = static_cast<UH>(v[ch]);
            r.index = (r.index + 1) % r.size;
            stored = true;
        }
        if (!stored || w->target == 0)
            continue;
        if (++w->count >= w->target) {
            w->count = 0;
            adc.sampled++;
            set_flg(w->flag, 1);   // the waiter may run at once: count first
        }
    }
}

void adc_task(VP_INT)
{
    for (;;) {
        FLGPTN got = 0;
        wai_flg(adc.flag, FLG_SAMPLE, TWF_ORW, &got);
        if (!adc.enabled || !wait_done())
            continue;
        UW v[ADC_CHANNEL_COUNT];
        read_all(v);
        adc.acquisitions++;
        evaluate_triggers(v);
        feed_watchers(v);
        memcpy(adc.last, v, sizeof v);
    }
}

int make_cyclic(UW ms)
{
    const T_CCYC ccyc = {TA_HLNG, 0, reinterpret_cast<FP>(adc_cyclic), ms, CYC_PHASE};
    const ER_ID c = acre_cyc(&ccyc);
    adc.cyc = c > 0 ? static_cast<ID>(c) : 0;
    return c > 0 ? 0 : -1;
}

int start_once()
{
    memset(&adc, 0, sizeof adc);
    for (UW &v : adc.last)
        v = ADC_NO_KEY_LEVEL;
    adc.rate_ms = ADC_DEFAULT_RATE_MS;
    if (make_cyclic(adc.rate_ms) != 0)
        return -1;
    const T_CFLG cflg = {TA_WMUL | TA_CLR, 0};
    const ER_ID f = acre_flg(&cflg);
    if (f <= 0)
        return -1;
    adc.flag = static_cast<ID>(f);
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(adc_task), ADC_TASK_PRI,
                         sizeof adc.stack, adc.stack};
    const ER_ID t = acre_tsk(&ctsk);
    if (t <= 0)
        return -1;
    adc.task = static_cast<ID>(t);
    task_name_set(adc.task, "adc");
    writel(PWC_BASE + ADC_ENABLE, 1);
    writel(PWC_BASE + ADC_CTRL, 3);
    dly_tsk(1);
    writel(PWC_BASE + ADC_CTRL, ADC_CMD_START);
    dly_tsk(1);
    if (!wait_done())
        return -1;
    adc.started = 1;
    return 0;
}

void compare_irq(void *)
{
    if (adc.compare_cb != nullptr)
        adc.compare_cb();
    irq_ack(ADC_COMPARE_LINE);
}

}  // namespace

// Line 51 is shared with GPIO bank 3's cascade; the converter itself is polled, so the routine
// only acknowledges its share of the line.
extern "C" void adc_irq_handler(void *) { irq_ack(ADC_LINE); }

extern "C" int adc_init(void)
{
    if (!adc.started && start_once() != 0)
        return -1;
    if (!adc.enabled) {
        adc.enabled = 1;
        if (adc.cyc > 0 && !cyc_running())
            sta_cyc(adc.cyc);
        writel(ADC_CLOCK_GATE, 0);
    }
    return 0;
}

extern "C" void adc_disable(void)
{
    if (!adc.enabled)
        return;
    adc.enabled = 0;
    if (cyc_running())
        stp_cyc(adc.cyc);
    writel(ADC_CLOCK_GATE, 2);
}

extern "C" void adc_stop(void) { adc_disable(); }

extern "C" int adc_set_rate(UW ms)
{
    if (!adc.started)
        return -1;
    if (ms == adc.rate_ms)
        return 0;
    adc.rate_ms = ms;
    if (adc.cyc > 0) {
        del_cyc(adc.cyc);
        adc.cyc = 0;
    }
    if (ms == 0)
        return 0;
    if (make_cyclic(ms) != 0)
        return -1;
    if (adc.enabled)
        sta_cyc(adc.cyc);
    return 0;
}

extern "C" int adc_read_channel(UW ch, UW *out)
{
    if (ch >= ADC_CHANNEL_COUNT || out == nullptr || !adc.enabled || !wait_done())
        return -1;
    *out = readl(PWC_BASE + ADC_DATA(ch));
    return 0;
}

extern "C" int adc_read_channels(UW out[ADC_CHANNEL_COUNT])
{
    if (out == nullptr || !adc.enabled || !wait_done())
        return -1;
    read_all(out);
    return 0;
}

extern "C" int adc_add_trigger(const adc_trigger *rec)
{
    if (rec == nullptr || rec->callback == nullptr)
        return -1;
    peri::plock lk = peri::plock_enter();
    int r = -1;
    for (adc_trigger &t : adc.trigger) {
        if (t.callback == nullptr) {
            t = *rec;
            t.fired = 0;
            r = 0;
            break;
        }
    }
    peri::plock_leave(lk);
    return r;
}

extern "C" int adc_del_trigger(const adc_trigger *rec)
{
    if (rec == nullptr)
        return -1;
    peri::plock lk = peri::plock_enter();
    int r = -1;
    for (adc_trigger &t : adc.trigger) {
        if (t.callback != nullptr && t.callback == rec->callback) {
            memset(&t, 0, sizeof t);
            r = 0;
            break;
        }
    }
    peri::plock_leave(lk);
    return r;
}

extern "C" int adc_add_watcher(adc_owner *owner)
{
    if (owner == nullptr)
        return -1;
    watcher *w = nullptr;
    for (watcher &p : adc.pool)
        if (p.owner == nullptr) {
            w = &p;
            break;
        }
    if (w == nullptr)
        return -1;
    const T_CFLG cflg = {TA_CLR, 0};
    const ER_ID f = acre_flg(&cflg);
    if (f <= 0)
        return -1;
    peri::plock lk = peri::plock_enter();
    *w = watcher{owner, static_cast<ID>(f), 0, 0, nullptr};
    watcher **link = &adc.watchers;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = w;
    peri::plock_leave(lk);
    return 0;
}

namespace {
watcher *find_watcher(adc_owner *owner)
{
    for (watcher *w = adc.watchers; w != nullptr; w = w->next)
        if (w->owner == owner)
            return w;
    return nullptr;
}
}  // namespace

extern "C" int adc_del_watcher(adc_owner *owner)
{
    peri::plock lk = peri::plock_enter();
    watcher *w = find_watcher(owner);
    if (w != nullptr) {
        for (watcher **link = &adc.watchers; *link != nullptr; link = &(*link)->next)
            if (*link == w) {
                *link = w->next;
                break;
            }
    }
    peri::plock_leave(lk);
    if (w == nullptr)
        return -1;
    del_flg(w->flag);
    memset(w, 0, sizeof *w);
    return 0;
}

extern "C" int adc_watch(adc_owner *owner, UW n)
{
    watcher *w = find_watcher(owner);
    if (w == nullptr || n == 0)
        return -1;
    peri::plock lk = peri::plock_enter();
    clr_flg(w->flag, 0);
    w->count = 0;
    w->target = n;
    peri::plock_leave(lk);
    FLGPTN got = 0;
    const ER r = wai_flg(w->flag, 1, TWF_ORW, &got);
    w->target = 0;
    return r == E_OK ? 0 : -1;
}

extern "C" int adc_get_info(adc_info *out)
{
    if (out == nullptr)
        return -1;
    memset(out, 0, sizeof *out);
    out->enabled = adc.enabled;
    out->rate_ms = adc.rate_ms;
    out->sampled = adc.sampled;
    for (const watcher *w = adc.watchers; w != nullptr; w = w->next)
        out->watchers++;
    for (const adc_trigger &t : adc.trigger)
        if (t.callback != nullptr)
            out->triggers++;
    out->acquisitions = adc.acquisitions;
    out->served = adc.served;
    return 0;
}

extern "C" void adc_set_compare_callback(adc_compare_fn fn) { adc.compare_cb = fn; }

extern "C" void adc_compare_irq_init(void)
{
    irq_config_type(ADC_COMPARE_LINE, IRQ_TYPE_HIGH);
    irq_request(ADC_COMPARE_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_OPTION, compare_irq, nullptr);
}

extern "C" int adc_set_compare(UW ch, UW mode, UW value)
{
    if (ch >= ADC_CHANNEL_COUNT)
        return -1;
    const uint32_t word = mode == 1 ? (value & 0x7fffu) | ADC_CMP_ABOVE
                                    : ((value & 0x7fffu) << 15) | ADC_CMP_BELOW;
    writel(PWC_BASE + ADC_COMPARE(ch), word);
    return irq_enable(ADC_COMPARE_LINE, compare_irq);
}

extern "C" int adc_clear_compare(UW ch)
{
    if (ch >= ADC_CHANNEL_COUNT)
        return -1;
    const uint32_t a = PWC_BASE + ADC_COMPARE(ch);
    writel(a, readl(a) & ~(ADC_CMP_ABOVE | ADC_CMP_BELOW));
    return irq_disable(ADC_COMPARE_LINE, compare_irq);
}
