// The gyro sampler (cyclic handler, hardware timer or the gyro's data-ready interrupt waking the
// "Gyro Task"), the sample rings with their running bias, the per-frame window step, the motion
// accounts and the raw gyro log.
#include <math.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>

#include "eis_internal.h"
#include "imgalgo/img_algo.h"
#include "peripheral/gpio.h"
#include "peripheral/hwtimer.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"

namespace eis {

namespace {

// Turns a periodic tick into one gyro sample and the work that hangs on it. Whichever source is
// active sets an event flag; the task waiting on it runs img_eis_gyro_tick, which brings the gyro
// up, then stores each sample in rings that share one write index, updates the running bias and
// passes the deviation on to the motion accounts or to the frame window. Everything lives in the
// single state returned by G(). rings_take has to succeed before a tick does anything, and
// gyro_task_create has to run before a tick can wake anyone.
constexpr FLGPTN TICK = 0x01u;
constexpr UW GPIO_IRQ_BASE = 64u;
UB gyro_stack[4096];

// Runs outside task context, hence iset_flg. The flag id is tested because a tick source can run
// before gyro_task_create has made the flag; such a tick is counted and otherwise dropped.
void tick_cyc(VP_INT)
{
    all &a = G();
    a.g.ticks++;
    if (a.g.flag > 0) iset_flg(a.g.flag, TICK);
}

void tick_hw() { tick_cyc(0); }

// The data-ready line: every (rate x code / 1000)-th interrupt is a sample tick.
void gyro_irq(void *)
{
    all &a = G();
    irq_ack(GPIO_IRQ_BASE + a.info.irq_pin);
    // The divider is recomputed here when the rate code changes, so set_rate need not touch the
    // interrupt. At an output rate of 1000 Hz and code 4 the target is 4, so every fourth
    // interrupt becomes a tick.
    if (a.g.irq_code != a.c.rate_code) {
        a.g.irq_code = a.c.rate_code;
        a.g.irq_target = a.info.odr_hz * a.c.rate_code / 1000;
    }
    // Comparing with >= matters: the count is not reset when the code changes, so it may already
    // be past a lowered target. A target that rounds down to 0 makes every interrupt a tick.
    if (++a.g.irq_count >= a.g.irq_target) {
        a.g.irq_count = 0;
        tick_cyc(0);
    }
}

UW now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return UW(t.ltime);
}

bool stabilising_gyro() { return G().c.mode == EIS_MODE_GYRO && (G().c.enabled || G().c.starting); }

void cyc_delete()
{
    all &a = G();
    if (a.g.cyc > 0) {
        stp_cyc(a.g.cyc);
        del_cyc(a.g.cyc);
        a.g.cyc = 0;
    }
}

// Deletes the previous handler first, so two handlers cannot tick at once. The period is in ms and
// the handler starts on creation; if creation fails, cyc stays 0 and nothing ticks from here.
void cyc_create(UW period)
{
    all &a = G();
    cyc_delete();
    const T_CCYC cc{TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(tick_cyc), period, period};
    const ER_ID id = acre_cyc(&cc);
    if (id > 0) a.g.cyc = id;
}

// Angular rate of one axis in the calibration's units (x 256).
W angular(W d, W sense)
{
    if (sense == 0) return 0;
    const double r = double(d < 0 ? -d : d) * 256.0 * 3.1416 / 180.0 / double(sense);
    const W t = W(r);
    return d < 0 ? -t : t;
}

// Appends one row to the active log; wr is the ring index of the sample just stored. Mode 2 writes
// to the built-in rings, other non-zero modes to the caller's. The shift by 8 undoes the scaling
// of the rate rings, so the log holds raw counts.
void log_sample(UW wr)
{
    all &a = G();
    log_state &l = a.log;
    if (a.s.log_mode == 0) return;
    eis_ring *d = a.s.log_mode == 2 ? l.desc : l.ext;
    if (!d || l.index >= l.len) return;
    d[0].data[l.index] = a.rings[EIS_RING_RATE_X].data[wr] >> 8;
    d[1].data[l.index] = a.rings[EIS_RING_RATE_Y].data[wr] >> 8;
    // Mode 3 puts the time and the frame time in rings 2 and 3 if the caller supplied both;
    // otherwise they go to rings 4 and 5, or nowhere if those have no data.
    if (a.s.log_mode == 3 && d[2].data && d[3].data) {
        d[2].data[l.index] = W(now_ms());
        d[3].data[l.index] = W(a.g.last_vin);
    } else if (d[4].data && d[5].data) {
        d[4].data[l.index] = W(now_ms());
        d[5].data[l.index] = W(a.g.last_vin);
    }
    ++l.index;
    if (d == l.ext) d[0].wr = l.index;   // a caller's log: its first ring counts the samples taken
    if (l.index < l.len) return;
    if (a.s.log_cb && a.s.log_mode == 2) {
        log_printf_color(1, "--- GYRO LOG FINISH! ---");
        a.s.log_cb(1);
    }
    // A full log switches itself off, so later samples leave the finished data alone.
    a.s.log_mode = 0;
}

// The frame-window work of a sample while the camera records (step of the frame filter, the
// window request to the DSP and the window record).
void frame_work(UW wr)
{
    all &a = G();
    img_ia_state ia{};
    img_ia_state_get(&ia);
    const bool stab = a.c.enabled && a.c.h_on;
    const bool report = !a.c.enabled && a.c.gyro_on;
    // A changed frame time marks the first sample of a new frame. Its ring index becomes the start
    // of the range handed to eis_frame_step, and win_open asks for the filter positions to be
    // carried over once.
    if (ia.vin_time != a.g.last_vin) {
        a.g.last_vin = ia.vin_time;
        a.rings[0].win_first = wr;
        a.g.win_open = 1;
        // Start and restart countdowns, once per new frame.
        if ((a.c.starting || a.c.restart) && !a.v.eis_blocked && ia.vin_count != 0) {
            if (a.s.count < a.v.countdown) a.s.count++;
            // While paused, the count stays at its target, so the switch-on happens at the first
            // new frame after the pause ends.
            if (a.s.count >= a.v.countdown && !a.c.paused) {
                a.v.countdown = 0;
                a.s.count = 0;
                if (a.c.restart) {
                    a.c.restart = 0;
                    if (a.c.h_resume) { a.c.h_on = a.st.h_on = 1; }
                    if (a.c.v_resume) { a.c.v_on = a.st.v_on = 1; }
                    if (a.c.mode == EIS_MODE_DIS) {
                        if (a.c.h_resume) dis_bits(2, 1);
                        if (a.c.v_resume) dis_bits(3, 1);
                        a.s.settings_changed = 1;
                    }
                    a.c.h_resume = a.c.v_resume = 0;
                }
                if (a.c.starting) {
                    // The resume switches are copied before enable() runs, so the choice below
                    // rests on their values from before that call.
                    const UB hr = a.c.h_resume, vr = a.c.v_resume;
                    enable();
                    if (!hr) { a.c.h_on = a.st.h_on = 0; }
                    if (!vr) { a.c.v_on = a.st.v_on = 0; }
                    a.c.h_resume = a.c.v_resume = 0;
                }
            }
        }
    }
    // Word 32 of the output area holds the address of the current window record; 0 withdraws it
    // when there is neither stabilisation nor reporting to do.
    if (!stab && !report) {
        if (a.out) a.out[32] = 0;
        return;
    }
    W first = 0, last = 0;
    eis_frame_window(a.c.rate_code, a.v.frame_offset, a.v.frame_ms, &first, &last);
    const UW since = now_ms() - ia.vin_time;
    // Both ends are ms after the frame time. When the window wraps over the frame boundary, first
    // is greater than last and the test becomes an OR: for 30 to 5, both 31 and 3 are inside.
    const bool in = first <= last ? (W(since) >= first && W(since) <= last) : (W(since) >= first || W(since) <= last);
    if (!in) return;
    // The window's first sample carries on from the positions the previous window ended with
    // (the samples between two windows hold them), so the filter keeps integrating across frames.
    const UW rlen = a.rings[EIS_RING_POS_X].len;
    // Adding rlen before subtracting 1 keeps the unsigned index from wrapping below zero: at wr 0
    // in a ring of 4000 the previous entry is 3999. An empty ring is skipped because the modulo
    // would divide by zero.
    if (a.g.win_open && rlen) {
        a.g.win_open = 0;
        for (UW ax = 0; ax < 2; ax++) {
            W *pr = a.rings[EIS_RING_POS_X + ax].data;
            pr[wr] = pr[(wr + rlen - 1) % rlen] = a.g.pos[ax];
        }
    }
    // The last argument is the frame rate x 256: 33 ms gives 256000 / 33 = 7757. Zero picture
    // heights and frame times are replaced by 1.
    eis_frame_args fa{a.rings, a.rings[0].win_first, wr, 0, UB(a.c.line_corr), W(a.v.pic_h ? a.v.pic_h : 1), 1,
                      UB(report), UW(256000 / (a.v.frame_ms ? a.v.frame_ms : 1))};
    W avg[2] = {0, 0}, off[2] = {0, 0}, vel[2] = {0, 0};
    eis_frame_step(&fa, avg, off, vel);
    if (!report)
        for (UW ax = 0; ax < 2; ax++) a.g.pos[ax] = a.rings[EIS_RING_POS_X + ax].data[wr];
    // With stabilisation off, the averages go to the motion accounts and no cut-out is requested.
    if (report) {
        add_motion(eis_scale_down(avg[0], a.v.scale_h, a.v.shift_h), eis_scale_down(avg[1], a.v.scale_v, a.v.shift_v));
        return;
    }
    if (a.info.pol_x < 0) { off[0] = -off[0]; vel[0] = -vel[0]; }
    if (a.info.pol_y < 0) { off[1] = -off[1]; if (!a.c.line_corr) vel[1] = -vel[1]; }
    if (!a.c.v_on) vel[0] = vel[1] = 0;
    a.off[0] = eis_scale_down(off[0], a.v.scale_h, a.v.shift_h);
    a.off[1] = eis_scale_down(off[1], a.v.scale_v, a.v.shift_v);
    a.vel[0] = eis_scale_down(vel[0], a.v.scale_h, a.v.shift_h);
    // Line correction forces the vertical velocity to 0, which is why its polarity was not applied
    // above.
    a.vel[1] = a.c.line_corr ? 0 : eis_scale_down(vel[1], a.v.scale_v, a.v.shift_v);
    // The warp core places the cut-out: the capture's window at the margin factor's zoom, moved
    // by the offsets (16.16 pixels), and the dummy window the DSP processes around it.
    const UW zf = a.st.margin_factor ? a.st.margin_factor : ONE;
    const UW fw = a.cap_w ? a.cap_w : a.v.pic_w, fh = a.cap_h ? a.cap_h : a.v.pic_h;
    const eis_warp_zoom zr{0, zf, zf, a.off[0], a.off[1], 0, 0, 0};
    const eis_warp_ssr ssr{0, 0, fw, fh, 0, 1};
    eis_warp_q16 crop{};
    eis_warp_dummy dummy{};
    // The request carries addresses of these locals, and crop and dummy are read as soon as it
    // returns. If it fails, word 32 still points at the previously published record.
    const UW io[3] = {addr(&ssr), addr(&crop), addr(&dummy)};
    if (!fw || !fh || VQP_sensor_img_cmd(SIMG_EIS_WIN, addr(&zr), addr(io)) < 0 || !a.out) return;
    // The start is rounded down and the end up, so partly covered pixels stay inside: a left edge
    // of 160.5 becomes 160, a right edge of 160.5 becomes 161.
    const UW win[4] = {crop.x0 >> 16, crop.y0 >> 16, (crop.x1 + 0xffff) >> 16, (crop.y1 + 0xffff) >> 16};
    // The two 16-word records are used in turn. The new window is written to the one not published
    // last, and word 32 is switched over after the record is complete, so a reader following it
    // does not meet a half-written window.
    UW *rec = a.out + (a.win_next ? 16 : 0);
    rec[0] = win[0]; rec[1] = win[1]; rec[2] = win[2]; rec[3] = win[3];
    rec[4] = UW(a.vel[0]);
    // Picture height over window height as a 32-bit fraction: 1080 over 1200 lines gives 0.9 x
    // 2^32 = 3865470566. The shift needs 64 bits. Line correction or a window without height
    // stores 1, which also avoids dividing by zero.
    rec[5] = a.c.line_corr || win[3] <= win[1] ? 1u : UW((uint64_t(a.v.pic_h) << 32) / (win[3] - win[1]));
    rec[6] = (dummy.x & 0xffff) | (dummy.y << 16);
    rec[7] = 0;
    rec[8] = UW(last - first);
    a.out[32] = addr(rec);
    a.win_next ^= 1;
}

// The flag has the clear attribute, so a successful wait resets it. Ticks that arrive while one is
// being processed merge into a single wake, and the tick count can therefore run ahead of the
// sample count.
void task_body(VP_INT)
{
    chg_pri(TSK_SELF, 19);
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(G().g.flag, TICK, TWF_ORW, &got) != E_OK) continue;
        img_eis_gyro_tick();
    }
}

}  // namespace

