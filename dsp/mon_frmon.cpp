// The VDSP frame-rate monitor: a task that waits for every VDSP while the monitor is both
// started ("ENABLE") and valid ("VALID"), and checks the encoder's time stamp of each against the
// stamp it expected from the frame period. A stamp more than the deviation threshold off the
// expectation is a late or an early VDSP; no VDSP within the lost time-out is a lost one. The
// event callbacks hear of each, and the expectation starts again from the stamp that broke it.
// Stamps are audio-clock ticks and wrap at 32 bits, so they are extended to 64 bits here.
#include "dsp/dsp_mon.h"

#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <mwsys/registry.h>

#include "dsp/dsp.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "mon_frmon_internal.h"

namespace frmon {

type_record ty;

namespace {

constexpr UW kDefaultClock = 12288000;
constexpr UW kNoThreshold = 0xffffffffu;
constexpr UH kNeverNotice = 0xffff;
constexpr UB kStarted = 0x01, kTaskMade = 0x10;

instance one;

template <class T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return t.ltime;
}

UW hal_clock()
{
    const int c = hal_get_audio_clock_freq();
    return c > 0 ? UW(c) : kDefaultClock;
}

double frame_seconds(UW scale, UW rate, UB interlaced)
{
    const double f = rate ? double(scale) / double(rate) : 0.0;
    return interlaced ? f / 2 : f;
}

void calc_params(instance &m)
{
    m.clock = hal_clock();
    m.period = frame_seconds(m.scale, m.rate, m.interlaced) * m.mult * m.clock;
    m.deviation_ticks = UW(m.period * m.deviation_pct / 100.0);
    m.late_ticks = UW(m.period * m.late_pct / 100.0);
}

}  // namespace

void calc_params_2(instance &m)
{
    m.clock = hal_clock();
    const double f = frame_seconds(m.av_scale, m.av_rate, m.interlaced);
    m.av_frame_ticks = m.clock * f * (m.av_doubled ? 2 : 1);
    m.av_mult_ticks = m.clock * f * m.mult;
}

void set_defaults(instance &m)
{
    m.clock = kDefaultClock;
    m.lost_ms = 1000;
    m.valid_delay = 3000;
    m.av_tolerance_ms = 150;
    m.av_interval_ms = 4000;
    m.last = 0;
    m.expected = 0.0;
    m.in_use = 1;
    m.state = 0;
    m.interlaced = m.changing = m.recompute = m.stored = 0;
    m.mult = 1;
    m.period = m.prev_period = 4294967295.0;
    m.scale = m.av_scale = 6006;
    m.rate = m.av_rate = 180000;
    m.deviation_pct = 200;
    m.late_pct = 101;
    m.deviation_ticks = m.prev_deviation_ticks = m.late_ticks = kNoThreshold;
    m.notice_done = 1;
    m.av_allowed = m.av_active = m.av_doubled = 0;
    m.av_frame_ticks = m.av_mult_ticks = 0.0;
    m.audio_rate = 48000;
}

void tell(int event)
{
    for (frmon_callback *c : ty.cb)
        if (c && c->enabled && c->fn) c->fn(event);
}

uint64_t extend(const instance &m, UW stamp)
{
    const UW last_lo = UW(m.last);
    UW hi = UW(m.last >> 32);
    if (stamp < last_lo && (last_lo >> 28) == 0xf) hi++;
    return (uint64_t(hi) << 32) | stamp;
}

