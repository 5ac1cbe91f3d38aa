// The vendor and test classes (bit-stream file transfer, simple loopback, isochronous counting
// pattern) started through their class-table rows and driven from the host side of the link:
// their descriptors as tshark reads them, the simple class's loopback and refusals, the
// bit-stream class's commands and the camera's file operations served by a scripted host
// program, and the isochronous pattern's packet sizes and continuity.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "kernel/sim.h"
#include "soc/wdt.h"
#include "testsupport/temp_dir.h"
#include "usb/usb_class.h"
#include "usb/vendor.h"
#include "usb_fixture.h"
#include "zq4/byteorder.h"

namespace usbtest {
namespace {

bytes words(std::initializer_list<uint32_t> w) {
    bytes b(4 * w.size());
    size_t i = 0;
    for (uint32_t v : w) wr_le32(&b[4 * i++], v);
    return b;
}
uint32_t word(const bytes &b, size_t i) { return b.size() >= 4 * (i + 1) ? rd_le32(&b[4 * i]) : 0xdeadbeef; }

class Vendor : public Usb {
protected:
    testsupport::temp_dir dir{"usb_vendor_"};
    void SetUp() override {
        Usb::SetUp();
        events().clear();
    }
    void TearDown() override {
        usb_event_unregister(listener);
        Usb::TearDown();
    }
    // The board, driver and kit as the start-up leaves them, then the class started by its row.
    void up(uint8_t id) {
        periphtest::board_init();
        usbkit_reset();
        udc_set_reg_base(UDC_BASE);
        udc_register_event_table(event_table);
        udc_kit_attach();
        ASSERT_EQ(usbkit_init(), 0);
        start_event_task();
        ASSERT_EQ(usb_event_register(listener), 0);
        ASSERT_EQ(usb_class_init(id), 0);
    }
    void down() {
        usb_class_stop();
        udc_set_class_mode(0);
    }
    // One bulk OUT then one bulk IN of `in_len` bytes, waited for: what came in (status kept).
    static host_result out_in(bytes out, uint32_t in_len) {
        host_result r;
        soc::udc_host_bulk_out(std::move(out), false);
        soc::udc_host_bulk_in(in_len, keep(&r));
        host_idle(10000);
        return r;
    }
};

bytes file_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ---- descriptors ----
struct desc_case {
    uint8_t id;
    const char *product;
    uint16_t product_id;
    const char *total_hs, *total_fs;   // wTotalLength as tshark prints it
    const char *eps_hs, *eps_fs;       // endpoint addresses, then their wMaxPacketSize
};

TEST_F(Vendor, DescriptorsOfTheThreeClassesAsTsharkReadsThem) {
    ASSERT_EQ(std::system("command -v tshark >/dev/null"), 0) << "tshark is missing (tools/setup.sh installs it)";
    const std::vector<desc_case> cases = {
        {3, "RuVED Sample Class", 0x0001, "32", "32", "0x01,0x81\t512,512", "0x01,0x81\t64,64"},
        {5, "Zelv Simple Class", 0x0001, "46", "46", "0x01,0x81,0x02,0x82\t512,512,64,64", "0x01,0x81,0x02,0x82\t64,64,64,64"},
        {8, "Zelv ISO Class", 0x0005, "78", "78", "0x03,0x83,0x03,0x83,0x03,0x83\t512,512,256,256,128,128",
         "0x03,0x83,0x03,0x83,0x03,0x83\t512,512,256,256,128,128"},
    };
    for (const desc_case &c : cases) {
        for (soc::usb_speed speed : {soc::usb_speed::high, soc::usb_speed::full}) {
            const bool high = speed == soc::usb_speed::high;
            SCOPED_TRACE(std::string(c.product) + (high ? " high speed" : " full speed"));
            const std::string pcap = dir / (std::to_string(c.id) + (high ? "hs.pcap" : "fs.pcap"));
            start([&] {
                up(c.id);
                ASSERT_TRUE(soc::udc_host_capture(pcap));
                soc::udc_host_plug(speed);
                ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
                ask_every_descriptor(9);
                ASSERT_TRUE(host_idle());
                soc::udc_host_capture_close();
                for (const soc::usb_transfer &t : soc::udc_host_done()) EXPECT_EQ(t.status, 0);
                soc::udc_host_unplug();
                dly_tsk(50);
                down();
            });
            run_ms(5000);
            const std::string all = tshark(dir.path(), pcap, "-V");
            EXPECT_EQ(all.find("Malformed"), std::string::npos) << all;
            EXPECT_EQ(all.find("Expert Info"), std::string::npos) << all;
            const std::string strings = tshark(dir.path(), pcap, "-Y \"usb.urb_type == 'C'\" -T fields -e usb.bString");
            for (const char *s : {"ZELV", c.product, "123456789ABC"}) EXPECT_NE(strings.find(s), std::string::npos) << strings;
            const std::string ids = tshark(dir.path(), pcap, "-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 1\" -T fields -e usb.idVendor -e usb.idProduct");
            char want_ids[32];
            snprintf(want_ids, sizeof want_ids, "0x%04x\t0x%04x", USB_VENDOR_ID, c.product_id);
            EXPECT_NE(ids.find(want_ids), std::string::npos) << ids;
            // The full configuration (the second GET_DESCRIPTOR of type 2), then the other speed's.
            const std::string cfg = tshark(dir.path(), pcap,
                                           "-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 2 && usb.wTotalLength > 9\" -T fields "
                                           "-E occurrence=a -e usb.wTotalLength -e usb.bEndpointAddress -e usb.wMaxPacketSize");
            EXPECT_NE(cfg.find(std::string(high ? c.total_hs : c.total_fs) + "\t" + (high ? c.eps_hs : c.eps_fs)), std::string::npos) << cfg;
            const std::string other = tshark(dir.path(), pcap,
                                             "-Y \"usb.urb_type == 'C' && usb.bDescriptorType == 7\" -T fields "
                                             "-E occurrence=a -e usb.bEndpointAddress -e usb.wMaxPacketSize");
            EXPECT_NE(other.find(high ? c.eps_fs : c.eps_hs), std::string::npos) << other;
            TearDown();
            SetUp();
        }
    }
}

// ---- the simple class ----
bytes simple_block(uint32_t sig, uint32_t command, uint32_t length, uint32_t complement) {
    return words({sig, command, length, complement});
}

TEST_F(Vendor, SimpleClassLoopsBackWhatTheHostWroteAndRefusesTheRest) {
    start([&] {
        up(USB_CLASS_SIMPLE);
        configured();
        text();
        // A read before any write: nothing answers.
        soc::udc_host_bulk_out(simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_READS, 16, USB_SIMPLE_COMPLEMENT), false);
        ASSERT_TRUE(host_idle());
        dly_tsk(5);
        EXPECT_NE(text().find("No data in buffer now"), std::string::npos);
        // 16384 bytes written then read back.
        bytes data(USB_SIMPLE_BUFFER_SIZE);
        for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7 + i / 512);
        soc::udc_host_bulk_out(simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_WRITES, 16384, USB_SIMPLE_COMPLEMENT), false);
        const host_result w = out_in(data, 16);
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.in, simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_READS, 16384, USB_SIMPLE_COMPLEMENT));
        host_result back, ans;
        soc::udc_host_bulk_out(simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_READS, 16384, USB_SIMPLE_COMPLEMENT), false);
        soc::udc_host_bulk_in(16384, keep(&back));
        soc::udc_host_bulk_in(16, keep(&ans));
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(back.in, data);
        EXPECT_EQ(ans.in, simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_WRITES, 16384, USB_SIMPLE_COMPLEMENT));
        // One byte more than the buffer: refused, nothing moves.
        soc::udc_host_bulk_out(simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_WRITES, 16385, USB_SIMPLE_COMPLEMENT), false);
        ASSERT_TRUE(host_idle());
        dly_tsk(5);
        EXPECT_NE(text().find("You request too much data"), std::string::npos);
        // A wrong signature with the right complement is accepted; with neither, ignored.
        soc::udc_host_bulk_out(simple_block(0x11111111, USB_SIMPLE_HOST_WRITES, 8, 0x22222222), false);
        soc::udc_host_bulk_out(simple_block(0x12345678, USB_SIMPLE_HOST_WRITES, 8, USB_SIMPLE_COMPLEMENT), false);
        const host_result ok = out_in(bytes{1, 2, 3, 4, 5, 6, 7, 8}, 16);
        EXPECT_EQ(word(ok.in, 1), USB_SIMPLE_HOST_READS);
        EXPECT_EQ(word(ok.in, 2), 8u);
        host_result eight;
        soc::udc_host_bulk_out(simple_block(USB_SIMPLE_SIGNATURE, USB_SIMPLE_HOST_READS, 8, USB_SIMPLE_COMPLEMENT), false);
        soc::udc_host_bulk_in(8, keep(&eight));
        soc::udc_host_bulk_in(16);
        ASSERT_TRUE(host_idle());
        EXPECT_EQ(eight.in, (bytes{1, 2, 3, 4, 5, 6, 7, 8}));
        // Vendor requests: 8 bytes out, the same 8 back; longer than the control buffer: stalled.
        host_result vout, vin, big_in, big_out;
        const bytes v = {9, 8, 7, 6, 5, 4, 3, 2};
        soc::udc_host_control(0x40, 0x11, 0x22, 0x33, 8, v, keep(&vout));
        soc::udc_host_control(0xc0, 0x12, 0, 0, 8, {}, keep(&vin));
        soc::udc_host_control(0xc0, 0x13, 0, 0, 300, {}, keep(&big_in));
        soc::udc_host_control(0x40, 0x14, 0, 0, 300, bytes(300, 1), keep(&big_out));
        ASSERT_TRUE(host_idle());
        dly_tsk(5);
        EXPECT_EQ(vout.status, 0);
        EXPECT_EQ(vin.status, 0);
        EXPECT_EQ(vin.in, v);
        EXPECT_EQ(big_in.status, -32);
        EXPECT_EQ(big_out.status, -32);
        const std::string t = text();
        for (const char *s : {"[Simple Ctrl] Vendor Request:", "bmRequestType:\t40h", "bRequest:\t11h", "wValue:\t\t34",
                              "wIndex:\t\t51", "wLength:\t8", "[Simple Ctrl] Receive 8 bytes.", "bmRequestType:\tc0h",
                              "[Simple Ctrl] Send 8 bytes.", "[Simple Ctrl] Vendor Request END"})
            EXPECT_NE(t.find(s), std::string::npos) << s << "\n" << t;
        EXPECT_EQ(t.find("bRequest:\t13h"), std::string::npos) << "a stalled request is not logged as served";
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(20000);
}

