// The video class's control pipe with a scripted host: requests routed to their units, the
// data stage and its refusals, replies sized by wLength, set interface and clear feature, and a
// class start that creates nothing twice.
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

// Sends control requests from a scripted host to the video class and checks status, reply, printed
// messages, parameters and raised events. up() selects a descriptor variant, starts the class and
// puts test_unit() on two units, which records here what reaches it; tests of the real controls
// swap that handler afterwards. ask() performs one request and waits for its end, and later
// fixtures play whole tables of such requests in order, each relying on the state left by the one
// before. Records, events, handlers and parameters are global and need resetting between tests.
struct seen {
    uint8_t request;
    uint16_t length;
    bytes data;
};
// A function-local static, so the list exists whenever the handler first runs; SetUp() empties it.
std::vector<seen> &reached() {
    static std::vector<seen> v;
    return v;
}

// A unit of the test: every GET answers a four-byte value, every SET a status packet.
void test_unit(const uint8_t setup[8], uint8_t *data) {
    // wLength is little-endian in bytes 6 and 7 of the setup packet.
    const uint16_t len = uint16_t(setup[6] | setup[7] << 8);
    // Bit 7 of the request type means device to host. Such a request has no incoming data, so the
    // range is empty and data is not read.
    reached().push_back({setup[1], len, bytes(data, data + ((setup[0] & 0x80) ? 0 : len))});
    if (setup[0] & 0x80) {
        uint8_t *r = uavc_response_buffer();
        r[0] = 0x11, r[1] = 0x22, r[2] = 0x33, r[3] = 0x44;
        // The value already sits in the response buffer, so no data pointer is passed;
        // uavc_reply() gets the device's 4 bytes and fits them to wLength.
        uavc_reply(setup, nullptr, 4, nullptr);
    } else {
        uavc_ep0_send(nullptr, 0, nullptr);
    }
}

class UavcCtrl : public Usb {
protected:
    void SetUp() override {
        Usb::SetUp();
        reached().clear();
        events().clear();
    }
    void TearDown() override {
        // Takes the tests' handlers off every unit before the base class tears down, so that none
        // stays for the next test.
        for (uint32_t u = 0; u < UAVC_UNITS; u++) uavc_unit_set_handler(u, nullptr);
        Usb::TearDown();
    }
    // The video class over the variant `select` chooses, configured by the host.
    void up(void (*select)(void)) {
        // The variant has to be chosen before the class is initialised, as the descriptors depend
        // on it.
        select();
        bring_up_by(uavc_class_init);
        ASSERT_EQ(usb_event_register(listener), 0);
        // Set after the class has come up, so a test that wants the real handler must install it
        // after calling up().
        uavc_unit_set_handler(UAVC_UNIT_UAVC_XU, test_unit);
        uavc_unit_set_handler(UAVC_UNIT_OC, test_unit);
        configured();
        // Units are started as a result of the configuration, so the feature unit is waited for
        // before any request goes out.
        ASSERT_TRUE(wait_for([] { return uavc_unit_running(UAVC_UNIT_FU) != 0; }));
        dly_tsk(5);
    }
    static host_result ask(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t len, bytes out = {}) {
        host_result r;
        soc::udc_host_control(type, req, value, index, len, out, keep(&r));
        // Status 1 means no answer yet. A finished request leaves 0 or, for a stall, -32.
        wait_for([&] { return r.status != 1; }, 6000);
        return r;
    }
};

