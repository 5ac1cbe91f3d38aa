#define _FILE_OFFSET_BITS 64
// The SD stack on the host and card models: requests, clocks, errors, initialisation of every
// card kind, transfers checked against the image file, faults and removal.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "boot/boot_tags.h"
#include "boot_cmdline.h"
#include "kernel/sim.h"
#include "peripheral/gpio.h"
#include "sd/sdmmc.h"
#include "sd_internal.h"
#include "soc/gpio.h"
#include "soc/clock.h"
#include "host/hal_board.h"
#include "soc/sd.h"
#include "system/cmdline.h"
#include "zq4/regs/sd.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr uint64_t MB = 1024 * 1024;

class Sd : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"sdtest"};
    std::string dir = tmp.path(), img;

    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/card.img";
    }

    void card(uint64_t bytes, const char *kind = nullptr, const std::string &extra = "") {
        ASSERT_TRUE(soc::sd_make_image(img, bytes));
        if (kind) { ASSERT_TRUE(soc::sd_write_sidecar(img, kind, extra)); }
        ASSERT_EQ(soc::sd_card_insert(img), "");
    }

    // Runs body after the host start-up, with `cmdline` as the kernel command line and the
    // slot's 1.8 V (UHS) enable word set when `uhs`.
    void run_sd(std::function<void(sd_host *, sdmmc_card *)> body, const char *cmdline = nullptr, bool uhs = false) {
        start([body, cmdline, uhs] {
            if (cmdline) coretest::hand_over_cmdline(cmdline);
            periphtest::board_init();
            ASSERT_EQ(sdzelq_init(0), 0);
            if (uhs) sdmmc_set_uhs_enable(0, 1);
            sd_host *h = sdzelq_host(0);
            body(h, &h->card[0]);
        });
        run_ms(60000);
    }

    std::vector<uint8_t> file_bytes(uint64_t off, size_t n) {
        std::vector<uint8_t> v(n);
        int fd = open(img.c_str(), O_RDONLY);
        EXPECT_EQ(pread(fd, v.data(), n, off_t(off)), ssize_t(n));
        close(fd);
        return v;
    }
    void file_write(uint64_t off, const std::vector<uint8_t> &v) {
        int fd = open(img.c_str(), O_RDWR);
        EXPECT_EQ(pwrite(fd, v.data(), v.size(), off_t(off)), ssize_t(v.size()));
        close(fd);
    }

};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = uint8_t(i * 7 + seed + (i >> 9));
    return v;
}

UB *dram_buf(UW size, UW align = 32) {
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, align, 1), 0);
    return static_cast<UB *>(a);
}

TEST_F(Sd, RequestWithoutCardFailsAtOnceAndTouchesNoRegister) {
    run_sd([](sd_host *h, sdmmc_card *c) {
        uint64_t before = soc::sd_card_stats().commands;
        sdmmc_cmd m{};
        m.opcode = 13;
        m.resp_type = SDMMC_RSP_R1;
        m.timeout = 1000;
        sdmmc_req r{&m, nullptr, nullptr};
        sdzelq_request(h, c, &r);
        EXPECT_EQ(m.error, SDMMC_ERR_NO_CARD);
        EXPECT_EQ(soc::sd_card_stats().commands, before);
        EXPECT_EQ(h->req, nullptr);
    });
}

TEST_F(Sd, ClockDividerAndCeiling) {
    card(64 * MB);
    run_sd([](sd_host *h, sdmmc_card *c) {
        c->vdd = 23;
        sd_ios ios{100, 0, 23, 1, 2};
        h->ops.set_ios(h, &ios, c);
        // The source: the largest division of the core PLL (264 MHz) not above 48 MHz.
        const UW src = UW(hal_get_sd_clock_freq());
        EXPECT_EQ(src, 44000000u);
        EXPECT_EQ(soc::sd_card_stats().last_clock_div, 128u);
        EXPECT_EQ(h->ios.actual_clock, src / 256);
        sd_ios fast{100000, 0, 23, 1, 2};
        h->ops.set_ios(h, &fast, c);
        EXPECT_EQ(c->cur_clock, 48000u);
        EXPECT_EQ(h->ios.actual_clock, src);
        EXPECT_EQ(soc::sd_card_stats().last_clock_div, 0u);
        // 46 MHz is not a division of the source: it is lowered until it no longer exceeds.
        sd_ios odd{46000, 0, 23, 1, 2};
        h->ops.set_ios(h, &odd, c);
        EXPECT_LE(h->ios.actual_clock, 46000000u);
        EXPECT_GT(h->ios.actual_clock, 40000000u);
    });
}