// zq-usbloop over the board's socket: a 16384-byte file written and read back equal, a vendor
// OUT request of 8 bytes returned by a vendor IN of 8, a request longer than the control buffer
// refused.
TEST_F(Vendor, HostProgramLoopsAFileAndVendorRequests) {
    const std::string sock = dir / "usb.sock", tool = std::string(ZQ_USBLOOP_PATH) + " " + sock;
    bytes data(USB_SIMPLE_BUFFER_SIZE);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 5 + (i >> 8));
    {
        std::ofstream f(dir / "in.bin", std::ios::binary);
        f.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    }
    std::atomic<bool> tool_done{false};
    int rc_write = -1, rc_read = -1, rc_out = -1, rc_big = -1;
    std::string vin;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        up(USB_CLASS_SIMPLE);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            rc_write = std::system((tool + " write " + (dir / "in.bin") + " >/dev/null").c_str());
            rc_read = std::system((tool + " read 16384 " + (dir / "out.bin") + " >/dev/null").c_str());
            rc_out = std::system((tool + " vendor out 8 >/dev/null").c_str());
            vin = testsupport::tool_output(tool + " vendor in 8").second;
            rc_big = std::system((tool + " vendor in 300 >/dev/null 2>&1").c_str());
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 30000));
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    for (int ms = 0; ms < 40000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    run_ms(200);
    kernel_sim::set_realtime(false);
    EXPECT_EQ(rc_write, 0);
    EXPECT_EQ(rc_read, 0);
    EXPECT_TRUE(file_bytes(dir / "out.bin") == data);
    EXPECT_EQ(rc_out, 0);
    EXPECT_EQ(vin, "0001020304050607\n");
    EXPECT_NE(rc_big, 0) << "stalled";
}