// Does nothing without an interrupt pin or when already attached. On failure irq_attached stays 0,
// and sampling goes on from the cyclic handler or hardware timer.
void gyro_irq_attach()
{
    all &a = G();
    if (!a.info.irq_pin || a.g.irq_attached) return;
    const UW line = GPIO_IRQ_BASE + a.info.irq_pin;
    // Attached now, enabled once the gyro is initialised (the cyclic handler wakes the task until then).
    if (irq_config_type(line, IRQ_TYPE_FALLING) != 0 || irq_request(line, IRQ_FLAG_MASK_RUN, gyro_irq, nullptr) != 0) {
        log_printf_color(1, "ERROR: Gyro interrupt [%d] request fail!!", int(line));
        return;
    }
    irq_disable(line, gyro_irq);
    a.g.irq_attached = 1;
    log_printf("Gyro interrupt [%d] request success!!", int(line));
}

void rearm_cyclic()
{
    all &a = G();
    // Codes 1 to 63 are cyclic periods in ms; 0 and the hardware-timer codes leave the handler as
    // it is.
    if (a.c.rate_code < 64 && a.c.rate_code) cyc_create(a.c.rate_code);
}

// Takes the ring memory once; later calls return 0 at once. With ring_ms 4 there are 250 steps:
// 250 x 128 = 32000 bytes, which is eight rings of 1000 four-byte entries. More rings would need a
// larger RING_BYTES_PER_MS. A failed allocation blocks stabilisation through eis_blocked.
int rings_take()
{
    all &a = G();
    if (a.s.rings_done) return 0;
    const UW ms = a.tune.ring_ms ? a.tune.ring_ms : 1;   // a period of 0 counts as 1 ms
    const UW entries = 4 * (1000 / ms);
    void *al = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&al, &raw, (1000 / ms) * RING_BYTES_PER_MS, 8, 1) != 0 || !al) {
        log_printf_color(1, "ERROR: ZELV_EIS can't create memory (img_eis_mode_init)!!!");
        a.v.eis_blocked = 1;
        return -1;
    }
    a.ring_buf = static_cast<W *>(al);
    memset(a.ring_buf, 0, (1000 / ms) * RING_BYTES_PER_MS);
    for (UW r = 0; r < EIS_RINGS; r++) a.rings[r] = eis_ring{a.ring_buf + r * entries, entries, 0, 0, 0, 0};
    a.s.rings_done = 1;
    return 0;
}

