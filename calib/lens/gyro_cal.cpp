// Gyro calibration arithmetic: block statistics, the offset and dead-band verdict and the
// extremes method of the sensitivity, over sample channels filled by the stabiliser's sampler.
#include "calib/calib_gyro.h"

#include <math.h>
#include <stdint.h>

#include "core/print.h"

namespace {

constexpr uint64_t ADC_MV = 3000;

UW axes_of(const gyro_cal_ctx *ctx) { return ctx->info && ctx->info->axes == 3 ? 3 : 2; }

void store_axis_words(UW *result, UW axes, const UW *v, int first, int z)
{
    result[first] = v[0];
    result[first + 1] = v[1];
    if (axes == 3) result[z] = v[2];
}

}  // namespace

extern "C" void gyro_cal_sort_desc(W *values, W *index, UW count)
{
    for (UW i = 0; i < count; i++) index[i] = W(i);
    W gap = W(count);
    while (gap > 1) {
        gap >>= 1;
        bool swapped;
        do {
            swapped = false;
            for (W i = 0; i < W(count) - gap; i++) {
                if (values[i + gap] > values[i]) {
                    const W v = values[i], x = index[i];
                    values[i] = values[i + gap], index[i] = index[i + gap];
                    values[i + gap] = v, index[i + gap] = x;
                    swapped = true;
                }
            }
        } while (swapped);
    }
}

extern "C" void gyro_cal_find_lobes(gyro_cal_ctx *ctx, const W *s, W *sums, W *widths, W *peaks)
{
    UW count = 0;
    int last_dir = 0;
    W last_neg = 0, last_pos = 0;
    for (W j = 0; j + 1 < W(ctx->n); j++) {
        const W a = s[j], b = s[j + 1];
        const int64_t p = int64_t(a) * b;
        int dir;   // +1 rising, -1 falling
        W neg, pos;
        if (p > 0) continue;
        if (p < 0) {
            dir = a < 0 ? 1 : -1;
            neg = a < 0 ? j : j + 1;
            pos = a < 0 ? j + 1 : j;
        } else if (a != 0) {
            neg = pos = j + 1;
            dir = a < 0 ? 1 : -1;
        } else if (b != 0) {
            neg = pos = j;
            dir = b > 0 ? 1 : -1;
        } else {
            log_printf("ERROR: double zero points, strange.....");
            continue;
        }
        const W an = s[neg] < 0 ? -s[neg] : s[neg], ap = s[pos] < 0 ? -s[pos] : s[pos];
        if (an < ap) pos = neg;
        else if (an > ap) neg = pos;
        const UW k = count + 1;
        if (k > 1) {
            if (dir == last_dir) continue;   // the remembered crossing stays
            const W from = dir > 0 ? last_neg : last_pos, to = dir > 0 ? neg : pos;
            int64_t sum = 0;
            W peak = 0;
            for (W i = from; i <= to; i++) {
                sum += s[i];
                if (dir > 0 ? s[i] < peak : s[i] > peak) peak = s[i];
            }
            sums[k] = W(sum);
            peaks[k] = peak;
            widths[k] = to - from + 1;
        }
        count = k;
        last_dir = dir;
        last_neg = neg;
        last_pos = pos;
    }
    ctx->crossings = count;
}

extern "C" int gyro_cal_axis_stats(gyro_cal_ctx *ctx, const gyro_channel *channels)
{
    const UW blocks = ctx->n / GYRO_BLOCK;
    // Fewer than one block would average over nothing.
    if (blocks == 0) {
        log_printf_color(1, "ERROR: %u gyro samples, at least %u needed!!!", unsigned(ctx->n), unsigned(GYRO_BLOCK));
        return -1;
    }
    for (UW a = 0; a < axes_of(ctx); a++) {
        const W *s = channels[a].samples;
        double mean = 0, square = 0;
        for (UW b = 0; b < blocks; b++) {
            uint64_t sum = 0, sq = 0;
            for (UW i = 0; i < GYRO_BLOCK; i++) {
                const uint64_t v = UW(s[b * GYRO_BLOCK + i]);
                sum += v;
                sq += v * v;
            }
            mean += double(sum) / GYRO_BLOCK;
            square += double(sq) / GYRO_BLOCK;
        }
        mean /= blocks;
        square /= blocks;
        ctx->mean[a] = UW(mean * 256);
        ctx->dev[a] = UW(sqrt(square - mean * mean) * 256);
    }
    return 0;
}