// ---- the bit-stream class ----
bytes bsc_command(uint32_t code, std::initializer_list<uint32_t> params = {}) {
    bytes b(USB_BSC_CMD_SIZE, 0);
    wr_le32(&b[0], USB_BSC_CMD_SIGNATURE);
    wr_le32(&b[4], code);
    size_t i = 2;
    for (uint32_t p : params) wr_le32(&b[4 * i++], p);
    return b;
}

// The camera's side: one file operation at a time in a task of its own, its result kept.
struct camera_op {
    std::function<int()> op;
    int result = 0;
    bool done = false;
};

alignas(32) uint8_t file_buf[3u << 20];

class Bitstream : public Vendor {
protected:
    void run_op(camera_op &op) {
        op.done = false;
        spawn(12, [&op] {
            op.result = op.op();
            op.done = true;
        });
    }
    // The host's poll and the camera's answer.
    static bytes poll(uint32_t code = USB_BSC_CMD_POLL, std::initializer_list<uint32_t> params = {}) {
        return out_in(bsc_command(code, params), USB_BSC_ANSWER_SIZE).in;
    }
    static bytes answer_of(uint32_t code, uint32_t a = 0, uint32_t b = 0) { return words({USB_BSC_ANSWER_SIGNATURE, code, a, b}); }
};

