// USB download against the device controller model, driven by the model's scripted host:
// enumeration at both speeds (the descriptors judged by tshark in the host's capture), the five
// commands, the data phase and its zero-length packet, staging and sending of partitions and the
// partition table, the checks on what the host asks for, and starting only a good image.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "boot/usbdl.h"
#include "boot_board.h"
#include "soc/actions.h"
#include "soc/udc.h"
#include "zq4/bare.h"
#include "zq4/fw_image.h"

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
    uint32_t start_addr = 0, start_len = 0, start_crc = 0;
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
void start(uint32_t addr, uint32_t, uint32_t len, uint32_t crc) {
    g.started++;
    g.start_addr = addr;
    g.start_len = len;
    g.start_crc = crc;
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

    // The cable plugged as zq4sim's board action does it, then enumeration as a host does it.
    void enumerate(soc::usb_speed s) {
        std::string out;
        ASSERT_EQ(soc::action_run(s == soc::usb_speed::high ? "usb plug" : "usb plug full", out), "");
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
        // One line per descriptor the device answered: type, then the fields of that type.
        const std::string dev = "\t0x0200\t64\t0x0001\t1\t2\t3\t1\t\t\t\t\t\t\t\t\t\t\n";
        const std::string want = "0x01" + dev + "0x01" + dev + "0x02\t\t\t\t\t\t\t\t32\t0xc0\t100\t\t\t\t\t\t\t\n" +
            // The full configuration: 32 bytes, self-powered, 200 mA, one vendor interface, two
            // bulk endpoints of the speed's packet size (the other speed's in type 7).
            "0x02,0x04,0x05,0x05\t\t\t\t\t\t\t\t32\t0xc0\t100\t0xff\t0xff\t0x01,0x81\t0x02,0x02\t" + mps + "," + mps + "\t\t\n" +
            "0x03\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t0x0409\t\n0x03\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tZELV\n"
            "0x03\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\tZelvarine USB generic class\n"
            "0x03\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t123456789ABC\n"
            "0x06\t0x0200\t64\t\t\t\t\t1\t\t\t\t\t\t\t\t\t\t\n"
            "0x07,0x04,0x05,0x05\t\t\t\t\t\t\t\t32\t0xc0\t100\t0xff\t0xff\t0x01,0x81\t0x02,0x02\t" + other + "," + other + "\t\t\n";
        EXPECT_EQ(tshark("-Y \"usb.urb_type == 'C' && usb.bDescriptorType\" -T fields -E occurrence=a -e usb.bDescriptorType "
                         "-e usb.bcdUSB -e usb.bMaxPacketSize0 -e usb.idProduct -e usb.iManufacturer -e usb.iProduct "
                         "-e usb.iSerialNumber -e usb.bNumConfigurations -e usb.wTotalLength "
                         "-e usb.configuration.bmAttributes -e usb.bMaxPower -e usb.bInterfaceClass -e usb.bInterfaceSubClass "
                         "-e usb.bEndpointAddress -e usb.bmAttributes -e usb.wMaxPacketSize -e usb.wLANGID -e usb.bString"),
                  want);
        // The query's answer crossed the bus as a bulk IN transfer.
        EXPECT_NE(tshark("-Y \"usb.urb_type == 'C' && usb.transfer_type == 3 && usb.endpoint_address == 0x81\" -T fields -e usb.capdata"), "");
        const auto rsp = responses();
        ASSERT_EQ(rsp.size(), 2u);
        EXPECT_EQ(rsp[0], (std::array<uint32_t, 3>{0, USB_QUERY_ANSWER, 0}));
        EXPECT_EQ(result, 0);
        EXPECT_NE(console->output().find("get other speed configuration"), std::string::npos);
    }
}


