// The gyro calibration arithmetic on planted sample channels: block statistics judged by numpy,
// the offset and dead-band verdict inside and outside the limits, and the extremes method.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <math.h>
#include <string>
#include <vector>

#include "calib/calib_gyro.h"
#include "soc/board.h"

namespace {

// Owns the samples and the channel table the calibration reads. The table holds raw pointers into
// ch, so ch must not be resized after construction, and a copied planted would still point at the
// first one's samples.
struct planted {
    std::vector<std::vector<W>> ch = std::vector<std::vector<W>>(GYRO_CHANNELS);
    gyro_channel table[GYRO_CHANNELS] = {};
    explicit planted(UW n)
    {
        for (int i = 0; i < GYRO_CHANNELS; i++) {
            // The samples are allocated before data() is taken; the other way round the table
            // would keep a stale pointer.
            ch[i].assign(n, 0);
            table[i] = {ch[i].data(), n, n, {}};
        }
    }
};

// Means and deviations (x 256) as numpy computes the block statistics of one channel file.
std::vector<UW> numpy_stats(const std::vector<W> &s, UW n)
{
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/gyro_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_EQ(write(fd, s.data(), n * sizeof(W)), ssize_t(n * sizeof(W)));
    close(fd);
    // Averages the per-block means and mean squares, then takes the root of q - m * m and
    // truncates both results to Q8. A trailing part block is dropped, so n must be at least 1000:
    // with no block the script divides by zero and prints nothing.
    const std::string py =
        "import numpy as np, math, sys\n"
        "s = np.fromfile(sys.argv[1], dtype=np.int32).astype(np.uint32).astype(np.uint64)\n"
        "b = len(s) // 1000\n"
        "blk = s[: b * 1000].reshape(b, 1000)\n"
        "sums, sqs = blk.sum(axis=1), (blk * blk).sum(axis=1)\n"
        "m = q = 0.0\n"
        "for i in range(b):\n"
        "    m += float(sums[i]) / 1000\n"
        "    q += float(sqs[i]) / 1000\n"
        "m, q = m / b, q / b\n"
        "print(int(m * 256), int(math.sqrt(q - m * m) * 256))\n";
    // The script goes to the shell in single quotes, so it must contain none itself.
    const std::string cmd = "/usr/bin/python3 -c '" + py + "' " + path;
    FILE *p = popen(cmd.c_str(), "r");
    unsigned a = 0, b = 0;
    // A failed start or short output is recorded as a test failure, and zeros are returned instead
    // of stale values.
    EXPECT_EQ(p ? fscanf(p, "%u %u", &a, &b) : 0, 2);
    if (p) pclose(p);
    unlink(path);
    return {a, b};
}

class Gyro : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!soc::board_running()) soc::board_init(soc::board_config{});   // the log's memory
    }
    gyro_info analog{1, 1, 0, 2, 5, 1600, 1400, 300, 100, 50};
};

TEST_F(Gyro, AtRestMeansAndDeviationsAndTheVerdict)
{
    struct row {
        const char *name;
        UB axes;
        // Noise is the half-width of a uniform spread around the offset. A spread of 5 deviates by
        // sqrt(10) = 3.16 samples, Q8 about 809, under the 1747 limit; 20 gives 11.83, about 3029,
        // over it.
        W offset[3], noise[3];
        int verdict;
    };
    // Analog limits: offsets 1400..1600 mV, i.e. Q8 489335..559240; dead band 5 mV, Q8 1747.
    const row table[] = {
        {"2 axes inside", 2, {2048, 2010, 0}, {5, 4, 0}, 0},
        {"3 axes inside", 3, {2048, 2010, 2100}, {5, 4, 3}, 0},
        {"X too noisy", 2, {2048, 2010, 0}, {20, 4, 0}, -1},
        {"Y offset below", 2, {2048, 1800, 0}, {5, 4, 0}, -1},
        {"Z offset above", 3, {2048, 2010, 2300}, {5, 4, 3}, -1},
    };
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        const UW n = 12345;   // 12 whole blocks; the rest is not counted
        planted pl(n);
        // Reseeded in each row, so a row's samples do not depend on the rows before it.
        std::mt19937 rng(7);
        for (int a = 0; a < r.axes; a++) {
            std::uniform_int_distribution<W> d(-r.noise[a], r.noise[a]);
            // The last 345 samples sit at 4000. Were they counted, X's mean would rise by about 54
            // samples and miss numpy's figure.
            for (UW i = 0; i < n; i++) pl.ch[a][i] = i >= 12000 ? 4000 : r.offset[a] + d(rng);
        }
        gyro_info info = analog;
        info.axes = r.axes;
        gyro_cal_ctx ctx{};
        ctx.n = n;
        ctx.info = &info;
        UW result[11] = {};
        // A marker in a word the verdict call has to leave alone.
        result[7] = 0x77;
        EXPECT_EQ(gyro_cal_offset_deadband(&ctx, pl.table, result), r.verdict);
        for (int a = 0; a < r.axes; a++) {
            const std::vector<UW> want = numpy_stats(pl.ch[a], n);
            // Z has result indexes of its own, while X and Y are neighbours.
            const UW mean = a == 2 ? result[GYRO_RES_MEAN_Z] : result[GYRO_RES_MEAN_X + a];
            const UW dev = a == 2 ? result[GYRO_RES_DEV_Z] : result[GYRO_RES_DEV_X + a];
            // Compared exactly, so the calibration has to truncate to Q8 just as the script does.
            EXPECT_EQ(mean, want[0]) << "axis " << a;
            EXPECT_EQ(dev, want[1]) << "axis " << a;
        }
        EXPECT_EQ(result[7], 0x77u);
        if (r.axes == 2) {
            EXPECT_EQ(result[GYRO_RES_MEAN_Z], 0u);
        }
    }
    // Fewer than 1000 samples: refused.
    planted few(999);
    gyro_cal_ctx ctx{};
    ctx.n = 999;
    ctx.info = &analog;
    UW result[11] = {};
    EXPECT_EQ(gyro_cal_axis_stats(&ctx, few.table), -1);
    EXPECT_EQ(gyro_cal_offset_deadband(&ctx, few.table, result), -1);
}

