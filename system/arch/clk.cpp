// Clock helpers and the service wrappers the drivers call instead of the image's table.
#include <arch/hal.h>
#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/clk.h>

// Gives names to the numbered hal_call services for clocks and resets, and keeps requested rates,
// sources and offsets in clk_settings. Source selectors first translate the caller's type number
// into the service's code; the adjusters compute a new rate from the stored one and send it on.
// hal_save_sensor_ref_clock has to come before a selection of type 2 or 4, which passes the saved
// reference along. With no image attached hal_call returns 0xffffffff, seen as -1 by int callers,
// while clk_get_core_freq works from the PLL registers instead.
clk_settings_t clk_settings;

namespace {

// Rates in Hz, chosen by position: index 10 is 12288000. Reordering the table changes the clock
// that existing callers get.
constexpr UW audio_mclk_table[23] = {
    49152000, 45158400, 36864000, 33868800, 32768000, 24576000, 22579200, 18432000,
    16934400, 16384000, 12288000, 11289600, 9216000,  8467200,  8192000,  6144000,
    5644800,  4608000,  4233600,  4096000,  3072000,  2822400,  2048000,
};

int call1(UW k, UW v) { return static_cast<int>(hal_call(k, v, 0, 0, 0)); }
int call0(UW k) { return call1(k, 0); }

// The offset word: bit 31 the sign, bits 30-0 the magnitude.
UW apply_offset(UW clock, UW offset, UW *magnitude)
{
    *magnitude = offset & 0x7fffffffu;
    // Offset 0x800003e8 lowers 74250000 by 1000 to 74249000; 0x000003e8 raises it to 74251000.
    return (offset & 0x80000000u) ? clock - *magnitude : clock + *magnitude;
}

// Clock source types as the callers number them, to the service's (code, reference) pair.
bool source_args(UW type, bool lcd, UW *code, UW *ref)
{
    // Types 3 and 4 trade places: type 3 becomes code 4 and type 4 becomes code 3. On false the
    // outputs are not set, so callers must test the result before using them.
    switch (type) {
    case 0: *code = 0; *ref = 0; return true;
    case 2: *code = 2; *ref = clk_settings.sensor_ref; return true;
    case 4: *code = 3; *ref = clk_settings.sensor_ref; return true;
    case 3: *code = 4; *ref = 0; return true;
    case 5:
        // Type 5 exists for the LCD only; for the video output it is refused like an unknown type.
        if (!lcd)
            return false;
        *code = 5;
        *ref = 0;
        return true;
    default: return false;
    }
}

}  // namespace

extern "C" UW clk_get_core_freq(void)
{
    if (hal_attached())
        return hal_call(15, 0, 0, 0, 0);
    const UW ctrl = readl(ZQ4_CLK_BASE + CLK_CORE_PLL_CTRL);
    const UW frac = readl(ZQ4_CLK_BASE + CLK_CORE_PLL_FRAC);
    const UW b6 = (readl(ZQ4_CLK_BASE + CLK_CORE_PLL_CTRL2) >> 6) & 1u;
    const UW post = readl(ZQ4_CLK_BASE + CLK_CORE_POSTDIV) & 0xfu;
    // The formula below covers whole multipliers only, so a set fraction gives 0. A zero post
    // divider also gives 0, before it could be divided by.
    if ((frac & 0x7fffffffu) != 0 || post == 0)
        return 0;
    // Multiplier and dividers are stored less one, except post. With integer 50, b6 0, sdiv 3,
    // sout 1, post 2 and a 24 MHz reference: 51 x 4 x 24 = 4896 MHz, / 2 / 2 = 1224 MHz, and the
    // halved result is 612 MHz.
    const uint64_t integer = (ctrl >> 24) & 0x7fu, sdiv = (ctrl >> 12) & 0xfu, sout = (ctrl >> 16) & 0xfu;
    // 64 bits: ordinary settings (51 x 4 x 24 MHz) pass 2^32 before the divisions.
    const uint64_t f = (integer + b6 + 1) * (sdiv + 1) * uint64_t(CLK_REF_HZ) / (sout + 1) / post;
    return static_cast<UW>(f / 2);
}

extern "C" UW clk_get_apb_freq(void) { return clk_get_core_freq() / 2; }

extern "C" void clk_init(void)
{
    // Needs the image attached; otherwise the stored reference becomes 0xffffffff and the service
    // calls below do nothing.
    clk_settings.ref_clock = hal_call(5, 0, 0, 0, 0);
    // The audio PLL's source is chosen before its rate, the same order audio_clock_config keeps.
    hal_call(39, 0, 0, 0, 0);
    hal_call(40, 12288000u, 0, 0, 0);
    setbitsl(ZQ4_CLK_BASE + CLK_CTRL_054, 1u << 20);
    hal_call(141, 0, 0, 0, 0);
    hal_call(22, 24000000u, 0, 0, 0);
    hal_call(135, 2, 0, 0, 0);
}

