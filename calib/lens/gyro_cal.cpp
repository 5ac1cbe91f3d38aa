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
