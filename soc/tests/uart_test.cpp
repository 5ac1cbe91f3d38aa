/*
 * Drives the simulated UART through its registers as a polling or interrupt-driven driver would,
 * and checks the result against simulated time. Each test programs port 0 with config(), then
 * moves the clock and compares registers with the character stream at the console back-end. The
 * expected times are derived from the divisor, so a test that changes the baud rate must change
 * its nanosecond values too.
 */
#include "board_fixture.h"
#include "soc/uart.h"
#include "soc/vic.h"
#include "zq4/io.h"
#include "zq4/regs/uart.h"
#include "zq4/regs/vic.h"

namespace {

using uart_test = board_test;

constexpr uint32_t U = UART0_BASE;

// The driver's configuration: divisor rounded to nearest, 8N1.
void config(uint32_t baud) {
    // Works in tenths so that integer division can round: 115200 gives 2083, 130, then 135 / 10 =
    // 13, and 9600 gives 1562, then 1567 / 10 = 156.
    uint32_t div = (24000000u * 10 / baud / 16 + 5) / 10;
    writel(U + UART_LCR, UART_LCR_DLAB);
    writel(U + UART_DLL, div & 0xff);
    writel(U + UART_DLH, div >> 8);
    // Also drops DLAB, so the data and interrupt registers answer again at the offsets the divisor
    // latches share with them.
    writel(U + UART_LCR, 3);
}

TEST_F(uart_test, divisor_sets_the_character_time) {
    struct { uint32_t baud, divisor; soc::sim_time char_ns; } cases[] = {
        {115200, 13, 86667},     // 10 bits x 16 x 13 / 24 MHz
        {9600, 156, 1040000},
    };
    for (const auto &c : cases) {
        config(c.baud);
        EXPECT_EQ(soc::uart_divisor(0), c.divisor);
        EXPECT_EQ(soc::uart_char_time(0), c.char_ns);
    }
    writel(U + UART_LCR, 0x1f);   // 8 data bits, 2 stop bits, even parity: 12 bits
    EXPECT_EQ(soc::uart_char_time(0), 1248000u);   // at divisor 156
}

TEST_F(uart_test, transmitter_is_busy_for_one_character_time) {
    config(115200);
    EXPECT_EQ(readl(U + UART_LSR) & (UART_LSR_TEMT | UART_LSR_THRE), UART_LSR_TEMT | UART_LSR_THRE);
    soc::sim_time t0 = soc::now();   // the character starts at the write
    writel(U + UART_THR, 'A');
    EXPECT_EQ(readl(U + UART_LSR) & UART_LSR_TEMT, 0u);
    // Stops 40 ns before the character ends, so nothing may have reached the console yet. The loop
    // below never advances the clock itself and relies on its register reads to do so.
    soc::advance_to(t0 + 86667 - 40);
    EXPECT_EQ(soc::uart_last_tx_time(0), 0u);
    EXPECT_TRUE(console->output().empty());
    int polls = 0;
    while (!(readl(U + UART_LSR) & UART_LSR_TEMT)) polls++;   // the driver's busy wait ends
    EXPECT_EQ(console->take_output(), "A");
    EXPECT_EQ(soc::uart_last_tx_time(0), t0 + 86667);
    EXPECT_LE(polls, 3);
    // Instant transmit for tests.
    soc::uart_set_instant_tx(true);
    writel(U + UART_THR, 'B');
    EXPECT_NE(readl(U + UART_LSR) & UART_LSR_TEMT, 0u);
    EXPECT_EQ(console->take_output(), "B");
    soc::uart_set_instant_tx(false);
}

TEST_F(uart_test, receive_fifo_never_loses_input) {
    config(115200);
    writel(U + UART_FCR, UART_FCR_ENABLE);
    std::string text;
    for (int i = 0; i < 100; i++) text.push_back(char(' ' + i % 90));
    console->push_input(text);
    soc::advance(soc::sec);   // nobody reads for a long time
    // The port takes no more than its FIFO holds; the rest waits in the back-end instead of
    // overrunning.
    EXPECT_EQ(console->input_left(), 100u - UART_FIFO_DEPTH);
    std::string got;
    while (got.size() < text.size()) {
        if (readl(U + UART_LSR) & UART_LSR_DR)
            got.push_back(char(readl(U + UART_RBR)));
        else
            soc::advance(10 * soc::us);
    }
    EXPECT_EQ(got, text);
    EXPECT_EQ(readl(U + UART_LSR) & UART_LSR_DR, 0u);
}

TEST_F(uart_test, received_data_raises_the_line_until_read) {
    config(115200);
    writel(VIC0_BASE + VIC_LEVEL_NR, UART0_IRQ);
    writel(VIC0_BASE + VIC_SINGLE_NR, UART0_IRQ);
    writel(VIC0_BASE + VIC_RISING_NR, UART0_IRQ);
    writel(VIC0_BASE + VIC_ENABLE_NR, UART0_IRQ);
    writel(U + UART_IER, 5);
    EXPECT_EQ(readl(U + UART_IIR) & 0x07, UART_IIR_NO_INT);
    soc::advance(soc::ms);   // the port has asked its idle back-end and given up
    console->push_input("xy");
    soc::sim_time t0 = soc::now();
    soc::advance(86667 - 1);
    EXPECT_FALSE(soc::irq_asserted());
    // An absolute time, so the line must rise at exactly one character time after t0, not a
    // nanosecond earlier.
    soc::advance_to(t0 + 86667);
    EXPECT_TRUE(soc::irq_asserted());
    const uint32_t all[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
    EXPECT_EQ(soc::irq_pending_line(all), int(UART0_IRQ));
    EXPECT_EQ(readl(U + UART_IIR) & 0x07, UART_IIR_RDI);
    EXPECT_EQ(readl(U + UART_RBR), uint32_t('x'));
    // Reading 'x' empties the port, because 'y' needs a character time of its own and has not
    // arrived.
    EXPECT_FALSE(soc::irq_asserted());
    soc::advance(soc::ms);
    EXPECT_EQ(readl(U + UART_RBR), uint32_t('y'));
    EXPECT_FALSE(soc::irq_asserted());
    // Port 1 is its own port on line 25.
    gps->push_input("$");
    soc::advance(soc::ms);
    EXPECT_NE(readl(UART1_BASE + UART_LSR) & UART_LSR_DR, 0u);
    EXPECT_EQ(readl(UART1_BASE + UART_RBR), uint32_t('$'));
}

}  // namespace