extern "C" void soc_get_version(UW *a, UW *b, UW *c)
{
    *a = 7;
    *b = 5;
    *c = 0;
}

extern "C" UW hal_get_boot_device(void)
{
    // Codes not listed, and the 0xffffffff of a missing image, give 0.
    switch (hal_call(7, 0, 0, 0, 0)) {
    case 0:
    case 1: return 1;
    case 3: return 4;
    case 4: return 0x40;
    default: return 0;
    }
}

extern "C" UW hal_get_system_config_flag(void) { return (hal_call(6, 0, 0, 0, 0) & 0x80u) ? 1 : 0; }
extern "C" int hal_reset_chip(void) { return call0(99); }

extern "C" void audio_clock_config(UW type, UW freq, UW ref)
{
    UW code;
    // The same exchange of 3 and 4 as in source_args, but here an unknown type falls back to code
    // 0 instead of being refused.
    switch (type) {
    case 1: code = 1; break;
    case 2: code = 2; break;
    case 3: code = 4; break;
    case 4: code = 3; break;
    default: code = 0; break;
    }
    const UW arg = (type == 2 || type == 4) ? ref : 0;
    if (hal_call(39, code, arg, 0, 0) != 0) {
        log_printf("new audio pll reference clock source is not supported");
        return;
    }
    // Code 4, the caller's type 3, gets no rate: freq is ignored.
    if (code == 4)
        return;
    int r = call1(40, freq);
    // A result of -2 means the previous change is still pending. The request is made at most 100
    // times with 99 delays between, so the caller must be a task that may sleep. After giving up r
    // is still -2, and the message for -1 is not added.
    for (UW busy = 0; r == -2;) {
        if (++busy == 100) {
            log_printf("a previous audio pll frequency change request is still outstanding");
            break;
        }
        dly_tsk(4);
        r = call1(40, freq);
    }
    if (r == -1)
        log_printf("new audio pll frequency requested is not supported");
}

// An index past the table gives 0, which audio_clock_set_by_index passes on as the requested rate.
extern "C" UW audio_mclk_get(UW index) { return index < 23 ? audio_mclk_table[index] : 0; }

extern "C" void audio_clock_set_by_index(UW type, UW index)
{
    audio_clock_config(type, audio_mclk_get(index), clk_settings.sensor_ref);
}

extern "C" UW clk_get_ref_freq(void) { return clk_settings.ref_clock; }
extern "C" UW clk_get_sensor_ref(void) { return clk_settings.sensor_ref; }
extern "C" void hal_save_sensor_ref_clock(UW hz) { clk_settings.sensor_ref = hz; }
extern "C" void clk_reg_write(UW value) { writel(ZQ4_CLK_BASE + CLK_CLOCK_CTRL, value); }
// Returns the low 8 bits only, although clk_reg_write stores the full word.
extern "C" UW clk_reg_read(void) { return readl(ZQ4_CLK_BASE + CLK_CLOCK_CTRL) & 0xffu; }
extern "C" void clk_set_ctrl_bit5(void) { setbitsl(ZQ4_CLK_BASE + CLK_CTRL_050, 1u << 5); }
extern "C" UW clk_get_vout_adjust(void) { return clk_settings.vout_adjust; }
extern "C" UW clk_get_lcd_adjust(void) { return clk_settings.lcd_adjust; }

// Each line below binds a name to a service number; the result is the service's own, or -1 with no
// image attached.
#define ZQ_HAL_GET(name, k) \
    extern "C" int name(void) { return call0(k); }
ZQ_HAL_GET(hal_get_arm_clock_freq, 138)
ZQ_HAL_GET(hal_get_ddr_clock_freq, 19)
ZQ_HAL_GET(hal_get_idsp_clock_freq, 11)
ZQ_HAL_GET(hal_get_vout_clock_freq, 36)
ZQ_HAL_GET(hal_get_lcd_clock_freq, 30)
ZQ_HAL_GET(hal_get_uart_clock_freq, 54)
ZQ_HAL_GET(hal_get_ssi_clock_freq, 67)
ZQ_HAL_GET(hal_get_motor_clock_freq, 61)
ZQ_HAL_GET(hal_get_sd_clock_freq, 79)
ZQ_HAL_GET(hal_get_sdio_clock_freq, 82)
ZQ_HAL_GET(hal_get_vin_clock_freq, 58)
ZQ_HAL_GET(hal_get_audio_clock_freq, 42)
#undef ZQ_HAL_GET

#define ZQ_HAL_SET(name, k) \
    extern "C" int name(UW v) { return call1(k, v); }
