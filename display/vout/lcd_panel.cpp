// The LCD panel registry and the LCD picture settings (see lcd_panel.h).
#include "vout/lcd_panel.h"

#include <string.h>

#include <display/display.h>
#include <system/cmdline.h>

#include "core/print.h"
#include "vout/vout_dev.h"

namespace {

// Keeps a table of panel records with optional hooks, and a separate pair of per-channel picture
// settings that are pushed to the video output device. lcd_panel_select empties the table and
// registers the built-in record, after which the getters and hook wrappers look a slot up by
// number. The setters store a value first and then send the stored one, so lcd_apply_settings can
// send the whole set again later. The application's services supply the TV system and tell which
// channels drive an LCD.
lcd_panel panels[LCD_PANELS];
lcd_app_services app;

constexpr int DEV_LCD = 0, DEV_NONE = 255;
constexpr int SYSTEM_PAL = 1;

// Bounds check shared by the registry functions: a slot number outside 0 to LCD_PANELS - 1 gives
// null, which callers turn into their own failure value.
lcd_panel *panel_of(int n) { return n >= 0 && n < LCD_PANELS ? &panels[n] : nullptr; }

// The built-in GPG96244QS1 description.
int variant = 2;

int builtin_init(void)
{
    vout_register_lcd();
    // "lcd=320x240" and "lcd=360x240" would choose the narrower variants; the panel keeps its
    // 960 x 240 variant whatever the command line says.
    (void)cmdline_exists("lcd", "320x240");
    (void)cmdline_exists("lcd", "360x240");
    variant = 2;
    return 0;
}

// Asks for the TV system on each call, so a changed setting shows at the next call. Without the
// service the NTSC row is used. With variant 2 the result is 41 for PAL and 34 otherwise.
int builtin_mode_id(void)
{
    static constexpr int pal[3] = {39, 37, 41}, ntsc[3] = {38, 36, 34};
    const bool is_pal = app.system_type && app.system_type() == SYSTEM_PAL;
    return (is_pal ? pal : ntsc)[variant >= 0 && variant < 3 ? variant : 2];
}

int builtin_aspect(void) { return 0x1009; }
int builtin_select_variant(int) { variant = 2; return 0; }
int builtin_value(void) { return 4; }

// The panel's tables for the display commands that load them: a straight gamma ramp, and the
// BT.601 conversion (limited-range YCbCr to RGB) with 8-bit limited clamps as its nine words.
UB gamma_table[256];
// Refills and returns the one static table, so the pointer stays valid after the call and every
// caller shares the same 256 bytes.
const void *builtin_gamma(void)
{
    for (int i = 0; i < 256; i++) gamma_table[i] = UB(i);
    return gamma_table;
}
constexpr UW csc_table[9] = {0x1e6f04a8, 0x04a81cbf, 0x1fff0812, 0x1ffe04a8, 0x00880662, 0x7f217eeb,
                             0x00eb0010, 0x00f00010, 0x00f00010};
const void *builtin_csc(void) { return csc_table; }

lcd_panel builtin()
{
    lcd_panel p;
    memset(&p, 0, sizeof p);
    // The record was zeroed above and the copy stops one byte short, so the name stays terminated.
    strncpy(p.name, "gpg96244qs1", sizeof p.name - 1);
    p.flags = 0x0d;   // bits 0, 2 and 3
    p.vout_mode = 0;
    p.width = 960;
    p.height = 240;
    p.brightness = 65;
    p.contrast = 65;
    p.colour = 125;
    p.on_delay_ms = 100;
    p.init = builtin_init;
    p.mode_id = builtin_mode_id;
    p.aspect = builtin_aspect;
    p.select_variant = builtin_select_variant;
    p.value = builtin_value;
    p.gamma = builtin_gamma;
    p.csc = builtin_csc;
    return p;
}

// The LCD settings: backlight, flip, brightness, contrast, colour.
enum : unsigned { S_BACKLIGHT, S_FLIP, S_BRIGHTNESS, S_CONTRAST, S_COLOUR };
// One row per channel, in the order of the S_ enum. Backlight starts at 0, so brightness goes out
// as 0 until lcd_set_backlight turns it on.
UB settings[2][5] = {{0, 0, 65, 65, 125}, {0, 0, 65, 65, 125}};

bool valid(int ch) { return ch == 0 || ch == 1; }
// The application numbers the channels differently: channel 1 stays 1 and channel 0 becomes 2.
// Only the LCD query uses this number; the device calls and the settings rows take the plain
// channel.
int app_channel(int ch) { return ch == 1 ? 1 : 2; }
bool is_lcd(int ch) { return app.chan_device && app.chan_device(app_channel(ch)) == DEV_LCD; }
// A value of -1 means "leave as is", so a setter called with -1 just sends the stored value again.
void keep(int ch, unsigned field, int value)
{
    if (value != -1) settings[ch][field] = UB(value);
}
// The level is sent as 0 while the backlight is off, but the stored brightness is untouched: with
// 65 stored, off sends 0 and on sends 65 again.
int apply_brightness(int ch)
{
    return vout_dev_set_brightness(ch, settings[ch][S_BACKLIGHT] ? settings[ch][S_BRIGHTNESS] : 0);
}

}  // namespace

// Null resets the services to empty, after which no channel counts as an LCD.
extern "C" void lcd_set_app_services(const lcd_app_services *s) { app = s ? *s : lcd_app_services{}; }

extern "C" int lcd_panel_clear(int n)
{
    lcd_panel *p = panel_of(n);
    if (!p) return -1;
    memset(p, 0, sizeof *p);
    return 0;
}

