// The bad-pixel detection kernel: a raw frame tiled in blocks, each Bayer position of a block
// against the integer mean of its own pixels; pixels beyond the mean by more than mean x T / 200
// (above for bright pixels on a dark frame, below for dark pixels on a flat one) get their bit in
// the map.
#include "fpn_internal.h"

extern "C" int fpn_badpixel_kernel(const UH *raw, UW pitch, UW start, UW width, UW height, UW bw, UW bh, UW threshold,
                                   int type, UB *map, UW map_pitch)
{
    if (!raw || !map || bw < 2 || bh < 2 || (type != 0 && type != 1)) return -1;
    int found = 0;
    for (UW y0 = 0; y0 < height; y0 += bh)
        for (UW x0 = start; x0 < pitch; x0 += bw) {
            uint64_t sum[4] = {}, n[4] = {};
            const UW x1 = x0 + bw < width ? x0 + bw : width, y1 = y0 + bh < height ? y0 + bh : height;
            for (UW y = y0; y < y1; y++)
                for (UW x = x0; x < x1; x++) {
                    const UW k = (y & 1u) * 2 + (x & 1u);
                    sum[k] += raw[size_t(y) * pitch + x], n[k]++;
                }
            UW lower[4], upper[4];
            for (UW k = 0; k < 4; k++) {
                const UW m = n[k] ? UW(sum[k] / n[k]) : 0;
                upper[k] = type == 1 ? 0xffffu : m + m * threshold / 200;
                lower[k] = type == 0 ? 0 : (m * threshold / 200 > m ? 0 : m - m * threshold / 200);
            }
            for (UW y = y0; y < y1; y++)
                for (UW x = x0; x < x1; x++) {
                    const UW k = (y & 1u) * 2 + (x & 1u), v = raw[size_t(y) * pitch + x];
                    if (v <= upper[k] && v >= lower[k]) continue;
                    const UW mx = x - start;
                    UB &b = map[size_t(y) * map_pitch + mx / 8];
                    b = UB(b | (1u << (mx % 8)));
                    found++;
                }
        }
    return found;
}
