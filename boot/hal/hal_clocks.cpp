// The clock services by domain (the clock engine on the image's registers), the UART start,
// memory-stick timing, USB PHY control and the block and chip resets.
#include "hal_internal.h"

using namespace hal_image;

namespace {

// A status of -1 keeps its bits and reaches the caller as 0xffffffff, the same word as refused.
uint32_t word(int v) { return static_cast<uint32_t>(v); }

// The caller passes the record as a plain 32-bit address, so it is probed before the engine gets a
// pointer to it; a zero or unmapped address returns refused with nothing written.
uint32_t pll_configuration(uint32_t pll, uint32_t out) {
    if (!out_ok(out, sizeof(zelq_pll_config))) return refused;
    return word(zelq_get_pll_configuration(pll, reinterpret_cast<zelq_pll_config *>(static_cast<uintptr_t>(out))));
}

uint32_t divider_configuration(uint32_t row, uint32_t out) {
    if (!out_ok(out, sizeof(zelq_divider_config))) return refused;
    return word(zelq_get_divider_configuration(row, reinterpret_cast<zelq_divider_config *>(static_cast<uintptr_t>(out))));
}

// USB control word 0x50: port 0 bits 12-13, port 1 bits 1-2; clock source 0x88 bits 0-1.
constexpr uint32_t USB_CTRL = 0x50, USB_CLOCK_SOURCE = 0x88, USB_RESET = 0x2c8;

// shift is the lower bit of the port's two-bit field: 12 gives mask 0x3000 for port 0, 1 gives
// mask 6 for port 1. States 0 and 2 both clear the field, 1 sets the lower bit alone and 3 sets
// both. 0xffffffff is refused, while other values return 0 and change nothing.
uint32_t set_port_state(uint32_t shift, uint32_t state) {
    const uint32_t both = 3u << shift, lower = 1u << shift;
    switch (state) {
    case 0:
    case 2: rct_field(USB_CTRL, both, 0); return 0;
    case 1: rct_field(USB_CTRL, both, lower); return 0;
    case 3: rct_field(USB_CTRL, both, both); return 0;
    case 0xffffffffu: return refused;
    default: return 0;
    }
}
// Tests the lower bit of the field alone, so a port put in state 3 reads back as 1 and one put in
// state 0 reads back as 2.
uint32_t port_state(uint32_t shift) { return (rct_rd(USB_CTRL) & (1u << shift)) ? 1 : 2; }
// The source can change only while the port's lower control bit is clear, so the port has to be
// put in state 0 or 2 first. Both ports write the same two bits of USB_CLOCK_SOURCE: shift selects
// which port is tested, not which field is written, and the last call decides for both. A source
// of 3 or more returns 0 without a write.
uint32_t set_port_clock_source(uint32_t shift, uint32_t source) {
    if (rct_rd(USB_CTRL) & (1u << shift)) return refused;
    if (source == 0xffffffffu) return refused;
    if (source <= 2) rct_field(USB_CLOCK_SOURCE, 3, source);
    return 0;
}
// Raises the given control bits, pulses the reset word to value and back to 0, then puts the
// control word back, with a delay after each write. The whole old word is restored, so a change
// made to USB_CTRL by other code during the pulse would be lost.
void usb_soft_reset(uint32_t bits, uint32_t value) {
    const uint32_t old = rct_rd(USB_CTRL);
    rct_wr(USB_CTRL, old | bits);
    zelq_hal_delay(1);
    rct_wr(USB_RESET, value);
    zelq_hal_delay(1);
    rct_wr(USB_RESET, 0);
    zelq_hal_delay(1);
    rct_wr(USB_CTRL, old);
    zelq_hal_delay(1);
}

// Memory-stick delays in RCT+0x1d0, status in RCT+0x21c.
constexpr uint32_t MS_DELAY = 0x1d0, MS_STATUS = 0x21c;
// A value too wide for its field loses its upper bits instead of spilling into the next one: 9
// with mask 7 at shift 8 is 0x900, masked by 0x700 to 0x100, which stores 1.
uint32_t set_ms_delay(uint32_t shift, uint32_t width_mask, uint32_t v) {
    rct_field(MS_DELAY, width_mask << shift, v << shift);
    return 0;
}

}  // namespace

