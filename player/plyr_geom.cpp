// Picture geometry of the players: combining rotations and fitting a picture's aspect ratio into
// a window.
#include "player/plyr_api.h"

namespace {

// Row: the code of a, column: the code of b.
constexpr UB rotation_sum[4][4] = {
    {0, 1, 2, 3},
    {1, 3, 0, 2},
    {2, 0, 3, 1},
    {3, 2, 1, 0},
};

// Aspect codes with a fixed ratio (height over width, 16.16).
struct aspect_ratio { UH code; UW ratio; };
constexpr aspect_ratio aspect_table[] = {
    {0x0101, 0x10000}, {0x0203, 0x18000}, {0x0302, 43690}, {0x0304, 87381},
    {0x0403, 0xc000}, {0x0910, 116508}, {0x1009, 0x9000},
};
// The codes a picture's ratio is taken from (the others come from its size).
constexpr UH picture_codes[] = {0x0101, 0x0304, 0x0403, 0x0910, 0x1009};

bool table_ratio(UH code, UW *ratio)
{
    for (const aspect_ratio &a : aspect_table)
        if (a.code == code) {
            *ratio = a.ratio;
            return true;
        }
    return false;
}

bool is_picture_code(UH code)
{
    for (UH c : picture_codes)
        if (c == code) return true;
    return false;
}

// The code of the same shape turned by 90 degrees.
UH turned(UH code)
{
    switch (code) {
    case 0x0304: return 0x0403;
    case 0x0403: return 0x0304;
    case 0x0910: return 0x1009;
    case 0x1009: return 0x0910;
    default: return code;
    }
}

UW size_ratio(UW num, UW den) { return den == 0 ? 0 : UW((uint64_t(num) << 16) / den); }

UH round_even(UW v) { return UH((v + 1) & ~1u); }

}  // namespace

UW plyr_combine_rotation(UW a, UW b)
{
    const UW ra = ((a >> PLYR_ROT_SHIFT) & 0xff) & 3;
    const UW rb = ((b >> PLYR_ROT_SHIFT) & 0xff) & 3;
    return rotation_sum[ra][rb];
}

int plyr_fit_aspect(plyr_aspect_fit *rec, UW rotation)
{
    const bool turn = rotation == 0x1000 || rotation == 0x2000;
    UW p = 0;
    if (is_picture_code(rec->pic_aspect))
        table_ratio(turn ? turned(rec->pic_aspect) : rec->pic_aspect, &p);
    else if (rec->pic_w != 0)
        p = turn ? size_ratio(rec->pic_w, rec->pic_h) : size_ratio(rec->pic_h, rec->pic_w);

    UW w = 0;
    if (rec->win_aspect == 0)
        w = p;
    else if (!table_ratio(rec->win_aspect, &w))
        w = size_ratio(rec->win_h, rec->win_w);
    if (rec->pic_aspect == 0)
        p = w;

    UW ow = rec->win_w, oh = rec->win_h, x = 0, y = 0;
    if (p < w) {
        oh = UW(double(rec->win_h) * double(p) / double(w));
        y = (rec->win_h - oh) / 2;
    } else if (p > w) {
        ow = UW(double(rec->win_w) * double(w) / double(p));
        x = (rec->win_w - ow) / 2;
    }
    rec->out_w = round_even(ow);
    rec->out_h = round_even(oh);
    rec->x = UH(x);
    rec->y = UH(y);
    return 0;
}