// The flag is created first because the task is activated on creation and waits on the flag
// straight away. The stack is the static gyro_stack, so there can be one such task.
void gyro_task_create()
{
    all &a = G();
    if (a.g.task > 0) return;
    const T_CFLG cf{TA_WMUL | TA_CLR, 0};
    const ER_ID f = acre_flg(&cf);
    if (f <= 0) return;
    a.g.flag = f;
    const T_CTSK ct{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(task_body), 100, sizeof gyro_stack, gyro_stack};
    const ER_ID t = acre_tsk(&ct);
    if (t > 0) {
        a.g.task = t;
        task_name_set(t, "Gyro Task");
    }
}

// The stored code may differ from the one passed in, since the interface can raise it; callers
// read c.rate_code afterwards. While stabilising or starting, the countdown and bias shift are
// derived again, as both depend on the code.
void set_rate(UW code)
{
    all &a = G();
    code = eis_rate_for_iface(code, a.info.iface);
    a.c.rate_code = UB(code);
    eis_filter_set_avg(UB(code));
    if (a.c.enabled || a.c.starting) {
        a.v.countdown = eis_countdown(code, &a.v.bias_shift, a.v.frame_ms);
    }
}

void rings_clear_rates()
{
    all &a = G();
    static constexpr UW cleared[] = {EIS_RING_RATE_X, EIS_RING_RATE_Y, EIS_RING_BIAS_X, EIS_RING_BIAS_Y};
    for (UW r : cleared)
        if (a.rings[r].data) memset(a.rings[r].data, 0, a.rings[r].len * sizeof(W));
    const UW wr = a.rings[0].wr;
    if (a.rings[EIS_RING_BIAS_X].data) {
        // The bias at the current write index is seeded with the calibrated mean in the rings' x
        // 256 scale, so the running bias starts there instead of climbing from 0.
        a.rings[EIS_RING_BIAS_X].data[wr] = a.cal.mean_x << 8;
        a.rings[EIS_RING_BIAS_Y].data[wr] = a.cal.mean_y << 8;
    }
}

