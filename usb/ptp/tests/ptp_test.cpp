// The still-image class and its PTP responder over a FAT card image (mkfs.fat, mcopy; JPEGs by
// cjpeg with thumbnails by exiftool), the PC's side a PTP initiator on the scripted host. What
// comes out is judged by cmp, exiftool, jpeginfo, dd and fsck.fat.
#include "ptp_fixture.h"

#include <atomic>
#include <functional>
#include <thread>

#include "testsupport/tool_judge.h"

namespace ptptest {
namespace {

using usbtest::sh;

// objs().info stays null after SetUp, so ti_device_info returns no record and the first half of
// the test sees the responder's built-in dataset. The second half installs a record of its own and
// asks again.
TEST_F(Ptp, DeviceInfoAndStorageWithTheDefaults) {
    make_card(4096);
    const std::string pcap = dir / "ptp.pcap";
    scenario([&] {
        ptp_up();
        ASSERT_TRUE(soc::udc_host_capture(pcap));
        // GetDeviceInfo is sent before a session exists. The explicit transaction ID 1 bypasses
        // the fixture's counter, which stays at 0. The 4096 is only the size of the host's read,
        // so the dataset may be shorter.
        const reply d = transact(0x1001, {}, 4096, nullptr, 1);
        ASSERT_EQ(d.code, 0x2001) << d.data_status << " " << d.data.size();
        ASSERT_GE(d.data.size(), 12u);
        // The length field counts the 12-byte header too, so it has to equal the number of bytes
        // that arrived. A data container repeats the operation's code.
        EXPECT_EQ(rd_le32(d.data.data()), d.data.size());
        EXPECT_EQ(rd_le16(d.data.data() + 4), 2);
        EXPECT_EQ(rd_le16(d.data.data() + 6), 0x1001);
        const bytes p = payload(d);
        // The reader holds a reference to its bytes, so the payload needs a named variable that
        // outlives it. A read past the end returns 0 and clears ok; together with the final
        // position this proves that the dataset has exactly the expected length.
        reader rd{p, 0};
        EXPECT_EQ(rd.u16(), 100);
        EXPECT_EQ(rd.u32(), 0u);
        EXPECT_EQ(rd.u16(), 0);
        // Starts at 9 so that the 0 below can only come from the dataset: an empty string is a
        // lone count byte of 0, with no terminator after it.
        uint32_t n = 9;
        EXPECT_EQ(rd.str(&n), "");
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(rd.u16(), 0);
        // The declarators are initialised from left to right, so the five lists are read in the
        // order the dataset has them. Reordering the names would shift every field after them.
        const auto ops = rd.list(), events = rd.list(), props = rd.list(), capture = rd.list(), image = rd.list();
        EXPECT_EQ(ops.size(), 17u);
        EXPECT_EQ(events.size(), 11u);
        EXPECT_TRUE(props.empty());
        EXPECT_TRUE(capture.empty());
        EXPECT_EQ(image, (std::vector<uint16_t>{0x3001, 0x3002, 0x3006, 0x3801}));
        // The counts include the terminator: "StillImage" has 10 characters and goes out as 11,
        // the 15-character serial number as 16.
        const std::pair<std::string, uint32_t> strings[] = {
            {"Zelvarine", 10}, {"StillImage", 11}, {"0.1", 4}, {"012345678ABCDEF", 16}};
        for (const auto &[s, count] : strings) {
            EXPECT_EQ(rd.str(&n), s);
            EXPECT_EQ(n, count) << s;
        }
        EXPECT_TRUE(rd.ok);
        EXPECT_EQ(rd.pos, p.size());

        ASSERT_EQ(open_session().code, 0x2001);
        const reply ids = transact(0x1004, {}, 512);
        ASSERT_EQ(ids.code, 0x2001);
        // A 32-bit count of 1 followed by the storage ID 0x00010001, both little-endian.
        EXPECT_EQ(payload(ids), (bytes{1, 0, 0, 0, 1, 0, 1, 0}));
        const reply si = transact(0x1005, {0x00010001}, 512);
        ASSERT_EQ(si.code, 0x2001);
        const bytes s = payload(si);
        reader r2{s, 0};
        EXPECT_EQ(r2.u16(), 4);
        EXPECT_EQ(r2.u16(), 3);
        EXPECT_EQ(r2.u16(), 0);
        EXPECT_EQ(r2.u64(), ~0ull);
        EXPECT_EQ(r2.u64(), ~0ull);
        EXPECT_EQ(r2.u32(), 0xffffffffu);
        EXPECT_EQ(r2.str(), "Removable Storage");
        EXPECT_EQ(r2.str(), "Still Image");
        EXPECT_TRUE(r2.ok);

        // Events on the interrupt pipe: the container with the current transaction's ID.
        for (const auto &[send, want] : std::vector<std::pair<std::function<int()>, bytes>>{
                 {[] { return ptp_event_object_added(5); }, container(PTP_CT_EVENT, 0x4002, tid, {5})},
                 {[] { return ptp_event_device_info_changed(); }, container(PTP_CT_EVENT, 0x4008, tid, {})},
                 {[] { return ptp_event_storage_info_changed(0x00010001); }, container(PTP_CT_EVENT, 0x400c, tid, {0x00010001})}}) {
            // The host's read is queued before the event is sent, and status stays 1 while it is
            // pending. The expected containers were built when the list was created, with tid at 2
            // after the two counted transactions; no transaction runs inside the loop, so that ID
            // holds for each event.
            usbtest::host_result ev;
            soc::udc_host_interrupt_in(0x82, 64, usbtest::keep(&ev));
            EXPECT_EQ(send(), 0);
            EXPECT_TRUE(wait_for([&] { return ev.status != 1; }));
            EXPECT_EQ(ev.in, want);
        }

        // The implementation's record: a string of 300 characters goes out cut to 254.
        static const std::string long_model(300, 'm');
        // 0xffff ends the list and is not sent, as the expected list of one property shows.
        static const uint16_t dev_props[] = {0x5001, 0xffff};
        // The record, its list and its text are static because objs().info and the record keep
        // plain pointers to them. SetUp of the next test replaces objs() and with it the pointer.
        static ptp_device_info mine{};
        mine.standard_version = 100;
        mine.model = long_model.c_str();
        mine.device_props = dev_props;
        objs().info = &mine;
        const bytes q = payload(transact(0x1001, {}, 4096));
        reader r3{q, 0};
        // Skips the fields up to the device properties: version, vendor extension ID and version,
        // its description, the functional mode, then the operation and event lists. The reads have
        // to match the field widths, since the reader has no other way to find its place.
        r3.u16(), r3.u32(), r3.u16(), r3.str(), r3.u16();
        r3.list(), r3.list();
        EXPECT_EQ(r3.list(), std::vector<uint16_t>{0x5001});
        r3.list(), r3.list(), r3.str();
        // The count is one byte and includes the terminator, so 255 is its limit and 254
        // characters are the most that fit. The 300-character model shows the cut.
        EXPECT_EQ(r3.str(&n), std::string(254, 'm'));
        EXPECT_EQ(n, 255u);
        EXPECT_TRUE(r3.ok);
        EXPECT_EQ(transact(0x1014, {0x5001}).code, 0x200a) << "no property operation in this implementation";
        soc::udc_host_capture_close();
    });
    // tshark has no PTP-over-USB dissector: the capture shows the bulk and interrupt transfers.
    if (sh("command -v tshark") == 0) {
        // This part depends on an installed tshark; without it the checks made in the scenario
        // stand alone. Transfer type 0x03 is bulk and 0x01 is interrupt.
        EXPECT_EQ(usbtest::tshark(dir.path(), pcap, "-V").find("Malformed"), std::string::npos);
        const std::string types = usbtest::tshark(dir.path(), pcap, "-T fields -e usb.transfer_type");
        EXPECT_NE(types.find("0x03"), std::string::npos) << types.substr(0, 200);
        EXPECT_NE(types.find("0x01"), std::string::npos) << types.substr(0, 200);
    }
}

TEST_F(Ptp, SessionsAndTheCommonChecks) {
    make_card(4096);
    scenario([&] {
        ptp_up();
        struct step {
            const char *what;
            uint16_t code;
            std::vector<uint32_t> params;
            uint32_t tid;
            uint16_t want;
            std::vector<uint32_t> want_params;
        };
        // The rows run in order against one responder and build on each other. The first four must
        // leave the session closed, or the OpenSession after them would answer 0x201e. The second
        // OpenSession returns the ID of the open session, 7, and not the 9 it asked for. Rows that
        // succeed here have no data phase, so no read for data is needed.
        const step steps[] = {
            {"no session yet", 0x1004, {}, 3, 0x2003, {}},
            {"OpenSession with a transaction ID", 0x1002, {7}, 5, 0x2004, {}},
            {"session ID 0", 0x1002, {0}, 0, 0x201d, {}},
            {"OpenSession without its parameter", 0x1002, {}, 0, 0x2006, {}},
            {"OpenSession", 0x1002, {7}, 0, 0x2001, {}},
            {"a second OpenSession", 0x1002, {9}, 0, 0x201e, {7}},
            {"transaction ID 0", 0x1004, {}, 0, 0x2004, {}},
            {"transaction ID 0xffffffff", 0x1004, {}, 0xffffffffu, 0x2004, {}},
            {"GetStorageIDs with a parameter", 0x1004, {1}, 10, 0x2006, {}},
            {"GetStorageInfo without its parameter", 0x1005, {}, 11, 0x2006, {}},
            {"an unknown storage", 0x1005, {0x00020001}, 12, 0x2008, {}},
            {"a format not in ImageFormats", 0x1006, {0xffffffffu, 0x3009}, 13, 0x200b, {}},
            {"GetObjectInfo of handle 0", 0x1008, {0}, 14, 0x2009, {}},
            {"an unknown operation", 0x1017, {}, 15, 0x2005, {}},
            {"GetDeviceInfo in a session", 0x1001, {1}, 16, 0x2006, {}},
            {"CloseSession", 0x1003, {}, 17, 0x2001, {}},
            {"closed", 0x1004, {}, 18, 0x2003, {}},
        };
        for (const step &s : steps) {
            // The transaction ID is given explicitly, even for the invalid values 0 and
            // 0xffffffff. The response has to echo it in refusals too, which is how an initiator
            // matches a response to its command.
            const reply r = transact(s.code, s.params, 0, nullptr, s.tid);
            EXPECT_EQ(r.code, s.want) << s.what;
            EXPECT_EQ(r.tid, s.tid) << s.what;
            EXPECT_EQ(r.params, s.want_params) << s.what;
        }
        // A 12-byte command has no parameter: GetNumObjects counts every object.
        ASSERT_EQ(open_session(3).code, 0x2001);
        const reply n = transact(0x1006, {});
        EXPECT_EQ(n.code, 0x2001);
        EXPECT_EQ(n.params, std::vector<uint32_t>{uint32_t(objs().names.size())});
    });
}

TEST_F(Ptp, ObjectsComeOutAsTheCardHoldsThem) {
    ASSERT_NO_FATAL_FAILURE(make_object_card());
    scenario([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        const uint32_t n = uint32_t(objs().names.size());
        // make_object_card copies five files, so the root holds at least one more entry. Handles
        // therefore cannot be assumed from the copying order, and the test looks them up with
        // handle_of.
        ASSERT_GE(n, 6u);
        const reply hs = transact(0x1007, {0xffffffffu, 0, 0}, 4096);
        ASSERT_EQ(hs.code, 0x2001);
        bytes want(4);
        wr_le32(want.data(), n);
        // Each handle is written as its low byte and three zeros, which is right as long as the
        // root has fewer than 256 entries.
        for (uint32_t h = 1; h <= n; h++) want.push_back(uint8_t(h)), want.insert(want.end(), 3, 0);
        EXPECT_EQ(payload(hs), want);
        EXPECT_EQ(payload(transact(0x1007, {0xffffffffu, 0x3002}, 4096)), (bytes{0, 0, 0, 0})) << "no object of that format";
        // A.JPG and B.JPG. The count comes back as a response parameter, without a data phase.
        EXPECT_EQ(transact(0x1006, {0xffffffffu, 0x3801}).params, std::vector<uint32_t>{2u});
        // ti_handles accepts 0 and 0xffffffff as parent and returns -6 for others; the responder
        // turns that into 0x201a.
        EXPECT_EQ(transact(0x1006, {0xffffffffu, 0, 5}).code, 0x201a) << "a parent that is not there";

        for (uint32_t h = 1; h <= n; h++) {
            const std::string name = objs().names[h - 1];
            const reply info = transact(0x1008, {h}, 4096);
            ASSERT_EQ(info.code, 0x2001) << name;
            const bytes p = payload(info);
            reader rd{p, 0};
            EXPECT_EQ(rd.u32(), 0x00010001u);
            const uint16_t format = rd.u16();
            rd.u16();
            const uint32_t size = rd.u32();
            // The file name follows 52 bytes of fixed-size fields. ti_send_info reads the name's
            // count at the same offset in the other direction.
            rd.pos = 52;
            EXPECT_EQ(rd.str(), name);
            EXPECT_TRUE(rd.ok) << name;
            // The read must be larger than the biggest container, here 307200 + 12 bytes. transact
            // makes a single read for the data, so anything left over would be taken for the
            // response.
            const reply obj = transact(0x1009, {h}, 4u << 20);
            ASSERT_EQ(obj.code, 0x2001) << name;
            ASSERT_GE(obj.data.size(), 12u);
            EXPECT_EQ(rd_le32(obj.data.data()), obj.data.size()) << name;
            EXPECT_EQ(obj.data.size(), size + 12u) << name;
            EXPECT_EQ(format, name.find(".JPG") != std::string::npos ? 0x3801 : 0x3000) << name;
            const std::string got = dir / ("got_" + name), copied = dir / ("card_" + name);
            usbtest::write_file(got, payload(obj));
            // mcopy reads the file from the card image on its own, so the comparison does not rest
            // on the file system code that served the object. The -n option keeps it from asking
            // before it overwrites.
            ASSERT_EQ(sh("mcopy -n -i " + img + " ::" + name + " " + copied), 0) << name;
            EXPECT_EQ(sh("cmp " + got + " " + copied), 0) << name;
        }
        // The two sizes lie either side of a boundary: with the 12-byte header the containers are
        // 10252 and 10253 bytes, that is 12 and 13 bytes beyond 10240.
        EXPECT_EQ(transact(0x1009, {handle_of("F10240.BIN")}, 1u << 20).data.size(), 10252u) << "one transfer";
        EXPECT_EQ(transact(0x1009, {handle_of("F10241.BIN")}, 1u << 20).data.size(), 10253u) << "10240 + 13";
        EXPECT_EQ(transact(0x1009, {99}, 1u << 20).code, 0x2009);
        // The class request for the device status reports the code of the operation that failed
        // last, outside the bulk pipe.
        EXPECT_EQ(device_status(), 0x2009) << "the failed GetObject's code";

        const reply thumb = transact(0x100a, {handle_of("A.JPG")}, 1u << 20);
        ASSERT_EQ(thumb.code, 0x2001);
        usbtest::write_file(dir / "thumb.jpg", payload(thumb));
        ASSERT_EQ(sh("exiftool -b -ThumbnailImage " + (dir / "A.JPG") + " > " + (dir / "want_thumb.jpg")), 0);
        EXPECT_EQ(sh("cmp " + (dir / "thumb.jpg") + " " + (dir / "want_thumb.jpg")), 0);
        EXPECT_EQ(sh("jpeginfo -c " + (dir / "thumb.jpg")), 0);
        EXPECT_EQ(sh("exiftool -validate -warning " + (dir / "thumb.jpg") + " | grep -q 'OK'"), 0);
        EXPECT_EQ(transact(0x100a, {handle_of("B.JPG")}, 1u << 20).code, 0x2010) << "no thumbnail";

        const uint32_t clip = handle_of("CLIP.MP4");
        struct part { uint32_t offset, max; };
        // The four cases are a piece from the middle; 10228 bytes, which with the header make a
        // container of exactly 10240; an unlimited length, cut to 307200 - 300000 = 7200; and an
        // offset equal to the size, which is valid and gives an empty payload.
        for (const part &q : {part{1000, 5000}, part{0, 10228}, part{300000, 0xffffffffu}, part{307200, 10}}) {
            const reply r = transact(0x101b, {clip, q.offset, q.max}, 1u << 20);
            ASSERT_EQ(r.code, 0x2001) << q.offset;
            const std::string cut = dir / "cut.bin", got = dir / "part.bin";
            const uint32_t len = std::min<uint32_t>(q.max, 307200 - q.offset);
            ASSERT_EQ(sh("dd if=" + (dir / "CLIP.MP4") + " of=" + cut + " bs=1 skip=" + std::to_string(q.offset) +
                         " count=" + std::to_string(len)), 0);
            usbtest::write_file(got, payload(r));
            EXPECT_EQ(sh("cmp " + got + " " + cut), 0) << q.offset;
            EXPECT_EQ(r.params, std::vector<uint32_t>{len}) << q.offset;
        }
        // One byte further than the last accepted offset. The refusal arrives in place of the data
        // container, so transact leaves data empty.
        const reply past = transact(0x101b, {clip, 307201, 10}, 1u << 20);
        EXPECT_EQ(past.code, 0x201d) << "an offset beyond the object";
        EXPECT_TRUE(past.data.empty());
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001) << "the next transaction";
    }, 600000);
}

TEST_F(Ptp, SendingDeletingAndTheRefusedOperations) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(20));
    bytes obj(25000);
    // i * 13 alone repeats every 256 bytes. Adding i / 256 makes each block of 256 different, so a
    // piece that is lost, doubled or swapped shows up in the final cmp.
    for (size_t i = 0; i < obj.size(); i++) obj[i] = uint8_t(i * 13 + i / 256);
    usbtest::write_file(dir / "NEW.BIN", obj);
    scenario([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        // An ObjectInfo dataset: 52 fixed bytes with the storage at 0, the format at 4 and the
        // size at 8, then four strings. "NEW.BIN" takes 1 + 2 * 8 = 17 bytes and each empty string
        // one, 72 in total.
        bytes info(52, 0);
        wr_le32(info.data(), 0x00010001);
        wr_le16(info.data() + 4, 0x3000);
        wr_le32(info.data() + 8, uint32_t(obj.size()));
        put_string(info, "NEW.BIN");
        put_string(info, ""), put_string(info, ""), put_string(info, "");
        const reply si = transact(0x100c, {0x00010001, 0}, 0, &info);
        ASSERT_EQ(si.code, 0x2001);
        EXPECT_EQ(si.params.size(), 3u);
        // SendObject relies on the SendObjectInfo before it, which left the path in objs().target.
        // After the data the responder calls ti_end once, which clears the target and scans the
        // root again; that scan gives the new file its handle.
        EXPECT_EQ(transact(0x100d, {}, 0, &obj).code, 0x2001);
        EXPECT_EQ(objs().ends, 1);
        ASSERT_NE(handle_of("NEW.BIN"), 0u);

        objs().read_only = true;
        EXPECT_EQ(transact(0x100c, {0x00010001, 0}, 0, &info).code, 0x200e);
        // The host sends its data before it reads the response, so a refused operation still has
        // to take the whole data phase. Otherwise the rest would be read as the next command.
        EXPECT_EQ(transact(0x100d, {}, 0, &obj).code, 0x200e) << "and the data drained";
        EXPECT_EQ(transact(0x1006, {}).code, 0x2001) << "the next transaction";
        // The card is still read-only, so 0x2008 instead of 0x200e shows that the storage ID is
        // checked before the implementation is asked.
        EXPECT_EQ(transact(0x100c, {0x00020001, 0}, 0, &info).code, 0x2008);
        // With its header the dataset is 12012 bytes. The 0x2007 also comes before the
        // implementation's read-only answer.
        bytes huge(12000, 0);
        EXPECT_EQ(transact(0x100c, {0, 0}, 0, &huge).code, 0x2007) << "a dataset over one piece";
        EXPECT_EQ(transact(0x1006, {}).code, 0x2001) << "the rest was drained";
        objs().read_only = false;

        // For the handle 0xffffffff ti_delete only records the call and reports success; no file
        // is removed, so B.JPG is still there for the next step.
        EXPECT_EQ(transact(0x100b, {0xffffffffu, 0x3801}).code, 0x2001);
        EXPECT_EQ(objs().deleted_format, 0x3801u);
        // The command carries a format, but the implementation receives 0 with a single handle.
        // ti_delete scans again afterwards, so the handles of later files move down by one and
        // have to be looked up anew.
        EXPECT_EQ(transact(0x100b, {handle_of("B.JPG"), 0x3801}).code, 0x2001);
        EXPECT_EQ(objs().deleted_format, 0u) << "the format only with all objects";
        EXPECT_EQ(handle_of("B.JPG"), 0u);
        EXPECT_EQ(transact(0x100b, {0}).code, 0x2009);
        EXPECT_EQ(transact(0x100f, {0x00010001}).code, 0x2005) << "the implementation's answer";
        EXPECT_EQ(transact(0x100f, {0x00020001}).code, 0x2008);
        EXPECT_EQ(transact(0x1014, {0x5001}).code, 0x200a);
        EXPECT_EQ(transact(0x1015, {0x5001}).code, 0x200a);
        // SetDevicePropValue has a data phase from the host, so its two bytes are sent even though
        // the operation is refused.
        bytes v{1, 0};
        EXPECT_EQ(transact(0x1016, {0x5001}, 0, &v).code, 0x200a);
        EXPECT_EQ(transact(0x9801, {0x3801}).code, 0x2005) << "no object properties in this implementation";
        EXPECT_EQ(transact(0x9805, {1, 0, 0, 0, 0}).code, 0x2006) << "neither property nor group";
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001);
    }, 600000);
    // Once the scenario has ended, mtools and fsck.fat judge the image itself, independently of
    // what the responder reported.
    ASSERT_EQ(sh("mtype -i " + img + " ::NEW.BIN > " + (dir / "back.bin")), 0);
    EXPECT_EQ(sh("cmp " + (dir / "back.bin") + " " + (dir / "NEW.BIN")), 0);
    EXPECT_EQ(sh("fsck.fat -n " + img), 0);
}

