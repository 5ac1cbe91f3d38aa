// The kit's mass-storage class against RAM logical units, driven by a bulk-only / SCSI initiator
// of the test's own on the scripted host (written from the BOT and SCSI specifications): whole
// card images read and written and judged by cmp, fsck.fat and mtools; the CBW and CSW as tshark
// decodes them; the BOT answers to wrappers that are not meaningful and to disagreeing
// directions and lengths, and block ranges past the medium.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testsupport/temp_dir.h"
#include "bot_host.h"
#include "zq4/byteorder.h"

namespace usbtest {
namespace {

// Runs the mass-storage class on a simulated device while the host side of the test sends it
// command wrappers and checks data, status, tag and residue. Two byte vectors are the media; the
// unit callbacks copy to and from them and count their calls, so a refused write can be shown
// never to have reached the medium. Host steps go into the body given to start(), with up() ahead
// of any command, and what the run left behind is judged once run_ms() has returned. Media and
// counters are globals that SetUp() renews for each test.
constexpr uint32_t image_sectors = 8192;   // 4 MB
// Differs from the first unit's size so that READ CAPACITY tells the units apart: the last block
// is 127 here and 8191 there.
constexpr uint32_t small_sectors = 128;

bytes lun0, lun1;
int reads, writes;

// Does no range check of its own: sector + count must lie inside the vector, which holds as long
// as the class refuses ranges past the capacity attached in up(). The offset is widened before the
// multiplication; sector 8191 starts at byte 4193792, the last 512 of the image.
int lun_read(uint32_t lun, void *buf, uint32_t sector, uint32_t count) {
    bytes &d = lun ? lun1 : lun0;
    std::memcpy(buf, d.data() + size_t(sector) * 512, size_t(count) * 512);
    reads++;
    return 0;
}
// Counts calls, not sectors. The wrapper test compares the counter before and after each case, so
// an additional caller of this function would upset it.
int lun_write(uint32_t lun, const void *buf, uint32_t sector, uint32_t count) {
    bytes &d = lun ? lun1 : lun0;
    std::memcpy(d.data() + size_t(sector) * 512, buf, size_t(count) * 512);
    writes++;
    return 0;
}
int lun_medium(uint32_t) { return 1; }
const usbkit_msc_lun_ops lun_ops = {.read = lun_read, .write = lun_write, .medium = lun_medium};

// Static, so the table handed to usbkit_msc_start() outlives up(). Class 0x08, subclass 0x06 and
// protocol 0x50 are mass storage, SCSI transparent, bulk-only; the two endpoints are bulk OUT 0x01
// and bulk IN 0x81.
desc_block &msc_desc() {
    static desc_block d(0x08, 0x06, 0x50, {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}});
    return d;
}

class Msc : public BotHost {
protected:
    testsupport::temp_dir dir{"usb_msc_"};

    // assign() restores the size as well as the zeros, which matters because a test may replace
    // lun0 as a whole.
    void SetUp() override {
        Usb::SetUp();
        lun0.assign(size_t(image_sectors) * 512, 0);
        lun1.assign(size_t(small_sectors) * 512, 0);
        reads = writes = 0;
    }

