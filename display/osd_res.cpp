// The board's OSD resources. The palette is 3-3-2 RGB (index 0 is the transparent colour key),
// stored as R, G, B; the alpha table makes index 0 transparent and every other index opaque.

#include "display/display.h"

namespace {

struct clut_tables {
    uint8_t rgb[256 * 3];
    uint8_t alpha[256];
};

constexpr clut_tables make_tables()
{
    clut_tables t{};
    for (int i = 0; i < 256; i++) {
        const int r = ((i >> 5) & 7) * 255 / 7;
        const int g = ((i >> 2) & 7) * 255 / 7;
        const int b = (i & 3) * 255 / 3;
        t.rgb[i * 3 + 0] = static_cast<uint8_t>(r);
        t.rgb[i * 3 + 1] = static_cast<uint8_t>(g);
        t.rgb[i * 3 + 2] = static_cast<uint8_t>(b);
        t.alpha[i] = i == 0 ? 0 : 15;
    }
    return t;
}

constexpr clut_tables tables = make_tables();

}  // namespace

extern "C" const osd_res_table_t osd_res_table = {
    {"8bit", {}},
    {"default", {}},
    tables.rgb,
    tables.alpha,
    {128, 128, 128, 128},
    {0, 0, 320, 240},
    {36, 24, 648, 432},   // the TV's title-safe area of a 720 x 480 frame
    {0, 0, 720, 480},
};