struct kind_case {
    const char *kind;
    uint64_t size;
    UW sd, mmc, sdio, block_addr, width, flags;
};

TEST_F(Sd, InitialisesEveryCardKind) {
    const kind_case cases[] = {
        {"sd1", 256 * MB, 1, 0, 0, 0, 4, 0x09},
        {"sdsc", 1024 * MB, 1, 0, 0, 0, 4, 0x29},
        {"sdhc", 8192 * MB, 1, 0, 0, 1, 4, 0x29},
        {"sdxc", 65536 * MB, 1, 0, 0, 1, 4, 0x69},
        {"mmc", 4096 * MB, 0, 1, 0, 1, 8, 0x11},
        {"sdio", 16 * MB, 0, 0, 1, 0, 1, 0x02},
    };
    for (const kind_case &k : cases) {
        SCOPED_TRACE(k.kind);
        TearDown();
        SetUp();
        card(k.size, k.kind);
        run_sd([&k](sd_host *h, sdmmc_card *c) {
            ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
            EXPECT_EQ(c->sd, k.sd);
            EXPECT_EQ(c->mmc, k.mmc);
            EXPECT_EQ(c->sdio, k.sdio);
            if (k.sdio) return;
            EXPECT_EQ(c->block_addr, k.block_addr);
            EXPECT_EQ(c->bus_width, k.width);
            EXPECT_EQ(c->capacity, k.size);
            scardmgr_drv *d = sdmmc_slot_record(0);
            scardmgr_status s;
            ASSERT_EQ(d->status(&s), 0);
            EXPECT_EQ(s.media_flags, k.flags);
            EXPECT_EQ(s.total_sectors, UW(k.size / 512));
            EXPECT_EQ(s.sector_size, 512);
        });
    }
}

TEST_F(Sd, HighSpeedCardIsClampedTo48MHzAndSdbusKeepsOneBit) {
    card(4096 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        EXPECT_EQ(c->high_speed, 1u);
        EXPECT_EQ(c->cur_clock, 48000u);
        EXPECT_EQ(c->bus_width, 4u);
    });
}

// What the card offers, the command-line keys and the slot's UHS enable word against the bus the
// initialisation ends on.
struct bus_case {
    const char *kind, *side, *cmdline;
    bool uhs_slot;
    UW width, clock_khz, high_speed, uhs_mode, ddr;
    UH vdd;
};