TEST_F(Ptp, ClassRequests) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(51200));
    scenario([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001);
        // The ID of the transaction that has just finished. The cancel requests below are told
        // apart by whether they name it.
        const uint32_t last = tid;
        // Cancel with 8 data bytes, naming another transaction: served, nothing changes.
        bytes eight = cancel_data(last + 7);
        eight.push_back(0), eight.push_back(0);
        EXPECT_EQ(control(0x21, 0x64, 8, eight).status, 0);
        EXPECT_TRUE(wait_for([&] { return seen("[usb_sic] usb_sic_handle_cancel_request : invalid wLength = 8"); }));
        EXPECT_TRUE(seen("Invalid Cancel Request: code = 0x4001, TID = 0x" ));
        EXPECT_EQ(objs().ends, 0);
        // Two bytes hold the cancellation code but no transaction ID; the request is refused with
        // -32, as are the unsupported requests further down.
        EXPECT_EQ(control(0x21, 0x64, 2, bytes{1, 0x40}).status, -32) << "too short to name a transaction";
        EXPECT_EQ(control(0x21, 0x64, 6, cancel_data(last, 0x4002)).status, 0);
        EXPECT_EQ(objs().ends, 0) << "not a cancellation code";
        // The right code and the current ID reach the implementation even though the transaction
        // is already over: ends goes from 0 to 1.
        EXPECT_EQ(control(0x21, 0x64, 6, cancel_data(last)).status, 0);
        EXPECT_EQ(objs().ends, 1) << "the implementation hears of the cancel";
        // As the still-image class asks of a host after a cancel, it asks for the device status
        // before the next command.
        device_status();
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001) << "the next transaction";
        EXPECT_EQ(control(0xa1, 0x65, 6).status, -32);
        EXPECT_EQ(control(0x21, 0x70, 0).status, -32);
        EXPECT_TRUE(seen("[SIC] unkown class request :0x70"));

        // A Cancel during a 50 MB GetObject: the transfer ends, the responder answers.
        const uint32_t clip = handle_of("CLIP.MP4");
        // The command is sent by hand because transact would go on to read the response. After 1
        // MiB of the 52428800-byte clip the device is still in its data phase, which is when the
        // cancel has to work.
        EXPECT_EQ(bulk_out(container(PTP_CT_COMMAND, 0x1009, ++tid, {clip})).status, 0);
        const usbtest::host_result first = bulk_in(1u << 20);
        EXPECT_EQ(first.in.size(), 1u << 20);
        EXPECT_EQ(control(0x21, 0x64, 6, cancel_data(tid)).status, 0);
        reply cancelled;
        // The next thing on the bulk pipe has to be the response. take_response ignores other
        // containers, so leftover object data would leave the code at 0 and fail the check.
        take_response(cancelled, bulk_in(512).in);
        EXPECT_EQ(cancelled.code, 0x2007);
        EXPECT_EQ(device_status(), 0x2007) << "the cancelled GetObject's code";
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001) << "the next transaction";

        EXPECT_EQ(control(0x21, 0x66, 0).status, 0);
        EXPECT_TRUE(seen("usb_sic_handle_device_reset_request(): end"));
        EXPECT_EQ(ptp_session_id(), 0u);
        // No data phase is expected here: with the session gone the operation is refused at once.
        EXPECT_EQ(transact(0x1004, {}).code, 0x2003) << "the reset closed the session";
    }, 600000);
}