    // Belongs in a start() body. A failed ASSERT inside the lambda leaves only the lambda, so
    // configured() still runs after it and the first failure printed is the one to look at.
    void up() {
        bring_up(nullptr, [] {
            ASSERT_EQ(usbkit_msc_init(&lun_ops), 0);
            // Units are cleared before attaching, so that the two below are the whole set and Get
            // Max LUN can be expected to answer 1.
            usbkit_msc_clear_luns();
            // The capacity must match the size SetUp() gives the vector, since the callbacks trust
            // it. INQUIRY is expected to return the names blank-padded, 8 characters for the
            // vendor and 16 for the product.
            const usbkit_msc_lun a{image_sectors, "ZELV", "Card image", "1.00", 1};
            const usbkit_msc_lun b{small_sectors, "ZELV", "Small unit", "1.00", 1};
            ASSERT_EQ(usbkit_msc_attach_lun(0, &a), 0);
            ASSERT_EQ(usbkit_msc_attach_lun(1, &b), 0);
            ASSERT_EQ(usbkit_msc_start(msc_desc().table), 0);
        });
        configured();
    }
};

TEST_F(Msc, CardImageReadAndWrittenWholeJudgedByTheFatTools) {
    ASSERT_EQ(sh("command -v mkfs.fat && command -v fsck.fat && command -v mcopy && command -v cmp && command -v tshark"), 0)
        << "the FAT tools, cmp or tshark are missing (tools/setup.sh installs them)";
    const std::string orig = dir / "orig.img", got = dir / "got.img", edited = dir / "edited.img", back = dir / "back.img";
    // mkfs.fat counts blocks of 1024 bytes: 4096 of them are 4194304 bytes, the 8192 sectors of
    // 512 that the unit announces.
    ASSERT_EQ(sh("mkfs.fat -C -n ZELVCARD " + orig + " 4096"), 0);
    write_file(dir / "note.txt", bytes{'d', 'a', 's', 'h', 'c', 'a', 'm', '\n'});
    // The image to be written gets one more file than the image read, so a write that did nothing
    // would show up in cmp.
    ASSERT_EQ(sh("cp " + orig + " " + edited + " && mcopy -i " + edited + " " + (dir / "note.txt") + " ::NOTE.TXT"), 0);
    lun0 = read_file(orig);
    ASSERT_EQ(lun0.size(), size_t(image_sectors) * 512);
    const std::string pcap = dir / "msc.pcap";
    start([&] {
        // The capture opens before the device comes up and is closed inside the body, so the file
        // is complete when tshark reads it.
        ASSERT_TRUE(soc::udc_host_capture(pcap));
        up();
        // Get Max LUN: two units.
        host_result maxlun;
        soc::udc_host_control(0xa1, 0xfe, 0, 0, 1, {}, keep(&maxlun));
        ASSERT_TRUE(host_idle());
        // The answer is the highest unit number and not the number of units: two units give 1.
        EXPECT_EQ(maxlun.in, bytes{1});
        // INQUIRY, READ CAPACITY.
        cmd_result inq = command({0x12, 0, 0, 0, 36, 0}, 36, true);
        ASSERT_EQ(inq.in.size(), 36u);
        EXPECT_EQ(std::string(inq.in.begin() + 8, inq.in.begin() + 32), "ZELV    Card image      ");
        // Bit 7 of the second INQUIRY byte marks a removable medium.
        EXPECT_EQ(inq.in[1], 0x80);
        cmd_result cap = command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true);
        ASSERT_EQ(cap.in.size(), 8u);
        // READ CAPACITY gives the address of the last block, hence 8192 - 1 = 8191, followed by
        // the block size.
        EXPECT_EQ(rd_be32(cap.in.data()), image_sectors - 1);
        EXPECT_EQ(rd_be32(cap.in.data() + 4), 512u);
        // The read has to come first: write_unit() overwrites the same image that orig.img is
        // compared with.
        write_file(got, read_unit(image_sectors));
        write_unit(read_file(edited));
        soc::udc_host_capture_close();
    });
    run_ms(60000);
    EXPECT_EQ(sh("cmp " + orig + " " + got), 0) << "the image read back differs";
    // Takes the bytes from the device's side of the bus and not by another USB read, so an error
    // in the read path cannot hide one in the write path.
    write_file(back, lun0);
    EXPECT_EQ(sh("cmp " + edited + " " + back), 0) << "the image written differs";
    EXPECT_EQ(sh("fsck.fat -n " + back), 0);
    EXPECT_EQ(testsupport::tool_output("mtype -i " + back + " ::NOTE.TXT 2>&1"), std::make_pair(0, std::string("dashcam\n")));
    // Every CBW answered by a CSW of its tag, as tshark decodes them.
    // (The dissector names the CSW's tag as the CBW's; the CSW signature tells them apart.)
    const std::string tags = tshark(dir.path(), pcap,
                                    "-T fields -e usbms.dCSWSignature -e usbms.dCBWTag -e usbms.dCSWDataResidue -Y usbms");
    EXPECT_EQ(tags.find("tshark failed"), std::string::npos) << tags;
    // Each line holds signature, tag and residue separated by tabs. The position of the first tab
    // is the length of the signature: 0 means the line is a command wrapper, anything more a
    // status wrapper.
    std::vector<std::string> cbw, csw;
    size_t at = 0, nonzero_residue = 0;
    while (at < tags.size()) {
        const size_t nl = tags.find('\n', at);
        const std::string l = tags.substr(at, nl - at);
        // A last line without a newline ends the loop instead of searching from npos + 1, which
        // would wrap to the start.
        at = nl == std::string::npos ? tags.size() : nl + 1;
        const size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        const std::string tag = l.substr(t1 + 1, t2 - t1 - 1);
        // Lines without a tag belong to neither list.
        if (tag.empty()) continue;
        (t1 > 0 ? csw : cbw).push_back(tag);
        if (t1 > 0 && l.substr(t2 + 1) != "0") nonzero_residue++;
    }
    // Keeps the comparison below from passing on two empty or nearly empty lists.
    EXPECT_GT(cbw.size(), 60u);
    // Equality of the vectors covers order as well as number: a lost, repeated or swapped status
    // fails it.
    EXPECT_EQ(cbw, csw);
    EXPECT_EQ(nonzero_residue, 0u);
    const std::string all = tshark(dir.path(), pcap, "-V -Y usbms");
    EXPECT_EQ(all.find("Malformed"), std::string::npos);
}

