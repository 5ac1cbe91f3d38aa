// The start-of-frame service: it predicts from the last VIN event and the sensor timing when the
// sensor's next frame starts, and lets callers wait for that moment before they write sensor
// registers.
#include <stdarg.h>
#include <stdio.h>

#include <core/print.h>

#include "dsp/dsp.h"
#include "img_internal.h"

namespace imgalgo {
namespace {

struct sof_record {
    H flag;
    H alarm;
    H mutex;
    UW debug_count;
    UW offset_ms;
};
sof_record G_sof;

struct sof_cfg {
    UW enable;
    W distance;
    W distance2;
    UW vin_limit_ms;
    W sof_time;
    W frame_lines, active_lines, line_time;
    H rate_f, rate_g;
};
sof_cfg G_sof_cfg = {1, -1, -1, 8, -1, -1, -1, -1, -1, -1};

// The frame timing record of sensor-image command 0xb6001073.
struct frame_timing {
    UW frame_lines;
    UW active_lines;
    UW line_time_ps;   // line time in ps: d = lines x time / 1,000,000 gives µs... ms below
    UH rate_f, rate_g;
};

// A stale VIN is given up after this many frame periods even while it is still marked valid.
constexpr UW STALE_VIN_PERIODS = 4;

void trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char *fmt, ...)
{
    if (!G_sof.debug_count) return;
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    G_sof.debug_count--;
    log_printf("[IA2-SOF] %s", buf);
}

void sof_alarm(VP_INT) { trace("SOF event arrives @ %d", int(now_ms())); }

}  // namespace
}  // namespace imgalgo

using namespace imgalgo;

extern "C" int img_sof_init(void)
{
    const T_CALM ca{TA_HLNG, 0, reinterpret_cast<FP>(sof_alarm)};
    const ER_ID a = acre_alm(&ca);
    if (a <= 0) return -1;
    G_sof.alarm = H(a);
    const T_CFLG cf{TA_WMUL, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) return -1;
    G_sof.flag = H(f);
    const T_CMTX cm{0, 0};
    const ER_ID m = acre_mtx(&cm);
    if (m <= 0) {
        log_printf("SOF can't create mutex");
        return -1;
    }
    G_sof.mutex = H(m);
    G_sof_cfg.enable = 1;
    return 0;
}

extern "C" void img_sof_update(void)
{
    frame_timing t{};
    if (sensor_cmd(SIMG_FRAME_TIMING, addr(&t), 0) < 0) return;
    if (W(t.frame_lines) != G_sof_cfg.frame_lines || W(t.active_lines) != G_sof_cfg.active_lines ||
        W(t.line_time_ps) != G_sof_cfg.line_time) {
        G_sof_cfg.frame_lines = W(t.frame_lines);
        G_sof_cfg.active_lines = W(t.active_lines);
        G_sof_cfg.line_time = W(t.line_time_ps);
        G_sof.offset_ms = UW((uint64_t(t.frame_lines - t.active_lines) * t.line_time_ps) / 1000000u);
    }
    if (H(t.rate_f) != G_sof_cfg.rate_f || H(t.rate_g) != G_sof_cfg.rate_g) {
        G_sof_cfg.rate_f = H(t.rate_f);
        G_sof_cfg.rate_g = H(t.rate_g);
        const UW div = UW(t.rate_f) >> (t.rate_g / 2);
        if (div == 0) {
            log_printf("[IA2-SOF] frame period unknown (rate %d/%d), vin limit 8 ms", t.rate_f, t.rate_g);
            G_sof_cfg.vin_limit_ms = 8;
        } else {
            const UW period = 1000 / div;
            G_sof_cfg.vin_limit_ms = period < 16 ? 8 : period - 8;
        }
    }
    const UW vin = G_ia.vin_time;
    G_sof_cfg.sof_time = G_sof_cfg.distance >= 0 ? W(vin) + G_sof_cfg.distance : W(vin + G_sof.offset_ms + 1);
    const W after = G_sof_cfg.sof_time - W(vin);
    if (G_sof.alarm) sta_alm(G_sof.alarm, RELTIM(after > 0 ? after : 0));
}

extern "C" int img_sof_wait(UW t)
{
    loc_mtx(G_sof.mutex);
    const UW en = G_sof_cfg.enable;
    unl_mtx(G_sof.mutex);
    if (en) {
        UW steps = 0;
        bool waited = false;
        const UW limit = G_sof_cfg.vin_limit_ms;
        const UW bound = (limit + 8) * STALE_VIN_PERIODS;
        while (W(t - G_ia.vin_time) > W(limit)) {
            if (get_dsp_operation_mode() != DSP_MODE_ENCODE) return 0;
            // A stopped VIN ends the wait: at once when it is marked invalid, and after a few
            // frame periods when it stopped while still marked valid.
            if ((steps > limit && !G_ia.vin_valid) || steps > bound) {
                log_printf("img_sof_wait(): G_ia.vin_valid == 0, directly return");
                return 0;
            }
            dly_tsk(1);
            steps++;
            waited = true;
            t = now_ms();
        }
        if (waited) trace("Delay %d ms to wait Vin event", int(steps));
    }
    const W diff = W(t - G_ia.vin_time);
    trace("vdsp_time = %d, vin_time = %d, sof_time=%d, diff1=%d", int(t), int(G_ia.vin_time), int(G_sof_cfg.sof_time),
          int(diff));
    if (diff >= W(G_sof_cfg.vin_limit_ms) - 2) trace("VDSP comes too late after Vin %d ms", int(diff));
    if (G_sof_cfg.sof_time != -1 && G_sof_cfg.sof_time > W(t)) {
        trace("Delay %d ms to wait SOF event", int(G_sof_cfg.sof_time - W(t)));
        dly_tsk(RELTIM(G_sof_cfg.sof_time - W(t)));
    }
    return 0;
}

extern "C" int img_sof_wait_s3d(UW)
{
    trace("img_sof_wait_s3d: Incorrect sof operation mode!");
    return -1;
}

extern "C" void img_sof_set_enable(UW on)
{
    loc_mtx(G_sof.mutex);
    G_sof_cfg.enable = on;
    unl_mtx(G_sof.mutex);
}
extern "C" UW img_sof_get_enable(void)
{
    loc_mtx(G_sof.mutex);
    const UW en = G_sof_cfg.enable;
    unl_mtx(G_sof.mutex);
    return en;
}
extern "C" int img_sof_set_distance(W ms) { G_sof_cfg.distance = ms; return 0; }
extern "C" int img_sof_set_distance2(W ms) { G_sof_cfg.distance2 = ms; return 0; }
extern "C" int img_sof_set_debug_count(UW lines) { G_sof.debug_count = lines; return 0; }
extern "C" void img_sof_clear(void) { if (G_sof.flag) clr_flg(G_sof.flag, ~FLGPTN(0x01)); }
extern "C" int img_sof_vin_invalid(void) { return 0; }
extern "C" W img_sof_time(void) { return G_sof_cfg.sof_time; }
extern "C" UW img_sof_vin_limit(void) { return G_sof_cfg.vin_limit_ms; }
