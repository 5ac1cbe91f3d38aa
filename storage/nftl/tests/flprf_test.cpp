// Drive A: on the translated partition: formatted by the block driver, mounted by the FAT kit,
// written, and its volume (read back through the layer) checked by fsck.fat; a partition that
// became fatal reports itself write-protected; the three low-level erase kinds blank it.
#include <array>
#include <cstdio>
#include <fstream>

#include "boot_cmdline.h"
#include "core/util.h"
#include "fatkit/kit.h"
#include "host_tools.h"
#include "nftl_fixture.h"
#include "nftl_int.h"
#include "prfile2.h"
#include "storage/storage.h"

using namespace nftltest;

namespace {

constexpr int STG = NFTL_STG_PART;

using hosttools::sh;

}  // namespace

TEST_F(Nftl, DriveAFormattedMountedWrittenAndCleanForFsck) {
    chip(large_chip);
    meta().fw_blocks = 900;
    fatkit::kit_reset();
    const std::string vol = dir + "/vol";
    INT type = -5;
    run_nand([&] {
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        ASSERT_NO_FATAL_FAILURE(attach_drive_a());
        ASSERT_EQ(flprf2_format_drive(""), 0);
        type = flash_dev_get_fs_type();
        ASSERT_EQ(pf_mount('A'), 0) << pf_errnum();
        UB *data = dram(200 * 1024);
        for (UW i = 0; i < 200 * 1024; i++) data[i] = UB(i * 7 + (i >> 9));
        for (const char *name : {"a:\\ONE.BIN", "a:\\TWO.BIN"}) {
            PF_FILE *f = pf_fopen(name, "w");
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(pf_fwrite(data, 1, 200 * 1024, f), 200u * 1024u);
            EXPECT_EQ(pf_fclose(f), 0);
        }
        EXPECT_EQ(pf_remove("a:\\ONE.BIN"), 0);
        EXPECT_EQ(pf_unmount('A', 0), 0);
        ASSERT_EQ(nftl_api_commit(STG), 0);
        // the volume as the layer serves it, from its partition's start
        UB *sec = dram(256 * 512);
        ASSERT_EQ(nftl_api_read(STG, sec, 0, 1), 0);
        const UW start = UW(sec[454]) | UW(sec[455]) << 8 | UW(sec[456]) << 16 | UW(sec[457]) << 24;
        const UW total = nftl_api_get_total_sectors(STG);
        std::ofstream o(vol, std::ios::binary);
        for (UW s = start; s < total; s += 256) {
            const UW n = total - s < 256 ? total - s : 256;
            ASSERT_EQ(nftl_api_read(STG, sec, s, n), 0);
            o.write(reinterpret_cast<const char *>(sec), std::streamsize(n) * 512);
        }
    });
    EXPECT_TRUE(type == 1 || type == 6 || type == 11) << type;
    int st = -1;
    const std::string out = sh("fsck.fat -n '" + vol + "'", &st);
    EXPECT_EQ(st, 0) << out;
    EXPECT_NE(sh("mdir -i '" + vol + "' ::", &st).find("TWO      BIN"), std::string::npos);
}

TEST_F(Nftl, FatalPartitionIsWriteProtectedAndEraseKindsBlankIt) {
    chip(large_chip);
    meta().fw_blocks = 960;
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        UW total = 0;
        UB attr = 0;
        ASSERT_EQ(flprf_disk_info(&total, &attr), 0);
        EXPECT_EQ(attr, 8);
        nftl_ctx_of(STG)->fatal = 1;
        ASSERT_EQ(flprf_disk_info(&total, &attr), 0);
        EXPECT_EQ(attr, 9);
        UB *w = dram(512), *r = dram(512);
        fill(w, 1, 0, 1);
        EXPECT_EQ(nftl_api_write(STG, w, 0, 1), -1);
        for (int kind = 1; kind <= 3; kind++) {
            nftl_ctx_of(STG)->fatal = 0;
            ASSERT_EQ(nftl_api_write(STG, w, 5, 1), 0);
            ASSERT_EQ(nftl_api_erase_partition(STG, kind), 0) << kind;
            EXPECT_EQ(nftl_api_is_fatal(STG), 0);
            ASSERT_EQ(nftl_api_read(STG, r, 5, 1), 0);
            for (int i = 0; i < 512; i++) ASSERT_EQ(r[i], 0xff) << kind;
        }
        nftl_bb_info bb;
        ASSERT_EQ(nftl_api_get_bb_info(STG, &bb), 0);
        EXPECT_EQ(bb.late_count, 0u);
    });
}

