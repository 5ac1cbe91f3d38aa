// The boot chain from a programmed NAND: the ROM's copy of block 0, the bootstrap's two passes
// over a DRAM controller that refuses DRAM until it is set up, its NAND loader past bad blocks,
// the boot loader (HAL, tags, hot-boot hand-off, self-refresh road, compressed and refused
// loads) and the jump into the main firmware, whose entry here records what it was handed.
#include "boot_chain_fixture.h"

namespace {

// A test's own reader of the tag list: tag number -> its words after the header.
std::vector<std::pair<uint32_t, std::vector<uint32_t>>> read_tags(const std::vector<uint32_t> &w) {
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
    for (size_t i = 0; i + 1 < w.size();) {
        const uint32_t size = w[i], tag = w[i + 1];
        if (size == 0 || size < 2 || i + size > w.size()) break;
        out.emplace_back(tag, std::vector<uint32_t>(w.begin() + i + 2, w.begin() + i + size));
        i += size;
    }
    return out;
}

std::string tag_text(const std::vector<uint32_t> &words) {
    std::string s(reinterpret_cast<const char *>(words.data()), words.size() * 4);
    return s.substr(0, s.find('\0'));
}

// Bootstrap: two passes (the first through the watchdog), DRAM set up in the order the
// controller model checks, the table block found past a bad block, the boot loader read past a
// bad block inside its range, and a length of exactly one block costing a second block.
TEST_F(BootChain, BootstrapPassesBadBlocksAndExactMultiple) {
    struct row {
        uint32_t bld_size;
        uint32_t second_block_word;   // what the bootstrap left one block above the load address
    } rows[] = {{block, 0xffffffffu}, {block + 64, 0u}};
    for (const row &w : rows) {
        SCOPED_TRACE(w.bld_size);
        // block 1 (ptb's first) and block 4 (bld's second: bld starts at 3) are factory-bad
        program({{1, 4}, w.bld_size});
        g_bld_is_recorder = true;
        unsigned passes = 0;
        const soc::bare_result r = boot_all(&passes);
        EXPECT_EQ(r.status, 0) << r.why;
        EXPECT_EQ(passes, 2u);
        EXPECT_EQ(soc::watchdog_resets(), 1u);
        EXPECT_TRUE(g_bld_ran);
        EXPECT_EQ(soc::last_jump().addr, BLD_BASE);
        // the identity at the start, then the image's zeros or the erased block after it
        const uint32_t *d = reinterpret_cast<const uint32_t *>(uintptr_t(BLD_BASE + block));
        EXPECT_EQ(d[0], w.second_block_word);
        EXPECT_EQ(readl(0xfffe0004u), 0x703u);
        EXPECT_EQ(readl(BST_PARAM_COPY + BST_P_LOAD_ADDR), BLD_BASE);
    }
}

TEST_F(BootChain, BootstrapRefusesAGarbageTable) {
    program({});
    // the table's bld length: all ones, as an erased or garbage table gives
    std::vector<uint8_t> page(soc::nand_chip_geometry().page_total());
    ASSERT_TRUE(soc::nand_peek(64 * 1, page.data()));
    for (int i = 0; i < 4; i++) page[0x44 + i] = 0xff;
    ASSERT_TRUE(soc::nand_poke(64 * 1, page.data()));
    g_bld_is_recorder = true;
    const soc::bare_result r = boot_all();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.why.find("bootstrap: the boot loader's length"), std::string::npos) << r.why;
    EXPECT_FALSE(g_bld_ran);
}