void add_motion(W x, W y)
{
    all &a = G();
    // The mutex is optional: while its id is not positive, the accounts are updated without a
    // lock.
    if (a.s.mv_mtx > 0) loc_mtx(a.s.mv_mtx);
    // Every open account gets the motion, also one behind a freed slot.
    for (mv_slot &m : a.mv) {
        if (!m.used) continue;
        m.x += x;
        m.y += y;
    }
    if (a.s.mv_mtx > 0) unl_mtx(a.s.mv_mtx);
}

// Turns gyro reporting on or off while sharing the sampler with stabilisation. If gyro
// stabilisation is running or starting, its rate is left alone on switching on and its sampling
// continues on switching off. Asking for the state already set changes nothing.
void gyro_switch(UW on)
{
    all &a = G();
    if (a.info.id == 0 || a.info.id == GYRO_ID_NONE) return;
    if (on && !a.c.gyro_on) {
        geometry();
        if (!stabilising_gyro()) {
            a.v.bias_shift = 9;
            img_eis_gyro_start(a.tune.rate_idle);
        }
        if (a.c.mode == EIS_MODE_DIS) img_eis_dis_post();
    } else if (!on && a.c.gyro_on) {
        if (!stabilising_gyro()) img_eis_gyro_stop();
        eis_param_rec *const recs[] = {&a.dis_rec, &a.gyro_rec};
        for (eis_param_rec *r : recs) r->w[0] = r->w[1] = r->w[4] = r->w[5] = 0;
    }
    a.c.gyro_on = UB(on != 0);
    a.st.gyro_on = a.c.gyro_on;
}

}  // namespace eis

