// The still-image class and its PTP responder over a FAT card image (mkfs.fat, mcopy; JPEGs by
// cjpeg with thumbnails by exiftool), the PC's side a PTP initiator on the scripted host. What
// comes out is judged by cmp, exiftool, jpeginfo, dd and fsck.fat.
#include "ptp_fixture.h"

namespace ptptest {
namespace {

using usbtest::sh;

TEST_F(Ptp, DeviceInfoAndStorageWithTheDefaults) {
    make_card(4096);
    scenario([&] {
        ptp_up();
        const reply d = transact(0x1001, {}, 4096, nullptr, 1);
        ASSERT_EQ(d.code, 0x2001) << d.data_status << " " << d.data.size();
        ASSERT_GE(d.data.size(), 12u);
        EXPECT_EQ(rd_le32(d.data.data()), d.data.size());
        EXPECT_EQ(rd_le16(d.data.data() + 4), 2);
        EXPECT_EQ(rd_le16(d.data.data() + 6), 0x1001);
        const bytes p = payload(d);
        reader rd{p, 0};
        EXPECT_EQ(rd.u16(), 100);
        EXPECT_EQ(rd.u32(), 0u);
        EXPECT_EQ(rd.u16(), 0);
        uint32_t n = 9;
        EXPECT_EQ(rd.str(&n), "");
        EXPECT_EQ(n, 0u);
        EXPECT_EQ(rd.u16(), 0);
        const auto ops = rd.list(), events = rd.list(), props = rd.list(), capture = rd.list(), image = rd.list();
        EXPECT_EQ(ops.size(), 17u);
        EXPECT_EQ(events.size(), 11u);
        EXPECT_TRUE(props.empty());
        EXPECT_TRUE(capture.empty());
        EXPECT_EQ(image, (std::vector<uint16_t>{0x3001, 0x3002, 0x3006, 0x3801}));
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
    });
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

TEST_F(Ptp, WithoutAnImplementationTheResponderEndsAtOnce) {
    make_card(4096);
    scenario([&] {
        ptp_up(false);
        EXPECT_TRUE(wait_for([&] { return seen("[PTP] g_ptp_impl is NULL"); }));
    });
}

}  // namespace
}  // namespace ptptest
