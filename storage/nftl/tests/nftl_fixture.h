// A NAND chip on the simulated board with the flash host started and a meta block placing the
// firmware partitions at the start of the chip, for the translation layer's tests and bench.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kernel/sim.h"
#include "nand_fixture.h"
#include "nftl_int.h"
#include "periph_fixture.h"
#include "prfile2.h"
#include "arch/hal.h"
#include "core/heap.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "host/hal_board.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/fwrec.h"
#include "storage/nand.h"
#include "storage/nftl.h"
#include "storage/storage.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"
#include "testsupport/temp_dir.h"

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

// Factory- or late-bad markers in the cells of blocks first..first+count-1 (pages 0-3), read
// behind the controller.
inline UW marked_blocks(UW first, UW count)
{
    const soc::nand_geometry &g = soc::nand_chip_geometry();
    std::vector<uint8_t> pg(g.page_total());
    const UW at = g.page + (g.page == 512 ? 5 : 0);
    UW n = 0;
    for (UW b = first; b < first + count; b++)
        for (UW p = 0; p < 4; p++)
            if (soc::nand_peek(uint64_t(b) * g.ppb + p, pg.data()) && pg[at] != 0xff) {
                n++;
                break;
            }
    return n;
}

struct sweep_figures {
    UW cuts = 0;       // power cuts that hit the workload
    UW lost = 0;       // sectors that read as neither their acknowledged nor their cut contents
    UW new_bad = 0;    // blocks that went bad (late list, transition area, markers)
    UW loaded = 0;     // restarts that took the tables from the transition table
};

class Nftl : public periphtest::Periph {
protected:
    testsupport::temp_dir tmp{"nftltest"};
    std::string dir = tmp.path(), img;

    void SetUp() override {
        periphtest::Periph::SetUp();
        img = dir + "/nand.img";
        meta() = meta_spec{};
        nftl_set_meta_reader(fake_meta);
    }

    void chip(const soc::nand_geometry &g, const std::vector<uint32_t> &bad = {}) {
        ASSERT_TRUE(soc::nand_make_image(img, g, bad));
        ASSERT_EQ(soc::nand_attach(img), "");
    }

    // Runs body after the flash host start-up (probe, driver, layout), until it ends, a power
    // cut stops the board or ms of virtual time pass: the idle time after the body costs
    // nothing.
    void run_nand(std::function<void()> body, uint64_t ms = 600000) {
        start([body] {
            nftl_set_meta_reader(fake_meta);   // the firmware's hooks go with a restart
            nftl_attach_nand();
            ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
            ASSERT_EQ(flash_host_init(), 0);
            body();
        });
        const uint64_t end = soc::now() + ms * soc::ms;
        while (!coretest::body_done() && !kernel_sim::stopped() && soc::now() < end)
            kernel_sim::run_until(std::min(end, soc::now() + 100 * soc::ms));
    }

    // The board loses its power and comes back: kernel, devices and DRAM (with every piece of
    // the firmware's state: driver, tables, API) start again; the chip keeps its cells.
    void power_cycle() {
        kernel_sim::reset();
        soc::clock_reset();
        soc::board_power_cycle();
    }

    std::string out() { return periphtest::console_text(*console); }

