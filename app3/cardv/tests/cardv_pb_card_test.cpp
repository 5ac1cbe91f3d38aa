// The player's copy to flash on two FAT volumes: the card as D: and a second image in the NAND
// storage's place as A:; mtools reads the copy back and fsck.fat judges both volumes.
#include <string>

#include "card_drive.h"
#include "cardv/cardv.h"

namespace {

using cardtest::sh;

UW read_only_mode = 0;

}  // namespace

// The DCF layer's read-only mark of the file.
extern "C" int __wrap_app_dmf_get_file_mode(UW, UW, UW out)
{
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(out)) = read_only_mode;
    return 0;
}

namespace {

class CardvPbCard : public cardtest::CardDrive {
protected:
    std::string flash;
    fatkit::file_disk flash_disk;
    void SetUp() override
    {
        cardtest::CardDrive::SetUp();
        read_only_mode = 0;
        flash = dir + "/flash.img";
        hosttools::require({"mkfs.fat", "mcopy", "mdir", "fsck.fat"});
    }
    static std::string fsck(const std::string &image)
    {
        int st = 0;
        const std::string o = sh("fsck.fat -n '" + image + "' 2>&1", &st);
        return st == 0 ? std::string() : o;
    }
};

TEST_F(CardvPbCard, APhotoCopiedToFlashReadsBackByteEqual)
{
    make_card("-F 16", 16384);
    int st = 0;
    std::string o = sh("mkfs.fat -F 12 -C '" + flash + "' 256", &st);
    ASSERT_EQ(st, 0) << o;
    // A photo of 48 KB of varied bytes on the card, and one too large for the flash.
    const std::string photo = dir + "/IMG_0001.JPG", big = dir + "/IMG_0002.JPG";
    o = sh("head -c 49152 /dev/urandom > '" + photo + "' && head -c 400000 /dev/urandom > '" + big +
               "' && mmd -i '" + img + "' ::DCIM ::DCIM/100MEDIA && mcopy -i '" + img + "' '" + photo + "' '" + big +
               "' ::DCIM/100MEDIA/",
           &st);
    ASSERT_EQ(st, 0) << o;
    static fatkit::file_disk *fd;
    static std::string fpath;
    fd = &flash_disk;
    fpath = flash;
    with_card(
        [] {
            EXPECT_EQ(pb_multi_copy_to_flash("D:\\DCIM\\100MEDIA\\IMG_0001.JPG"), 0);
            // Too large for the flash's room, read-only, or missing: nothing copied.
            EXPECT_EQ(pb_multi_copy_to_flash("D:\\DCIM\\100MEDIA\\IMG_0002.JPG"), -1);
            read_only_mode = 1;
            EXPECT_EQ(pb_multi_copy_to_flash("D:\\DCIM\\100MEDIA\\IMG_0001.JPG"), -1);
            read_only_mode = 0;
            EXPECT_EQ(pb_multi_copy_to_flash("D:\\DCIM\\100MEDIA\\IMG_0009.JPG"), -1);
            pf_unmount('A', 1);
            fatkit::file_disk_close(fd);
        },
        [] {
            // Slot 0 reports the flash volume (its sectors go through the kit's disk).
            static scardmgr_drv nand;
            nand = scardmgr_drv{};
            nand.status = [](scardmgr_status *s) {
                *s = scardmgr_status{};
                s->present = 1;
                s->media_flags = 1;
                s->fs_type = 0x01;
                s->sector_size = 512;
                s->total_sectors = 512;
                return 0;
            };
            ASSERT_EQ(scardmgr_register_slot(0, &nand), 0);
            ASSERT_EQ(fatkit::file_disk_open(fd, fpath, false, 'A'), 0);
            PF_DRV_TBL *list[] = {&fd->drv, nullptr};
            ASSERT_EQ(pf_attach(list), 0);
        });
    const std::string back = dir + "/back.jpg";
    o = sh("mcopy -n -i '" + flash + "' ::DCIM/100MEDIA/IMG_0001.JPG '" + back + "' && cmp '" + photo + "' '" + back + "'", &st);
    EXPECT_EQ(st, 0) << o;
    EXPECT_EQ(sh("mdir -b -i '" + flash + "' ::DCIM/100MEDIA"), "::/DCIM/100MEDIA/IMG_0001.JPG\n");
    // The card got its folders too and nothing else changed on it.
    EXPECT_EQ(sh("mdir -b -i '" + img + "' ::DCIM/100MEDIA"),
              "::/DCIM/100MEDIA/IMG_0001.JPG\n::/DCIM/100MEDIA/IMG_0002.JPG\n");
    EXPECT_EQ(fsck(flash), "");
    EXPECT_EQ(fsck(img), "");
}

}  // namespace