// The boot loader attaches the HAL, builds the tags and starts pri with r0 0, r1 the machine
// number, r2 the list's address.
TEST_F(BootChain, BootLoaderStartsTheMainFirmwareWithTags) {
    program({});
    const soc::bare_result r = boot_all();
    ASSERT_EQ(r.status, 0) << r.why << out();
    ASSERT_TRUE(g_pri.ran);
    EXPECT_EQ(g_pri.r0, 0u);
    EXPECT_EQ(g_pri.r1, BLD_MACHINE);
    EXPECT_EQ(g_pri.r2, BLD_TAGS);
    EXPECT_EQ(g_haladdr, HAL_WINDOW);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(HAL_WINDOW)), HAL_NAME, sizeof HAL_NAME), 0);
    const auto tags = read_tags(g_pri.tags);
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_EQ(tags[0].first, ATAG_CORE);
    EXPECT_EQ(tags[0].second, (std::vector<uint32_t>{1, 4096, 0}));
    EXPECT_EQ(tags[1].first, ATAG_MEM);
    // an entry above 16 MB: memory from its megabyte; the list stays clear of the image
    EXPECT_EQ(tags[1].second, (std::vector<uint32_t>{0xd0000000u - pri_addr, pri_addr}));
    EXPECT_EQ(tags[2].first, ATAG_CMDLINE);
    EXPECT_EQ(tag_text(tags[2].second), DEFAULT_CMDLINE);
    const std::string text = out();
    EXPECT_NE(text.find("\x1b[4l\r\n"), std::string::npos);
    // the empty rmd is passed over, without a failure line
    EXPECT_EQ(text.find("load_partition() failed!"), std::string::npos) << text;
}

TEST_F(BootChain, TagsAboveSixteenMegabytesInitrdAndLongLine) {
    const std::string line(2000, 'x');
    const uint32_t at = zelqboot::setup_boot_tags(0xc2345678u, line.c_str(), 0xc0000000u, 0x10000000u, 0xc5000000u, 77);
    ASSERT_EQ(at, 0xc2300000u);
    const uint32_t *w = reinterpret_cast<const uint32_t *>(uintptr_t(at));
    const auto tags = read_tags(std::vector<uint32_t>(w, w + 400));
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[1].second, (std::vector<uint32_t>{0xd0000000u - 0xc2300000u, 0xc2300000u}));
    EXPECT_EQ(tags[2].first, ATAG_INITRD2);
    EXPECT_EQ(tags[2].second, (std::vector<uint32_t>{0xc5000000u, 77u}));
    EXPECT_EQ(tags[3].second.size(), 256u);   // 1024 bytes: 1023 characters and the zero
    EXPECT_EQ(tag_text(tags[3].second), line.substr(0, 1023));
    // no initrd without a size, no command-line tag for an empty line
    zelqboot::setup_boot_tags(0xc0100000u, "", 0xc0000000u, 0x10000000u, 0xc5000000u, 0);
    const uint32_t *l = reinterpret_cast<const uint32_t *>(uintptr_t(BLD_TAGS));
    EXPECT_EQ(read_tags(std::vector<uint32_t>(l, l + 40)).size(), 2u);
}

// The hand-off record: 0x02 loads pri alone, 0x00 nothing (the console); a wrong end magic is
// ignored and left in memory. (0x80, USB download: below.)
TEST_F(BootChain, HotBootPatterns) {
    program({});
    console->end_input();   // the console, once reached, has nothing to read
    boot_all();
    // an rmd entry the boot loader refuses to load (past the DRAM): a try shows as its failure
    edit_ptb([](ptb_table &t) {
        t.part[PART_RMD].img_len = 4096;
        t.part[PART_RMD].mem_addr = 0xd0000000u;
    });
    struct row {
        uint32_t w0, pattern, w3;
        bool started, rmd_tried;
        const char *says;
        bool kept;
    } rows[] = {
        {HOTBOOT_WORD0, 0x02, HOTBOOT_WORD3, true, false, "", false},
        {HOTBOOT_WORD0, 0x00, HOTBOOT_WORD3, false, false, "dram freq: 396000000\r\nzelqboot> ", false},
        {HOTBOOT_WORD0, 0x02, 0x12345678u, true, true, "", true},
    };
    for (const row &w : rows) {
        SCOPED_TRACE(w.pattern);
        soc::board_reset();
        volatile uint32_t *rec = reinterpret_cast<volatile uint32_t *>(uintptr_t(HOTBOOT_RECORD));
        rec[0] = w.w0;
        rec[1] = w.pattern;
        rec[2] = 0;
        rec[3] = w.w3;
        out();
        const soc::bare_result r = boot_all();
        const std::string text = out();
        EXPECT_EQ(g_pri.ran, w.started) << r.why << text;
        EXPECT_EQ(text.find("rmd - load_partition() failed!") != std::string::npos, w.rmd_tried) << text;
        if (*w.says) {
            EXPECT_NE(text.find(w.says), std::string::npos) << text;
        }
        EXPECT_EQ(rec[0], w.kept ? w.w0 : 0u);
        EXPECT_EQ(rec[3], w.kept ? w.w3 : 0u);
    }
}