TEST_F(Sd, CommandLineAndCardChooseTheBusModeWidthAndClock) {
    const char *all = "uhs=sdr50,sdr104,ddr50\n";
    const bus_case cases[] = {
        {"sdhc", "", "", false, 4, 48000, 1, 0, 0, 23},
        {"sdhc", "", "sdbus=1", false, 1, 48000, 1, 0, 0, 23},
        {"sdhc", "hs=0\n", "", false, 4, 24000, 0, 0, 0, 23},
        {"sd1", "", "sdbus=1", false, 1, 48000, 1, 0, 0, 23},
        {"mmc", "", "", false, 8, 48000, 1, 0, 0, 23},
        {"mmc", "", "mmc8=disable", false, 4, 48000, 1, 0, 0, 23},
        {"mmc", "", "mmc4=disable", false, 1, 48000, 1, 0, 0, 23},
        {"mmc", "", "sdbus=1", false, 8, 48000, 1, 0, 0, 23},   // sdbus is for SD cards only
        // UHS: the best mode the card has in the order SDR104, SDR50, DDR50, SDR25, SDR12,
        // unless "uhs" names one it has; the 1.8 V ceiling is 100 MHz.
        {"sdhc", all, "", true, 4, 100000, 0, 3, 0, 5},
        {"sdxc", all, "uhs=sdr50", true, 4, 100000, 0, 2, 0, 5},
        {"sdhc", all, "uhs=ddr50", true, 4, 50000, 0, 4, 1, 5},
        {"sdhc", "uhs=ddr50\n", "uhs=sdr50", true, 4, 50000, 0, 4, 1, 5},
        {"sdhc", "uhs=sdr50\n", "uhs=sdr104", true, 4, 100000, 0, 2, 0, 5},
        // Only sdr104, sdr50 and ddr50 are looked up; another value takes the fallback order.
        {"sdhc", all, "uhs=sdr12", true, 4, 100000, 0, 3, 0, 5},
        // "uhs" without a value keeps group 1 as it is: SDR12 at the automatic 24 MHz, at 1.8 V.
        {"sdhc", all, "uhs", true, 4, 24000, 0, 0xf, 0, 5},
        {"sdhc", all, "uhs=sdr104 sdbus=1", true, 1, 100000, 0, 3, 0, 5},
        // A card without UHS, or a slot without its enable word, stays at 3.3 V high speed.
        {"sdhc", "", "uhs=sdr104", true, 4, 48000, 1, 0, 0, 23},
        {"sdhc", all, "uhs=sdr104", false, 4, 48000, 1, 0, 0, 23},
    };
    for (const bus_case &k : cases) {
        SCOPED_TRACE(std::string(k.kind) + " [" + k.side + "] [" + k.cmdline + "]" + (k.uhs_slot ? " uhs slot" : ""));
        TearDown();
        SetUp();
        card(!std::strcmp(k.kind, "sdxc") ? 65536 * MB : !std::strcmp(k.kind, "sd1") ? 1024 * MB : 4096 * MB, k.kind, k.side);
        run_sd([&k](sd_host *h, sdmmc_card *c) {
            ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
            EXPECT_EQ(c->bus_width, k.width);
            EXPECT_EQ(c->cur_clock, k.clock_khz);
            EXPECT_EQ(c->high_speed, k.high_speed);
            EXPECT_EQ(c->uhs_mode, k.uhs_mode);
            EXPECT_EQ(c->ddr, k.ddr);
            EXPECT_EQ(c->vdd, k.vdd);
            EXPECT_EQ(soc::gpio_pin_level(SD0_VSEL_GPIO), k.vdd == 5);
            // The bus really runs there: data still round-trips.
            UB *b = dram_buf(1024);
            std::memset(b, 0x3c, 1024);
            UW at = c->block_addr ? 100 : 100 * 512;
            ASSERT_EQ(sdmmc_write_multi(h, c, at, b, 2), 0);
            std::memset(b, 0, 1024);
            ASSERT_EQ(sdmmc_read_multi(h, c, at, b, 2), 0);
            EXPECT_EQ(b[1023], 0x3c);
        }, k.cmdline, k.uhs_slot);
    }
}

TEST_F(Sd, MmcWhose8BitTestFailsUses4Bits) {
    card(4096 * MB, "mmc", "bus8=0\n");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        EXPECT_EQ(c->bus_width, 4u);
        EXPECT_EQ(c->bus_test_fail, 2u);
        EXPECT_EQ(c->init_loop, 1u);
        EXPECT_EQ(c->rca, 2u);   // one RCA per identification: the failed attempt used the first
    });
}

TEST_F(Sd, NeverReadyCardFailsAfter3000Polls) {
    card(1024 * MB, "sdhc");
    soc::sd_card_faults().never_ready = true;
    run_sd([](sd_host *h, sdmmc_card *c) {
        uint64_t before = soc::sd_card_stats().acmd41;
        EXPECT_EQ(sdmmc_init_card(h, c, -1, 0), -1);
        EXPECT_EQ(soc::sd_card_stats().acmd41 - before, 3001u);   // the probe with 0, then 3000 polls
    });
}