TEST_F(Bitstream, CommandsAnsweredAndMalformedBlocksIgnored) {
    start([&] {
        up(USB_CLASS_BITSTREAM);
        configured();
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_NONE));
        // The parameter block: answered 0x1001, the event raised, kept for the application.
        EXPECT_EQ(poll(USB_BSC_CMD_PARAM, {1, 2, 3, 4, 5, 0x66666666}), answer_of(USB_BSC_ANS_PARAM));
        uint8_t param[USB_BSC_PARAM_SIZE];
        ASSERT_EQ(usb_bitstream_get_param(param), 0);
        EXPECT_EQ(bytes(param, param + sizeof param), words({1, 2, 3, 4, 5, 0x66666666}));
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_NONE)) << "nothing pending after the answer";
        EXPECT_EQ(poll(USB_BSC_CMD_F000), answer_of(USB_BSC_ANS_F000));
        // The key: the event, and the answer of the pending request (none).
        EXPECT_EQ(poll(USB_BSC_CMD_KEY), answer_of(USB_BSC_REQ_NONE));
        dly_tsk(5);
        const std::string t = text();
        EXPECT_NE(t.find("USB emulate set key"), std::string::npos) << t;
        std::vector<uint32_t> heard_events;
        for (const heard &h : events())
            if (h.event >> 28 == 0xe && h.event != 0xe1000001u) heard_events.push_back(h.event);
        EXPECT_EQ(heard_events, (std::vector<uint32_t>{USB_EVENT_BSC_PARAM, USB_EVENT_BSC_KEY}));
        // A 31-byte block, a wrong signature and an unknown code get no answer: the next IN
        // transfer carries the answer to the poll after them.
        bytes short_block = bsc_command(USB_BSC_CMD_POLL);
        short_block.pop_back();
        bytes wrong = bsc_command(USB_BSC_CMD_POLL);
        wrong[0] ^= 1;
        soc::udc_host_bulk_out(short_block, false);
        soc::udc_host_bulk_out(wrong, false);
        soc::udc_host_bulk_out(bsc_command(0x4444), false);
        EXPECT_EQ(poll(USB_BSC_CMD_PARAM, {7}), answer_of(USB_BSC_ANS_PARAM));
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(20000);
}

