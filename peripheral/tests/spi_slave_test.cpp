// SPI slave: the task's FIFO refill and drain against an outside master, per mode, with the
// interrupt mask and thresholds of each, the pins, and the refusals.
#include "periph_fixture.h"

#include <vector>

#include "peripheral/gpio.h"
#include "peripheral/spi.h"
#include "soc/spi.h"
#include "zq4/regs/spi.h"

using namespace periphtest;

namespace {

// Runs the SPI slave against a simulated outside master and compares the data of both sides, the
// thresholds and the interrupt mask. A test starts a transfer with spi_slave_start, delays so that
// the slave's task can work on the FIFOs, and clocks frames with soc::spi_slave_exchange. The end
// is reported through on_done, which leaves its traces in g_done and g_cfg; run_slave clears both
// before the board starts. The configuration of the slave must precede the first start.
int g_done = 0;
spi_slave_cfg *g_cfg = nullptr;
// Counts calls instead of setting a flag, so a completion reported twice fails the tests that
// expect exactly 1.
void on_done(int r, spi_slave_cfg *c) {
    EXPECT_EQ(r, 0);
    g_done++;
    g_cfg = c;
}

class SpiSlave : public Periph {
protected:
    // The body runs only if spi_init and spi_slave_config succeed, because a failed ASSERT leaves
    // the lambda early.
    void run_slave(std::function<void()> body) {
        g_done = 0;
        g_cfg = nullptr;
        run([body] {
            irq_board_init();
            gpio_init();
            ASSERT_EQ(spi_init(), 0);
            ASSERT_EQ(spi_slave_config(3, 0x0f), 0);
            body();
        });
    }
};

uint32_t slave_reg(uint32_t off) { return readl(SPI128_BASE + off); }
// The start value 99 shows up in the failure text if gpio_get_config writes nothing.
UW func_of(UW pin) { UW f = 99; gpio_get_config(pin, &f, nullptr, nullptr); return f; }

// Consecutive values make a lost, doubled or swapped frame visible: seq(3, 0x100) is 0x100, 0x101,
// 0x102. A count of 0 gives an empty vector.
std::vector<uint16_t> seq(unsigned n, uint16_t base) {
    std::vector<uint16_t> v;
    for (unsigned i = 0; i < n; i++) v.push_back(uint16_t(base + i));
    return v;
}

TEST_F(SpiSlave, FullDuplexMovesBothWaysPastTheFifoDepth) {
    run_slave([] {
        EXPECT_EQ(func_of(33), GPIO_FUNC_OUT);
        EXPECT_EQ(func_of(34), GPIO_FUNC_HW);
        EXPECT_EQ(func_of(52), GPIO_FUNC_IN);
        EXPECT_EQ(func_of(53), GPIO_FUNC_IN);
        const std::vector<uint16_t> tx = seq(100, 0x100);
        std::vector<UH> rx(100, 0);
        spi_slave_cfg cfg{SPI_SLAVE_DUPLEX, 0, 100, 100, tx.data(), rx.data(), on_done};
        ASSERT_EQ(spi_slave_start(&cfg), 0);
        // The frame word 0x0f from spi_slave_config plus 0xc0 for mode 3.
        EXPECT_EQ(slave_reg(SPI_CTRL), 0x00cfu);
        EXPECT_EQ(slave_reg(SPI_TX_THRESH), 15u);
        EXPECT_EQ(slave_reg(SPI_RX_THRESH), 8u);
        // Duplex needs the interrupts of both directions: 3 of transmit-only and 28 of
        // receive-only, together 31.
        EXPECT_EQ(slave_reg(SPI_INT_MASK), 31u);
        EXPECT_EQ(spi_slave_start(&cfg), -1);   // one transfer at a time
        dly_tsk(1);
        std::vector<uint16_t> got;
        const std::vector<uint16_t> in = seq(100, 0x800);
        // Ten bursts of ten frames; the delay after each gives the task time to refill the
        // transmit side and empty the receive side.
        for (unsigned i = 0; i < 100; i += 10) {
            const auto out = soc::spi_slave_exchange(std::vector<uint16_t>(in.begin() + i, in.begin() + i + 10));
            got.insert(got.end(), out.begin(), out.end());
            dly_tsk(1);
        }
        EXPECT_EQ(got, tx);
        EXPECT_EQ(std::vector<uint16_t>(rx.begin(), rx.end()), in);
        EXPECT_EQ(g_done, 1);
        // The callback receives the caller's own record, so the record and its buffers have to
        // live until the transfer ends.
        EXPECT_EQ(g_cfg, &cfg);
        EXPECT_EQ(slave_reg(SPI_INT_MASK), 0u);
    });
}

// tx and rx are frame counts; txt, rxt and mask are the register values expected after the start.
struct mode_case { UH mode; UW tx, rx; uint32_t txt, rxt, mask; };

TEST_F(SpiSlave, TransmitOnlyAndReceiveOnlyComplete) {
    // The thresholds follow the length of short transfers: 5 frames give 4 and 12 give 6, against
    // 15 and 8 for the 100 frames above.
    const mode_case cases[] = {{SPI_SLAVE_TX, 5, 0, 4, 0, 3}, {SPI_SLAVE_RX, 0, 12, 0, 6, 28}};
    run_slave([&] {
        for (const mode_case &m : cases) {
            // run_slave clears the counter once for the whole body, so each case has to clear it
            // again.
            g_done = 0;
            const std::vector<uint16_t> tx = seq(m.tx, 0x40);
            // One element more than the count serves as a guard, and keeps the buffer non-empty
            // when nothing is received.
            std::vector<UH> rx(m.rx + 1, 0xeeee);
            spi_slave_cfg cfg{m.mode, 0, m.tx, m.rx, tx.data(), rx.data(), on_done};
            ASSERT_EQ(spi_slave_start(&cfg), 0) << m.mode;
            EXPECT_EQ(slave_reg(SPI_TX_THRESH), m.txt);
            EXPECT_EQ(slave_reg(SPI_RX_THRESH), m.rxt);
            EXPECT_EQ(slave_reg(SPI_INT_MASK), m.mask);
            dly_tsk(1);
            const auto out = soc::spi_slave_exchange(seq(m.tx + m.rx, 0x900));
            dly_tsk(1);
            EXPECT_EQ(g_done, 1) << m.mode;
            if (m.mode == SPI_SLAVE_TX) {
                EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + m.tx), tx);
            } else {
                const auto want = seq(m.rx, 0x900);
                EXPECT_EQ(std::vector<uint16_t>(rx.begin(), rx.begin() + m.rx), want);
                EXPECT_EQ(rx[m.rx], 0xeeee);   // nothing past the caller's count
            }
        }
    });
}

TEST_F(SpiSlave, BadRecordsAreRefused) {
    run([] {
        irq_board_init();
        ASSERT_EQ(spi_init(), 0);
        UH buf[4] = {};
        spi_slave_cfg cfg{SPI_SLAVE_RX, 0, 0, 4, nullptr, buf, on_done};
        // This check has to stay ahead of the successful spi_slave_config below, or the same
        // record would be accepted.
        EXPECT_EQ(spi_slave_start(&cfg), -1);   // not configured
        EXPECT_EQ(spi_slave_config(9, 0x0f), -1);
        ASSERT_EQ(spi_slave_config(0, 0x07), 0);
        EXPECT_EQ(spi_slave_start(nullptr), -1);
        // From here on the slave is configured, so a refusal can come only from the one thing
        // wrong in each record.
        spi_slave_cfg bad_mode{3, 0, 0, 4, nullptr, buf, on_done};
        EXPECT_EQ(spi_slave_start(&bad_mode), -1);
        spi_slave_cfg no_rx{SPI_SLAVE_DUPLEX, 0, 4, 4, buf, nullptr, on_done};
        EXPECT_EQ(spi_slave_start(&no_rx), -1);
    });
}

}  // namespace
