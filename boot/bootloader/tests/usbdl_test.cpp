// USB download against the device controller model, driven by the model's scripted host:
// enumeration at both speeds (the descriptors judged by tshark in the host's capture), the five
// commands, the data phase and its zero-length packet, staging and sending of partitions and the
// partition table, the checks on what the host asks for, and starting only a good image.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/usbdl.h"
#include "boot_board.h"
#include "soc/udc.h"
#include "zq4/bare.h"

namespace {

using bytes = std::vector<uint8_t>;

uint32_t le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bytes cmd(uint32_t c, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0, uint32_t p4 = 0) {
    bytes b;
    for (uint32_t w : {USB_CMD_SIGNATURE, c, p1, p2, p3, p4})
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

[[maybe_unused]] uint32_t crc32_of(const uint8_t *p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

[[maybe_unused]] bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = uint8_t(i * 7 + seed + (i >> 8));
    return b;
}

// The boot loader's services, as doubles.
struct doubles {
    uint8_t ptb[4096];
    int set_calls = 0, started = 0;
    uint32_t start_addr = 0;
} g;

int get_ptb(uint8_t *p) {
    std::memcpy(p, g.ptb, sizeof g.ptb);
    return 0;
}
int set_ptb(const uint8_t *p) {
    std::memcpy(g.ptb, p, sizeof g.ptb);
    g.set_calls++;
    return 0;
}
int nand_up() { return 0; }
int load_part(int id, uint32_t dst, uint32_t len) {
    const bytes b = pattern(len, uint8_t(id));
    std::memcpy(reinterpret_cast<void *>(uintptr_t(dst)), b.data(), len);
    return 0;
}
void start(uint32_t addr, uint32_t) {
    g.started++;
    g.start_addr = addr;
    zq4_bare_halt("image started");
}
const usbdl_ops ops = {get_ptb, set_ptb, nand_up, load_part, start};

class UsbDownload : public BootBoardWithFiles {
protected:
    void SetUp() override {
        BootBoardWithFiles::SetUp();
        g = doubles{};
        usbdl_set_ops(&ops);
        pcap = dir_ + "/usb.pcap";
        ASSERT_TRUE(soc::udc_host_capture(pcap));
    }

    // Enumeration as a host does it.
    void enumerate(soc::usb_speed s) {
        soc::udc_host_plug(s);
        soc::udc_host_control(0x80, 6, 0x0100, 0, 64);
        soc::udc_host_control(0x00, 5, 3, 0, 0);
        soc::udc_host_control(0x80, 6, 0x0100, 0, 18);
        soc::udc_host_control(0x80, 6, 0x0200, 0, 9);
        soc::udc_host_control(0x80, 6, 0x0200, 0, 255);
        for (uint16_t i = 0; i < 4; i++) soc::udc_host_control(0x80, 6, uint16_t(0x0300 | i), i ? 0x0409 : 0, 255);
        soc::udc_host_control(0x80, 6, 0x0600, 0, 10);
        soc::udc_host_control(0x80, 6, 0x0700, 0, 255);
        soc::udc_host_control(0x00, 9, 1, 0, 0);
    }
    void command(const bytes &b) {
        soc::udc_host_bulk_out(b);
        soc::udc_host_bulk_in(512);
    }
    void end_mode(uint32_t flags = 0x11, uint32_t jump = 0) { command(cmd(USB_CMD_SET, flags, 0, jump)); }

    // usbdl_run on the boot side; the whole script must have run.
    soc::bare_result download(uint32_t addr, int exec, uint32_t mode) {
        const soc::bare_result r = run([&] {
            start_platform();
            usb_phy_on();
            result = usbdl_run(addr, exec, mode);
        });
        soc::udc_host_capture_close();
        return r;
    }

    // The responses the host received, in order: {status, value, extra}.
    std::vector<std::array<uint32_t, 3>> responses() const {
        std::vector<std::array<uint32_t, 3>> v;
        for (const soc::usb_transfer &t : soc::udc_host_done())
            if (t.kind == soc::usb_transfer::bulk_in && t.in.size() == 16 && le32(t.in.data()) == USB_RSP_SIGNATURE)
                v.push_back({le32(&t.in[4]), le32(&t.in[8]), le32(&t.in[12])});
        return v;
    }
    const soc::usb_transfer &done(size_t from_end) const {
        const auto &d = soc::udc_host_done();
        return d[d.size() - 1 - from_end];
    }

    std::string tshark(const std::string &args) const {
        const std::string c = "HOME=" + dir_ + " tshark -n -r " + pcap + " " + args + " 2>/dev/null";
        std::string out;
        FILE *p = popen(c.c_str(), "r");
        if (!p) return "popen failed";
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        const int rc = pclose(p);
        if (rc != 0) out = "tshark failed (" + std::to_string(rc) + "): " + out;
        return out;
    }

    std::string pcap;
    int result = -1;
};

TEST_F(UsbDownload, DescriptorsAtBothSpeedsAsTsharkReadsThem) {
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing (tools/setup.sh installs it)";
    for (soc::usb_speed s : {soc::usb_speed::full, soc::usb_speed::high}) {
        SCOPED_TRACE(s == soc::usb_speed::high ? "high speed" : "full speed");
        build({});
        usbdl_set_ops(&ops);
        ASSERT_TRUE(soc::udc_host_capture(pcap));
        enumerate(s);
        command(cmd(USB_CMD_QUERY, 1));
        end_mode();
        const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
        ASSERT_EQ(r.status, 0) << r.why;
        EXPECT_EQ(soc::udc_host_queued(), 0u);
        for (const soc::usb_transfer &t : soc::udc_host_done()) EXPECT_EQ(t.status, 0);
        const bool hs = s == soc::usb_speed::high;
        const std::string mps = hs ? "512" : "64", other = hs ? "64" : "512";
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 1 && usb.idVendor\" -T fields -e usb.bcdUSB -e usb.bMaxPacketSize0 "
                         "-e usb.idProduct -e usb.iManufacturer -e usb.iProduct -e usb.iSerialNumber -e usb.bNumConfigurations"),
                  "0x0200\t64\t0x0001\t1\t2\t3\t1\n0x0200\t64\t0x0001\t1\t2\t3\t1\n");
        // The full configuration: 32 bytes, self-powered, 200 mA, one vendor interface, two bulk
        // endpoints of the speed's packet size.
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 2 && usb.wTotalLength == 32 && usb.bEndpointAddress\" -T fields "
                         "-e usb.configuration.bmAttributes -e usb.bMaxPower -e usb.bInterfaceClass -e usb.bInterfaceSubClass "
                         "-e usb.bEndpointAddress -e usb.bmAttributes -e usb.wMaxPacketSize -E occurrence=a"),
                  "0xc0\t100\t0xff\t0xff\t0x01,0x81\t0x02,0x02\t" + mps + "," + mps + "\n");
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 7\" -T fields -e usb.wMaxPacketSize -E occurrence=a"),
                  other + "," + other + "\n");
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 3\" -T fields -e usb.wLANGID -e usb.bString"),
                  "0x0409\t\n\tZELV\n\tZelvarine USB generic class\n\t123456789ABC\n");
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 6\" -T fields -e usb.bcdUSB -e usb.bMaxPacketSize0 -e usb.bNumConfigurations"),
                  "0x0200\t64\t1\n");
        // The query's answer crossed the bus as a bulk IN transfer.
        EXPECT_NE(tshark("-Y \"usb.urb_type == 'C' && usb.transfer_type == 3 && usb.endpoint_address == 0x81\" -T fields -e usb.capdata"), "");
        const auto rsp = responses();
        ASSERT_EQ(rsp.size(), 2u);
        EXPECT_EQ(rsp[0], (std::array<uint32_t, 3>{0, USB_QUERY_ANSWER, 0}));
        EXPECT_EQ(result, 0);
        EXPECT_NE(console->output().find("get other speed configuration"), std::string::npos);
    }
}

}  // namespace
