// JPEG bit-rate control, quantisation-table scaling and the size estimate of still pictures.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "recorder/still_jpeg.h"

namespace {

// Rate table: the expected size per unit of picture at the reference detail (1/1024 units) of
// each quality.
const UB brc_quality[JPGBRC_ROWS] = {50, 60, 65, 70, 75, 80, 85, 90, 93, 96, 98, 100};
// Goes row by row with brc_quality. Both must rise strictly: the search stops at the first size
// that is large enough, and the interpolation divides by the difference of neighbouring sizes.
const UH brc_size[JPGBRC_ROWS] = {481, 553, 610, 666, 737, 850, 1024, 1321, 1618, 2294, 3021, 4690};

// The work copy handed to the caller of the rate control.
UB brc_quality_work[JPGBRC_ROWS];
UH brc_size_work[JPGBRC_ROWS];

constexpr UH DETAIL_D0 = 3713, DETAIL_D1 = 15506;
// Two calibration points of a line: detail d0 maps to scale s0 and d1 to s1. The modes share the
// details and differ in the scales.
constexpr jpgbrc_pairs PAIRS_MODE0 = {.d0 = DETAIL_D0, .d1 = DETAIL_D1, .s0 = 4185, .s1 = 8509};
constexpr jpgbrc_pairs PAIRS_OTHER = {.d0 = DETAIL_D0, .d1 = DETAIL_D1, .s0 = 2847, .s1 = 5788};

// Size estimate: (ratio, quality) rows, the ratio of quality 50 first.
struct est_row {
    UH ratio;
    UB quality;
};
// The first row is also the divisor in jpeg_estimate_size, so the ratios count relative to its
// 400.
const est_row est_table[] = {
    {400, 50}, {468, 60}, {589, 70}, {661, 75}, {776, 80}, {988, 85},
    {1305, 90}, {1590, 92}, {2064, 95}, {3000, 97}, {4027, 99},
};

// The luminance and chrominance tables of ITU-T T.81 Annex K (K.1, K.2), zig-zag order.
const UB dflt_qtable[JPEG_QTABLE_BYTES] = {
    16, 11, 12, 14, 12, 10, 16, 14,
    13, 14, 18, 17, 16, 19, 24, 40,
    26, 24, 22, 22, 24, 49, 35, 37,
    29, 40, 58, 51, 61, 60, 57, 51,
    56, 55, 64, 72, 92, 78, 64, 68,
    87, 69, 55, 56, 80, 109, 81, 87,
    95, 98, 103, 104, 103, 62, 77, 113,
    121, 112, 100, 120, 92, 101, 103, 99,
    17, 18, 18, 24, 21, 24, 47, 26,
    26, 47, 99, 66, 56, 66, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99,
};

const jpgbrc_pairs *pairs_of_mode(UW mode)
{
    switch (mode) {
    case 0: return &PAIRS_MODE0;
    case 1: case 2: case 4: case 6: return &PAIRS_OTHER;
    default:
        log_printf("JPGBRC: Unknown still_proc_mode %d", static_cast<int>(mode));
        return &PAIRS_OTHER;
    }
}

}  // namespace

// Finds the quality whose expected size matches the target for a picture of this detail. The
// target is divided by a scale that grows with detail, then looked up in sizes with interpolation
// between rows. An empty table gives 0.
UB jpgbrc_pick_quality(UW detail, int n, const UB *qualities, const UH *sizes, UW target, const jpgbrc_pairs *p)
{
    if (n <= 0)
        return 0;
    const int64_t d0 = p->d0, d1 = p->d1, s0 = p->s0, s1 = p->s1;
    const int64_t span = d1 > d0 ? d1 - d0 : 1;
    const int64_t half = span / 2;
    const int64_t d = detail;
    // Follows the line through both points and extends it beyond them. The two branches keep the
    // product positive while s1 exceeds s0, so adding half rounds to nearest. For mode 0, detail
    // 4194 gives 4185 + (4324 * 481 + 5896) / 11793 = 4361.
    int64_t scale = d > d0 ? s0 + ((s1 - s0) * (d - d0) + half) / span : s0 - ((s1 - s0) * (d0 - d) + half) / span;
    // Far below the calibrated range the line reaches 0 and below; the scale divides.
    if (scale < 1)
        scale = 1;
    int64_t w = (static_cast<int64_t>(target) * 1024) / scale;
    // The wanted size is a 16-bit quantity: a larger one saturates rather than wrapping round
    // to a small size (and the lowest quality).
    if (w > 0xffff)
        w = 0xffff;
    const UH wanted = static_cast<UH>(w);
    int i = 0;
    while (i < n && sizes[i] < wanted)
        i++;
    if (i == n)
        return qualities[n - 1];
    if (i == 0)
        return qualities[0];
    const int ds = sizes[i] - sizes[i - 1];
    // Goes down from the upper row, rounded. A wanted size of 900 lies between 850 (80) and 1024
    // (85): (124 * 5 + 87) / 174 = 4, so the quality is 81.
    const int q = qualities[i] - ((sizes[i] - wanted) * (qualities[i] - qualities[i - 1]) + ds / 2) / ds;
    return static_cast<UB>(q);
}