TEST_F(Bitstream, FileOperationsServedByTheHost) {
    start([&] {
        up(USB_CLASS_BITSTREAM);
        configured();
        text();
        // Open: the name (16 bytes, no terminator on the wire), two acknowledgements and the id.
        camera_op open{[] { return usbfile_open("SIXTEEN_CHARS_AB.BIN", "rb"); }};
        run_op(open);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_OPEN, 'r'));
        host_result name;
        soc::udc_host_bulk_in(USB_BSC_NAME_SIZE, keep(&name));
        soc::udc_host_bulk_out(bytes(USB_BSC_OPEN_ACK_SIZE, 0xa5), false);
        soc::udc_host_bulk_out(words({0x2a}), false);
        soc::udc_host_bulk_out(bytes(USB_BSC_OPEN_ACK_SIZE, 0x5a), false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return open.done; }));
        EXPECT_EQ(open.result, 0x2a);
        EXPECT_EQ(std::string(name.in.begin(), name.in.end()), "SIXTEEN_CHARS_AB");
        dly_tsk(5);
        const std::string opened = text();
        for (const char *s : {"CMD = FOPEN", "[USB_TSK]send filename:SIXTEEN_CHARS_AB 16", "[USB_TSK]fileid: 2a 4"})
            EXPECT_NE(opened.find(s), std::string::npos) << s;
        // Read in pieces: what the host sends lands in the caller's buffer.
        bytes file(1u << 20);
        for (size_t i = 0; i < file.size(); i++) file[i] = uint8_t(i ^ (i >> 9) ^ (i >> 17));
        constexpr uint32_t piece = 256 * 1024;
        for (uint32_t at = 0; at < file.size(); at += piece) {
            camera_op rd{[at] { return usbfile_read(file_buf + at, piece, 0x2a); }};
            run_op(rd);
            dly_tsk(1);
            EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_READ, 0x2a, piece));
            soc::udc_host_bulk_out(bytes(file.begin() + at, file.begin() + at + piece), false);
            ASSERT_TRUE(host_idle(20000));
            ASSERT_TRUE(wait_for([&] { return rd.done; }));
            EXPECT_EQ(rd.result, int(piece));
        }
        EXPECT_TRUE(bytes(file_buf, file_buf + file.size()) == file);
        // Fetch takes what the host has: a short piece ends it.
        camera_op fetch{[] { return usbfile_fetch(file_buf, 4096, 0x2a); }};
        run_op(fetch);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_FETCH, 0x2a, 4096));
        soc::udc_host_bulk_out(bytes(100, 0x77), false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return fetch.done; }));
        EXPECT_EQ(fetch.result, 100);
        // Write: the camera's bytes arrive equal.
        for (uint32_t i = 0; i < 70000; i++) file_buf[i] = uint8_t(i * 13);
        camera_op wr{[] { return usbfile_write(file_buf, 70000, 0x2b); }};
        run_op(wr);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_WRITE, 0x2b, 70000));
        host_result written;
        soc::udc_host_bulk_in(70000, keep(&written));
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return wr.done; }));
        EXPECT_EQ(wr.result, 70000);
        EXPECT_TRUE(written.in == bytes(file_buf, file_buf + 70000));
        // Size: the first word of the host's 8 bytes.
        camera_op size{[] { return usbfile_size(0x2a); }};
        run_op(size);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_SIZE, 0x2a));
        soc::udc_host_bulk_out(words({3145728, 0x99}), false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return size.done; }));
        EXPECT_EQ(size.result, 3145728);
        // Seek and close are answered and return 0.
        camera_op seek{[] { return usbfile_seek(1234); }};
        run_op(seek);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_SEEK, 1234));
        ASSERT_TRUE(wait_for([&] { return seek.done; }));
        EXPECT_EQ(seek.result, 0);
        camera_op close{[] { return usbfile_close(0x2a); }};
        run_op(close);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_CLOSE, 0x2a));
        ASSERT_TRUE(wait_for([&] { return close.done; }));
        EXPECT_EQ(close.result, 0);
        const std::string t = text();
        for (const char *s : {"CMD = FSIZE", "[USB_TSK]; 3145728", "usbfile_seek", "CMD = FSEEK",
                              "usbfile_close", "CMD = FCLOSE"})
            EXPECT_NE(t.find(s), std::string::npos) << s;
        // A parameter block while a request waits for its poll leaves the request in its slot.
        camera_op later{[] { return usbfile_size(0x2a); }};
        run_op(later);
        dly_tsk(1);
        EXPECT_EQ(usbfile_size(1), -1) << "one operation at a time";
        EXPECT_EQ(poll(USB_BSC_CMD_PARAM, {1}), answer_of(USB_BSC_ANS_PARAM));
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_SIZE, 0x2a));
        soc::udc_host_bulk_out(words({5, 0}), false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return later.done; }));
        EXPECT_EQ(later.result, 5);
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(60000);
}