TEST_F(UavcCtrl, RequestsReachTheirUnitOrEndWithAStatusOrAStall) {
    start([&] {
        up(usb_desc_select_uvc_iso);
        struct request_case {
            const char *what;
            uint8_t type, request;
            uint16_t value, index, length;
            bytes out;
            int status;
            // A running total: a refused request repeats the number of the line above it.
            size_t reached;      // requests the units saw after this one
            bytes answer;
            const char *message;
        };
        // The high byte of wIndex is the unit and the low byte the interface, so 0xf000 is unit
        // 0xf0 and 0x0001 is interface 1. The high byte of wValue is the selector, 0x29 for
        // 0x2900.
        const request_case cases[] = {
            {"vendor OUT to the device: a status packet", 0x40, 0x01, 0, 0, 0, {}, 0, 0, {}, nullptr},
            {"class OUT with a short data stage", 0x21, 0x01, 0x0100, 0x0001, 4, {1, 2}, 0, 0, {}, nullptr},
            {"class OUT to the streaming interface", 0x21, 0x01, 0x0100, 0x0001, 4, {1, 2, 3, 4}, 0, 1, {}, nullptr},
            {"GET_CUR of four bytes", 0xa1, 0x81, 0x0100, 0x0001, 4, {}, 0, 2, {0x11, 0x22, 0x33, 0x44}, nullptr},
            {"GET_CUR with wLength 0 on the UAVC unit", 0xa1, 0x81, 0x2900, 0xf000, 0, {}, 0, 3, {},
             "USB host expects no data in."},
            {"GET_CUR shorter than the value", 0xa1, 0x81, 0x2900, 0xf000, 2, {}, 0, 4, {0x11, 0x22},
             "[Warning] USB host expects data(2) less than device(4)."},
            {"GET_CUR of 65 bytes: the buffer at most", 0xa1, 0x81, 0x2900, 0xf000, 65, {}, 0, 5, {},
             "[Warning] USB host expects data(65) more than device(4)."},
            {"a unit whose controls are not built", 0xa1, 0x81, 0x0200, 0x0a00, 2, {}, -32, 5, {}, "stalled"},
            {"a data stage above 2048 bytes", 0x21, 0x01, 0x0100, 0x0001, 2049, bytes(2049, 7), -32, 5, {},
             "[UAVC] data stage of 2049 bytes is more than 2048: request stalled"},
            {"the next request is served", 0xa1, 0x81, 0x0100, 0x0001, 4, {}, 0, 6, {0x11, 0x22, 0x33, 0x44}, nullptr},
        };
        // With no handler of the test on this unit, the case addressing 0x0a00 is expected to
        // stall.
        uavc_unit_set_handler(UAVC_UNIT_UVC_XU, nullptr);
        for (const request_case &c : cases) {
            SCOPED_TRACE(c.what);
            // Takes up what was printed so far, so a message found after the request belongs to
            // this case.
            text();
            const host_result r = ask(c.type, c.request, c.value, c.index, c.length, c.out);
            EXPECT_EQ(r.status, c.status);
            // Gives the device's tasks time to finish with the request before its traces are
            // counted.
            dly_tsk(5);
            EXPECT_EQ(reached().size(), c.reached);
            // The value has 4 bytes but the host asked for 65: the reply is the full buffer of 64,
            // the value followed by 60 zeros.
            if (c.length == 65) {
                ASSERT_EQ(r.in.size(), 64u);
                EXPECT_EQ(bytes(r.in.begin(), r.in.begin() + 4), (bytes{0x11, 0x22, 0x33, 0x44}));
                EXPECT_EQ(bytes(r.in.begin() + 4, r.in.end()), bytes(60, 0));
            } else if (c.status == 0) {
                EXPECT_EQ(r.in, c.answer);
            }
            if (c.message) {
                EXPECT_NE(text().find(c.message), std::string::npos) << out;
            }
        }
        // The first entry comes from the third case: the vendor request and the one with 2 of its
        // 4 bytes never got to a unit.
        EXPECT_EQ(reached()[0].data, (bytes{1, 2, 3, 4}));
        // Read after a request that succeeded, so the code of the earlier refusal is expected to
        // stay until the next one.
        EXPECT_EQ(uavc_request_error_code(), UVC_ERR_INVALID_CONTROL);
    });
    run_ms(20000);
}

