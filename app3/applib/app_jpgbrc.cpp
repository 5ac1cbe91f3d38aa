// The JPEG bit-rate control (see app3/app_jpgbrc.h).
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/app_image.h"
#include "app3/app_jpgbrc.h"

namespace {

constexpr UW SIMG_ACTIVE_SIZE = 0xb600104bu;   // p2 out: {uint16 width, uint16 height}
constexpr UB q_table[APP_JPGBRC_STEPS] = {50, 60, 65, 70, 75, 80, 85, 90, 93, 96, 98, 100};
constexpr UH size_table[APP_JPGBRC_STEPS] = {481, 553, 610, 666, 737, 850, 1024, 1321, 1618, 2294, 3021, 4690};

struct curve {
    UH x0, x1, y0, y1;
};
constexpr curve curves[3] = {{3713, 15506, 4185, 8509}, {366, 4234, 9423, 13590}, {421, 4124, 4071, 7382}};

UB lib_q[APP_JPGBRC_STEPS];
UH lib_size[APP_JPGBRC_STEPS];

UH curve_y(const curve &c, UW x)
{
    const UW d = UW(c.x1 - c.x0), e = UW(c.y1 - c.y0);
    if (c.x0 < x) return UH(c.y0 + ((x - c.x0) * e + d / 2) / d);
    return UH(c.y0 - ((c.x0 - x) * e + d / 2) / d);
}

}  // namespace

extern "C" UW app_jpgbrc_busyness(void)
{
    struct {
        UH w, h;
    } act = {0, 0};
    VQP_sensor_img_cmd(SIMG_ACTIVE_SIZE, 0, UW(uintptr_t(&act)));
    UW w = act.w, h = act.h;
    if (w == 0 || h == 0) {
        log_printf_color(COLOR_BLUE, "JPGBRC: The active width %u or height %u is zero!!!", unsigned(w), unsigned(h));
        w = 448, h = 816;
    }
    app_img_tile_rec t{};
    app_img_cmd_10b4(UW(uintptr_t(&t)));
    const UW count = t.count > APP_IMG_TILES ? APP_IMG_TILES : t.count;   // no more than the record holds
    UW avg = 500;
    if (count == 0) {
        log_printf_color(COLOR_BLUE, "JPGBRC: The tiles number %u is zero!!!", unsigned(t.count));
    } else {
        UW sum = 0;
        for (UW i = 0; i < count; i++) sum += t.tile[i];
        avg = sum / count;
    }
    return ((avg * 1024u) / w * 1024u) / h;
}

extern "C" UB app_jpgbrc_quality_of_size(UH s)
{
    UW i = 0;
    while (i < APP_JPGBRC_STEPS && size_table[i] < s) i++;
    if (i == APP_JPGBRC_STEPS) return q_table[APP_JPGBRC_STEPS - 1];
    if (i == 0) return q_table[0];
    const UW ds = UW(size_table[i] - size_table[i - 1]), dq = UW(q_table[i] - q_table[i - 1]);
    return UB(q_table[i] - ((size_table[i] - s) * dq + ds / 2) / ds);
}

extern "C" int app_photo_jpgbrc_quality(UW target, UW mode, UB *quality, UW *table_len, const UB **table)
{
    memcpy(lib_q, q_table, sizeof lib_q);
    memcpy(lib_size, size_table, sizeof lib_size);
    log_printf_color(COLOR_RED, "JPGBRC: No fv2 curve fitting this sensor!!!");
    const UW x = app_jpgbrc_busyness();
    if (mode > 2) log_printf("JPGBRC: Unknown still_proc_mode %d", int(mode));
    const curve &c = curves[mode <= 2 ? mode : 2];
    const UW y = curve_y(c, x);
    const UH s = UH(y ? (target * 1024u) / y : 0xffffu);
    if (quality) *quality = app_jpgbrc_quality_of_size(s);
    if (table) *table = lib_q;
    if (table_len) *table_len = APP_JPGBRC_STEPS;
    return 0;
}