TEST_F(Nftl, ALockThatCannotBeTakenFailsTheCall) {
    chip(large_chip);
    meta().fw_blocks = 960;
    run_nand([] {
        ASSERT_EQ(nftl_api_init_lock(STG), 0);
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        nftl_ctx *c = nftl_ctx_of(STG);
        const ID id = c->lock_id;
        ASSERT_EQ(del_mtx(id), E_OK);   // the kernel refuses every later lock of it
        UB *w = dram(512);
        fill(w, 1, 0, 1);
        EXPECT_EQ(nftl_api_write(STG, w, 0, 1), -1);
        EXPECT_EQ(nftl_api_read(STG, w, 0, 1), -1);
        c->lock_enabled = 0;
        EXPECT_EQ(nftl_api_read(STG, w, 0, 1), 0);
    });
    EXPECT_NE(out().find("nftl_stg: lock failure"), std::string::npos);
}

TEST_F(Nftl, CacheOptionAskingMoreBuffersThanPagesKeepsTheDefault) {
    chip(large_chip);
    meta().fw_blocks = 960;
    fatkit::kit_reset();
    run_nand([] {
        util_startup_done_set();
        coretest::hand_over_cmdline("flprf2_cache=16,8,20,4");
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        PF_DRV_TBL *e = flprf_drive_entry();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->cache->num_fat_pages, 32);
        EXPECT_EQ(e->cache->num_data_pages, 32);
        EXPECT_EQ(e->cache->num_fat_buff, 4u);
        EXPECT_EQ(e->cache->num_data_buff, 8u);
    });
    EXPECT_NE(out().find("fl1prf2 - fat pages:32, dat pages:32, fat buf:4, data buf:8"), std::string::npos);
}

// The FS-info sector of A: while the cache is on: 99 rewrites by the kit stay in RAM, the 100th
// goes to the flash, and one held rewrite reaches the flash through the flusher once the drive
// has been quiet for a second.
TEST_F(Nftl, FsInfoRewritesAreHeldAndReachTheFlashEveryHundredOrAfterASecond) {
    chip(large_chip);
    fatkit::kit_reset();
    std::vector<int> on_flash;   // after 98, 99, 100 kit writes; the held one at +900 ms and +2500 ms
    INT type = -5;
    run_nand([&] {
        ASSERT_EQ(flusher_init(), 0);
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        ASSERT_EQ(nftl_register_media(), 0);   // the flusher writes through the slot's record
        ASSERT_NO_FATAL_FAILURE(attach_drive_a());
        ASSERT_EQ(flprf2_format_drive("FAT32"), 0);
        type = flash_dev_get_fs_type();
        ASSERT_EQ(pf_mount('A'), 0) << pf_errnum();
        ASSERT_EQ(flprf_fsi_cache_set(1), 0);
        UB *s = dram(512);
        ASSERT_EQ(nftl_api_read(STG, s, 0, 1), 0);
        const UW fsi = (UW(s[454]) | UW(s[455]) << 8 | UW(s[456]) << 16 | UW(s[457]) << 24) + 1;
        auto stale = [&] {
            std::memset(s, 0x5a, 512);
            ASSERT_EQ(nftl_api_write(STG, s, fsi, 1), 0);   // straight to the layer, past the cache
        };
        auto flash_has_fsinfo = [&] {
            EXPECT_EQ(nftl_api_read(STG, s, fsi, 1), 0);
            return int(s[0] == 0x52 && s[1] == 0x52 && s[2] == 0x61 && s[3] == 0x41);
        };
        stale();
        for (int i = 1; i <= 100; i++) {
            ASSERT_EQ(pf_setupfsi('A', PF_FSI_WRITE), 0) << i;
            if (i >= 98) on_flash.push_back(flash_has_fsinfo());
        }
        stale();
        ASSERT_EQ(pf_setupfsi('A', PF_FSI_WRITE), 0);
        // the flusher looks once a second for drives quiet for more than a second
        dly_tsk(900);
        on_flash.push_back(flash_has_fsinfo());
        dly_tsk(1600);
        on_flash.push_back(flash_has_fsinfo());
    });
    EXPECT_EQ(type, 11);
    EXPECT_EQ(on_flash, (std::vector<int>{0, 0, 1, 0, 1}));
}
