// A board with a programmed NAND for the boot chain's tests: the ROM's copy of block 0, the
// passes of the bootstrap until one does not end in a chip reset, and a main firmware entry that
// records what it was handed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boot/bootloader.h"
#include "boot/bootstrap.h"
#include "boot/fwprog.h"
#include "boot/hal.h"
#include "boot/rct.h"
#include "boot/usbdl.h"
#include "boot_board.h"
#include "boot_file.h"
#include "nand_image.h"
#include "soc/image_jump.h"
#include "soc/nand.h"
#include "soc/wdt.h"
#include "storage/fwrec.h"
#include "soc/actions.h"
#include "soc/ddrc.h"
#include "soc/udc.h"
#include "usbdl_client.h"
#include "zq4/image_id.h"
#include "zq4/fw_image.h"
#include "zq4/io.h"

namespace {

constexpr uint32_t pri_addr = 0xc4000000u;
constexpr uint32_t block = 128 * 1024;

struct handed {
    bool ran = false;
    uint32_t r0 = 0, r1 = 0, r2 = 0;
    std::vector<uint32_t> tags;
} g_pri;

void pri_entry(uint32_t r0, uint32_t r1, uint32_t r2) {
    g_pri.ran = true;
    g_pri.r0 = r0, g_pri.r1 = r1, g_pri.r2 = r2;
    const uint32_t *t = reinterpret_cast<const uint32_t *>(uintptr_t(r2));
    g_pri.tags.assign(t, t + 300);
}

uint8_t g_onchip[BST_IMAGE_SIZE];
bool g_bld_is_recorder = false;
bool g_bld_ran = false;
void loader_entry(uint32_t, uint32_t, uint32_t) { bst_nand_loader(); }
void bld_entry(uint32_t, uint32_t, uint32_t) {
    if (g_bld_is_recorder) {
        g_bld_ran = true;
        return;
    }
    zelqboot::bld_reset();
}

class BootChain : public BootBoardWithFiles {
protected:
    // The chain uses DRAM up to the bootstrap's loader copy at 0xc0f00000; a test program whose
    // own image reaches there (an instrumented build) cannot run it.
    void SetUp() override {
        BootBoardWithFiles::SetUp();
        if (!zq4_dram_writable(0xc0f00000u, 0x1000u))
            GTEST_SKIP() << "this test program's image covers the boot chain's DRAM at 0xc0f00000";
    }

    struct chip {
        std::vector<uint32_t> bad;
        uint32_t bld_size = 0;          // 0: the identity alone
        std::vector<uint8_t> pri;       // empty: an identity payload of 4096 bytes
        uint32_t pri_flag = 0, pri_addr_ = pri_addr;
        bool hal = true;
        std::string cmdline;            // "": the table's default
    };

