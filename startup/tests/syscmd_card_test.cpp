// The file services behind the system commands on a FAT32 card. A binary of its own: the card
// stack does not come up again when the firmware is booted a second time in one process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <core/heap.h>
#include <mwsys/syscmd.h>
#include <soc/sd.h>
#include <storage/ff.h>

#include "firmware_task.h"
#include "testsupport/temp_dir.h"

namespace {

using zq4test::addr;
using zq4test::run_in_firmware;

// On a FAT32 card in slot 3 (drive D:): drive sizes, a cluster link on an open file, its size,
// and the FS-info sync.
TEST(SysCmdServices, FileServicesOnAFat32Card)
{
    const testsupport::temp_dir tmp("syscmd-card-");
    const std::string img = tmp / "card.img";
    ASSERT_TRUE(soc::sd_make_image(img, 64ull << 20));
    ASSERT_EQ(std::system(("mkfs.fat -F 32 '" + img + "' >/dev/null").c_str()), 0) << "mkfs.fat is needed";
    static int cluster, linked, unlinked, size, synced;
    static UW total, free_kb, pool_before, pool_linked, pool_after;
    static uint64_t size64;
    const std::string out = run_in_firmware([] {
        dly_tsk(8000);   // the card task mounts D:
        static UW slot = 3;
        VQP_system_cmd(0xb0001083u, addr(&slot), 0);
        cluster = VQP_system_cmd(0xb0001073u, 'd', 0);
        total = static_cast<UW>(VQP_system_cmd(0xb0001074u, 'd', 0));
        free_kb = static_cast<UW>(VQP_system_cmd(0xb0001075u, 'd', 0));
        ff_file *f = ff_fopen("d:\\clink.bin", "w");
        ASSERT_NE(f, nullptr) << ff_get_errnum();
        static UB data[3000];
        ASSERT_EQ(ff_fwrite(data, 1, sizeof data, f), sizeof data);
        const auto pool_free = [] {
            T_RMPL r{};
            return ref_mpl(mpl_get_id(MPL_IDX_BITS_FIFO), &r) == E_OK ? static_cast<UW>(r.fmplsz) : 0u;
        };
        pool_before = pool_free();
        linked = VQP_system_cmd(0xb0001085u, addr(f), 1);
        pool_linked = pool_free();
        size64 = 0;
        size = VQP_system_cmd(0xb0001087u, addr(f), addr(&size64));
        unlinked = VQP_system_cmd(0xb0001086u, addr(f), 0);
        pool_after = pool_free();
        ff_fclose(f);
        synced = VQP_system_cmd(0xb0001088u, 3, 0);
    }, img);
    EXPECT_GT(cluster, 0) << out;
    EXPECT_EQ(cluster % 512, 0);
    EXPECT_GT(total, 60000u);
    EXPECT_LE(free_kb, total);
    EXPECT_GT(free_kb, 0u);
    // The link buffer (4 bytes a cluster of the 64 MB volume, for two users) comes from memory
    // pool 8, the bit-stream and copy-buffer pool by its index in the system pool table (not the
    // kernel's pool ID 8, which one of the audio layer's small pools holds), and goes back to it.
    EXPECT_EQ(linked, 0) << out;
    EXPECT_NE(out.find("cluster link buffer size 258032, " + std::to_string(pool_before) + " 1"), std::string::npos)
        << out;
    EXPECT_GE(pool_before - pool_linked, 258032u);
    EXPECT_EQ(pool_after, pool_before);
    EXPECT_EQ(out.find("Fail to get mpl"), std::string::npos) << out;
    EXPECT_EQ(size, 3000);
    EXPECT_EQ(size64, 3000u);
    EXPECT_EQ(unlinked, 0);
    EXPECT_EQ(synced, 0);
    EXPECT_EQ(out.find("NOT FAT32"), std::string::npos) << out;
}

}  // namespace
