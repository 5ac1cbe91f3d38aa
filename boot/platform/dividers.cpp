// The clock engine's divider half, and its observation, reset and system services.
#include "clock_tables.h"
#include "zq4/regs/wdt.h"

// Derives peripheral clocks by dividing a reference or PLL frequency, and offers block resets, a
// busy delay and decoding of the system configuration word. A request passes through divisor_for,
// which picks the divisor from the row's current input frequency, and then into the row's
// register. This table keeps the requested rate in Hz, 0 for a row never set, so that
// zelq_reset_all_clock_dividers can work the divisors out again after the PLL half has changed an
// input.
uint32_t zelq_clock_frequency_table[ZELQ_DIVIDER_ROWS];

namespace {

// Where a row's input comes from: the fixed reference, the APB clock, a source picked by the
// PWM_SOURCE register, or a PLL's output taken before its post-scaler.
enum input_kind { REF, APB, PWM_SEL, CORE_NO_POST, SENSOR_NO_POST };

struct divider_row {
    uint32_t reg;
    input_kind input;
};
// zelq_divider_address_offset_table.
constexpr divider_row divider_address_offset_table[ZELQ_DIVIDER_ROWS] = {
    {0x038, REF}, {0x040, REF},          {0x044, REF},          {0x03c, APB},
    {0x0ec, APB}, {0x084, PWM_SEL},      {0x09c, REF},          {0x000, REF},
    {0x00c, CORE_NO_POST}, {0x334, CORE_NO_POST}, {0x1cc, CORE_NO_POST}, {0x1c8, REF},
    {0x230, SENSOR_NO_POST},
};
constexpr uint32_t PWM_SOURCE = 0x1c4;
constexpr uint32_t ROW11_MAX_HZ = 3000;
// Only the low 24 bits of this row's register are the divisor; the top byte must survive a write.
constexpr uint32_t SSI2_MASK = 0x00ffffffu;
constexpr uint32_t reprogrammed_rows[] = {3, 4, 5, 7, 8, 10};
constexpr uint32_t reset_mask_table[5] = {0x1, 0x2, 0x4, 0x8, 0xf};   // flash, xD, CF, FIO, all

// The divisor for hz on a row, 0 when the rules refuse it.
uint32_t divisor_for(uint32_t row, uint32_t hz) {
    const uint32_t in = zelq_get_divider_input_frequency(row);
    // An input of 0 Hz refuses every request here, since any nonzero hz is above it.
    if (hz == 0 || hz > in || (row == DIV_ROW11 && hz > ROW11_MAX_HZ)) return 0;
    // The ADC row's output is half of input / divisor, so the divisor is sought for twice the
    // rate; 64 bits keep the doubling from overflowing.
    const uint64_t f = row == DIV_ADC ? 2ull * hz : hz;
    // Truncation makes the real rate equal to or above the request: 100 MHz in and 30 MHz asked
    // gives 3, which is 33.3 MHz.
    const uint64_t d = in / f;
    return d == 0 || d >= 0x10000 ? 0 : static_cast<uint32_t>(d);
}

// The caller must have checked row against ZELQ_DIVIDER_ROWS.
uint32_t read_divisor(uint32_t row) {
    const uint32_t v = zelq::rct_read(static_cast<int32_t>(divider_address_offset_table[row].reg));
    return row == DIV_SSI2 ? v & SSI2_MASK : v;
}

}  // namespace

