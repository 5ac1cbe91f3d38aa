// A fresh board with an SD or MMC card of a chosen kind in socket 0, the command log on, and the
// SD/MMC driver's and sector media's state back at their start (their globals survive between
// tests in one process).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/nand.h"
#include "boot/sdmmc.h"
#include "boot/smedia.h"
#include "boot_board.h"
#include "soc/sd.h"

class SdBoard : public BootBoardWithFiles {
protected:

    // A board with a card of `kind` (sd1, sdsc, sdhc, mmc) and `bytes`, side-file lines `extra`.
    void with_card(const std::string &kind, uint64_t bytes, const std::string &extra = "") {
        image_ = dir_ + "/card" + std::to_string(cards_++) + ".img";
        ASSERT_TRUE(soc::sd_make_image(image_, bytes));
        ASSERT_TRUE(soc::sd_write_sidecar(image_, kind, extra));
        soc::board_config cfg;
        cfg.sd_card_image = image_;
        build(cfg);
        soc::sd_card_stats().log_commands = true;
        forget();
    }

    static void forget() {
        std::memset(&g_sdmmc_card, 0, sizeof g_sdmmc_card);
        sector_mode = 0;
        G_bld_mmc_rca = 1;
        std::memset(&G_smdev, 0, sizeof G_smdev);
        flag_sm_dev_init = 0;
        for (uint32_t id = 0; id < BOOT_PART_COUNT; id++) set_part_dev_code(id, 0);
    }

    // Runs the program after the platform start; the run must end normally.
    void program(const std::function<void()> &body) {
        const soc::bare_result r = run([&] {
            start_platform();
            body();
        });
        ASSERT_EQ(r.status, 0) << r.why;
    }

    // The commands of the log with this index.
    static std::vector<soc::sd_command_entry> commands(uint32_t index) {
        std::vector<soc::sd_command_entry> out;
        for (const soc::sd_command_entry &e : soc::sd_card_stats().log)
            if (e.index == index) out.push_back(e);
        return out;
    }

    // Bytes of the card image (cards above 2 GB too, in this 32-bit process).
    std::vector<uint8_t> image_bytes(uint64_t offset, size_t len) const {
        std::vector<uint8_t> b(len);
        const int fd = ::open(image_.c_str(), O_RDONLY | O_LARGEFILE);
        EXPECT_EQ(::pread64(fd, b.data(), len, off64_t(offset)), ssize_t(len));
        ::close(fd);
        return b;
    }
    void put_image_bytes(uint64_t offset, const std::vector<uint8_t> &b) const {
        const int fd = ::open(image_.c_str(), O_WRONLY | O_LARGEFILE);
        EXPECT_EQ(::pwrite64(fd, b.data(), b.size(), off64_t(offset)), ssize_t(b.size()));
        ::close(fd);
    }

    // DMA-able memory: simulated DRAM above the test program's image.
    static uint8_t *dram(uint32_t offset) { return reinterpret_cast<uint8_t *>(uintptr_t(0xc8000000u + offset)); }

    static std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + seed + i / 512);
        return b;
    }

    std::string console_text() { return console->take_output(); }

    std::string image_;
    int cards_ = 0;
};