using namespace eis;

// Codes below 64 are ms periods. Above that, the low six bits give a base of 1000 / n, doubled
// once per 64: 72 gives 125 << 1 = 250 Hz, and 136 gives 125 << 2 = 500 Hz. Multiples of 64 are
// refused because n would be 0. Either output pointer may be null.
extern "C" int eis_rate_period(UW code, UW *period, int *hw)
{
    if (code == 0 || (code >= 64 && code % 64 == 0) || code >= 256) return -1;
    if (code < 64) {
        if (period) *period = code;
        if (hw) *hw = 0;
        return 0;
    }
    if (period) *period = (1000u / (code % 64)) << (code / 64);
    if (hw) *hw = 1;
    return 0;
}

extern "C" UW eis_rate_for_iface(UW code, UB iface)
{
    return iface == 1 && code < 4 ? 4 : code;
}

// Lowers the shift until the settling figure is at most 500. Code 4 with shift 9 gives 10688, then
// halves to 334 at shift 4; with 33 ms frames that is 334 / 32 + 1 = 11 frames. The lowered shift
// is written back, so a later call starts from it and cannot raise it.
extern "C" UW eis_countdown(UW code, UB *k, UW frame_ms)
{
    UB shift = k ? *k : 9;
    UW n = UW((167ull * code << shift) / 32);
    while (n > 500 && shift > 0) {
        shift--;
        n = UW((167ull * code << shift) / 32);
    }
    if (k) *k = shift;
    const UW fl = frame_ms > 1 ? frame_ms - 1 : 1;
    return n / fl + 1;
}