TEST_F(Sd, FailingAttemptsLowerTheClockBy2MHz) {
    card(1024 * MB, "sdhc");
    soc::sd_card_faults().cmd_timeout_op = 13;   // SEND_STATUS at the start of the SD set-up
    soc::sd_card_faults().cmd_timeout_count = -1;
    run_sd([](sd_host *h, sdmmc_card *c) {
        EXPECT_EQ(sdmmc_init_card(h, c, 3, 0), SDMMC_ERR_TIMEOUT);
        EXPECT_EQ(c->init_loop, 3u);
        EXPECT_EQ(c->cur_clock, 24000u - 4 * 2000u);
    });
}

TEST_F(Sd, BlocksRoundTripThroughTheImageFile) {
    card(1024 * MB, "sdhc");
    std::vector<uint8_t> w = pattern(64 * 512, 3), one = pattern(512, 9);
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(64 * 512);
        std::memcpy(b, w.data(), w.size());
        ASSERT_EQ(sdmmc_write_multi(h, c, 1000, b, 64), 0);
        std::memcpy(b, one.data(), 512);
        ASSERT_EQ(sdmmc_write_single(h, c, 5, b), 0);
    });
    EXPECT_EQ(file_bytes(1000 * 512, w.size()), w);
    EXPECT_EQ(file_bytes(5 * 512, 512), one);
}

TEST_F(Sd, ReadsSeeTheImageThroughAlignedUnalignedAndCrossingBuffers) {
    card(64 * MB, "sdsc");
    std::vector<uint8_t> src = pattern(32 * 512, 5);
    file_write(2048 * 512, src);
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        EXPECT_EQ(c->block_addr, 0u);
        UB *big = dram_buf(1024 * 1024, 512 * 1024);
        UB *cases[] = {big, big + 3, big + 512 * 1024 - 4096};
        for (UB *b : cases) {
            std::memset(b, 0, 32 * 512);
            ASSERT_EQ(sdmmc_read_multi(h, c, 2048 * 512, b, 32), 0);
            EXPECT_EQ(std::memcmp(b, src.data(), src.size()), 0);
            ASSERT_EQ(sdmmc_read_single(h, c, 2049 * 512, b + 1), 0);
            EXPECT_EQ(std::memcmp(b + 1, src.data() + 512, 512), 0);
        }
        // SDSC cards take byte addresses: the card refuses a misaligned one and sends no data.
        EXPECT_EQ(sdmmc_read_single(h, c, 100, big), SDMMC_ERR_TIMEOUT);
    });
}

TEST_F(Sd, MultiBlockReadOfTheLastSectorsSucceeds) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(1024);
        UW last = UW(c->capacity / 512);
        EXPECT_EQ(sdmmc_read_multi(h, c, last - 2, b, 2), 0);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), 0);
    });
}

struct fault_case {
    const char *name;
    int soc::sd_faults::*op;
    int soc::sd_faults::*count;
    int opcode;
    int expect;
};

TEST_F(Sd, InjectedErrorsMapToTheirCodes) {
    const fault_case cases[] = {
        {"cmd crc", &soc::sd_faults::cmd_crc_op, &soc::sd_faults::cmd_crc_count, 17, SDMMC_ERR_CRC},
        {"cmd end bit", &soc::sd_faults::cmd_end_bit_op, &soc::sd_faults::cmd_end_bit_count, 17, SDMMC_ERR_END_BIT},
        {"cmd timeout", &soc::sd_faults::cmd_timeout_op, &soc::sd_faults::cmd_timeout_count, 17, SDMMC_ERR_TIMEOUT},
        {"data crc", &soc::sd_faults::data_crc_op, &soc::sd_faults::data_crc_count, 17, SDMMC_ERR_CRC},
    };
    card(256 * MB, "sdhc");
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(512);
        for (const fault_case &f : cases) {
            SCOPED_TRACE(f.name);
            soc::sd_card_faults().*f.op = f.opcode;
            soc::sd_card_faults().*f.count = 1;
            EXPECT_EQ(sdmmc_read_single(h, c, 7, b), f.expect);
            // The controller was reset and the next request goes through.
            EXPECT_EQ(sdmmc_read_single(h, c, 7, b), 0);
        }
        EXPECT_STREQ(sdmmc_err_text(-2), "CRC error in SD I/O.");
        EXPECT_STREQ(sdmmc_err_text(-209), "Command not legal for the card state.");
        EXPECT_EQ(sdmmc_err_text(-14), nullptr);
    });
}

