// The playback information labels (see cardv/pb_label.h).
#include <string.h>

#include <core/print.h>

#include "cardv/pb_label.h"

namespace {

constexpr UW ANY = 0;
struct size_label {
    UW width, height, string;   // height ANY: every height not listed before
};
constexpr size_label sizes[] = {
    {320, ANY, 409},  {432, ANY, 410},  {480, ANY, 411},  {640, ANY, 412},   {848, 576, 414},  {848, ANY, 413},
    {960, 540, 415},  {1280, ANY, 398}, {1440, ANY, 400}, {1600, 900, 401},  {1920, 540, 403}, {1920, ANY, 402},
    {2304, ANY, 404}, {2560, 720, 408}, {2560, 1080, 405}, {2560, ANY, 406},
};

// "E": 94 for type 2 at 16:9, else nothing.
UW e_label(UW aspect, UW type) { return type == 2 && aspect == PB_ASPECT_16_9 ? 94 : 0; }

constexpr int STYLE_DASH = 1, STYLE_UNDERSCORE = 2;
constexpr int FIRST_BACK = 22, FIRST_LEN = 3, SECOND_BACK = 4, SECOND_LEN = 4, TAIL_BACK = 13;

}  // namespace

extern "C" UW pb_label_size(UW width, UW height)
{
    for (const size_label &s : sizes)
        if (s.width == width && (s.height == ANY || s.height == height)) return s.string;
    return 0;
}

extern "C" UW pb_label_mode(UW aspect, UW type, UW rate)
{
    const bool wide = aspect == PB_ASPECT_16_9 || aspect == PB_ASPECT_1509;
    switch (rate) {
    case 0: case 3: case 59: case 60:
        if (type != 1) return e_label(aspect, type);
        return aspect == PB_ASPECT_16_9 ? 95 : aspect == PB_ASPECT_4_3 ? 112 : 0;
    case 1: case 29: case 30:
        if (type != 1) return e_label(aspect, type);
        return aspect == PB_ASPECT_4_3 ? 111 : wide ? 89 : 0;
    case 25:
        if (type != 1) return type == 2 && aspect == PB_ASPECT_16_9 ? 92 : 0;
        return aspect == PB_ASPECT_4_3 ? 110 : wide ? 88 : 0;
    case 40: return 90;
    case 45: return 91;
    case 50:
        if (type != 1) return type == 2 && aspect == PB_ASPECT_16_9 ? 92 : 0;
        return aspect == PB_ASPECT_16_9 ? 93 : 0;
    case 100: return aspect == PB_ASPECT_4_3 ? 108 : 84;
    case 120: return aspect == PB_ASPECT_4_3 ? 109 : 85;
    case 200: return 86;
    case 240: return 87;
    default: return 0;
    }
}

extern "C" int pb_label_name(UH *out, const char *path, UW style)
{
    if (!out || !path) return -1;
    const char *dot = strrchr(path, '.');
    if (!dot) return -1;
    const size_t at = static_cast<size_t>(dot - path);
    char label[PB_LABEL_MAX + 1];
    size_t len;
    if (style == STYLE_DASH || style == STYLE_UNDERSCORE) {
        if (at < FIRST_BACK) return -1;   // the offsets would fall before the path
        memcpy(label, path + at - FIRST_BACK, FIRST_LEN);
        label[FIRST_LEN] = style == STYLE_DASH ? '-' : '_';
        memcpy(label + FIRST_LEN + 1, path + at - SECOND_BACK, SECOND_LEN);
        len = FIRST_LEN + 1 + SECOND_LEN;
    } else {
        if (at < TAIL_BACK) return -1;
        len = strlen(path + at - TAIL_BACK);
        if (len > PB_LABEL_MAX) {
            log_printf_color(1, "ERROR! len = %d", static_cast<int>(len));
            return -1;
        }
        memcpy(label, path + at - TAIL_BACK, len);
    }
    for (size_t i = 0; i < len; i++) out[i] = static_cast<UB>(label[i]);
    out[len] = 0;
    return 0;
}