    // The power-cut sweep of "stg" as the firmware runs it (mode 1, the tables committed now and
    // then, as the media's sync does): a seeded random workload of writes over the first `span`
    // sectors is cut by a power loss at a random alteration of the chip, a torn page or a half
    // erase, `cuts` times; after each cut the whole board starts again and every sector must read
    // as its last acknowledged contents, or as those of the write that was cut, with no block gone
    // bad. The sectors' contents are followed here, on the host, as the reference model.
    sweep_figures sweep(UW cuts, UW span, uint32_t seed) {
        constexpr int STG = NFTL_STG_PART;
        sweep_figures f;
        std::vector<UW> tag(span, 0);   // 0: never written
        UW cut_start = 0, cut_count = 0, cut_tag = 0;
        std::mt19937 rng(seed);
        soc::nand_chip_faults().on_power_cut = [] { kernel_sim::request_stop(0, "power cut"); };
        for (UW k = 0; k <= cuts && !HasFailure(); k++) {
            if (k != 0) power_cycle();
            const bool last = k == cuts;
            run_nand([&] {
                ASSERT_EQ(nftl_api_init(STG, 1), 0);
                f.loaded += nftl_ctx_of(STG)->tt_loaded;
                UB *r = dram(256 * 512), *e = dram(512);
                for (UW at = 0; at < span; at += 256) {
                    const UW n = std::min<UW>(256, span - at);
                    ASSERT_EQ(nftl_api_read(STG, r, at, n), 0) << "restart " << k;
                    for (UW s = at; s < at + n; s++) {
                        auto is = [&](UW t) {
                            if (t == 0) return all_erased(r + (s - at) * 512, 512);
                            fill(e, 1, s, t);
                            return std::memcmp(e, r + (s - at) * 512, 512) == 0;
                        };
                        if (s >= cut_start && s < cut_start + cut_count && is(cut_tag))
                            tag[s] = cut_tag;
                        else if (!is(tag[s]) && f.lost++ < 5)
                            ADD_FAILURE() << "restart " << k << ": sector " << s << " lost";
                    }
                }
                cut_count = 0;
                nftl_bb_info bb{};
                ASSERT_EQ(nftl_api_get_bb_info(STG, &bb), 0);
                nand_dev *d = nand_get_dev();
                const UW bad = bb.late_count + nftl_ctx_of(STG)->tt_bad_count +
                               marked_blocks(nftl_layout_get(d, STG, NFTL_LY_START), nftl_layout_get(d, STG, NFTL_LY_TOTAL));
                if (bad != 0 && f.new_bad == 0) ADD_FAILURE() << "restart " << k << ": " << bad << " new bad blocks";
                f.new_bad = bad;
                if (last) return;
                // Every fifth cut comes while the camera is idle after a sync (the next start
                // takes the saved tables); the others at an alteration of the chip.
                const bool idle = k % 5 == 4;
                const UW idle_rounds = 1 + rng() % 8;
                soc::nand_faults &fl = soc::nand_chip_faults();
                fl.power_cut_after = idle ? 0 : soc::nand_chip_stats().ops + 1 + rng() % 400;
                fl.tear = k % 2 ? soc::nand_tear::half_erase : soc::nand_tear::torn_page;
                fl.seed = k + 1;
                UB *w = dram(64 * 512);
                for (UW round = 1; round < 100000; round++) {
                    const UW n = 1 + rng() % 48, start = rng() % (span - n);
                    const UW t = (k + 1) * 100000 + round;
                    for (UW s = 0; s < n; s++) fill(w + s * 512, 1, start + s, t);
                    cut_start = start, cut_count = n, cut_tag = t;
                    ASSERT_EQ(nftl_api_write(STG, w, start, n), 0) << "restart " << k << " round " << round;
                    for (UW s = 0; s < n; s++) tag[start + s] = t;
                    cut_count = 0;
                    if (idle && round == idle_rounds) {
                        ASSERT_EQ(nftl_api_commit(STG), 0);
                        kernel_sim::request_stop(0, "power cut");
                    }
                    if (rng() % 3 == 0) nftl_api_commit(STG);
                }
            });
            if (!last && !kernel_sim::stopped()) {
                ADD_FAILURE() << "cut " << k << " did not happen";
                break;
            }
            if (!last) f.cuts++;
        }
        soc::nand_chip_faults().on_power_cut = nullptr;
        std::printf("nftl power-cut sweep (%u-byte pages, mode 1 with commits): %u cuts tried, %u sectors lost, %u new "
                    "bad blocks, %u restarts loaded the saved tables\n",
                    (unsigned)soc::nand_chip_geometry().page, (unsigned)f.cuts, (unsigned)f.lost, (unsigned)f.new_bad,
                    (unsigned)f.loaded);
        return f;
    }

    static bool all_erased(const UB *p, UW n) {
        for (UW i = 0; i < n; i++)
            if (p[i] != 0xff) return false;
        return true;
    }
};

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
