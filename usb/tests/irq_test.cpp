// The controller's interrupt service: endpoints served one per interrupt, higher first; an
// interrupt with no source; suspend and resume through the device state; the host's halt clear
// forwarded to the kit; enumeration with VBUS forced.
#include "usb_fixture.h"

namespace usbtest {
namespace {

// Two OUT endpoints with different numbers, 1 and 2, let the service order be observed; 0x81
// serves the halt tests.
const std::vector<ep_desc> eps = {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}, {0x02, 0x03, 64, 64, 4}};
desc_block &irq_desc() {
    static desc_block d(0xff, 0, 0, eps);
    return d;
}
uint8_t clear_feature_setup[8];
int clear_feature_calls;
usbkit_class irq_class() {
    usbkit_class c = make_class("irq", irq_desc());
    // Copies the packet to globals, since the lambda captures nothing and the test compares the
    // bytes after the callback has returned.
    c.callbacks[USBKIT_CB_CLEAR_FEATURE] = [](const uint8_t s[8], uint8_t *, uint32_t) {
        std::memcpy(clear_feature_setup, s, 8);
        clear_feature_calls++;
        return 0;
    };
    return c;
}
alignas(32) uint8_t out_a[512], out_b[64];

class Irq : public Usb {
protected:
    usbkit_class cls = irq_class();
    // Forwarding and forced VBUS are driver-wide settings that would otherwise carry over into the
    // next test, also when an ASSERT cut this one short.
    void TearDown() override {
        udc_set_clear_feature_forwarding(0);
        udc_force_vbus(0);
        Usb::TearDown();
    }
};

TEST_F(Irq, TwoOutEndpointsServedInTwoInterruptsHigherFirst) {
    start([&] {
        bring_up(&cls);
        configured();
        // With the kit no longer taking events, they stay queued for the test to read in order;
        // the next call empties what configuration left behind.
        stop_serving();
        queued_events();
        udc_rx(UDC_REC_BULK_OUT, out_a, 512);
        udc_rx(UDC_REC_INTR_OUT, out_b, 64);
        // Holding the interrupts makes both endpoints pending at once. Bulk data is sent first, so
        // seeing interrupt OUT first proves priority and not arrival order.
        soc::udc_fault_hold_interrupts(true);
        soc::udc_host_bulk_out(bytes(64, 0x11), false);
        soc::udc_host_interrupt_out(0x02, bytes(64, 0x22));
        ASSERT_TRUE(host_idle());
        // The host has finished both transfers, yet no event exists until the interrupts are
        // released.
        EXPECT_EQ(queued_events(), std::vector<uint32_t>{});
        soc::udc_fault_hold_interrupts(false);
        dly_tsk(1);
        // One event per interrupt: interrupt OUT (endpoint 2) before bulk OUT (endpoint 1).
        EXPECT_EQ(queued_events(), (std::vector<uint32_t>{USBKIT_EV_INTR_OUT, USBKIT_EV_BULK_OUT}));
        EXPECT_TRUE(udc_isr_flag(UDC_REC_INTR_OUT));
        EXPECT_TRUE(udc_isr_flag(UDC_REC_BULK_OUT));
        EXPECT_EQ(out_a[0], 0x11);
        EXPECT_EQ(out_b[63], 0x22);
    });
    run_ms(5000);
}

TEST_F(Irq, InterruptWithNoSourceIsReported) {
    start([&] {
        bring_up(&cls);
        configured();
        text();
        soc::udc_fault_spurious_interrupt();
        dly_tsk(1);
        EXPECT_NE(text().find("[usb]invalid interrupt source"), std::string::npos);
    });
    run_ms(5000);
}

TEST_F(Irq, SuspendAndResumeFollowTheDeviceState) {
    start([&] {
        bring_up(&cls);
        // Suspended in the default state (a bus reset whose handshake never finished): no slot.
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        dly_tsk(5);
        // Drops the device out of the configured state that enumeration reached, so the suspend
        // below meets the default state.
        soc::udc_host_bus_reset(false);
        dly_tsk(1);
        slots().clear();
        soc::udc_host_suspend();
        dly_tsk(10);
        EXPECT_EQ(bus_slots(), std::vector<int>{});
        soc::udc_host_resume();
        dly_tsk(5);
        EXPECT_EQ(bus_slots(), std::vector<int>{});
        // Configured: suspend raises slot 0, the first SOF after the resume slot 1.
        soc::udc_host_bus_reset(true);
        dly_tsk(2);
        // The bus reset undid address and configuration, so both are set again: SET_ADDRESS 2,
        // then SET_CONFIGURATION 1.
        soc::udc_host_control(0x00, 5, 2, 0, 0);
        soc::udc_host_control(0x00, 9, 1, 0, 0);
        ASSERT_TRUE(host_idle());
        slots().clear();
        soc::udc_host_suspend();
        dly_tsk(10);
        EXPECT_EQ(bus_slots(), std::vector<int>{UDC_EV_SUSPEND});
        soc::udc_host_resume();
        dly_tsk(2);
        // The slots were not cleared after the suspend, so the list shows both events and their
        // order.
        EXPECT_EQ(bus_slots(), (std::vector<int>{UDC_EV_SUSPEND, UDC_EV_RESUME}));
        // The bus runs on: a transfer goes through.
        host_result r;
        // GET_CONFIGURATION must still answer 1, which also shows that the configuration survived
        // the suspend.
        soc::udc_host_control(0x80, 8, 0, 0, 1, {}, keep(&r));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(r.in, bytes{1});
    });
    run_ms(5000);
}

TEST_F(Irq, HaltClearForwardedToTheKitAsASetupPacket) {
    start([&] {
        bring_up(&cls, [] { udc_set_clear_feature_forwarding(1); });
        configured();
        clear_feature_calls = 0;
        // The device halts its own endpoint first, so that the host's clear has something to undo.
        usbkit_channel_stall(USBKIT_CH_BULK_IN, 1);
        EXPECT_TRUE(udc_ep_is_stalled(UDC_REC_BULK_IN));
        host_result r;
        soc::udc_host_halt(0x81, false, keep(&r));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(r.status, 0);
        // The host's request can finish before the kit runs the callback, so the call is waited
        // for before its packet is compared.
        ASSERT_TRUE(wait_for([] { return clear_feature_calls == 1; }));
        // Request type 0x02, CLEAR_FEATURE, wIndex the record index minus 1 (bulk IN: 2).
        EXPECT_EQ(bytes(clear_feature_setup, clear_feature_setup + 8), (bytes{0x02, 1, 0, 0, 2, 0, 0, 0}));
        EXPECT_FALSE(udc_ep_is_stalled(UDC_REC_BULK_IN));
    });
    run_ms(5000);
}

TEST_F(Irq, HaltSetAndClearedByTheDriverWithoutForwarding) {
    start([&] {
        bring_up(&cls);
        configured();
        soc::udc_host_halt(0x01, true);
        ASSERT_TRUE(host_idle());
        // The stall state is polled, as the driver may act on the halt only after the host is
        // idle.
        ASSERT_TRUE(wait_for([] { return udc_ep_is_stalled(UDC_REC_BULK_OUT) != 0; }));
        soc::udc_host_halt(0x01, false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([] { return udc_ep_is_stalled(UDC_REC_BULK_OUT) == 0; }));
    });
    run_ms(5000);
}

TEST_F(Irq, EnumerationWithVbusForcedRaisesTheHighSpeedSlot) {
    start([&] {
        bring_up(&cls);
        udc_force_vbus(1);
        // The VBUS input now reads low, so enumeration can succeed only through the forced
        // setting. mw_usb_get_vbus() keeps reporting the input itself, -1 before and after.
        soc::udc_fault_vbus_low(true);
        EXPECT_EQ(mw_usb_get_vbus(), -1);
        slots().clear();
        soc::udc_host_plug(soc::usb_speed::high);
        // Asks the driver and not the host model, since the driver's own view of enumeration is
        // what forcing VBUS affects.
        ASSERT_TRUE(wait_for([] { return udc_is_enumerated() != 0; }));
        EXPECT_EQ(mw_usb_get_vbus(), -1) << "the VBUS bit reads 0";
        // Guards the two indexed reads below, which would otherwise run past the end of a short
        // list.
        ASSERT_GE(bus_slots().size(), 2u);
        EXPECT_EQ(bus_slots()[0], UDC_EV_BUS_RESET);
        EXPECT_EQ(bus_slots()[1], UDC_EV_ENUM_HIGH);
        EXPECT_NE(text().find("g_force_vbus_on = 1"), std::string::npos);
    });
    run_ms(5000);
}

}  // namespace
}  // namespace usbtest