TEST_F(Sd, DataTimeoutGrowsTheSlotTimeoutUpTo3000) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(512);
        struct { UW from, to; } steps[] = {{1500, 2000}, {3000, 3000}};
        for (auto [from, e] : steps) {
            sdmmc_set_timeout(0, 2, from);
            soc::sd_card_faults().data_timeout_op = 17;
            soc::sd_card_faults().data_timeout_count = 1;
            EXPECT_EQ(sdmmc_read_single(h, c, 1, b), SDMMC_ERR_WAIT);
            UW t = 0;
            sdmmc_get_timeout(0, 2, &t);
            EXPECT_EQ(t, e);
        }
    });
}

TEST_F(Sd, DataErrorsRecoverAtMostThreeTimes) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(4096);
        soc::sd_card_faults().bad_sectors = {100};
        c->fs_type = -1;   // no file system: no recovery
        uint64_t before = soc::sd_card_stats().acmd41;
        EXPECT_EQ(sdmmc_read_single(h, c, 100, b), SDMMC_ERR_CRC);
        EXPECT_EQ(soc::sd_card_stats().acmd41, before);
        c->fs_type = 11;
        EXPECT_EQ(sdmmc_read_multi(h, c, 96, b, 8), SDMMC_ERR_CRC);
        // Each recovery stops the transfer and initialises the card again (one ACMD41 probe
        // plus its polls).
        EXPECT_EQ(soc::sd_card_stats().acmd41 - before, 3u * 4u);
        EXPECT_EQ(c->fs_type, 11);
    });
}

TEST_F(Sd, HardwareWaitsAreBounded) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        // A card that never releases DAT0 after an erase.
        soc::sd_card_faults().dat0_stuck = true;
        uint32_t t0 = coretest::now_ms();
        EXPECT_EQ(sdmmc_erase_start(h, c, 0), 0);
        EXPECT_EQ(sdmmc_erase_end(h, c, 7), 0);
        EXPECT_EQ(sdmmc_erase(h, c), SDMMC_ERR_TIMEOUT);
        EXPECT_GE(coretest::now_ms() - t0, 1000u);
        soc::sd_card_faults().dat0_stuck = false;
        // A controller whose reset never completes: the line resets give up.
        soc::sd_card_faults().reset_stuck = true;
        t0 = coretest::now_ms();
        h->ops.reset_cmd_dat(h);
        EXPECT_GE(coretest::now_ms() - t0, 2 * 990u);
        soc::sd_card_faults().reset_stuck = false;
        UB *b = dram_buf(512);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), 0);
    });
    EXPECT_NE(periphtest::console_text(*console).find("sdzelq: card still busy after erase"), std::string::npos);
}

TEST_F(Sd, WriteProtectedCardRefusesWrites) {
    card(256 * MB, "sdhc");
    soc::sd_card_protect(true);
    std::vector<uint8_t> before = file_bytes(3 * 512, 512);
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(512);
        std::memset(b, 0x5a, 512);
        // The card answers with its protection violation and never takes the data.
        EXPECT_EQ(sdmmc_write_single(h, c, 3, b), SDMMC_ERR_TIMEOUT);
        EXPECT_EQ(sdmmc_read_single(h, c, 3, b), 0);
    });
    EXPECT_EQ(file_bytes(3 * 512, 512), before);
}

