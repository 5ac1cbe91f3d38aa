// The polled SPI master on controller 0: per-chip-select configuration, the register set-up of a
// transfer, and transmit, receive and full-duplex transfers through the 16-frame FIFOs.
#include "boot/spi.h"

#include <zq4/io.h>

#include "boot/platform.h"
#include "boot/poll.h"
#include "boot/rct.h"
#include "zq4/regs/phys.h"
#include "zq4/regs/spi.h"

spi_cs_config spi_ctrl_info[SPI_CHIP_SELECTS];
const uint8_t spi_frm_format[9] = {0, 0, 0, 0, 1, 2, 2, 2, 2};
const uint8_t spi_gpio_map[SPI_CHIP_SELECTS] = {5, 6, 48, 49, 88, 89, 90, 91};

namespace {

constexpr uint32_t base = zq4_phys(SPI0_BASE);
constexpr uint32_t idle_limit_ms = 1000;
// Receive: polls without a frame before the transfer is given up.
constexpr uint32_t rx_idle_polls = 0x10000;
constexpr uint32_t rx_errors = SPI_IS_RX_UNDERFLOW | SPI_IS_RX_OVERFLOW | SPI_IS_RX_FULL;

uint32_t reg(uint32_t off) { return base + off; }
bool usable(int ctrl, int cs) { return ctrl == 0 && cs >= 0 && cs < SPI_CHIP_SELECTS; }
uint32_t status() { return readl(reg(SPI_STATUS)); }
bool tx_room() { return (status() & SPI_ST_TX_NOT_FULL) != 0; }
uint32_t min_u(uint32_t a, uint32_t b) { return a < b ? a : b; }

bool wait_idle() {
    return boot_poll_until([] { return readl(reg(SPI_TX_LEVEL)) == 0 && !(status() & SPI_ST_BUSY); }, idle_limit_ms);
}

// The end of every transfer: idle, the interrupt status read and cleared, the chip select and
// the controller off. The interrupt status it read.
uint32_t finish(bool *idle) {
    *idle = wait_idle();
    const uint32_t st = readl(reg(SPI_INT_CLEAR));
    (void)readl(reg(SPI_INT_CLEAR2));
    writel(reg(SPI_SLAVE_SEL), 0);
    writel(reg(SPI_ENABLE), 0);
    return st;
}

// Sends `total` frames (from `tx` while it lasts, then zeros) after priming the FIFO, storing
// up to rx_count answers in rx; the chip select is switched on after the priming.
bool stream(int cs, const uint16_t *tx, uint32_t tx_count, uint16_t *rx, uint32_t rx_count, uint32_t total) {
    uint32_t sent = 0, got = 0;
    auto next = [&] { return sent < tx_count ? tx[sent] : uint16_t(0); };
    for (; sent < min_u(total, SPI_FIFO_FRAMES); sent++) writel(reg(SPI_DATA), next());
    writel(reg(SPI_SLAVE_SEL), 1u << cs);
    uint32_t idle = 0;
    while (sent < total || (rx && got < rx_count)) {
        bool moved = false;
        if (sent < total && tx_room()) {
            writel(reg(SPI_DATA), next());
            sent++;
            moved = true;
        }
        if (rx && readl(reg(SPI_RX_LEVEL))) {
            const uint16_t v = uint16_t(readl(reg(SPI_DATA)));
            if (got < rx_count) rx[got] = v;
            got++;
            moved = true;
        }
        if (moved) {
            idle = 0;
            continue;
        }
        if (++idle > rx_idle_polls) return false;
        zq4_bare_wait();
    }
    return true;
}

}  // namespace