    void program(const chip &c) {
        mknand::chip_spec spec;
        mknand::chip_preset("hy27uf081g2a", &spec.geometry);
        spec.bad = c.bad;
        spec.records = true;
        spec.rom_date = 1767225600;
        std::vector<uint8_t> bst, bld, hal, pri = c.pri;
        ASSERT_EQ(mkfw::make_bootstrap(BLD_BUILD, bst), "");
        ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_BLD, BLD_BUILD, c.bld_size, bld), "");
        ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_HAL, BLD_BUILD, 0, hal), "");
        if (pri.empty()) {
            ASSERT_EQ(mkfw::make_payload(IMAGE_KIND_PRI, BLD_BUILD, 4096, pri), "");
        }
        spec.boot = {{PART_BST, bst, 0, 0}, {PART_BLD, bld, BLD_BASE, 0}, {PART_PRI, pri, c.pri_addr_, c.pri_flag}};
        if (c.hal) spec.boot.push_back({PART_HAL, hal, BLD_HAL_DEFAULT, 0});
        nand_ = dir_ + "/nand.img";
        ASSERT_EQ(mknand::make_chip(nand_, spec), "");
        power_on();
    }

    std::string sd_image_;   // the card in the slot at the next power-on (none when empty)

    void power_on() {
        soc::board_config cfg;
        cfg.nand_image = nand_;
        cfg.sd_card_image = sd_image_;
        cfg.dram_needs_init = true;
        build(cfg);
        std::memset(reinterpret_cast<void *>(uintptr_t(BLD_HAL_DEFAULT)), 0, 16);
    }

    // The ROM's copy of the bootstrap and one run of it; the board is reset after a chip reset.
    soc::bare_result pass() {
        std::vector<uint8_t> page(soc::nand_chip_geometry().page_total());
        std::vector<uint8_t> b0;
        for (uint64_t p = 0; p < 2; p++) {
            EXPECT_TRUE(soc::nand_peek(p, page.data()));
            b0.insert(b0.end(), page.begin(), page.begin() + 2048);
        }
        std::memcpy(g_onchip, b0.data() + 256, BST_IMAGE_SIZE);
        const soc::bare_result r = run([] { bst_entry(g_onchip); });
        if (r.status == soc::stop_chip_reset) soc::board_reset();
        return r;
    }

    // Power-on to the end: passes until one does not end in a chip reset.
    soc::bare_result boot_all(unsigned *passes = nullptr) {
        soc::image_register(IMAGE_KIND_BST, loader_entry);
        soc::image_register(IMAGE_KIND_BLD, bld_entry);
        soc::image_register(IMAGE_KIND_PRI, pri_entry);
        hal_host_register();
        g_pri = handed{};
        g_bld_ran = false;
        soc::bare_result r;
        unsigned n = 0;
        do {
            r = pass();
            n++;
        } while (r.status == soc::stop_chip_reset && n < 4);
        if (passes) *passes = n;
        return r;
    }

    // The board boots with the USB cable in a host whose side host() plays on its own thread,
    // as zq-usbdl does from its own process, over the socket the board serves.
    soc::bare_result boot_with_host(const std::function<void(const std::string &)> &host) {
        const std::string sock = dir_ + "/usb.sock";
        std::string why;
        EXPECT_EQ(soc::action_run("usb plug high", why), "");
        EXPECT_EQ(soc::action_run("usb serve " + sock, why), "");
        std::atomic<bool> finished{false};
        std::thread t([&] {
            host(sock);
            finished = true;
        });
        const soc::bare_result r = boot_all();
        // The host is done once the boot loader has answered its last command; one still waiting
        // (the boot loader never served it) loses its connection.
        for (int i = 0; i < 500 && !finished; i++) {
            soc::take_host_posts();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!finished) {
            ADD_FAILURE() << "the host was left waiting: " << r.why << "\n" << console->output();
            soc::board_shutdown();
        }
        t.join();
        return r;
    }

    // The device record's usbdl_mode, written as the console's setenv would (after a boot, with
    // the NAND set up).
    void set_usbdl_mode(uint8_t mode) {
        edit_ptb([mode](ptb_table &t) { t.env.usbdl_mode = mode; });
    }
    // The partition table changed by `change` and written back (after a boot, as above).
    void edit_ptb(const std::function<void(ptb_table &)> &change) {
        const soc::bare_result r = run([&change] {
            static uint8_t raw[PTB_SIZE];
            ASSERT_EQ(flprog_get_part_table(raw), 0);
            ptb_table t;
            ptb_parse(raw, &t);
            change(t);
            ptb_pack(&t, raw);
            ASSERT_EQ(flprog_set_part_table(raw), 0);
        });
        ASSERT_EQ(r.status, 0) << r.why;
    }

    std::string out() { return console->take_output(); }

    void TearDown() override {
        g_bld_is_recorder = false;
        for (uint32_t k : {IMAGE_KIND_BST, IMAGE_KIND_BLD, IMAGE_KIND_PRI}) soc::image_register(k, nullptr);
        BootBoardWithFiles::TearDown();
    }

    std::string nand_;
};

}  // namespace
