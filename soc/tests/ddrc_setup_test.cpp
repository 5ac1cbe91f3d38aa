// The DRAM controller's set-up: a board powered on through the boot chain refuses DRAM until
// the bootstrap's sequence is complete, and takes the controller down again at a chip reset.
#include <zq4/io.h>

#include "board_fixture.h"
#include "soc/bus.h"
#include "soc/ddrc.h"
#include "zq4/regs/ddrc.h"

namespace {

class ddrc_setup_test : public board_test {
protected:
    void SetUp() override {
        board_test::SetUp();
        soc::board_config cfg;
        cfg.uart[0] = console;
        cfg.dram_needs_init = true;
        soc::board_init(cfg);
    }
    // The bootstrap's steps 8 to 13 at the controller's physical address, with its shipped words.
    static void set_up(bool skip_refresh = false) {
        const uint32_t D = DDRC_PHYS;
        writel(D + DDRC_DRAM_BASE, 0xc0000000u);
        writel(D + DDRC_CONFIG, 0x00080175u);
        writel(D + DDRC_TIMING1, 0x48b7b6a3u);
        writel(D + DDRC_TIMING2, 0x01ff3472u);
        writel(D + DDRC_TIMING3, 0x000000a3u);
        writel(D + DDRC_WORD30, 0xe4);
        writel(D + DDRC_WORD20, 0x41 | 0xa0);
        writel(D + DDRC_WORD28, 0x60);
        writel(D + DDRC_WORD24, 0x0002002d);
        writel(D + DDRC_CTRL, readl(D + DDRC_CTRL) ^ 8u);
        writel(D + DDRC_CTRL, 0x0c);
        for (uint32_t cmd : {0x01020000u, 0x01030000u, 0x01010000u, 0x01001521u | 0x100u}) {
            writel(D + DDRC_MODE_CMD, cmd);
            while (readl(D + DDRC_MODE_CMD) & DDRC_MODE_BUSY) {
            }
        }
        if (!skip_refresh) {
            for (uint32_t bit : {0x10u, 0x08u}) {
                writel(D + DDRC_CMD, bit);
                while (readl(D + DDRC_CMD) & bit) {
                }
            }
        }
        writel(D + DDRC_CTRL, readl(D + DDRC_CTRL) | DDRC_CTRL_RUN);
        writel(D + DDRC_MODE_CMD, 0x01010000u);
        for (uint32_t bit : {0x20u, 0x04u}) writel(D + DDRC_CMD, bit);
        writel(D + DDRC_WORD20, 0x41);
        writel(D + DDRC_WORD28, 0x26);
        writel(D + DDRC_CTRL, readl(D + DDRC_CTRL) | DDRC_CTRL_ENABLE);
    }
};

TEST_F(ddrc_setup_test, dram_answers_only_after_the_set_up) {
    EXPECT_FALSE(soc::dram_ready());
    try {
        writel(0xc0000000u, 1);
        FAIL() << "DRAM answered before the set-up";
    } catch (const board_stopped &e) {
        EXPECT_EQ(e.status, 2);
        EXPECT_NE(std::string(e.what()).find("write32 at DRAM 0xc0000000 before the DRAM controller is set up"),
                  std::string::npos)
            << e.what();
    }
    set_up();
    EXPECT_TRUE(soc::dram_ready());
    writel(0xc0000000u, 0x12345678u);
    EXPECT_EQ(readl(0xc0000000u), 0x12345678u);
    writel(DDRC_PAGE_WORD, 0x703);
    EXPECT_EQ(readl(DDRC_PAGE_WORD), 0x703u);
    // A chip reset keeps the contents but takes the controller down until the next set-up.
    soc::board_reset();
    EXPECT_FALSE(soc::dram_ready());
    set_up();
    EXPECT_EQ(readl(0xc0000000u), 0x12345678u);
}

TEST_F(ddrc_setup_test, an_incomplete_set_up_leaves_dram_down) {
    set_up(true);   // no refresh commands
    EXPECT_FALSE(soc::dram_ready());
    try {
        (void)readl(0xc0100000u);
        FAIL() << "DRAM answered";
    } catch (const board_stopped &e) {
        EXPECT_NE(std::string(e.what()).find("refresh commands missing"), std::string::npos) << e.what();
    }
}

}  // namespace
