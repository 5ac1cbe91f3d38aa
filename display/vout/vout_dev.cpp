// The vout device registry and the LCD panel timing routine (see vout_dev.h).
#include "vout/vout_dev.h"

#include <string.h>

#include <display/display.h>

#include "core/print.h"
#include "vout/vout_digital.h"
#include "vout/vout_hw.h"

namespace {

// Each channel's record is held here by value. A slot of zeros is an empty one, and callers
// recognise it by its null operation pointers.
struct dev_table {
    UW header;
    vout_dev slot[VOUT_DEV_CHANNELS];
};
dev_table table;

// Null means a channel out of range. An empty slot still yields a pointer, so the wrappers also
// test the single operation before calling it.
const vout_dev_ops *ops_of(int ch) { return ch >= 0 && ch < VOUT_DEV_CHANNELS ? &table.slot[ch].ops : nullptr; }
// Does no range check, so ch must have passed ops_of or an explicit test first.
vout_dev *dev_of(int ch) { return &table.slot[ch]; }

// Timing record words.
enum : unsigned {
    T_FORMAT = 0, T_VIDEO_PATH = 1, T_HPOL = 2, T_VPOL = 3, T_HTOTAL = 4, T_VTOTAL0 = 5, T_VTOTAL1 = 6, T_HSYNC0 = 7,
    T_HSYNC1 = 8, T_SCAN = 26, T_FORMAT_PARAM = 27, T_CLOCK_KIND = 28, T_OUTPUT_MODE = 29, T_BITS21 = 30, T_BITS24 = 31,
    T_BIT6 = 32, T_CLOCK = 33, T_BG = 25,
};
constexpr W SCAN_PROGRESSIVE = 2;

// packed holds the same three bytes as the fields: 0x515AF0 is 0x51, 0x5A, 0xF0, that is 81, 90,
// 240. Keep both in step when adding a row, since packed is what gets matched and the fields are
// what gets sent.
struct bg_colour {
    UW packed;
    UB y, cb, cr;
};
constexpr bg_colour backgrounds[] = {
    {0x29F06E, 41, 240, 110}, {0x515AF0, 81, 90, 240},  {0x6ACADE, 106, 202, 222}, {0x913622, 145, 54, 34},
    {0xAAA610, 170, 166, 16}, {0xD21092, 210, 16, 146}, {0xEB8080, 235, 128, 128},
};

}  // namespace

// Copies the record, so the caller's own may go away afterwards. A second call for a channel
// replaces its device.
extern "C" int vout_dev_register(int ch, const vout_dev *dev)
{
    if (!dev || ch < 0 || ch >= VOUT_DEV_CHANNELS) return -1;
    memset(dev_of(ch), 0, sizeof(vout_dev));
    *dev_of(ch) = *dev;
    return 0;
}

extern "C" int vout_dev_clear(int ch)
{
    if (ch < 0 || ch >= VOUT_DEV_CHANNELS) return -1;
    memset(dev_of(ch), 0, sizeof(vout_dev));
    return 0;
}

// The pointer leads into the table, so what it shows changes with the next register or clear of
// that channel.
extern "C" const vout_dev *vout_dev_get(int ch) { return ops_of(ch) ? dev_of(ch) : nullptr; }