// A host that stops in a data phase, and a cable pull, fail the waiting operation (no length
// claimed) and the class serves the next exchange once the host is back.
TEST_F(Bitstream, HostThatStopsOrCablePullFailsTheWaitingOperation) {
    start([&] {
        up(USB_CLASS_BITSTREAM);
        configured();
        text();
        // The host takes the read request and sends nothing.
        camera_op rd{[] { return usbfile_read(file_buf, 4096, 3); }};
        run_op(rd);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_READ, 3, 4096));
        const uint32_t t0 = now_ms();
        ASSERT_TRUE(wait_for([&] { return rd.done; }, 8000));
        EXPECT_EQ(rd.result, -1);
        EXPECT_GE(now_ms() - t0, 5000u);
        dly_tsk(5);
        EXPECT_NE(text().find("fread failed"), std::string::npos);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_NONE)) << "the next exchange is served";
        // The cable goes while a size request waits for its poll, and while one is in its data phase.
        camera_op waiting{[] { return usbfile_size(4); }};
        run_op(waiting);
        dly_tsk(10);
        soc::udc_host_unplug();
        ASSERT_TRUE(wait_for([&] { return waiting.done; }));
        EXPECT_EQ(waiting.result, -1);
        EXPECT_NE(text().find("bitstream task terminated"), std::string::npos);
        EXPECT_EQ(usbfile_size(4), -1) << "no class driver while the host is away";
        soc::udc_host_drop_queued();
        configured();
        camera_op in_phase{[] { return usbfile_size(4); }};
        run_op(in_phase);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_SIZE, 4));
        dly_tsk(20);
        soc::udc_host_unplug();
        ASSERT_TRUE(wait_for([&] { return in_phase.done; }));
        EXPECT_EQ(in_phase.result, -1);
        soc::udc_host_drop_queued();
        configured();
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_NONE));
        camera_op again{[] { return usbfile_size(4); }};
        run_op(again);
        dly_tsk(1);
        EXPECT_EQ(poll(), answer_of(USB_BSC_REQ_SIZE, 4));
        soc::udc_host_bulk_out(words({77, 0}), false);
        ASSERT_TRUE(host_idle());
        ASSERT_TRUE(wait_for([&] { return again.done; }));
        EXPECT_EQ(again.result, 77);
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(30000);
}

// Command 0x2000: "System rebooting", and the chip resets 1000 ms of virtual time later.
TEST_F(Bitstream, RebootCommandResetsTheChipASecondLater) {
    const unsigned before = soc::chip_resets();
    start([&] {
        up(USB_CLASS_BITSTREAM);
        configured();
        soc::udc_host_bulk_out(bsc_command(USB_BSC_CMD_REBOOT), false);
        ASSERT_TRUE(host_idle());
        dly_tsk(990);
        EXPECT_EQ(soc::chip_resets(), before);
        EXPECT_NE(text().find("System rebooting"), std::string::npos);
    });
    run_ms(5000);
    EXPECT_EQ(soc::chip_resets(), before + 1);
}