TEST_F(UavcCtrl, SetInterfaceStartsAndStopsTheStreamOfItsVariant) {
    start([&] {
        up(usb_desc_select_uac);
        // Starts from 0, so that the wait below sees the request's effect and not a value left
        // over.
        uavc_param_set_stream_mode(0);
        // Request 11 is SET_INTERFACE: wValue is the alternate setting and wIndex the interface.
        // Alternate 1 starts the stream and alternate 0 stops it.
        soc::udc_host_control(0x01, 11, 1, 1, 0);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([] { return uavc_param_get_stream_mode() == UAVC_STREAM_UAC; }));
        // Bit 0 of the audio flags is clear while the stream runs and set once it has stopped.
        EXPECT_EQ(uavc_param_get_audio_flags() & 1u, 0u);
        soc::udc_host_control(0x01, 11, 0, 1, 0);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([] { return uavc_param_get_stream_mode() == 0; }));
        EXPECT_EQ(uavc_param_get_audio_flags() & 1u, 1u);
        std::vector<uint32_t> got;
        // Keeps the event numbers only; their order shows that the start came before the stop.
        for (const heard &h : events()) got.push_back(h.event);
        EXPECT_EQ(got, (std::vector<uint32_t>{UAVC_EV_START_ENCODE, UAVC_EV_STOP_ENCODE}));
        EXPECT_NE(text().find("---- set interface to 1, alternate setting = 1 ----"), std::string::npos);
    });
    run_ms(5000);
}

TEST_F(UavcCtrl, ClearFeatureOutsideUvcBulkOnlyPrintsItsMessage) {
    start([&] {
        up(usb_desc_select_uvc_iso);
        // Set by hand for the direct call below and put back to USB_CLASS_NONE at the end, since
        // the running class is global.
        usb_set_running_class(USB_CLASS_VIDEO);
        const uint32_t before = uavc_param_get_video_control();
        text();
        uavc_clear_feature(nullptr, nullptr, 0);
        EXPECT_NE(text().find("[UAVC] Not in UVC-BULK mode, do nothing for clear feature."), std::string::npos);
        // Together with the empty event list this shows that the call printed its message and
        // changed nothing.
        EXPECT_EQ(uavc_param_get_video_control(), before);
        EXPECT_TRUE(events().empty());
        usb_set_running_class(USB_CLASS_NONE);
    });
    run_ms(5000);
}

TEST_F(UavcCtrl, ASecondStartCreatesNothingAndAFinishForgetsEverything) {
    start([&] {
        up(usb_desc_select_uvc_iso);
        // A copy, not a reference: comparing the live record with itself would pass whatever the
        // second start did.
        const uavc_ctrl before = *uavc_ctrl_record();
        uavc_param_set_brightness(40);
        uavc_param_set_mjpeg_size(1280, 720);
        ASSERT_EQ(uavc_class_start(), 0);
        EXPECT_EQ(uavc_ctrl_record()->task, before.task);
        EXPECT_EQ(uavc_ctrl_record()->device_request_flag, before.device_request_flag);
        // The second start keeps the brightness of 40 but not the picture size: the width set to
        // 1280 reads 720 afterwards.
        EXPECT_EQ(uavc_param_get_brightness(), 40);
        uint16_t w = 0, h = 0;
        uavc_param_get_mjpeg_size(&w, &h);
        EXPECT_EQ(w, 720);
        ASSERT_EQ(uavc_class_finish(), 0);
        // The ids must be reset and not merely deleted, because the next start relies on them to
        // know that it has to create its objects.
        EXPECT_EQ(uavc_ctrl_record()->task, E_NOID);
        EXPECT_EQ(uavc_ctrl_record()->class_request_flag, E_NOID);
        for (uint32_t u = 0; u < UAVC_UNITS; u++) EXPECT_EQ(uavc_unit_running(u), 0);
        ASSERT_EQ(uavc_class_start(), 0);
        EXPECT_GT(uavc_ctrl_record()->task, 0);
        ASSERT_EQ(uavc_class_finish(), 0);
    });
    run_ms(5000);
}


// A probe or commit's 26 bytes.
bytes probe_bytes(uint8_t format, uint8_t frame, uint32_t interval, uint16_t quality) {
    // Offsets follow the UVC probe layout: format index at 2, frame index at 3, frame interval at
    // 4 in units of 100 ns, compression quality at 12. Fields not set stay 0.
    bytes b(26, 0);
    b[2] = format, b[3] = frame;
    // Lowest byte first: 333333 is 0x00051615 and becomes 15 16 05 00.
    for (int i = 0; i < 4; i++) b[4 + i] = uint8_t(interval >> (8 * i));
    b[12] = uint8_t(quality), b[13] = uint8_t(quality >> 8);
    return b;
}
// The top byte is widened before its shift, as a value of 0x80 or more shifted by 24 would not fit
// an int.
uint32_t le32_at(const bytes &b, size_t off) { return b[off] | b[off + 1] << 8 | b[off + 2] << 16 | uint32_t(b[off + 3]) << 24; }
uint16_t le16_at(const bytes &b, size_t off) { return uint16_t(b[off] | b[off + 1] << 8); }