// The wrappers: the operation of the channel's slot, or -1 (no message) when there is none.
#define VOUT_DEV_CALL(op, ...)                   \
    const vout_dev_ops *o = ops_of(ch);          \
    if (!o || !o->op) return -1;                 \
    o->op(dev_of(ch), ##__VA_ARGS__);            \
    return 0
// Hands back the operation's own result, while VOUT_DEV_CALL drops it and reports 0 once the
// operation has run.
#define VOUT_DEV_RESULT(op, absent, ...)         \
    const vout_dev_ops *o = ops_of(ch);          \
    if (!o || !o->op) return absent;             \
    return o->op(dev_of(ch), ##__VA_ARGS__)

extern "C" int vout_dev_spare(int ch, int a, int b) { VOUT_DEV_RESULT(spare, -1, a, b); }
extern "C" int vout_dev_config(int ch, int mode, int aspect) { VOUT_DEV_RESULT(config, -1, mode, aspect); }
extern "C" int vout_dev_set_brightness(int ch, int value) { VOUT_DEV_CALL(brightness, value); }
extern "C" int vout_dev_set_contrast(int ch, int value) { VOUT_DEV_CALL(contrast, value); }
extern "C" int vout_dev_set_colour(int ch, int value) { VOUT_DEV_CALL(colour, value); }
extern "C" int vout_dev_stop(int ch) { VOUT_DEV_CALL(stop); }
extern "C" int vout_dev_set_flip(int ch, int value) { VOUT_DEV_CALL(flip, value); }
extern "C" int vout_dev_spare8(int ch, int value) { VOUT_DEV_CALL(spare8, value); }
extern "C" int vout_dev_spare9(int ch, int value) { VOUT_DEV_CALL(spare9, value); }
extern "C" int vout_dev_op10(int ch, void *rec) { VOUT_DEV_CALL(op10, rec); }
extern "C" int vout_dev_op11(int ch, void *rec) { VOUT_DEV_RESULT(op11, 255, rec); }

extern "C" int vout_dev_set_mode(int ch, int mode, int aspect)
{
    const vout_dev_ops *o = ops_of(ch);
    if (!o || !o->set_mode) return -1;
    return o->set_mode(ch, mode, aspect);   // the channel, not the record
}

extern "C" int vout_register_lcd(void)
{
    table.header = 0;
    gpg96244qs1_register();
    return 0;
}

extern "C" int vout_lcd_apply_timing(int ch, const W *m)
{
    if (!m) return -1;
    const UW clock = UW(m[T_CLOCK]);
    vout_hw_set_sync_polarity(ch, VOUT_PATH_DIGITAL, UW(m[T_HPOL]) & 0xff, UW(m[T_VPOL]) & 0xff);
    if (m[T_VIDEO_PATH] == 0) {
        if (m[T_FORMAT] == 0) vout_digital_set_lcd_rgb(ch, m[T_SCAN], m[T_FORMAT_PARAM], clock);
        else if (m[T_FORMAT] == 1) vout_digital_set_lcd_ycc(ch, m[T_SCAN], clock);
        else vout_digital_set_lcd_rgb_alt(ch, m[T_SCAN], m[T_FORMAT_PARAM], clock);
        // Has to follow the set-up call, which writes the output mode field too; the record's
        // value must be the last one in.
        vout_hw_set_digital_mode(ch, UW(m[T_CLOCK_KIND]) & 0xff, UW(m[T_OUTPUT_MODE]) & 0xff, UW(m[T_BITS21]) & 0xff,
                                 UW(m[T_BITS24]) & 0xff, UW(m[T_BIT6]));
    } else if (m[T_SCAN] == 0 || m[T_SCAN] == 1) {
        // Scan 0 takes mode 5 and scan 1 mode 6; a non-zero T_FORMAT selects their BT.656
        // variants. The totals, syncs and windows of that row are then replaced by the record's in
        // the calls below.
        vout_digital_set_mode(ch, m[T_SCAN] == 0 ? 5 : 6, 0, m[T_FORMAT], VOUT_PATH_DIGITAL);
    } else {
        log_printf("The format %d is not supported", int(m[T_SCAN]));
        return -1;
    }
    vout_hw_set_frame_size(ch, UW(m[T_HTOTAL]), UW(m[T_VTOTAL0]), UW(m[T_VTOTAL1]));
    vout_hw_set_hsync(ch, VOUT_PATH_DIGITAL, UW(m[T_HSYNC0]), UW(m[T_HSYNC1]));
    const bool progressive = m[T_SCAN] == SCAN_PROGRESSIVE;
    // The record interleaves the fields: words 9, 11, 13, 15 serve field 0 and 10, 12, 14, 16
    // field 1. Words 9 and 13 travel together because vout_hw_set_vsync packs its first two values
    // into one register.
    vout_hw_set_vsync(ch, VOUT_PATH_DIGITAL, 0, UW(m[9]), UW(m[13]), UW(m[11]), UW(m[15]));
    if (!progressive) vout_hw_set_vsync(ch, VOUT_PATH_DIGITAL, 1, UW(m[10]), UW(m[14]), UW(m[12]), UW(m[16]));
    vout_hw_set_active_win(ch, UW(m[17]), UW(m[19]), UW(m[21]), UW(m[23]));
    if (!progressive) vout_hw_set_active_win_field1(ch, UW(m[18]), UW(m[20]), UW(m[22]), UW(m[24]));
    // Black in YCbCr, kept when T_BG matches no row.
    bg_colour bg = {0, 16, 128, 128};
    for (const bg_colour &c : backgrounds)
        if (c.packed == UW(m[T_BG])) bg = c;
    vout_hw_set_bg_color(ch, bg.y, bg.cb, bg.cr);
    return 0;
}
