// The video class's descriptor blocks: the patch pass's lengths and its refusals, the frame
// tables of the bulk configuration, and every variant enumerated at both speeds as tshark
// reads the capture.
#include <cstdlib>

#include "testsupport/temp_dir.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb_fixture.h"
#include "zq4/byteorder.h"

namespace usbtest {
namespace {

// The descriptors of a configuration: (offset, length, type, subtype).
struct piece {
    // The offset counts from the start of the configuration block, so c.data + off is the
    // descriptor's own length byte.
    uint32_t off;
    uint8_t len, type, subtype;
};
// Walks the block by each descriptor's own length byte. The third byte is stored as subtype even
// where a standard descriptor keeps another field there, such as the address in an endpoint, so a
// subtype means something only together with type 0x24.
std::vector<piece> pieces(const usbkit_desc &c) {
    std::vector<piece> v;
    // The bound keeps the three bytes read below inside the block, and a zero length ends the
    // walk, which would otherwise stay at the same offset for good.
    for (uint32_t off = 0; off + 2 < c.length && c.data[off]; off += c.data[off])
        v.push_back({off, c.data[off], c.data[off + 1], c.data[off + 2]});
    return v;
}
// Gives the first match as a pointer into the block itself, or null. Type 0x24 with subtype 1 is a
// header in several interfaces, so len tells them apart: 13 bytes for video control, 14 for
// streaming input, 9 for audio control. A len of 0 accepts any length.
const uint8_t *find(const usbkit_desc &c, uint8_t type, uint8_t subtype, uint8_t len = 0) {
    for (const piece &p : pieces(c))
        if (p.type == type && p.subtype == subtype && (!len || p.len == len)) return c.data + p.off;
    return nullptr;
}
uint32_t count(const usbkit_desc &c, uint8_t type, uint8_t subtype) {
    uint32_t n = 0;
    for (const piece &p : pieces(c)) n += p.type == type && p.subtype == subtype;
    return n;
}

class UvcDesc : public Usb {
protected:
    testsupport::temp_dir dir{"uvc_desc_"};
    void TearDown() override {
        // Installed frame tables outlive the test that set them. Without this reset a later test
        // would build from them and miss the "use default" messages.
        uvc_10_set_mjpeg_frame_desc(nullptr, nullptr);
        Usb::TearDown();
    }
};

// Checks that the length fields agree with the bytes really present, for the isochronous, bulk and
// audio sets in turn.
TEST_F(UvcDesc, PatchPassGivesTheLengthsOfEveryStreamingVariant) {
    start([&] {
        usb_desc_select_uvc_iso();
        const usb_desc_block *iso = uvc_desc_block(UVC_VARIANT_UVC_ISO);
        const usbkit_desc hs = iso->table[USBKIT_DESC_CONFIG_HS], fs = iso->table[USBKIT_DESC_CONFIG_FS];
        ASSERT_EQ(hs.length, 316u);
        ASSERT_EQ(fs.length, 316u);
        EXPECT_EQ(rd_le16(hs.data + 2), 316u);
        // The video control header keeps its total at offset 5, after bcdUVC at offset 3, while
        // the streaming input header read next keeps it at offset 4.
        EXPECT_EQ(rd_le16(find(hs, 0x24, 1, 13) + 5), 78u);
        EXPECT_EQ(rd_le16(find(hs, 0x24, 1, 14) + 4), 175u);
        EXPECT_EQ(rd_le16(find(hs, 0x24, 1, 13) + 3), 0x0100u);
        const uint8_t *it = find(hs, 0x24, 2);
        ASSERT_NE(it, nullptr);
        // bmControls is three bytes, low byte first, from offset 15; 0x0a sets bits 1 and 3.
        EXPECT_EQ(it[15] | it[16] << 8 | it[17] << 16, 0x00000a);
        // The two speeds differ in bMaxPower only.
        for (uint32_t i = 0; i < 316; i++)
            if (i != 8) {
                ASSERT_EQ(hs.data[i], fs.data[i]) << "offset " << i;
            }
        EXPECT_EQ(count(hs, 0x24, 7), 3u);

        uint32_t hs_len = 0, fs_len = 0;
        // Built before the table entries are copied below: a usbkit_desc copy holds its length by
        // value and would not follow a later build.
        ASSERT_EQ(uvc_bulk_desc_build(&hs_len, &fs_len), 0);
        const usb_desc_block *bulk = uvc_desc_block(UVC_VARIANT_UVC_BULK);
        const usbkit_desc bhs = bulk->table[USBKIT_DESC_CONFIG_HS], bfs = bulk->table[USBKIT_DESC_CONFIG_FS];
        EXPECT_EQ(bhs.length, hs_len);
        EXPECT_EQ(bfs.length, fs_len);
        EXPECT_EQ(rd_le16(bhs.data + 2), hs_len);
        // The streaming total is the 14-byte input header, the 11-byte format and 50 bytes a
        // frame: 14 + 11 + 4 * 50 = 225 at high speed, and 14 + 11 + 3 * 50 = 175 at full speed.
        EXPECT_EQ(rd_le16(find(bhs, 0x24, 1, 14) + 4), 225u);
        EXPECT_EQ(rd_le16(find(bfs, 0x24, 1, 14) + 4), 175u);
        EXPECT_EQ(rd_le16(find(bfs, 0x24, 1, 13) + 5), 78u);
        EXPECT_EQ(count(bhs, 0x24, 7), 4u);
        EXPECT_EQ(count(bfs, 0x24, 7), 3u);
        // The format's own frame count has to match the frame descriptors counted above, since a
        // host relies on it to know how many follow.
        EXPECT_EQ(find(bhs, 0x24, 6, 11)[4], 4u) << "bNumFrameDescriptors";
        EXPECT_EQ(find(bfs, 0x24, 6, 11)[4], 3u);
        // Each ends with the bulk IN endpoint of its speed.
        EXPECT_EQ(bhs.data[bhs.length - 7 + 2], 0x81);
        // The endpoint descriptor is the last 7 bytes, so length - 3 is its offset 4, the maximum
        // packet size.
        EXPECT_EQ(rd_le16(bhs.data + bhs.length - 3), 512u);
        EXPECT_EQ(rd_le16(bfs.data + bfs.length - 3), 64u);
        const std::string t = text();
        for (const char *m : {"uvc_10_get_mjpeg_frame_desc_hs(): HS mjpeg frame descriptor is NULL, use default",
                              "uvc_10_get_mjpeg_frame_desc_fs(): FS mjpeg frame descriptor is NULL, use default"}) {
            const size_t at = t.find(m);
            ASSERT_NE(at, std::string::npos) << t;
            // Finds the start of the message's line: one past the newline before it, or 0 when it
            // is on the first line. The 7 bytes compared there are the whole colour sequence.
            const size_t line = t.rfind('\n', at) == std::string::npos ? 0 : t.rfind('\n', at) + 1;
            EXPECT_EQ(t.compare(line, 7, "\x1b[0;32m"), 0) << "in green: " << t.substr(line, at - line);
        }
        EXPECT_NE(t.find("[uvc] patch Input Terminal's bmControls field to 0xA"), std::string::npos) << t;

        ASSERT_EQ(uac_desc_patch(), 0);
        const usb_desc_block *uac = uvc_desc_block(UVC_VARIANT_UAC);
        for (uint32_t e : {USBKIT_DESC_CONFIG_HS, USBKIT_DESC_CONFIG_FS}) {
            const usbkit_desc c = uac->table[e];
            EXPECT_EQ(c.length, 116u);
            EXPECT_EQ(rd_le16(c.data + 2), 116u);
            EXPECT_EQ(rd_le16(find(c, 0x24, 1, 9) + 5), 38u);
        }
    });
    run_ms(1000);
}

TEST_F(UvcDesc, InstalledFrameTablesReplaceTheBuiltInOnes) {
    start([&] {
        uint8_t *one = uvc_10_one_frame_desc();
        EXPECT_EQ(uvc_frame_desc_count(one), 1u);
        // A frame descriptor holds its width at offset 5 and its height at offset 7, both
        // little-endian.
        EXPECT_EQ(rd_le16(one + 5), 848u);
        EXPECT_EQ(rd_le16(one + 7), 480u);
        uvc_10_set_mjpeg_frame_desc(one, one);
        // Drops what has been printed so far, so that the search after the build sees the build's
        // own output.
        text();
        uint32_t hs_len = 0, fs_len = 0;
        ASSERT_EQ(uvc_bulk_desc_build(&hs_len, &fs_len), 0);
        EXPECT_EQ(text().find("use default"), std::string::npos);
        const usb_desc_block *bulk = uvc_desc_block(UVC_VARIANT_UVC_BULK);
        const usbkit_desc bhs = bulk->table[USBKIT_DESC_CONFIG_HS];
        EXPECT_EQ(count(bhs, 0x24, 7), 1u);
        // One frame leaves 14 + 11 + 50 = 75 bytes.
        EXPECT_EQ(rd_le16(find(bhs, 0x24, 1, 14) + 4), 75u);
        // The same table serves both speeds here, so the totals agree; the built-in tables differ
        // by one frame.
        EXPECT_EQ(hs_len, fs_len);
        EXPECT_EQ(uvc_frame_desc_find(one, 1), one);
        // Frames are looked up by an index that starts at 1, and an index the table lacks gives
        // null.
        EXPECT_EQ(uvc_frame_desc_find(one, 2), nullptr);
    });
    run_ms(1000);
}

// The webcam's frame follows the current video mode the application's source gives, in the
// one-frame table and in the bulk configuration a host reads; without a source, or with none
// current, the frame keeps its size.
struct mode_now {
    // The source callback takes no context argument, so the test passes it the answer through this
    // global.
    int result;
    uint32_t id, format;
} mode;
// Fills both outputs even when the result is a failure, which lets the test show that the values
// of a failed call are not used.
int mode_source(uint32_t *id, uint32_t *format) {
    *id = mode.id, *format = mode.format;
    return mode.result;
}

TEST_F(UvcDesc, TheWebcamFrameTakesTheSizeOfTheCurrentVideoMode) {
    struct size_case {
        uint32_t id, format;
        uint16_t w, h;
    };
    // The size depends on both values: 0x403 gives 640 by 480 with format 1 but 432 by 320 with
    // format 2. The last case has to stay 848 wide, because the failing call after the loop
    // expects that width to be kept.
    const size_case cases[] = {
        {0x403, 1, 640, 480}, {0x1009, 1, 848, 480}, {0x403, 2, 432, 320}, {0x1009, 0, 576, 320}, {0x302, 1, 848, 480},
    };
    start([&] {
        uint8_t *one = uvc_10_one_frame_desc();
        uvc_10_set_mjpeg_frame_desc(one, one);
        usb_desc_select_uvc_bulk();
        usb_set_video_mode_source(nullptr);
        EXPECT_EQ(usb_uvc_frame_size_setup(), -1);
        EXPECT_NE(text().find("no video mode source registered"), std::string::npos);
        usb_set_video_mode_source(mode_source);
        for (const size_case &c : cases) {
            SCOPED_TRACE(testing::Message() << std::hex << c.id << " format " << c.format);
            mode = {0, c.id, c.format};
            ASSERT_EQ(usb_uvc_frame_size_setup(), 0);
            EXPECT_EQ(rd_le16(one + 5), c.w);
            EXPECT_EQ(rd_le16(one + 7), c.h);
            const usb_desc_block *bulk = uvc_desc_block(UVC_VARIANT_UVC_BULK);
            for (uint32_t e : {USBKIT_DESC_CONFIG_HS, USBKIT_DESC_CONFIG_FS}) {
                // The new size must show up in the configuration a host reads as well as in the
                // frame table.
                const uint8_t *frame = find(bulk->table[e], 0x24, 7);
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(rd_le16(frame + 5), c.w);
                EXPECT_EQ(rd_le16(frame + 7), c.h);
            }
        }
        // This mode would mean 640 by 480 if the source had succeeded, so a width of 848 proves
        // the failure left the frame untouched.
        mode = {-1, 0x403, 1};
        EXPECT_EQ(usb_uvc_frame_size_setup(), -1);
        EXPECT_EQ(rd_le16(one + 5), 848u) << "kept";
        usb_set_video_mode_source(nullptr);
        // The built-in table back as the other tests know it.
        mode = {0, 0x1009, 1};
        // The one-frame table is shared between tests and TearDown does not restore its size,
        // while InstalledFrameTablesReplaceTheBuiltInOnes expects 848 by 480.
        usb_set_video_mode_source(mode_source);
        usb_uvc_frame_size_setup();
        usb_set_video_mode_source(nullptr);
    });
    run_ms(1000);
}

TEST_F(UvcDesc, ZeroLengthOrMismatchedDescriptorsLeaveTheLengthsAlone) {
    start([&] {
        struct bad_case {
            const char *what;
            std::vector<uint8_t> lengths;   // of the descriptors after the 9-byte configuration
            uint32_t real_len;
            const char *message;
        };
        // Offsets start after the 9-byte configuration. 9 + 13 + 18 = 40 is where the zero length
        // lies; 9 + 13 + 18 + 20 = 60 overshoots 50; 9 + 13 + 9 = 31 does not meet 30.
        const bad_case cases[] = {
            {"zero length at 40", {13, 18, 0, 9}, 49, "[Error]     @ position 40."},
            {"runs past the real length", {13, 18, 20}, 50, "[Error]    real size is 50, but calculated size is 60."},
            {"ends short of the real length", {13, 9}, 30, "[Error]    real size is 30, but calculated size is 31."},
        };
        for (const bad_case &c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<uint8_t> cfg(128, 0xee);
            // The total starts as 0x1234, and the header's below as 0x7856. Neither matches a real
            // length, so a patch written before the refusal would show in the comparison.
            cfg[0] = 9, cfg[1] = 2, cfg[2] = 0x34, cfg[3] = 0x12;
            uint32_t off = 9;
            for (uint8_t len : c.lengths) {
                cfg[off] = len;
                if (len == 13) cfg[off + 1] = 0x24, cfg[off + 2] = 1, cfg[off + 5] = 0x56, cfg[off + 6] = 0x78;
                // The zero has already been stored at this offset, and the descriptors after it
                // are never laid out.
                if (!len) break;
                off += len;
            }
            const std::vector<uint8_t> before = cfg;
            text();
            EXPECT_EQ(uvc_desc_patch(cfg.data(), c.real_len), -1);
            // Compares the whole buffer, so a write past real_len is caught too.
            EXPECT_EQ(cfg, before);
            EXPECT_NE(text().find(c.message), std::string::npos) << out;
        }
    });
    run_ms(1000);
}

struct variant_case {
    const char *name;
    void (*select)(void);
    uint32_t variant;
    uint16_t product;
    const char *product_name;
    // A set with serial false has no serial number string, and the host's request for it is
    // expected to stall once.
    bool video, audio, serial;
    std::vector<const char *> lines;   // in tshark's reading at high and at full speed
    std::vector<const char *> lines_fs;
};

TEST_F(UvcDesc, EveryVariantEnumeratesAtBothSpeedsAsTsharkReadsIt) {
    // A missing tshark fails the test instead of skipping it.
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing (tools/setup.sh installs it)";
    // The bulk set's totals differ between the speeds by one 50-byte frame: 357 against 307 for
    // the configuration, 225 against 175 for the streaming part.
    const variant_case cases[] = {
        {"ip_camera", usb_desc_select_ip_camera, UVC_VARIANT_IP_CAMERA, 0x0001, "IP Camera", false, false, true,
         {"wTotalLength: 46"}, {"wTotalLength: 46"}},
        {"pc_camera", usb_desc_select_pc_camera, UVC_VARIANT_PC_CAMERA, 0x0003, "PC Camera", false, false, false, {}, {}},
        {"webcam", usb_desc_select_webcam, UVC_VARIANT_WEBCAM, 0x0008, "WebCam", false, false, true,
         {"wTotalLength: 41"}, {"wTotalLength: 41"}},
        {"uvc_iso", usb_desc_select_uvc_iso, UVC_VARIANT_UVC_ISO, 0x0011, "UVC 1.0 Device", true, false, true,
         {"wTotalLength: 316", "wTotalLength: 78", "wTotalLength: 175"}, {"wTotalLength: 316"}},
        {"uvc_bulk", usb_desc_select_uvc_bulk, UVC_VARIANT_UVC_BULK, 0x005a, "UVC 1.0 Device", true, false, true,
         {"wTotalLength: 357", "wTotalLength: 225"}, {"wTotalLength: 307", "wTotalLength: 175", "wMaxPacketSize: 64"}},
        {"uac", usb_desc_select_uac, UVC_VARIANT_UAC, 0x0014, "UAC 1.0 Device", false, true, true,
         {"wTotalLength: 116", "Total length: 38"}, {"wTotalLength: 116", "Total length: 38"}},
    };
    for (const variant_case &v : cases) {
        for (soc::usb_speed speed : {soc::usb_speed::high, soc::usb_speed::full}) {
            const bool high = speed == soc::usb_speed::high;
            SCOPED_TRACE(std::string(v.name) + (high ? " high speed" : " full speed"));
            const std::string pcap = dir / (std::string(v.name) + (high ? "_hs.pcap" : "_fs.pcap"));
            // Declared outside the body because the body takes it by reference; it has to live
            // until run_ms returns.
            usbkit_class cls{};
            start([&] {
                v.select();
                usb_desc_block *b = uvc_desc_current_block();
                // The selection must make current the very block that the variant's number looks
                // up.
                ASSERT_EQ(b, uvc_desc_block(v.variant));
                ASSERT_EQ(usb_desc_apply(USB_CLASS_VIDEO, b), 0);
                cls.name = v.name;
                cls.desc = b->table;
                bring_up(&cls);
                // The capture opens before the plug, so that the enumeration itself is recorded.
                ASSERT_TRUE(soc::udc_host_capture(pcap));
                soc::udc_host_plug(speed);
                ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
                ask_every_descriptor(3);
                // As a PC's driver does: the whole configuration once its total length is known.
                soc::udc_host_control(0x80, 6, 0x0200, 0, 1024);
                // Descriptor type 7 is the configuration for the other speed. The 1024 bytes asked
                // for exceed the longest set, 357 bytes.
                soc::udc_host_control(0x80, 6, 0x0700, 0, 1024);
                ASSERT_TRUE(host_idle());
                // Closed before tshark reads the file after the run.
                soc::udc_host_capture_close();
                // Only the serial number a set leaves out is refused.
                int stalled = 0;
                for (const soc::usb_transfer &t : soc::udc_host_done()) {
                    // -32 is the status of a stalled request; any other failure is an error here.
                    if (t.status == -32) stalled++;
                    else EXPECT_EQ(t.status, 0);
                }
                EXPECT_EQ(stalled, v.serial ? 0 : 1);
                unplug_and_unregister();
            });
            run_ms(5000);
            const std::string all = tshark_clean_reading(dir.path(), pcap);
            char id[32];
            std::snprintf(id, sizeof id, "idProduct: Unknown (0x%04x)", v.product);
            EXPECT_NE(all.find(id), std::string::npos) << all.substr(0, 4000);
            EXPECT_NE(all.find(v.product_name), std::string::npos);
            if (v.video) {
                EXPECT_NE(all.find("bcdUVC: 0x0100"), std::string::npos) << all;
                EXPECT_NE(all.find("e307e649-4618-a3ff-82fc-2d8b5f216773"), std::string::npos) << all;
            }
            for (const char *line : high ? v.lines : v.lines_fs) EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
            // Gives the next round a fresh board. The pair ends with SetUp because the framework
            // calls TearDown once more after the last round. The directory is a member and stays,
            // so the captures need a name for each variant and speed.
            TearDown();
            SetUp();
        }
    }
}

}  // namespace
}  // namespace usbtest
