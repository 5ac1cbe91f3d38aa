// The boot chain's SD/MMC driver on the board's SD host and card models: identification and
// addressing of every card kind, the EXT_CSD capacity, the retries with a lower clock and a
// narrower MMC bus, the DMA windows and the bounce buffer, erase, and failures (a command's
// error and time limit, a lost data phase, a removed card).
#include <cstdio>
#include <string>
#include <vector>

#include "sd_board.h"

namespace {

using Sdmmc = SdBoard;

// The 64-bit type matters: 4096 * MB is 2^32, which would wrap to 0 in 32-bit arithmetic.
constexpr uint64_t MB = 1024 * 1024;

TEST_F(Sdmmc, EveryCardKindWithItsAddressing) {
    struct card_case {
        const char *kind;
        uint64_t bytes;
        int init_kind;
        uint32_t sector_mode, high_capacity, is_mmc;
    };
    const card_case cases[] = {
        {"sd1", 64 * MB, SDMMC_DETECT, 0, 0, 0},       // no CMD8 answer: byte addresses
        {"sd1", 64 * MB, SDMMC_SD1, 0, 0, 0},
        {"sdsc", 256 * MB, SDMMC_DETECT, 0, 0, 0},     // answers CMD8, ACMD41 without bit 30
        {"sdhc", 4096 * MB, SDMMC_DETECT, 1, 1, 0},
        {"sdhc", 4096 * MB, SDMMC_SDHC, 1, 1, 0},
        {"mmc", 256 * MB, SDMMC_DETECT, 0, 0, 1},      // an SD probe first, then CMD1
        {"mmc", 256 * MB, SDMMC_MMC_BYTE, 0, 0, 1},
        {"mmc", 4096 * MB, SDMMC_MMC_SECTOR, 1, 0, 1},  // sector addressing; EXT_CSD capacity
    };
    // with_card builds a new board for each case and clears the driver's globals, so the
    // sector_mode of 1 left by an sdhc case cannot satisfy or spoil the case after it.
    for (const card_case &k : cases) {
        SCOPED_TRACE(std::string(k.kind) + " kind " + std::to_string(k.init_kind));
        // with_card uses ASSERT macros, which on failure leave only with_card itself; this wrapper
        // is what stops the test as well.
        ASSERT_NO_FATAL_FAILURE(with_card(k.kind, k.bytes));
        // The pattern adds i / 512 because 512 * 7 is a multiple of 256: without it all sectors
        // would hold the same bytes, and a swapped or repeated sector would still compare equal.
        const std::vector<uint8_t> data = pattern(3 * 512, uint8_t(k.init_kind));
        std::memcpy(dram(0), data.data(), data.size());
        // The start values differ from the expected results, so a call that is never reached fails
        // its check.
        int rc = -9, wr = -9, rd = -9;
        program([&] {
            rc = sdmmc_init(SDMMC_SLOT_SD0, k.init_kind);
            // Three sectors are below the chunk size and dram(0) is the start of a 512 KB window,
            // so chunked and windowed pass the request on as one transfer.
            wr = sdmmc_write_sector(1000, 3, dram(0));
            rd = sdmmc_read_sector(1000, 3, dram(0x10000));
        });
        EXPECT_EQ(rc, 0) << console_text();
        EXPECT_EQ(wr, 0);
        EXPECT_EQ(rd, 0);
        EXPECT_EQ(sector_mode, k.sector_mode);
        EXPECT_EQ(g_sdmmc_card.high_capacity, k.high_capacity);
        EXPECT_EQ(g_sdmmc_card.is_mmc, k.is_mmc);
        EXPECT_EQ(sdmmc_get_total_sectors(), uint32_t(k.bytes / 512));
        // The sectors went to bytes 1000 x 512 of the card, whatever its addressing.
        EXPECT_EQ(image_bytes(1000 * 512, data.size()), data);
        EXPECT_EQ(std::memcmp(dram(0x10000), data.data(), data.size()), 0);
        // A count above 1 selects CMD25, and the unsplit request gives exactly one of them.
        const std::vector<soc::sd_command_entry> writes = commands(25);
        ASSERT_EQ(writes.size(), 1u);
        // address_of leaves the sector number alone in sector mode and multiplies it by 512
        // otherwise, so sector 1000 goes out as 1000 or as 512000.
        EXPECT_EQ(writes[0].arg, k.sector_mode ? 1000u : 1000u * 512u);
        EXPECT_EQ(writes[0].width, k.is_mmc ? 8u : 4u);
    }
}

TEST_F(Sdmmc, MmcCapacityComesFromTheExtCsd) {
    // A 4 GB MMC card's CSD says 1 GB (C_SIZE 0xfff); its EXT_CSD has the sector count.
    ASSERT_NO_FATAL_FAILURE(with_card("mmc", 4096 * MB));
    int rc = -9;
    program([&] { rc = sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT); });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_sdmmc_card.c_size, 0xfffu);
    EXPECT_EQ(g_sdmmc_card.spec_version, 4u);
    // The capacity is 2^32 bytes here, one more than 32 bits can hold, so the field has to be
    // wider than that.
    EXPECT_EQ(g_sdmmc_card.capacity, 4096 * MB);
    ASSERT_EQ(commands(8).size(), 2u);   // the SD probe's CMD8, then SEND_EXT_CSD
    // HS_TIMING and the 8-bit bus were switched on the card.
    EXPECT_EQ(g_sdmmc_card.ext_csd[185], 1);
    EXPECT_EQ(g_sdmmc_card.ext_csd[183], 2);
}