TEST_F(UsbDownload, CommandsSetGetSendAndQuery) {
    enumerate(soc::usb_speed::high);
    const uint32_t word = 0xc8001000u;
    *reinterpret_cast<volatile uint32_t *>(uintptr_t(word)) = 0x12345678u;
    command(cmd(USB_CMD_QUERY, 1));
    command(cmd(USB_CMD_QUERY, 2));
    command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_READ_WORD, word));
    command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_WRITE_WORD, word + 4, 0xcafef00du));
    // The host names the boot loader's own memory and an address past DRAM: refused.
    command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_READ_WORD, 0xc0000100u));
    command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_WRITE_WORD, 0xc0000100u, 1));
    command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_READ_WORD, 0xd0000000u));
    command(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, 0xc0001000u));
    // Memory staged and sent: 1000 bytes, then the response.
    const bytes mem = pattern(1000, 3);
    std::memcpy(reinterpret_cast<void *>(uintptr_t(0xc8002000u)), mem.data(), mem.size());
    command(cmd(USB_CMD_GET, 0, USB_GET_MEM, 0xc8002000u, 1000));
    command(cmd(USB_CMD_GET, 0, USB_GET_MEM, 0xcffffff0u, 0x100));   // runs past the DRAM end
    command(cmd(USB_CMD_GET, 0, 99));
    soc::udc_host_bulk_out(cmd(USB_CMD_SEND));
    soc::udc_host_bulk_in(4096);
    soc::udc_host_bulk_in(512);
    end_mode();
    const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(r.status, 0) << r.why;
    const auto rsp = responses();
    using row = std::array<uint32_t, 3>;
    const std::vector<row> want = {
        {0, 7500, 0}, {2, 0, 0}, {0, 0x12345678u, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 0, 0},
        {0, 1000, crc32_of(mem.data(), mem.size())}, {1, 0, crc32_of(mem.data(), mem.size())},
        {1, 0, crc32_of(mem.data(), mem.size())}, {0, 0, 0}, {0, 0, 0}};
    EXPECT_EQ(rsp, want);
    EXPECT_EQ(*reinterpret_cast<volatile uint32_t *>(uintptr_t(word + 4)), 0xcafef00du);
    const soc::usb_transfer &sent = done(3);
    EXPECT_EQ(sent.in, mem);
    const std::string out = console->output();
    EXPECT_NE(out.find("Invalid recv address: 0xc0001000\r\nRevert to default address: c0100000\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown Get CMD=00000063\r\n"), std::string::npos);
    EXPECT_NE(out.find("Start to send data 1000 bytes...\r\n"), std::string::npos);
    EXPECT_NE(out.find("Send completed!\r\n"), std::string::npos);
}

// A receive of a multiple of the packet size ends only with the zero-length packet that follows;
// without it the next packet still belongs to the data.
TEST_F(UsbDownload, ReceiveEndsWithTheShortOrZeroLengthPacket) {
    enumerate(soc::usb_speed::high);
    const bytes d512 = pattern(512, 1), d100 = pattern(100, 2);
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV, crc32_of(d512.data(), 512)));
    soc::udc_host_bulk_out(d512);
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_out(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, 0xc8100000u));
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV));
    soc::udc_host_bulk_out(d512, false);
    soc::udc_host_bulk_out(d100);
    soc::udc_host_bulk_in(512);
    end_mode();
    const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(r.status, 0) << r.why;
    const auto &d = soc::udc_host_done();
    const auto first = std::find_if(d.begin(), d.end(), [](const soc::usb_transfer &t) { return t.out.size() == 512; });
    ASSERT_NE(first, d.end());
    EXPECT_EQ(first->packets, 2u);
    EXPECT_EQ(first->zero_length_packets, 1u);
    const auto rsp = responses();
    ASSERT_EQ(rsp.size(), 4u);
    EXPECT_EQ(rsp[0], (std::array<uint32_t, 3>{0, 512, 0}));
    EXPECT_EQ(rsp[2], (std::array<uint32_t, 3>{0, 612, 0}));
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(0xc8000000u)), d512.data(), 512), 0);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(0xc8100200u)), d100.data(), 100), 0);
    EXPECT_EQ(result, 612);
    EXPECT_NE(console->output().find("start to recv data, crc=0x"), std::string::npos);
    EXPECT_NE(console->output().find("total rcv data length = 512 bytes, crc32 = 0x"), std::string::npos);
    // The data crossed the bus in 512-byte packets and the ZLP, as tshark counts them.
    EXPECT_EQ(tshark("-Y \"usb.urb_type == 'S' && usb.endpoint_address == 0x01 && usb.data_len == 512\" -T fields -e usb.data_len"),
              "512\n512\n");
}

