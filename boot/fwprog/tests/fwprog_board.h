// A fresh board with a NAND chip and a programmer file placed at 0xc0100000, run as the
// programmer runs; and a reader of the ptb partition's records written from their byte tables
// alone (offsets and magic numbers), apart from the firmware's packers.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "boot/fwprog.h"
#include "boot_file.h"
#include "fw_file.h"
#include "nand_board.h"
#include "soc/nand.h"
#include "zq4/image_id.h"

class FwProgBoard : public NandBoard {
protected:
    using bytes = std::vector<uint8_t>;
    static constexpr uint32_t PS = 2048, PPB = 64, BLOCK = PS * PPB;

    void SetUp() override {
        NandBoard::SetUp();
        memset(&g_fw_prog_log, 0, sizeof g_fw_prog_log);
        g_flprog_result = nullptr;
        for (uint32_t id = 0; id < 20; id++) set_part_dev_code(id, 0);
    }

    static bytes data_of(uint32_t n, uint8_t seed) {
        bytes d(n);
        for (uint32_t i = 0; i < n; i++) d[i] = uint8_t(seed + i * 7 + (i >> 9));
        return d;
    }
    static bytes image_of(const bytes &data, uint32_t flag = 0) {
        bytes img;
        EXPECT_EQ(mkfw::make_image(data, {0x00010002, 0x07ea0c1b, 0xc0100000, flag}, img), "");
        return img;
    }
    static bytes programmer(const std::vector<mkfw::part_input> &parts) {
        bytes f;
        EXPECT_EQ(mkfw::build_programmer(parts, {}, 1, f), "");
        return f;
    }
    static uint32_t word(const bytes &b, size_t off) {
        return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
    }
    static void put_word(bytes &b, size_t off, uint32_t v) {
        for (int i = 0; i < 4; i++) b[off + i] = uint8_t(v >> (8 * i));
    }
    // Offset of a carried image's header in a programmer file, from its trailing fw_header.
    static uint32_t begin_of(const bytes &file, int id) { return word(file, file.size() - 2048 + 4 * id); }

    // The file placed in DRAM and the programmer run over it on this board; the console text.
    // (This test program's own image lies at the programmer's link address 0xc0100000: the file
    // is staged higher up, as the simulator stages it.)
    static constexpr uint32_t STAGE = 0xc4000000u;
    int main_rc = 0;   // the last run's flprog_main: 0, or the refused file's first problem
    std::string run_file(const bytes &file) {
        uint8_t *at = reinterpret_cast<uint8_t *>(uintptr_t(STAGE));
        std::memcpy(at, file.data(), file.size());
        main_rc = -99;
        EXPECT_EQ(run([&] {
                      start_platform();
                      main_rc = flprog_main(at, uint32_t(file.size()));
                  }).status,
                  0);
        return console->take_output();
    }
    static uint32_t result(int w) {
        return reinterpret_cast<volatile uint32_t *>(uintptr_t(FLPROG_RESULT_ADDR))[w];
    }

    // ---- the independent reader ----
    static bytes page(uint32_t block, uint32_t p) {
        bytes cells(PS + 64);
        EXPECT_TRUE(soc::nand_peek(uint64_t(block) * PPB + p, cells.data()));
        return cells;
    }
    static bytes area(uint32_t block, uint32_t at, uint32_t n) {
        bytes out;
        for (uint32_t p = at / PS; out.size() < n; p++) {
            const bytes c = page(block, p);
            out.insert(out.end(), c.begin(), c.begin() + PS);
        }
        out.resize(n);
        return out;
    }
    static uint32_t crc32_bits(const uint8_t *p, size_t n) {
        uint32_t c = 0xffffffffu;
        for (size_t i = 0; i < n; i++) {
            c ^= p[i];
            for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return ~c;
    }
    struct meta_view {
        uint32_t sblk[20], nblk[20], dev[20];
        std::string name[20];
        uint32_t magic;
        bool crc_ok;
    };
    static meta_view meta_at(uint32_t block) {
        const bytes m = area(block, 4096, 2048);
        meta_view v{};
        for (int id = 0; id < 20; id++) {
            v.sblk[id] = word(m, 16 * id);
            v.nblk[id] = word(m, 16 * id + 4);
            v.name[id] = std::string(reinterpret_cast<const char *>(&m[16 * id + 8]), strnlen(reinterpret_cast<const char *>(&m[16 * id + 8]), 8));
            v.dev[id] = word(m, 324 + 4 * id);
        }
        v.magic = word(m, 320);
        v.crc_ok = word(m, 548) == crc32_bits(m.data(), 548);
        return v;
    }
    struct entry_view {
        uint32_t crc, ver_num, ver_date, img_len, mem_addr, flag, magic;
    };
    static entry_view ptb_entry(const bytes &ptb, int id) {
        const size_t o = 28 * size_t(id);
        return {word(ptb, o), word(ptb, o + 4), word(ptb, o + 8), word(ptb, o + 12), word(ptb, o + 16),
                word(ptb, o + 20), word(ptb, o + 24)};
    }
};
