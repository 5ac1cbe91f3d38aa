// A fresh board with a NAND chip of a chosen row's geometry, and the boot chain's NAND state
// back at its start (the driver's and the table's globals survive between tests in one process).
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "boot/nand.h"
#include "boot/nand_bbt.h"
#include "boot_board.h"
#include "soc/nand.h"

// The model's geometry of a row of the driver's chip table on this many chip selects.
inline soc::nand_geometry nand_geometry_of(const nand_chip_rec &r, uint32_t banks) {
    soc::nand_geometry g;
    g.id = r.id[0] << 24 | r.id[1] << 16 | r.id[2] << 8 | r.id[3];
    g.page = r.page_size;
    g.spare = r.spare_size;
    g.ppb = r.pages_per_block;
    g.blocks = r.blocks_per_bank;
    g.banks = banks;
    return g;
}

class NandBoard : public BootBoardWithFiles {
protected:

    static soc::nand_geometry geometry_of(const nand_chip_rec &r, uint32_t banks) { return nand_geometry_of(r, banks); }
    // HY27UF082G2B: 2048-byte pages, 64 pages per block, 2048 blocks.
    static const nand_chip_rec &large_row() { return *G_nand_db[2]; }

    // A board with this chip (no chip at all for banks 0).
    void with_chip(const soc::nand_geometry &g, const std::vector<uint32_t> &factory_bad = {}) {
        soc::board_config cfg;
        if (g.banks) {
            const std::string path = dir_ + "/nand" + std::to_string(images_++) + ".img";
            ASSERT_TRUE(soc::nand_make_image(path, g, factory_bad));
            cfg.nand_image = path;
        }
        build(cfg);
        forget();
    }

    static void forget() {
        nand_bbt_forget();
        nand_db_id = -1;
        flag_flnand_init = 0;
        std::memset(&g_flnand, 0, sizeof g_flnand);
    }

    // The platform and nand_init alone, as the probe cases need.
    static int init_only() {
        start_platform();
        set_part_dev();
        return nand_init();
    }
    // The driver brought up as the programmer does, without the table scan.
    static void bring_up() {
        start_platform();
        set_part_dev();
        nand_init();
        nand_reset();
    }

    // DMA-able memory for the transfers: simulated DRAM above the test program's image.
    static uint8_t *dram(uint32_t offset) { return reinterpret_cast<uint8_t *>(uintptr_t(0xc8000000u + offset)); }
    // A copy of bytes into DRAM at offset.
    static uint8_t *in_dram(uint32_t offset, const std::vector<uint8_t> &bytes) {
        std::memcpy(dram(offset), bytes.data(), bytes.size());
        return dram(offset);
    }

    int images_ = 0;
};
