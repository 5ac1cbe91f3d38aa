// The bottom-line estimator (see adas_bottomline.h). It learns the grey band of the road from a
// wedge just below the horizon, then walks down the wedge to the first row that is mostly not
// road-coloured; the row is smoothed over cycles (up quickly, down slowly).
#include "calib/adas_bottomline.h"

#include <math.h>

#include "adas/adas_port.h"

using namespace adascv;

namespace {

constexpr float min_speed_mps = 8.33333f;    // 30 km/h
constexpr float max_speed_mps = 55.5556f;    // 200 km/h
constexpr int max_offroad_percent = 70;

struct wedge {
    int halfW;
    int skyRow;
    bool contains(int x, int y) const { return 0.6f * fabsf(float(x - halfW)) < float(y - skyRow); }
};

// The first bin at which the running sum exceeds half of the total; -1 for an empty histogram.
int median_bin(const int32_t *bins, int32_t total) {
    const int32_t half = total / 2;
    int32_t run = 0;
    for (int b = 0; b < 256; b++) {
        run += bins[b];
        if (run > half) return b;
    }
    return -1;
}

// How many bins from m (upwards with dir 1, downwards with -1) hold more than target pixels.
int reach(const int32_t *bins, int m, int dir, int32_t target) {
    int32_t s = bins[m];
    for (int k = 1; k <= 126; k++) {
        const int b = m + dir * k;
        if (b >= 0 && b <= 255) s += bins[b];
        if (s > target) return k;
    }
    return 127;
}

int clamp_grey(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The first row from `from` down whose wedge pixels are more than 70 % off the road band; -1 if none.
int find_row(const uint8_t *data, int step, int W, int H, const wedge &wg, int from, int low, int high) {
    for (int y = from < 0 ? 0 : from; y < H; y++) {
        const uint8_t *row = data + ptrdiff_t(y) * step;
        int count = 0, off = 0;
        for (int x = 0; x < W; x++) {
            if (!wg.contains(x, y)) continue;
            count++;
            off += row[x] < low || row[x] > high;
        }
        if (count && off * 100 / count > max_offroad_percent) return y;
    }
    return -1;
}

}  // namespace

adas_bottomline *adas_bottomline_create(int32_t, int32_t, float, float vFovDeg, float camHeightM) {
    auto *bl = static_cast<adas_bottomline *>(adas_calloc(sizeof(adas_bottomline)));
    if (!bl) return nullptr;
    bl->bottomRow = -1;
    bl->vFovRad = vFovDeg * 0.0174533f;
    bl->camHeightM = camHeightM;
    return bl;
}

int adas_bottomline_process(adas_bottomline *bl, const IplImage *image, adas_calib_result cr) {
    if (!bl || !cr.b_cycleDone || !cr.b_historyReady || !image) return 0;
    uint8_t *data = nullptr;
    int step = 0;
    CvSize size{};
    cvGetRawData(image, &data, &step, &size);
    if (!data || size.width < 1 || size.height < 1) return 0;
    const int W = size.width, H = size.height;
    bl->workHeight = H;
    const float sky = float(H) * cr.skyPercent / 100, range = float(H) - sky, limit = sky + 0.7f * range;

    const bool moving = cr.b_speedValid && cr.speedMps > min_speed_mps && cr.speedMps < max_speed_mps &&
                        !cr.b_leftInward && !cr.b_rightInward;
    if (!moving) {
        if (!bl->b_valid) bl->bottomRow = limit;
        return 0;
    }

    const wedge wg{W / 2, int(sky)};
    int found = -1;
    auto *bins = static_cast<int32_t *>(cvAlloc(256 * sizeof(int32_t)));
    if (!bins) return 0;
    int32_t total = 0;
    for (int y = int(sky + 0.2f * range); y <= int(sky + 0.5f * range) - 1 && y < H; y++) {
        if (y < 0) continue;
        const uint8_t *row = data + ptrdiff_t(y) * step;
        for (int x = 0; x < W; x++)
            if (wg.contains(x, y)) bins[row[x]]++, total++;
    }
    // An empty wedge has no road colour to compare with: no row is found.
    const int m = median_bin(bins, total);
    if (m >= 0) {
        const int32_t target = int32_t(0.7f * float(total)) / 2;
        const int up = reach(bins, m, 1, target), down = reach(bins, m, -1, target);
        const int low = clamp_grey(m - (down + int(0.9f * float(down)) + 10));
        const int high = clamp_grey(m + up + int(0.9f * float(up)) + 10);
        found = find_row(data, step, W, H, wg, int(sky + 0.4f * range), low, high);
    }
    cvFree(&bins);

    if (found >= 0) {
        float row = float(found);
        if (row > limit) row = float(int(limit));
        if (!bl->b_valid) {
            bl->bottomRow = row;
            bl->b_valid = 1;
        } else if (row < bl->bottomRow) {
            bl->bottomRow = 0.7f * bl->bottomRow + 0.3f * row;
        } else {
            bl->bottomRow = 0.98f * bl->bottomRow + 0.02f * row;
        }
    } else {
        bl->bottomRow = bl->b_valid ? 0.99f * bl->bottomRow + 0.01f * limit : limit;
    }
    return 0;
}

adas_bottomline_result adas_bottomline_get_result(const adas_bottomline *bl) {
    adas_bottomline_result r{};
    if (!bl || !(bl->bottomRow >= 0)) return r;
    r.b_valid = 1;
    r.bottomPercent = bl->workHeight > 0 ? bl->bottomRow * 100 / float(bl->workHeight) : 0;
    return r;
}

void adas_bottomline_destroy(adas_bottomline **bl) {
    if (!bl || !*bl) return;
    adas_free(*bl);
    *bl = nullptr;
}
