// The JPEG bit-rate control (see app3/app_jpgbrc.h). The records of the two queries and the step
// from busyness to quality are the recorder's (recorder/still_jpeg.h), whose own default control
// reads the same services; the application's differs in its curves per mode, its defaults and
// its messages.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <recorder/still_jpeg.h>

#include "app3/app_image.h"
#include "app3/app_jpgbrc.h"

namespace {

constexpr UB q_table[APP_JPGBRC_STEPS] = {50, 60, 65, 70, 75, 80, 85, 90, 93, 96, 98, 100};
constexpr UH size_table[APP_JPGBRC_STEPS] = {481, 553, 610, 666, 737, 850, 1024, 1321, 1618, 2294, 3021, 4690};
constexpr UW DFLT_WIDTH = 448, DFLT_HEIGHT = 816, DFLT_AVERAGE = 500;

// The curve of each still-processing mode: busyness d0 .. d1 against divisor s0 .. s1.
constexpr jpgbrc_pairs curves[3] = {
    {.d0 = 3713, .d1 = 15506, .s0 = 4185, .s1 = 8509},
    {.d0 = 366, .d1 = 4234, .s0 = 9423, .s1 = 13590},
    {.d0 = 421, .d1 = 4124, .s0 = 4071, .s1 = 7382},
};
static_assert(APP_JPGBRC_STEPS == JPGBRC_ROWS, "the application's table has the recorder's rows");

UB lib_q[APP_JPGBRC_STEPS];
UH lib_size[APP_JPGBRC_STEPS];
jpgbrc_tile_stat tiles;

}  // namespace

extern "C" UW app_jpgbrc_busyness(void)
{
    jpgbrc_active_size act = {};
    VQP_sensor_img_cmd(SIMG_CMD_ACTIVE_SIZE, 0, UW(uintptr_t(&act)));
    UW w = act.width, h = act.height;
    if (w == 0 || h == 0) {
        log_printf_color(COLOR_BLUE, "JPGBRC: The active width %u or height %u is zero!!!", unsigned(w), unsigned(h));
        w = DFLT_WIDTH, h = DFLT_HEIGHT;
    }
    memset(&tiles, 0, sizeof tiles);
    app_img_cmd_10b4(UW(uintptr_t(&tiles)));   // the image library's wrapper: the record in p1
    UW avg = DFLT_AVERAGE;
    if (tiles.tile_num == 0) {
        log_printf_color(COLOR_BLUE, "JPGBRC: The tiles number %u is zero!!!", unsigned(tiles.tile_num));
    } else {
        const UW n = tiles.tile_num < JPGBRC_MAX_TILES ? tiles.tile_num : JPGBRC_MAX_TILES;   // what the record holds
        UW sum = 0;
        for (UW i = 0; i < n; i++) sum += tiles.activity[i];
        avg = sum / n;
    }
    return ((avg * 1024u) / w * 1024u) / h;
}

extern "C" UB app_jpgbrc_quality_of_size(UH s)
{
    // At busyness d0 the divisor is s0, so a target of s * s0 / 1024 asks for relative size s.
    const jpgbrc_pairs unit = {.d0 = 0, .d1 = 1, .s0 = 1024, .s1 = 1024};
    return jpgbrc_pick_quality(0, JPGBRC_ROWS, q_table, size_table, s, &unit);
}

extern "C" int app_photo_jpgbrc_quality(UW target, UW mode, UB *quality, UW *table_len, const UB **table)
{
    memcpy(lib_q, q_table, sizeof lib_q);
    memcpy(lib_size, size_table, sizeof lib_size);
    log_printf_color(COLOR_RED, "JPGBRC: No fv2 curve fitting this sensor!!!");
    const UW x = app_jpgbrc_busyness();
    if (mode > 2) log_printf("JPGBRC: Unknown still_proc_mode %d", int(mode));
    const UB q = jpgbrc_pick_quality(x, JPGBRC_ROWS, lib_q, lib_size, target, &curves[mode <= 2 ? mode : 2]);
    if (quality) *quality = q;
    if (table) *table = lib_q;
    if (table_len) *table_len = APP_JPGBRC_STEPS;
    return 0;
}