TEST_F(Sd, RemovalMidTransferFailsTheRequestWithNoCard) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        c->fs_type = 11;
        UB *b = dram_buf(64 * 512);
        const irq_line *cd = irq_line_get(64 + SD0_CD_GPIO);
        UW edges = cd->count_lo;
        soc::sd_card_faults().remove_after_blocks = 10;
        EXPECT_EQ(sdmmc_read_multi(h, c, 0, b, 64), SDMMC_ERR_NO_CARD);
        EXPECT_GT(cd->count_lo, edges);   // the card-detect edge reached its handler
        EXPECT_EQ(h->ops.get_cd(h, c), 0);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), SDMMC_ERR_NO_CARD);
    });
}

TEST_F(Sd, InsertEdgeReachesTheHandlerAndTheCardInitialises) {
    run_sd([this](sd_host *h, sdmmc_card *c) {
        EXPECT_EQ(h->ops.get_cd(h, c), 0);
        const irq_line *cd = irq_line_get(64 + SD0_CD_GPIO);
        UW edges = cd->count_lo;
        ASSERT_TRUE(soc::sd_make_image(img, 128 * MB));
        ASSERT_EQ(soc::sd_card_insert(img), "");
        dly_tsk(1);
        EXPECT_EQ(cd->count_lo, edges + 1);
        EXPECT_EQ(h->ops.get_cd(h, c), 1);
        EXPECT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
    });
}

TEST_F(Sd, SuspendResumeSoftEjectAndReset) {
    card(256 * MB, "sdhc");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        scardmgr_drv *d = sdmmc_slot_record(0);
        EXPECT_EQ(d->resume(0), -1);
        EXPECT_EQ(d->suspend(0), 0);
        EXPECT_EQ(d->suspend(0), -1);
        UB *b = dram_buf(512);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), SDMMC_ERR_UNUSABLE);
        EXPECT_EQ(d->resume(0), 0);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), 0);
        EXPECT_EQ(d->eject(), 0);
        EXPECT_EQ(h->ops.get_cd(h, c), 0);
        EXPECT_EQ(d->insert(), 0);
        EXPECT_EQ(h->ops.get_cd(h, c), 1);
        sdmmc_card_reset(h, c);
        EXPECT_EQ(c->fs_type, -1);
        EXPECT_EQ(c->initialised, 0);
        EXPECT_EQ(d->reinit(0), 0);
        EXPECT_EQ(sdmmc_read_single(h, c, 0, b), 0);
    });
}

TEST_F(Sd, SdioInterruptReachesOnlyRegisteredHandlers) {
    card(16 * MB, "sdio");
    run_sd([](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        static int calls;
        calls = 0;
        auto fn = [](sd_host *, void *arg) { calls += *static_cast<int *>(arg); };
        static int one = 1;
        EXPECT_EQ(h->ops.add_sdio_irq(h, nullptr, nullptr), -1);
        EXPECT_EQ(h->ops.add_sdio_irq(h, fn, &one), 0);
        h->ops.enable_sdio_irq(h, 1);
        soc::sd_sdio_interrupt(true);
        dly_tsk(1);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(h->ops.remove_sdio_irq(h, fn), 0);
        soc::sd_sdio_interrupt(true);
        dly_tsk(1);
        EXPECT_EQ(calls, 1);
    });
}

// Transfers whose buffer the controller cannot use itself (unaligned, or across a 512 KB window)
// go through the 128 KB bounce area; longer ones are split into requests that fit it. A card
// above 4 GiB is reached past the 32-bit offsets of the process.
TEST_F(Sd, RunsLongerThanTheBounceAreaMoveThroughItInPieces) {
    card(5 * 1024 * MB, "sdhc");
    const UW at = 9000000, blocks = 600;   // 4.3 GiB into the card, 300 KB
    const std::vector<uint8_t> w = pattern(blocks * 512, 21);
    std::vector<uint8_t> got(w.size());
    int wr = -1, rd = -1;
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *big = dram_buf(1024 * 1024, 512 * 1024);
        UB *b = big + 3;   // unaligned, inside one window
        std::memcpy(b, w.data(), w.size());
        wr = sdmmc_write_multi(h, c, at, b, blocks);
        std::memset(big, 0, 1024 * 1024);
        UB *x = big + 512 * 1024 - 7 * 512;   // across the window
        rd = sdmmc_read_multi(h, c, at, x, blocks);
        std::memcpy(got.data(), x, got.size());
    });
    EXPECT_EQ(wr, 0);
    EXPECT_EQ(rd, 0);
    EXPECT_EQ(file_bytes(uint64_t(at) * 512, w.size()), w);
    EXPECT_EQ(got, w);
}

