// The mass-storage drives and the USB middleware commands on a board with the card manager and
// a FAT card image (mkfs.fat, mcopy): the application's part played by the test (it registers
// ZELV_USB and sends the class start), the PC's by the scripted host with the bulk-only
// initiator. The image is judged by cmp, fsck.fat and mtools; the camera's own file access is
// refused while the PC holds the card and comes back after the class stop.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "drive_fixture.h"

namespace usbtest {
namespace {

TEST_F(Drive, PcReadsAndWritesTheCardAsAUsbDrive) {
    ASSERT_EQ(sh("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v mdir && command -v cmp"), 0)
        << "the FAT tools or cmp are missing (tools/setup.sh installs them)";
    make_card(8192);
    const std::string got = dir / "usb.img", edited = dir / "edited.img", orig = dir / "orig.img";
    ASSERT_EQ(sh("cp " + img + " " + orig), 0);
    start([&] {
        board_up();
        text();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 1);
        std::string t = text();
        EXPECT_NE(t.find("Initialize USB Mass Storage Class"), std::string::npos) << t;
        EXPECT_NE(t.find("[msc] drive 2 is not valid..."), std::string::npos) << "slot 2 has no medium driver here";
        EXPECT_EQ(usb_cmd(USB_CMD_START_MSC), -1);
        EXPECT_NE(text().find("Please stop running class before start MSC class"), std::string::npos);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 1) << "the class kept";
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_MOUNT, 4), -1);
        EXPECT_NE(text().find("[msc] mount table is locked..."), std::string::npos);

        ASSERT_TRUE(soc::udc_host_capture(dir / "msc.pcap"));
        configured();
        EXPECT_EQ(usb_cmd(USB_CMD_IS_CONFIGURED), 1);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_SPEED), 0);
        const bytes cap = capacity_of();
        ASSERT_EQ(cap.size(), 8u);
        EXPECT_EQ(rd_be32(cap.data()), card_sectors() - 1);
        write_file(got, read_unit(card_sectors()));

        // A file put into a copy and written back through the drive.
        write_file(dir / "new.txt", bytes{'f', 'r', 'o', 'm', ' ', 'p', 'c', '\n'});
        ASSERT_EQ(sh("cp " + got + " " + edited + " && mcopy -i " + edited + " " + (dir / "new.txt") + " ::FROMPC.TXT"), 0);
        write_unit(read_file(edited));
        soc::udc_host_capture_close();

        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_STOP), -1) << "no class runs";
        EXPECT_TRUE(camera_opens("D:\\FROMPC.TXT")) << "the card is the camera's again, with the PC's file";
        EXPECT_TRUE(camera_opens("D:\\NOTE.TXT"));
        soc::udc_host_unplug();
    });
    run_ms(60000);
    EXPECT_EQ(sh("cmp " + got + " " + orig), 0) << "the drive reads as the card's sectors";
    EXPECT_EQ(sh("fsck.fat -n " + got), 0);
    EXPECT_NE(testsupport::tool_output("mdir -i " + got + " ::").second.find("NOTE     TXT"), std::string::npos);
    EXPECT_EQ(sh("cmp " + edited + " " + img), 0) << "the card holds what the PC wrote";
    // The exchange as tshark decodes it: no malformed packet, the SCSI operations and the statuses.
    const std::string pcap = dir / "msc.pcap";
    const std::string all = tshark(dir.path(), pcap, "-V");
    EXPECT_EQ(all.find("Malformed"), std::string::npos);
    const std::string ops = tshark(dir.path(), pcap, "-Y usbms -T fields -e scsi_sbc.opcode");
    EXPECT_NE(ops.find("0x28"), std::string::npos) << ops.substr(0, 400);
    EXPECT_NE(ops.find("0x2a"), std::string::npos) << ops.substr(0, 400);
    const std::string res = tshark(dir.path(), pcap, "-T fields -e usbms.dCSWDataResidue -e usbms.dCSWStatus -Y usbms.dCSWSignature");
    EXPECT_EQ(res.find_first_not_of("0x\t\n"), std::string::npos) << "every CSW passed with no residue: " << res.substr(0, 400);
    EXPECT_EQ(sh("fsck.fat -n " + img), 0);
}