TEST_F(Ptp, ACablePullDuringSendObjectAndANewStart) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(20));
    scenario([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        bytes info(52, 0);
        put_string(info, "PULLED.BIN");
        put_string(info, ""), put_string(info, ""), put_string(info, "");
        ASSERT_EQ(transact(0x100c, {0, 0}, 0, &info).code, 0x2001);
        EXPECT_EQ(bulk_out(container(PTP_CT_COMMAND, 0x100d, ++tid, {})).status, 0);
        bytes part = container(PTP_CT_DATA, 0x100d, tid, {}, bytes(30000, 0x5a));
        // The header declares 200000 bytes but only 30012 are sent, header included, so the
        // responder is still waiting for the rest when the cable goes.
        wr_le32(part.data(), 200000);
        EXPECT_EQ(bulk_out(part, false).status, 0);
        // Gives the responder time to take the bytes that came before the unplug.
        dly_tsk(50);
        soc::udc_host_unplug();
        EXPECT_TRUE(wait_for([&] { return seen("usb_ptp_task(): VBus is off, USB disconnected."); }, 5000));
        EXPECT_TRUE(seen("usb_ptp_task(): end"));
        configured();
        // A session left over from before the pull would make this answer 0x201e, so 0x2001 also
        // shows that the old session is gone.
        EXPECT_EQ(open_session(4).code, 0x2001) << "served again";
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001);
    }, 600000);
    EXPECT_EQ(sh("fsck.fat -n " + img), 0);
    EXPECT_EQ(sh("mtype -i " + img + " ::CLIP.MP4 > " + (dir / "clip_back") + " && cmp " + (dir / "CLIP.MP4") + " " + (dir / "clip_back")), 0)
        << "the other files as they were";
}