ZQ_HAL_SET(hal_set_sd_clock_freq, 78)
ZQ_HAL_SET(hal_set_sdio_clock_freq, 81)
ZQ_HAL_SET(hal_set_sensor_clock_freq, 22)
ZQ_HAL_SET(hal_set_vout_clock_freq, 34)
ZQ_HAL_SET(hal_set_motor_clock_freq, 60)
ZQ_HAL_SET(hal_set_pwm_clock_freq, 72)
ZQ_HAL_SET(hal_set_ms_clock_freq, 84)
ZQ_HAL_SET(hal_set_operating_mode, 3)
#undef ZQ_HAL_SET

#define ZQ_HAL_FIXED(name, k, v) \
    extern "C" int name(void) { return call1(k, v); }
ZQ_HAL_FIXED(hal_set_uart_clock_24mhz, 53, 24000000u)
ZQ_HAL_FIXED(hal_set_ir_clock, 63, 13000u)
ZQ_HAL_FIXED(hal_reset_all, 97, 3000u)
ZQ_HAL_FIXED(hal_reset_fio, 96, 3000u)
ZQ_HAL_FIXED(hal_reset_cf, 95, 3000u)
ZQ_HAL_FIXED(hal_reset_flash, 93, 3000u)
ZQ_HAL_FIXED(hal_reset_xd, 94, 3000u)
ZQ_HAL_FIXED(hal_set_usb_port1_on, 50, 3u)
ZQ_HAL_FIXED(hal_set_usb_port1_state2, 50, 2u)
ZQ_HAL_FIXED(hal_set_usb_port1_clock_source, 52, 2u)
ZQ_HAL_FIXED(hal_set_ms_status_on, 91, 1u)
#undef ZQ_HAL_FIXED

extern "C" int hal_get_sensor_clock_freq(void)
{
    // The rate is read before the second call, whose result is ignored.
    const int hz = call0(24);
    // The PLL configuration record is nine words; the image writes it into the firmware's own
    // memory (a stack array of four words would have been overrun).
    static UW scratch[9];
    hal_call(23, static_cast<UW>(reinterpret_cast<uintptr_t>(scratch)), 0, 0, 0);
    return hz;
}

extern "C" int hal_set_vin_clock_freq(UW, UW hz)
{
    // The request is recorded before the service answers, so clk_settings.vin holds it even when
    // the service refuses.
    clk_settings.vin = hz;
    return call1(57, hz);
}

extern "C" int hal_set_lcd_clock_freq(UW hz)
{
    // pixel_clock is shared: the rate set here is also the one hal_adjust_vout_clock starts from.
    clk_settings.pixel_clock = hz;
    return call1(28, hz);
}

extern "C" int hal_set_ssi_clock_apb(void) { return call1(66, clk_get_core_freq() / 2); }

extern "C" int hal_usb_port1_on_wait(void)
{
    const int r = call1(50, 3);
    dly_tsk(1);
    return r;
}

extern "C" int hal_set_sensor_clock_pad_mode(UW mode)
{
    // Modes above 1 return 0 without reaching the service.
    if (mode > 1)
        return 0;
    return call1(141, mode);
}

extern "C" int hal_set_vin_input_mode(UW mode) { return call1(100, mode); }

extern "C" int hal_set_hdmi_clock_setting(UW value)
{
    // Only recorded; no service is called.
    clk_settings.hdmi_setting = value;
    return 0;
}

extern "C" int hal_set_hdmi_pixel_clock(UW) { return 0; }

extern "C" int hal_set_vout_clock_source(UW type)
{
    // The type is recorded even when source_args refuses it; the 0 returned then means no service
    // was called.
    clk_settings.vout_source = type;
    UW code, ref;
    if (!source_args(type, false, &code, &ref))
        return 0;
    return static_cast<int>(hal_call(33, code, ref, 0, 0));
}

extern "C" int hal_set_lcd_clock_source(UW type)
{
    clk_settings.lcd_source = type;
    UW code, ref;
    if (!source_args(type, true, &code, &ref))
        return 0;
    return static_cast<int>(hal_call(27, code, ref, 0, 0));
}

extern "C" int hal_adjust_vout_clock(UW offset)
{
    // Offsets add up: two calls with 1000 take 27000000 to 27002000, while vout_adjust keeps only
    // the last magnitude, 1000.
    clk_settings.pixel_clock = apply_offset(clk_settings.pixel_clock, offset, &clk_settings.vout_adjust);
    return call1(34, clk_settings.pixel_clock);
}

extern "C" int hal_adjust_lcd_clock(UW offset)
{
    clk_settings.lcd_adjusted = apply_offset(clk_settings.lcd_adjusted, offset, &clk_settings.lcd_adjust);
    const int r = call1(28, clk_settings.lcd_adjusted);
    // Copied after the service call, so a later video output adjustment starts from the LCD's
    // rate.
    clk_settings.pixel_clock = clk_settings.lcd_adjusted;
    return r;
}
