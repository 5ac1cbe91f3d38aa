// The gate to the hardware-abstraction image (clock, reset, pad and mode services through its
// numbered table), the wrappers the drivers call, and the clock helpers.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HAL_IMAGE_PHYS 0xc00a0000u
#define HAL_IMAGE_VIRT 0xfee00000u
#define HAL_TABLE_OFFSET 0x200u
#define HAL_ENTRY_COUNT 151u
#define HAL_DRAM_VIEW 0xfece0000u

typedef struct hal_info_t {
    UW base;          // 0 until attached, then HAL_IMAGE_VIRT
    UW bst_offset;    // word 3 of the header
} hal_info_t;
extern hal_info_t hal_info;

typedef struct clk_settings_t {
    UW sensor_ref;
    UW pixel_clock;
    UW lcd_adjusted;
    UW vout_adjust;
    UW lcd_adjust;
    UW vin;
    UW vout_source;
    UW lcd_source;
    UW ref_clock;
    UW hdmi_setting;   // kept for the HDMI output; no register holds it
} clk_settings_t;
extern clk_settings_t clk_settings;

void hal_attach(void);
int hal_attached(void);
// Entry k with four words; -1 when the image is not attached, k is beyond the table or its code
// lies outside the mapped pages of the image.
UW hal_call(UW k, UW a0, UW a1, UW a2, UW a3);
UW hal_get_bst_version(void);
// The image's version (function 2; 0 when it refuses) and chip name (function 1; NULL when it
// refuses or gives none).
UW hal_get_version(void);
const char *hal_get_chip_name(void);
void hal_set_dram_priority(void);

UW clk_get_core_freq(void);
UW clk_get_apb_freq(void);
void clk_init(void);
void soc_get_version(UW *a, UW *b, UW *c);
UW hal_get_boot_device(void);
UW hal_get_system_config_flag(void);
int hal_reset_chip(void);
void audio_clock_config(UW type, UW freq, UW ref);
void audio_clock_set_by_index(UW type, UW index);
UW audio_mclk_get(UW index);
UW clk_get_ref_freq(void);
UW clk_get_sensor_ref(void);
void hal_save_sensor_ref_clock(UW hz);
void clk_reg_write(UW value);
UW clk_reg_read(void);
void clk_set_ctrl_bit5(void);
UW clk_get_vout_adjust(void);
UW clk_get_lcd_adjust(void);

int hal_get_arm_clock_freq(void);
int hal_get_ddr_clock_freq(void);
int hal_get_idsp_clock_freq(void);
int hal_get_vout_clock_freq(void);
int hal_get_lcd_clock_freq(void);
int hal_get_uart_clock_freq(void);
int hal_get_ssi_clock_freq(void);
int hal_get_motor_clock_freq(void);
int hal_get_sd_clock_freq(void);
int hal_get_sdio_clock_freq(void);
int hal_get_vin_clock_freq(void);
int hal_get_audio_clock_freq(void);
int hal_get_sensor_clock_freq(void);
int hal_set_sd_clock_freq(UW v);
int hal_set_sdio_clock_freq(UW v);
int hal_set_sensor_clock_freq(UW v);
int hal_set_vout_clock_freq(UW v);
int hal_set_motor_clock_freq(UW v);
int hal_set_pwm_clock_freq(UW v);
int hal_set_ms_clock_freq(UW v);
int hal_set_operating_mode(UW v);
int hal_set_vin_clock_freq(UW ignored, UW hz);
int hal_set_lcd_clock_freq(UW hz);
int hal_set_uart_clock_24mhz(void);
int hal_set_ir_clock(void);
int hal_set_ssi_clock_apb(void);
int hal_reset_all(void);
int hal_reset_fio(void);
int hal_reset_cf(void);
int hal_reset_flash(void);
int hal_reset_xd(void);
int hal_set_usb_port1_on(void);
int hal_set_usb_port1_state2(void);
int hal_usb_port1_on_wait(void);
int hal_set_usb_port1_clock_source(void);
int hal_set_ms_status_on(void);
int hal_set_sensor_clock_pad_mode(UW mode);
// The video-input pad type: 0 parallel (LVCMOS), 1 the MIPI sensor, 2 LVDS (the LVDS pad mode).
int hal_set_vin_input_mode(UW mode);
int hal_set_vout_clock_source(UW type);
// Stores the HDMI clock setting; nothing is programmed.
int hal_set_hdmi_clock_setting(UW value);
// The HDMI pixel clock comes from the vout 1 clock here: the request changes nothing.
int hal_set_hdmi_pixel_clock(UW hz);
int hal_set_lcd_clock_source(UW type);
int hal_adjust_vout_clock(UW offset);
int hal_adjust_lcd_clock(UW offset);

#ifdef __cplusplus
}
#endif
