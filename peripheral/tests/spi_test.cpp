// SPI: control and divider words over a table, FIFO prefill and feeding, full-duplex and
// receive-only transfers, and the idle wait of a hung controller.
#include "periph_fixture.h"

#include <memory>

#include "arch/hal.h"
#include "peripheral/gpio.h"
#include "peripheral/spi.h"
#include "soc/spi.h"
#include "zq4/regs/spi.h"

using namespace periphtest;

namespace {

// Sends transfers through SPI master 0 to a recording device and compares the recorded frames, the
// register words and the transfer counts. run_spi attaches the recorder, starts the board and
// initialises GPIO and SPI before the test's body runs. A body then configures a slave with
// spi_config and starts its transfers; the recorder keeps the frames and supplies the answers, and
// both are reached through dev.
class Spi : public Periph {
protected:
    // Shared with the simulated bus, so a test can set the answers before a transfer and read the
    // frames after it.
    std::shared_ptr<soc::spi_recorder> dev = std::make_shared<soc::spi_recorder>();
    void run_spi(std::function<void()> body) {
        soc::spi_attach(0, dev);
        run([body] {
            gpio_init();
            ASSERT_EQ(spi_init(), 0);
            body();
        });
    }
};

// ctrl and mode_word are the expected words. divider_zero is looked at only in the second loop,
// for the rows beyond the eighth.
struct config_case {
    UW mode, frame, baud;
    UH ctrl, mode_word;
    bool divider_zero;
};

TEST_F(Spi, ControlAndDividerWordsForEveryModeAndBaud) {
    // The mode word formula below also gives the other rows: mode 6 gives 0 | 1 = 1, mode 7 gives
    // 4 | 0 = 4, and mode 8 gives 4 | 1 = 5. Modes 0 to 4 leave it 0.
    const config_case cases[] = {
        {0, 0x07, 1000000, 0x0007, 0, false}, {1, 0x07, 500000, 0x0047, 0, false},
        {2, 0x0f, 2000000, 0x008f, 0, false}, {3, 0x0f, 115200, 0x00cf, 0, false},
        {4, 0x17, 1000000, 0x1017, 0, false}, {5, 0x07, 1000000, 0x0067, 0, false},
        {6, 0x07, 3000000, 0x00a7, 1, false}, {7, 0x07, 1000000, 0x00e7, 4, false},
        {8, 0x07, 1000000, 0x0027, 5, false}, {0, 0x07, 0, 0x0007, 0, true},
        {0, 0x07, 0xffffffffu, 0x0007, 0, true},
    };
    // Mode 5: CPOL 0 CPHA 1 format 2 -> 0x60 | 7; its word: ((5-5)>>1)<<2 | !(5&1) = 0.
    run_spi([&] {
        // The expected dividers need the clock the controller runs on: the HAL's figure if it is
        // positive, otherwise the APB clock.
        const UW ssi = hal_get_ssi_clock_freq() > 0 ? UW(hal_get_ssi_clock_freq()) : clk_get_apb_freq();
        // The slave number is also the row number, so the first eight rows cover all eight selects
        // of master 0. None of these rows may have baud 0, since the check divides by it.
        for (UW slave = 0; slave < 8; slave++) {
            const config_case &c = cases[slave];
            ASSERT_EQ(spi_config(SPI_MASTER0, slave, c.mode, c.frame, c.baud), 0);
            spi_slave_rec r{};
            ASSERT_EQ(spi_get_config(SPI_MASTER0, slave, &r), 0);
            EXPECT_EQ(r.frame_word, c.ctrl) << slave;
            EXPECT_EQ(r.mode_word, c.mode_word) << slave;
            // Rounds an odd quotient up to the next even number: 17 becomes 18, while 16 stays 16.
            EXPECT_EQ(r.divider, UH((ssi / c.baud + 1) & ~1u)) << slave;
            EXPECT_EQ(r.divider % 2, 0) << slave;
            uint32_t func = 0;
            const UW pins[8] = {5, 6, 48, 49, 88, 89, 90, 91};
            gpio_get_config(pins[slave], &func, nullptr, nullptr);
            EXPECT_EQ(func, GPIO_FUNC_HW) << slave;
        }
        // The remaining rows reuse slave 0 of the other master. Baud 0 must give divider 0 without
        // a division, and 0xffffffff gives it by rounding: the quotient is 0, and (0 + 1) & ~1 is
        // 0.
        for (size_t i = 8; i < std::size(cases); i++) {
            const config_case &c = cases[i];
            ASSERT_EQ(spi_config(SPI_MASTER128, 0, c.mode, c.frame, c.baud), 0);
            spi_slave_rec r{};
            spi_get_config(SPI_MASTER128, 0, &r);
            EXPECT_EQ(r.frame_word, c.ctrl) << i;
            if (c.divider_zero) { EXPECT_EQ(r.divider, 0) << i; }
        }
        EXPECT_EQ(spi_config(64, 0, 0, 7, 1000), -1);
        EXPECT_NE(console_text(*console).find("SPI: Unknown master device!"), std::string::npos);
    });
}

TEST_F(Spi, HundredFramesPrefillThirtyTwoAndFeedTheRest) {
    run_spi([this] {
        ASSERT_EQ(spi_config(SPI_MASTER0, 2, 0, 0x0f, 4000000), 0);
        UH f[100];
        // Each frame has its own value and the top bit set, so a lost frame, a wrong order or a
        // cut to fewer than 16 bits is noticed.
        for (int i = 0; i < 100; i++) f[i] = UH(0x8000 + i);
        ASSERT_EQ(spi_write(SPI_MASTER0, 2, f, 100), 0);
        EXPECT_EQ(soc::spi_last_stats(0).prefilled, 32u);
        // The 32 frames put in ahead leave 100 - 32 = 68 to be fed while the transfer runs.
        EXPECT_EQ(soc::spi_last_stats(0).fed, 68u);
        ASSERT_EQ(dev->frames.size(), 100u);
        for (int i = 0; i < 100; i++) {
            EXPECT_EQ(dev->frames[i].frame, f[i]);
            EXPECT_EQ(dev->frames[i].slaves, 1u << 2);
        }
        EXPECT_EQ(readl(SPI0_BASE + SPI_STATUS) & 5u, 4u);   // idle again
        EXPECT_GT(spi_get_sem(SPI_MASTER128), 0);              // both masters' semaphores exist
        EXPECT_NE(spi_get_sem(SPI_MASTER128), spi_get_sem(SPI_MASTER0));
    });
}

TEST_F(Spi, FullDuplexAndReceiveOnly) {
    run_spi([this] {
        dev->answers = {0x11, 0x22, 0x33, 0x44, 0x55};
        ASSERT_EQ(spi_config(SPI_MASTER0, 0, 3, 0x07, 1000000), 0);
        const UH tx[2] = {0xa5, 0x5a};
        UH rx[5] = {};
        // Two frames out and five in make a transfer of five frames, the longer of both counts.
        ASSERT_EQ(spi_write_read(SPI_MASTER0, 0, tx, rx, 2, 5), 0);
        EXPECT_EQ(rx[0], 0x11);
        EXPECT_EQ(rx[4], 0x55);
        ASSERT_EQ(dev->frames.size(), 5u);
        EXPECT_EQ(dev->frames[1].frame, 0x5a);
        EXPECT_EQ(dev->frames[4].frame, 0);   // zeros after the transmit data
        UH in[3] = {};
        ASSERT_EQ(spi_read(SPI_MASTER0, 0, in, 3), 0);
        // The register holds the number of frames minus one, 2 for the three frames read.
        EXPECT_EQ(readl(SPI0_BASE + SPI_RX_COUNT), 2u);
        EXPECT_EQ(in[0], 0x11);   // the answers start again at the sixth frame
        ASSERT_EQ(spi_set_type(SPI_MASTER0, 0, SPI_TYPE_RX), 0);
        // The slave that took a full-duplex transfer above refuses one now that its type is
        // receive-only.
        EXPECT_EQ(spi_write_read(SPI_MASTER0, 0, tx, rx, 2, 2), -1);
    });
}

TEST_F(Spi, HungControllerStopsTheTransferWithItsMessage) {
    bool returned = false;
    run_spi([&] {
        ASSERT_EQ(spi_config(SPI_MASTER0, 1, 0, 0x07, 1000000), 0);
        static UH f[4] = {1, 2, 3, 4};
        // A lambda without captures is needed for the conversion to a task entry, so it reaches
        // its data through statics. The stack is static too, because the stuck task still owns it
        // when this body ends.
        static bool *done;
        static uint32_t stack[1024];
        done = &returned;
        soc::spi_set_hang(0, true);
        // The hung transfer's task stops for good: run it in a task of its own.
        T_CTSK t{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(+[](VP_INT) {
                     spi_write(SPI_MASTER0, 1, f, 4);
                     *done = true;
                 }), 20, sizeof stack, stack};
        ASSERT_GT(acre_tsk(&t), 0);
        // Long enough for the driver's idle wait to run out and print its message.
        dly_tsk(7000);
        EXPECT_NE(console_text(*console).find("SPI hanged!"), std::string::npos);
    });
    // Looked at after the run: the flag would be true if spi_write had come back, even with an
    // error.
    EXPECT_FALSE(returned);
}

}  // namespace
