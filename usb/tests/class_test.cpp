// The class switch: the class table and the options each row gives the driver, the descriptor
// sets as a host reads them back (tshark), the cable poll on the virtual clock and the USB
// event listeners.
#include <cstdlib>

#include "testsupport/temp_dir.h"
#include "core/heap.h"
#include "mqueue/mqueue.h"
#include "zq4/byteorder.h"
#include "usb/usb_class.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

// The start-up's table: every slot reports its event to the listeners.
template <uint32_t Event>
void notify_slot() {
    usb_event_notify(Event, 0, 0);
}
const udc_event_cb notify_table[UDC_EVENT_SLOTS] = {
    notify_slot<0xe1000003u>, notify_slot<0xe1000004u>, notify_slot<0xe7002005u>, notify_slot<0xe7002004u>,
    notify_slot<0xe1000001u>, notify_slot<0xe1000000u>, notify_slot<0xe7000200u>, notify_slot<0xe7000201u>,
    notify_slot<0xe7000202u>, notify_slot<0xe7000203u>, notify_slot<0xe1000002u>, notify_slot<0xe1000005u>,
};

class UsbClass : public Usb {
protected:
    testsupport::temp_dir dir{"usb_class_"};
    void SetUp() override {
        Usb::SetUp();
        events().clear();
    }
    // The start-up's steps: the controller's base, the event table (or none), the cable detection.
    void start_up(bool with_table = true) {
        periphtest::board_init();
        udc_set_reg_base(UDC_BASE);
        if (with_table) udc_register_event_table(notify_table);
        ASSERT_EQ(usb_cable_detect_init(), 0);
    }
};

TEST_F(UsbClass, RowsGiveTheDriverTheirOptionsAndMissingClassesFail) {
    struct row_case {
        uint8_t id;
        udc_options want;
    };
    const std::vector<row_case> rows = {
        {1, {.mode = UDC_MODE_BULK_ONLY, .large_unit = 0, .out_ring = true, .in_ring = true}},
        {3, {.mode = 0, .large_unit = 0xfff0, .early_clear_nak = true}},
        {5, {.mode = UDC_MODE_BULK_ONLY}},
        {7, {.mode = UDC_MODE_BULK_ONLY, .large_unit = 0xfe00, .clear_feature_forwarding = true}},
        {8, {.mode = UDC_MODE_ISO}},
        {9, {.mode = UDC_MODE_BULK_ONLY}},
    };
    start([&] {
        start_up();
        for (uint8_t id : {2, 4, 6, 0, 10}) {
            SCOPED_TRACE(int(id));
            EXPECT_EQ(usb_class_init(id), -1);
            EXPECT_EQ(usb_class_finalize(id), -1);
        }
        for (const row_case &r : rows) {
            SCOPED_TRACE(int(r.id));
            // Options left over from the row before must not survive.
            udc_set_class_mode(UDC_MODE_ISO);
            udc_set_large_in_unit(0x1234);
            for (auto set : {udc_set_out_ring, udc_set_in_ring, udc_set_early_clear_nak, udc_set_clear_feature_forwarding})
                set(r.id == 8 ? 0 : 1);
            if (r.id == 8) udc_set_class_mode(0);
            text();
            // The vendor and test classes are in this library and start; the others' drivers
            // are installed above it, so their starts fail here with a message, and the video
            // class has no descriptor set selected yet.
            const bool vendor = r.id == 3 || r.id == 5 || r.id == 8;
            EXPECT_EQ(usb_class_init(r.id), vendor ? 0 : -1);
            const std::string t = text();
            EXPECT_NE(t.find(std::string("Initialize USB ") + usb_class_row(r.id)->name + " Class"), std::string::npos) << t;
            if (r.id == 7) {
                EXPECT_NE(t.find("[UAVC] no descriptor set selected for the video class"), std::string::npos) << t;
            } else if (!vendor) {
                EXPECT_NE(t.find("no " + std::string(usb_class_row(r.id)->name) + " class driver registered"), std::string::npos);
            }
            udc_options o{};
            udc_get_options(&o);
            EXPECT_EQ(o.mode, r.want.mode);
            if (r.id != 8) {
                EXPECT_EQ(o.large_unit, r.want.large_unit);
                EXPECT_EQ(o.out_ring, r.want.out_ring);
                EXPECT_EQ(o.in_ring, r.want.in_ring);
                EXPECT_EQ(o.early_clear_nak, r.want.early_clear_nak);
                EXPECT_EQ(o.clear_feature_forwarding, r.want.clear_feature_forwarding);
            }
            EXPECT_EQ(usb_class_finalize(r.id), r.id == 7 ? 0 : -1) << "no finalize: -1";
            if (vendor) usb_class_stop();
        }
        // The video row's two variants.
        ASSERT_EQ(usb_class_set_video_iso(), 0);
        EXPECT_EQ(usb_class_row(7)->kind, USB_KIND_ISO);
        EXPECT_EQ(usb_class_row(7)->options, 0u);
        usb_class_init(7);
        udc_options o{};
        udc_get_options(&o);
        EXPECT_EQ(o.mode, UDC_MODE_ISO);
        ASSERT_EQ(usb_class_set_video_bulk(), 0);
        EXPECT_EQ(usb_class_row(7)->options, 0x23u);
        EXPECT_EQ(usb_class_row(7)->unit, 0xfe00u);
    });
    run_ms(3000);
}