// Past the DRAM end nothing is stored and the receive fails; a partition-table patch whose
// offset would wrap or pass the table is refused, one inside it is written back.
TEST_F(UsbDownload, OverflowAndBadOffsetsAreRefused) {
    enumerate(soc::usb_speed::full);
    std::memset(g.ptb, 0xee, sizeof g.ptb);
    const bytes patch = pattern(8, 9);
    soc::udc_host_bulk_out(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, 0xcfffffc0u));
    soc::udc_host_bulk_in(64);
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV));
    soc::udc_host_bulk_out(pattern(200, 4));
    soc::udc_host_bulk_in(64);
    soc::udc_host_bulk_out(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, 0xc8000000u));
    soc::udc_host_bulk_in(64);
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV));
    soc::udc_host_bulk_out(patch);
    soc::udc_host_bulk_in(64);
    for (uint32_t off : {0x40000000u, 0xc0000000u, 1023u, 1025u, 10u})
        command(cmd(USB_CMD_SET, USB_FLAG_SUBCMD, USB_SET_PTB, off));
    end_mode();
    const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(r.status, 0) << r.why;
    const auto rsp = responses();
    ASSERT_EQ(rsp.size(), 10u);
    EXPECT_EQ(rsp[1][0], 1u);    // the overflowing receive
    EXPECT_EQ(rsp[1][1], 64u);   // what fitted before the DRAM end
    EXPECT_EQ(rsp[3][0], 0u);
    for (int i = 4; i < 8; i++) EXPECT_EQ(rsp[i][0], 1u) << i;
    EXPECT_EQ(rsp[8][0], 0u);
    EXPECT_EQ(g.set_calls, 1);
    EXPECT_EQ(std::memcmp(g.ptb + 40, patch.data(), 8), 0);
    EXPECT_EQ(g.ptb[39], 0xee);
    EXPECT_EQ(g.ptb[48], 0xee);
    EXPECT_NE(console->output().find("receive stopped at the DRAM end"), std::string::npos);
}

// Partitions are staged behind a 256-byte header holding their table entry; the table itself is
// staged whole; an empty partition answers status 1.
TEST_F(UsbDownload, PartitionsAndTableAreStagedAndSent) {
    enumerate(soc::usb_speed::high);
    std::memset(g.ptb, 0, sizeof g.ptb);
    const uint32_t pri_len = 1300;
    for (int i = 0; i < 28; i++) g.ptb[5 * 28 + i] = uint8_t(0x40 + i);
    g.ptb[5 * 28 + 12] = uint8_t(pri_len), g.ptb[5 * 28 + 13] = uint8_t(pri_len >> 8);
    g.ptb[5 * 28 + 14] = g.ptb[5 * 28 + 15] = 0;
    command(cmd(USB_CMD_GET, 0, USB_GET_PRI));
    soc::udc_host_bulk_out(cmd(USB_CMD_SEND));
    soc::udc_host_bulk_in(pri_len + 256);
    soc::udc_host_bulk_in(512);
    command(cmd(USB_CMD_GET, 0, USB_GET_RMD));
    command(cmd(USB_CMD_GET, 0, USB_GET_PTB));
    soc::udc_host_bulk_out(cmd(USB_CMD_SEND));
    soc::udc_host_bulk_in(4096);
    soc::udc_host_bulk_in(512);
    soc::udc_host_bulk_in(512);
    end_mode();
    const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(r.status, 0) << r.why;
    const auto &d = soc::udc_host_done();
    bytes staged(256, 0);
    std::memcpy(staged.data(), g.ptb + 5 * 28, 28);
    const bytes img = pattern(pri_len, 5);
    staged.insert(staged.end(), img.begin(), img.end());
    const bytes ptb(g.ptb, g.ptb + 4096);
    const auto rsp = responses();
    ASSERT_EQ(rsp.size(), 6u);
    EXPECT_EQ(rsp[0], (std::array<uint32_t, 3>{0, pri_len + 256, crc32_of(staged.data(), staged.size())}));
    EXPECT_EQ(rsp[2][0], 1u);   // rmd has length 0
    EXPECT_EQ(rsp[3], (std::array<uint32_t, 3>{0, 4096, crc32_of(ptb.data(), ptb.size())}));
    size_t sends = 0;
    for (const soc::usb_transfer &t : d) {
        if (t.kind != soc::usb_transfer::bulk_in || t.in.size() <= 16) continue;
        EXPECT_EQ(t.in, sends++ ? ptb : staged);
    }
    EXPECT_EQ(sends, 2u);
    EXPECT_NE(console->output().find("Init Nand\r\n"), std::string::npos);
    EXPECT_EQ(console->output().find("Init Nand\r\nInit Nand"), std::string::npos);
}

