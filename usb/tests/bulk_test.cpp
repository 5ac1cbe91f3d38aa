// Bulk transfers through the kit's channels and the driver, under each class option: IN and OUT
// of the lengths around a packet and around the 32-unit chain, byte-exact, with the right
// zero-length packets; a channel's cancel, time-out and stall.
#include <algorithm>

#include "usb_fixture.h"

namespace usbtest {
namespace {

const std::vector<ep_desc> bulk_eps = {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}};
desc_block &bulk_desc() {
    static desc_block d(0xff, 0, 0, bulk_eps);
    return d;
}

// Transfer buffers in the simulated DRAM (the controller's DMA reaches nothing else).
alignas(32) uint8_t dma_buf[80 * 1024];

bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 13 + seed + (i >> 9));
    return b;
}

struct option_case {
    const char *what;
    std::function<void()> set;
};
const std::vector<option_case> options = {
    {"plain", [] {}},
    {"large IN unit", [] { udc_set_large_in_unit(0xfe00); }},
    {"IN ring", [] { udc_set_in_ring(1); }},
    {"early clear-NAK", [] { udc_set_early_clear_nak(1); }},
    {"bulk-only IN path", [] { udc_set_class_mode(UDC_MODE_BULK_ONLY); }},
};

void reset_options() {
    udc_set_large_in_unit(0);
    udc_set_in_ring(0);
    udc_set_out_ring(0);
    udc_set_early_clear_nak(0);
    udc_set_class_mode(0);
    udc_set_clear_feature_forwarding(0);
}

class Bulk : public Usb {
protected:
    usbkit_class cls = make_class("bulk", bulk_desc());
    void TearDown() override {
        reset_options();
        Usb::TearDown();
    }
};

struct len_case {
    uint32_t length;
    uint32_t packets, zlps;   // at high speed
};
const std::vector<len_case> in_lengths = {
    {0, 1, 1}, {1, 1, 0}, {511, 1, 0}, {512, 1, 0}, {513, 2, 0}, {32 * 512, 32, 0}, {33 * 512, 33, 0}, {33 * 512 + 7, 34, 0},
};

TEST_F(Bulk, InLengthsUnderEveryOption) {
    for (const option_case &o : options) {
        SCOPED_TRACE(o.what);
        start([&] {
            bring_up(&cls, o.set);
            configured();
            for (const len_case &c : in_lengths) {
                SCOPED_TRACE(c.length);
                const bytes data = pattern(c.length, uint8_t(c.length));
                host_result got;
                soc::udc_host_bulk_in(c.length ? c.length : 512, keep(&got));
                std::copy(data.begin(), data.end(), dma_buf);
                uint8_t st = 0;
                uint32_t actual = 0;
                usbkit_xfer x{USBKIT_CH_BULK_IN, dma_buf, c.length, {0, 0}, &st, &actual, USBKIT_XF_ZLP, 0};
                ASSERT_EQ(USBSendWait(&x), 0);
                EXPECT_EQ(st, USBKIT_ST_DONE);
                EXPECT_EQ(actual, c.length);
                ASSERT_TRUE(host_idle());
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.in, data);
                EXPECT_EQ(got.packets, c.packets);
                EXPECT_EQ(got.zlps, c.zlps);
            }
        });
        run_ms(20000);
        TearDown();
        SetUp();
    }
}

TEST_F(Bulk, OutLengthsAtBothSpeeds) {
    for (soc::usb_speed speed : {soc::usb_speed::high, soc::usb_speed::full}) {
        SCOPED_TRACE(speed == soc::usb_speed::high ? "high" : "full");
        start([&] {
            bring_up(&cls);
            configured(speed);
            const uint32_t mps = speed == soc::usb_speed::high ? 512 : 64;
            for (uint32_t len : {0u, 1u, mps - 1, mps, mps + 1, 32 * mps, 33 * mps, 33 * mps + 5, 70000u}) {
                SCOPED_TRACE(len);
                const bytes data = pattern(len, uint8_t(len + 1));
                host_result sent;
                // An exact multiple of the packet size that fills the request needs no ZLP.
                soc::udc_host_bulk_out(data, len == 0, keep(&sent));
                uint8_t *buf = dma_buf;
                std::fill(buf, buf + len + 64, 0xee);
                uint8_t st = 0;
                uint32_t actual = 0;
                usbkit_xfer x{USBKIT_CH_BULK_OUT, buf, len, {0, 0}, &st, &actual, 0, 0};
                if (len == 0) x.length = 64;   // a zero-length packet ends a receive at once
                ASSERT_EQ(USBRecvWait(&x), 0);
                EXPECT_EQ(st, USBKIT_ST_DONE);
                ASSERT_EQ(actual, len);
                EXPECT_EQ(bytes(buf, buf + len), data);
                EXPECT_EQ(buf[len], 0xee) << "written past the received length";
                ASSERT_TRUE(host_idle());
                EXPECT_EQ(sent.status, 0);
            }
        });
        run_ms(20000);
        TearDown();
        SetUp();
    }
}

