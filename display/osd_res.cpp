// The board's OSD resources. The palette is 3-3-2 RGB (index 0 is the transparent colour key)
// stored as BT.601 Y, U, V; the blend table makes index 0 transparent and every other index opaque.

#include "display/display.h"

namespace {

constexpr uint8_t clamp8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

struct clut_tables {
    uint8_t yuv[256 * 3];
    uint8_t blend[256];
};

constexpr clut_tables make_tables()
{
    clut_tables t{};
    for (int i = 0; i < 256; i++) {
        const int r = ((i >> 5) & 7) * 255 / 7;
        const int g = ((i >> 2) & 7) * 255 / 7;
        const int b = (i & 3) * 255 / 3;
        t.yuv[i * 3 + 0] = clamp8((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
        t.yuv[i * 3 + 1] = clamp8((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
        t.yuv[i * 3 + 2] = clamp8((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
        t.blend[i] = i == 0 ? 0 : 0xff;
    }
    return t;
}

constexpr clut_tables tables = make_tables();

}  // namespace

extern "C" const osd_res_table_t osd_res_table = {
    {"8bit", {}},
    {"default", {}},
    tables.yuv,
    tables.blend,
    {128, 128, 128, 128},
    {0, 0, 320, 240},
    {36, 24, 648, 432},   // the TV's title-safe area of a 720 x 480 frame
    {0, 0, 720, 480},
};