// The boot areas are reached with the ordinary sector calls: a SWITCH command changes which area
// the card's sector numbers refer to, and the driver itself keeps no note of it. The same sector 0
// is therefore written twice and read once, in three different areas.
TEST_F(Sdmmc, EmmcBootAreasThroughPartitionConfig) {
    ASSERT_NO_FATAL_FAILURE(with_card("mmc", 256 * MB, "boot=2\n"));
    // Three seeds make the areas distinguishable, so data that lands in the wrong one shows up in
    // the comparisons at the end.
    const std::vector<uint8_t> one = pattern(1024, 1), two = pattern(1024, 2), user = pattern(1024, 3);
    put_image_bytes(0, user);
    std::memcpy(dram(0), one.data(), 1024);
    std::memcpy(dram(0x1000), two.data(), 1024);
    int rc = -9, w1 = -9, w2 = -9, past = 0, back = -9;
    uint32_t refused = 0;
    program([&] {
        rc = sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT);
        auto access = [](uint32_t area) {   // SWITCH of PARTITION_CONFIG (EXT_CSD byte 179)
            // The argument is write-byte mode (03), the byte's index (b3, which is 179) and the
            // new value in bits 8-15; area 1 gives 0x03b30100. The whole byte is replaced, not
            // just its area bits.
            sdmmc_command(0x061b, 0x03b30000u | area << 8, 1000);
            return sdmmc_response(0);
        };
        access(1);
        w1 = sdmmc_write_sector(0, 2, dram(0));
        // BOOT_SIZE_MULT counts units of 128 KB, so boot=2 gives 256 KB, or sectors 0 to 511;
        // sector 512 is the first one outside.
        past = sdmmc_read_sector(512, 1, dram(0x8000));   // a 256 KB area has 512 sectors
        access(2);
        w2 = sdmmc_write_sector(0, 2, dram(0x1000));
        refused = access(3);
        // Area 2 would otherwise still be selected, and the read below must come from the user
        // area to show that neither boot write touched it.
        access(0);
        back = sdmmc_read_sector(0, 2, dram(0x2000));
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(g_sdmmc_card.ext_csd[226], 2);   // BOOT_SIZE_MULT
    EXPECT_EQ(w1, 0);
    EXPECT_EQ(w2, 0);
    EXPECT_EQ(past, -1);
    EXPECT_NE(refused & (1u << 7), 0u);   // SWITCH_ERROR
    EXPECT_EQ(back, 0);
    EXPECT_EQ(std::memcmp(dram(0x2000), user.data(), 1024), 0);
    // The lambda returns a value, so it can only use EXPECT checks; ASSERT needs a function
    // returning void. After a failed open it returns 1024 zero bytes, which match neither pattern.
    auto file = [&](const std::string &name) {
        std::vector<uint8_t> b(1024);
        FILE *f = std::fopen(name.c_str(), "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fread(b.data(), 1, b.size(), f), b.size());
            std::fclose(f);
        }
        return b;
    };
    EXPECT_EQ(file(image_ + ".boot1"), one);
    EXPECT_EQ(file(image_ + ".boot2"), two);
}

// After a failed test read the init asks for 2 MHz less and tries again, up to four attempts. A 19
// MHz limit fails at 24, 22 and 20.3 MHz and passes at 18.9; a 23 MHz limit passes on the second
// attempt; a 10 MHz limit fails all four.
TEST_F(Sdmmc, FailedTestReadsLowerTheClockFourAttemptsInAll) {
    struct clock_case {
        uint32_t max_clock_hz;
        int rc;
        size_t attempts;
    };
    // SD: 24, 22, 20 and 18 MHz asked for; the divider of the 264 MHz core PLL gives 24, 22, 20.3
    // and 18.9 MHz.
    const clock_case cases[] = {{19000000, 0, 4}, {10000000, -1, 4}, {23000000, 0, 2}};
    for (const clock_case &k : cases) {
        SCOPED_TRACE(k.max_clock_hz);
        ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
        soc::sd_card_faults().max_clock_hz = k.max_clock_hz;
        int rc = -9;
        program([&] { rc = sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT); });
        // Any negative result counts as a failure here; the exact code is not part of the check.
        EXPECT_EQ(rc < 0 ? -1 : 0, k.rc);
        // Each attempt's test read: one CMD17 at the attempt's clock, lower each time.
        const std::vector<soc::sd_command_entry> reads = commands(17);
        ASSERT_EQ(reads.size(), k.attempts);
        for (size_t i = 1; i < reads.size(); i++) EXPECT_LT(reads[i].bus_hz, reads[i - 1].bus_hz);
        EXPECT_EQ(reads[0].bus_hz, 24000000u);
        // The field holds the clock asked for, not the divided one. Success on attempt 4 leaves 24
        // - 3 * 2 = 18 MHz, while four failures leave 16 MHz, because the clock is lowered after
        // the last failure too.
        EXPECT_EQ(g_sdmmc_card.clock, 24000000u - 2000000u * uint32_t(k.attempts - (k.rc == 0 ? 1 : 0)));
        const std::string out = console_text();
        EXPECT_EQ(out.find("sdmmc init fail\r\n") != std::string::npos, k.rc != 0) << out;
        // The card is taken through reset again for the attempts, so there are at least as many
        // CMD0 as test reads; the init may send more.
        EXPECT_EQ(commands(0).size() >= k.attempts, true);
    }
}