// Empties the list as it reads, so each call returns only what was raised since the previous one.
std::vector<uint32_t> heard_events() {
    std::vector<uint32_t> v;
    for (const heard &h : events()) v.push_back(h.event);
    events().clear();
    return v;
}

TEST_F(UavcCtrl, ProbeAndCommitAsAPcDriverNegotiates) {
    start([&] {
        // Puts the built-in frame table back before the class starts, in case another test has set
        // its own.
        uvc_10_set_mjpeg_frame_desc(nullptr, nullptr);
        up(usb_desc_select_uvc_bulk);
        // Replaces the test_unit() that up() installed with the real handler of the streaming
        // controls.
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        // Request 0x87 is GET_DEF, 0x83 GET_MAX, 0x82 GET_MIN and 0x81 GET_CUR. Selector 1 is the
        // probe and selector 2 the commit.
        const host_result def = ask(0xa1, 0x87, 0x0100, 0x0001, 26);
        ASSERT_EQ(def.in.size(), 26u);
        // Offset 22 is the maximum payload transfer size. It is 192 by default and reads 1048576
        // after the bulk commit further down.
        EXPECT_EQ(le32_at(def.in, 22), 192u);
        const host_result max = ask(0xa1, 0x83, 0x0100, 0x0001, 26);
        ASSERT_EQ(max.in.size(), 26u);
        EXPECT_EQ(max.in[3], 2);
        EXPECT_EQ(le16_at(max.in, 12), 10000u);
        const host_result min = ask(0xa1, 0x82, 0x0100, 0x0001, 26);
        EXPECT_EQ(le16_at(min.in, 12), 2000u);
        struct probe_case {
            const char *what;
            bytes data;
            uint32_t quality;              // mjpeg_quality afterwards
            std::vector<uint32_t> events;
            const char *message;
        };
        // The host's quality is divided by 100 and held within 10 to 90: 950 gives 9 and becomes
        // 10, 9500 gives 95 and becomes 90. An unchanged 5000 raises no event, and a refused
        // format leaves the quality of the case before.
        const probe_case cases[] = {
            {"quality unchanged", probe_bytes(1, 1, 333333, 5000), 50, {}, nullptr},
            {"quality 950", probe_bytes(1, 1, 333333, 950), 10, {UAVC_EV_MJPEG_QUALITY},
             "[Warning] config_uvc_probe_control(): mjpeg quality(9) < 10, set to 10."},
            {"quality 9500", probe_bytes(1, 1, 333333, 9500), 90, {UAVC_EV_MJPEG_QUALITY},
             "[Warning] config_uvc_probe_control(): mjpeg quality(95) > 90, set to 90."},
            {"format 3", probe_bytes(3, 0, 0, 9500), 90, {}, "[Warning] probe_control(): bFormatIndex(3) should not > 3."},
        };
        for (const probe_case &c : cases) {
            SCOPED_TRACE(c.what);
            text();
            EXPECT_EQ(ask(0x21, 0x01, 0x0100, 0x0001, 26, c.data).status, 0);
            dly_tsk(5);
            EXPECT_EQ(uavc_param_get_mjpeg_quality(), c.quality);
            EXPECT_EQ(heard_events(), c.events);
            if (c.message) {
                EXPECT_NE(text().find(c.message), std::string::npos) << out;
            }
            // The probe is read back because the host goes by what it reads and not by what it
            // sent.
            const host_result cur = ask(0xa1, 0x81, 0x0100, 0x0001, 26);
            EXPECT_EQ(cur.in[2], 1) << "format 1 kept";
        }
        // Commit frame 3 at 15 frames a second at high speed (no dummy pictures: the flag
        // outlives class restarts, so another test may have left it set).
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        EXPECT_EQ(ask(0x21, 0x01, 0x0200, 0x0001, 26, probe_bytes(1, 3, 666666, 9500)).status, 0);
        dly_tsk(5);
        // The interval of 666666 units of 100 ns is about 66.7 ms, which makes 15 frames a second.
        EXPECT_EQ(uavc_param_get_frame_rate(), 15u);
        uint16_t w = 0, h = 0;
        uavc_param_get_mjpeg_size(&w, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        EXPECT_EQ(uavc_param_get_stream_mode(), UAVC_STREAM_UVC_BULK);
        // Of the two bits looked at, bit 2 must be set and bit 0 clear.
        EXPECT_EQ(uavc_param_get_video_control() & 0x5u, 0x4u);
        // In the bulk variant the commit itself starts the stream, so a start event follows the
        // encode mode.
        EXPECT_EQ(heard_events(), (std::vector<uint32_t>{UAVC_EV_ENCODE_MODE, UAVC_EV_START_ENCODE}));
        const host_result cur = ask(0xa1, 0x81, 0x0100, 0x0001, 26);
        EXPECT_EQ(le32_at(cur.in, 22), 1048576u);
        // The error-code control answers the last refusal's code.
        EXPECT_EQ(ask(0xa1, 0x81, 0x0900, 0x0001, 1).status, -32);
        // Interface 0 is the control interface, where selector 2 holds the error code; the request
        // before this one was refused to give it a value.
        const host_result err = ask(0xa1, 0x81, 0x0200, 0x0000, 1);
        EXPECT_EQ(err.in, bytes{UVC_ERR_INVALID_CONTROL});
    });
    run_ms(20000);
}

// The webcam's one-frame table (848 x 480): a probe or commit of a frame index the bulk
// configuration does not offer keeps the frame the probe had, so the host reads back, and the
// pictures get, a size the camera has.
TEST_F(UavcCtrl, AFrameTheDescriptorsDoNotOfferIsNotTaken) {
    start([&] {
        uint8_t *one = uvc_10_one_frame_desc();
        // The one-frame table is passed for both arguments, so neither of them offers a second
        // frame.
        uvc_10_set_mjpeg_frame_desc(one, one);
        up(usb_desc_select_uvc_bulk);
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        uavc_param_set_uavc_is_dummy_data_enabled(0);
        // A size that no frame of this test has, so 848 x 480 at the end can only come from the
        // commit.
        uavc_param_set_mjpeg_size(720, 480);
        // The table offers index 1 alone: 3 and 2 must be answered with a warning and read back as
        // 1, while 1 passes silently.
        for (const uint8_t frame : {uint8_t(3), uint8_t(2), uint8_t(1)}) {
            SCOPED_TRACE(int(frame));
            text();
            EXPECT_EQ(ask(0x21, 0x01, 0x0100, 0x0001, 26, probe_bytes(1, frame, 333333, 5000)).status, 0);
            dly_tsk(5);
            const host_result cur = ask(0xa1, 0x81, 0x0100, 0x0001, 26);
            ASSERT_EQ(cur.in.size(), 26u);
            EXPECT_EQ(cur.in[3], 1);
            const bool warned = text().find("[Warning] probe_control(): bFrameIndex(" + std::to_string(frame) +
                                            ") is not offered, keeps 1.") != std::string::npos;
            EXPECT_EQ(warned, frame != 1) << out;
        }
        // A commit that names frame 3 all the same streams the offered frame's size.
        EXPECT_EQ(ask(0x21, 0x01, 0x0200, 0x0001, 26, probe_bytes(1, 3, 333333, 5000)).status, 0);
        dly_tsk(5);
        uint16_t w = 0, h = 0;
        uavc_param_get_mjpeg_size(&w, &h);
        EXPECT_EQ(w, 848);
        EXPECT_EQ(h, 480);
        // The frame table is global, so the built-in one is restored for the tests that follow.
        uvc_10_set_mjpeg_frame_desc(nullptr, nullptr);
    });
    run_ms(20000);
}

TEST_F(UavcCtrl, IsochronousCommitTakesTheSizeOfTheFrameTheHostChose) {
    start([&] {
        up(usb_desc_select_uvc_iso);
        uavc_unit_set_handler(UAVC_UNIT_OC, uvc_oc_request);
        // Two different frames in a row, so the second commit has to replace the size taken by the
        // first.
        for (const auto &[frame, width, height] : {std::tuple{3, 1280, 720}, std::tuple{2, 640, 480}}) {
            SCOPED_TRACE(frame);
            EXPECT_EQ(ask(0x21, 0x01, 0x0200, 0x0001, 26, probe_bytes(1, uint8_t(frame), 333333, 5000)).status, 0);
            dly_tsk(5);
            uint16_t w = 0, h = 0;
            uavc_param_get_mjpeg_size(&w, &h);
            EXPECT_EQ(w, width);
            EXPECT_EQ(h, height);
            // Unlike the bulk variant, the commit raises no start event here.
            EXPECT_EQ(heard_events(), std::vector<uint32_t>{UAVC_EV_ENCODE_MODE});
        }
        // 10000000 / 333333 gives 30 frames a second.
        EXPECT_EQ(uavc_param_get_frame_rate(), 30u);
    });
    run_ms(10000);
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

// One control request and everything it should leave behind. The events must match exactly, so an
// empty list means that none may be raised.
struct control_case {
    const char *what;
    uint8_t type, request;
    uint16_t value, index, length;
    bytes out;
    int status;
    bytes answer;                  // checked when the host got data
    std::vector<uint32_t> events;
    uint8_t error;                 // the request error code afterwards (0: not looked at)
};

class UvcControls : public UavcCtrl {
protected:
    // Plays the cases in order on one running device, so a read may check what an earlier line has
    // set. Events are drained after each case, which keeps them from being counted for the next.
    void play(const std::vector<control_case> &cases) {
        for (const control_case &c : cases) {
            SCOPED_TRACE(c.what);
            const host_result r = ask(c.type, c.request, c.value, c.index, c.length, c.out);
            EXPECT_EQ(r.status, c.status);
            dly_tsk(5);
            // Data is compared only for a successful read; a stalled request or a write has none
            // to look at.
            if (c.status == 0 && (c.type & 0x80)) {
                EXPECT_EQ(r.in, c.answer);
            }
            EXPECT_EQ(heard_events(), c.events);
            if (c.error) {
                EXPECT_EQ(uavc_request_error_code(), c.error);
            }
        }
    }
};

// Takes an int so that negative settings can be written as they are: -256 becomes 00 ff, and
// 0x8000 becomes 00 80.
bytes le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }

TEST_F(UvcControls, CameraTerminalAndProcessingUnitCheckTheirRanges) {
    start([&] {
        up(usb_desc_select_uvc_iso);
        // The limits are tried on both sides: 256 is taken and 257 refused for brightness, 625
        // (0x0271) taken and 626 (0x0272) refused for exposure. Each read-back shows that the
        // refused value did not replace the stored one.
        play({
            {"brightness 257 refused", 0x21, 0x01, 0x0200, 0x0500, 2, le16(257), -32, {}, {}, UVC_ERR_OUT_OF_RANGE},
            {"brightness 256 taken", 0x21, 0x01, 0x0200, 0x0500, 2, le16(256), 0, {}, {0xe000000eu}, 0},
            {"brightness read back", 0xa1, 0x81, 0x0200, 0x0500, 2, {}, 0, le16(256), {}, 0},
            {"brightness minimum", 0xa1, 0x82, 0x0200, 0x0500, 2, {}, 0, le16(-256), {}, 0},
            {"power line 0", 0x21, 0x01, 0x0500, 0x0500, 1, {0}, 0, {}, {UAVC_EV_ENCODE_MODE}, 0},
            {"power line reads 0", 0xa1, 0x81, 0x0500, 0x0500, 1, {}, 0, {0}, {}, 0},
            {"a refused selector", 0xa1, 0x81, 0x0100, 0x0500, 2, {}, -32, {}, {}, UVC_ERR_INVALID_CONTROL},
            {"an unknown selector", 0xa1, 0x81, 0x1400, 0x0500, 2, {}, -32, {}, {}, UVC_ERR_INVALID_CONTROL},
            {"exposure 625 taken", 0x21, 0x01, 0x0400, 0x0100, 4, {0x71, 0x02, 0, 0}, 0, {}, {0xe0000049u}, 0},
            {"exposure 626 refused", 0x21, 0x01, 0x0400, 0x0100, 4, {0x72, 0x02, 0, 0}, -32, {}, {}, UVC_ERR_OUT_OF_RANGE},
            {"exposure read back", 0xa1, 0x81, 0x0400, 0x0100, 4, {}, 0, {0x71, 0x02, 0, 0}, {}, 0},
            {"auto-exposure minimum refused", 0xa1, 0x82, 0x0200, 0x0100, 1, {}, -32, {}, {}, UVC_ERR_INVALID_REQUEST},
            {"auto-exposure mode 1", 0x21, 0x01, 0x0200, 0x0100, 1, {1}, 0, {}, {0xe0000014u}, 0},
            {"the next request is served", 0xa1, 0x81, 0x0200, 0x0100, 1, {}, 0, {1}, {}, 0},
        });
        // Follows from the power line setting of 0 in the table.
        EXPECT_EQ(uavc_param_get_video_system(), 2);
        EXPECT_EQ(uavc_param_get_exposure_abs(), 625u);
        // A narrower range clamps a stored value on reading.
        uvc_pu_set_hue_range(-15, 15, 0);
        // Stored through the parameter call, past the range check of the control request, so that
        // the read has something to clamp.
        uavc_param_set_hue(100);
        play({{"hue clamped", 0xa1, 0x81, 0x0600, 0x0500, 2, {}, 0, le16(15), {}, 0}});
        // The read also writes the clamped value back: 100 has become 15 in the parameters.
        EXPECT_EQ(uavc_param_get_hue(), 15);
        // The range is global as well and would otherwise narrow the hue for later tests.
        uvc_pu_set_hue_range(-128, 128, 0);
    });
    run_ms(20000);
}

TEST_F(UvcControls, FeatureUnitVolumeMapsDecibelsOntoTheMicrophone) {
    start([&] {
        up(usb_desc_select_uac);
        const uint32_t ev = 0xe000002fu;
        // The cases are split over several calls because the microphone volume has to be looked at
        // between them.
        play({
            {"mute", 0x21, 0x01, 0x0100, 0x0900, 1, {1}, 0, {}, {ev}, 0},
            {"volume 0 dB", 0x21, 0x01, 0x0200, 0x0900, 2, le16(0x0000), 0, {}, {ev}, 0},
        });
        // Volume is in steps of 1/256 dB. The scale runs from 0x8000, -128 dB, as 0 over 0 dB as
        // 32 to 0x7f00, 127 dB, as 64.
        EXPECT_EQ(uavc_param_get_audio_in_volume(), 32) << "the volume does not look at mute";
        play({
            {"volume -128 dB", 0x21, 0x01, 0x0200, 0x0900, 2, le16(0x8000), 0, {}, {ev}, 0},
            {"reads what was set", 0xa1, 0x81, 0x0200, 0x0900, 2, {}, 0, le16(0x8000), {}, 0},
        });
        EXPECT_EQ(uavc_param_get_audio_in_volume(), 0);
        play({
            {"volume 127 dB", 0x21, 0x01, 0x0200, 0x0900, 2, le16(0x7f00), 0, {}, {ev}, 0},
            {"minimum", 0xa1, 0x82, 0x0200, 0x0900, 2, {}, 0, le16(0x8000), {}, 0},
            {"an unknown selector stalls", 0xa1, 0x81, 0x0700, 0x0900, 1, {}, -32, {}, {}, 0},
        });
        EXPECT_EQ(uavc_param_get_audio_in_volume(), 64);
    });
    run_ms(20000);
}

}  // namespace
}  // namespace usbtest