struct bot_case {
    const char *what;
    // A function and not a finished wrapper, because the tag is known only when the case runs.
    std::function<bytes(uint32_t tag)> cbw;   // the wrapper the host sends
    // Bytes of the data stage as the host sees it; also the size of the payload built for the
    // case.
    uint32_t length;
    bool in;
    bool meaningful;        // false: both pipes stall, no CSW until the reset recovery
    // 0 is passed, 1 failed and 2 phase error; a phase error obliges the host to do a reset
    // recovery.
    uint8_t csw_status;
    // The part of the announced length the device did not process. In case 5 the host announces
    // 2048 bytes, two sectors supply 1024, and 1024 remain.
    uint32_t residue;
};

TEST_F(Msc, BotAnswersAndNothingWritten) {
    const std::vector<bot_case> cases = {
        {"bad signature", [](uint32_t t) { bytes w = make_cbw(t, 512, false, 0, cdb10(0x2a, 0, 1)); w[0] ^= 1; return w; },
         512, false, false, 0, 0},
        {"30-byte wrapper", [](uint32_t t) { bytes w = make_cbw(t, 512, false, 0, cdb10(0x2a, 0, 1)); w.pop_back(); return w; },
         512, false, false, 0, 0},
        {"unknown LUN", [](uint32_t t) { return make_cbw(t, 512, false, 5, cdb10(0x2a, 0, 1)); }, 512, false, true, 2, 512},
        {"WRITE with the data direction IN (case 10)", [](uint32_t t) { return make_cbw(t, 512, true, 0, cdb10(0x2a, 0, 1)); },
         512, true, true, 2, 512},
        {"WRITE of 2 sectors, host sends 1 (case 13)", [](uint32_t t) { return make_cbw(t, 512, false, 0, cdb10(0x2a, 0, 2)); },
         512, false, true, 2, 512},
        {"READ of 2 sectors, host takes 1 (case 7)", [](uint32_t t) { return make_cbw(t, 512, true, 0, cdb10(0x28, 0, 2)); },
         512, true, true, 2, 512},
        {"READ with no data stage (case 2)", [](uint32_t t) { return make_cbw(t, 0, true, 0, cdb10(0x28, 0, 1)); },
         0, true, true, 2, 0},
        {"WRITE past the end", [](uint32_t t) { return make_cbw(t, 1024, false, 0, cdb10(0x2a, image_sectors - 1, 2)); },
         1024, false, true, 1, 1024},
        {"READ past the end", [](uint32_t t) { return make_cbw(t, 1024, true, 0, cdb10(0x28, image_sectors, 2)); },
         1024, true, true, 1, 1024},
        {"READ of the last sectors, host asks more (case 5)", [](uint32_t t) { return make_cbw(t, 2048, true, 0, cdb10(0x28, image_sectors - 2, 2)); },
         2048, true, true, 0, 1024},
        {"TEST UNIT READY with a data stage IN (case 4)", [](uint32_t t) { return make_cbw(t, 64, true, 0, bytes(6, 0)); },
         64, true, true, 0, 64},
    };
    // Bytes repeat every 256, so the sector number is added to tell neighbours apart: sector 0
    // starts with 0 and sector 1 with 3584 + 1, which is 1 as a byte.
    for (uint32_t i = 0; i < lun0.size(); i++) lun0[i] = uint8_t(i * 7 + (i >> 9));
    const bytes before = lun0;
    start([&] {
        up();
        // Drops the events of the start-up, so the count of aborts further down covers the
        // recoveries of this table.
        slots().clear();
        for (const bot_case &c : cases) {
            SCOPED_TRACE(c.what);
            const int writes_before = writes;
            // Built with the current tag without consuming it; command() or the stall branch
            // advances next_tag, which is why the tag is checked as next_tag - 1.
            const bytes w = c.cbw(next_tag);
            const bytes payload(c.length, 0x5a);
            if (!c.meaningful) {
                // The device stalls both pipes: the CSW read is refused, and so is more data,
                // until the reset recovery.
                next_tag++;
                // The wrapper itself is accepted on the bus; the refusal shows only in the next
                // transfers, which end with -32, a stall.
                EXPECT_EQ(run_one([&](soc::usb_done_fn d) { soc::udc_host_bulk_out(w, false, d); }), 0);
                EXPECT_EQ(run_one([](soc::usb_done_fn d) { soc::udc_host_bulk_in(13, d); }), -32);
                EXPECT_EQ(run_one([&](soc::usb_done_fn d) { soc::udc_host_bulk_out(payload, false, d); }), -32);
                reset_recovery();
            } else {
                // The ready-made wrapper replaces the one command() would build, so the empty
                // command block is not what goes out.
                const cmd_result r = command({}, c.length, c.in, payload, 0, &w);
                EXPECT_EQ(r.csw.transfer, 0);
                EXPECT_EQ(r.csw.signature, 0x53425355u);
                EXPECT_EQ(r.csw.tag, next_tag - 1);
                EXPECT_EQ(r.csw.status, c.csw_status);
                EXPECT_EQ(r.csw.residue, c.residue);
                // Without the recovery the command sent after the case would meet a device still
                // waiting for it.
                if (c.csw_status == 2) reset_recovery();
            }
            EXPECT_EQ(writes, writes_before) << "a sector was written";
            // The unit answers the next command as before.
            const cmd_result tur = command(bytes(6, 0), 0, false);
            EXPECT_EQ(tur.csw.status, 0);
            EXPECT_EQ(tur.csw.tag, next_tag - 1);
        }
        // Each reset recovery aborted the bulk transfers: slot 10.
        EXPECT_GE(std::count(slots().begin(), slots().end(), int(UDC_EV_MSC_ABORTED)), 2);
        EXPECT_EQ(usbkit_msc_rw_busy(), 0);
        // The range errors left ILLEGAL REQUEST / LBA OUT OF RANGE behind; REQUEST SENSE of the
        // last one after a READ past the end:
        command(cdb10(0x28, image_sectors + 10, 1), 512, true);
        // Sense is fetched directly after the failing command, before another command can replace
        // it.
        const bytes s = sense();
        ASSERT_EQ(s.size(), 18u);
        EXPECT_EQ(s[2] & 0x0f, 0x05);
        EXPECT_EQ(s[12], 0x21);
        EXPECT_EQ(s[13], 0x00);
        // READ of the last sector itself works.
        const cmd_result last = command(cdb10(0x28, image_sectors - 1, 1), 512, true);
        EXPECT_EQ(last.csw.status, 0);
        EXPECT_EQ(last.in, bytes(before.end() - 512, before.end()));
    });
    run_ms(60000);
    // Complements the call counter by comparing the whole medium.
    EXPECT_EQ(lun0, before);
}