extern "C" {

void spi_init(void) {}
void spi_slave_handler(void) {}
void spi_config_ena_pin_polarity(void) {}

uint32_t spi_baud_divisor(uint32_t ssi_hz, int32_t frequency) {
    if (frequency <= 0) return 0;
    const uint32_t d = ssi_hz / uint32_t(frequency);
    return (d & 1u) ? d + 1u : d;
}

int spi_master_config(int ctrl, int cs, int mode, uint32_t frame_sizes, int32_t frequency) {
    if (!usable(ctrl, cs) || mode < 0 || mode > 8) return -1;
    spi_cs_config &c = spi_ctrl_info[cs];
    c.mode = uint8_t(mode);
    c.frame_format = spi_frm_format[mode];
    c.cpol = c.frame_format == SPI_FMT_MOTOROLA ? uint8_t((mode >> 1) & 1) : 0;
    c.cpha = c.frame_format == SPI_FMT_MOTOROLA ? uint8_t(mode & 1) : 0;
    c.frame_size = uint8_t(frame_sizes & 0xfu);
    c.cfs = uint8_t((frame_sizes >> 4) & 0xfu);
    c.frequency = uint32_t(frequency);
    c.sequential = c.handshake = c.direction = 0;
    if (c.frame_format == SPI_FMT_MICROWIRE) {
        c.sequential = (mode % 2) == 0 ? 1 : 0;
        c.handshake = uint8_t((mode - 5) / 2);
    }
    c.baud_divisor = uint16_t(spi_baud_divisor(get_ssi_freq_hz(), frequency));
    gpio_config_hw(spi_gpio_map[cs]);
    return 0;
}

int spi_set_reg(int ctrl, int cs, uint32_t xfer_mode, uint32_t tx_threshold, uint32_t rx_threshold, uint32_t mask) {
    if (!usable(ctrl, cs)) return -1;
    // A controller that never goes idle: the transfer does not go on.
    if (!wait_idle()) return -1;
    spi_cs_config &c = spi_ctrl_info[cs];
    writel(reg(SPI_ENABLE), 0);
    writel(reg(SPI_CTRL), xfer_mode << 8 | uint32_t(c.cfs) << 12 | uint32_t(c.cpol) << 7 | uint32_t(c.cpha) << 6 |
                              uint32_t(c.frame_format) << 4 | c.frame_size);
    if (c.frame_format == SPI_FMT_MICROWIRE) {
        c.direction = xfer_mode == SPI_XFER_TX ? 1 : 0;
        writel(reg(SPI_MODE_CTRL), uint32_t(c.direction) * 2u + uint32_t(c.handshake) * 4u + c.sequential);
    }
    writel(reg(SPI_BAUD), c.baud_divisor);
    writel(reg(SPI_TX_THRESH), tx_threshold & 0xffu);
    writel(reg(SPI_RX_THRESH), rx_threshold & 0xffu);
    writel(reg(SPI_INT_MASK), mask & 0xffu);
    writel(reg(SPI_ENABLE), 1);
    return 0;
}

int spi_master_write(int ctrl, int cs, const uint16_t *frames, uint32_t count) {
    if (!usable(ctrl, cs) || !frames || count == 0) return -1;
    if (spi_set_reg(ctrl, cs, SPI_XFER_TX, min_u(count - 1u, 15u), 7, 3)) return -1;
    stream(cs, frames, count, nullptr, 0, count);
    bool idle;
    const uint32_t st = finish(&idle);
    return (st & SPI_IS_TX_OVERFLOW) || !idle ? -1 : 0;
}

int spi_master_read(int ctrl, int cs, uint16_t *frames, uint32_t count) {
    if (!usable(ctrl, cs) || !frames || count == 0) return -1;
    const spi_cs_config &c = spi_ctrl_info[cs];
    writel(reg(SPI_RX_COUNT), count - 1u);
    if (c.frame_format == SPI_FMT_MICROWIRE) {
        // The buffer holds the control words (one in sequential mode); the data replace them.
        if (spi_set_reg(ctrl, cs, SPI_XFER_RX, 15, 0, 3)) return -1;
        const uint32_t words = c.sequential ? 1u : count;
        uint16_t control[SPI_FIFO_FRAMES];
        const uint32_t kept = min_u(words, SPI_FIFO_FRAMES);
        for (uint32_t i = 0; i < kept; i++) control[i] = frames[i];
        // Control words past the first 16 are read from the buffer before the data reach them.
        const bool ok = words <= SPI_FIFO_FRAMES ? stream(cs, control, words, frames, count, count)
                                                 : stream(cs, frames, words, frames, count, count);
        bool idle;
        const uint32_t st = finish(&idle);
        return (st & SPI_IS_TX_OVERFLOW) || !ok || !idle ? -1 : 0;
    }
    if (spi_set_reg(ctrl, cs, SPI_XFER_RX, 15, 0, 0x1c)) return -1;
    const uint16_t dummy = 0;
    const bool ok = stream(cs, &dummy, 1, frames, count, 1);
    bool idle;
    const uint32_t st = finish(&idle);
    return (st & rx_errors) || !ok || !idle ? -1 : 0;
}

int spi_master_write_read(int ctrl, int cs, const uint16_t *tx, uint16_t *rx, uint32_t tx_count, uint32_t rx_count) {
    if (!usable(ctrl, cs) || spi_ctrl_info[cs].frame_format == SPI_FMT_MICROWIRE) return -1;
    if ((tx_count && !tx) || (rx_count && !rx) || (tx_count == 0 && rx_count == 0)) return -1;
    if (spi_set_reg(ctrl, cs, SPI_XFER_BOTH, 15, 0, 3)) return -1;
    const uint32_t total = tx_count > rx_count ? tx_count : rx_count;
    const bool ok = stream(cs, tx, tx_count, rx, rx_count, total);
    bool idle;
    const uint32_t st = finish(&idle);
    return (st & SPI_IS_TX_OVERFLOW) || !ok || !idle ? -1 : 0;
}

}  // extern "C"