struct erase_case {
    const char *name, *kind, *extra;
    bool group_cmds;   // MMC: CMD35/36
    uint8_t erased;
};

// CMD32/33/38 (SD) and CMD35/36/38 (MMC) erase the range to what the card's SCR / EXT_CSD say
// erased memory reads as, and hold DAT0 low while they work; the driver waits for it.
TEST_F(Sd, EraseClearsTheRangeToTheCardsErasedContentAndHoldsDat0) {
    const erase_case cases[] = {
        {"sdhc reads ones", "sdhc", "", false, 0xff},
        {"sdhc reads zeros", "sdhc", "erase=0\n", false, 0x00},
        {"sdsc byte addresses", "sdsc", "", false, 0xff},
        {"mmc reads zeros", "mmc", "", true, 0x00},
    };
    for (const erase_case &k : cases) {
        SCOPED_TRACE(k.name);
        card(64 * MB, k.kind, k.extra);
        const std::vector<uint8_t> old = pattern(20 * 512, 4);
        file_write(100 * 512, old);
        int r = -1, r_seq = 0, scr_or_ext = -1;
        uint32_t took = 0;
        run_sd([&](sd_host *h, sdmmc_card *c) {
            ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
            const UW a = c->block_addr ? 105 : 105 * 512, e = c->block_addr ? 114 : 114 * 512;
            scr_or_ext = k.group_cmds ? c->ext_csd[181] : c->scr_erase_state;
            // CMD38 alone: no erase group was set
            r_seq = sdmmc_erase(h, c);
            uint32_t t0 = coretest::now_ms();
            r = k.group_cmds ? sdmmc_erase_group_start(h, c, a) : sdmmc_erase_start(h, c, a);
            if (r == 0) r = k.group_cmds ? sdmmc_erase_group_end(h, c, e) : sdmmc_erase_end(h, c, e);
            if (r == 0) r = sdmmc_erase(h, c);
            took = coretest::now_ms() - t0;
        });
        EXPECT_NE(r_seq, 0);
        EXPECT_EQ(r, 0);
        EXPECT_EQ(scr_or_ext, k.erased ? 1 : 0);
        EXPECT_GE(took, 1u);   // DAT0 busy
        std::vector<uint8_t> want = old;
        std::fill(want.begin() + 5 * 512, want.begin() + 15 * 512, k.erased);
        EXPECT_EQ(file_bytes(100 * 512, want.size()), want);
        TearDown();
        SetUp();
    }
}

TEST_F(Sd, EraseOfAProtectedCardOrPastItsEndFails) {
    card(64 * MB, "sdhc");
    soc::sd_card_protect(true);
    const std::vector<uint8_t> old = pattern(8 * 512, 6);
    file_write(0, old);
    int prot = 0, past = 0;
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        ASSERT_EQ(sdmmc_erase_start(h, c, 0), 0);
        ASSERT_EQ(sdmmc_erase_end(h, c, 7), 0);
        prot = sdmmc_erase(h, c);
        soc::sd_card_protect(false);
        const UW last = UW(c->capacity / 512);
        ASSERT_EQ(sdmmc_erase_start(h, c, last - 2), 0);
        ASSERT_EQ(sdmmc_erase_end(h, c, last + 5), 0);
        past = sdmmc_erase(h, c);
    });
    EXPECT_NE(prot, 0);
    EXPECT_NE(past, 0);
    EXPECT_EQ(file_bytes(0, old.size()), old);
}