// The four-word signature that calls through the function table use. The last two arguments stay
// unnamed because no service in this group reads them.
#define A4 uint32_t a0, uint32_t a1, uint32_t, uint32_t
#define PLL_SOURCE(name, pll) \
    uint32_t name(A4) { return word(zelq_set_clock_source(pll, a0, a1)); }
#define PLL_SET(name, pll) \
    uint32_t name(A4) { (void)a1; return word(zelq_set_pll_frequency(pll, a0)); }
// Of the four functions made here, the first alone takes an argument, the address of the record to
// fill. The frequency comes back as the result itself, not through memory.
#define PLL_READ(cfg, freq, lock, obs, pll)                                                  \
    uint32_t cfg(A4) { (void)a1; return pll_configuration(pll, a0); }                        \
    uint32_t freq(A4) { (void)a0, (void)a1; return zelq_get_pll_frequency(pll); }            \
    uint32_t lock(A4) { (void)a0, (void)a1; return word(zelq_get_pll_lock_status(pll)); }    \
    uint32_t obs(A4) { (void)a0, (void)a1; zelq_enable_pll_clock_observation(pll); return 0; }
// The setter returns the engine's status and the getter a frequency, so the two results must not
// be tested the same way.
#define DIVIDER(set, get, row)                                                               \
    uint32_t set(A4) { (void)a1; return word(zelq_set_clock_frequency(row, a0)); }           \
    uint32_t get(A4) { (void)a0, (void)a1; return zelq_get_clock_frequency(row); }
// Kept apart from DIVIDER because the memory-stick divider below has a setter and a getter but no
// configuration service.
#define DIVIDER_CFG(cfg, row) \
    uint32_t cfg(A4) { (void)a1; return divider_configuration(row, a0); }

