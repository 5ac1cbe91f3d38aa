// Benchmark (not a test; `make bench` runs it): a 100 MiB file read by the camera through the
// bit-stream class (the camera's usbfile_read in 256 KiB pieces, the scripted PC answering each
// poll with the piece), side by side with the PC's READ(10) of the same bytes of the card through
// the mass-storage class, in MB/s of virtual and of wall time, and their ratio, in one run.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>

#include "drive_fixture.h"
#include "usb/vendor.h"
#include "msc_reader.h"
#include "usb_bench.h"

namespace usbtest {
namespace {

using usbbench::figure;
constexpr uint32_t file_bytes = 100u << 20;
constexpr uint32_t piece = 256u << 10;
constexpr uint32_t file_id = 0x2a;
figure bitstream, msc;

alignas(32) uint8_t piece_buf[piece];

bytes words(std::initializer_list<uint32_t> w) {
    bytes b(4 * w.size());
    size_t i = 0;
    for (uint32_t v : w) wr_le32(&b[4 * i++], v);
    return b;
}

class VendorBench : public Drive {
protected:
    void TearDown() override {
        Drive::TearDown();
        unlink(img.c_str());
    }
};

// The camera reads the file piece by piece in a task of its own; the PC polls and sends each
// piece the camera asks for.
TEST_F(VendorBench, BitstreamClassReadsAFileOfThePc) {
    make_card(1024);
    static std::atomic<bool> camera_done{false};
    static std::atomic<int> failures{0};
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_BITSTREAM), 0);
        configured();
        const bytes data(piece, 0x5a);
        const uint64_t v0 = soc::now();
        const double w0 = usbbench::wall_now();
        spawn(12, [] {
            for (uint32_t at = 0; at < file_bytes; at += piece)
                if (usbfile_read(piece_buf, piece, file_id) != int(piece)) failures++;
            camera_done = true;
        });
        for (uint32_t at = 0; at < file_bytes && failures == 0;) {
            host_result a;
            soc::udc_host_bulk_out(words({USB_BSC_CMD_SIGNATURE, USB_BSC_CMD_POLL, 0, 0, 0, 0, 0, 0}), false);
            soc::udc_host_bulk_in(USB_BSC_ANSWER_SIZE, keep(&a));
            host_idle(10000);
            if (a.in.size() == USB_BSC_ANSWER_SIZE && rd_le32(&a.in[4]) == USB_BSC_REQ_READ) {
                soc::udc_host_bulk_out(data, false);
                ASSERT_TRUE(host_idle(20000));
                at += piece;
            } else {
                dly_tsk(1);   // the camera has not asked yet
            }
        }
        ASSERT_TRUE(wait_for([] { return camera_done.load(); }, 20000));
        EXPECT_EQ(failures.load(), 0);
        bitstream = usbbench::measure(v0, soc::now(), w0, usbbench::wall_now(), file_bytes);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(3600000);
}

TEST_F(VendorBench, MassStorageReadsTheSameBytesOfTheCard) {
    make_card((file_bytes >> 10) + 8192);
    static reader r;
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        configured();
        r.sectors = file_bytes / 512;
        const uint64_t v0 = soc::now();
        const double w0 = usbbench::wall_now();
        queue_read(r);
        ASSERT_TRUE(wait_for([] { return r.finished.load(); }, 600000));
        ASSERT_FALSE(r.failed) << "at sector " << r.next;
        msc = usbbench::measure(v0, r.end, w0, usbbench::wall_now(), file_bytes);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(3600000);
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string l;
    f >> l;
    return l;
}

class Report : public ::testing::Environment {
public:
    void TearDown() override {
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("usb bit-stream class, a %u MiB file in %u KiB pieces: %.1f MB/s virtual, %.1f MB/s wall; "
                    "mass storage READ(10) of the same bytes: %.1f MB/s virtual, %.1f MB/s wall; "
                    "bit-stream/mass storage %.3f virtual, %.3f wall (load %s)\n",
                    file_bytes >> 20, piece >> 10, bitstream.virt_mbs, bitstream.wall_mbs, msc.virt_mbs, msc.wall_mbs,
                    ratio(bitstream.virt_mbs, msc.virt_mbs), ratio(bitstream.wall_mbs, msc.wall_mbs), load().c_str());
    }
};
const auto *const report = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
}  // namespace usbtest