TEST_F(Bulk, CancelTimeOutAndStall) {
    start([&] {
        bring_up(&cls);
        configured();
        uint8_t *buf = dma_buf;
        uint8_t st = 0;
        uint32_t actual = 0;
        // Nothing comes: the time-out ends the receive after the time asked for.
        usbkit_xfer x{USBKIT_CH_BULK_OUT, buf, 512, {0, 0}, &st, &actual, USBKIT_XF_TIMEOUT, 30};
        const uint32_t t0 = coretest::now_ms();
        ASSERT_EQ(USBRecvWait(&x), 0);
        EXPECT_EQ(st, USBKIT_ST_TIMEOUT);
        EXPECT_EQ(actual, 0u);
        EXPECT_GE(coretest::now_ms() - t0, 30u);
        EXPECT_LE(coretest::now_ms() - t0, 32u);
        // Another task cancels a waiting send.
        spawn(3, [] {
            dly_tsk(5);
            usbkit_channel_cancel(USBKIT_CH_BULK_IN);
        });
        usbkit_xfer y{USBKIT_CH_BULK_IN, buf, 512, {0, 0}, &st, &actual, 0, 0};
        ASSERT_EQ(USBSendWait(&y), 0);
        EXPECT_EQ(st, USBKIT_ST_CANCELLED);
        // A stalled channel: the host's read is stalled; cleared, the next send goes.
        ASSERT_EQ(usbkit_channel_stall(USBKIT_CH_BULK_IN, 1), 0);
        host_result stalled, after;
        soc::udc_host_bulk_in(512, keep(&stalled));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(stalled.status, -32);
        ASSERT_EQ(usbkit_channel_stall(USBKIT_CH_BULK_IN, 0), 0);
        soc::udc_host_bulk_in(512, keep(&after));
        for (uint32_t i = 0; i < 512; i++) buf[i] = uint8_t(i);
        usbkit_xfer z{USBKIT_CH_BULK_IN, buf, 512, {0, 0}, &st, &actual, 0, 0};
        ASSERT_EQ(USBSendWait(&z), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(after.status, 0);
        EXPECT_EQ(after.in.size(), 512u);
        // Requests the kit cannot take.
        usbkit_xfer bad{4, buf, 1, {0, 0}, &st, &actual, 0, 0};
        EXPECT_EQ(USBSendWait(&bad), -1);
        usbkit_xfer wrong_way{USBKIT_CH_BULK_OUT, buf, 1, {0, 0}, &st, &actual, 0, 0};
        EXPECT_EQ(USBSendWait(&wrong_way), -1);
    });
    run_ms(10000);
}

TEST_F(Bulk, StillImagePipesReportShortPacketsAbortAndHalt) {
    start([&] {
        bring_up(&cls);
        configured();
        uint8_t st = 0;
        uint32_t got = 0;
        // A container shorter than the buffer: done, with the short-packet bit.
        soc::udc_host_bulk_out(pattern(12, 1), false);
        ASSERT_EQ(usbkit_pipe_transfer(USBKIT_PIPE_BULK_OUT, dma_buf, 512, &st, &got), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE | USBKIT_ST_SHORT);
        EXPECT_EQ(got, 12u);
        EXPECT_EQ(bytes(dma_buf, dma_buf + 12), pattern(12, 1));
        // A full one: done alone.
        soc::udc_host_bulk_out(pattern(1024, 2), false);
        ASSERT_EQ(usbkit_pipe_transfer(USBKIT_PIPE_BULK_OUT, dma_buf, 1024, &st, &got), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        EXPECT_EQ(got, 1024u);
        // IN, then an abort of a waiting receive and a halt the host sees.
        host_result in;
        soc::udc_host_bulk_in(100, keep(&in));
        std::copy_n(pattern(100, 3).begin(), 100, dma_buf);
        ASSERT_EQ(usbkit_pipe_transfer(USBKIT_PIPE_BULK_IN, dma_buf, 100, &st, &got), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(in.in, pattern(100, 3));
        spawn(3, [] {
            dly_tsk(3);
            usbkit_pipe_abort(USBKIT_PIPE_BULK_OUT);
        });
        ASSERT_EQ(usbkit_pipe_transfer(USBKIT_PIPE_BULK_OUT, dma_buf, 512, &st, &got), 0);
        EXPECT_EQ(st, USBKIT_ST_CANCELLED);
        ASSERT_EQ(usbkit_pipe_halt(USBKIT_PIPE_BULK_IN, 1), 0);
        host_result halted;
        soc::udc_host_bulk_in(512, keep(&halted));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(halted.status, -32);
        ASSERT_EQ(usbkit_pipe_halt(USBKIT_PIPE_BULK_IN, 0), 0);
        EXPECT_EQ(usbkit_pipe_transfer(7, dma_buf, 1, &st, &got), -1);
    });
    run_ms(5000);
}

}  // namespace
}  // namespace usbtest
