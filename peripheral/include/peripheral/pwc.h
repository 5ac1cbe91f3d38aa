// The power controller's battery-domain status (a power-off forced by the PWC_WKUP key, the
// main battery's level, the wake-up sources), its seven sequence pins and the GPIO pull banks.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 1 when the last power-off was forced by holding PWC_WKUP longer than 16 s.
int pwc_forced_off(void);
// 1 when the main battery is below its low level.
int pwc_battery_low(void);
// Drives sequence pin 0-6 on (on != 0) or off; -1 for another pin.
int pwc_seq_pin_ctrl(uint32_t pin, int on);
// The wake-up sources that fired (bit 0 USB, 1 SD card, 2 Ethernet), and clearing them.
uint32_t pwc_get_wkup_status(void);
void pwc_clr_wkup_status(void);
// The sources allowed to wake the camera (same bits).
void pwc_enable_wkup(uint32_t mask);
// A GPIO line's pull: enable (on) and direction (up); 0, or -1 for a line the banks lack.
int gpio_set_pull_enable(uint32_t line, int on);
int gpio_set_pull_dir(uint32_t line, int up);

#define PWC_WKUP_SRC_USB 0x1u
#define PWC_WKUP_SRC_SDCARD 0x2u
#define PWC_WKUP_SRC_ETHERNET 0x4u

#ifdef __cplusplus
}
#endif
