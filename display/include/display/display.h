// Video output set-up, as the start-up calls it. Stand-ins in placeholder.cpp.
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
int disp_vout_set_default_img(const disp_default_img *rec);

#ifdef __cplusplus
}
#endif
