// The boot chain's SPI master on the SPI 0 model: configuration (divisors, frame formats), the
// FIFO streaming of transmit, receive and full duplex, the Microwire refusal, a serial flash
// driven through it, and a controller that never goes idle.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "boot/rct.h"
#include "boot/spi.h"
#include "boot_board.h"
#include "soc/actions.h"
#include "soc/spi.h"
#include "zq4/io.h"
#include "testsupport/temp_dir.h"
#include "zq4/regs/spi.h"

namespace {

class SpiMaster : public BootBoard {
protected:
    void SetUp() override {
        BootBoard::SetUp();
        std::memset(spi_ctrl_info, 0, sizeof spi_ctrl_info);
        peer = std::make_shared<soc::spi_recorder>();
        soc::spi_attach(0, peer);
    }

    // Runs the program after the platform start and the SSI clock; the run must end normally.
    void program(const std::function<void()> &body) {
        const soc::bare_result r = run([&] {
            start_platform();
            rct_set_ssi_pll();
            body();
        });
        ASSERT_EQ(r.status, 0) << r.why;
    }

    std::shared_ptr<soc::spi_recorder> peer;
};

TEST_F(SpiMaster, DivisorsAndFrameFormats) {
    EXPECT_EQ(spi_baud_divisor(13500000, 1000000), 14u);   // 13.5 -> 13 -> even 14
    EXPECT_EQ(spi_baud_divisor(13500000, 3000000), 4u);    // 4.5 -> 4
    EXPECT_EQ(spi_baud_divisor(13500000, -1), 0u);
    struct mode_case {
        int mode;
        uint8_t format, cpol, cpha, sequential, handshake;
    };
    const mode_case cases[] = {
        {0, SPI_FMT_MOTOROLA, 0, 0, 0, 0}, {1, SPI_FMT_MOTOROLA, 0, 1, 0, 0}, {2, SPI_FMT_MOTOROLA, 1, 0, 0, 0},
        {3, SPI_FMT_MOTOROLA, 1, 1, 0, 0}, {4, SPI_FMT_TI, 0, 0, 0, 0},       {5, SPI_FMT_MICROWIRE, 0, 0, 0, 0},
        {6, SPI_FMT_MICROWIRE, 0, 0, 1, 0}, {7, SPI_FMT_MICROWIRE, 0, 0, 0, 1}, {8, SPI_FMT_MICROWIRE, 0, 0, 1, 1},
    };
    uint32_t ssi = 0;
    program([&] {
        ssi = get_ssi_freq_hz();
        for (const mode_case &k : cases) ASSERT_EQ(spi_master_config(0, k.mode % 8, k.mode, 0x37, 1000000), 0);
        EXPECT_EQ(spi_master_config(1, 0, 0, 7, 1000000), -1);   // only controller 0
        EXPECT_EQ(spi_master_config(0, 8, 0, 7, 1000000), -1);
        EXPECT_EQ(spi_master_config(0, 0, 9, 7, 1000000), -1);
    });
    for (const mode_case &k : cases) {
        if (k.mode == 0) continue;   // chip select 0 was configured again by mode 8
        const spi_cs_config &c = spi_ctrl_info[k.mode % 8];
        SCOPED_TRACE(k.mode);
        EXPECT_EQ(c.frame_format, k.format);
        EXPECT_EQ(c.cpol, k.cpol);
        EXPECT_EQ(c.cpha, k.cpha);
        EXPECT_EQ(c.sequential, k.sequential);
        EXPECT_EQ(c.handshake, k.handshake);
        EXPECT_EQ(c.frame_size, 7);
        EXPECT_EQ(c.cfs, 3);
        EXPECT_EQ(c.baud_divisor, spi_baud_divisor(ssi, 1000000));
    }
}

TEST_F(SpiMaster, TransmitStreamsThroughTheFifo) {
    struct write_case {
        uint32_t count, threshold, prefilled, fed;
    };
    const write_case cases[] = {{40, 15, 16, 24}, {3, 2, 3, 0}, {16, 15, 16, 0}};
    for (const write_case &k : cases) {
        SCOPED_TRACE(k.count);
        SetUp();
        std::vector<uint16_t> frames(k.count);
        for (uint32_t i = 0; i < k.count; i++) frames[i] = uint16_t(0x100 + i);
        int rc = -9;
        uint32_t threshold = 0, control = 0;
        program([&] {
            spi_master_config(0, 2, 3, 0x0f, 2000000);
            rc = spi_master_write(0, 2, frames.data(), k.count);
            threshold = readl(0x70002000u + SPI_TX_THRESH);
            control = readl(0x70002000u + SPI_CTRL);
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(threshold, k.threshold);
        EXPECT_EQ(control, 0x1u << 8 | 1u << 7 | 1u << 6 | 0xfu);   // transmit only, mode 3, 16 bits
        EXPECT_EQ(soc::spi_last_stats(0).prefilled, k.prefilled);
        EXPECT_EQ(soc::spi_last_stats(0).fed, k.fed);
        ASSERT_EQ(peer->frames.size(), k.count);
        for (uint32_t i = 0; i < k.count; i++) {
            EXPECT_EQ(peer->frames[i].frame, frames[i]);
            EXPECT_EQ(peer->frames[i].slaves, 1u << 2);
        }
        TearDown();
    }
}

TEST_F(SpiMaster, ReceiveAndFullDuplex) {
    peer->answers = {0x11, 0x22, 0x33, 0x44, 0x55};
    std::vector<uint16_t> rx(20, 0), duplex(7, 0);
    const std::vector<uint16_t> tx = {1, 2, 3};
    int read = -9, both = -9;
    program([&] {
        spi_master_config(0, 0, 0, 7, 1000000);
        read = spi_master_read(0, 0, rx.data(), 20);
        both = spi_master_write_read(0, 0, tx.data(), duplex.data(), 3, 7);
    });
    EXPECT_EQ(read, 0);
    EXPECT_EQ(both, 0);
    for (uint32_t i = 0; i < 20; i++) EXPECT_EQ(rx[i], peer->answers[i % 5]) << i;
    // Receive: one dummy frame starts the clocks, the controller clocks the rest by itself.
    ASSERT_EQ(peer->frames.size(), 20u + 7u);
    EXPECT_EQ(peer->frames[0].frame, 0);
    // Full duplex: the three frames, then zeros up to the longer count.
    const std::vector<uint16_t> sent = {1, 2, 3, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 7; i++) {
        EXPECT_EQ(peer->frames[20 + i].frame, sent[i]);
        EXPECT_EQ(duplex[i], peer->answers[(20 + i) % 5]);
    }
}

TEST_F(SpiMaster, MicrowireRefusesFullDuplexAndReadsWithControlWords) {
    peer->answers = {0xa1, 0xa2, 0xa3, 0xa4};
    std::vector<uint16_t> rx(2, 0), words = {0x0c5, 0x0c6, 0x0c7, 0x0c8};
    int refused = 0, seq = -9, plain = -9;
    size_t frames_before = 99;
    program([&] {
        spi_master_config(0, 1, 6, 0x77, 1000000);
        frames_before = peer->frames.size();
        refused = spi_master_write_read(0, 1, words.data(), rx.data(), 2, 2);
        seq = spi_master_read(0, 1, words.data(), 2);            // sequential: one control word
        spi_master_config(0, 1, 5, 0x77, 1000000);
        plain = spi_master_read(0, 1, words.data() + 2, 2);      // a control word per data word
    });
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(frames_before, 0u);
    EXPECT_EQ(seq, 0);
    EXPECT_EQ(plain, 0);
    std::vector<uint16_t> sent;
    for (const auto &f : peer->frames) sent.push_back(f.frame);
    EXPECT_EQ(sent, (std::vector<uint16_t>{0x0c5, 0, 0x0c7, 0x0c8}));
    EXPECT_EQ(words, (std::vector<uint16_t>{0xa1, 0xa2, 0xa3, 0xa4}));
}

TEST_F(SpiMaster, SerialFlashOnChipSelectZero) {
    auto flash = std::make_shared<soc::spi_serial_flash>(2u << 20, 0);
    soc::spi_attach(0, flash);
    std::vector<uint16_t> id(4, 0), data(8, 0), status(2, 0);
    int programmed = -9;
    program([&] {
        spi_master_config(0, 0, 0, 7, 10000000);
        const uint16_t read_id[4] = {0x9f, 0, 0, 0};
        spi_master_write_read(0, 0, read_id, id.data(), 4, 4);
        const uint16_t wren = 0x06;
        spi_master_write(0, 0, &wren, 1);
        const uint16_t page[8] = {0x02, 0x01, 0x23, 0x40, 0xde, 0xad, 0xbe, 0xef};
        programmed = spi_master_write(0, 0, page, 8);
        const uint16_t rdsr[2] = {0x05, 0};
        do {
            spi_master_write_read(0, 0, rdsr, status.data(), 2, 2);
        } while (status[1] & 1);
        const uint16_t read[8] = {0x03, 0x01, 0x23, 0x40, 0, 0, 0, 0};
        spi_master_write_read(0, 0, read, data.data(), 8, 8);
    });
    EXPECT_EQ(programmed, 0);
    EXPECT_EQ(std::vector<uint16_t>(id.begin() + 1, id.end()), (std::vector<uint16_t>{0xef, 0x40, 0x15}));
    EXPECT_EQ(std::vector<uint16_t>(data.begin() + 4, data.end()), (std::vector<uint16_t>{0xde, 0xad, 0xbe, 0xef}));
    EXPECT_EQ(flash->contents()[0x12340], 0xde);
    EXPECT_EQ(flash->contents()[0x12344], 0xff);
}

// The board action puts the part on the bus (kept in a file) and takes it off again.
TEST_F(SpiMaster, TheSerialFlashBoardAction) {
    const testsupport::temp_dir dir("bootspi");
    const std::string file = dir / "flash.bin";
    std::string out;
    EXPECT_EQ(soc::action_run("spi flash on " + file, out), "");
    std::vector<uint16_t> id(4, 0);
    program([&] {
        spi_master_config(0, 0, 0, 7, 10000000);
        const uint16_t wren = 0x06, erase[4] = {0x20, 0, 0, 0}, read_id[4] = {0x9f, 0, 0, 0};
        spi_master_write(0, 0, &wren, 1);
        spi_master_write(0, 0, erase, 4);   // the part writes its contents to the file
        spi_master_write_read(0, 0, read_id, id.data(), 4, 4);
    });
    EXPECT_EQ(id[1], 0xef);
    FILE *f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    EXPECT_EQ(std::ftell(f), 2L << 20);
    std::fclose(f);
    EXPECT_EQ(soc::action_run("spi flash off", out), "");
    EXPECT_EQ(soc::action_run("spi flash off", out), "no serial flash on SPI 0");
    EXPECT_NE(soc::action_run("spi flash", out), "");
}

TEST_F(SpiMaster, AControllerThatNeverGoesIdleEndsTheTransfer) {
    const uint16_t frames[2] = {1, 2};
    int first = 0, second = 0;
    program([&] {
        spi_master_config(0, 0, 0, 7, 1000000);
        soc::spi_set_hang(0, true);
        first = spi_master_write(0, 0, frames, 2);
        second = spi_master_write_read(0, 0, frames, nullptr, 2, 0);
        soc::spi_set_hang(0, false);
    });
    EXPECT_EQ(first, -1);
    EXPECT_EQ(second, -1);
    EXPECT_TRUE(peer->frames.empty());
}

}  // namespace
