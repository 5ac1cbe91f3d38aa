// Enumeration of a test class through the driver and the kit's control-transfer engine, at both
// speeds, judged by tshark in the host's capture; the standard requests the engine answers and
// the ones it stalls; the event-table slots that fire.
#include <cstdlib>

#include "testsupport/temp_dir.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

// Columns: address, transfer type, packet size at high speed, packet size at full speed, interval.
// The descriptor test expects the endpoints in this order, and only the bulk rows change size with
// speed.
const std::vector<ep_desc> test_eps = {
    {0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}, {0x82, 0x03, 64, 64, 4}, {0x83, 0x05, 64, 64, 1},
};
// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
// A test that alters an entry builds its own block.
desc_block &test_desc() {
    static desc_block d(0xff, 0x00, 0x00, test_eps);
    return d;
}

int cls_started, cls_stopped;
usbkit_class test_class() {
    usbkit_class c = make_class("test", test_desc());
    c.start = [] {
        cls_started++;
        return 0;
    };
    c.stop = [] { cls_stopped++; };
    return c;
}

class Enum : public Usb {
protected:
    testsupport::temp_dir dir{"usb_enum_"};
    usbkit_class cls = test_class();
    // Zeroing here matters because the speed loop calls SetUp() between its passes, and each pass
    // waits for cls_started to be exactly 1.
    void SetUp() override {
        Usb::SetUp();
        cls_started = cls_stopped = 0;
    }
};

struct request_case {
    const char *what;
    uint8_t type, request;
    uint16_t value, index, length;
    int status;   // what the host sees: 0 done, -32 stalled
    bytes answer;
};