TEST_F(Sdmmc, MmcWithoutItsUpperDataLinesFallsBackToFourBits) {
    ASSERT_NO_FATAL_FAILURE(with_card("mmc", 256 * MB, "bus8=0\n"));
    int rc = -9;
    program([&] { rc = sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT); });
    ASSERT_EQ(rc, 0) << console_text();
    std::vector<uint32_t> widths;
    // The upper half of the argument picks out the SWITCH commands for byte 0xb7 (183), the bus
    // width, and leaves out the other CMD6 uses. In the value byte, 2 is the 8-bit bus and 1 the
    // 4-bit one.
    for (const soc::sd_command_entry &e : commands(6))
        if ((e.arg >> 16) == 0x03b7) widths.push_back(e.arg);
    EXPECT_EQ(widths, (std::vector<uint32_t>{0x03b70200u, 0x03b70100u}));
    const std::vector<soc::sd_command_entry> reads = commands(17);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].width, 8u);
    EXPECT_EQ(reads[1].width, 4u);
    EXPECT_EQ(g_sdmmc_card.clock, 46000000u);   // the first attempt's 48 MHz, lowered once
    EXPECT_NE(console_text().find("sdmmc_read_sector() failed (0x00000020)"), std::string::npos);
}

// Both limits show in the run lengths. The buffer starts mid-window at 0xc80c0000, so the first
// chunk of 1024 sectors is cut into 512 and 512 and ends mid-window again. The second chunk splits
// the same way, and the remaining 952 sectors become 512 and 440.
TEST_F(Sdmmc, TransfersEndAtTheDmaWindows) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
    const std::vector<uint8_t> data = pattern(3000 * 512, 5);
    put_image_bytes(0, data);
    // 0x40000 bytes below a window boundary.
    const uint32_t boundary = 0xc8100000u, buf = boundary - 0x40000u;
    int rc = -9;
    program([&] {
        if (sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT)) return;
        // With the init's commands dropped, the log holds only this read's commands, and their
        // block counts can be compared as a whole.
        soc::sd_card_stats().log.clear();
        rc = sdmmc_read_sector(0, 3000, reinterpret_cast<void *>(uintptr_t(buf)));
    });
    ASSERT_EQ(rc, 0);
    std::vector<uint32_t> runs;
    for (const soc::sd_command_entry &e : soc::sd_card_stats().log) runs.push_back(e.blocks);
    EXPECT_EQ(runs, (std::vector<uint32_t>{512, 512, 512, 512, 512, 440}));
    EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(uintptr_t(buf)), data.data(), data.size()), 0);
}

