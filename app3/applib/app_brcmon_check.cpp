// The bit-rate monitor's check of the encoded streams, once a second while the encoder runs (see
// app3/app_brcmon.h): the rate each stream really produced, the strategies' proposals, the
// bandwidth road and the frame-rate change.
#include <stdint.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>

#include "app3/app_brcmon.h"
#include "dsp/brate_mon.h"
#include "mwsys/registry.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_mon.h"

applib_brc_mon_state applib_brc_mon;
const applib_brc_mon_ops applib_brc_mon_item = {.init = applib_brc_mon_init, .check = applib_brc_mon_check};

namespace {

constexpr UW REC_CMD_SET_FRAME_RATE = 0xba00111fu;   // param: UW[2] {stream, frames per second}
constexpr UW REC_CMD_FRATE_DIVIDED = 0xba001126u;    // value: 1 divided, -1 the full rate
constexpr UW Q_SHIFT = 6;                            // the ratio maximum / average in 1/64
constexpr UW Q_MASK = 0x1ffu;                        // kept to nine bits

applib_brc_mon_hooks g_hooks;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return static_cast<UW>(t.ltime);
}

// Both counters of a stream cleared; it goes on counting.
void clear_counts(UW stream)
{
    brate_mon_set(stream, 0, 0);
    brate_mon_set(stream, 1, 0);
}

void send_target(UW stream, UW rate)
{
    rec_brate_request req = {stream, rate};
    VQP_recorder_cmd(REC_CMD_SET_BRATE_RT, 0, u(&req));
}

UW propose(brcmon_strategy_fn fn, UW measured, UB stream)
{
    UW p = 0;
    if (fn) fn(&p, measured, stream);
    return p;
}

// The bandwidth road with the frame-rate change on: the division factor follows the bandwidth.
void frame_rate_change(UW s, const applib_brcmon_cfg &c, UW bw, UW avg, UW measured, UW fps, UW q)
{
    applib_brc_mon_state &m = applib_brc_mon;
    log_printf("[FrateChg] BandWidth %d, AvgBrate %d, CurBrate %d", int(bw), int(avg), int(measured));
    if (bw < avg) {
        const UW f = measured / bw;
        if (f >= c.lower_threshold) {
            const UW next = (m.division[s] * f) & 0xffu;
            if (next != 0 && next <= c.max_division) m.division[s] = next;
        }
    } else {
        const UW f = bw / measured;
        if (f != 0 && f >= c.raise_threshold) m.division[s] /= f;
    }
    // A factor of 0 would divide the frame rate by zero: the full rate is factor 1.
    if (m.division[s] == 0) m.division[s] = 1;
    const UW rate[2] = {s, fps / m.division[s]};
    VQP_recorder_cmd(REC_CMD_SET_FRAME_RATE, 0, u(rate));
    VQP_recorder_cmd(REC_CMD_FRATE_DIVIDED, 0, m.division[s] < 2 ? static_cast<UW>(-1) : 1u);
    const UW target = bw * m.division[s];
    send_target(s, target);
    m.target[s] = target;
    m.bandwidth[s] = target * q;
}