// An image is started only when its CRC-32 matched the announced one; flags 0x15 start the jump
// address, 0x11 only end the mode.
TEST_F(UsbDownload, StartsOnlyAGoodImage) {
    const bytes img = pattern(3000, 7);
    struct start_case {
        uint32_t mode, announced_crc;
        bool started;
    };
    for (const start_case c : {start_case{USBDL_MODE_ADDRESS, 0x1234u, false},
                               start_case{USBDL_MODE_ADDRESS, crc32_of(img.data(), img.size()), true},
                               start_case{USBDL_MODE_ADDRESS, 0, true}}) {
        SCOPED_TRACE(c.announced_crc);
        build({});
        g = doubles{};
        usbdl_set_ops(&ops);
        enumerate(soc::usb_speed::high);
        soc::udc_host_bulk_out(cmd(USB_CMD_RECV, c.announced_crc));
        soc::udc_host_bulk_out(img);
        soc::udc_host_bulk_in(512);
        const soc::bare_result r = download(0xc9000000u, 1, c.mode);
        EXPECT_EQ(g.started, c.started ? 1 : 0);
        if (c.started) {
            EXPECT_EQ(g.start_addr, 0xc9000000u);
            // the start is handed the file as it arrived, for the check of the bytes it starts
            EXPECT_EQ(g.start_len, 3000u);
            EXPECT_EQ(g.start_crc, crc32_of(img.data(), img.size()));
            EXPECT_NE(console->output().find("Start to run...\r\n"), std::string::npos);
        } else {
            ASSERT_EQ(r.status, 0) << r.why;
            EXPECT_EQ(result, 3000);
            EXPECT_EQ(responses().at(0)[0], 1u);
        }
    }
    // Nothing may be started inside the boot loader's own memory, even an empty (CRC-less) file.
    build({});
    g = doubles{};
    usbdl_set_ops(&ops);
    enumerate(soc::usb_speed::high);
    soc::udc_host_bulk_out(cmd(USB_CMD_RECV));
    soc::udc_host_bulk_out({});
    soc::udc_host_bulk_in(512);
    const soc::bare_result own = download(0xc0000100u, 1, USBDL_MODE_ADDRESS);
    ASSERT_EQ(own.status, 0) << own.why;
    EXPECT_EQ(g.started, 0);
    // Host-controlled: a damaged file at 0xc9000000, a good one after it elsewhere; the damaged
    // one is still not started.
    build({});
    g = doubles{};
    usbdl_set_ops(&ops);
    enumerate(soc::usb_speed::high);
    for (const auto &[at, crc] : {std::pair{0xc9000000u, 0x1234u}, std::pair{0xca000000u, crc32_of(img.data(), img.size())}}) {
        command(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, at));
        soc::udc_host_bulk_out(cmd(USB_CMD_RECV, crc));
        soc::udc_host_bulk_out(img);
        soc::udc_host_bulk_in(512);
    }
    end_mode(0x15, 0xc9000000u);
    const soc::bare_result earlier = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(earlier.status, 0) << earlier.why;
    EXPECT_EQ(g.started, 0);
    EXPECT_NE(console->output().find("CRC mismatch: not started\r\n"), std::string::npos);
    for (uint32_t flags : {0x11u, 0x15u}) {
        build({});
        g = doubles{};
        usbdl_set_ops(&ops);
        enumerate(soc::usb_speed::full);
        end_mode(flags, 0xca000000u);
        const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
        EXPECT_EQ(g.started, flags == 0x15u ? 1 : 0) << flags;
        if (flags == 0x11u) ASSERT_EQ(r.status, 0) << r.why;
        else EXPECT_EQ(g.start_addr, 0xca000000u);
    }
}