TEST_F(UsbClass, CableReportedWithinOnePollAlsoWithNoClassRunning) {
    start([&] {
        start_up();
        ASSERT_EQ(usb_event_register(listener), 0);
        EXPECT_GT(usb_cable_poll_id(), 0);
        dly_tsk(1000);
        EXPECT_TRUE(events().empty());
        const uint32_t plugged = now_ms();
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return !events().empty(); }, 400));
        EXPECT_EQ(events()[0].event, 0xe1000001u);
        EXPECT_LE(events()[0].at_ms - plugged, 300u);
        EXPECT_EQ(usb_cable_is_inserted(), 1);
        EXPECT_NE(text().find("usb cable is inserted"), std::string::npos);
        dly_tsk(1000);
        EXPECT_EQ(events().size(), 1u) << "reported once";
        const uint32_t pulled = now_ms();
        soc::udc_host_unplug();
        ASSERT_TRUE(wait_for([] { return events().size() == 2; }, 400));
        EXPECT_EQ(events()[1].event, 0xe1000000u);
        EXPECT_EQ(events()[1].a | events()[1].b, 0u);
        EXPECT_LE(events()[1].at_ms - pulled, 300u);
        EXPECT_EQ(usb_cable_is_inserted(), 0);
        EXPECT_NE(text().find("usb cable is removed"), std::string::npos);
        // The poll runs on the 300 ms period with its 5 ms phase: reports land on 300k + 5.
        EXPECT_EQ((events()[1].at_ms - events()[0].at_ms) % 300, 0u);
    });
    run_ms(5000);
}

TEST_F(UsbClass, CableWithoutAnEventTableRaisesNothing) {
    start([&] {
        start_up(false);
        EXPECT_NE(text().find("FATAL ERROR: NOT INIT USB HMI MESSAGE !!"), std::string::npos);
        ASSERT_EQ(usb_event_register(listener), 0);
        soc::udc_host_plug(soc::usb_speed::high);
        dly_tsk(700);
        EXPECT_NE(text().find("FATAL ERROR: NOT INIT USB HMI MESSAGE !!"), std::string::npos);
        EXPECT_TRUE(events().empty());
    });
    run_ms(3000);
}

void other_listener(uint32_t e, uint32_t a, uint32_t b) { listener(e | 0x1, a, b); }
void third(uint32_t, uint32_t, uint32_t) {}

