// The OV4689's white-balance tuning (see aaa/awb.h): one white region around the grey of each
// light the board's sensor is characterised under (6500, 5000, 4000 and 2800 K, the presets'
// gains), the shipped presets and the shipped control values.
#include <string.h>

#include <zq4/byteorder.h>

#include "aaa/awb.h"

namespace {

struct region {
    W x, y;       // the grey's gains (G/R, G/B in 1/4096)
    W weight;
};
// 6500 K daylight, 5000 K, 4000 K fluorescent, 2800 K incandescent.
constexpr region REGIONS[] = {{9677, 5642, 4}, {8213, 6479, 4}, {7744, 8911, 2}, {5319, 10534, 2}};
constexpr W SPREAD = 8;   // per cent around the grey: sensor spread and mixed light

// {first entry, count} by white-balance mode.
constexpr UB RANGES[AWB_MODES][2] = {{0, 12}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 1}, {0, 1},
                                     {0, 4},  {1, 1}, {2, 1}, {2, 1}, {2, 1}, {3, 1}, {0, 2}, {0, 0}};
constexpr UW PRESETS[AWB_PRESETS][2] = {{9677, 5642}, {5319, 10534}, {7744, 8911}, {8213, 6479}, {9677, 5642},
                                        {10440, 5284}, {6800, 5650},  {6800, 5650}, {6800, 5650}, {10685, 6042},
                                        {6807, 7331}, {6807, 7331},  {6807, 7331}, {7200, 5240}, {9677, 5642},
                                        {9677, 5642}, {9677, 5642},  {9677, 5642}, {9677, 5642}, {9677, 5642}};

}  // namespace

extern "C" void awb_tuning_ov4689(UB param[AWB_PARAM_SIZE], UB ctrl[AWB_CTRL_SIZE])
{
    memset(param, 0, AWB_PARAM_SIZE);
    memset(ctrl, 0, AWB_CTRL_SIZE);
    wr_le32(param, UW(sizeof REGIONS / sizeof REGIONS[0]));
    for (UW i = 0; i < sizeof REGIONS / sizeof REGIONS[0]; i++) {
        UB *e = param + AWB_P_WHITE + 52 * i;
        const region &r = REGIONS[i];
        const W dx = r.x * SPREAD / 100, dy = r.y * SPREAD / 100;
        const W v[13] = {r.x - dx, r.x + dx, r.y - dy, r.y + dy, 0, -65536, 0, 65536, 0, -65536, 0, 65536, r.weight};
        for (UW k = 0; k < 13; k++) wr_le32(e + 4 * k, UW(v[k]));
    }
    for (UW y = 0; y < 64; y++) param[AWB_P_LUMA_W + y] = (y >= 2 && y <= 61) ? 1 : 0;
    memcpy(param + AWB_P_RANGES, RANGES, sizeof RANGES);
    for (UW i = 0; i < AWB_PRESETS; i++) {
        UB *p = param + AWB_P_PRESETS + 18 * i;
        wr_le32(p, PRESETS[i][0]), wr_le32(p + 4, AAA_GAIN_ONE), wr_le32(p + 8, PRESETS[i][1]);
        for (UW k = 0; k < 3; k++) wr_le16(p + 12 + 2 * k, UH(AAA_GAIN_ONE));
    }
    wr_le16(param + AWB_P_TILE_COUNT, 24 * 16);
    memset(param + AWB_P_TILE_W, 1, AWB_TILE_TABLES * AAA_AWB_TILES_MAX);
    ctrl[AWB_C_METHOD] = AWB_METHOD_WHITE;
    ctrl[AWB_C_SPEED] = AWB_SPEED_ADAPTIVE;
    ctrl[AWB_C_VIDEO_SKIP] = 1;
    ctrl[AWB_C_STILL_SKIP] = 1;
    ctrl[AWB_C_TILE_TABLE] = 1;
    ctrl[AWB_C_PP_FALLBACK] = 1;
    ctrl[AWB_C_VS_FALLBACK] = 1;
    wr_le32(ctrl + AWB_C_BLEND, 96);
}