// The window ends at the offset and begins two sample periods earlier, or 4 ms earlier for code 1.
// Values before the frame start move into the previous frame: code 4, offset 0 and 33 ms give 25
// to 33, while offset 5 gives 30 to 5, a wrapped window the caller has to handle.
extern "C" void eis_frame_window(UW code, W offset, UW frame_ms, W *first, W *last)
{
    W f = offset - (code == 1 ? 4 : W(2 * code)), l = offset;
    if (f < 0) f += W(frame_ms);
    if (l < 1) l += W(frame_ms);
    if (first) *first = f;
    if (last) *last = l;
}

// The product needs 64 bits. With b 25600, s 30720 and k 9 the result is 25610, so the bias moves
// by 1/512 of the difference. The x 256 scale of its inputs keeps small moves from vanishing in
// the integer division.
extern "C" W eis_bias_step(W b, W s, UB k)
{
    const int64_t d = int64_t(1) << k;
    return W((int64_t(b) * (d - 1) + s) / d);
}

// Starts sampling, or changes the rate if already started. A code without a period returns 0
// before any state is touched.
extern "C" int img_eis_gyro_start(UW code)
{
    all &a = G();
    if (eis_rate_period(code, nullptr, nullptr) < 0) return 0;
    set_rate(code);
    const bool was = a.g.started;
    if (!was) {
        if (a.info.power_pin) { gpio_config_pin(a.info.power_pin, GPIO_FUNC_OUT); gpio_set_pin(a.info.power_pin); }
        // The control pin is held high from here until the tick after the settling time drives it
        // low. power_on starts that wait.
        if (!a.g.powered && a.info.ctrl_pin) {
            gpio_config_pin(a.info.ctrl_pin, GPIO_FUNC_OUT);
            gpio_set_pin(a.info.ctrl_pin);
            rings_clear_rates();
        }
        a.g.power_on = now_ms();
    } else {
        // Already sampling: a data-ready interrupt follows the new code by itself.
        if (!(a.g.irq_attached && a.g.inited)) rearm_cyclic();
        return 0;
    }
    int result = 0;
    UW period = 0;
    int hw = 0;
    // The period is looked up again because set_rate may have raised the code, for example from 2
    // to 4 on interface 1.
    eis_rate_period(a.c.rate_code, &period, &hw);
    if (!hw) {
        cyc_create(period);
    } else {
        for (UW t = 2; t <= 7; t++)
            if (hwtimer_register(t, HWTIMER_UNIT_HZ, period, tick_hw) == 0) {
                hwtimer_enable(t);
                a.g.hwtimer = int(t);
                result = int(t);
                break;
            }
    }
    a.g.started = 1;
    return result;
}

