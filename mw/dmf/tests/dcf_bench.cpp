// Not a test: the full scan of a card holding 10,000 DCF files in 100 directories, beside the
// PC's recursive listing of the same image (`mdir -/`). Run by `make bench`.

#include <chrono>
#include <cstdio>

#include "dcf_engine_fixture.h"

using namespace dcfeng;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(Engine, FullScanOf10000Files)
{
    std::string img = pc_card("bench.img", 256, "-F 32");
    std::string tree = path("DCIM");
    for (int d = 0; d < 100; d++) {
        std::string dir = tree + "/" + std::to_string(100 + d) + "ZELIV";
        std::filesystem::create_directories(dir);
        for (int f = 1; f <= 100; f++) {
            char name[32];
            snprintf(name, sizeof name, "/ZELI%04d.%s", f, f % 4 ? "MP4" : "JPG");
            cardtest::write_file(dir + name, "clip");
        }
    }
    auto r = run("mcopy -s " + m(img) + " '" + tree + "' ::/");
    ASSERT_EQ(r.status, 0) << r.text;

    auto t0 = std::chrono::steady_clock::now();
    auto l = run("mdir -/ " + m(img) + " ::/DCIM >/dev/null");
    const double mdir_s = seconds_since(t0);
    ASSERT_EQ(l.status, 0);

    static double scan_s, first_s;
    static uint64_t virt_ns;
    static int objects, dirs;
    run_card(img, [] {
        start_engine();
        auto t = std::chrono::steady_clock::now();
        const uint64_t v = soc::now();
        ASSERT_EQ(set_config(defaults()), 0);   // refreshes the drive, waiting for the whole pass
        scan_s = seconds_since(t);
        virt_ns = soc::now() - v;
        objects = root(3)->root_fcount;
        dirs = root(3)->root_count;
        t = std::chrono::steady_clock::now();
        ASSERT_EQ(dcf_refresh("D:", 0), 0);   // the first pass only: the caller's wait
        first_s = seconds_since(t);
        while (G_dcf->refresh_busy)
            dly_tsk(10);
    });
    EXPECT_EQ(objects, 10000);
    EXPECT_EQ(dirs, 100);
    printf("DCF full scan of %d objects in %d directories: %.3f s wall (first pass %.3f s), "
           "%.3f ms simulated; mdir -/ of the same image: %.3f s\n",
           objects, dirs, scan_s, first_s, (double)virt_ns / 1e6, mdir_s);
}

}  // namespace
