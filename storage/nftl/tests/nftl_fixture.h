// A NAND chip on the simulated board with the flash host started and a meta block placing the
// firmware partitions at the start of the chip, for the translation layer's tests and bench.
#pragma once

#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "nand_fixture.h"
#include "periph_fixture.h"
#include "prfile2.h"
#include "arch/hal.h"
#include "core/heap.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "soc/hal_image.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/fwrec.h"
#include "storage/nand.h"
#include "storage/nftl.h"
#include "storage/storage.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"

namespace nftltest {

inline soc::nand_geometry geo(uint32_t id, uint32_t page, uint32_t blocks)
{
    soc::nand_geometry g;
    g.id = id;
    g.page = page;
    g.spare = page / 32;
    g.ppb = page == 2048 ? 64 : 32;
    g.blocks = blocks;
    return g;
}

// 128 MB, 2 KB pages, 128 KB blocks.
inline const soc::nand_geometry large_chip = geo(0xadf1801d, 2048, 1024);
// 32 MB, 512-byte pages, 16 KB blocks.
inline const soc::nand_geometry small_chip = geo(0x20750000, 512, 2048);

// The meta block the tests' flash programmer would have written: firmware in blocks 0-15, the
// device codes given.
struct meta_spec {
    UW fw_blocks = 16;
    UW dev_raw = PART_DEV_DEFAULT, dev_stg = PART_DEV_NAND, dev_prf = PART_DEV_DEFAULT, dev_cal = PART_DEV_DEFAULT;
    UW prf_start = 0, prf_count = 0, cal_start = 0, cal_count = 0;
    bool damaged = false;
};

inline meta_spec &meta() {
    static meta_spec m;
    return m;
}

inline int fake_meta(UB *out)
{
    const meta_spec &s = meta();
    meta_table m;
    std::memset(&m, 0, sizeof m);
    m.magic = s.damaged ? 0x12345678u : META_MAGIC;
    m.part[PART_BST] = {0, 4, "bst"};
    m.part[PART_PRI] = {4, s.fw_blocks - 4, "pri"};
    m.part_dev[PART_RAW] = s.dev_raw;
    m.part_dev[PART_STG] = s.dev_stg;
    m.part_dev[PART_PRF] = s.dev_prf;
    m.part_dev[PART_CAL] = s.dev_cal;
    m.part[PART_PRF] = {s.prf_start, s.prf_count, "prf"};
    m.part[PART_CAL] = {s.cal_start, s.cal_count, "cal"};
    meta_pack(&m, out);
    return 0;
}

class Nftl : public periphtest::Periph {
protected:
    std::string dir, img;

    void SetUp() override {
        periphtest::Periph::SetUp();
        char t[] = "/tmp/nftltestXXXXXX";
        dir = mkdtemp(t);
        img = dir + "/nand.img";
        meta() = meta_spec{};
        nftl_set_meta_reader(fake_meta);
    }
    void TearDown() override {
        if (started && !coretest::body_done())
            std::fprintf(stderr, "%s\n%s\n", coretest::kernel_console().c_str(), out().c_str());
        periphtest::Periph::TearDown();
        std::string cmd = "rm -rf " + dir;
        (void)!system(cmd.c_str());
    }

    void chip(const soc::nand_geometry &g, const std::vector<uint32_t> &bad = {}) {
        ASSERT_TRUE(soc::nand_make_image(img, g, bad));
        ASSERT_EQ(soc::nand_attach(img), "");
    }

    // Runs body after the flash host start-up (probe, driver, layout).
    void run_nand(std::function<void()> body, uint64_t ms = 600000) {
        start([body] {
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            body();
        });
        run_ms(ms);
    }

    std::string out() { return periphtest::console_text(*console); }
};

inline UB *dram(UW size)
{
    void *a, *raw;
    EXPECT_EQ(get_mpl_align_buf_heap(&a, &raw, size, 32, 1), 0);
    return static_cast<UB *>(a);
}

inline void fill(UB *p, UW sectors, UW first, UW tag)
{
    for (UW s = 0; s < sectors; s++)
        for (UW i = 0; i < 512; i += 4) {
            const UW v = (first + s) * 0x10001u ^ tag * 0x9e3779b9u ^ i;
            std::memcpy(p + s * 512 + i, &v, 4);
        }
}

// Power cuts after operation first..last (counted from the start of each round) of a seeded
// random write workload over the first four logical blocks of "stg"; after each cut the chip is
// powered again and the layer rebuilt from the flash. Returns the cuts survived (each: every
// sector reads back as the last acknowledged contents, or as those of the write that was cut);
// dup counts the restarts that found a logical block in two physical blocks.
inline int power_cut_sweep(UW first, UW last, std::function<std::string()> log, int *dup)
{
    constexpr int STG = NFTL_STG_PART;
    if (nftl_api_init(STG, 0) != 0) return -1;
    constexpr UW SPAN = 1024;
    std::vector<UW> tag(SPAN, 0);   // 0: never written
    std::mt19937 rng(1234);
    UB *w = dram(64 * 512), *r = dram(SPAN * 512), *e = dram(512);
    int survived = 0;
    for (UW k = first; k <= last; k++) {
        soc::nand_chip_faults().power_cut_after = soc::nand_chip_stats().ops + k;
        UW cut_start = 0, cut_count = 0, cut_tag = 0;
        for (UW round = 1;; round++) {
            const UW n = 1 + rng() % 24, start = rng() % (SPAN - n);
            const UW t = k * 1000 + round;
            for (UW s = 0; s < n; s++) fill(w + s * 512, 1, start + s, t);
            if (nftl_api_write(STG, w, start, n) != 0) {
                cut_start = start, cut_count = n, cut_tag = t;
                break;
            }
            for (UW s = 0; s < n; s++) tag[start + s] = t;
            if (round > 100000) return survived;
        }
        if (soc::nand_powered()) return survived;
        soc::nand_power_on();
        if (nftl_api_deinit(STG) != 0 || nftl_api_init(STG, 0) != 0) return survived;
        if (log().find("nftl_cre_lba_tbl erase current block") != std::string::npos) (*dup)++;
        if (nftl_api_read(STG, r, 0, SPAN) != 0) return survived;
        for (UW s = 0; s < SPAN; s++) {
            auto is = [&](UW t) {
                if (t == 0) {
                    for (int i = 0; i < 512; i++)
                        if (r[s * 512 + i] != 0xff) return false;
                    return true;
                }
                fill(e, 1, s, t);
                return std::memcmp(e, r + s * 512, 512) == 0;
            };
            const bool in_cut = s >= cut_start && s < cut_start + cut_count;
            if (in_cut && is(cut_tag))
                tag[s] = cut_tag;
            else if (!is(tag[s])) {
                ADD_FAILURE() << "cut " << k << " sector " << s;
                return survived;
            }
        }
        survived++;
        if (std::getenv("NFTL_TRACE")) std::fprintf(stderr, "cut %u at %llu ms\n", (unsigned)k, (unsigned long long)(soc::now() / soc::ms));
    }
    return survived;
}

// The disk manager and the FAT kit started and the translated partition's block driver attached
// as drive A:, as the storage start-up does. In a task, under ASSERT_NO_FATAL_FAILURE.
inline void attach_drive_a()
{
    ASSERT_EQ(pdm_init_diskmanager(), 0);
    ASSERT_EQ(pf_init_prfile2(), 0);
    PF_DRV_TBL *list[] = {flprf_drive_entry(), nullptr};
    ASSERT_NE(list[0], nullptr);
    list[0]->drive = 'A';
    ASSERT_EQ(pf_attach(list), 0);
}

}  // namespace nftltest