namespace {

// The per-VDSP check; `stamp` is the encoder's 32-bit stamp of the frame, `now` the system time.
void check(instance &m, UW stamp, UW now)
{
    if (m.last == 0 || stamp == 0) {
        m.expected = stamp;
        m.last = stamp;
        m.reference = now;
        if (m.valid_delay != kNeverNotice) m.notice_done = 0;
        return;
    }
    if (!m.notice_done && now - m.reference > m.valid_delay) {
        log_printf("FRMON_VDSP: %dms past validating Vdsp monitor.", int(m.valid_delay));
        m.notice_done = 1;
    }
    const uint64_t ext = extend(m, stamp);
    const uint64_t gap = ext - m.last;

    int32_t deviation = int32_t(UW(ext) - UW(uint64_t(m.expected)));
    double period = m.period;
    UW threshold = m.deviation_ticks;
    if (m.changing) {
        // A new multiplier takes effect at some VDSP after it is set: until a gap looks like the
        // new period, the old period and threshold still judge the VDSPs.
        if (m.recompute) {
            calc_params(m);
            m.recompute--;
        }
        const double dp = double(gap) - m.prev_period, dc = double(gap) - m.period;
        if ((dp < 0 ? -dp : dp) < (dc < 0 ? -dc : dc)) {
            period = m.prev_period;
            threshold = m.prev_deviation_ticks;
        } else {
            m.changing = 0;
            m.expected = double(m.last) + m.period;
            deviation = int32_t(UW(ext) - UW(uint64_t(m.expected)));
            period = m.period;
            threshold = m.deviation_ticks;
        }
    }
    const UW magnitude = deviation < 0 ? UW(-int64_t(deviation)) : UW(deviation);
    if (magnitude > threshold) {
        const double rate = period > 0 ? m.clock / period : 0.0;
        if (deviation < 0) {
            tell(FRMON_EV_EARLY);
            log_printf("ZELV_FRMON_VDSP: Frames arrived earlier than expected, theoretic frate: %ffrm/sec.", rate);
            const int64_t ticks = int64_t(period) - int64_t(gap);
            log_printf("ZELV_FRMON_VDSP: Latest VDSP was %lldticks early, which is %fms.", (long long)ticks,
                       double(ticks) * 1000.0 / m.clock);
        } else {
            tell(FRMON_EV_LATE);
            // The frames the gap held beyond the one that arrived.
            const int dropped = period > 0 ? int(double(gap) / period + 0.5) - 1 : 0;
            log_printf("ZELV_FRMON_VDSP: Dropped %d frame(s) in %dms, theoretic frate: %ffrm/sec.", dropped,
                       int(now - m.reference), rate);
            const int64_t ticks = int64_t(gap) - int64_t(period);
            if (gap > m.late_ticks)
                log_printf("ZELV_FRMON_VDSP: Latest VDSP was %lldticks late, which is %fms.", (long long)ticks,
                           double(ticks) * 1000.0 / m.clock);
            else
                log_printf("ZELV_FRMON_VDSP: Latest VDSP was BIASED for %lldticks , which is %fms.", (long long)ticks,
                           double(ticks) * 1000.0 / m.clock);
        }
        m.expected = double(ext);
        m.reference = now;
    } else {
        m.expected += period;
    }
    if (m.av_active) av_step(m, ext);
    m.last = ext;
}

void frmon_vdsp_task(VP_INT)
{
    instance &m = one;
    chg_pri(TSK_SELF, FRMON_RUN_PRI);
    m.state |= kTaskMade;
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(m.flag, FRMON_FLAG_ENABLE | FRMON_FLAG_VALID, TWF_ANDW, &got) != E_OK) {
            log_printf("ZELV_FRMON_VDSP wait ENABLE flag error");
            dly_tsk(10);
            continue;
        }
        const UW t0 = now_ms();
        if (iav_wait_vcap_2(1, TMO(m.lost_ms)) == 0) {
            check(m, get_encode_pts_val(), now_ms());
            for (frmon_hook *h : ty.hook)
                if (h && h->fn) h->fn();
            continue;
        }
        // Without a DSP mode the wait fails at once; no VDSP came for the time-out all the same.
        const UW spent = now_ms() - t0;
        if (spent < m.lost_ms) dly_tsk(RELTIM(m.lost_ms - spent));
        tell(FRMON_EV_LOST);
        log_printf("ZELV_FRMON_VDSP: lost VDSP more than %dms", int(m.lost_ms));
    }
}

int create(UW handle, UW out)
{
    if (!ty.inst) return -1;
    instance &m = *ty.inst;
    if ((m.state & kTaskMade) == 0 && !m.task) set_defaults(m);
    else if (m.in_use) {
        log_printf("ZELV frmon vdsp has too many instances");
        return -1;
    }
    m.in_use = 1;
    if (out) *ptr<UW>(out) = (0u << 8) | handle;
    if (m.task) return 0;
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    const T_CTSK ct = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(frmon_vdsp_task), FRMON_TASK_PRI, sizeof m.stack,
                       m.stack};
    if (f <= 0) {
        log_printf("ZELV frmon vdsp: event flag can't be created");
        return -1;
    }
    m.flag = ID(f);
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) {
        log_printf("ZELV frmon vdsp: task can't be created");
        return -1;
    }
    m.task = ID(t);
    return 0;
}

int flag_op(instance &m, bool set, FLGPTN bit, const char *err)
{
    const ER r = !m.flag ? E_ID : set ? set_flg(m.flag, bit) : clr_flg(m.flag, ~bit);
    if (r != E_OK) {
        log_printf("%s", err);
        return -1;
    }
    return 0;
}

template <class T, int N> int fill(T *(&slots)[N], UW rec)
{
    if (!rec) return -1;
    for (int i = 0; i < N; i++)
        if (!slots[i]) {
            slots[i] = ptr<T>(rec);
            return i;
        }
    return -1;
}

template <class T, int N> int empty(T *(&slots)[N], UW rec)
{
    for (T *&s : slots)
        if (rec && s == ptr<T>(rec)) {
            s = nullptr;
            return 0;
        }
    return -1;
}

int set_param(instance &m, const UW *a)
{
    switch (a[0]) {
    case FRMON_PARAM_DEVIATION: m.deviation_pct = UH(a[1]); calc_params(m); return 0;
    case FRMON_PARAM_LATE: m.late_pct = UH(a[1]); calc_params(m); return 0;
    case FRMON_PARAM_LOST_MS: m.lost_ms = a[1]; return 0;
    case FRMON_PARAM_VALID_DELAY: m.valid_delay = UH(a[1]); return 0;
    case FRMON_PARAM_STORED: m.stored = UB(a[1]); return 0;
    default: log_printf("ZELV_FRMON_VDSP didn't have parameter 0x%x", unsigned(a[0])); return -1;
    }
}