TEST_F(Ptp, HostileContainers) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(20));
    scenario([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        struct row {
            const char *what;
            bytes raw;
            uint16_t want;          // 0: dropped, no response
            const char *message;
        };
        // Twelve bytes are sent, but the length field says 8.
        bytes short_len = container(PTP_CT_COMMAND, 0x1006, 50, {});
        wr_le32(short_len.data(), 8);
        // Sixteen bytes are sent under a declared length of 1000. Taken at its word that would be
        // (1000 - 12) / 4 = 247 parameters and a refusal; the expected 0x2001 shows that the
        // received bytes count.
        bytes long_len = container(PTP_CT_COMMAND, 0x1006, 51, {0xffffffffu});
        wr_le32(long_len.data(), 1000);
        // A want of 0 means that no response may be read: the read would wait for its full timeout
        // and fail. The last row sends six parameters, which the responder reports as 5, the most
        // a PTP command can carry.
        const row rows[] = {
            {"a runt", bytes{1, 2, 3, 4, 5, 6, 7, 8}, 0, "container of 8 bytes dropped"},
            {"a declared length below 12", short_len, 0, "not a command (length 8"},
            {"a data container", container(PTP_CT_DATA, 0x1006, 52, {}), 0, "not a command"},
            {"a response container", container(PTP_CT_RESPONSE, 0x2001, 53, {}), 0, "not a command"},
            {"a length above what came", long_len, 0x2001, nullptr},
            {"seven parameters", container(PTP_CT_COMMAND, 0x1006, 54, {1, 2, 3, 4, 5, 6}), 0x2006, "parameter count (5) > 3"},
        };
        for (const row &r : rows) {
            text();
            EXPECT_EQ(bulk_out(r.raw).status, 0) << r.what;
            reply got;
            if (r.want) take_response(got, bulk_in(512).in);
            EXPECT_EQ(got.code, r.want) << r.what;
            if (r.message) {
                EXPECT_TRUE(wait_for([&] { return seen(r.message); })) << r.what;
            }
            // An ordinary transaction after each row shows that the responder has gone back to
            // waiting for commands.
            EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001) << "after " << r.what;
        }
        // A vendor payload far over the text buffer: kept bounded, the rest drained.
        const bytes vendor(20000, 'v');
        EXPECT_EQ(transact(0x9999, {}, 0, &vendor).code, 0x2001);
        EXPECT_EQ(strlen(ptp_vendor_text()), 255u);
        FLGPTN f = 0;
        // pol_flg does not wait, so E_OK means that bit 0 was already set when the vendor
        // operation had been answered.
        EXPECT_EQ(pol_flg(ptp_vendor_flag(), 1, TWF_ORW, &f), E_OK);
        // A handle count whose list would not fit: refused before anything is taken.
        objs().fake_count = 0x40000001;
        EXPECT_EQ(transact(0x1007, {}, 512).code, 0x2002);
        objs().fake_count = -1;
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001);

        // Mutated commands of the operations without a host data phase.
        const uint16_t ops[] = {0x1001, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100a,
                                0x101b, 0x1014, 0x9801, 0x9802, 0x9803, 0x9805, 0x100f, 0x1017};
        // The fixed seed makes each run send the same sequence, so the index in a failure message
        // identifies the command. The low 8 bits are dropped because they repeat after short
        // periods in such a generator.
        uint32_t seed = 0x1234567u;
        auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
        for (int i = 0; i < 300; i++) {
            std::vector<uint32_t> params(rnd() % 6);
            for (auto &p : params) {
                const uint32_t k = rnd() % 4;
                // Mixes arbitrary values with ones that pass the first checks: the wildcard
                // 0xffffffff, small numbers that may be handles, and the valid storage ID.
                p = k == 0 ? rnd() : k == 1 ? 0xffffffffu : k == 2 ? rnd() % 8 : 0x00010001u;
            }
            bytes c = container(PTP_CT_COMMAND, ops[rnd() % 16], 100 + uint32_t(i), params);
            // Three of the five cases damage the container: a wrong length, a wrong type or a
            // truncation, down to zero bytes. The other two leave it intact.
            const uint32_t m = rnd() % 5;
            if (m == 0) wr_le32(c.data(), rnd() % 40);
            if (m == 1) wr_le16(c.data() + 4, uint16_t(rnd() % 6));
            if (m == 2) c.resize(rnd() % c.size());
            // Repeats the rule the rows above established for containers that get no response. It
            // has to agree with the responder: a read for a response that does not come would time
            // out, and a skipped one would put the following reads out of step. The size test
            // comes first so that the header is read only if it is there.
            const bool dropped = c.size() < 12 || rd_le32(c.data()) < 12 || rd_le16(c.data() + 4) != PTP_CT_COMMAND;
            ASSERT_EQ(bulk_out(c).status, 0) << i;
            if (dropped) continue;
            const usbtest::host_result d = bulk_in(1u << 20);
            // The first read returns either data or the response itself. Only after data is there
            // a second container to fetch.
            if (d.in.size() >= 12 && rd_le16(d.in.data() + 4) != PTP_CT_RESPONSE) bulk_in(512);
        }
        // The result is left unchecked because both outcomes serve: the session is opened, or it
        // is refused as already open. The transaction below needs one either way.
        transact(0x1002, {9}, 0, nullptr, 0);
        EXPECT_EQ(transact(0x1004, {}, 512).code, 0x2001) << "served after the fuzz run";
    }, 1200000);
}