// The tick sources are stopped before the power pin drops. Clearing powered and inited makes the
// next start go through settling and initialisation again. The interrupt stays attached, just
// disabled.
extern "C" void img_eis_gyro_stop(void)
{
    all &a = G();
    if (a.g.started) {
        if (a.info.irq_pin && a.g.irq_attached) irq_disable(GPIO_IRQ_BASE + a.info.irq_pin, gyro_irq);
        cyc_delete();
        if (a.g.hwtimer) {
            hwtimer_unregister(UW(a.g.hwtimer));
            a.g.hwtimer = 0;
        }
    }
    if (a.info.power_pin) gpio_clr_pin(a.info.power_pin);
    a.g.powered = 0;
    a.g.inited = 0;
    a.g.started = 0;
}

// One wake of the gyro task. Until the gyro is ready, a tick does only bring-up work and returns,
// so the first sample is taken on a later tick.
extern "C" void img_eis_gyro_tick(void)
{
    all &a = G();
    if (!a.ring_buf) return;
    // Readiness: settle after power-on, then initialise a digital gyro.
    if (!(a.g.powered && a.g.inited)) {
        if (now_ms() - a.g.power_on < a.info.settle_ms) {
            dly_tsk(a.info.settle_ms);
            return;
        }
        if (!a.g.powered) {
            a.g.powered = 1;
            if (a.info.ctrl_pin) gpio_clr_pin(a.info.ctrl_pin);
        }
        if (!a.g.inited) {
            if (gyro_init_dev() < 0) {
                a.v.eis_blocked = 1;
                const UB irq = a.info.irq_pin, dis = a.c.mode == EIS_MODE_DIS;
                // The pin is hidden while switching off so that img_eis_gyro_stop does not disable
                // the interrupt line, which is enabled only after a successful initialisation. It
                // is put back at the end.
                a.info.irq_pin = 0;
                const UB keep_on = a.c.gyro_on;
                gyro_switch(0);
                if (dis) { a.c.gyro_on = keep_on; a.st.gyro_on = keep_on; }
                img_eis_gyro_stop();
                disable();
                a.c.restart = 1;
                a.info.irq_pin = irq;
                return;
            }
            a.g.inited = 1;
            if (a.info.irq_pin && a.g.irq_attached) {
                // From here the data-ready interrupt drives the ticks; leaving the cyclic handler
                // in place would sample twice.
                cyc_delete();
                irq_enable(GPIO_IRQ_BASE + a.info.irq_pin, gyro_irq);
            }
        }
        return;
    }
    eis_ring *r = a.rings;
    const UW len = r[0].len;
    const UW at = r[0].wr;
    W x = 0, y = 0, e0 = 0, e1 = 0;
    const bool aux = a.s.log_mode != 0;
    gyro_read_data(&x, &y, aux ? &e0 : nullptr, aux ? &e1 : nullptr);
    r[EIS_RING_RATE_X].data[at] = x << 8;
    r[EIS_RING_RATE_Y].data[at] = y << 8;
    if (aux) { r[EIS_RING_AUX_A].data[at] = e0; r[EIS_RING_AUX_B].data[at] = e1; }
    const UW nx = (at + 1) % len;
    // The write index moves in all rings together, so one index addresses the same sample
    // everywhere. The code below keeps using the old index for the sample just stored.
    for (UW i = 0; i < EIS_RINGS; i++) r[i].wr = nx;
    a.g.samples++;
    const UB k = a.v.bias_shift ? a.v.bias_shift : 9;
    // The updated bias goes into the next slot, while the deviation below uses the bias in the
    // current one. A sample is thus measured against the bias from before it was mixed in.
    r[EIS_RING_BIAS_X].data[nx] = eis_bias_step(r[EIS_RING_BIAS_X].data[at], x << 8, k);
    r[EIS_RING_BIAS_Y].data[nx] = eis_bias_step(r[EIS_RING_BIAS_Y].data[at], y << 8, k);
    const W dx = (x << 8) - r[EIS_RING_BIAS_X].data[at], dy = (y << 8) - r[EIS_RING_BIAS_Y].data[at];
    const UB cam = img_get_curr_mode();
    // In camera modes 0 and 1 each sample feeds the motion accounts directly: scaled picture
    // motion in mode 1, angular rate in mode 0. In other modes the frame window does the work.
    if (cam == 0 || cam == 1) {
        const W ax = angular(dx, a.cal.sense_x), ay = angular(dy, a.cal.sense_y);
        W mx = 0, my = 0;
        if (cam == 1) {
            const W in[2] = {dx, dy};
            W c[2];
            eis_convert_pair(in, a.c.rate_code * 256u, c);
            if (a.info.pol_x < 0) c[0] = -c[0];
            if (a.info.pol_y < 0) c[1] = -c[1];
            mx = eis_scale_down(c[0], a.v.scale_h, a.v.shift_h);
            my = eis_scale_down(c[1], a.v.scale_v, a.v.shift_v);
            add_motion(mx, my);
        } else {
            add_motion(ax, ay);
        }
        a.gyro_rec.w[4] = ax; a.gyro_rec.w[5] = ay;
        a.gyro_rec.w[0] = mx; a.gyro_rec.w[1] = my;
    } else {
        frame_work(at);
    }
    // Logging comes after frame_work, so a row taken there carries the time of the frame just
    // seen.
    log_sample(at);
}