extern "C" {

// The IDSP, core and DDR PLLs get readers but no frequency setter here: the operating modes move
// them by single multiplier steps, in hal_pll_step_to and hal_ddr_step.
PLL_READ(zelq_get_idsp_pll_configuration, zelq_get_idsp_clock_frequency, zelq_get_idsp_pll_lock_status,
         zelq_enable_idsp_clock_observation, PLL_IDSP)
PLL_READ(zelq_get_core_pll_configuration, zelq_get_core_clock_frequency, zelq_get_core_pll_lock_status,
         zelq_enable_core_clock_observation, PLL_CORE)
PLL_READ(zelq_get_ddr_pll_configuration, zelq_get_ddr_clock_frequency, zelq_get_ddr_pll_lock_status,
         zelq_enable_ddr_clock_observation, PLL_DDR)
PLL_SET(zelq_set_sensor_clock_frequency, PLL_SENSOR)
PLL_READ(zelq_get_sensor_pll_configuration, zelq_get_sensor_clock_frequency, zelq_get_sensor_pll_lock_status,
         zelq_enable_sensor_clock_observation, PLL_SENSOR)
PLL_SOURCE(zelq_set_lcd_clock_source, PLL_LCD)
PLL_SET(zelq_set_lcd_clock_frequency, PLL_LCD)
PLL_READ(zelq_get_lcd_pll_configuration, zelq_get_lcd_clock_frequency, zelq_get_lcd_pll_lock_status,
         zelq_enable_lcd_clock_observation, PLL_LCD)
PLL_SOURCE(zelq_set_vout_clock_source, PLL_VOUT)
PLL_SET(zelq_set_vout_clock_frequency, PLL_VOUT)
PLL_READ(zelq_get_vout_pll_configuration, zelq_get_vout_clock_frequency, zelq_get_vout_pll_lock_status,
         zelq_enable_vout_clock_observation, PLL_VOUT)
PLL_SOURCE(zelq_set_audio_clock_source, PLL_AUDIO)
PLL_SET(zelq_set_audio_clock_frequency, PLL_AUDIO)
PLL_READ(zelq_get_audio_pll_configuration, zelq_get_audio_clock_frequency, zelq_get_audio_pll_lock_status,
         zelq_enable_audio_clock_observation, PLL_AUDIO)

uint32_t zelq_get_hdmi_clock_frequency(A4) { (void)a0, (void)a1; return zelq_get_pll_frequency(PLL_HDMI); }
uint32_t zelq_enable_hdmi_clock_observation(A4) {
    (void)a0, (void)a1;
    zelq_enable_pll_clock_observation(PLL_HDMI);
    return 0;
}
uint32_t zelq_get_ahb_clock_frequency(A4) { (void)a0, (void)a1; return zelq_get_pll_frequency(PLL_AHB); }
uint32_t zelq_get_apb_clock_frequency(A4) { (void)a0, (void)a1; return zelq_get_pll_frequency(PLL_APB); }
uint32_t zelq_disable_clock_observation(A4) {
    (void)a0, (void)a1;
    zelq_disable_clock_observation_func();
    return 0;
}
// The ARM clock: the IDSP/ARM PLL without its post-scaler over the ARM divider (0 counts as 1).
uint32_t zelq_get_arm_clock_frequency(A4) {
    (void)a0, (void)a1;
    // This is the divider that the operating modes write from arm_div. With the PLL at 1200 MHz
    // before its post-scaler and a divider of 2, the result is 600 MHz.
    const uint32_t d = rct_rd(0x1f0);
    return zelq_get_pll_frequency_without_postscaler(PLL_IDSP) / (d ? d : 1);
}

DIVIDER(zelq_set_uart_clock_frequency, zelq_get_uart_clock_frequency, DIV_UART)
DIVIDER_CFG(zelq_get_uart_clock_configuration, DIV_UART)
DIVIDER(zelq_set_vin_clock_frequency, zelq_get_vin_clock_frequency, DIV_VIN)
DIVIDER_CFG(zelq_get_vin_clock_configuration, DIV_VIN)
DIVIDER(zelq_set_motor_clock_frequency, zelq_get_motor_clock_frequency, DIV_MOTOR)
DIVIDER_CFG(zelq_get_motor_clock_configuration, DIV_MOTOR)
DIVIDER(zelq_set_ir_clock_frequency, zelq_get_ir_clock_frequency, DIV_IR)
DIVIDER_CFG(zelq_get_ir_clock_configuration, DIV_IR)
DIVIDER(zelq_set_ssi_clock_frequency, zelq_get_ssi_clock_frequency, DIV_SSI)
DIVIDER_CFG(zelq_get_ssi_clock_configuration, DIV_SSI)
DIVIDER(zelq_set_ssi2_clock_frequency, zelq_get_ssi2_clock_frequency, DIV_SSI2)
DIVIDER_CFG(zelq_get_ssi2_clock_configuration, DIV_SSI2)
DIVIDER(zelq_set_pwm_clock_frequency, zelq_get_pwm_clock_frequency, DIV_PWM)
DIVIDER_CFG(zelq_get_pwm_clock_configuration, DIV_PWM)
DIVIDER(zelq_set_adc_clock_frequency, zelq_get_adc_clock_frequency, DIV_ADC)
DIVIDER_CFG(zelq_get_adc_clock_configuration, DIV_ADC)
DIVIDER(zelq_set_sd_clock_frequency, zelq_get_sd_clock_frequency, DIV_SD)
DIVIDER_CFG(zelq_get_sd_clock_configuration, DIV_SD)
DIVIDER(zelq_set_sdio_clock_frequency, zelq_get_sdio_clock_frequency, DIV_SDIO)
DIVIDER_CFG(zelq_get_sdio_clock_configuration, DIV_SDIO)
DIVIDER(zelq_set_ms_clock_frequency, zelq_get_ms_clock_frequency, DIV_MS)

// The console at 112,500 baud: 1.8 MHz over a divisor of 1 and 16 samples a bit.
uint32_t zelq_uart_init(A4) {
    (void)a0, (void)a1;
    zelq_set_clock_frequency(DIV_UART, 1800000);
    const uint32_t pins = 1u << 14 | 1u << 15;
    // Pins 14 and 15 are handed to their alternate function; the direction write that follows sets
    // bit 14 and clears bit 15, leaving the other pins as they were.
    writel(base.gpio0 + GPIO_FUNCTION, readl(base.gpio0 + GPIO_FUNCTION) | pins);
    writel(base.gpio0 + GPIO_DIR, (readl(base.gpio0 + GPIO_DIR) | 1u << 14) & ~(1u << 15));
    writel(base.gpio0 + GPIO_ENABLE, readl(base.gpio0 + GPIO_ENABLE) | 1u);
    zelq_set_clock_frequency(DIV_UART, 1800000);
    // Bit 7 of LCR opens the divisor latches, so DLL and DLH must be written between this line and
    // the next LCR write. That write closes the latches again and selects 8 data bits, 2 stop bits
    // and no parity.
    writel(base.uart0 + UART_LCR, 0x80);
    writel(base.uart0 + UART_DLL, 1);
    writel(base.uart0 + UART_DLH, 0);
    writel(base.uart0 + UART_LCR, 7);
    return 0;
}

// The four delays share one register, at bits 8-10, 16-18, 24-26 and 28-31, so each setter changes
// its own field and keeps the other three.
uint32_t zelq_set_ms_sclk_delay(A4) { (void)a1; return set_ms_delay(8, 7, a0); }
uint32_t zelq_set_ms_sd_input_delay(A4) { (void)a1; return set_ms_delay(16, 7, a0); }
uint32_t zelq_set_ms_sd_output_delay(A4) { (void)a1; return set_ms_delay(24, 7, a0); }
uint32_t zelq_set_ms_read_delay(A4) { (void)a1; return set_ms_delay(28, 15, a0); }
// Writes four words in the order of the setters above: clock, data input, data output and read
// delay. The probe covers all 16 bytes before the first is stored.
uint32_t zelq_get_ms_delay_configuration(A4) {
    (void)a1;
    if (!out_ok(a0, 16)) return refused;
    const uint32_t d = rct_rd(MS_DELAY);
    uint32_t *out = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(a0));
    out[0] = (d >> 8) & 7;
    out[1] = (d >> 16) & 7;
    out[2] = (d >> 24) & 7;
    out[3] = (d >> 28) & 15;
    return 0;
}
// Setting keeps the other bits of the word, while clearing keeps bit 1 alone: 7 becomes 2.
// Arguments other than 0 and 1 write nothing and still return 0.
uint32_t zelq_set_ms_status(A4) {
    (void)a1;
    if (a0 == 1) rct_wr(MS_STATUS, rct_rd(MS_STATUS) | 1);
    else if (a0 == 0) rct_wr(MS_STATUS, rct_rd(MS_STATUS) & 2);
    return 0;
}
uint32_t zelq_get_ms_status(A4) { (void)a0, (void)a1; return rct_rd(MS_STATUS) & 1; }

