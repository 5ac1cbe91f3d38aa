// Faults of the controller and the cable: a descriptor the DMA engine never gives back, an RX
// FIFO that never drains, a cable pulled during bulk transfers; every wait ends.
#include <algorithm>

#include "usb_fixture.h"

namespace usbtest {
namespace {

desc_block &fault_desc() {
    static desc_block d(0xff, 0, 0, {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}});
    return d;
}
// Far larger than the data the host moves in the cable test, so neither transfer there can
// complete before the unplug.
alignas(32) uint8_t buf_in[65536], buf_out[65536];

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

class Fault : public Usb {
protected:
    usbkit_class cls = make_class("fault", fault_desc());
    // Clearing the fault here covers a body that an ASSERT left early, and it happens before the
    // base class shuts down.
    void TearDown() override {
        soc::udc_fault_rx_fifo_stuck(false);
        Usb::TearDown();
    }
};

TEST_F(Fault, StuckDescriptorFailsTheNextTransferAndLeavesTheChainAlone) {
    start([&] {
        bring_up(&cls);
        configured();
        // Called to discard the output so far, so that the later search sees only what the
        // transfers print.
        text();
        soc::udc_fault_in_desc_busy(1);
        soc::udc_host_bulk_in(512);
        uint8_t st = 0;
        uint32_t actual = 0;
        usbkit_xfer x{USBKIT_CH_BULK_IN, buf_in, 512, {0, 0}, &st, &actual, USBKIT_XF_TIMEOUT, 20};
        // The return value is 0 even for a transfer that times out; the outcome is in st. The host
        // has asked for the 512 bytes, so the timeout comes from the held descriptor and not from
        // a silent host.
        ASSERT_EQ(USBSendWait(&x), 0);
        EXPECT_EQ(st, USBKIT_ST_TIMEOUT);
        // The busy descriptor is still the engine's: the next transfer is refused, not built
        // over it.
        const uint32_t t0 = coretest::now_ms();
        usbkit_xfer y{USBKIT_CH_BULK_IN, buf_in, 512, {0, 0}, &st, &actual, USBKIT_XF_TIMEOUT, 20};
        ASSERT_EQ(USBSendWait(&y), 0);
        // FAILED and not TIMEOUT, although this transfer also carries a 20 ms limit: it was turned
        // down before it could wait for the host.
        EXPECT_EQ(st, USBKIT_ST_FAILED);
        EXPECT_LE(coretest::now_ms() - t0, 20u) << "the busy-wait ended on its bound";
        EXPECT_NE(text().find("tx dma failed"), std::string::npos);
    });
    run_ms(5000);
}

TEST_F(Fault, RxFifoThatNeverDrainsIsReportedOncePerControllerStart) {
    start([&] {
        bring_up(&cls);
        configured();
        text();
        slots().clear();
        soc::udc_fault_rx_fifo_stuck(true);
        udc_flush_fifo(UDC_REC_BULK_OUT, 0);
        udc_flush_fifo(UDC_REC_BULK_OUT, 0);
        udc_ep_ctrl(UDC_REC_BULK_OUT, UDC_EP_OP_STALL);
        // Kept in a variable because both counts need the same text and a second call would not
        // return it again.
        std::string t = text();
        EXPECT_EQ(count(t, "[USB] _flush_fifo: RX not empty"), 2u);
        EXPECT_EQ(count(t, "[USB] _stall_endpoint: failed"), 1u);
        // The log has a line for each failed flush, but the event slot fires once for all three
        // operations.
        EXPECT_EQ(std::count(slots().begin(), slots().end(), int(UDC_EV_RX_NOT_EMPTY)), 1);
        // The next controller start (with the soft reset it asked for) allows one report again.
        ASSERT_EQ(udc_init(), 0);
        udc_start();
        udc_flush_fifo(UDC_REC_BULK_OUT, 0);
        udc_flush_fifo(UDC_REC_BULK_OUT, 0);
        // The slots were not cleared at the restart, so 2 is the earlier report plus one for this
        // pair of flushes.
        EXPECT_EQ(std::count(slots().begin(), slots().end(), int(UDC_EV_RX_NOT_EMPTY)), 2);
        soc::udc_fault_rx_fifo_stuck(false);
    });
    run_ms(5000);
}

TEST_F(Fault, CablePullEndsEveryWaitingTransferAndTheClassStartsAgain) {
    start([&] {
        bring_up(&cls);
        configured();
        // The task lambdas capture nothing, so what they share with this body must be static. The
        // assignments below are needed since static initialisers run only once.
        static uint8_t st_in = 0, st_out = 0;
        static uint32_t got_out = 0;
        static bool in_done = false, out_done = false;
        st_in = st_out = 0, in_done = out_done = false;
        spawn(6, [] {
            uint32_t a = 0;
            // No USBKIT_XF_TIMEOUT flag here or in the OUT task, so neither wait has a time limit
            // and the unplug has to end both.
            usbkit_xfer x{USBKIT_CH_BULK_IN, buf_in, sizeof buf_in, {0, 0}, &st_in, &a, 0, 0};
            USBSendWait(&x);
            in_done = true;
        });
        spawn(6, [] {
            usbkit_xfer x{USBKIT_CH_BULK_OUT, buf_out, sizeof buf_out, {0, 0}, &st_out, &got_out, 0, 0};
            USBRecvWait(&x);
            out_done = true;
        });
        // Lets both tasks reach their waits before the host sends.
        dly_tsk(1);
        // 4096 bytes are eight full 512-byte packets; no short packet ends the 65536-byte receive
        // early.
        soc::udc_host_bulk_out(bytes(4096, 0x33), false);   // part of what the device waits for
        ASSERT_TRUE(host_idle());
        const uint32_t t0 = coretest::now_ms();
        soc::udc_host_unplug();
        ASSERT_TRUE(wait_for([] { return in_done && out_done; }, 100));
        EXPECT_LE(coretest::now_ms() - t0, 25u);
        EXPECT_EQ(st_in, USBKIT_ST_DISCONNECTED);
        EXPECT_EQ(st_out, USBKIT_ST_DISCONNECTED);
        // The class driver was terminated (slot 9) and VBUS went off (slot 5).
        EXPECT_NE(std::find(slots().begin(), slots().end(), int(UDC_EV_CLASS_STOPPED)), slots().end());
        EXPECT_NE(std::find(slots().begin(), slots().end(), int(UDC_EV_VBUS_OFF)), slots().end());
        // Started again, the class runs.
        ASSERT_EQ(usbkit_class_manager_stop(), 0);
        ASSERT_EQ(usbkit_class_manager_start(), 0);
        configured();
        host_result r;
        // The host's request may be queued before buf_in is filled, as the data leaves only with
        // USBSendWait() below.
        soc::udc_host_bulk_in(16, keep(&r));
        for (int i = 0; i < 16; i++) buf_in[i] = uint8_t(i);
        uint8_t st = 0;
        uint32_t a = 0;
        usbkit_xfer x{USBKIT_CH_BULK_IN, buf_in, 16, {0, 0}, &st, &a, 0, 0};
        ASSERT_EQ(USBSendWait(&x), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(r.in, bytes(buf_in, buf_in + 16));
    });
    run_ms(5000);
}

}  // namespace
}  // namespace usbtest