namespace usbtest {
namespace {

TEST_F(UvcControls, ExtensionUnitsStoreTheirSettings) {
    start([&] {
        up(usb_desc_select_uvc_bulk);
        // Takes test_unit() off this unit, so that the real extension controls answer.
        uavc_unit_set_handler(UAVC_UNIT_UAVC_XU, nullptr);
        uvc_xu_start();
        const bytes w255 = {255, 0, 0, 0};
        play({
            {"UAVC 41 set 255", 0x21, 0x01, 0x2900, 0xf000, 4, w255, 0, {}, {0xe000000eu}, 0},
            {"UAVC 41 reads 255", 0xa1, 0x81, 0x2900, 0xf000, 4, {}, 0, w255, {}, 0},
        });
        // The host's scale differs from the stored one: 255 is kept as 254, yet the control reads
        // back as 255.
        EXPECT_EQ(uavc_param_get_brightness(), 254);
        // A short write is not stalled and still raises its event, but the value read afterwards
        // is 128 and not the 1 that was sent.
        play({
            {"UAVC 41 with wLength 2", 0x21, 0x01, 0x2900, 0xf000, 2, {1, 0}, 0, {}, {0xe000000eu}, 0},
            {"UAVC 41 reads 128", 0xa1, 0x81, 0x2900, 0xf000, 4, {}, 0, {128, 0, 0, 0}, {}, 0},
            {"UAVC 48 set 0", 0x21, 0x01, 0x3000, 0xf000, 4, {0, 0, 0, 0}, 0, {}, {0xe0000012u}, 0},
            {"UAVC 48 reads 0", 0xa1, 0x81, 0x3000, 0xf000, 4, {}, 0, {0, 0, 0, 0}, {}, 0},
        });
        // The host counts from 0 while the stored shift is signed: 0 gives -16, and 40 gives 16.
        EXPECT_EQ(uavc_param_get_wb_shift(), -16);
        play({{"UAVC 48 set 40", 0x21, 0x01, 0x3000, 0xf000, 4, {40, 0, 0, 0}, 0, {}, {0xe0000012u}, 0}});
        EXPECT_EQ(uavc_param_get_wb_shift(), 16);
        // The payload is two little-endian words, 2 and 11; size code 11 is the 1280 x 720 checked
        // below.
        play({
            {"UAVC 21 size code 11", 0x21, 0x01, 0x1500, 0xf000, 8, {2, 0, 0, 0, 11, 0, 0, 0}, 0, {}, {0xe0000004u}, 0},
            {"UAVC 21 reads code 11", 0xa1, 0x81, 0x1500, 0xf000, 8, {}, 0, {2, 0, 0, 0, 11, 0, 0, 0}, {}, 0},
        });
        uint16_t w = 0, h = 0;
        uavc_param_get_mjpeg_size(&w, &h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 720);
        // Mixes requests that are accepted without effect with one that is refused. The GET_MAX at
        // the end is a read that nevertheless raises two events, and the picture size is 320 x 240
        // afterwards.
        play({
            {"UAVC 200 set: default", 0x21, 0x01, 0xc800, 0xf000, 4, w255, 0, {}, {}, 0},
            {"UAVC 200 get: zeros", 0xa1, 0x81, 0xc800, 0xf000, 4, {}, 0, {0, 0, 0, 0}, {}, 0},
            {"UAVC GET_MIN refused", 0xa1, 0x82, 0x2900, 0xf000, 4, {}, -32, {}, {}, UVC_ERR_INVALID_REQUEST},
            {"UVC 1 with wLength 2", 0x21, 0x01, 0x0100, 0x0a00, 2, {0, 0}, 0, {}, {}, 0},
            {"UVC 9 set: status only", 0x21, 0x01, 0x0900, 0x0a00, 4, w255, 0, {}, {}, 0},
            {"UVC 4 GET_MAX", 0xa1, 0x83, 0x0400, 0x0a00, 1, {}, 0, {4}, {UAVC_EV_ENCODE_MODE, 0xe0000001u}, 0},
        });
        // Brings the collected output up to date; the message searched for was printed in the
        // middle of the table above.
        text();
        EXPECT_NE(out.find("uvc_xu_AE_AWB_AF_func(): wLength should be 4, not 2."), std::string::npos) << out;
        uavc_param_get_mjpeg_size(&w, &h);
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        uint8_t ae = 0;
        uavc_param_ae_awb_af(&ae, nullptr, nullptr, nullptr);
        EXPECT_EQ(ae, 1) << "the switches unchanged by the short request";
    });
    run_ms(20000);
}

}  // namespace
}  // namespace usbtest
