// Video output set-up, as the start-up calls it. Stand-ins in placeholder.cpp.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int vout_irq_init(void);
int vout_register_lcd(void);
int vout_register_tve(void);
int vout_register_hdmi(void);
void vout_boot_stub(void);

#ifdef __cplusplus
}
#endif