extern "C" int lcd_panel_register(int n, const lcd_panel *rec)
{
    lcd_panel *p = panel_of(n);
    if (!p || !rec) return -1;
    *p = *rec;
    return 0;
}

extern "C" int lcd_panel_select(int n)
{
    // Every slot is emptied, not just slot n, so panels registered earlier are gone even when n is
    // out of range and the call returns -1.
    memset(panels, 0, sizeof panels);
    log_printf("LCD panel selected: gpg96244");
    const lcd_panel b = builtin();
    const int rv = lcd_panel_register(n, &b);
    log_printf("Registered LCD[%d] %s", n, b.name);
    return rv;
}

// Forms a whole function body and relies on the enclosing parameter being called n. A bad slot and
// an unset hook both return the absent value.
#define LCD_PANEL_HOOK(hook, absent, ...)           \
    const lcd_panel *p = panel_of(n);               \
    if (!p || !p->hook) return absent;              \
    return p->hook(__VA_ARGS__)

extern "C" int lcd_panel_init(int n) { LCD_PANEL_HOOK(init, -1); }
extern "C" int lcd_panel_call_hook1(int n) { LCD_PANEL_HOOK(mode_id, -1); }
extern "C" int lcd_panel_call_hook2(int n) { LCD_PANEL_HOOK(aspect, -1); }
extern "C" int lcd_panel_select_variant(int n, int v) { LCD_PANEL_HOOK(select_variant, -1, v); }
extern "C" int lcd_panel_value_hook(int n) { LCD_PANEL_HOOK(value, -1); }
extern "C" const void *lcd_panel_get_gamma(int n) { LCD_PANEL_HOOK(gamma, nullptr); }
extern "C" const void *lcd_panel_get_csc(int n) { LCD_PANEL_HOOK(csc, nullptr); }

// An out-of-range slot reads as 0 here, not -1. For the built-in flags 0x0d, bits 0, 2 and 3 give
// 1 and bit 1 gives 0.
static int flag(int n, unsigned bit)
{
    const lcd_panel *p = panel_of(n);
    return p ? (p->flags >> bit) & 1 : 0;
}
extern "C" int lcd_panel_has_flag0(int n) { return flag(n, 0); }
extern "C" int lcd_panel_has_flag1(int n) { return flag(n, 1); }
extern "C" int lcd_panel_has_flag2(int n) { return flag(n, 2); }
extern "C" int lcd_panel_has_flag3(int n) { return flag(n, 3); }
extern "C" int lcd_panel_get_mode(int n) { return panel_of(n) ? panel_of(n)->vout_mode : -1; }
extern "C" int lcd_panel_get_size(int n, UH *w, UH *h)
{
    const lcd_panel *p = panel_of(n);
    if (!p || !w || !h) return -1;
    *w = p->width;
    *h = p->height;
    return 0;
}
extern "C" int lcd_panel_get_brightness(int n) { return panel_of(n) ? panel_of(n)->brightness : -1; }
extern "C" int lcd_panel_get_contrast(int n) { return panel_of(n) ? panel_of(n)->contrast : -1; }
extern "C" int lcd_panel_get_colour(int n) { return panel_of(n) ? panel_of(n)->colour : -1; }
extern "C" int lcd_panel_get_on_delay(int n) { return panel_of(n) ? panel_of(n)->on_delay_ms : -1; }

extern "C" int lcd_set_flip(int ch, int value)
{
    if (!valid(ch)) return -1;
    // Stored before the LCD check, so a flip set while the channel drives another device returns
    // -1 yet is sent by a later lcd_apply_settings.
    keep(ch, S_FLIP, value);
    if (!is_lcd(ch)) return -1;
    return vout_dev_set_flip(ch, settings[ch][S_FLIP]);
}

extern "C" int lcd_get_flip(int ch) { return valid(ch) ? settings[ch][S_FLIP] : -1; }

extern "C" int lcd_set_brightness(int ch, int value)
{
    if (!valid(ch)) return -1;
    // A request for 0 is stored as 1, which leaves a device level of 0 to mean backlight off.
    keep(ch, S_BRIGHTNESS, value == 0 ? 1 : value);
    return apply_brightness(ch);
}

extern "C" int lcd_set_backlight(int ch, int on)
{
    if (!valid(ch)) return -1;
    settings[ch][S_BACKLIGHT] = on ? 1 : 0;
    return apply_brightness(ch);
}

extern "C" int lcd_set_contrast(int ch, int value)
{
    if (!valid(ch)) return -1;
    keep(ch, S_CONTRAST, value);
    return vout_dev_set_contrast(ch, settings[ch][S_CONTRAST]);
}

extern "C" int lcd_set_color(int ch, int value)
{
    if (!valid(ch)) return -1;
    keep(ch, S_COLOUR, value);
    return vout_dev_set_colour(ch, settings[ch][S_COLOUR]);
}

// Flip is sent just for an LCD channel, the rest for either channel. Results of the device calls
// are not passed on: a valid channel returns 0.
extern "C" int lcd_apply_settings(int ch)
{
    if (!valid(ch)) return -1;
    if (is_lcd(ch)) vout_dev_set_flip(ch, settings[ch][S_FLIP]);
    apply_brightness(ch);
    vout_dev_set_contrast(ch, settings[ch][S_CONTRAST]);
    vout_dev_set_colour(ch, settings[ch][S_COLOUR]);
    return 0;
}

// Points into the live row, so later setter calls show through it.
extern "C" const UB *lcd_settings(int ch) { return valid(ch) ? settings[ch] : nullptr; }