extern "C" int gyro_cal_offset_deadband(gyro_cal_ctx *ctx, const gyro_channel *channels, UW *result)
{
    const gyro_info *g = ctx->info;
    if (!g || g->scale_den == 0 || gyro_cal_axis_stats(ctx, channels) != 0) return -1;
    int64_t off_min, off_max, dead;
    if (g->digital) {
        off_min = int64_t(uint64_t(g->offset_min) * 256 * g->scale_num / g->scale_den);
        off_max = int64_t(uint64_t(g->offset_max) * 256 * g->scale_num / g->scale_den);
        dead = UW(UW(g->deadband_max) * 256 * g->scale_num / g->scale_den);
    } else {
        off_min = int64_t((uint64_t(g->offset_min) << 20) * g->scale_num / ADC_MV / g->scale_den);
        off_max = int64_t((uint64_t(g->offset_max) << 20) * g->scale_num / ADC_MV / g->scale_den);
        dead = W(int64_t((uint64_t(g->deadband_max) << 20) * g->scale_num / ADC_MV / g->scale_den));
    }
    log_printf("gyro_offset_min=%u", unsigned(off_min));
    log_printf("gyro_offset_max=%u", unsigned(off_max));
    log_printf("gyro_deadband_max=%u", unsigned(dead));
    const UW axes = axes_of(ctx);
    bool pass = true;
    for (UW a = 0; a < axes; a++)
        pass = pass && off_min < int64_t(ctx->mean[a]) && int64_t(ctx->mean[a]) < off_max &&
               int64_t(ctx->dev[a]) < dead;
    store_axis_words(result, axes, ctx->mean, GYRO_RES_MEAN_X, GYRO_RES_MEAN_Z);
    store_axis_words(result, axes, ctx->dev, GYRO_RES_DEV_X, GYRO_RES_DEV_Z);
    return pass ? 0 : -1;
}

extern "C" int gyro_cal_sense_extremes(gyro_cal_ctx *ctx, gyro_channel *channels, UW *result)
{
    const gyro_info *g = ctx->info;
    const UW k = 2 * (ctx->seconds ? ctx->seconds : 10);
    // Without a scale, a reference rate or enough samples the formula has nothing to divide by.
    if (!g || g->scale_num == 0 || g->ref_rate == 0 || ctx->n < 2 * k) {
        log_printf_color(1, "ERROR: gyro sensitivity needs a scale, a reference rate and %u samples!!!",
                         unsigned(2 * k));
        return -1;
    }
    const UW axes = axes_of(ctx);
    const uint64_t sense_min = uint64_t(g->sense_min) * 256, sense_max = uint64_t(g->sense_max) * 256;
    bool pass = true;
    for (UW a = 0; a < axes; a++) {
        W *s = channels[a].samples;
        gyro_cal_sort_desc(s, channels[7].samples, ctx->n);
        int64_t top = 0, low = 0;
        for (UW i = 0; i < k; i++) {
            top += s[i];
            low += s[ctx->n - 1 - i];
        }
        const uint64_t span = uint64_t(top - low);
        uint64_t sense;
        if (g->digital) sense = (((span * 256 * g->scale_den) / g->scale_num) / 2) / g->ref_rate / k;
        else sense = (((span * 256 * g->scale_den * ADC_MV) / g->scale_num) / 8192) / g->ref_rate / k;
        ctx->dev[a] = UW(sense);
        pass = pass && sense > sense_min;
    }
    store_axis_words(result, axes, ctx->dev, GYRO_RES_SENSE_X, GYRO_RES_SENSE_Z);
    log_printf("gyro_sense_min=%u, gyro_sense_max=%u", unsigned(sense_min), unsigned(sense_max));
    return pass ? 0 : -1;
}

namespace {

// The axis the lobe method leaves out in mode 2 (the stillest), or measures alone (the liveliest).
int still_axis(const gyro_cal_ctx *ctx)
{
    const UW *d = ctx->dev;
    if (d[0] < d[1] && d[0] < d[2]) return 0;
    if (d[1] < d[0] && d[1] < d[2]) return 1;
    return 2;
}
int lively_axis(const gyro_cal_ctx *ctx, UW axes)
{
    const UW *d = ctx->dev;
    if (axes == 2) return d[0] > d[1] ? 0 : 1;
    if (d[0] > d[1] && d[0] > d[2]) return 0;
    if (d[1] > d[0] && d[1] > d[2]) return 1;
    return 2;
}

}  // namespace