TEST_F(Drive, CommandResultsAndTheMountTableRefusals) {
    make_card(1024);
    start([&] {
        board_up();
        text();
        struct cmd_case {
            uint32_t cmd, p1;
            int result;
            const char *message;
        };
        const std::vector<cmd_case> cases = {
            {USB_CMD_STOP, 0, -1, nullptr},
            {0xc300102du, 0, -1, "ZELV_USB: unknown command C300102D"},
            {0xc300102eu, 0, -1, "ZELV_USB: unknown command C300102E"},
            {0xc3001030u, 0, -1, "ZELV_USB: unknown command C3001030"},
            {USB_CMD_START_2, 0, -1, "no class 2"},
            {USB_CMD_START_4, 0, -1, "no class 4"},
            {USB_CMD_START_6, 0, -1, "no class 6"},
            // A class that does not start is not running: the start fails.
            {USB_CMD_START_VIDEO, 0, -1, "[UAVC] no descriptor set selected for the video class"},
            {USB_CMD_START_SIC, 0, -1, "no SIC class driver registered"},
            {USB_CMD_GET_RUNNING_CLASS, 0, 0, nullptr},
            {USB_CMD_GET_VBUS, 0, -1, nullptr},
            {USB_CMD_IS_ENUMERATED, 0, -1, nullptr},
            {USB_CMD_IS_CONFIGURED, 0, -1, nullptr},
            {USB_CMD_GET_HIGH_SPEED, 0, 1, nullptr},
            {USB_CMD_SET_HIGH_SPEED, 0, 0, nullptr},
            {USB_CMD_GET_HIGH_SPEED, 0, 0, nullptr},
            {USB_CMD_SET_HIGH_SPEED, 7, 0, nullptr},
            {USB_CMD_GET_HIGH_SPEED, 0, 1, nullptr},
            {USB_CMD_DESC_SET_4, 0, 0, nullptr},
            {USB_CMD_MSC_SET_MODE, 2, -1, nullptr},
            {USB_CMD_MSC_SET_MODE, 1, 0, nullptr},
            {USB_CMD_MSC_SET_OPTION, 0, 0, nullptr},
            {USB_CMD_DISCONNECT, 0, 0, nullptr},
            {USB_CMD_KIT_RESET, 0, 0, nullptr},
            {USB_CMD_DESC_SET_MSC, 0, -1, nullptr},
            {USB_CMD_SET_DESC_STRINGS, 0, -1, "ZELV_USB: the kit keeps no descriptor strings of its own"},
            {USB_CMD_MSC_GET_CBW_DIR, 0, -1, nullptr},
            // The mount table's refusals.
            {USB_CMD_MSC_MOUNT, 14, -1, "[msc] drive 14 is not valid..."},
            {USB_CMD_MSC_MOUNT, 5, -1, "[msc] drive 5 is not valid..."},
            {USB_CMD_MSC_MOUNT, 3, 0, nullptr},
            {USB_CMD_MSC_MOUNT, 3, -1, "[msc] drive 3 has mounted..."},
            {USB_CMD_MSC_UNMOUNT, 4, -1, "[msc] drive 4 is not mounted..."},
            {USB_CMD_MSC_UNMOUNT, 3, 0, nullptr},
            {USB_CMD_MSC_UNMOUNT_ALL, 0, 0, nullptr},
            // No boot medium on this board: the partition table cannot be read.
            {USB_CMD_SET_USBDL_MODE, 1, -1, "Can't get partition information from flash device."},
        };
        for (const cmd_case &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.cmd << " " << c.p1);
            EXPECT_EQ(usb_cmd(c.cmd, c.p1), c.result);
            const std::string t = text();
            if (c.message) {
                EXPECT_NE(t.find(c.message), std::string::npos) << t;
            }
            EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 0);
        }
        // The vendor classes start and run until the stop; one class at a time.
        for (const auto &[start, id] : std::vector<std::pair<uint32_t, int>>{{USB_CMD_START_BITSTREAM, 3}, {USB_CMD_START_SIMPLE, 5}}) {
            SCOPED_TRACE(id);
            EXPECT_EQ(usb_cmd(start), 0);
            EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), id);
            EXPECT_EQ(usb_cmd(USB_CMD_START_MSC), -1);
            EXPECT_NE(text().find("Please stop running class before start MSC class"), std::string::npos);
            EXPECT_EQ(usb_cmd(USB_CMD_STOP), 0);
            EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 0);
        }
        UW bad[2] = {14, 1};
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_SET_DRIVE_PARAM, UW(uintptr_t(bad))), -1);
        EXPECT_NE(text().find("[msc] invalid drive: 14"), std::string::npos);
        const char *strings[4] = {"ZELV", "Dash camera card", "2.00", nullptr};
        UW rec[2] = {14, UW(uintptr_t(strings))};
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_SET_DRIVE_STRINGS_REC, UW(uintptr_t(rec))), -1);
        rec[0] = 3;
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_SET_DRIVE_STRINGS_REC, UW(uintptr_t(rec))), 0);
        UW mask = 0xffff;
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_MOUNT_MASK, (1u << 3) | (1u << 7)), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_GET_MOUNTED, UW(uintptr_t(&mask))), 0);
        EXPECT_EQ(mask, 1u << 3) << "drive 7 has no slot";
        char version[64] = {};
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_GET_VERSION, UW(uintptr_t(version))), 0);
        EXPECT_EQ(std::string(version).rfind("Mass Storage: ", 0), 0u) << version;

        // While the class runs the table is locked; the drive's strings reach the PC.
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_UNMOUNT_ALL), -1);
        EXPECT_NE(text().find("[msc] mount table is locked..."), std::string::npos);
        uint8_t info[12] = {};
        UW q[2] = {3, UW(uintptr_t(info))};
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_GET_DRIVE_INFO, UW(uintptr_t(q))), 0);
        EXPECT_EQ(info[0] & MSC_DRIVE_PRESENT, MSC_DRIVE_PRESENT);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(info + 4), 4), "ZELV");
        configured();
        const cmd_result inq = command({0x12, 0, 0, 0, 36, 0}, 36, true);
        ASSERT_EQ(inq.in.size(), 36u);
        EXPECT_EQ(std::string(inq.in.begin() + 16, inq.in.begin() + 32), "Dash camera card");
        EXPECT_EQ(usb_cmd(USB_CMD_START_MSC), -1);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), 1);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_UNMOUNT_ALL), 0) << "unlocked after the class finish";
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

