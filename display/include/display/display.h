// Video output set-up, as the start-up calls it, and the OSD resources the board's display set-up
// chooses from. The LCD panel, the TV encoder and the HDMI driver register themselves through the
// video-output layer, which also registers its default-image entry at start-up.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int vout_irq_init(void);
int vout_register_lcd(void);
int vout_register_tve(void);
int vout_register_hdmi(void);
void vout_boot_stub(void);

// The default (blend) image of a video output.
typedef struct disp_default_img {
    uint32_t addr;
    uint32_t addr2;
    uint16_t size[3];
    uint8_t slot;
    uint8_t enable;
} disp_default_img;
#ifdef __cplusplus
static_assert(sizeof(disp_default_img) == 16, "default-image record is 16 bytes");
#endif
// Sets the output's default image through the video-output layer's entry; with none registered
// it says so and returns -1.
int disp_vout_set_default_img(const disp_default_img *rec);
typedef int (*disp_default_img_fn)(const disp_default_img *rec);
void disp_vout_set_default_img_hook(disp_default_img_fn fn);


// The OSD resources: two resource sets (the 8-bit OSD's and the default one), each five pairs of
// resource tables (LCD, TV), the 256-entry colour table (R, G, B per entry) with its table of
// 4-bit alphas,
// the display's colour settings, and the TV output windows (inside the overscan area, or the
// full screen).
typedef struct osd_res_pair {
    const void *lcd;
    const void *tv;
} osd_res_pair;

typedef struct osd_res_set {
    const char *name;
    osd_res_pair pair[5];
} osd_res_set;

typedef struct disp_colour {
    uint8_t brightness, contrast, saturation, hue;
} disp_colour;

typedef struct disp_window {
    uint16_t x, y, width, height;
} disp_window;

typedef struct osd_res_table_t {
    osd_res_set set_8bit;
    osd_res_set set_default;
    const uint8_t *clut;    // 256 x R, G, B
    const uint8_t *blend;   // 256 alphas, 0 (transparent) to 15 (opaque)
    disp_colour colour;
    disp_window lcd_window;
    disp_window tv_window;
    disp_window tv_full_window;
} osd_res_table_t;

extern const osd_res_table_t osd_res_table;

// Loads the OSD colour table (768 bytes) and its blend table (256 bytes) on the display channels
// of the mask (bit 0 FCHAN, bit 1 DCHAN) through the display implementation's entry; with none
// registered it says so and returns -1. Otherwise 0, or -1 when a channel refused it.
int app_disp_set_osd_clut(uint32_t channels, const uint8_t *clut, const uint8_t *blend);
typedef int (*disp_osd_clut_fn)(uint32_t channels, const uint8_t *clut, const uint8_t *blend);
void disp_set_osd_clut_hook(disp_osd_clut_fn fn);
// Programs the display's colour settings; 0 or -1.
int disp_set_colour(const disp_colour *colour);
// Registers the OSD output windows of the LCD and the TV with the resource set they draw; 0 or -1.
int disp_register_windows(const osd_res_set *set, const disp_window *lcd, const disp_window *tv);

#ifdef __cplusplus
}
#endif
