// The USB mass-storage application's drives and vendor page on the USB board: the NAND storage
// (slot 0, a second FAT image) and the card (slot 3) exported by the application's export
// operation, read and written by the scripted bulk-only host; the card judged by fsck.fat and
// mtools after the PC wrote to it; MODE SENSE and MODE SELECT(10) of page 0x30 answered by the
// application's vendor callback.
#include <fcntl.h>
#include <unistd.h>

#include "drive_fixture.h"

#include "app3/app_status.h"
#include "cardv/cardv.h"

namespace usbtest {
namespace {

int nand_fd = -1;
int nand_status(scardmgr_status *s)
{
    *s = scardmgr_status{};
    s->present = 1;
    s->media_flags = 1;
    s->fs_type = 0x06;
    s->sector_size = 512;
    s->total_sectors = UW(lseek(nand_fd, 0, SEEK_END) / 512);
    return 0;
}
int nand_read(void *buf, UW start, UW count)
{
    return pread(nand_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}
int nand_write(const void *buf, UW start, UW count)
{
    return pwrite(nand_fd, buf, count * 512ull, start * 512ll) == ssize_t(count * 512ull) ? 0 : -1;
}

std::string sh_out(const std::string &cmd, int *status)
{
    std::string out;
    FILE *p = popen(("(" + cmd + ") 2>&1").c_str(), "r");
    if (!p) return out;
    char b[256];
    while (fgets(b, sizeof b, p)) out += b;
    *status = pclose(p);
    return out;
}

constexpr UW OP_MOVE_CARD = 6, OP_EXPORT = 8, OP_LEAVE = 9;

class UsbMscApp : public Drive {
protected:
    std::string nand = dir / "nand.img";
    scardmgr_drv nand_drv{};

    void TearDown() override
    {
        Drive::TearDown();
        if (nand_fd >= 0) close(nand_fd);
        nand_fd = -1;
    }
    void make_nand()
    {
        ASSERT_EQ(sh("mkfs.fat -C -n ZELVNAND " + nand + " 2048"), 0);
        nand_fd = open(nand.c_str(), O_RDWR);
        ASSERT_GE(nand_fd, 0);
    }
    // In the scenario task: the drive board, the storage in slot 0 beside the card, and the
    // application's units exported with its vendor callback.
    void app_up()
    {
        ASSERT_NO_FATAL_FAILURE(board_up());
        nand_drv.status = nand_status;
        nand_drv.read_sectors = nand_read;
        nand_drv.write_sectors = nand_write;
        ASSERT_EQ(scardmgr_register_slot(0, &nand_drv), 0);
        app_status.display_mode = 1;   // the plain screen: no GUI objects on this board
        app_status.msc_active = 0;
        ASSERT_EQ(usb_msc_vendor_callback(1), 0);
        ASSERT_EQ(usb_msc_func(OP_EXPORT, 0, 0), 0);
        EXPECT_EQ(app_status.msc_active, 1u);
        configured();
    }
    cmd_result mode_sense6(uint8_t page, uint8_t alloc, uint8_t lun = 0)
    {
        return command({0x1a, 0, page, 0, alloc, 0}, alloc, true, {}, lun);
    }
    cmd_result mode_sense10(uint8_t page, uint16_t alloc)
    {
        return command({0x5a, 0, page, 0, 0, 0, 0, uint8_t(alloc >> 8), uint8_t(alloc), 0}, alloc, true);
    }
    cmd_result mode_select10(const bytes &list)
    {
        const uint16_t n = uint16_t(list.size());
        return command({0x55, 0x10, 0, 0, 0, 0, 0, uint8_t(n >> 8), uint8_t(n), 0}, n, false, list);
    }
};

TEST_F(UsbMscApp, PcReadsBothUnitsAndWritesTheCardWhichStaysClean)
{
    ASSERT_EQ(sh("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mdir"), 0);
    make_card(8192);
    make_nand();
    const std::string got = dir / "usb.img", edited = dir / "edited.img";
    start([&] {
        app_up();
        // LUN 0 the storage, LUN 1 the card: the application's choice, not the class's default.
        const bytes cap0 = capacity_of(0), cap1 = capacity_of(1);
        ASSERT_EQ(cap0.size(), 8u);
        ASSERT_EQ(cap1.size(), 8u);
        EXPECT_EQ(rd_be32(cap0.data()) + 1, uint32_t(lseek(nand_fd, 0, SEEK_END) / 512));
        EXPECT_EQ(rd_be32(cap1.data()) + 1, card_sectors());
        EXPECT_EQ(read_unit(uint32_t(lseek(nand_fd, 0, SEEK_END) / 512), 0), read_file(nand));
        write_file(got, read_unit(card_sectors(), 1));
        EXPECT_EQ(read_file(got), read_file(img));
        EXPECT_EQ(text().find("[msc] drive 2 is not valid"), std::string::npos) << "no default drive was tried";
        // The PC writes a file onto the card.
        write_file(dir / "pc.txt", bytes{'f', 'r', 'o', 'm', ' ', 'p', 'c', '\n'});
        ASSERT_EQ(sh("cp " + got + " " + edited + " && mcopy -i " + edited + " " + (dir / "pc.txt") + " ::FROMPC.TXT"), 0);
        write_unit(read_file(edited), 1);
        // The card handed to the camera while the cable stays: the camera reads the PC's file.
        EXPECT_FALSE(camera_opens("D:\\FROMPC.TXT"));
        ASSERT_EQ(usb_msc_func(OP_MOVE_CARD, 1, 0), 0);
        EXPECT_EQ(app_status.msc_active, 0u);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 0);
        EXPECT_NE(text().find("[app_usb_msc] release sd card to FIO"), std::string::npos);
        EXPECT_TRUE(camera_opens("D:\\FROMPC.TXT"));
        usb_msc_func(OP_LEAVE, 0, 0);
        usb_msc_vendor_callback(0);
        soc::udc_host_unplug();
    });
    run_ms(60000);
    int st = 0;
    const std::string fsck = sh_out("fsck.fat -n " + img, &st);
    EXPECT_EQ(st, 0) << fsck;
    EXPECT_NE(sh_out("MTOOLS_SKIP_CHECK=1 mdir -i " + img + " ::", &st).find("FROMPC   TXT"), std::string::npos);
}

TEST_F(UsbMscApp, VendorPageAnswersWithinTheAllocationLength)
{
    make_card(4096);
    make_nand();
    start([&] {
        app_up();
        bytes page(31, 0);
        const char text20[] = "ZELVARINE MSC SAMPLE";
        std::copy(text20, text20 + 20, page.begin());
        // The text and eleven zero bytes; never more than the host allows.
        struct row {
            bool ten;
            uint16_t alloc;
            size_t expect;
        };
        for (const row &r : {row{false, 255, 31}, row{false, 8, 8}, row{true, 31, 31}, row{true, 40, 31}, row{true, 20, 20}}) {
            SCOPED_TRACE(std::to_string(r.alloc) + (r.ten ? " (10)" : " (6)"));
            const cmd_result c = r.ten ? mode_sense10(0x30, r.alloc) : mode_sense6(0x30, uint8_t(r.alloc));
            EXPECT_EQ(c.csw.status, 0);
            EXPECT_EQ(c.in, bytes(page.begin(), page.begin() + long(r.expect)));
            EXPECT_EQ(c.csw.residue, r.alloc - r.expect);
        }
        // A page with the changeable-values bits still reads page 0x30; another page is the class's.
        EXPECT_EQ(mode_sense6(0x70, 31).in, page);
        const cmd_result other = mode_sense6(0x3f, 192);
        EXPECT_NE(other.in, page);

        // MODE SELECT(10): 255 bytes accepted and the text printed up to the list's end.
        bytes list(255, 0);
        list[8] = 0x30;
        list[9] = 0x05;
        const char hello[] = "HELLO";
        std::copy(hello, hello + 5, list.begin() + 10);
        std::fill(list.begin() + 15, list.end(), 'x');
        text();
        const cmd_result ok = mode_select10(list);
        EXPECT_EQ(ok.csw.status, 0);
        std::string t = text();
        EXPECT_NE(t.find("        page code = 0x30"), std::string::npos) << t;
        EXPECT_NE(t.find("        length    = 0x5"), std::string::npos) << t;
        EXPECT_NE(t.find("        string = HELLO" + std::string(240, 'x')), std::string::npos) << t;
        // 256 bytes: refused by the callback, the class answers it.
        const cmd_result big = mode_select10(bytes(256, 0));
        t = text();
        EXPECT_NE(t.find("msc_cbk_fn_process_cbw(): length 256 > 255."), std::string::npos) << t;
        // Another page, and a list too short for a page: acknowledged.
        bytes other_page(12, 0);
        other_page[8] = 0x08;
        EXPECT_EQ(mode_select10(other_page).csw.status, 0);
        EXPECT_EQ(mode_select10(bytes(6, 0)).csw.status, 0);
        t = text();
        EXPECT_NE(t.find("don't know how to process page code 0x8 for Mode Select(10)."), std::string::npos) << t;
        EXPECT_NE(t.find("6 bytes hold no mode page."), std::string::npos) << t;
        // The card still reads after all of it.
        EXPECT_EQ(capacity_of(1).size(), 8u);
        usb_msc_func(OP_LEAVE, 0, 0);
        usb_msc_vendor_callback(0);
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

}  // namespace
}  // namespace usbtest
