// Gyro calibration runs: the stabiliser's sampler fills eight channels for the request's seconds,
// then the offset and dead band, the extremes or the lobe method judges them into the result words.
#include <stdint.h>
#include <string.h>

#include "calib/calib_gyro.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "imgeis/eis.h"

extern "C" int gyro_cal_driver_read(UB *digital, UB *axes, UH *counts_per_dps, UH *sense_min, UH *sense_max);

namespace {

// Limits of the board's parts in their own units (counts): a zero-rate level below 20 degrees per
// second, noise below half a degree per second; the hand-turned extremes method assumes 30 degrees
// per second.
constexpr UW OFFSET_MAX_DPS = 20;
constexpr UW REF_RATE_DPS = 30;
// Time the sampler may run late after the request's seconds before the wait gives up.
constexpr UW WAIT_SLACK_MS = 2000;
constexpr UW POLL_MS = 2;

int eis(UW cmd, UW p1, UW p2) { return img_eis_ops.command(cmd, p1, p2); }

}  // namespace

extern "C" int gyro_cal_driver_info(gyro_info *out)
{
    UB digital = 0, axes = 0;
    UH c = 0, lo = 0, hi = 0;
    if (!out || gyro_cal_driver_read(&digital, &axes, &c, &lo, &hi) != 0) return -1;
    memset(out, 0, sizeof *out);
    out->scale_num = out->scale_den = 1;
    out->digital = digital;
    out->axes = axes;
    const UW db = c / 2;
    out->deadband_max = UB(db > 255 ? 255 : db);
    const UW off = c * OFFSET_MAX_DPS;
    out->offset_max = UH(off > 0xffff ? 0xffff : off);
    out->offset_min = 0;
    out->sense_min = lo;
    out->sense_max = hi;
    out->ref_rate = REF_RATE_DPS;
    return 0;
}

extern "C" int gyro_cal_measure(const UB *out, gyro_cal_param *param)
{
    if (!out || !param) return -1;
    UW *const result = reinterpret_cast<UW *>(uintptr_t(rd_le32(out + 2)));
    if (!result) return -1;
    eis(EIS_GYRO_SWITCH, 0, 0);
    eis(EIS_ENABLE, 0, 0);
    eis_tuning tune{};
    img_eis_get_tuning(&tune);
    const UB code = tune.rate_stab;
    if (eis_rate_period(code, nullptr, nullptr) < 0) {
        log_printf_color(1, "ERROR: Can't register HW timer handler!!!");
        return -1;
    }
    img_eis_gyro_start(code);
    const UW seconds = param->seconds ? param->seconds : 10;
    gyro_info info{};
    if (gyro_cal_driver_info(&info) != 0) {
        log_printf_color(1, "ERROR: no gyro to calibrate!!!");
        img_eis_gyro_stop();
        return -1;
    }
    const UW d = code & 0x3fu, s = code >> 6;
    const UW n = ((seconds * 1000) / d) << s;
    void *al = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&al, &raw, GYRO_CHANNELS * n * 4, 8, 1) != 0 || !al) {
        img_eis_gyro_stop();
        return -1;
    }
    W *const buf = static_cast<W *>(al);
    memset(buf, 0, GYRO_CHANNELS * n * 4);
    gyro_channel ch[GYRO_CHANNELS] = {};
    for (UW i = 0; i < GYRO_CHANNELS; i++) ch[i] = gyro_channel{buf + i * n, n, 0, {0, 0, 0}};
    eis_log_req req{3, n, reinterpret_cast<eis_ring *>(ch)};
    int r = -1;
    if (eis(EIS_GYRO_LOG, UW(uintptr_t(&req)), 0) != 0) {
        log_printf_color(1, "ERROR: the stabiliser refused the gyro acquisition!!!");
        img_eis_gyro_stop();
        rel_mpl_align_buf_heap(raw, 1);
        return -1;
    }
    log_printf("--- Gyro Acquire START! ---\n");
    dly_tsk(seconds * 1000 - 1);
    // The sampler may stop (a gyro that went away, a timer that no longer fires): the wait ends.
    UW waited = 0;
    while (ch[0].filled < n && waited < WAIT_SLACK_MS) {
        dly_tsk(POLL_MS);
        waited += POLL_MS;
    }
    const bool full = ch[0].filled >= n;
    if (full) log_printf("--- Gyro Acquire FINISH! ---\n");
    else log_printf_color(1, "ERROR: gyro acquisition stalled at %u of %u samples!!!", unsigned(ch[0].filled), unsigned(n));
    img_eis_gyro_stop();
    if (!full) {
        eis_log_req stop{3, 0, reinterpret_cast<eis_ring *>(ch)};
        eis(EIS_GYRO_LOG, UW(uintptr_t(&stop)), 0);   // the sampler no longer writes into the channels
        rel_mpl_align_buf_heap(raw, 1);
        return -1;
    }
    gyro_cal_ctx ctx{};
    ctx.info = &info;
    ctx.seconds = seconds;
    ctx.n = n;
    const UB mode = UB(param->mode & 0xffu);
    if (mode == 1) {
        r = gyro_cal_offset_deadband(&ctx, ch, result);
    } else if (param->frequency == 0) {
        r = gyro_cal_sense_extremes(&ctx, ch, result);
    } else if (param->amplitude == 0) {
        log_printf_color(1, "ERROR: Amplitude can't be zero!!!");
        r = -1;
    } else {
        ctx.lobe_len = ((1000 / param->frequency) / (2 * d)) << s;
        ctx.amplitude = param->amplitude;
        ctx.tolerance = UB(param->tolerance ? param->tolerance : 5);
        const UW p = ctx.tolerance;
        const UW upper = UW(uint64_t(info.sense_max) * 256 * (100 + p) / 100);
        const UW lower = UW(uint64_t(info.sense_min) * 256 * (100 - p) / 100);
        ctx.measured = 0;
        const int lr = gyro_cal_sense_lobes(&ctx, ch, mode);
        param->measured = ctx.measured;
        r = 0;
        if (lr == 0) {
            const int word[3] = {GYRO_RES_SENSE_X, GYRO_RES_SENSE_X + 1, GYRO_RES_SENSE_Z};
            for (UW i = 0; i < info.axes && i < 3; i++) {
                if (!(ctx.measured & (1u << i))) continue;
                result[word[i]] = ctx.lobe_sense[i];
                if (lower < ctx.lobe_sense[i] && ctx.lobe_sense[i] < upper) r |= int(1u << i);
            }
        }
        log_printf("gyro_sense_min=%u, gyro_sense_max=%u", unsigned(lower), unsigned(upper));
    }
    rel_mpl_align_buf_heap(raw, 1);
    return r;
}

extern "C" int gyro_cal_run(gyro_cal_param *param, const UB *out)
{
    if (!param) return -1;
    const UB mode = UB(param->mode & 0xffu);
    if (mode > 2) return -1;
    return gyro_cal_measure(out, param);
}
