// Benchmark (not a test; `make bench` runs it): a 1 GiB card read whole over USB mass storage,
// side by side with dd of the same card image (the card reader a user would pick instead), as
// a ratio in one run. The virtual-time figure (against the 480 Mbit/s bus) comes from the
// scripted host on the board, whose clock moves only with the bus; zq-usbmsc's figure is wall
// time over the board's host socket, where the board's clock also runs while it waits for the
// tool, so it has no virtual figure of its own.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "drive_fixture.h"
#include "msc_reader.h"
#include "usb_bench.h"

namespace usbtest {
namespace {

using usbbench::figure;
constexpr unsigned card_kb = 1u << 20;
constexpr double bus = 480.0 / 8;   // MB/s
constexpr int pairs = 3;   // after a warm-up pair
figure host_read;
std::vector<double> tool_mbs, dd_mbs;   // wall MB/s, pair by pair

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
// MB/s of wall time of one whole process reading the card.
double timed(const std::string &cmd, int *rc) {
    const double w0 = usbbench::wall_now();
    *rc = std::system(cmd.c_str());
    return double(card_kb) * 1024 / 1e6 / (usbbench::wall_now() - w0);
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string l;
    f >> l;
    return l;
}

class MscBench : public Drive {
protected:
    void SetUp() override {
        Drive::SetUp();
        make_card(card_kb);
    }
    void TearDown() override {
        Drive::TearDown();
        unlink(img.c_str());
    }
};

TEST_F(MscBench, ScriptedHostReadsTheCard) {
    static reader r;
    start([&] {
        board_up();
        ASSERT_EQ(usb_cmd(USB_CMD_START_MSC), 0);
        configured();
        r.sectors = card_sectors();
        const uint64_t v0 = soc::now();
        const double w0 = usbbench::wall_now();
        queue_read(r);
        ASSERT_TRUE(wait_for([] { return r.finished.load(); }, 600000));
        ASSERT_FALSE(r.failed) << "at sector " << r.next;
        host_read = usbbench::measure(v0, r.end, w0, usbbench::wall_now(), r.sectors * 512u);
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    run_ms(600000);
}

TEST_F(MscBench, ZqUsbmscReadsTheCardBesideDd) {
    const std::string sock = dir / "usb.sock", tool = ZQ_USBMSC_PATH;
    std::atomic<bool> done{false};
    int rc = -1;
    std::thread pc;
    kernel_sim::set_realtime(true);
    start([&] {
        ASSERT_NO_FATAL_FAILURE(drive_on_socket(sock));
        // The two readers alternately, as whole processes.
        pc = std::thread([&] {
            for (int i = 0; i <= pairs; i++) {
                int rc_tool = -1, rc_dd = -1;
                const double t = timed(tool + " " + sock + " read /dev/null >/dev/null", &rc_tool);
                const double d = timed("dd if=" + img + " of=/dev/null bs=1M 2>/dev/null", &rc_dd);
                if (rc_tool != 0 || rc_dd != 0) break;
                if (i > 0) tool_mbs.push_back(t), dd_mbs.push_back(d);
            }
            rc = tool_mbs.size() == pairs ? 0 : 1;
            done = true;
        });
        ASSERT_TRUE(wait_for([&] { return done.load(); }, 1800000));
        ASSERT_EQ(usb_cmd(USB_CMD_STOP), 0);
        soc::udc_host_unplug();
    });
    for (int ms = 0; ms < 1810000 && !done.load(); ms += 50) run_ms(50);
    run_ms(1000);
    if (pc.joinable()) pc.join();
    kernel_sim::set_realtime(false);
    EXPECT_EQ(rc, 0) << "every run of zq-usbmsc and dd read the card";
}

class Report : public ::testing::Environment {
public:
    void TearDown() override {
        std::vector<double> ratio;
        for (size_t i = 0; i < tool_mbs.size() && i < dd_mbs.size(); i++) ratio.push_back(tool_mbs[i] / dd_mbs[i]);
        const auto range = [](const std::vector<double> &v) {
            char b[64] = "-";
            if (!v.empty()) std::snprintf(b, sizeof b, "%.3g-%.3g", *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
            return std::string(b);
        };
        std::printf("usb mass storage, %u MiB card read whole: scripted host %.1f MB/s virtual (%.0f%% of the %.0f MB/s bus), "
                    "%.1f MB/s wall; medians of %zu pairs: zq-usbmsc %.1f MB/s wall (%s), dd of the image %.1f MB/s wall (%s), "
                    "zq-usbmsc/dd %.3f (%s) (load %s)\n",
                    card_kb >> 10, host_read.virt_mbs, 100 * host_read.virt_mbs / bus, bus, host_read.wall_mbs, ratio.size(),
                    median(tool_mbs), range(tool_mbs).c_str(), median(dd_mbs), range(dd_mbs).c_str(), median(ratio),
                    range(ratio).c_str(), load().c_str());
    }
};
const auto *const report = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
}  // namespace usbtest
