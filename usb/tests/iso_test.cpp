// Isochronous mode: the SOF synchronisation search (on a sound PHY and on one whose frame
// number carries at a fixed micro-frame), its bounded wait, and isochronous IN with one packet
// per micro-frame at the frame numbers the driver put in the descriptors, as tshark reads them.
#include <cstdlib>

#include "testsupport/temp_dir.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

desc_block &iso_desc() {
    static desc_block d(0xff, 0, 0, {{0x83, 0x05, 64, 64, 1}, {0x03, 0x05, 64, 64, 1}});
    return d;
}
alignas(32) uint8_t iso_buf[16 * 64];

class Iso : public Usb {
protected:
    testsupport::temp_dir dir{"usb_iso_"};
    usbkit_class cls = make_class("iso", iso_desc());
    void TearDown() override {
        udc_set_class_mode(0);
        soc::udc_fault_sof_carry(8);
        Usb::TearDown();
    }
    void up() {
        bring_up(&cls, [] { udc_set_class_mode(UDC_MODE_ISO); });
        configured();
    }
};

TEST_F(Iso, SynchronisationFindsTheCarryMicroFrame) {
    for (unsigned carry : {0u, 3u}) {
        SCOPED_TRACE(carry);
        start([&] {
            soc::udc_fault_sof_carry(carry);
            up();
            dly_tsk(5);
            EXPECT_NE(text().find("sync, carry = " + std::to_string(carry)), std::string::npos);
            udc_iso_start();
            // A sound PHY releases the waiters after the alarm; a PHY that keeps carrying at 3 is
            // pulled again and again, and the wait gives up on its bound.
            const uint32_t t0 = coretest::now_ms();
            const int r = udc_iso_wait_sync();
            if (carry == 0) {
                EXPECT_EQ(r, 0);
                EXPECT_LT(coretest::now_ms() - t0, 400u);
                EXPECT_EQ(udc_iso_wait_sync(), 0) << "later waiters pass at once";
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_NE(text().find("[usb] iso sync: the bus did not synchronise"), std::string::npos);
            }
        });
        run_ms(10000);
        TearDown();
        SetUp();
    }
}

TEST_F(Iso, OnePacketPerMicroFrameAtTheDescriptorsFrames) {
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing";
    const std::string pcap = dir / "iso.pcap";
    start([&] {
        up();
        ASSERT_TRUE(soc::udc_host_capture(pcap));
        for (uint32_t i = 0; i < sizeof iso_buf; i++) iso_buf[i] = uint8_t(i / 64 + 1);
        soc::usb_transfer got;
        soc::udc_host_iso_in(0x83, 16, 64, [&](const soc::usb_transfer &t) { got = t; });
        uint8_t st = 0;
        uint32_t actual = 0;
        usbkit_xfer x{USBKIT_CH_BULK_IN, iso_buf, sizeof iso_buf, {0, 0}, &st, &actual, USBKIT_XF_TIMEOUT, 100};
        const uint32_t now = udc_get_frame_number();
        ASSERT_EQ(USBSendWait(&x), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        ASSERT_TRUE(host_idle());
        soc::udc_host_capture_close();
        ASSERT_EQ(got.iso_frames.size(), 16u);
        EXPECT_EQ(got.in, bytes(iso_buf, iso_buf + sizeof iso_buf));
        // The first packet three micro-frames after the transfer was built, then one per
        // micro-frame.
        EXPECT_EQ(got.iso_frames[0], (now + 3) & 0x3fff);
        for (size_t i = 1; i < got.iso_frames.size(); i++) {
            EXPECT_EQ(got.iso_frames[i], (got.iso_frames[i - 1] + 1) & 0x3fff);
            EXPECT_EQ(got.iso_lengths[i], 64u);
        }
    });
    run_ms(5000);
    const std::string v = tshark(dir.path(), pcap, "-V");
    EXPECT_EQ(v.find("Malformed"), std::string::npos) << v;
    EXPECT_EQ(tshark(dir.path(), pcap, "-Y \"usb.transfer_type == 0 && usb.urb_type == 'C'\" -T fields -e usb.iso.numdesc"), "16,16\n");
}

TEST_F(Iso, OutPacketsLandInTheArmedBufferAndOthersAreLost) {
    start([&] {
        up();
        static uint8_t st = 0;
        static uint32_t got = 0;
        static bool done = false;
        done = false;
        spawn(6, [] {
            usbkit_xfer x{USBKIT_CH_ISO_OUT, iso_buf, 64, {0, 0}, &st, &got, USBKIT_XF_TIMEOUT, 50};
            USBRecvWait(&x);
            done = true;
        });
        dly_tsk(1);
        bytes data(3 * 64);
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
        soc::usb_transfer sent;
        soc::udc_host_iso_out(0x03, data, 64, [&](const soc::usb_transfer &t) { sent = t; });
        ASSERT_TRUE(wait_for([] { return done; }));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(st, USBKIT_ST_DONE);
        EXPECT_EQ(got, 64u);
        EXPECT_EQ(bytes(iso_buf, iso_buf + 64), bytes(data.begin(), data.begin() + 64));
        // One buffer was armed: the first packet landed, the two after it were lost.
        EXPECT_EQ(sent.iso_frames.size(), 1u);
    });
    run_ms(5000);
}

}  // namespace
}  // namespace usbtest