// Measures the scene's detail from the sensor size and tile statistics and picks the quality from
// it. The three outputs are optional. The table handed out is a shared work copy that the next
// call rewrites, so calls must not overlap.
int jpgbrc(UW target, UW mode, UB *quality, UW *table_len, const UB **table)
{
    memcpy(brc_quality_work, brc_quality, sizeof brc_quality_work);
    memcpy(brc_size_work, brc_size, sizeof brc_size_work);

    jpgbrc_active_size act = {};
    VQP_sensor_img_cmd(SIMG_CMD_ACTIVE_SIZE, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&act)));
    UW width = act.width, height = act.height;
    if (!width || !height) {
        log_printf("JPGBRC: The active width %u or height %u is zero!!!", static_cast<unsigned>(width),
                   static_cast<unsigned>(height));
        if (!width)
            width = JPGBRC_DFLT_WIDTH;
        if (!height)
            height = JPGBRC_DFLT_HEIGHT;
    }

    static jpgbrc_tile_stat tiles;
    // Clears the last call's count, so a command that fills in nothing leads to the default
    // average.
    memset(&tiles, 0, sizeof tiles);
    VQP_img_algo_cmd(IMG_CMD_TILE_STAT, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&tiles)));
    UW average = JPGBRC_DFLT_AVERAGE;
    if (!tiles.tile_num) {
        log_printf("JPGBRC: The tiles number %u is zero!!!", static_cast<unsigned>(tiles.tile_num));
    } else {
        // The record holds at most JPGBRC_MAX_TILES values, whatever count it claims.
        const UW n = tiles.tile_num < JPGBRC_MAX_TILES ? tiles.tile_num : JPGBRC_MAX_TILES;
        UW sum = 0;
        for (UW i = 0; i < n; i++)
            sum += tiles.activity[i];
        average = sum / n;
    }

    // Relates the average to the picture area, scaled by 1024 twice: 48000 at 4000x3000 gives
    // 12288, then 4194.
    uint64_t detail = ((static_cast<uint64_t>(average) * 1024 / width) * 1024) / height;
    if (detail > 0xffffffffu)
        detail = 0xffffffffu;
    const UB q = jpgbrc_pick_quality(static_cast<UW>(detail), JPGBRC_ROWS, brc_quality_work, brc_size_work, target,
                                     pairs_of_mode(mode));
    if (quality)
        *quality = q;
    if (table_len)
        *table_len = JPGBRC_ROWS;
    if (table)
        *table = brc_quality_work;
    return 0;
}

void jpeg_qtable_scale(UB *out, int quality)
{
    // The tables unscaled, the same bytes that quality 50 gives with its scale of 100.
    if (quality == -1) {
        memcpy(out, dflt_qtable, sizeof dflt_qtable);
        return;
    }
    int scale;
    if (quality <= 0)
        scale = 5000;
    else if (quality >= 100)
        scale = 0;
    else if (quality < 50)
        scale = 5000 / quality;
    else
        scale = 200 - 2 * quality;
    for (int i = 0; i < JPEG_QTABLE_BYTES; i++) {
        // Scale is a percentage, rounded: quality 75 gives 50, so 16 becomes 8. At quality 100
        // each product is 0 and the floor of 1 applies, as a quantiser must not be 0. Low
        // qualities reach the ceiling: 99 at quality 10 would be 495.
        int v = (dflt_qtable[i] * scale + 50) / 100;
        if (v < 1)
            v = 1;
        if (v > 255)
            v = 255;
        out[i] = static_cast<UB>(v);
    }
}

UW jpeg_estimate_size(UW width, UW height, int quality)
{
    const est_row *best = &est_table[0];
    int best_dist = -1;
    for (const est_row &r : est_table) {
        const int dist = quality > r.quality ? quality - r.quality : r.quality - quality;
        // A tie keeps the earlier, lower row: 55 is estimated as 50.
        if (best_dist < 0 || dist < best_dist) {
            best = &r;
            best_dist = dist;
        }
    }
    // Quality 50 counts as area / 32: 4000x3000 gives 375000, and quality 90 gives 375000 * 1305 /
    // 400 = 1223437.
    const uint64_t size = (static_cast<uint64_t>(width) * height / 32) * best->ratio / est_table[0].ratio;
    return size > 0xffffffffu ? 0xffffffffu : static_cast<UW>(size);
}
