// The RAM disk saved into a file on the card and made again from it.
#include <cstring>
#include <string>
#include <vector>

#include "card_drive.h"
#include "storage/ramdisk.h"

namespace {

using RamdiskFile = cardtest::CardDrive;

// Takes a patterned 8 KB disk through save, destroy and restore on a FAT16 card, then repeats the
// trip with a file whose length is not a multiple of 1 KB. The error codes are checked in between,
// in an order that matters: each expects a disk to be present or absent at that moment. At the end
// mtools reads the saved files from the card image, independently of the file API that wrote them.
TEST_F(RamdiskFile, SavedAndRestoredDiskIsByteIdentical) {
    make_card("-F 16 -s 4", 32 * 1024);
    std::vector<UB> disk(8 * 1024);
    // i * 13 alone repeats every 256 bytes and would make all 16 sectors equal; adding the sector
    // number i >> 9 lets a misplaced sector show up.
    for (size_t i = 0; i < disk.size(); ++i) disk[i] = UB(i * 13 + (i >> 9));
    with_card([&] {
        EXPECT_EQ(ramdisk_save("d:\\rd.bin"), -1);   // no disk
        ASSERT_EQ(ramdisk_create(UW(disk.size())), 0);
        ASSERT_EQ(ramdisk_write(disk.data(), 0, 16), 8 * 1024);
        EXPECT_EQ(ramdisk_save("d:\\nodir\\rd.bin"), -2);
        ASSERT_EQ(ramdisk_save("d:\\rd.bin"), 0);
        EXPECT_EQ(ramdisk_create_from_file("d:\\rd.bin"), -2);   // a disk exists
        ASSERT_EQ(ramdisk_destroy(), 0);
        EXPECT_EQ(ramdisk_create_from_file("d:\\none.bin"), -1);
        ASSERT_EQ(ramdisk_create_from_file("d:\\rd.bin"), 0);
        std::vector<UB> back(disk.size());
        ASSERT_EQ(ramdisk_read(back.data(), 0, 16), 8 * 1024);
        EXPECT_EQ(back, disk);
        ASSERT_EQ(ramdisk_destroy(), 0);

        // a file of 1500 bytes makes a 2048-byte disk whose last 548 bytes are zeros
        ff_file *f = ff_fopen("d:\\short.bin", "w");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ff_fwrite(disk.data(), 1, 1500, f), 1500u);
        ff_fclose(f);
        ASSERT_EQ(ramdisk_create(64 * 1024), 0);   // leaves data in the pool block
        ASSERT_EQ(ramdisk_write(std::vector<UB>(64 * 1024, 0xee).data(), 0, 128), 64 * 1024);
        ASSERT_EQ(ramdisk_destroy(), 0);
        ASSERT_EQ(ramdisk_create_from_file("d:\\short.bin"), 0);
        ramdisk_info info;
        ramdisk_get_info(&info);
        EXPECT_EQ(info.size, 2048u);
        std::vector<UB> got(2048);
        ASSERT_EQ(ramdisk_read(got.data(), 0, 4), 2048);
        EXPECT_EQ(0, std::memcmp(got.data(), disk.data(), 1500));
        EXPECT_EQ(std::vector<UB>(got.begin() + 1500, got.end()), std::vector<UB>(548, 0));
        ASSERT_EQ(ramdisk_save("d:\\short2.bin"), 0);
        ASSERT_EQ(ramdisk_destroy(), 0);
    });
    const std::string saved = mtype("RD.BIN");
    EXPECT_EQ(std::vector<UB>(saved.begin(), saved.end()), disk);
    // Saving writes the whole rounded disk, not the 1500 bytes it was made from.
    EXPECT_EQ(mtype("SHORT2.BIN").size(), 2048u);
}

}  // namespace