// Firmware programming: the one file is started only as it arrived where the mode received it
// (0xc0100000, or on this board, whose test program lies there, past the programmer's records):
// a file with a wrong CRC is not started, nor the mode's address when the host sent its file
// elsewhere or sent none (what memory held there would run).
TEST_F(UsbDownload, TheFirmwareProgrammingFileStartsOnlyAsItArrived) {
    const bytes img = pattern(70000, 3);
    const uint32_t crc = crc32_of(img.data(), img.size());
    const uint32_t at = zq4_dram_writable(USBDL_DEFAULT_ADDR, 0x400000u) ? USBDL_DEFAULT_ADDR : USBDL_FWPROG_HIGH;
    struct fwprog_case {
        const char *what;
        uint32_t host_addr, announced;
        const char *line;
    };
    for (const fwprog_case c : {fwprog_case{"good", 0, crc, "Start to run...\r\n"},
                                fwprog_case{"damaged", 0, crc ^ 1, "CRC mismatch: not started\r\n"},
                                fwprog_case{"sent elsewhere", 0xc9000000u, crc, ": not started\r\n"}}) {
        SCOPED_TRACE(c.what);
        build({});
        g = doubles{};
        usbdl_set_ops(&ops);
        enumerate(soc::usb_speed::high);
        if (c.host_addr) command(cmd(USB_CMD_SET, USB_FLAG_RECV_ADDR, c.host_addr));
        soc::udc_host_bulk_out(cmd(USB_CMD_RECV, c.announced));
        soc::udc_host_bulk_out(img);
        soc::udc_host_bulk_in(512);
        const soc::bare_result r = download(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_FWPROG);
        const std::string out = console->output();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("total rcv data length = 70000 bytes"), std::string::npos) << out;
        if (c.host_addr == 0) {
            char target[40];
            std::snprintf(target, sizeof target, "Target address: 0x%08x\r\n", at);
            EXPECT_NE(out.find(target), std::string::npos) << out;
            EXPECT_EQ(std::memcmp(reinterpret_cast<const void *>(uintptr_t(at)), img.data(), img.size()), 0);
        }
        if (std::string(c.what) == "good") {
            EXPECT_EQ(g.started, 1);
            EXPECT_EQ(g.start_addr, at);
            EXPECT_EQ(g.start_len, 70000u);
            EXPECT_EQ(g.start_crc, crc);
        } else {
            ASSERT_EQ(r.status, 0) << r.why;
            EXPECT_EQ(g.started, 0);
            EXPECT_EQ(result, 70000);
        }
        if (c.host_addr) {
            char line[60];
            std::snprintf(line, sizeof line, "no file was received at 0x%08x: not started\r\n", at);
            EXPECT_NE(out.find(line), std::string::npos) << out;
        }
    }
    // The kernel files' mode likewise: a host that ends the mode before the first file starts
    // nothing.
    build({});
    g = doubles{};
    usbdl_set_ops(&ops);
    enumerate(soc::usb_speed::high);
    end_mode();
    const soc::bare_result r = download(USBDL_DEFAULT_ADDR, 1, USBDL_MODE_KERNEL);
    ASSERT_EQ(r.status, 0) << r.why;
    EXPECT_EQ(g.started, 0);
    EXPECT_NE(console->output().find("no file was received at 0xc0100000: not started\r\n"), std::string::npos)
        << console->output();
}