TEST_F(Sdmmc, ASectorAcrossAWindowGoesThroughTheBounceBuffer) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
    const std::vector<uint8_t> data = pattern(4 * 512, 9);
    put_image_bytes(512 * 20, data);
    // The address is 256 bytes below the window boundary at 0xc8280000, so the first sector lies
    // half on either side. The next one starts at 0xc8280100, and the remaining three fit in one
    // window.
    uint8_t *crossing = reinterpret_cast<uint8_t *>(uintptr_t(0xc827ff00u));
    int one = -9, direct = 0, many = -9, back = -9;
    program([&] {
        if (sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT)) return;
        one = sdmmc_read_sector_DMA(20, 1, crossing);
        // This entry point goes straight to one_transfer without the window walk, so window_ok
        // prints the warning and refuses before any command is sent.
        direct = _sdmmc_read_sector_DMA(20, 1, crossing);
        many = sdmmc_read_sector_DMA(20, 4, crossing);
        // The write takes its data from the buffer the read just filled, so sectors 40 to 43 match
        // only if the bounce copy works in both directions.
        back = sdmmc_write_sector_DMA(40, 4, crossing);
    });
    EXPECT_EQ(one, 0);
    EXPECT_EQ(direct, -1);
    EXPECT_EQ(many, 0);
    EXPECT_EQ(back, 0);
    EXPECT_NE(console_text().find("WARNING: crosses 512KB DMA boundary!\r\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(crossing, data.data(), data.size()), 0);
    EXPECT_EQ(image_bytes(512 * 40, data.size()), data);
    // Four sectors from 0x...7ff00: the first alone (bounced), then three in the next window.
    std::vector<uint32_t> multi;
    for (const soc::sd_command_entry &e : commands(18)) multi.push_back(e.blocks);
    EXPECT_EQ(multi.back(), 3u);
}

// The erase range is inclusive: 8 sectors from 100 end at 100 + 8 - 1 = 107. On byte-addressed
// cards both ends are scaled by 512, which makes the last address 54784.
TEST_F(Sdmmc, EraseNamesTheFirstAndLastSector) {
    struct erase_case {
        const char *kind;
        uint64_t bytes;
        uint32_t start_cmd, end_cmd, scale, erased;
    };
    const erase_case cases[] = {
        {"sdhc", 1024 * MB, 32, 33, 1, 0xff},
        {"sdsc", 256 * MB, 32, 33, 512, 0xff},
        {"mmc", 256 * MB, 35, 36, 512, 0x00},
    };
    for (const erase_case &k : cases) {
        SCOPED_TRACE(k.kind);
        ASSERT_NO_FATAL_FAILURE(with_card(k.kind, k.bytes));
        // The fill covers sectors 99 to 108, one more on each side than the erase, so an erase
        // that is off by one at either end destroys a sector checked below.
        put_image_bytes(99 * 512, std::vector<uint8_t>(10 * 512, 0x5a));
        int rc = -9, wrong = 0;
        uint32_t state_while_erasing = 0;
        program([&] {
            if (sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT)) return;
            rc = sdmmc_erase_sector(100, 8);
            // Four of these eight sectors lie past the end of the card. The range check refuses
            // the call before any command, which is why only two start commands are counted below.
            wrong = sdmmc_erase_sector(sdmmc_get_total_sectors() - 4, 8);
            // A status query while the card still erases: the programming state (7).
            sdmmc_command(k.start_cmd << 8 | 0x1a, 300 * k.scale, 1000);
            sdmmc_command(k.end_cmd << 8 | 0x1a, 399 * k.scale, 1000);
            sdmmc_command(0x261b, 0, 1000);
            sdmmc_command(0x0d1a, g_sdmmc_card.rca << 16, 1000);
            // Bits 9-12 of the card status hold the card's current state.
            state_while_erasing = (sdmmc_response(0) >> 9) & 0xf;
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(wrong, -1);
        EXPECT_EQ(state_while_erasing, 7u);
        EXPECT_NE(console_text().find("sdmmc_erase_sector() wrong argument"), std::string::npos);
        ASSERT_EQ(commands(k.start_cmd).size(), 2u);
        EXPECT_EQ(commands(k.start_cmd)[0].arg, 100u * k.scale);
        EXPECT_EQ(commands(k.end_cmd)[0].arg, 107u * k.scale);
        EXPECT_EQ(commands(38).size(), 2u);
        EXPECT_EQ(image_bytes(99 * 512, 512), std::vector<uint8_t>(512, 0x5a));
        EXPECT_EQ(image_bytes(100 * 512, 8 * 512), std::vector<uint8_t>(8 * 512, uint8_t(k.erased)));
        EXPECT_EQ(image_bytes(108 * 512, 512), std::vector<uint8_t>(512, 0x5a));
    }
}

// Three failures are kept apart: a command that ends with an error gives -2, a command whose time
// limit passes gives -1, and a read whose command succeeds but whose data never arrives also gives
// -1, with its own timeout line.
TEST_F(Sdmmc, CommandErrorsAndTimeLimits) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
    int err = 0, late = 0, lost = 0;
    program([&] {
        if (sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT)) return;
        console_text();
        soc::sd_card_faults().cmd_timeout_op = 13;
        // One fault only, so the next CMD13 is not hit by it and fails purely because its limit is
        // 0 ms.
        soc::sd_card_faults().cmd_timeout_count = 1;
        err = sdmmc_command(0x0d1a, g_sdmmc_card.rca << 16, 1000);
        late = sdmmc_command(0x0d1a, g_sdmmc_card.rca << 16, 0);   // no time for an answer
        soc::sd_card_faults().data_timeout_op = 17;
        soc::sd_card_faults().data_timeout_count = 1;
        // The command is answered, then neither completion nor an error status appears, so
        // wait_transfer runs to its 5000 ms limit and data_transfer prints the timeout line
        // instead of the one with an error status.
        lost = sdmmc_read_sector(5, 1, dram(0));
    });
    EXPECT_EQ(err, -2);
    EXPECT_EQ(late, -1);
    // The data phase never came: a failure, not the success of a transfer that did not happen.
    EXPECT_EQ(lost, -1);
    const std::string out = console_text();
    EXPECT_NE(out.find("sdmmc_command( 0x00000d1a ) [ 0x00000001 , 0x00008001 ] failed\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdmmc_command( 0x00000d1a ) timeout\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sdmmc_read_sector() timeout\r\n"), std::string::npos) << out;
}

