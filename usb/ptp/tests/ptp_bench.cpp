// Benchmark (not a test; `make bench` runs it): a 100 MB clip fetched with GetObject over the
// still-image class, side by side with READ(10) of the same number of bytes through the
// mass-storage class (what a user picks instead), in MB/s of virtual and wall time and as a
// ratio, in one run. The scripted host's clock moves only with the bus.
#include <algorithm>
#include <cstdio>

#include "ptp_fixture.h"
#include "usb_bench.h"

namespace ptptest {
namespace {

constexpr uint32_t clip_kb = 100000;   // 102.4 MB
constexpr uint32_t bytes_moved = clip_kb * 1024;
usbbench::figure ptp_fig, msc_fig;

class PtpBench : public Ptp {
protected:
    void TearDown() override {
        Ptp::TearDown();
        unlink(img.c_str());
    }
};

TEST_F(PtpBench, GetObjectOverTheStillImageClass) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(clip_kb));
    start([&] {
        ptp_up();
        ASSERT_EQ(open_session().code, 0x2001);
        const uint64_t v0 = soc::now();
        const double w0 = usbbench::wall_now();
        const reply r = transact(0x1009, {handle_of("CLIP.MP4")}, bytes_moved + 1024);
        ASSERT_EQ(r.code, 0x2001);
        ASSERT_EQ(r.data.size(), bytes_moved + 12u);
        ptp_fig = usbbench::measure(v0, soc::now(), w0, usbbench::wall_now(), bytes_moved);
        soc::udc_host_unplug();
    });
    run_ms(1200000);
}

TEST_F(PtpBench, ReadOfTheSameBytesThroughMassStorage) {
    ASSERT_NO_FATAL_FAILURE(make_object_card(clip_kb));
    start([&] {
        board_up();
        ASSERT_EQ(usbtest::usb_cmd(USB_CMD_START_MSC), 0);
        configured();
        const uint64_t v0 = soc::now();
        const double w0 = usbbench::wall_now();
        // READ(10) of 1 MiB each, as a PC's driver sends them for a large file.
        constexpr uint32_t per_command = 2048;
        uint64_t got = 0;
        for (uint32_t s = 0; s < bytes_moved / 512; s += per_command) {
            const uint16_t n = uint16_t(std::min<uint32_t>(per_command, bytes_moved / 512 - s));
            const usbtest::cmd_result c = command(usbtest::cdb10(0x28, s, n), n * 512u, true);
            ASSERT_EQ(c.csw.status, 0);
            got += c.in.size();
        }
        ASSERT_EQ(got, bytes_moved);
        msc_fig = usbbench::measure(v0, soc::now(), w0, usbbench::wall_now(), bytes_moved);
        ASSERT_EQ(usbtest::usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(1200000);
}

class Report : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf("usb still image, GetObject of a %.1f MB clip: %.1f MB/s virtual, %.1f MB/s wall; mass-storage READ(10) "
                    "of the same bytes: %.1f MB/s virtual, %.1f MB/s wall; PTP/MSC %.3f virtual, %.3f wall\n",
                    clip_kb * 1024 / 1e6, ptp_fig.virt_mbs, ptp_fig.wall_mbs, msc_fig.virt_mbs, msc_fig.wall_mbs,
                    msc_fig.virt_mbs ? ptp_fig.virt_mbs / msc_fig.virt_mbs : 0.0,
                    msc_fig.wall_mbs ? ptp_fig.wall_mbs / msc_fig.wall_mbs : 0.0);
    }
};
const auto *const report = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
}  // namespace ptptest