void check_stream(UW s, const applib_brcmon_cfg &c, UW now)
{
    applib_brc_mon_state &m = applib_brc_mon;
    const UW elapsed = now - m.last_ms[s];
    if (elapsed == 0) {
        log_printf("[Brc_Mon] WARNING for check period = %d", int(elapsed));
        return;
    }
    uint64_t bytes = 0;
    brate_mon_get(s, nullptr, &bytes);
    const UW fps = static_cast<UW>(VQP_recorder_cmd(REC_CMD_VIDEO_FRAMES_PER_SEC, 0, s));
    const UW measured = static_cast<UW>(bytes * 8000u / elapsed);
    if (measured == 0) return;
    rec_brate_settings rs{};
    rs.stream = static_cast<UB>(s);
    VQP_recorder_cmd(REC_CMD_BRATE_SETTINGS, 0, u(&rs));
    const bool constant = rs.average == rs.maximum && rs.maximum == rs.minimum;
    // An average of 0 gives no ratio: the stream is left alone for this second.
    const UW q = rs.average ? static_cast<UW>((uint64_t(rs.maximum) << Q_SHIFT) / rs.average) & Q_MASK : 0;
    if (q == 0) {
        log_printf("[Brc_Mon] WARNING for bitrate info [%d]MaxBrate %d, AvgBrate %d, MinBrate %d", int(s),
                   int(rs.maximum), int(rs.average), int(rs.minimum));
        return;
    }
    const UB sb = c.stream;
    const UW pa = (c.flags & BRCMON_FLAG_A) ? propose(c.strategy_a, measured, sb) : 0;
    const UW pb = (c.flags & BRCMON_FLAG_B) ? propose(c.strategy_b, measured, sb) : 0;
    const UW pc = (c.flags & BRCMON_FLAG_C) ? propose(c.strategy_c, measured, sb) : 0;
    const UW bw = (c.flags & BRCMON_FLAG_D) ? propose(c.strategy_d, measured, sb) : 0;
    const UW pe = (c.flags & BRCMON_FLAG_E) ? propose(c.strategy_e, measured, sb) : 0;
    if (bw != 0 && bw != rs.average) {
        if (c.flags & BRCMON_FLAG_FRATE) {
            frame_rate_change(s, c, bw, rs.average, measured, fps, q);
        } else {
            // Above the maximum the stream goes back to its average (once a target was sent).
            const bool above = bw > rs.maximum;
            const UW target = above ? rs.average : bw / q;
            const bool send = above ? m.target[s] != 0 : target != m.target[s];
            m.bandwidth[s] = bw;
            if (send) {
                send_target(s, target);
                m.target[s] = target;
            }
        }
    } else if (!constant) {
        for (UW p : {pc, pa, pb, pe}) {
            if (p == 0 || p == measured) continue;
            if (m.bandwidth[s] != 0 && m.bandwidth[s] < p) p = m.bandwidth[s] / q;
            send_target(s, p);
            m.target[s] = p;
            break;
        }
    }
}

}  // namespace

extern "C" void applib_brc_mon_set_hooks(const applib_brc_mon_hooks *hooks)
{
    g_hooks = hooks ? *hooks : applib_brc_mon_hooks{};
}

extern "C" void applib_brc_mon_init(void)
{
    applib_brc_mon_state &m = applib_brc_mon;
    const UW now = now_ms();
    for (UW s = 0; s < APPLIB_BRCMON_STREAMS; s++) {
        m.division[s] = 1;
        m.target[s] = m.bandwidth[s] = 0;
        clear_counts(s);
        m.last_ms[s] = now;
    }
    log_printf("applib_brc_mon_init");
    m.skip = 1;
}

extern "C" void applib_brc_mon_check(void)
{
    if (g_hooks.before) g_hooks.before();
    if (g_hooks.after) g_hooks.after();
    applib_brc_mon_state &m = applib_brc_mon;
    if (m.skip != 0) {
        m.skip--;
        return;
    }
    for (UW s = 0; s < APPLIB_BRCMON_STREAMS; s++) {
        applib_brcmon_cfg c{};
        if (applib_brcmon_get_cfg(s, &c) < 0 || !c.enable) continue;
        const UW now = now_ms();
        check_stream(s, c, now);
        clear_counts(s);
        m.last_ms[s] = now;
    }
}

extern "C" int applib_get_fr_division_factor(UW stream, UW *out)
{
    if (stream >= APPLIB_BRCMON_STREAMS) {
        log_printf("[%s] Wrong stream id(%d)", "applib_get_fr_division_factor", static_cast<int>(stream));
        return -1;
    }
    if (out) *out = applib_brc_mon.division[stream];
    return 0;
}