// The PC's tool over the board's host socket: what it fetches equals what mtools, exiftool and
// dd take from the card image, what it sends lands on the card.
TEST_F(Ptp, ZqPtpOverTheHostSocket) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(40));
    const std::string sock = dir / "usb.sock", tool = std::string(ZQ_PTP_PATH) + " " + sock + " ";
    bytes obj(15000);
    for (size_t i = 0; i < obj.size(); i++) obj[i] = uint8_t(i * 31 + 7);
    usbtest::write_file(dir / "PC.BIN", obj);
    // Set to 1 by the last statement of the scenario. A failed ASSERT returns from the lambda
    // early and leaves it at 0, which the test body checks afterwards.
    std::atomic<int> step{0};
    std::atomic<bool> tool_done{false};
    std::map<std::string, std::pair<int, std::string>> res;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        ASSERT_NO_FATAL_FAILURE(board_up());
        scan();
        ptp_set_impl(&test_impl());
        sic_class_install();
        ASSERT_EQ(usbtest::usb_cmd(USB_CMD_START_SIC), 0);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        // The handles are looked up before the thread starts and copied into it, so the thread
        // does not touch objs() while the responder's put and rm scan the root again. The copy
        // also outlives the lambda, should that return early.
        const std::map<std::string, uint32_t> handles = {{"A.JPG", handle_of("A.JPG")}, {"CLIP.MP4", handle_of("CLIP.MP4")},
                                                         {"F10241.BIN", handle_of("F10241.BIN")}};
        pc = std::thread([&, handles] {
            auto run = [&](const std::string &key, const std::string &args) { res[key] = testsupport::tool_output(tool + args); };
            run("info", "info");
            run("ls", "ls");
            for (const auto &[name, h] : handles) run("get " + name, "get " + std::to_string(h) + " " + (dir / ("pc_" + name)));
            run("thumb", "thumb " + std::to_string(handles.at("A.JPG")) + " " + (dir / "pc_thumb.jpg"));
            run("partial", "partial " + std::to_string(handles.at("CLIP.MP4")) + " 777 9000 " + (dir / "pc_part.bin"));
            run("put", "put " + (dir / "PC.BIN"));
            // Removal comes last: handles are positions in the list, so those after the removed
            // file would change.
            run("rm", "rm " + std::to_string(handles.at("F10241.BIN")));
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 120000));
        soc::udc_host_unplug();
        step = 1;
    });
    // Runs the simulation in steps of 50 ms and stops once the scenario is done. The limit is a
    // little above the 120000 ms wait inside, so that wait can fail by itself first.
    for (int ms = 0; ms < 125000 && step.load() != 1; ms += 50) run_ms(50);
    // The join comes before any ASSERT can leave the test, since destroying a joinable std::thread
    // terminates the program. It also makes res, which the thread fills without a lock, ready to
    // read.
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    ASSERT_EQ(step.load(), 1);
    for (const auto &[k, r] : res) EXPECT_EQ(r.first, 0) << k << ": " << r.second;
    EXPECT_NE(res["info"].second.find("Zelvarine StillImage 0.1 serial 012345678ABCDEF: 17 operations, 11 events, 4 image formats, 1 storages"),
              std::string::npos) << res["info"].second;
    // The listing was taken before put and rm, so F10241.BIN is still in it.
    for (const char *n : {"A.JPG", "B.JPG", "F10240.BIN", "F10241.BIN", "CLIP.MP4"})
        EXPECT_NE(res["ls"].second.find(n), std::string::npos) << res["ls"].second;
    for (const char *n : {"A.JPG", "CLIP.MP4", "F10241.BIN"})
        EXPECT_EQ(sh("cmp " + (dir / (std::string("pc_") + n)) + " " + (dir / n)), 0) << n;
    ASSERT_EQ(sh("exiftool -b -ThumbnailImage " + (dir / "A.JPG") + " > " + (dir / "want_thumb.jpg")), 0);
    EXPECT_EQ(sh("cmp " + (dir / "pc_thumb.jpg") + " " + (dir / "want_thumb.jpg")), 0);
    ASSERT_EQ(sh("dd if=" + (dir / "CLIP.MP4") + " of=" + (dir / "cut.bin") + " bs=1 skip=777 count=9000"), 0);
    EXPECT_EQ(sh("cmp " + (dir / "pc_part.bin") + " " + (dir / "cut.bin")), 0);
    EXPECT_EQ(sh("mtype -i " + img + " ::PC.BIN > " + (dir / "back.bin") + " && cmp " + (dir / "back.bin") + " " + (dir / "PC.BIN")), 0);
    // mdir fails for a name that does not exist, so a non-zero status is the success here.
    EXPECT_NE(sh("mdir -i " + img + " ::F10241.BIN"), 0) << "removed";
    EXPECT_EQ(sh("fsck.fat -n " + img), 0);
}

TEST_F(Ptp, WithoutAnImplementationTheResponderEndsAtOnce) {
    make_card(4096);
    scenario([&] {
        // ptp_up still waits for the control task to start, so the message below comes from a
        // responder that ran and found no implementation, not from one that was not started.
        ptp_up(false);
        EXPECT_TRUE(wait_for([&] { return seen("[PTP] g_ptp_impl is NULL"); }));
    });
}

}  // namespace
}  // namespace ptptest