// A power cut while the card programs a block: the blocks before it are on the card, the torn
// block has only its first bytes, nothing after it was written, and the card answers nothing
// until the board is powered again.
TEST_F(Sd, PowerCutAfterNWritesTearsTheNextBlockAndSilencesTheCard) {
    card(256 * MB, "sdhc");
    const std::vector<uint8_t> old = pattern(64 * 512, 1), w = pattern(64 * 512, 2);
    file_write(4000 * 512, old);
    int wr = 0, after = 0;
    bool lost = false;
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        c->fs_type = -1;   // no recovery
        UB *b = dram_buf(64 * 512);
        std::memcpy(b, w.data(), w.size());
        soc::sd_card_faults().power_cut_after_writes = 37;
        soc::sd_card_faults().torn_bytes = 100;
        wr = sdmmc_write_multi(h, c, 4000, b, 64);
        lost = soc::sd_card_power_lost();
        after = sdmmc_read_single(h, c, 0, b);
    });
    EXPECT_NE(wr, 0);
    EXPECT_NE(after, 0);
    EXPECT_TRUE(lost);
    std::vector<uint8_t> want(w.begin(), w.begin() + 37 * 512);
    want.insert(want.end(), w.begin() + 37 * 512, w.begin() + 37 * 512 + 100);
    want.insert(want.end(), old.begin() + 37 * 512 + 100, old.end());
    EXPECT_EQ(file_bytes(4000 * 512, want.size()), want);
}

// A removal at any moment of a long write keeps exactly the blocks whose bus time had passed: a
// prefix of the new data, the rest as before.
TEST_F(Sd, RemovalMidRunKeepsTheBlocksCompletedBeforeIt) {
    card(256 * MB, "sdhc");
    const std::vector<uint8_t> old = pattern(1000 * 512, 1), w = pattern(1000 * 512, 2);
    file_write(0, old);
    uint64_t written = 0;
    run_sd([&](sd_host *h, sdmmc_card *c) {
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        UB *b = dram_buf(1000 * 512, 512 * 1024);
        std::memcpy(b, w.data(), w.size());
        const uint64_t before = soc::sd_card_stats().blocks_written;
        soc::post_after(20 * soc::ms, [] { soc::sd_card_eject(); });
        EXPECT_EQ(sdmmc_write_multi(h, c, 0, b, 1000), SDMMC_ERR_NO_CARD);
        written = soc::sd_card_stats().blocks_written - before;
    });
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, 1000u);
    std::vector<uint8_t> want(w.begin(), w.begin() + written * 512);
    want.insert(want.end(), old.begin() + written * 512, old.end());
    EXPECT_EQ(file_bytes(0, want.size()), want);
}

// The board stops in the middle of a long write and its clock starts again from 0 (a power cut
// and a new power-on): the card keeps the blocks whose bus time had passed when it stopped.
TEST_F(Sd, ABoardStoppedMidRunKeepsTheBlocksCompletedBeforeIt) {
    card(256 * MB, "sdhc");
    const std::vector<uint8_t> old = pattern(1000 * 512, 1), w = pattern(1000 * 512, 2);
    file_write(0, old);
    static bool writing;
    writing = false;
    start([&] {
        periphtest::board_init();
        ASSERT_EQ(sdzelq_init(0), 0);
        sd_host *h = sdzelq_host(0);
        ASSERT_EQ(sdmmc_init_card(h, &h->card[0], 20, 0), 0);
        UB *b = dram_buf(1000 * 512, 512 * 1024);
        std::memcpy(b, w.data(), w.size());
        writing = true;
        sdmmc_write_multi(h, &h->card[0], 0, b, 1000);   // the power goes first
    });
    for (int i = 0; i < 5000 && !writing; i++)
        run_ms(1);
    ASSERT_TRUE(writing);
    const uint64_t before = soc::sd_card_stats().blocks_written;
    run_ms(20);
    kernel_sim::reset();
    soc::clock_reset();
    started = false;   // the scenario never ends: the power went
    const uint64_t written = soc::sd_card_stats().blocks_written - before;
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, 1000u);
    std::vector<uint8_t> want(w.begin(), w.begin() + written * 512);
    want.insert(want.end(), old.begin() + written * 512, old.end());
    EXPECT_EQ(file_bytes(0, want.size()), want);
}

}  // namespace