// Standard requests endpoint 0 does not serve are stalled, vendor requests left unanswered (the
// host gives up); the next SETUP is served again.
TEST_F(UsbDownload, EndpointZeroStallsWhatItDoesNotServe) {
    enumerate(soc::usb_speed::high);
    soc::udc_host_control(0xc0, 1, 0, 0, 4);            // vendor request
    soc::udc_host_control(0x80, 0, 0, 0, 2);            // GET_STATUS
    soc::udc_host_control(0x80, 6, 0x0305, 0x0409, 255);  // string 5
    soc::udc_host_control(0x80, 6, 0x0100, 0, 18);
    end_mode();
    const soc::bare_result r = download(0xc8000000u, 0, USBDL_MODE_HOST);
    ASSERT_EQ(r.status, 0) << r.why;
    EXPECT_EQ(done(5).status, -110);
    EXPECT_EQ(done(4).status, -32);
    EXPECT_EQ(done(3).status, -32);
    EXPECT_EQ(done(2).status, 0);
    EXPECT_EQ(done(2).in.size(), 18u);
    EXPECT_NE(console->output().find("unknown request= 00000000\r\n"), std::string::npos);
    EXPECT_NE(console->output().find("Unknown string index"), std::string::npos);
    std::string out;
    EXPECT_NE(soc::action_run("usb plug sideways", out), "");
    EXPECT_NE(console->output().find("init_usb_hardware done\r\ninit_usb_dev done\r\nentering usb_task"), std::string::npos);
}

// The device record's usbdl_mode at start-up: 0x80 programs firmware (one file, then started),
// 1 loads the kernel files, anything else is host-controlled.
TEST_F(UsbDownload, StartUpModeChoosesTheDownload) {
    struct mode_case {
        uint32_t usbdl_mode;
        const char *banner;
        bool started;
    };
    for (const mode_case c : {mode_case{0x80, "Download 1 firmware programming file\r\n", true},
                              mode_case{1, "Download 4 kernel files\r\n", true}, mode_case{7, nullptr, false}}) {
        SCOPED_TRACE(c.usbdl_mode);
        build({});
        console->take_output();
        g = doubles{};
        usbdl_set_ops(&ops);
        enumerate(soc::usb_speed::high);
        if (c.usbdl_mode == 1) command(cmd(USB_CMD_SET, USB_FLAG_END_MODE));   // the first kernel file only
        if (c.started) {   // an empty file: nothing is written over the image there
            soc::udc_host_bulk_out(cmd(USB_CMD_RECV));
            soc::udc_host_bulk_out({});
            soc::udc_host_bulk_in(512);
        } else {
            end_mode();
        }
        const soc::bare_result r = run([&] {
            start_platform();
            result = usbdl_enter_mode(c.usbdl_mode);
        });
        const std::string out = console->output();
        EXPECT_NE(out.find(c.usbdl_mode == 0x80 ? "Entered USB download mode (80)...\r\n" : "Entered USB download mode (0"),
                  std::string::npos) << out;
        if (c.banner) EXPECT_NE(out.find(c.banner), std::string::npos) << out;
        else EXPECT_EQ(out.find("USB download Version 0.1"), std::string::npos) << out;
        EXPECT_EQ(g.started, c.started ? 1 : 0);
        // The programming file goes past the programmer's records when the test program lies at
        // 0xc0100000.
        const uint32_t fwprog_at = zq4_dram_writable(USBDL_DEFAULT_ADDR, 0x400000u) ? USBDL_DEFAULT_ADDR : USBDL_FWPROG_HIGH;
        if (c.started) EXPECT_EQ(g.start_addr, c.usbdl_mode == 0x80 ? fwprog_at : USBDL_DEFAULT_ADDR);
        else EXPECT_EQ(r.status, 0) << r.why;
    }
}

}  // namespace