// The host program zq-usbfile over the board's socket serves a folder of the PC: a 3 MB file
// read in pieces arrives equal, a file the camera writes arrives equal, size, seek and close.
TEST_F(Bitstream, HostProgramServesAFolderOfThePc) {
    const std::string sock = dir / "usb.sock", pc_dir = dir / "pc";
    ASSERT_EQ(std::system(("mkdir -p " + pc_dir).c_str()), 0);
    bytes big(3u << 20);
    for (size_t i = 0; i < big.size(); i++) big[i] = uint8_t((i * 2654435761u) >> 24);
    {
        std::ofstream f(pc_dir + "/BIG.BIN", std::ios::binary);
        f.write(reinterpret_cast<const char *>(big.data()), std::streamsize(big.size()));
    }
    static int opened, size, got, written, seek, closed, reopened;
    static bool equal;
    std::atomic<bool> tool_done{false};
    int rc = -1;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        up(USB_CLASS_BITSTREAM);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            rc = std::system((std::string(ZQ_USBFILE_PATH) + " " + sock + " serve " + pc_dir + " >/dev/null").c_str());
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([] { return usbkit_configuration() == 1; }, 10000));
        opened = usbfile_open("BIG.BIN", "r");
        size = usbfile_size(opened);
        got = 0;
        constexpr uint32_t piece = 200000;
        for (uint32_t at = 0; at < big.size();) {
            const int n = usbfile_read(file_buf + at, piece, opened);
            if (n <= 0) break;
            at += uint32_t(n);
            got = int(at);
        }
        equal = bytes(file_buf, file_buf + big.size()) == big;
        seek = usbfile_seek(10);
        closed = usbfile_close(opened);
        for (uint32_t i = 0; i < 70000; i++) file_buf[i] = uint8_t(i * 31 + 7);
        const int out = usbfile_open("OUT.BIN", "w");
        written = usbfile_write(file_buf, 70000, out);
        usbfile_close(out);
        reopened = usbfile_open("../ESCAPE", "r");
        soc::udc_host_unplug();
        soc::udc_host_serve_close();
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 20000));
    });
    // Until the scenario has seen the tool end too: the tool can end between two of its polls.
    for (int ms = 0; ms < 60000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(rc, 0);
    EXPECT_GT(opened, 0);
    EXPECT_EQ(size, int(big.size()));
    EXPECT_EQ(got, int(big.size()));
    EXPECT_EQ(seek, 0);
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(written, 70000);
    EXPECT_TRUE(equal) << "the 3 MB file as the camera read it";
    EXPECT_TRUE(file_bytes(pc_dir + "/OUT.BIN") == bytes(file_buf, file_buf + 70000));
    EXPECT_EQ(reopened, -1) << "a name with a path is refused by the PC's side";
}

// ---- the isochronous test class ----
class IsoClass : public Vendor {
protected:
    // `packets` packets of the counting pattern at the size the host expects: the transfer.
    static soc::usb_transfer take(uint32_t packets, uint32_t max_packet) {
        soc::usb_transfer got;
        soc::udc_host_iso_in(0x83, packets, max_packet, [&got](const soc::usb_transfer &t) { got = t; });
        host_idle(uint32_t(packets / 8 + 2000));
        return got;
    }
    // Once the bus is synchronised (the controller's 300 ms search) the task streams.
    static bool streaming() {
        for (int i = 0; i < 1500; i++)
            if (!take(16, 512).iso_lengths.empty()) return true;
        return false;
    }
    static void select_alt(uint16_t alt) {
        soc::udc_host_control(0x01, 11, alt, 0, 0);
        host_idle();
        dly_tsk(2);
    }
    // The words received continue the pattern (modulo its length) from the first one; the
    // number of words that did not.
    static uint32_t gaps(const bytes &in) {
        uint32_t bad = 0;
        const uint32_t first = word(in, 0);
        for (size_t i = 1; i < in.size() / 4; i++)
            if (word(in, i) != (first + i) % (USB_ISO_PATTERN_SIZE / 4)) bad++;
        return bad;
    }
};

