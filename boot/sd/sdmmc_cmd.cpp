// The SD/MMC driver's command layer: one command and its response, the line resets, the slot
// selection and the millisecond counter on timer 3.
#include "sdmmc_regs.h"

#include "boot/rct.h"
#include "zq4/regs/phys.h"
#include "zq4/regs/timer.h"

// Sends commands to the SD controller at sd_base and polls for their end, with no interrupt
// involved. Timer 3 supplies the time: ms_timer_start sets it counting down freely, and ms_since
// turns the distance from a start value into milliseconds. sdmmc_init has to choose sd_base and
// start the timer before the first delay or command.
uint32_t sd_base = bootsd::sd0_phys;
uint32_t sector_mode;
// Next address to give an MMC; each use adds one. Address 0 must not be given out, as CMD7 with 0
// deselects the card.
uint32_t G_bld_mmc_rca = 1;

namespace bootsd {

uint16_t g_last_error;

namespace {

constexpr uint32_t timers = zq4_phys(TIMER_BASE);
constexpr uint32_t t3_bits = 0xfu << TIMER_CTL_SHIFT(3);
constexpr uint32_t t3_run = (TIMER_CTL_ENABLE | TIMER_CTL_IRQ) << TIMER_CTL_SHIFT(3);   // bits 8 and 10
constexpr uint32_t line_reset_ms = 1000;

void put_hex_line(const char *a, uint32_t v, const char *b) {
    uart_putstr(a);
    uart_puthex(v);
    uart_putstr(b);
}

}  // namespace

// A restart puts the count back to 0xffffffff, so a start value taken earlier is worthless
// afterwards; sdmmc_command restarts it too.
void ms_timer_start() {
    clrbitsl(timers + TIMER_CONTROL, t3_bits);
    writel(timers + TIMER_COUNTER(3), 0xffffffffu);
    writel(timers + TIMER_RELOAD(3), 0xffffffffu);
    writel(timers + TIMER_MATCH1(3), 0);
    writel(timers + TIMER_MATCH2(3), 0);
    setbitsl(timers + TIMER_CONTROL, t3_run);
}

uint32_t ms_count() { return readl(timers + TIMER_COUNTER(3)); }

uint32_t ms_since(uint32_t start) {
    const uint32_t per_ms = get_apb_bus_freq_hz() / 1000u;
    // The counter runs down, hence start minus now: at 66 MHz, 132000 counts give 2 ms. The 32-bit
    // difference holds for about 65 seconds.
    return (start - ms_count()) / (per_ms ? per_ms : 1u);
}

void ms_delay(uint32_t ms) {
    const uint32_t start = ms_count();
    while (ms_since(start) < ms) zq4_bare_wait();
}

bool line_reset(uint8_t what) {
    writeb(reg(SD_SW_RESET), what);
    return wait_bounded([what] { return (readb(reg(SD_SW_RESET)) & what) == 0; }, line_reset_ms,
                        "sdmmc: software reset");
}

bool wait_idle(bool data) {
    const uint32_t bits = SD_PS_CMD_INHIBIT | (data ? SD_PS_DAT_INHIBIT : 0u);
    return wait_bounded([bits] { return (readl(reg(SD_PRESENT)) & bits) == 0; }, line_reset_ms,
                        data ? "sdmmc: command and data lines" : "sdmmc: command line");
}

void select_slot(uint32_t slot) {
    if (slot == SDMMC_SLOT_SD0_ALT) setbitsl(FIO_PHYS_BASE + FIO_CTR, FIO_CTR_NAND);
    else clrbitsl(FIO_PHYS_BASE + FIO_CTR, FIO_CTR_NAND);
    setbitsl(fio_sd_word, fio_sd_bits);
}

}  // namespace bootsd

using namespace bootsd;

extern "C" {

int sdmmc_command(uint32_t cmd, uint32_t arg, uint32_t limit_ms) {
    g_last_error = 0;
    if (!wait_idle(false)) return -1;
    writel(reg(SD_ARG), arg);
    // Writing the command register starts the command, so the argument has to be in place first.
    writew(reg(SD_CMD), uint16_t(cmd));
    ms_timer_start();
    const uint32_t start = ms_count();
    uint16_t nst = 0, est = 0;
    bool timed_out = false;
    for (;;) {
        nst = readw(reg(SD_NORM_STATUS));
        est = readw(reg(SD_ERR_STATUS));
        if (est || (nst & (SD_INT_CMD_DONE | 0x8000u))) break;
        if (ms_since(start) >= limit_ms) {
            timed_out = true;
            break;
        }
        zq4_bare_wait();
    }
    // Writing the bits back clears them; left set, they would pass for the next command's answer.
    writew(reg(SD_NORM_STATUS), nst);
    writew(reg(SD_ERR_STATUS), est);
    g_last_error = est;
    if (timed_out) {
        put_hex_line("sdmmc_command( 0x", cmd, " ) timeout\r\n");
        return -1;
    }
    if (est || (nst & 0x8000u)) {
        // The reset frees the command line for the next command; its own outcome does not change
        // the -2.
        line_reset(SD_RESET_CMD);
        wait_idle(false);
        put_hex_line("sdmmc_command( 0x", cmd, " ) [ 0x");
        put_hex_line("", est, " , 0x");
        put_hex_line("", nst, " ] failed\r\n");
        return -2;
    }
    return 0;
}

// Only the low two bits of i count, so 4 reads word 0 again.
uint32_t sdmmc_response(int i) { return readl(reg(SD_RESP0 + 4u * uint32_t(i & 3))); }

}  // extern "C"