extern "C" {

uint32_t zelq_get_divider_input_frequency(uint32_t row) {
    if (row >= ZELQ_DIVIDER_ROWS) return 0;
    switch (divider_address_offset_table[row].input) {
    case REF: return ZELQ_REF_HZ;
    case APB: return zelq_get_pll_frequency(PLL_APB);
    case PWM_SEL: {
        // Selections 1 and 2 report 0 Hz, which makes zelq_set_clock_frequency refuse the row.
        const uint32_t sel = zelq::rct_read(PWM_SOURCE) & 3u;
        return sel == 0 ? zelq_get_pll_frequency(PLL_APB) : sel == 3 ? ZELQ_REF_HZ : 0;
    }
    case CORE_NO_POST: return zelq_get_pll_frequency_without_postscaler(PLL_CORE);
    case SENSOR_NO_POST: return zelq_get_pll_frequency_without_postscaler(PLL_SENSOR);
    }
    return 0;
}

// A refused request returns -1 with both the register and the stored rate unchanged.
int zelq_set_clock_frequency(uint32_t row, uint32_t hz) {
    if (row >= ZELQ_DIVIDER_ROWS) return -1;
    const uint32_t d = divisor_for(row, hz);
    if (!d) return -1;
    const int32_t reg = static_cast<int32_t>(divider_address_offset_table[row].reg);
    if (row == DIV_SSI2) zelq::rct_write(reg, (zelq::rct_read(reg) & ~SSI2_MASK) | d);
    else zelq::rct_write(reg, d);
    // Storing the request rather than the achieved rate keeps rounding errors from building up
    // over repeated reprogramming.
    zelq_clock_frequency_table[row] = hz;
    return 0;
}

uint32_t zelq_get_clock_frequency(uint32_t row) {
    if (row >= ZELQ_DIVIDER_ROWS) return 0;
    const uint32_t d = read_divisor(row);
    // A zero divisor reads as 0 Hz and avoids a division by zero.
    if (!d) return 0;
    const uint32_t out = zelq_get_divider_input_frequency(row) / d;
    return row == DIV_ADC ? out / 2 : out;
}

// Fails for a row with no stored rate, as there is nothing to restore.
int zelq_reset_clock_frequency(uint32_t row) {
    if (row >= ZELQ_DIVIDER_ROWS || zelq_clock_frequency_table[row] == 0) return -1;
    return zelq_set_clock_frequency(row, zelq_clock_frequency_table[row]);
}

int zelq_get_divider_configuration(uint32_t row, zelq_divider_config *out) {
    if (row >= ZELQ_DIVIDER_ROWS) return -1;
    out->input_hz = zelq_get_divider_input_frequency(row);
    // Doubled for the ADC so that input_hz / divisor is the output rate: a register value of 5 is
    // reported as 10.
    out->divisor = row == DIV_ADC ? 2 * read_divisor(row) : read_divisor(row);
    return 0;
}

// Seeds the stored rate from the hardware, so a divisor that was set earlier is also kept through
// a PLL change.
void zelq_init_clock_frequency_table(uint32_t row) {
    if (row < ZELQ_DIVIDER_ROWS) zelq_clock_frequency_table[row] = zelq_get_clock_frequency(row);
}

void zelq_reset_all_clock_dividers(void) {
    // Rows without a stored rate are skipped, and a rate the new input cannot give leaves that
    // row's old divisor in place.
    for (uint32_t row : reprogrammed_rows)
        if (zelq_clock_frequency_table[row]) zelq_set_clock_frequency(row, zelq_clock_frequency_table[row]);
}

// ---- observation ----
void zelq_enable_pll_clock_observation(uint32_t pll) {
    static const uint8_t code[ZELQ_PLL_ROWS] = {20, 17, 18, 21, 22, 0, 16, 16, 16, 19, 16, 17, 27, 27, 25, 25, 26};
    // An index past the table writes 0, the same as switching observation off.
    zelq::rct_write(RCT_OBSERVE, pll < ZELQ_PLL_ROWS ? code[pll] : 0);
}
void zelq_disable_clock_observation_func(void) { zelq::rct_write(RCT_OBSERVE, 0); }

// ---- resets ----
void zelq_hal_delay(uint32_t us) {
    const uint32_t start = zelq::rct_read(RCT_TICK_24M);
    const uint32_t ticks = 24u * us;
    // The unsigned difference stays right when the counter wraps: from 0xfffffff0 to 0x10 is 32
    // ticks. The product 24 * us must itself fit in 32 bits, which holds up to about 178 seconds.
    while (zelq::rct_read(RCT_TICK_24M) - start < ticks) {
    }
}

// Holds the chosen blocks in reset for delay_us, releases them and waits as long again before
// returning. An index of 5 or more does nothing.
void zelq_reset_fio_register(uint32_t index, uint32_t delay_us) {
    if (index >= 5) return;
    zelq::rct_write(RCT_BLOCK_RESET, reset_mask_table[index]);
    zelq_hal_delay(delay_us);
    zelq::rct_write(RCT_BLOCK_RESET, 0);
    zelq_hal_delay(delay_us);
}
void zelq_reset_flash_func(uint32_t delay_us) { zelq_reset_fio_register(0, delay_us); }
void zelq_reset_xd_func(uint32_t delay_us) { zelq_reset_fio_register(1, delay_us); }
void zelq_reset_cf_func(uint32_t delay_us) { zelq_reset_fio_register(2, delay_us); }
void zelq_reset_fio_func(uint32_t delay_us) { zelq_reset_fio_register(3, delay_us); }
void zelq_reset_all_func(uint32_t delay_us) { zelq_reset_fio_register(4, delay_us); }
void zelq_mini_reset_all(uint32_t delay_us) { zelq_reset_all_func(delay_us); }

void zelq_reset_chip_func(void) {
    // The first write has bit 0 clear and the second has it set, so the order matters.
    zelq::rct_write(RCT_CHIP_RESET, 2);
    zelq::rct_write(RCT_CHIP_RESET, 3);
}

// ---- system ----
uint32_t zelq_get_reference_clock_frequency_func(void) { return ZELQ_REF_HZ; }
uint32_t zelq_get_system_configuration_func(void) { return zelq::rct_read(RCT_SYS_CONFIG); }

// The order of the tests is part of the decoding. Bits 16 and 10 form m, but bit 18 is looked at
// before two of its cases: 0x50000 gives 4, not 3. Bits 19, 23, 29 and 30 count only when both
// bits of m are set, so 0x90400 gives 5.
int zelq_decode_boot_type(uint32_t w) {
    const uint32_t m = w & 0x10400u;
    if (m == 0x400u) return (w & 1u) ? 2 : 1;
    if (w & 0x40000u) return 4;
    if (m == 0x10000u) return 3;
    if (m == 0) return 0;
    if (w & 0x80000u) return 5;
    if (w & 0x800000u) return 6;
    if (w & 0x20000000u) return 7;
    if (w & 0x40000000u) return 8;
    return -1;
}

int zelq_get_boot_type_func(void) { return zelq_decode_boot_type(zelq_get_system_configuration_func()); }

uint32_t zelq_get_hif_type_func(void) {
    // Bit 17 must be set for a nonzero type; bits 19 and 20 then choose among the four.
    switch (zelq_get_system_configuration_func() & 0x1a0000u) {
    case 0x20000u: return 2;
    case 0x120000u: return 1;
    case 0xa0000u: return 4;
    case 0x1a0000u: return 3;
    default: return 0;
    }
}

// ---- per-clock wrappers ----
int zelq_set_uart_clock_frequency_func(uint32_t hz) { return zelq_set_clock_frequency(DIV_UART, hz); }
uint32_t zelq_get_uart_clock_frequency_func(void) { return zelq_get_clock_frequency(DIV_UART); }
int zelq_set_ssi_clock_frequency_func(uint32_t hz) { return zelq_set_clock_frequency(DIV_SSI, hz); }
uint32_t zelq_get_ssi_clock_frequency_func(void) { return zelq_get_clock_frequency(DIV_SSI); }
int zelq_set_ssi2_clock_frequency_func(uint32_t hz) { return zelq_set_clock_frequency(DIV_SSI2, hz); }
uint32_t zelq_get_ssi2_clock_frequency_func(void) { return zelq_get_clock_frequency(DIV_SSI2); }
int zelq_set_sd_clock_frequency_func(uint32_t hz) { return zelq_set_clock_frequency(DIV_SD, hz); }
uint32_t zelq_get_sd_clock_frequency_func(void) { return zelq_get_clock_frequency(DIV_SD); }
uint32_t zelq_get_core_clock_frequency_func(void) { return zelq_get_pll_frequency(PLL_CORE); }
uint32_t zelq_get_ahb_clock_frequency_func(void) { return zelq_get_pll_frequency(PLL_AHB); }
uint32_t zelq_get_apb_clock_frequency_func(void) { return zelq_get_pll_frequency(PLL_APB); }
// The core, AHB and APB setters go to the PLL half, where these rows name the same registers, so
// changing one clock moves the others too.
int zelq_set_core_clock_frequency_func(uint32_t hz) { return zelq_set_pll_frequency(PLL_CORE, hz); }
int zelq_set_ahb_clock_frequency_func(uint32_t hz) { return zelq_set_pll_frequency(PLL_AHB, hz); }
int zelq_set_apb_clock_frequency_func(uint32_t hz) { return zelq_set_pll_frequency(PLL_APB, hz); }

}  // extern "C"
