// Benchmark (not a test; `make bench` runs it): bulk IN and OUT throughput through the
// controller driver and the USB device stack kit's channels, in MB/s of virtual time (against
// the high-speed bulk ceiling of 13 packets of 512 bytes per micro-frame) and of wall time, side
// by side with the boot loader's USB download through the same controller model, as a ratio.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "usb_bench.h"
#include "usb_fixture.h"

namespace {

using namespace usbbench;
using usbtest::bytes;
constexpr double ceiling = 13.0 * 512 * 8000 / 1e6;   // MB/s
alignas(32) uint8_t bench_buf[1u << 20];
figure kit_in, kit_out, bld_in, bld_out;

// The boot loader's figures, from its own program beside this one.
void run_boot_loader_half() {
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    FILE *p = popen((dir + "/usb_bld_bench --gtest_brief=1 2>/dev/null").c_str(), "r");
    if (!p) return;
    char line[512];
    while (fgets(line, sizeof line, p))
        if (std::sscanf(line, "bld %lf %lf %lf %lf", &bld_in.virt_mbs, &bld_in.wall_mbs, &bld_out.virt_mbs,
                        &bld_out.wall_mbs) == 4)
            break;
    pclose(p);
}
std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string l;
    f >> l;
    return l;
}


usbtest::desc_block &bench_desc() {
    static usbtest::desc_block d(0xff, 0, 0, {{0x01, 0x02, 512, 64, 0}, {0x81, 0x02, 512, 64, 0}});
    return d;
}

class KitBench : public usbtest::Usb {};

TEST_F(KitBench, BulkInAndOut) {
    usbkit_class cls = usbtest::make_class("bench", bench_desc());
    start([&] {
        bring_up(&cls);
        configured();
        for (int dir = 0; dir < 2; dir++) {
            const bool in = dir == 0;
            const uint64_t v0 = soc::now();
            const double w0 = wall_now();
            if (in) {
                for (uint32_t n = 0; n < total; n += sizeof bench_buf) soc::udc_host_bulk_in(sizeof bench_buf);
            } else {
                for (uint32_t n = 0; n < total; n += sizeof bench_buf) soc::udc_host_bulk_out(bytes(sizeof bench_buf, 0x5a), false);
            }
            for (uint32_t n = 0; n < total; n += sizeof bench_buf) {
                uint8_t st = 0;
                uint32_t actual = 0;
                usbkit_xfer x{uint8_t(in ? USBKIT_CH_BULK_IN : USBKIT_CH_BULK_OUT), bench_buf, sizeof bench_buf, {0, 0}, &st, &actual, 0, 0};
                ASSERT_EQ(in ? USBSendWait(&x) : USBRecvWait(&x), 0);
                ASSERT_EQ(st, USBKIT_ST_DONE);
            }
            ASSERT_TRUE(host_idle(10000));
            (in ? kit_in : kit_out) = measure(v0, soc::now(), w0, wall_now(), total);
        }
    });
    run_ms(60000);
}

class Report : public ::testing::Environment {
public:
    void TearDown() override {
        run_boot_loader_half();
        auto row = [](const char *what, const figure &kit, const figure &bld) {
            std::printf("usb bulk %s, %u MB: kit %.1f MB/s virtual (%.0f%% of the %.1f MB/s ceiling), %.1f MB/s wall; "
                        "boot loader %.1f MB/s virtual, %.1f MB/s wall; kit/boot loader %.2f virtual, %.2f wall (load %s)\n",
                        what, total >> 20, kit.virt_mbs, 100 * kit.virt_mbs / ceiling, ceiling, kit.wall_mbs, bld.virt_mbs,
                        bld.wall_mbs, bld.virt_mbs ? kit.virt_mbs / bld.virt_mbs : 0, bld.wall_mbs ? kit.wall_mbs / bld.wall_mbs : 0,
                        load().c_str());
        };
        row("IN", kit_in, bld_in);
        row("OUT", kit_out, bld_out);
    }
};
const auto *const report = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
