// The boot loader's half of the USB benchmark (a program of its own: the boot chain's platform and
// the main firmware's cannot link into one), run by usb_bench: the boot loader's download through
// the same controller model; it prints its figures on one line for usb_bench to read.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "boot/usbdl.h"
#include "boot_board.h"
#include "soc/actions.h"
#include "soc/udc.h"
#include "usb_bench.h"
#include "zq4/bare.h"

namespace {

using namespace usbbench;
using bytes = std::vector<uint8_t>;

// The boot loader's download: RECV of the data (OUT) and GET_MEM then SEND (IN).
bytes cmd(uint32_t c, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0, uint32_t p4 = 0) {
    bytes b;
    for (uint32_t w : {USB_CMD_SIGNATURE, c, p1, p2, p3, p4})
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}
uint8_t ptb[4096];
int no_ptb(uint8_t *p) {
    std::memcpy(p, ptb, sizeof ptb);
    return 0;
}
int no_set(const uint8_t *) { return 0; }
int nand_up() { return 0; }
int no_part(int, uint32_t, uint32_t) { return -1; }
void no_start(uint32_t, uint32_t, uint32_t, uint32_t) { zq4_bare_halt("image started"); }
const usbdl_ops bld_ops = {no_ptb, no_set, nand_up, no_part, no_start};

class BootLoaderBench : public BootBoard {};

TEST_F(BootLoaderBench, DownloadAndUpload) {
    usbdl_set_ops(&bld_ops);
    std::string out;
    ASSERT_EQ(soc::action_run("usb plug", out), "");
    soc::udc_host_control(0x80, 6, 0x0100, 0, 64);
    soc::udc_host_control(0x00, 5, 3, 0, 0);
    soc::udc_host_control(0x80, 6, 0x0100, 0, 18);
    soc::udc_host_control(0x80, 6, 0x0200, 0, 255);
    soc::udc_host_control(0x00, 9, 1, 0, 0);
    uint64_t v[4];
    double w[4];
    auto mark = [&](int i) { return [&, i](const soc::usb_transfer &) { v[i] = soc::now(), w[i] = wall_now(); }; };
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV), true, mark(0));
    soc::udc_host_bulk_out(bytes(total, 0x5a), true, mark(1));
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_out(cmd(USB_CMD_GET, 0, USB_GET_MEM, 0xc8000000u, total));
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_out(cmd(USB_CMD_SEND), true, mark(2));
    soc::udc_host_bulk_in(total + 512, mark(3));   // the data and the zero-length packet that ends it
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_out(cmd(USB_CMD_SET, USB_FLAG_END_MODE | USB_FLAG_END_EXCHANGE));
    soc::udc_host_bulk_in(512);
    const soc::bare_result r = run([] {
        start_platform();
        usb_phy_on();
        usbdl_run(0xc8000000u, 0, USBDL_MODE_HOST);
    });
    ASSERT_EQ(r.status, 0) << r.why;
    const figure o = measure(v[0], v[1], w[0], w[1], total), i = measure(v[2], v[3], w[2], w[3], total);
    std::printf("bld %.3f %.3f %.3f %.3f\n", i.virt_mbs, i.wall_mbs, o.virt_mbs, o.wall_mbs);
}

}  // namespace