TEST_F(Drive, PictBridgeCallsFailWithNothingRegistered) {
    start([&] {
        mw_registry_reset();
        text();
        int (*const calls[])(uint32_t, uint32_t) = {
            mw_pictbridge_cmd_01, mw_pictbridge_cmd_02, mw_pictbridge_cmd_03, mw_pictbridge_cmd_04, mw_pictbridge_cmd_05,
            mw_pictbridge_cmd_06, mw_pictbridge_cmd_07, mw_pictbridge_cmd_08, mw_pictbridge_cmd_09, mw_pictbridge_cmd_0a,
            mw_pictbridge_cmd_0b, mw_pictbridge_cmd_0c, mw_pictbridge_cmd_0d, mw_pictbridge_cmd_0e, mw_pictbridge_cmd_10,
            mw_pictbridge_cmd_11, mw_pictbridge_cmd_12, mw_pictbridge_cmd_13, mw_pictbridge_cmd_14, mw_pictbridge_cmd_15,
            mw_pictbridge_cmd_16, mw_pictbridge_cmd_17, mw_pictbridge_cmd_18, mw_pictbridge_cmd_19, mw_pictbridge_cmd_1a,
            mw_pictbridge_cmd_1b, mw_pictbridge_cmd_1c};
        for (size_t i = 0; i < std::size(calls); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(calls[i](1, 2), -1);
            EXPECT_NE(text().find("No PictBridge MW was registered."), std::string::npos);
        }
        EXPECT_EQ(VQP_usb_cmd(USB_CMD_GET_RUNNING_CLASS, 0, 0), -1) << "no USB middleware registered yet";
    });
    run_ms(1000);
}

// The application's command-block callback, installed and served through the middleware's
// wrappers: it sees each command block first, reads its direction, length and unit, moves the
// data stage, sets the sense data and sends the status; the others reach the class's SCSI set.
namespace cbw_app {
std::atomic<int> dir{-2}, length{-2};
uint8_t lun = 0xff;
int hook(uint32_t, const uint8_t *cb, uint32_t, uint32_t, int) {
    if (cb[0] != 0xc1 && cb[0] != 0xc2) return 0;
    dir = mw_usb_msc_get_cbw_dir();
    length = mw_usb_msc_get_cbw_length();
    mw_usb_msc_get_cbw_lun(UW(uintptr_t(&lun)));
    if (cb[0] == 0xc1) {
        static const uint8_t answer[6] = {'Z', 'E', 'L', 'V', 0xc1, 0};
        UW rec[2] = {UW(uintptr_t(answer)), sizeof answer};
        return mw_usb_msc_send_data(UW(uintptr_t(rec))) == 0 ? 1 : 0;
    }
    static uint8_t got[32];
    UW n = 0;
    UW rec[3] = {UW(uintptr_t(got)), 32, UW(uintptr_t(&n))};
    const int r = mw_usb_msc_recv_data(UW(uintptr_t(rec)));
    UW sense[7] = {0, 0x05, 0x24, n == 32 && got[31] == 0x5a && r == 0 ? 0x01u : 0x00u, 0, 0, 0};
    mw_usb_msc_set_sense(UW(uintptr_t(sense)));
    mw_usb_msc_send_status(1);
    return 1;
}
}  // namespace cbw_app

