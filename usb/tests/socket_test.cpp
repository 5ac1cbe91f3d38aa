// The host peer served on a socket carries endpoint and transfer type: a tool in another thread
// reads the device's interrupt IN endpoint and clears a halt; the model keeps no payload of what
// it served.
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <thread>

#include "soc/udc_wire.h"
#include "testsupport/temp_dir.h"
#include "usb_fixture.h"

namespace usbtest {
namespace {

desc_block &sock_desc() {
    static desc_block d(0xff, 0, 0, {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}, {0x82, 0x03, 64, 64, 4}});
    return d;
}
alignas(32) uint8_t intr_buf[64];

struct reply_t {
    int32_t status = 1;
    bytes data;
};

bool request(int fd, char op, const bytes &payload, reply_t *r) {
    using namespace soc::udc_wire;
    uint8_t h[5] = {uint8_t(op)};
    put32(h + 1, uint32_t(payload.size()));
    if (!write_all(fd, h, 5) || (!payload.empty() && !write_all(fd, payload.data(), payload.size()))) return false;
    uint8_t rh[8];
    if (!read_all(fd, rh, 8)) return false;
    r->status = int32_t(get32(rh));
    r->data.resize(get32(rh + 4));
    return r->data.empty() || read_all(fd, r->data.data(), r->data.size());
}

class Socket : public Usb {
protected:
    testsupport::temp_dir dir{"usb_sock_"};
};

TEST_F(Socket, ToolReadsAnInterruptEndpointAndClearsAHalt) {
    usbkit_class cls = make_class("sock", sock_desc());
    const std::string path = dir / "usb.sock";
    std::atomic<bool> tool_done{false};
    reply_t intr, halt;
    std::thread tool;
    kernel_sim::set_realtime(true);
    start([&] {
        bring_up(&cls);
        configured();
        ASSERT_TRUE(soc::udc_host_serve(path));
        tool = std::thread([&] {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::strcpy(a.sun_path, path.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
                bytes in_req = {0x82, soc::udc_wire::type_interrupt, 0, 0, 0, 0, 0, 0, 0, 0};
                soc::udc_wire::put32(in_req.data() + 2, 8);
                request(fd, soc::udc_wire::op_ep_in, in_req, &intr);
                request(fd, soc::udc_wire::op_halt, {0x81, 0}, &halt);
            }
            ::close(fd);
            tool_done = true;
        });
        for (int i = 0; i < 8; i++) intr_buf[i] = uint8_t(0xa0 + i);
        uint8_t st = 0;
        uint32_t actual = 0;
        usbkit_xfer x{USBKIT_CH_IN2, intr_buf, 8, {0, 0}, &st, &actual, USBKIT_XF_TIMEOUT, 1500};
        ASSERT_EQ(USBSendWait(&x), 0);
        EXPECT_EQ(st, USBKIT_ST_DONE);
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 1500));
    });
    run_ms(1800);
    if (tool.joinable()) tool.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(intr.status, 0);
    EXPECT_EQ(intr.data, (bytes{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7}));
    EXPECT_EQ(halt.status, 0);
    // The model handed the tool its data and keeps only the outcome (a PC copying a whole card
    // would otherwise pile the card up in the model's memory).
    size_t served = 0;
    for (const soc::usb_transfer &t : soc::udc_host_done())
        if (t.ep == 0x82) {
            served++;
            EXPECT_EQ(t.status, 0);
            EXPECT_TRUE(t.in.empty());
        }
    EXPECT_EQ(served, 1u);
}

}  // namespace
}  // namespace usbtest