// A failed piece ends the walk at once, so the read and the write each give up after one transfer;
// the new init is bounded by its limited number of attempts.
TEST_F(Sdmmc, ARemovedCardFailsInBoundedTime) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
    int read = 0, write = 0, again = 0;
    soc::sim_time spent = 0;
    program([&] {
        if (sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT)) return;
        soc::sd_card_eject();
        const soc::sim_time t0 = soc::now();
        read = sdmmc_read_sector(0, 8, dram(0));
        write = sdmmc_write_sector(0, 8, dram(0));
        again = sdmmc_init(SDMMC_SLOT_SD0, SDMMC_DETECT);
        spent = soc::now() - t0;
    });
    EXPECT_EQ(read, -1);
    EXPECT_EQ(write, -1);
    EXPECT_LT(again, 0);
    // The bound is in simulated time, taken from soc::now(), so it does not depend on how fast the
    // test machine runs.
    EXPECT_LT(spent, 60 * soc::sec);
    const std::string out = console_text();
    EXPECT_NE(out.find("sdmmc_read_sector() failed (0x00000001)"), std::string::npos) << out;
    EXPECT_NE(out.find("sdmmc init fail\r\n"), std::string::npos);
}

TEST_F(Sdmmc, OtherSlotTypesAndKindsAreRefused) {
    ASSERT_NO_FATAL_FAILURE(with_card("sdhc", 1024 * MB));
    int rcs[4] = {0, 0, 0, 0};
    program([&] {
        rcs[0] = sdmmc_init(5, SDMMC_DETECT);
        rcs[1] = sdmmc_init(SDMMC_SLOT_SD0, 7);
        rcs[2] = sdmmc_init(SDMMC_SLOT_SD0_ALT, SDMMC_DETECT);   // the same controller, the other function
        // This call has to come last: it moves sd_base to the second controller, and the base
        // stays there after the init fails, as checked below.
        rcs[3] = sdmmc_init(SDMMC_SLOT_SD1, SDMMC_DETECT);       // the second controller: no socket here
    });
    EXPECT_EQ(rcs[0], -1);
    EXPECT_EQ(rcs[1], -1);
    EXPECT_EQ(rcs[2], 0);
    EXPECT_LT(rcs[3], 0);
    EXPECT_EQ(sd_base, 0x6000c000u);
    EXPECT_NE(console_text().find("sdmmc init fail\r\n"), std::string::npos);
}

}  // namespace
