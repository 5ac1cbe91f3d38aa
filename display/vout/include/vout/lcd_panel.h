// The LCD panel registry (the built-in panel's description for the application: its size, default
// picture settings and hooks) and the per-channel LCD picture settings, which reach the panel
// through the vout device registry.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LCD_PANELS 2
#define LCD_PANEL_NAME 32

typedef struct lcd_panel {
    char name[LCD_PANEL_NAME];
    UH flags;   // bits 0-3, read by the application library
    UH vout_mode;
    UH width, height;
    UB brightness, contrast, colour, on_delay_ms;
    int (*init)(void);
    int (*mode_id)(void);
    int (*aspect)(void);
    int (*select_variant)(int variant);
    int (*value)(void);
    const void *(*gamma)(void);
    const void *(*csc)(void);
} lcd_panel;
#ifdef __cplusplus
static_assert(sizeof(lcd_panel) == 72, "an LCD panel record is 72 bytes");
#endif

int lcd_panel_clear(int n);
int lcd_panel_register(int n, const lcd_panel *rec);
// Clears the table, registers the built-in GPG96244QS1 description as entry n and says so.
int lcd_panel_select(int n);
int lcd_panel_init(int n);
int lcd_panel_call_hook1(int n);   // the mode id
int lcd_panel_call_hook2(int n);   // the aspect word
int lcd_panel_select_variant(int n, int variant);
int lcd_panel_value_hook(int n);
const void *lcd_panel_get_gamma(int n);
const void *lcd_panel_get_csc(int n);
int lcd_panel_has_flag0(int n);
int lcd_panel_has_flag1(int n);
int lcd_panel_has_flag2(int n);
int lcd_panel_has_flag3(int n);
int lcd_panel_get_mode(int n);
int lcd_panel_get_size(int n, UH *width, UH *height);
int lcd_panel_get_brightness(int n);
int lcd_panel_get_contrast(int n);
int lcd_panel_get_colour(int n);
int lcd_panel_get_on_delay(int n);

// The application library's display services the settings ask (its display channels 1 and 2):
// the device of a channel (0 LCD, 1 TV, 2 HDMI, 3 digital, 255 none) and the video system type
// (1 PAL). Registered by the application library; without them no channel has the LCD and the
// system type is 0.
typedef struct lcd_app_services {
    int (*chan_device)(int app_channel);
    int (*system_type)(void);
} lcd_app_services;
void lcd_set_app_services(const lcd_app_services *s);

// Picture settings by index 0 (application channel 2, the LCD side, display channel 0) or 1
// (application channel 1, display channel 1); a value of -1 keeps the stored one.
int lcd_set_flip(int ch, int value);
int lcd_get_flip(int ch);
int lcd_set_brightness(int ch, int value);
int lcd_set_backlight(int ch, int on);
int lcd_set_contrast(int ch, int value);
int lcd_set_color(int ch, int value);
int lcd_apply_settings(int ch);
// The stored settings: backlight, flip, brightness, contrast, colour.
const UB *lcd_settings(int ch);

#ifdef __cplusplus
}
#endif