extern "C" int img_eis_start_gyro_log(const eis_log_req *req)
{
    all &a = G();
    // Logging is switched off before the descriptors and lengths change, and log_mode is set last
    // in both start paths, so log_sample does not run on a half-prepared log.
    a.s.log_mode = 0;
    if (!req || req->type == 0) return -1;
    if (req->type == 2 && req->value == 1) {
        gyro_switch(1);
        const UW code = a.tune.rate_stab;
        if (code == 0) return -1;   // no sample period: no length
        img_eis_ops.command(EIS_RATE_SET, code, 0);
        // One minute of samples at a period of code ms: code 4 gives 15000 samples, and eight
        // rings of them take 480000 bytes.
        UW len = 60000 / code;
        if (!a.s.log_done) {
            void *al = nullptr, *raw = nullptr;
            if (get_mpl_align_buf_heap(&al, &raw, 8 * len * 4, 8, 1) != 0 || !al) {
                log_printf_color(1, "ERROR: can't create memory (%s)!!!", "img_eis_start_gyro_log");
                return -1;
            }
            a.log.buf = static_cast<W *>(al);
            a.log.alloc_len = len;
            a.s.log_done = 1;
        }
        // A later log at a shorter period is capped to the buffer taken for the first.
        if (len > a.log.alloc_len) len = a.log.alloc_len;
        memset(a.log.buf, 0, 8 * a.log.alloc_len * 4);
        // Rings are spaced by the allocated length, not the possibly shorter log length, so the
        // layout matches the buffer taken for the first log.
        for (UW r = 0; r < EIS_RINGS; r++) a.log.desc[r] = eis_ring{a.log.buf + r * a.log.alloc_len, len, 0, 0, 0, 0};
        a.log.len = len;
        a.log.index = 0;
        log_printf_color(1, "--- GYRO LOG START! ---");
        a.s.log_mode = 2;
        return 0;
    }
    // Ends the built-in log and hands the writer the number of samples actually taken, which may
    // be below the full length. Without a writer the result is -1.
    if (req->type == 2 && req->value == 0) {
        gyro_switch(0);
        int r = -1;
        if (a.writer) r = a.writer(a.log.desc, a.log.index);
        else log_printf("gyro log file writer not built");
        log_printf_color(1, "+");
        return r < 0 ? r : 0;
    }
    if (!req->desc) return -1;
    // The caller's descriptors are kept by pointer, so they and their data must stay valid until
    // the log is full or another request replaces it.
    a.log.ext = req->desc;
    a.log.len = req->value;
    a.log.index = 0;
    a.s.log_mode = req->type;
    return 0;
}