// A fresh camera's partitions that hold nothing to load (an empty rmd, the ROMFS in rom, which the
// firmware reads from flash where it lies: load address 0) are passed over without a failure.
TEST_F(BootChain, EmptyAndInPlacePartitionsAreNotLoaded) {
    program({});
    console->end_input();
    boot_all();
    edit_ptb([](ptb_table &t) {
        t.part[PART_ROM].img_len = 5000;
        t.part[PART_ROM].mem_addr = 0;
        t.part[PART_ROM].crc32 = 0x12345678u;
    });
    out();
    soc::board_reset();
    g_pri.ran = false;
    const soc::bare_result r = boot_all();
    const std::string text = out();
    EXPECT_TRUE(g_pri.ran) << r.why << text;
    EXPECT_EQ(text.find("load_partition() failed!"), std::string::npos) << text;
}

// The self-refresh road over two boots: the request marker makes the boot loader write the
// resume marker, clear the zero-initialised area and power down in self-refresh; the next boot
// clears it again, checks the RTC and starts pri.
TEST_F(BootChain, SelfRefreshRoadSpansTwoBoots) {
    program({});
    const uint32_t marker = pri_addr + 4096 - 4;
    ASSERT_EQ(boot_all().status, 0);
    *reinterpret_cast<volatile uint32_t *>(uintptr_t(marker)) = SR_MARKER_REQUEST;
    *reinterpret_cast<volatile uint32_t *>(uintptr_t(marker + 100)) = 0x55aa55aau;
    soc::board_reset();
    out();
    const soc::bare_result down = boot_all();
    std::string text = out();
    EXPECT_EQ(down.status, soc::stop_power_down) << down.why << text;
    EXPECT_FALSE(g_pri.ran);
    EXPECT_NE(text.find("Clear ZI data: addr = 0xc4001000 , size = 7099848\r\n"), std::string::npos) << text;
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(uintptr_t(marker)), SR_MARKER_RESUME);
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(uintptr_t(marker + 100)), 0u);
    // power back on with the DRAM kept in self-refresh
    ASSERT_TRUE(soc::dram_in_self_refresh());
    *reinterpret_cast<volatile uint32_t *>(uintptr_t(marker + 100)) = 0x55aa55aau;
    power_on();   // the board built again over the DRAM it kept
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(uintptr_t(marker)), SR_MARKER_RESUME);
    const soc::bare_result up = boot_all();
    text = out();
    EXPECT_EQ(up.status, 0) << up.why << text;
    EXPECT_TRUE(g_pri.ran);
    EXPECT_NE(text.find("Clear ZI data: addr = 0xc4001000"), std::string::npos) << text;
    EXPECT_NE(text.find("SR err: resume but rtc not in self-refresh"), std::string::npos) << text;
}