TEST_F(IsoClass, PatternWithoutGapsAtEveryMicroFrameAndAfterACablePull) {
    start([&] {
        up(USB_CLASS_ISO);
        configured();
        ASSERT_TRUE(streaming());
        // Alternate 0 (512 bytes): more than three whole patterns, one packet every micro-frame,
        // so 512 x 8000 bytes per virtual second.
        const soc::usb_transfer a0 = take(2000, 512);
        ASSERT_EQ(a0.iso_lengths.size(), 2000u);
        for (uint32_t l : a0.iso_lengths) ASSERT_EQ(l, 512u);
        EXPECT_EQ(gaps(a0.in), 0u);
        uint32_t skipped = 0;
        for (size_t i = 1; i < a0.iso_frames.size(); i++) skipped += a0.iso_frames[i] != ((a0.iso_frames[i - 1] + 1) & 0x3fff);
        EXPECT_EQ(skipped, 0u);
        // The cable pulled mid-transfer: the stream comes again after the next plug.
        soc::udc_host_iso_in(0x83, 4000, 512);
        dly_tsk(100);
        soc::udc_host_unplug();
        dly_tsk(2500);
        soc::udc_host_drop_queued();
        configured();
        ASSERT_TRUE(streaming());
        const soc::usb_transfer after = take(1000, 512);
        EXPECT_EQ(after.iso_lengths.size(), 1000u);
        EXPECT_EQ(gaps(after.in), 0u);
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(60000);
}

TEST_F(IsoClass, AlternateSettingsGiveTheEndpointsTheirPacketSize) {
    start([&] {
        up(USB_CLASS_ISO);
        configured();
        ASSERT_TRUE(streaming());
        text();
        for (const auto &[alt, size] : std::vector<std::pair<uint16_t, uint32_t>>{{1, 256}, {2, 128}, {0, 128}}) {
            SCOPED_TRACE(alt);
            select_alt(alt);
            // The transfer in flight ends; the task's next one, a second later, streams on at
            // the new size.
            dly_tsk(1100);
            EXPECT_EQ(udc_get_ep_max_packet(7), size);
            EXPECT_EQ(udc_get_ep_max_packet(6), size);
            ASSERT_TRUE(streaming());
            const soc::usb_transfer got = take(3000, 512);
            ASSERT_EQ(got.iso_lengths.size(), 3000u);
            for (uint32_t l : got.iso_lengths) ASSERT_EQ(l, size);
            EXPECT_EQ(gaps(got.in), 0u) << "over " << 3000 * size / USB_ISO_PATTERN_SIZE << " whole patterns";
        }
        const std::string t = text();
        for (const char *s : {"Select alt = 0x1", "Select alt = 0x2", "Select alt = 0x0"}) EXPECT_NE(t.find(s), std::string::npos) << s;
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    run_ms(60000);
}

// zq-usbiso over the board's socket: alternate 1 streams 256-byte packets, one a micro-frame, so
// 256 x 8000 bytes per virtual second with the pattern unbroken over whole patterns; an alternate
// the configuration does not have is refused by the tool.
TEST_F(IsoClass, HostProgramMeasuresTheStreamOfAnAlternateSetting) {
    const std::string sock = dir / "usb.sock", tool = std::string(ZQ_USBISO_PATH) + " " + sock;
    std::atomic<bool> tool_done{false};
    std::pair<int, std::string> alt1, alt7;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        up(USB_CLASS_ISO);
        ASSERT_TRUE(soc::udc_host_serve(sock));
        soc::udc_host_plug(soc::usb_speed::high);
        ASSERT_TRUE(wait_for([] { return soc::udc_host_enumerated(); }));
        pc = std::thread([&] {
            alt1 = testsupport::tool_output(tool + " 1 4000 2>&1");
            alt7 = testsupport::tool_output(tool + " 7 10 2>&1");
            tool_done = true;
        });
        ASSERT_TRUE(wait_for([&] { return tool_done.load(); }, 60000));
        soc::udc_host_unplug();
        dly_tsk(50);
        down();
    });
    for (int ms = 0; ms < 70000 && !(tool_done.load() && coretest::body_done()); ms += 50) run_ms(50);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(alt1.first, 0) << alt1.second;
    EXPECT_EQ(alt1.second, "alternate 1, endpoint 0x83 of 256 bytes: 1024000 bytes in 4000 micro-frames, 2048000 bytes a "
                           "second, 0 words out of the pattern\n");
    EXPECT_NE(alt7.first, 0);
    EXPECT_EQ(alt7.second, "zq-usbiso: interface 0 has no isochronous IN endpoint at alternate 7\n");
}

}  // namespace
}  // namespace usbtest