extern "C" int gyro_cal_sense_lobes(gyro_cal_ctx *ctx, gyro_channel *channels, int mode)
{
    const gyro_info *g = ctx->info;
    if (!g || g->scale_num == 0 || ctx->seconds == 0 || gyro_cal_axis_stats(ctx, channels) != 0) return -1;
    const UW axes = axes_of(ctx), n = ctx->n, p = ctx->tolerance ? ctx->tolerance : 5;
    double amp = double(ctx->amplitude);
    if (mode == 2) amp = amp / 1.414;
    int list[2], count = 0;
    if (mode == 2) {
        const int still = axes == 2 ? 2 : still_axis(ctx);
        for (int a = 0; a < int(axes) && count < 2; a++)
            if (a != still) list[count++] = a;
    } else {
        list[count++] = lively_axis(ctx, axes);
    }
    W *index = channels[3].samples, *sums = channels[4].samples, *peaks = channels[5].samples;
    W *flags = channels[6].samples, *widths = channels[7].samples;
    const W lo = W(ctx->lobe_len * (100 - p) / 100), hi = W(ctx->lobe_len * (100 + p) / 100);
    for (int c = 0; c < count; c++) {
        const int a = list[c];
        W *s = channels[a].samples;
        const W mean = W(ctx->mean[a] >> 8);
        for (UW i = 0; i < n; i++) s[i] -= mean;
        for (UW i = 0; i < n; i++) sums[i] = peaks[i] = widths[i] = flags[i] = 0;
        gyro_cal_find_lobes(ctx, s, sums, widths, peaks);
        const W lobes = W(ctx->crossings);
        W cnt[2] = {0, 0};
        double wsum[2] = {0, 0};   // [0] positive, [1] negative
        for (W k = 2; k <= lobes; k++) {
            if (widths[k] < lo || widths[k] > hi) {
                flags[k] = 1;
                continue;
            }
            if (peaks[k] > 0) cnt[0]++, wsum[0] += widths[k];
            else if (peaks[k] < 0) cnt[1]++, wsum[1] += widths[k];
        }
        double factor[2], level[2] = {0, 0};
        for (int sg = 0; sg < 2; sg++)
            factor[sg] = cnt[sg] ? ((double(n) * amp) / ctx->seconds) / (wsum[sg] / cnt[sg]) / 100 : 100000.0;
        if (cnt[0] || cnt[1]) {
            gyro_cal_sort_desc(sums, index, UW(lobes + 1));
            double total = 0;
            W taken = 0;
            for (W i = 0; i <= lobes && sums[i] > 0; i++) {
                const W k = index[i];
                if (flags[k] || widths[k] == 0) continue;
                total += double(sums[i]) / widths[k];
                taken++;
            }
            if (cnt[0] && !taken) {
                log_printf_color(1, "ERROR: no positive gyro lobe to average on axis %d!!!", a);
                return -1;
            }
            if (taken) level[0] = total / taken;
            total = 0, taken = 0;
            for (W i = lobes; i >= 0 && sums[i] < 0; i--) {
                const W k = index[i];
                if (flags[k] || widths[k] == 0) continue;
                total += double(sums[i]) / widths[k];
                taken++;
            }
            if (cnt[1] && !taken) {
                log_printf_color(1, "ERROR: no negative gyro lobe to average on axis %d!!!", a);
                return -1;
            }
            if (taken) level[1] = total / taken;
        }
        double est[2];
        for (int sg = 0; sg < 2; sg++) {
            const double lv = sg ? -level[1] : level[0];
            est[sg] = g->digital ? lv * g->scale_den / g->scale_num / factor[sg]
                                 : lv * 3000 * g->scale_den / g->scale_num / 4096 / factor[sg];
        }
        const double sense = est[0] == 0 ? est[1] : est[1] == 0 ? est[0] : (est[0] + est[1]) / 2;
        ctx->lobe_sense[a] = UW(sense * 256);
        ctx->measured = UB(ctx->measured | (1u << a));
    }
    return 0;
}

extern "C" int gyro_cal_pick_axis(gyro_cal_ctx *ctx, gyro_channel *channels, int mode)
{
    if (gyro_cal_axis_stats(ctx, channels) != 0) return -1;
    const UW axes = axes_of(ctx);
    if (mode == 2) return axes == 2 ? 2 : still_axis(ctx);
    return lively_axis(ctx, axes);
}