TEST_F(Msc, ScsiSetAPcSends) {
    start([&] {
        up();
        struct scsi_case {
            const char *what;
            bytes cb;
            uint32_t length;
            uint8_t status;
            bytes answer;   // empty: not compared
        };
        // Mode data lengths leave out their own field: a 4-byte header gives 3, an 8-byte one
        // gives 6. In the format capacities 8 is the list length, 0x2000 is 8192 blocks, 2 means
        // formatted media and 0x000200 is 512 bytes.
        const std::vector<scsi_case> cases = {
            {"TEST UNIT READY", bytes(6, 0), 0, 0, {}},
            {"MODE SENSE(6)", {0x1a, 0, 0x3f, 0, 192, 0}, 192, 0, {3, 0, 0, 0}},
            {"MODE SENSE(10)", {0x5a, 0, 0x3f, 0, 0, 0, 0, 0, 192, 0}, 192, 0, {0, 6, 0, 0, 0, 0, 0, 0}},
            {"PREVENT ALLOW MEDIUM REMOVAL", {0x1e, 0, 0, 0, 1, 0}, 0, 0, {}},
            {"START STOP UNIT", {0x1b, 0, 0, 0, 1, 0}, 0, 0, {}},
            {"READ FORMAT CAPACITIES", {0x23, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12, 0,
             {0, 0, 0, 8, 0, 0, 0x20, 0, 0x02, 0, 2, 0}},
            {"VERIFY(10)", cdb10(0x2f, 0, 16), 0, 0, {}},
            {"VERIFY(10) past the end", cdb10(0x2f, image_sectors - 1, 2), 0, 1, {}},
            {"unknown operation", {0xc7, 0, 0, 0, 0, 0}, 0, 1, {}},
            {"INQUIRY of vital product data", {0x12, 1, 0, 0, 36, 0}, 36, 1, {}},
        };
        for (const scsi_case &c : cases) {
            SCOPED_TRACE(c.what);
            const cmd_result r = command(c.cb, c.length, true);
            EXPECT_EQ(r.csw.status, c.status);
            if (!c.answer.empty()) {
                EXPECT_EQ(r.in, c.answer);
            }
        }
        // The unknown operation's sense: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
        command({0xc7, 0, 0, 0, 0, 0}, 0, false);
        const bytes s = sense();
        EXPECT_EQ(s[2], 0x05);
        EXPECT_EQ(s[12], 0x20);
        // The second unit answers with its own capacity.
        const cmd_result cap = command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true, {}, 1);
        ASSERT_EQ(cap.in.size(), 8u);
        EXPECT_EQ(rd_be32(cap.in.data()), small_sectors - 1);
    });
    run_ms(20000);
}