TEST_F(Gyro, ExtremesSensitivityAndTheSort)
{
    // A hand-turned axis: 20 samples each at +-400 around 2048 among noise, 10 s.
    const UW n = 10000;
    planted pl(n);
    std::mt19937 rng(3);
    std::uniform_int_distribution<W> d(-50, 50);
    for (int a = 0; a < 2; a++)
        for (UW i = 0; i < n; i++) pl.ch[a][i] = 2048 + d(rng);
    // Noise stays within 1998..2098, so the planted samples are the 20 highest and 20 lowest of
    // each axis, whether spread out as on X or consecutive as on Y. Y swings only 100 either way.
    for (UW i = 0; i < 20; i++) {
        pl.ch[0][100 + i * 7] = 2448;
        pl.ch[0][5000 + i * 3] = 1648;
        pl.ch[1][200 + i] = 2148;
        pl.ch[1][7000 + i] = 1948;
    }
    gyro_info info = analog;
    info.digital = 1;
    info.scale_num = 2;
    info.scale_den = 1;
    info.ref_rate = 4;
    // The limit is 40 x 256 = 10240 in Q8: X's 12800 passes and Y's 3200 fails the whole call.
    info.sense_min = 40;
    gyro_cal_ctx ctx{};
    ctx.n = n;
    ctx.seconds = 10;
    ctx.info = &info;
    UW result[11] = {};
    // X: (800 x 20) x 256 / 2 / 2 / 4 / 20 = 12800; Y: 200 x 20 ... = 3200 (under 40 x 256).
    EXPECT_EQ(gyro_cal_sense_extremes(&ctx, pl.table, result), -1);
    // Both sensitivities are stored even though the verdict is -1.
    EXPECT_EQ(result[GYRO_RES_SENSE_X], 12800u);
    EXPECT_EQ(result[GYRO_RES_SENSE_X + 1], 3200u);
    // Now 12 x 256 = 3072, just under Y's 3200. The context points at info, so the next call sees
    // the change.
    info.sense_min = 12;
    EXPECT_EQ(gyro_cal_sense_extremes(&ctx, pl.table, result), 0);
    // The sort: descending, the index naming each value's first place.
    std::vector<W> v = {5, -3, 9, 9, 0, -7, 12, 1, 5, 2, -3};
    // The sort works in place, so the unsorted order is kept to check the indexes against.
    const std::vector<W> orig = v;
    std::vector<W> idx(v.size());
    gyro_cal_sort_desc(v.data(), idx.data(), UW(v.size()));
    std::vector<W> sorted = orig;
    std::sort(sorted.begin(), sorted.end(), std::greater<W>());
    EXPECT_EQ(v, sorted);
    for (size_t i = 0; i < v.size(); i++) EXPECT_EQ(orig[size_t(idx[i])], v[i]);
    // No reference rate: refused.
    info.ref_rate = 0;
    // The same data passed just above, so only the zero rate can cause this refusal.
    EXPECT_EQ(gyro_cal_sense_extremes(&ctx, pl.table, result), -1);
}