int get_param(const instance &m, const UW *a)
{
    UW v;
    switch (a[0]) {
    case FRMON_PARAM_DEVIATION: v = m.deviation_pct; break;
    case FRMON_PARAM_LOST_MS: v = m.lost_ms; break;
    case FRMON_PARAM_LATE: v = m.late_pct; break;
    default: log_printf("ZELV_FRMON_VDSP didn't have parameter %d", int(a[0])); return -1;
    }
    if (a[1]) *ptr<UW>(a[1]) = v;
    return 0;
}

int zero() { return 0; }
int zero3(UW, UW, UW) { return 0; }
int zero1(UW) { return 0; }

}  // namespace
}  // namespace frmon

using namespace frmon;

extern "C" int frmon_vdsp_init(void)
{
    // Once per board: registration runs at start-up, on a kernel with no task of ours yet.
    memset(&ty, 0, sizeof ty);
    memset(&one, 0, sizeof one);
    ty.inst = &one;
    return 0;
}

extern "C" int frmon_vdsp_invalidate(void)
{
    if (!ty.inst) return -1;
    return flag_op(*ty.inst, false, FRMON_FLAG_VALID, "ZELV_FRMON_VDSP clear VALID flag error");
}

extern "C" int frmon_vdsp_revalidate(void)
{
    if (!ty.inst) return -1;
    instance &m = *ty.inst;
    if (hal_clock() != m.clock) calc_params(m);
    if (flag_op(m, true, FRMON_FLAG_VALID, "ZELV_FRMON_VDSP set VALID flag error") != 0) return -1;
    m.last = 0;
    m.expected = 0.0;
    return 0;
}

extern "C" double frmon_vdsp_period(void) { return ty.inst ? ty.inst->period : 0.0; }
extern "C" UW frmon_vdsp_deviation_ticks(void) { return ty.inst ? ty.inst->deviation_ticks : 0; }

extern "C" int frmon_vdsp_cmd(UW cmd, UW handle, UW param)
{
    if (!ty.inst || ((handle >> 8) & 0xff) != 0) return -1;
    instance &m = *ty.inst;
    const UW *a = ptr<const UW>(param);
    switch (cmd) {
    case MON_CREATE: return create(handle & ~0xff00u, param);
    case MON_DELETE: m.in_use = 0; return 0;
    case MON_SET_PARAM: return a ? set_param(m, a) : -1;
    case MON_GET_PARAM: return a ? get_param(m, a) : -1;
    case MON_REVALIDATE: return frmon_vdsp_revalidate();
    case MON_INVALIDATE: return frmon_vdsp_invalidate();
    case MON_REGISTER: return fill(ty.cb, param);
    case MON_UNREGISTER: return empty(ty.cb, param);
    case MON_ENABLE:
    case MON_DISABLE:
        if (param >= FRMON_CALLBACKS || !ty.cb[param]) return -1;
        ty.cb[param]->enabled = cmd == MON_ENABLE;
        return 0;
    case MON_ADD_HOOK: return fill(ty.hook, param);
    case MON_DEL_HOOK: return empty(ty.hook, param);
    case MON_START:
        if (m.state & kStarted) return 0;
        m.state |= kStarted;
        return flag_op(m, true, FRMON_FLAG_ENABLE, "ZELV_FRMON_VDSP set ENABLE flag error");
    case MON_STOP:
        if (!(m.state & kStarted)) return 0;
        m.state &= UB(~kStarted);
        return flag_op(m, false, FRMON_FLAG_ENABLE, "ZELV_FRMON_VDSP clear ENABLE flag error");
    case MON_SET_TIMING:
        if (!a) return -1;
        if (a[3] == 1) {
            m.interlaced = UB(a[0]);
            m.scale = a[1];
            m.rate = a[2];
            calc_params(m);
        } else if (a[3] == 2) {
            m.interlaced = UB(a[0]);
            m.av_scale = a[1];
            m.av_rate = a[2];
            calc_params_2(m);
        } else {
            log_printf("unknown which monitor parma assign");
        }
        return 0;
    case MON_SET_MULT:
        if (UB(param) != m.mult) {
            m.changing = 1;
            m.recompute = 1;
            m.prev_period = m.period;
            m.prev_deviation_ticks = m.deviation_ticks;
            m.mult = UB(param);
        }
        calc_params_2(m);
        return 0;
    case MON_AV_START: return av_start(m, a);
    case MON_AV_FINISH: return av_finish(m);
    case MON_AV_ALLOW: m.av_allowed = UB(param); return 0;
    default:
        log_printf("ZELV_FRMON_VDSP: unknown monitor command %x", unsigned(cmd));
        return -1;
    }
}

extern "C" const mw_component_ops frmon_vdsp_ops = {
    .init = frmon_vdsp_init, .lock = zero, .unlock = zero, .set = zero3, .get = zero3, .command = frmon_vdsp_cmd, .status = zero1};