// Refused, before any register is written, while bit 15 of the system configuration is set.
// Otherwise control bit 2, the upper bit of port 1's field, is held high while reset value 2 is
// pulsed.
uint32_t zelq_usb_device_soft_reset(A4) {
    (void)a0, (void)a1;
    if (zelq_get_system_configuration_func() & (1u << 15)) return refused;
    usb_soft_reset(1u << 2, 2);
    return 0;
}
// 0x2004 is bits 13 and 2, the upper bit of each port's field, so both ports are affected during
// the pulse. Unlike the device reset, this one has no condition.
uint32_t zelq_usb_host_soft_reset(A4) {
    (void)a0, (void)a1;
    usb_soft_reset(0x2004u, 1);
    return 0;
}
uint32_t zelq_set_usb_port0_state(A4) { (void)a1; return set_port_state(12, a0); }
uint32_t zelq_get_usb_port0_state(A4) { (void)a0, (void)a1; return port_state(12); }
uint32_t zelq_set_usb_port0_clock_source(A4) { (void)a1; return set_port_clock_source(12, a0); }
uint32_t zelq_set_usb_port1_state(A4) { (void)a1; return set_port_state(1, a0); }
uint32_t zelq_get_usb_port1_state(A4) { (void)a0, (void)a1; return port_state(1); }
uint32_t zelq_set_usb_port1_clock_source(A4) { (void)a1; return set_port_clock_source(1, a0); }

// The block resets pass a0 on unchanged and answer 0 whatever it was, so the result tells the
// caller nothing about the reset.
uint32_t zelq_reset_flash(A4) { (void)a1; zelq_reset_flash_func(a0); return 0; }
uint32_t zelq_reset_xd(A4) { (void)a1; zelq_reset_xd_func(a0); return 0; }
uint32_t zelq_reset_cf(A4) { (void)a1; zelq_reset_cf_func(a0); return 0; }
uint32_t zelq_reset_fio(A4) { (void)a1; zelq_reset_fio_func(a0); return 0; }
uint32_t zelq_reset_all(A4) { (void)a1; zelq_reset_all_func(a0); return 0; }
uint32_t zelq_reset_watchdog(A4) { (void)a0, (void)a1; rct_wr(0x78, 0); return 0; }
uint32_t zelq_reset_chip(A4) { (void)a0, (void)a1; zelq_reset_chip_func(); return 0; }

}  // extern "C"