// A gzip-compressed pri boots; a damaged member halts with the inflater's text; loads that run
// past DRAM or over the boot loader are refused; no HAL stops the boot loader.
TEST_F(BootChain, CompressedRefusedAndMissingImages) {
    std::vector<uint8_t> pri;
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, 65536, pri), "");
    const std::string raw = dir_ + "/pri.bin";
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char *>(pri.data()), pri.size());
    ASSERT_EQ(std::system(("gzip -9 -n -k " + raw).c_str()), 0);
    std::ifstream gz(raw + ".gz", std::ios::binary);
    std::vector<uint8_t> packed((std::istreambuf_iterator<char>(gz)), {});
    ASSERT_GT(packed.size(), 20u);

    program({{}, 0, packed, PTB_FLAG_GZIP});
    soc::bare_result r = boot_all();
    std::string text = out();
    EXPECT_EQ(r.status, 0) << r.why << text;
    EXPECT_TRUE(g_pri.ran);
    EXPECT_NE(text.find("decompressing pri to"), std::string::npos) << text;
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(pri_addr)), pri.data(), pri.size()), 0);

    std::vector<uint8_t> broken = packed;
    broken[broken.size() - 6] ^= 0xff;   // the CRC
    program({{}, 0, broken, PTB_FLAG_GZIP});
    r = boot_all();
    text = out();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(text.find("System halted"), std::string::npos) << text;
    EXPECT_FALSE(g_pri.ran);

    struct refused {
        uint32_t addr;
        const char *why;
    } bad[] = {{0xd0000000u - 1024, "does not fit in DRAM"}, {0xc0040000u, "does not fit in DRAM"}, {0x80000000u, ""}};
    console->end_input();   // a refused image leaves the boot loader at its console
    for (const refused &b : bad) {
        SCOPED_TRACE(b.addr);
        program({{}, 0, {}, 0, b.addr});
        r = boot_all();
        text = out();
        EXPECT_EQ(r.why, soc::bare_input_ended);
        EXPECT_NE(text.find("zelqboot> "), std::string::npos) << text;
        EXPECT_FALSE(g_pri.ran);
        EXPECT_NE(text.find("pri - load_partition() failed!"), std::string::npos) << text;
        EXPECT_NE(text.find(b.why), std::string::npos) << text;
    }

    chip none;
    none.hal = false;
    program(none);
    r = boot_all();
    text = out();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(text.find("HAL is not present in system!\r\n"), std::string::npos) << text;
}

}  // namespace