TEST_F(Enum, HighAndFullSpeedDescriptorsAsTsharkReadsThem) {
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing (tools/setup.sh installs it)";
    for (soc::usb_speed speed : {soc::usb_speed::high, soc::usb_speed::full}) {
        SCOPED_TRACE(speed == soc::usb_speed::high ? "high speed" : "full speed");
        const std::string pcap = dir / (speed == soc::usb_speed::high ? "hs.pcap" : "fs.pcap");
        slots().clear();
        // A failed ASSERT in this lambda returns from the lambda only, so the checks below
        // run_ms() are still reached.
        start([&] {
            bring_up(&cls);
            ASSERT_TRUE(soc::udc_host_capture(pcap));
            soc::udc_host_plug(speed);
            ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
            soc::udc_host_control(0x80, 6, 0x0100, 0, 64);
            ask_every_descriptor(7);
            ASSERT_TRUE(host_idle());
            ASSERT_TRUE(wait_for([] { return cls_started == 1; }));
            soc::udc_host_capture_close();
            for (const soc::usb_transfer &t : soc::udc_host_done()) EXPECT_EQ(t.status, 0);
            EXPECT_EQ(usbkit_configuration(), 1u);
            unplug_and_unregister();
        });
        run_ms(5000);
        const std::string all = tshark_clean_reading(dir.path(), pcap);
        // Takes completed transfers carrying a configuration descriptor (type 2). occurrence=a
        // prints every endpoint's value joined by commas, with a tab between the two fields, so
        // full speed must give 64,64,64,64 after the tab.
        const std::string eps = tshark(dir.path(), pcap,
                                       "-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 2\" -T fields -E occurrence=a "
                                       "-e usb.bEndpointAddress -e usb.wMaxPacketSize");
        const std::string mps = speed == soc::usb_speed::high ? "512,512" : "64,64";
        EXPECT_NE(eps.find("0x01,0x81,0x82,0x83\t" + mps + ",64,64"), std::string::npos) << eps;
        const std::string strings = tshark(dir.path(), pcap, "-Y \"usb.urb_type == 'C'\" -T fields -e usb.bString");
        EXPECT_NE(strings.find("Zelvarine test class"), std::string::npos) << strings;
        // Bus reset, enumeration at the speed, set configuration, the class driver started.
        const int enum_slot = speed == soc::usb_speed::high ? UDC_EV_ENUM_HIGH : UDC_EV_ENUM_FULL;
        std::vector<int> want = {UDC_EV_BUS_RESET, enum_slot, UDC_EV_SET_CONFIG, UDC_EV_CLASS_STARTED};
        // bus_slots() leaves out the VBUS slot that slots()[1] holds, so the speed slot directly
        // follows the reset here. More slots may come later; the size check keeps begin() + 4
        // inside the vector.
        const std::vector<int> fired = bus_slots();
        ASSERT_GE(fired.size(), want.size());
        EXPECT_EQ(std::vector<int>(fired.begin(), fired.begin() + 4), want);
        EXPECT_EQ(slots()[1], UDC_EV_VBUS_ON) << "VBUS reported once the host reset the bus";
        // Gives the next speed a fresh fixture. Ending on SetUp() leaves the fixture ready for the
        // framework's own final TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(Enum, StandardRequestsAnsweredOrStalled) {
    // For GET_DESCRIPTOR the high byte of value is the type and the low byte the index: 0x0304
    // asks for string 4. The last case takes 8 of the device descriptor's 18 bytes, so its first
    // byte still says 18.
    const std::vector<request_case> cases = {
        {"GET_STATUS device: self-powered", 0x80, 0, 0, 0, 2, 0, {1, 0}},
        {"GET_STATUS interface", 0x81, 0, 0, 0, 2, 0, {0, 0}},
        {"GET_STATUS endpoint 0x81", 0x82, 0, 0, 0x81, 2, 0, {0, 0}},
        {"GET_STATUS endpoint 0x85: none", 0x82, 0, 0, 0x85, 2, -32, {}},
        {"GET_CONFIGURATION", 0x80, 8, 0, 0, 1, 0, {1}},
        {"GET_INTERFACE", 0x81, 10, 0, 0, 1, 0, {0}},
        {"GET_DESCRIPTOR string 4: none", 0x80, 6, 0x0304, 0x0409, 255, -32, {}},
        {"GET_DESCRIPTOR type 9: none", 0x80, 6, 0x0900, 0, 255, -32, {}},
        {"SET_DESCRIPTOR", 0x00, 7, 0x0100, 0, 0, -32, {}},
        {"class request without a callback", 0x21, 0xfe, 0, 0, 0, -32, {}},
        {"GET_DESCRIPTOR device cut to 8", 0x80, 6, 0x0100, 0, 8, 0, {18, 1, 0, 2, 0, 0, 0, 64}},
    };
    start([&] {
        bring_up(&cls);
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        // SET_ADDRESS 3, then SET_CONFIGURATION 1; without the second, GET_CONFIGURATION would not
        // answer 1.
        soc::udc_host_control(0x00, 5, 3, 0, 0);
        soc::udc_host_control(0x00, 9, 1, 0, 0);
        // Sized before the loop because keep() gets pointers to the elements; growing the vector
        // later would leave them dangling.
        std::vector<host_result> r(cases.size());
        for (size_t i = 0; i < cases.size(); i++) {
            const request_case &c = cases[i];
            // Requests are queued without waiting, so the answered case after the stalled ones
            // also shows that a stall does not outlast its request.
            soc::udc_host_control(c.type, c.request, c.value, c.index, c.length, {}, keep(&r[i]));
        }
        ASSERT_TRUE(host_idle());
        for (size_t i = 0; i < cases.size(); i++) {
            SCOPED_TRACE(cases[i].what);
            EXPECT_EQ(r[i].status, cases[i].status);
            if (cases[i].status == 0) {
                EXPECT_EQ(r[i].in, cases[i].answer);
            }
        }
    });
    run_ms(5000);
}

// The full configuration descriptor at high speed is 55 bytes of a 64-byte packet; a request
// for exactly 64 bytes of a 64-byte answer ends on a full packet: no zero-length packet, while a
// longer request for it gets one.
TEST_F(Enum, ControlInEndsOnShortOrZeroLengthPacket) {
    // Static because the descriptor table holds only a pointer and a length for the string. The
    // separate block keeps the changed entry away from test_desc().
    static bytes long_string(64, 0);
    static desc_block d(0xff, 0, 0, test_eps);
    // A string descriptor starts with its length and type 3. The loop writes the low byte of each
    // UTF-16 unit and leaves the high bytes 0: offset 2 gets 'c', offset 26 gets 'a', 31
    // characters in all.
    long_string[0] = 64, long_string[1] = 3;
    for (size_t i = 2; i < 64; i += 2) long_string[i] = 'a' + i % 26;
    d.table[USBKIT_DESC_STRING0 + 3] = {long_string.data(), 64};
    usbkit_class c = cls;
    c.desc = d.table;
    start([&] {
        bring_up(&c);
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        host_result exact, longer;
        soc::udc_host_control(0x80, 6, 0x0303, 0x0409, 64, {}, keep(&exact));
        // After 64 of 255 bytes in a full packet the host cannot tell that the answer is over; the
        // empty packet says so.
        soc::udc_host_control(0x80, 6, 0x0303, 0x0409, 255, {}, keep(&longer));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(exact.status, 0);
        EXPECT_EQ(exact.in, long_string);
        EXPECT_EQ(exact.zlps, 0u);
        EXPECT_EQ(longer.status, 0);
        EXPECT_EQ(longer.in, long_string);
        EXPECT_EQ(longer.zlps, 1u);
    });
    run_ms(5000);
}

// Requests the engine does not answer itself reach the class's callbacks by number: a vendor
// request (0), class requests with an IN and an OUT data stage (1), SET_INTERFACE (12).
TEST_F(Enum, ClassVendorAndInterfaceRequestsReachTheirCallbacks) {
    static std::vector<bytes> calls[USBKIT_CALLBACKS];
    static bytes class_out;
    // Statics outlive a test run, so a repeated run in the same process would otherwise count the
    // earlier calls too.
    for (auto &c : calls) c.clear();
    class_out.clear();
    usbkit_class c = cls;
    // The return value is the number of bytes to send: 3 here although the host asked for 16. Bit
    // 7 of the first setup byte marks an IN request; an OUT one returns 0.
    c.callbacks[USBKIT_CB_VENDOR] = [](const uint8_t s[8], uint8_t *data, uint32_t len) {
        calls[USBKIT_CB_VENDOR].push_back(bytes(s, s + 8));
        if (!(s[0] & 0x80)) return 0;
        for (uint32_t i = 0; i < 3 && i < len; i++) data[i] = uint8_t(0x70 + i);
        return 3;
    };
    c.callbacks[USBKIT_CB_CLASS] = [](const uint8_t s[8], uint8_t *data, uint32_t len) {
        calls[USBKIT_CB_CLASS].push_back(bytes(s, s + 8));
        // The call is recorded before this refusal, so it still counts among the three class calls
        // checked below.
        if (s[1] == 0x55) return -1;   // refused: stalled
        if (s[0] & 0x80) {
            for (uint32_t i = 0; i < len; i++) data[i] = uint8_t(i);
            return int(len);
        }
        // assign() replaces what was there, so class_out equals the payload only if the last call
        // with data delivers all 150 bytes at once, though they cross the bus as 64, 64 and 22.
        if (data) class_out.assign(data, data + len);
        return 0;
    };
    c.callbacks[USBKIT_CB_SET_INTF] = [](const uint8_t s[8], uint8_t *, uint32_t) {
        calls[USBKIT_CB_SET_INTF].push_back(bytes(s, s + 8));
        return 0;
    };
    start([&] {
        bring_up(&c);
        configured();
        host_result vendor_in, class_in, out_stage, refused, alt, get_alt;
        bytes payload(150);
        for (size_t i = 0; i < payload.size(); i++) payload[i] = uint8_t(i * 3);
        soc::udc_host_control(0xc0, 0x01, 0, 0, 16, {}, keep(&vendor_in));
        soc::udc_host_control(0xa1, 0x02, 0, 0, 130, {}, keep(&class_in));
        soc::udc_host_control(0x21, 0x03, 0, 0, 150, payload, keep(&out_stage));
        soc::udc_host_control(0x21, 0x55, 0, 0, 0, {}, keep(&refused));
        soc::udc_host_control(0x01, 11, 1, 0, 0, {}, keep(&alt));
        // Must follow SET_INTERFACE: it reads back the alternate setting 1 just chosen, where an
        // untouched interface answers 0.
        soc::udc_host_control(0x81, 10, 0, 0, 1, {}, keep(&get_alt));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(vendor_in.in, (bytes{0x70, 0x71, 0x72}));
        EXPECT_EQ(class_in.status, 0);
        EXPECT_EQ(class_in.in.size(), 130u);
        EXPECT_EQ(out_stage.status, 0);
        EXPECT_EQ(class_out, payload);
        EXPECT_EQ(refused.status, -32);
        EXPECT_EQ(alt.status, 0);
        ASSERT_TRUE(wait_for([] { return calls[USBKIT_CB_SET_INTF].size() == 1; }));
        EXPECT_EQ(calls[USBKIT_CB_SET_INTF][0], (bytes{0x01, 11, 1, 0, 0, 0, 0, 0}));
        EXPECT_EQ(get_alt.in, bytes{1});
        EXPECT_EQ(calls[USBKIT_CB_VENDOR].size(), 1u);
        EXPECT_EQ(calls[USBKIT_CB_CLASS].size(), 3u);
    });
    run_ms(5000);
}

}  // namespace
}  // namespace usbtest
