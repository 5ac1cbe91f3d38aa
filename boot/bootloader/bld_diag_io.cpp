// The console's diagnostics of the simple I/O blocks and the SD card: the ADC channels (plain and
// gyro mode), a walking low level over the first two GPIO banks, the IR receiver's pulse widths
// and the read, write and write-and-verify loops over a whole SD/MMC card. Each
// runs until a key comes on the console (the key is taken, so it does not start a command line).
#include <stdlib.h>
#include <string.h>

#include <zq4/bare.h>
#include <zq4/io.h>
#include <zq4/regs/gpio.h>
#include <zq4/regs/ir.h>
#include <zq4/regs/pwc.h>

#include "bld_console.h"
#include "boot/platform.h"
#include "boot/sdmmc.h"
#include "core/util.h"

namespace bld {

namespace {

constexpr uint32_t adc = 0x7000d000u;
constexpr uint32_t adc_pad_en = adc + ADC_PAD_ENABLE, adc_power = adc + ADC_ENABLE;
constexpr uint32_t pad_mode = 0x701a0008u, pad_pull = 0x701a000cu;
constexpr uint32_t ir = 0x70006000u;
constexpr uint32_t gpio_banks[2] = {0x70009000u, 0x7000a000u};

// A write the board may not decode: words without a model here are passed over, so the test
// runs on what the board has instead of stopping it.
void put_word(uint32_t a, uint32_t v) {
    if (zq4_io_answers(a, 4)) writel(a, v);
}

bool key() {
    if (!uart_poll()) return false;
    (void)uart_read();
    return true;
}

// `ticks` of timer 1's 100 ms tick, or until a key (true then).
bool wait_ticks(uint32_t ticks, bool stop_on_key) {
    timer_reset_count(1);
    while (timer1_count < ticks) {
        if (stop_on_key && key()) return true;
        zq4_bare_wait();
    }
    return stop_on_key && key();
}

void put_values(const uint32_t *v, int n) {
    uart_putstr("[");
    for (int i = 0; i < n; i++) {
        if (i) uart_putstr("] [");
        uart_putdec(v[i]);
    }
    uart_putstr("]          \r");
}

void key_line() { uart_putstr("press any key to quit!\r\n"); }

// Waits for the converter's done bit; false when a key came first.
bool wait_done() {
    while (!(readl(adc + ADC_CTRL) & ADC_DONE)) {
        if (key()) return false;
        zq4_bare_wait();
    }
    return true;
}

int diag_adc() {
    uart_putstr("running ADC diagnostics...\r\n");
    key_line();
    writel(adc_pad_en, 1);
    writel(adc_power, 1);
    put_word(pad_pull, 255);
    put_word(pad_mode, 15);
    writel(adc + ADC_CTRL, 0);
    uint32_t last[ADC_CHANNELS] = {}, now[ADC_CHANNELS];
    for (bool first = true;; first = false) {
        // This converter starts on the start command (bits 1 and 2 together).
        writel(adc + ADC_CTRL, ADC_CMD_START);
        if (!wait_done()) break;
        wait_ticks(3, false);
        bool changed = first;
        for (uint32_t ch = 0; ch < ADC_CHANNELS; ch++) {
            now[ch] = readl(adc + ADC_DATA(ch)) & 0xfffu;
            changed = changed || now[ch] != last[ch];
            last[ch] = now[ch];
        }
        if (changed) put_values(now, ADC_CHANNELS);
        if (key()) break;
    }
    writel(adc_pad_en, 1);
    writel(adc_power, 0);
    uart_putstr("\r\ndone!\r\n");
    return 0;
}

// The gyro mode reads result words (0x7000d05c-0x7000d078) that this board's converter does not
// have: say so rather than print numbers nothing produced.
int diag_adc_gyro() {
    uart_putstr("running ADC GYRO mode diagnostics...\r\n");
    uart_putstr("ADC GYRO mode: this board's converter has no gyro result words "
                "(0x7000d05c-0x7000d078)\r\n");
    return -1;
}

constexpr uint32_t gpio_saved_regs[5] = {GPIO_DATA, GPIO_DIR, GPIO_FUNCTION, GPIO_MASK, GPIO_ENABLE};

void gpio_drive(uint32_t bank, uint32_t low_pin_bit) {
    writel(gpio_banks[bank] + GPIO_DATA, ~low_pin_bit);
}

int diag_gpio() {
    uart_putstr("running gpio diagnostics ... ");
    uint32_t saved[2][5];
    for (int b = 0; b < 2; b++)
        for (int r = 0; r < 5; r++) saved[b][r] = readl(gpio_banks[b] + gpio_saved_regs[r]);
    for (int b = 0; b < 2; b++) {
        const uint32_t base = gpio_banks[b];
        writel(base + GPIO_ENABLE, 0xffffffffu);
        writel(base + GPIO_FUNCTION, 0);
        writel(base + GPIO_MASK, 0xffffffffu);
        writel(base + GPIO_DIR, 0xffffffffu);
        writel(base + GPIO_DATA, 0xffffffffu);
    }
    // bank 0 up, bank 1 up, bank 1 down, bank 0 down
    static const struct { uint8_t bank, down; } legs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto &l : legs) {
        for (int i = 0; i < 32; i++) {
            const int pin = l.down ? 31 - i : i;
            gpio_drive(l.bank, 1u << pin);
            wait_ticks(2, false);
        }
        gpio_drive(l.bank, 0);
    }
    // Mask first so the data word is taken whole, then the mask itself last.
    for (int b = 0; b < 2; b++) {
        const uint32_t base = gpio_banks[b];
        writel(base + GPIO_MASK, 0xffffffffu);
        writel(base + GPIO_DATA, saved[b][0]);
        writel(base + GPIO_DIR, saved[b][1]);
        writel(base + GPIO_FUNCTION, saved[b][2]);
        writel(base + GPIO_ENABLE, saved[b][4]);
        writel(base + GPIO_MASK, saved[b][3]);
    }
    uart_putstr("done!\r\n");
    return 0;
}

int diag_ir() {
    gpio_config_hw(IR_PIN);
    writel(ir + IR_CTRL, IR_CTRL_RESET);
    // This receiver samples only with its whole enable word (0x2000 alone leaves it idle). It
    // is on before the key line, so nothing sent once the line is shown is lost.
    writel(ir + IR_CTRL, IR_CTRL_ENABLE);
    uart_putstr("running IR diagnostics...\r\n");
    key_line();
    for (uint32_t n = 0;;) {
        bool stop = false;
        while (readl(ir + IR_COUNT) == 0) {
            if ((stop = key())) break;
            zq4_bare_wait();
        }
        if (stop) break;
        uart_putdec(readl(ir + IR_DATA));
        uart_putstr(" ");
        if (++n % 8 == 0) uart_putstr("\r\n");
    }
    writel(ir + IR_CTRL, 0);
    uart_putstr("\r\ndone!\r\n");
    return 0;
}

// ---- SD/MMC ----

constexpr uint32_t sd_run = 256, sd_verify_run = 48, sd_fill = 128u * 1024u;

void failed_at_sector(uint32_t s) {
    uart_putstr("\r\nfailed at sector ");
    uart_putdec(s);
    uart_putstr("\r\n");
}

int diag_sd(const char *what, const char *slot_w, const char *card_w) {
    uart_putstr("running SD stress test ...\r\n");
    uart_putstr("press any key to terminate!\r\n");
    const int slot = strcmp(slot_w, "sd2") == 0 ? SDMMC_SLOT_SD1 : strcmp(slot_w, "sdio") == 0 ? SDMMC_SLOT_SD0_ALT : SDMMC_SLOT_SD0;
    static const char *const kinds[] = {"sd", "sdhc", "mmc", "MoviNAND"};
    int kind = SDMMC_DETECT;
    for (int i = 0; i < 4; i++)
        if (strcmp(card_w, kinds[i]) == 0) kind = i + 1;
    if (sdmmc_init(slot, kind) < 0) return -1;
    const uint32_t total = sdmmc_get_total_sectors();
    uint8_t *buf = reinterpret_cast<uint8_t *>(uintptr_t(work_area()));
    uint8_t *back = buf + 0x100000u;
    const char mode = what[0];
    if (mode == 'w') {
        for (uint32_t i = 0; i < sd_fill; i++) buf[i] = uint8_t(i / 16);
        uart_putstr("\r\nstart to program sectors\r\n");
    } else if (mode == 'v') {
        for (uint32_t i = 0; i < sd_fill; i++) buf[i] = uint8_t(rand() >> 8);
        uart_putstr("\r\nstart to write and verify sectors\r\n");
    } else {
        uart_putstr("\r\nstart to read sectors\r\n");
    }
    const uint32_t run = mode == 'v' ? sd_verify_run : sd_run, units = (total + run - 1) / run;
    for (;;) {
        for (uint32_t s = 0; s < total; s += run) {
            if (s) put_progress(s / run, units);
            if (key()) return 0;
            const uint32_t n = total - s < run ? total - s : run;
            if (mode == 'r') {
                if (sdmmc_read_sector(s, n, buf) < 0) {
                    failed_at_sector(s);
                    return -1;
                }
            } else if (sdmmc_write_sector(s, n, buf) < 0) {
                failed_at_sector(s);
            } else if (mode == 'v') {
                uint32_t diff = 0;
                if (sdmmc_read_sector(s, n, back) < 0) {
                    failed_at_sector(s);
                    continue;
                }
                for (uint32_t i = 0; i < n * SDMMC_SECTOR; i++) diff += buf[i] != back[i];
                if (diff) {
                    uart_putstr("\r\nwrite and verify error counts ");
                    uart_putdec(diff);
                    uart_putstr("\r\n");
                }
            }
        }
        put_progress(units, units);
        uart_putstr("\r\n");
    }
}

}  // namespace

int diag_io(int argc, char **argv) {
    const char *w = argv[1];
    if (w[0] == 's') return diag_sd(argv[2], argv[3], argv[4]);
    if (w[0] == 'a') return argc > 2 ? diag_adc_gyro() : diag_adc();
    if (w[0] == 'g') return diag_gpio();
    return diag_ir();
}

}  // namespace bld