// A string of a descriptor set that cannot be copied is left out of the descriptors (index 0),
// with a line in the log, as a set without that string; the others are kept.
TEST_F(UsbClass, ADescriptorStringThatCannotBeCopiedIsLeftOut) {
    start([&] {
        start_up();
        const usb_desc_set set = {
            .vendor_id = USB_VENDOR_ID, .product_id = 0x0008, .release = 0, .language = USB_LANG_EN_US,
            .manufacturer = "Zelvarine", .manufacturer_len = 9, .product = "WebCam", .product_len = 6,
            .serial = "20080811", .serial_len = 8, .max_power = 0xfa, .attributes = 0,
        };
        uint8_t device[18] = {18, 1};
        static usb_desc_block block;
        block = usb_desc_block{};
        block.device = device;
        // A set without strings first: the store below frees nothing before it copies.
        usb_desc_set bare = set;
        bare.manufacturer = bare.product = bare.serial = nullptr;
        ASSERT_EQ(usb_desc_set_store(USB_CLASS_VIDEO, &bare), 0);
        // The memory pool drained until not even the shortest copy fits.
        std::vector<void *> taken;
        for (size_t chunk : {size_t(1) << 20, size_t(1) << 16, size_t(1) << 12, size_t(256), size_t(16), size_t(1)})
            for (void *p; (p = fw_malloc(chunk)) != nullptr;) taken.push_back(p);
        text();
        ASSERT_EQ(usb_desc_set_store(USB_CLASS_VIDEO, &set), 0);
        for (void *p : taken) fw_free(p);
        EXPECT_NE(text().find("[usb] descriptor string dropped: no memory"), std::string::npos);
        ASSERT_EQ(usb_desc_apply(USB_CLASS_VIDEO, &block), 0);
        EXPECT_EQ(rd_le16(device + 8), USB_VENDOR_ID);
        EXPECT_EQ(device[14], 0);
        EXPECT_EQ(device[15], 0);
        EXPECT_EQ(device[16], 0);
        EXPECT_EQ(block.table[USBKIT_DESC_STRING0 + 2].data, nullptr) << "no string descriptor from a missing copy";
        // With memory again every string is there.
        ASSERT_EQ(usb_desc_set_store(USB_CLASS_VIDEO, &set), 0);
        ASSERT_EQ(usb_desc_apply(USB_CLASS_VIDEO, &block), 0);
        EXPECT_EQ(device[14], 1);
        EXPECT_EQ(device[15], 2);
        EXPECT_EQ(device[16], 3);
        EXPECT_EQ(block.strings[2][0], 2 * 6 + 2);
    });
    run_ms(2000);
}

TEST_F(UsbClass, ListenerTable) {
    EXPECT_EQ(usb_event_unregister(listener), -1);
    ASSERT_EQ(usb_event_register(listener), 0);
    ASSERT_EQ(usb_event_register(other_listener), 0);
    ASSERT_EQ(usb_event_register(listener), 0);   // twice: slots 0 and 2
    ASSERT_EQ(usb_event_register(third), 0);
    EXPECT_EQ(usb_event_register(other_listener), -1) << "a fifth";
    usb_event_notify(0xe0000010u, 7, 8);
    ASSERT_EQ(events().size(), 3u);
    EXPECT_EQ(events()[0].event, 0xe0000010u);
    EXPECT_EQ(events()[1].event, 0xe0000011u) << "slot order";
    EXPECT_EQ(events()[2].a, 7u);
    EXPECT_EQ(events()[2].b, 8u);
    // Unregistering empties the lower slot; the freed slot is taken again first.
    ASSERT_EQ(usb_event_unregister(listener), 0);
    ASSERT_EQ(usb_event_register(third), 0);
    EXPECT_EQ(usb_event_register(third), -1);
    events().clear();
    usb_event_notify(1, 0, 0);
    EXPECT_EQ(events().size(), 2u) << "other_listener, then listener in slot 2";
    EXPECT_EQ(events()[0].event, 1u | 1u);
    for (auto fn : {listener, other_listener, third, third}) usb_event_unregister(fn);
    EXPECT_EQ(usb_event_unregister(third), -1);
}

// The application's queue as the USB layer posts to it: nothing before the application
// registers its sender, then one message of two parameters in one block; a refusing queue is a
// failure.
std::vector<mq_msg> posted;
int queue_accepts(mq_msg *m) {
    posted.push_back(*m);
    return 0;
}
int queue_full(mq_msg *) { return -2; }

TEST_F(UsbClass, MessagesReachTheApplicationQueueOnlyThroughItsSender) {
    posted.clear();
    usb_set_app_msg_sender(nullptr);
    EXPECT_EQ(usb_post_app_msg(0xe0000006u, 1, 2), -1);
    EXPECT_NE(text().find("no application message queue registered: message 0xe0000006 not posted"), std::string::npos);
    usb_set_app_msg_sender(queue_accepts);
    EXPECT_EQ(usb_post_app_msg(0xe1000001u, 0x11, 0x22), 0);
    ASSERT_EQ(posted.size(), 1u);
    const mq_msg &m = posted[0];
    EXPECT_EQ(m.version, MQ_MSG_VERSION);
    EXPECT_EQ(m.param_size, 8u);
    EXPECT_EQ(m.blk_pri, 0x10u) << "one block, priority 0";
    EXPECT_EQ(m.msg_id, 0xe1000001u);
    EXPECT_EQ(m.param[0], 0x11u);
    EXPECT_EQ(m.param[1], 0x22u);
    EXPECT_EQ(m.param[2], 0u);
    usb_set_app_msg_sender(queue_full);
    EXPECT_EQ(usb_post_app_msg(0xe1000000u, 0, 0), -1);
    usb_set_app_msg_sender(nullptr);
}

}  // namespace
}  // namespace usbtest