// The command-block hook answers an operation of its own through the data-stage, CSW and sense
// primitives; the others go on to the kit's SCSI set.
TEST_F(Msc, CommandBlockHookAnswersItsOwnOperations) {
    // Returning 1 tells the kit the command is dealt with; 0 passes it on. The lambda captures
    // nothing, so it converts to a plain function pointer.
    static const usbkit_msc_cb_hook hook = [](uint32_t lun, const uint8_t *cb, uint32_t, uint32_t, int) {
        if (cb[0] == 0xc1) {
            // The unit number is part of the answer, so the host can check that the hook was given
            // the unit it addressed.
            const uint8_t answer[8] = {'Z', 'E', 'L', 'V', uint8_t(lun), 1, 2, 3};
            usbkit_msc_data_in(answer, sizeof answer);
            return 1;
        }
        if (cb[0] == 0xc2) {
            static uint8_t got[16];
            const int n = usbkit_msc_data_out(got, 16);
            // The outcome of the data stage travels in the last sense byte: 0x01 only if all 16
            // bytes came and the last is 0xab.
            usbkit_msc_set_sense(lun, 0x06, 0x28, n == 16 && got[15] == 0xab ? 0x01 : 0x00);
            // Reports failure on purpose, so that the host has a reason to fetch the sense just
            // set.
            usbkit_msc_send_csw(1);
            return 1;
        }
        return 0;
    };
    start([&] {
        up();
        usbkit_msc_set_cb_hook(hook);
        const cmd_result mine = command({0xc1, 0, 0, 0, 0, 0}, 8, true, {}, 1);
        EXPECT_EQ(mine.in, (bytes{'Z', 'E', 'L', 'V', 1, 1, 2, 3}));
        EXPECT_EQ(mine.csw.status, 0);
        bytes out(16, 0);
        out[15] = 0xab;
        const cmd_result sent = command({0xc2, 0, 0, 0, 0, 0}, 16, false, out);
        EXPECT_EQ(sent.csw.status, 1);
        // Residue is independent of status: the command failed, yet all 16 bytes were taken.
        EXPECT_EQ(sent.csw.residue, 0u);
        const bytes s = sense();
        EXPECT_EQ(s[2], 0x06);
        EXPECT_EQ(s[12], 0x28);
        EXPECT_EQ(s[13], 0x01);
        const cmd_result tur = command(bytes(6, 0), 0, false);
        EXPECT_EQ(tur.csw.status, 0) << "the kit's own commands still answered";
    });
    run_ms(10000);
    // The hook is not tied to the fixture, so it is removed here before another test runs.
    usbkit_msc_set_cb_hook(nullptr);
}

}  // namespace
}  // namespace usbtest