namespace {

using tool_args = std::vector<std::string>;

// zq-usbdl's command line: its exit status, with what it printed.
int tool(const tool_args &a, std::string *text = nullptr) {
    std::string o, e;
    const int rc = zq_usbdl::run(a, o, e);
    if (text) *text = o + e;
    return rc;
}

// Hot-boot pattern 0x80: nothing is loaded or started, the hot boot is cleared and USB download
// runs host-controlled; the tool's query is answered 7500, its end ends the download and the
// boot loader goes on to its console.
TEST_F(BootChain, HotBootPatternRunsUsbDownload) {
    program({});
    console->end_input();   // the console, once reached, has nothing to read
    soc::board_reset();
    volatile uint32_t *rec = reinterpret_cast<volatile uint32_t *>(uintptr_t(HOTBOOT_RECORD));
    rec[0] = HOTBOOT_WORD0;
    rec[1] = HOTBOOT_USBDL;
    rec[2] = 0;
    rec[3] = HOTBOOT_WORD3;
    out();
    std::string query;
    int query_rc = -1, end_rc = -1;
    boot_with_host([&](const std::string &sock) {
        query_rc = tool({sock, "query"}, &query);
        end_rc = tool({sock, "end"});
    });
    const std::string text = out();
    EXPECT_EQ(query_rc, 0) << query;
    EXPECT_EQ(query, "7500\n");
    EXPECT_EQ(end_rc, 0);
    EXPECT_FALSE(g_pri.ran);
    EXPECT_EQ(text.find("load_partition() failed!"), std::string::npos) << text;
    const size_t usb = text.find("Entered USB download mode (02)...\r\n");
    ASSERT_NE(usb, std::string::npos) << text;
    EXPECT_NE(text.find("BST (209620)", usb), std::string::npos) << text;
    EXPECT_EQ(zelqboot::hotboot_flag, 0u);
    EXPECT_EQ(zelqboot::hotboot_pattern, 0u);
    EXPECT_EQ(rec[1], 0u);
}

// The device record's usbdl_mode at start-up: without the cable the port goes off and pri boots
// from NAND; with it the download runs first. A file received with the right CRC starts through
// the boot loader's jump (r0 the download's start step, the tag list in r2, the board checking
// the bytes against the CRC they came with); a file whose CRC does not match is not started, and
// the boot goes on to pri.
TEST_F(BootChain, UsbdlModeAtStartUpWithTheCable) {
    program({});
    ASSERT_EQ(boot_all().status, 0) << out();
    set_usbdl_mode(7);
    soc::board_reset();
    out();
    ASSERT_EQ(boot_all().status, 0);
    std::string text = out();
    EXPECT_EQ(text.find("Entered USB download mode"), std::string::npos) << text;
    EXPECT_TRUE(g_pri.ran);
    EXPECT_EQ(soc::last_jump().addr, pri_addr);

    std::vector<uint8_t> img;
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, 4096, img), "");
    const std::string file = dir_ + "/pri.bin";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    constexpr uint32_t at = 0xc5000000u;
    for (const bool good_crc : {true, false}) {
        SCOPED_TRACE(good_crc);
        std::memset(reinterpret_cast<void *>(uintptr_t(at)), 0, img.size());
        soc::board_reset();
        out();
        int rc = -1;
        zq_usbdl::response got;
        const soc::bare_result r = boot_with_host([&](const std::string &sock) {
            if (good_crc) {
                rc = tool({sock, "download", file, "0xc5000000", "exec"});
                return;
            }
            // zq-usbdl's run, in the same connection after the damaged receive
            zq_usbdl::client c;
            const uint32_t wrong = 0x12345678u;
            zq_usbdl::response run;
            if (c.open(sock) && c.receive(at, img, &got, &wrong) && c.command(0, 0x15, 0, at, 0, &run)) rc = int(run.status);
        });
        text = out();
        ASSERT_EQ(r.status, 0) << r.why << text;
        EXPECT_EQ(rc, 0) << text;
        EXPECT_NE(text.find("Entered USB download mode (07)...\r\n"), std::string::npos) << text;
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(at)), img.data(), img.size()), 0);
        ASSERT_TRUE(g_pri.ran);
        EXPECT_EQ(soc::last_jump().addr, good_crc ? at : pri_addr);
        if (good_crc) {
            EXPECT_NE(text.find("Start to run...\r\n"), std::string::npos) << text;
            EXPECT_EQ(g_pri.r0, *reinterpret_cast<volatile uint32_t *>(uintptr_t(USBDL_START_SLOT)));
            EXPECT_NE(g_pri.r0, 0u);
            EXPECT_EQ(g_pri.r1, BLD_MACHINE);
            const auto tags = read_tags(g_pri.tags);
            ASSERT_EQ(tags.size(), 3u);
            EXPECT_EQ(tag_text(tags[2].second), DEFAULT_CMDLINE);
        } else {
            EXPECT_EQ(got.status, 1u);
            EXPECT_NE(text.find("CRC mismatch: not started\r\n"), std::string::npos) << text;
            EXPECT_EQ(g_pri.r0, 0u);   // pri from NAND, as the boot goes on
        }
    }
    // An image over the tag list's place is changed by the list: it is not started.
    ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, 8192, img), "");
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    soc::board_reset();
    out();
    int rc = -1;
    const soc::bare_result r = boot_with_host([&](const std::string &sock) {
        rc = tool({sock, "download", file, "0xc00bf000", "exec"});
    });
    text = out();
    EXPECT_EQ(rc, 0) << text;
    EXPECT_EQ(r.status, 1) << r.why;
    EXPECT_FALSE(g_pri.ran);
    EXPECT_NE(text.find("the image at 0xc00bf000 changed since it was received"), std::string::npos) << text;
}

}  // namespace
