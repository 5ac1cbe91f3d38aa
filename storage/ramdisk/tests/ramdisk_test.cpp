// The RAM disk: sizes and range errors, a new disk reading as zeros even from a used pool block,
// and the disk mounted by the FAT kit with a volume that mtools reads back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "core_fixture.h"
#include "host_tools.h"
#include "fatkit/kit.h"
#include <prfile2.h>
#include "core/heap.h"
#include "storage/ramdisk.h"
#include "testsupport/temp_dir.h"

namespace {

using hosttools::sh;

// Tests the RAM disk from both sides: directly through its sector calls, and through the FAT kit
// mounted on it. The direct tests check rounding, error codes, transfer counters and the zero
// fill. The mount test copies a volume made by host tools into the disk, lets the kit read one
// file and write another, then copies the sectors back to the image for the host tools to judge.
class Ramdisk : public coretest::Core {
protected:
    testsupport::temp_dir tmp{"ramdisk"};
    std::string dir = tmp.path();
    void SetUp() override {
        coretest::Core::SetUp();
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
    }
};

TEST_F(Ramdisk, SizesAndRangeErrors) {
    start([] {
        // Sizes round up to 1 KB: 1000 gives 1024 bytes or 2 sectors, and 1025 gives 2048 bytes or
        // 4 sectors.
        struct { UW ask, size, sectors; } sizes[] = {{1000, 1024, 2}, {2048, 2048, 4}, {1025, 2048, 4}};
        for (auto s : sizes) {
            ASSERT_EQ(ramdisk_create(s.ask), 0);
            ramdisk_info info;
            ASSERT_EQ(ramdisk_get_info(&info), 0);
            EXPECT_EQ(info.size, s.size);
            EXPECT_EQ(info.sectors, s.sectors);
            EXPECT_EQ(info.sector_size, 512u);
            EXPECT_EQ(ramdisk_destroy(), 0);
        }
        EXPECT_EQ(ramdisk_create(0), -1);
        EXPECT_EQ(ramdisk_destroy(), -1);
        UB buf[3 * 512];
        EXPECT_EQ(ramdisk_read(buf, 0, 1), -1);
        ASSERT_EQ(ramdisk_create(1000), 0);
        EXPECT_EQ(ramdisk_create(1000), -2);
        // The disk has 2 sectors. Sector 2 is the first one past the end, and 0xffffffff with
        // count 2 would wrap to 1 if the two were added, so it must stop at -3.
        struct { UW sector, count; int want; } ranges[] = {
            {1, 2, -4}, {0, 3, -4}, {2, 1, -3}, {0, 0, -2}, {1, 1, 512}, {0, 2, 1024}, {0xffffffffu, 2, -3}};
        for (auto r : ranges) {
            EXPECT_EQ(ramdisk_read(buf, r.sector, r.count), r.want) << r.sector << "," << r.count;
            EXPECT_EQ(ramdisk_write(buf, r.sector, r.count), r.want) << r.sector << "," << r.count;
        }
        ramdisk_info info;
        ramdisk_get_info(&info);
        // Only {1, 1} and {0, 2} succeed, and failed calls are not counted. Creating the disk
        // cleared the counters.
        EXPECT_EQ(info.nread, 2u);
        EXPECT_EQ(info.nwrite, 2u);
        EXPECT_EQ(ramdisk_destroy(), 0);
    });
    run_ms(10);
}

TEST_F(Ramdisk, ANewDiskReadsAsZerosWhereThePoolHeldData) {
    start([] {
        void *p = fw_malloc(64 * 1024);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xA5, 64 * 1024);
        fw_free(p);
        ASSERT_EQ(ramdisk_create(64 * 1024), 0);
        // Filled with ones so that a read which copied nothing could not pass as zeros.
        std::vector<UB> got(64 * 1024, 1);
        ASSERT_EQ(ramdisk_read(got.data(), 0, 128), 64 * 1024);
        EXPECT_EQ(got, std::vector<UB>(64 * 1024, 0));
        ramdisk_destroy();
    });
    run_ms(10);
}

TEST_F(Ramdisk, TheKitMountsTheDiskAndItsVolumeIsReadableByMtools) {
    const std::string img = dir + "/vol.img", txt = dir + "/hello.txt";
    int st;
    std::string out = sh("mkfs.fat -C '" + img + "' 1024", &st);
    ASSERT_EQ(st, 0) << out;
    std::ofstream(txt) << "hello from the card";
    out = sh("mcopy -i '" + img + "' '" + txt + "' ::HELLO.TXT", &st);
    ASSERT_EQ(st, 0) << out;
    std::ifstream in(img, std::ios::binary);
    std::vector<UB> vol((std::istreambuf_iterator<char>(in)), {});
    // mkfs.fat counts in 1 KB blocks, so 1024 of them make 1 MB, or 2048 sectors.
    ASSERT_EQ(vol.size(), 1024u * 1024u);
    std::vector<UB> back(vol.size());
    fatkit::kit_reset();
    start([&] {
        ASSERT_EQ(pdm_init_diskmanager(), 0);
        ASSERT_EQ(pf_init_prfile2(), 0);
        ASSERT_EQ(ramdisk_attach('F'), -1);   // no disk yet
        ASSERT_EQ(ramdisk_create(UW(vol.size())), 0);
        ASSERT_EQ(ramdisk_write(vol.data(), 0, UW(vol.size() / 512)), int(vol.size()));
        ASSERT_EQ(ramdisk_attach('F'), 0);
        EXPECT_EQ(ramdisk_attach('F'), -2);
        PF_FILE *f = pf_fopen("F:\\HELLO.TXT", "r");
        ASSERT_NE(f, nullptr);
        char buf[64] = {};
        // 64 bytes are asked for but the file holds 19. The zeroed buffer supplies the terminator
        // for the string comparison.
        EXPECT_EQ(pf_fread(buf, 1, sizeof buf, f), 19u);
        EXPECT_STREQ(buf, "hello from the card");
        pf_fclose(f);
        f = pf_fopen("F:\\NEW.TXT", "w");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(pf_fwrite("written on the RAM disk", 1, 23, f), 23u);
        pf_fclose(f);
        ASSERT_EQ(ramdisk_detach(), 0);   // the kit writes what it holds
        // Read after the detach, so that the kit's last writes are included, and before the
        // destroy, which frees the sectors.
        EXPECT_EQ(ramdisk_read(back.data(), 0, UW(back.size() / 512)), int(back.size()));
        EXPECT_EQ(ramdisk_destroy(), 0);
    });
    run_ms(2000);
    {
        // The inner block closes the stream, which flushes the image before the host tools open
        // it.
        std::ofstream o(img, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char *>(back.data()), std::streamsize(back.size()));
    }
    EXPECT_EQ(sh("mtype -i '" + img + "' ::NEW.TXT"), "written on the RAM disk");
    // With -n fsck.fat only reports and changes nothing, so status 0 means it found no errors in
    // what the kit wrote.
    out = sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << out;
}

}  // namespace