TEST_F(Drive, CommandBlockCallbackServedThroughTheWrappers) {
    make_card(1024);
    start([&] {
        board_up();
        ASSERT_EQ(mw_usb_class_start_msc(), 0);
        EXPECT_EQ(mw_usb_msc_get_cbw_dir(), -1) << "no command block yet";
        EXPECT_EQ(mw_usb_msc_get_cbw_length(), -1);
        EXPECT_EQ(mw_usb_msc_get_cbw_lun(0), -1);
        ASSERT_EQ(mw_usb_msc_set_cbw_callback(UW(uintptr_t(cbw_app::hook))), 0);
        configured();
        const cmd_result in = command({0xc1, 0, 0, 0, 0, 0}, 6, true);
        EXPECT_EQ(in.in, (bytes{'Z', 'E', 'L', 'V', 0xc1, 0}));
        EXPECT_EQ(in.csw.status, 0);
        EXPECT_EQ(in.csw.residue, 0u);
        EXPECT_EQ(cbw_app::dir.load(), 1);
        EXPECT_EQ(cbw_app::length.load(), 6);
        EXPECT_EQ(cbw_app::lun, 0);
        bytes out(32, 0);
        out[31] = 0x5a;
        const cmd_result sent = command({0xc2, 0, 0, 0, 0, 0}, 32, false, out);
        EXPECT_EQ(sent.csw.status, 1);
        EXPECT_EQ(cbw_app::dir.load(), 0);
        EXPECT_EQ(cbw_app::length.load(), 32);
        const bytes s = sense();
        ASSERT_GE(s.size(), 14u);
        EXPECT_EQ(s[0], 0x70);
        EXPECT_EQ(s[2] & 0x0f, 0x05);
        EXPECT_EQ(s[12], 0x24);
        EXPECT_EQ(s[13], 0x01) << "the callback got the host's 32 bytes";
        EXPECT_EQ(rd_be32(capacity_of().data()), card_sectors() - 1) << "the class's own commands still answered";
        EXPECT_EQ(mw_usb_msc_get_cbw_length(), 8) << "the last command block's";
        ASSERT_EQ(mw_usb_msc_set_cbw_callback(0), 0);
        ASSERT_EQ(mw_usb_class_stop(), 0);
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

TEST_F(Drive, CardRemovedAndAnotherInsertedWhileThePcHoldsIt) {
    make_card(2048);
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        configured();
        EXPECT_EQ(rd_be32(capacity_of().data()), card_sectors() - 1);
        // The card goes: a read gets NOT READY / MEDIUM NOT PRESENT.
        card_in = false;
        ASSERT_EQ(scardmgr_send_event(3, SCARDMGR_EV_GONE), 0);
        ASSERT_TRUE(wait_for([] { return (msc_drive_flags(3) & MSC_DRIVE_PRESENT) == 0; }));
        const cmd_result r = command(cdb10(0x28, 0, 8), 8 * 512, true);
        EXPECT_EQ(r.csw.status, 1);
        bytes s = sense();
        ASSERT_GE(s.size(), 14u);
        EXPECT_EQ(s[2] & 0x0f, 0x02);
        EXPECT_EQ(s[12], 0x3a);
        // Another, bigger card: UNIT ATTENTION once, then its own capacity.
        ASSERT_EQ(ftruncate(card_fd, off_t(4096) * 1024), 0);
        card_in = true;
        ASSERT_EQ(scardmgr_send_event(3, SCARDMGR_EV_READY), 0);
        ASSERT_TRUE(wait_for([] { return (msc_drive_flags(3) & MSC_DRIVE_PRESENT) != 0; }));
        const cmd_result tur = command({0, 0, 0, 0, 0, 0}, 0, true);
        EXPECT_EQ(tur.csw.status, 1);
        s = sense();
        EXPECT_EQ(s[2] & 0x0f, 0x06);
        EXPECT_EQ(s[12], 0x28);
        EXPECT_EQ(command({0, 0, 0, 0, 0, 0}, 0, true).csw.status, 0) << "told once";
        EXPECT_EQ(rd_be32(capacity_of().data()), 8192u - 1);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

// While the PC owns the card the camera's file system keeps off it: the file calls fail with the
// kit's "not mounted", a mount is refused, a card swapped meanwhile is not mounted either; the
// camera gets it back when the application hands it over and at the class stop.
TEST_F(Drive, CameraKeptOffTheCardWhileThePcHoldsIt) {
    make_card(2048);
    start([&] {
        board_up();
        const auto refused = [](const char *what) {
            EXPECT_FALSE(camera_opens("D:\\NOTE.TXT")) << what;
            EXPECT_EQ(ff_get_errnum(), PF_ERR_NOTMOUNT) << what;
            EXPECT_EQ(ff_fopen("D:\\NEW.TXT", "wb"), nullptr) << what;
            EXPECT_EQ(scardmgr_held(3), 1) << what;
        };
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        configured();
        refused("the class started");
        EXPECT_EQ(scardmgr_mount(3), -1);
        refused("after a mount asked by the camera");
        EXPECT_EQ(read_unit(4).size(), 4u * 512) << "the PC reads on";

        // The application hands the card to the camera and takes it back for the PC.
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_RELEASE_DRIVE, 3), 0);
        EXPECT_TRUE(camera_opens("D:\\NOTE.TXT"));
        EXPECT_EQ(command(cdb10(0x28, 0, 1), 512, true).csw.status, 1) << "the camera's now, not the PC's";
        sense();
        EXPECT_EQ(usb_cmd(USB_CMD_MSC_CLAIM_DRIVE, 3), 0);
        refused("the drive claimed again");

        // Another card while the PC owns the drive: it stays out of the camera's file system.
        card_in = false;
        ASSERT_EQ(scardmgr_send_event(3, SCARDMGR_EV_GONE), 0);
        ASSERT_TRUE(wait_for([] { return (msc_drive_flags(3) & MSC_DRIVE_PRESENT) == 0; }));
        card_in = true;
        ASSERT_EQ(scardmgr_send_event(3, SCARDMGR_EV_READY), 0);
        ASSERT_TRUE(wait_for([] { return (msc_drive_flags(3) & MSC_DRIVE_PRESENT) != 0; }));
        refused("a card inserted while the PC owns the drive");

        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        EXPECT_EQ(scardmgr_held(3), 0);
        EXPECT_TRUE(camera_opens("D:\\NOTE.TXT")) << "every present medium mounted again";
        // With no class running nothing hands the card back later: a claim does not keep it.
        usb_cmd(USB_CMD_MSC_CLAIM_DRIVE, 3);
        EXPECT_EQ(scardmgr_held(3), 0);
        EXPECT_TRUE(camera_opens("D:\\NOTE.TXT"));
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

// A cable pull every 50 ms of virtual time over the PC's copy of a 20 MB file onto the card
// (WRITE(10) of 128 sectors, in the order a sector copy of the edited image takes: the FATs, the
// root directory, then the file's data); after each pull the PC reconnects and goes on from the
// command it got no status for. What a pull may leave: the card as it was plus a prefix of the
// PC's writes, at least every write the PC got its status for and at most one command more;
// nothing else changed. Once that prefix holds both FATs and the directory entry only the
// interrupted file's data is short and fsck.fat -n finds the card clean. At the end the card is
// the edited image exactly, clean, and the camera reads the file after the class stop.
TEST_F(Drive, CablePullSweptOverATwentyMegabyteWrite) {
    ASSERT_EQ(sh("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v cmp"), 0);
    constexpr uint32_t sector = 512, per_command = 128, pull_step_ms = 50;
    make_card(24 * 1024);
    const std::string edited = dir / "edited.img", big = dir / "big.bin";
    {
        bytes data(20u << 20);
        uint32_t x = 0x2545f491;
        for (uint8_t &b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
        write_file(big, data);
    }
    ASSERT_EQ(sh("cp " + img + " " + edited + " && mcopy -i " + edited + " " + big + " ::BIG.BIN"), 0);
    std::remove(big.c_str());
    const bytes before = read_file(img), after = read_file(edited);
    ASSERT_EQ(before.size(), after.size());
    const uint32_t sectors = uint32_t(before.size() / sector);
    const auto differs = [&](uint32_t s) { return memcmp(&before[size_t(s) * sector], &after[size_t(s) * sector], sector) != 0; };
    // The PC's commands: runs of changed sectors in LBA order, cut at 128 sectors.
    struct piece { uint32_t lba, count; };
    std::vector<piece> plan;
    uint32_t last_meta = 0;   // end (in sectors of the plan) of the last write that is no file data
    {
        uint32_t done = 0;
        const uint32_t data_start = rd_le16(&before[14]) + before[16] * rd_le16(&before[22]) + rd_le16(&before[17]) * 32 / sector;
        for (uint32_t s = 0; s < sectors;) {
            if (!differs(s)) { s++; continue; }
            uint32_t n = 0;
            while (s + n < sectors && n < per_command && differs(s + n)) n++;
            plan.push_back({s, n});
            done += n;
            if (s < data_start) last_meta = done;
            s += n;
        }
    }
    uint32_t total = 0;
    for (const piece &p : plan) total += p.count;
    ASSERT_GT(plan.size(), 300u);
    ASSERT_GT(last_meta, 0u);
    // The card as a prefix of `k` planned sectors leaves it, or -1 when the card is no such prefix.
    const auto prefix_on_card = [&]() -> long {
        const bytes card = read_file(img);
        if (card.size() != before.size()) return -1;
        long k = 0;
        bool ended = false;
        for (const piece &p : plan)
            for (uint32_t i = 0; i < p.count; i++) {
                const size_t at = size_t(p.lba + i) * sector;
                const bool is_new = memcmp(&card[at], &after[at], sector) == 0;
                if (is_new && !ended) k++;
                else if (memcmp(&card[at], &before[at], sector) != 0) return -1;   // neither, or new after a gap
                else ended = true;
            }
        std::vector<bool> planned(sectors, false);
        for (const piece &p : plan)
            for (uint32_t i = 0; i < p.count; i++) planned[p.lba + i] = true;
        for (uint32_t s = 0; s < sectors; s++)
            if (!planned[s] && memcmp(&card[size_t(s) * sector], &before[size_t(s) * sector], sector) != 0) return -1;
        return k;
    };
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        size_t next = 0;          // the PC's next command
        uint32_t acked = 0, cut = 0;
        while (next < plan.size()) {
            SCOPED_TRACE("cable pulled after " + std::to_string(cut) + " pulls, at command " + std::to_string(next));
            configured();
            std::atomic<bool> pulled{false};
            spawn(5, [&] {
                dly_tsk(pull_step_ms);
                soc::udc_host_unplug();
                pulled = true;
            });
            // Each stage of a command waits for its end or the pull; the PC keeps nothing queued
            // for a device that went away.
            const auto stage = [&](const std::function<void(soc::usb_done_fn)> &queue) {
                host_result h;
                queue(keep(&h));
                wait_for([&] { return h.status != 1 || pulled.load(); }, 5000);
                if (h.status == 1) soc::udc_host_drop_queued();
                return h;
            };
            for (; next < plan.size(); next++) {
                const piece &p = plan[next];
                const bytes part(after.begin() + size_t(p.lba) * sector, after.begin() + size_t(p.lba + p.count) * sector);
                const bytes cbw = make_cbw(next_tag++, p.count * sector, false, 0, cdb10(0x2a, p.lba, uint16_t(p.count)));
                if (stage([&](soc::usb_done_fn d) { soc::udc_host_bulk_out(cbw, false, d); }).status != 0) break;
                if (stage([&](soc::usb_done_fn d) { soc::udc_host_bulk_out(part, false, d); }).status != 0) break;
                const host_result csw = stage([&](soc::usb_done_fn d) { soc::udc_host_bulk_in(13, d); });
                if (csw.status != 0 || csw.in.size() != 13 || csw.in[12] != 0) break;
                acked += p.count;
            }
            ASSERT_TRUE(wait_for([&] { return pulled.load(); }, pull_step_ms + 100));
            ASSERT_EQ(soc::udc_host_queued(), 0u);
            ASSERT_TRUE(wait_for([] { return !soc::udc_host_enumerated(); }));
            dly_tsk(400);   // the cable poll has seen the pull
            const long k = prefix_on_card();
            ASSERT_GE(k, long(acked)) << "the card is the old one plus a prefix of the PC's writes";
            EXPECT_LE(k, long(acked + per_command)) << "at most the interrupted command beyond";
            if (k >= long(last_meta)) {
                EXPECT_EQ(sh("fsck.fat -n " + img + " >/dev/null"), 0) << "at " << k << " sectors";
            }
            if (next < plan.size()) cut++;
            ASSERT_LT(cut, 200u) << "the copy never finished";
        }
        EXPECT_EQ(acked, total);
        EXPECT_GE(cut, 5u) << "pulls that cut the copy short";
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        EXPECT_EQ(sh("cmp " + img + " " + edited), 0);
        EXPECT_EQ(sh("fsck.fat -n " + img + " >/dev/null"), 0);
        EXPECT_TRUE(camera_opens("D:\\BIG.BIN"));
    });
    run_ms(600000);
}

// A class stop while the PC's write is still on the card waits for it 3 s of virtual time at
// most (300 looks 10 ms apart), then says so and goes on; a write that ends sooner ends the wait.
class DriveStop : public Drive {
protected:
    void stop_during_write(uint32_t write_ms, uint32_t min_ms, uint32_t max_ms, bool busy_line) {
        make_card(2048);
        start([&] {
            board_up();
            ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
            configured();
            card_write_ms = write_ms;
            const bytes data(8 * 512, 0x5a);
            soc::udc_host_bulk_out(make_cbw(next_tag++, 8 * 512, false, 0, cdb10(0x2a, 100, 8)), false);
            soc::udc_host_bulk_out(data, false);
            ASSERT_TRUE(wait_for([] { return usbkit_msc_rw_busy() != 0; }));
            dly_tsk(100);   // the write is on the card
            text();
            SYSTIM t0{}, t1{};
            get_tim(&t0);
            ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
            get_tim(&t1);
            const uint32_t waited = uint32_t(t1.ltime - t0.ltime);
            EXPECT_GE(waited, min_ms);
            EXPECT_LE(waited, max_ms);
            EXPECT_EQ(text().find("[msc]R/W busy") != std::string::npos, busy_line);
            soc::udc_host_unplug();
            soc::udc_host_drop_queued();
            dly_tsk(write_ms);   // a write that outlived the wait ends; nothing breaks
            card_write_ms = 0;
            EXPECT_TRUE(camera_opens("D:\\NOTE.TXT"));
        });
        run_ms(30000);
    }
};

TEST_F(DriveStop, AWriteEndingSoonerEndsTheWait) { stop_during_write(500, 400, 410, false); }
TEST_F(DriveStop, AWriteOnTheCardStopsWaitingAfterThreeSeconds) { stop_during_write(5000, 3000, 3010, true); }

// The PC's tool over the board's USB host socket: the card copied out, a file added to a copy
// and written back; the camera sees the file after the class stop.
TEST_F(Drive, ZqUsbmscCopiesTheCardOutAndWritesItBack) {
    ASSERT_EQ(sh("command -v fsck.fat && command -v mcopy && command -v mdir && command -v cmp"), 0);
    make_card(4096);
    const std::string sock = dir / "usb.sock", got = dir / "usb.img", edited = dir / "edited.img", orig = dir / "orig.img";
    const std::string tool = ZQ_USBMSC_PATH;
    ASSERT_EQ(sh("cp " + img + " " + orig), 0);
    std::atomic<int> step{0};
    std::atomic<bool> tool_done{false};
    std::string info;
    int rc_info = -1, rc_read = -1, rc_write = -1;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        ASSERT_NO_FATAL_FAILURE(drive_on_socket(sock));
        pc = std::thread([&] {
            const auto r = testsupport::tool_output(tool + " " + sock + " info");
            rc_info = r.first, info = r.second;
            rc_read = std::system((tool + " " + sock + " read " + got + " >/dev/null").c_str());
            write_file(dir / "new.txt", bytes{'f', 'r', 'o', 'm', ' ', 'p', 'c', '\n'});
            if (sh("cp " + got + " " + edited + " && mcopy -i " + edited + " " + (dir / "new.txt") + " ::FROMPC.TXT") == 0)
                rc_write = std::system((tool + " " + sock + " write " + edited + " >/dev/null").c_str());
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 120000));
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        EXPECT_TRUE(camera_opens("D:\\FROMPC.TXT"));
        soc::udc_host_unplug();
        step = 1;
    });
    for (int ms = 0; ms < 125000 && step.load() != 1; ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(step.load(), 1);
    EXPECT_EQ(rc_info, 0) << info;
    EXPECT_NE(info.find("8192 sectors of 512 bytes"), std::string::npos) << info;
    EXPECT_EQ(rc_read, 0);
    EXPECT_EQ(rc_write, 0);
    EXPECT_EQ(sh("cmp " + got + " " + orig), 0);
    EXPECT_EQ(sh("fsck.fat -n " + got), 0);
    EXPECT_NE(testsupport::tool_output("mdir -i " + got + " ::").second.find("NOTE     TXT"), std::string::npos);
    EXPECT_EQ(sh("cmp " + edited + " " + img), 0);
    EXPECT_EQ(sh("fsck.fat -n " + img), 0);
}

// A descriptor set as the PC reads it back: identifiers, strings (UTF-16LE, cut at 126
// characters), bmAttributes with bit 7, bMaxPower; no serial number leaves iSerialNumber 0.
TEST_F(Drive, DescriptorSetSeenInTheEnumeration) {
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing (tools/setup.sh installs it)";
    make_card(1024);
    const std::string pcap = dir / "desc.pcap";
    const std::string long_name(130, 'P');
    start([&] {
        board_up();
        const usb_desc_set set = {
            .vendor_id = USB_VENDOR_ID, .product_id = 0x1234, .release = 0x0321, .language = USB_LANG_EN_US,
            .manufacturer = "Zelvarine", .manufacturer_len = 9, .product = long_name.c_str(), .product_len = 130,
            .serial = nullptr, .serial_len = 0, .max_power = 0x32, .attributes = 0x40,
        };
        ASSERT_EQ(usb_cmd(USB_CMD_DESC_SET_MSC, UW(uintptr_t(&set))), 0);
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        EXPECT_EQ(udc_is_self_powered(), 1) << "bit 6 of the attributes";
        ASSERT_TRUE(soc::udc_host_capture(pcap));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        soc::udc_host_control(0x80, 6, 0x0100, 0, 18);
        soc::udc_host_control(0x00, 5, 2, 0, 0);
        soc::udc_host_control(0x80, 6, 0x0200, 0, 255);
        for (uint16_t i = 0; i < 3; i++) soc::udc_host_control(0x80, 6, uint16_t(0x0300 | i), i ? 0x0409 : 0, 255);
        host_result serial;
        soc::udc_host_control(0x80, 6, 0x0303, 0x0409, 255, {}, keep(&serial));
        ASSERT_TRUE(host_idle());
        soc::udc_host_capture_close();
        EXPECT_NE(serial.status, 0) << "no string 3";
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(10000);
    const std::string all = tshark(dir.path(), pcap, "-V");
    EXPECT_EQ(all.find("Malformed"), std::string::npos) << all;
    const std::string dev = tshark(dir.path(), pcap, "-Y \"usb.bDescriptorType == 1\" -T fields -e usb.idVendor -e usb.idProduct "
                                                    "-e usb.bcdDevice -e usb.iManufacturer -e usb.iProduct -e usb.iSerialNumber");
    EXPECT_NE(dev.find("0x4255\t0x1234\t0x0321\t1\t2\t0"), std::string::npos) << dev;
    const std::string cfg = tshark(dir.path(), pcap, "-Y \"usb.bDescriptorType == 2\" -T fields -e usb.configuration.bmAttributes -e usb.bMaxPower");
    EXPECT_NE(cfg.find("0xc0\t50"), std::string::npos) << cfg;
    const std::string str = tshark(dir.path(), pcap, "-Y \"usb.bDescriptorType == 3\" -T fields -e usb.bLength -e usb.bString");
    EXPECT_NE(str.find("254\t" + std::string(126, 'P') + "\n"), std::string::npos) << str;
    EXPECT_NE(str.find("Zelvarine"), std::string::npos) << str;
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// The native bulk webcam's defaults from a camera whose card the PC holds: the mass-storage class
// stopped, class 7 started over the UVC bulk set with one frame a speed, the narrower ranges and
// the settings of the set-up; the host enumerates the webcam.
TEST_F(Drive, WebcamDefaultSetupStopsTheDriveAndStartsTheBulkWebcam) {
    make_card(1024);
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        text();
        uavc_param_set_uavc_is_dummy_data_enabled(1);
        uavc_param_set_contrast(7);   // the application's picture setting, kept
        ASSERT_EQ(usb_webcam_default_setup(), 0);
        const std::string t = text();
        EXPECT_NE(t.find("BULK native WEBCAM default."), std::string::npos) << t;
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), USB_CLASS_VIDEO) << t;
        EXPECT_EQ(usb_is_uvc_bulk(), 1);
        EXPECT_EQ(uavc_param_get_uavc_is_dummy_data_enabled(), 0);
        EXPECT_EQ(uavc_param_get_sharpness(), 3);
        EXPECT_EQ(uavc_param_get_contrast(), 7);
        EXPECT_EQ(usb_os_get_tx_fail_limit(), 12u);
        EXPECT_EQ(uvc_frame_desc_count(uvc_10_get_mjpeg_frame_desc_hs()), 1u);
        EXPECT_EQ(uvc_frame_desc_count(uvc_10_get_mjpeg_frame_desc_fs()), 1u);
        EXPECT_TRUE(camera_opens("D:\\NOTE.TXT")) << "the card is the camera's again";
        configured();
        EXPECT_EQ(usb_cmd(USB_CMD_IS_CONFIGURED), 1);
        // A second call restarts the class it finds running.
        ASSERT_EQ(usb_webcam_default_setup(), 0);
        EXPECT_EQ(usb_cmd(USB_CMD_GET_RUNNING_CLASS), USB_CLASS_VIDEO);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(30000);
}

}  // namespace
}  // namespace usbtest