TEST_F(Gyro, LobeSensitivityOfAPlantedTurntable)
{
    // 1000 samples a second for 10 s, a 2 Hz turntable of amplitude 1000 (A / 100 peak to peak):
    // an axis of sensitivity k swings k x pi x f x A / 100 samples; lobes of 250 samples.
    struct row {
        const char *name;
        UB axes;
        int mode;
        double k[3];
        // Bit a is set when axis a is expected to be measured.
        UB measured;
    };
    const row table[] = {
        {"2 axes, X turning", 2, 0, {3.0, 0, 0}, 0x1},
        {"2 axes, Y turning", 2, 0, {0, 2.5, 0}, 0x2},
        {"3 axes, Y and Z together", 3, 2, {0, 3.0, 4.0}, 0x6},
        {"3 axes, X and Z together", 3, 2, {2.0, 0, 3.5}, 0x5},
    };
    const UW n = 10000;
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        planted pl(n);
        // In mode 2 two axes share the turn, each seeing the amplitude divided by about the root
        // of 2.
        const double amp = r.mode == 2 ? 1000 / 1.414 : 1000;
        // Each axis rests at its own level, 2048, 2148 or 2248. With k = 3 in mode 0 the swing
        // peaks at 3 x pi x 2 x 10, about 188 samples. The half-sample shift keeps samples off the
        // exact zero crossings.
        for (int a = 0; a < r.axes; a++)
            for (UW i = 0; i < n; i++)
                pl.ch[a][i] = W(2048 + 100 * a + lround(r.k[a] * M_PI * 2 * amp / 100 * sin(2 * M_PI * 2 * (i + 0.5) / 1000)));
        gyro_info info = analog;
        info.digital = 1;
        info.axes = r.axes;
        gyro_cal_ctx ctx{};
        ctx.n = n;
        ctx.seconds = 10;
        ctx.amplitude = 1000;
        // At 2 Hz a period is 500 samples, so a half wave is 250.
        ctx.lobe_len = 250;
        ctx.info = &info;
        ASSERT_EQ(gyro_cal_sense_lobes(&ctx, pl.table, r.mode), 0);
        EXPECT_EQ(ctx.measured, r.measured);
        for (int a = 0; a < r.axes; a++)
            if (r.measured & (1u << a)) {
                // lobe_sense is Q8; 5 percent leaves room for rounding to whole samples.
                EXPECT_NEAR(ctx.lobe_sense[a] / 256.0, r.k[a], r.k[a] * 0.05) << "axis " << a;
            }
    }
}

TEST_F(Gyro, LobesBetweenCrossings)
{
    struct lobe {
        // Lobe k runs from crossing k - 1 to crossing k, counted from 1, both end samples
        // included. In the first row crossings 1 and 2 snap to samples 1 and 3, so lobe 2 is -1 +
        // 3 + 2 = 4, width 3, peak 3.
        int k;
        // The peak keeps its sign, so a lobe below zero has a negative one.
        W sum, width, peak;
    };
    struct row {
        const char *name;
        std::vector<W> s;
        UW crossings;
        std::vector<lobe> lobes;
    };
    const row table[] = {
        {"alternating, snapped to the sample nearer zero", {-2, -1, 3, 2, -4, -3, 5, 6, -1}, 4,
         {{2, 4, 3, 3}, {3, -5, 3, -4}, {4, 7, 4, 6}}},
        {"a rising crossing after a rising one is dropped", {-1, 0, 2, 3, -1, -2, 1}, 3,
         {{2, 4, 4, 3}, {3, -2, 3, -2}}},
        {"two zeros in a row", {1, 0, 0, -1}, 1, {}},
    };
    for (const row &r : table) {
        SCOPED_TRACE(r.name);
        gyro_cal_ctx ctx{};
        ctx.n = UW(r.s.size());
        // Filled with 99 so that a slot never written can be told from a computed one.
        std::vector<W> sums(r.s.size(), 99), widths(r.s.size(), 99), peaks(r.s.size(), 99);
        gyro_cal_find_lobes(&ctx, r.s.data(), sums.data(), widths.data(), peaks.data());
        EXPECT_EQ(ctx.crossings, r.crossings);
        for (const lobe &l : r.lobes) {
            EXPECT_EQ(sums[size_t(l.k)], l.sum) << l.k;
            EXPECT_EQ(widths[size_t(l.k)], l.width) << l.k;
            EXPECT_EQ(peaks[size_t(l.k)], l.peak) << l.k;
        }
        // A lobe needs two crossings, so the first one is number 2 and slots 0 and 1 keep their
        // filler.
        EXPECT_EQ(sums[0], 99);
        EXPECT_EQ(sums[1], 99);
    }
}

}  // namespace
