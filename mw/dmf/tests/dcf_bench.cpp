// Not a test: the full scan of a card holding 10,000 DCF files in 100 directories, beside the
// PC's recursive listing of the same image (`mdir -/`), and the mounts of that card with the
// index database. Run by `make bench`. The scan is timed inside this program and, beside mdir,
// as a whole process (this program again, scanning only), alternately.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "testsupport/bench_proc.h"

#include "dcf_engine_fixture.h"
#include "dmf/dcf_itm.h"

using namespace dcfeng;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// 10,000 files in 100 directories, copied in by a PC.
std::string bench_card(const std::string &img, const std::string &tree)
{
    for (int d = 0; d < 100; d++) {
        std::string dir = tree + "/" + std::to_string(100 + d) + "ZELIV";
        std::filesystem::create_directories(dir);
        for (int f = 1; f <= 100; f++) {
            char name[32];
            snprintf(name, sizeof name, "/ZELI%04d.%s", f, f % 4 ? "MP4" : "JPG");
            cardtest::write_file(dir + name, "clip");
        }
    }
    auto r = run("mcopy -s -i '" + img + "@@1M' '" + tree + "' ::/");
    EXPECT_EQ(r.status, 0) << r.text;
    return img;
}

TEST_F(Engine, FullScanOf10000Files)
{
    std::string img = pc_card("bench.img", 256, "-F 32");
    bench_card(img, path("DCIM"));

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

    // Whole processes, alternately: this program scanning the card, mdir listing it.
    std::vector<char> self(4096);
    const ssize_t len = readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(len, 0);
    const std::string ours = "DCF_BENCH_IMG='" + img + "' '" + std::string(self.data(), size_t(len)) +
                             "' --gtest_also_run_disabled_tests --gtest_filter=Engine.DISABLED_FullScanOnly "
                             ">/dev/null 2>&1";
    namespace bp = testsupport::bench;
    const double load0 = bp::load_now();
    const bp::pair_result p = bp::alternate(ours, "mdir -/ " + m(img) + " ::/DCIM >/dev/null", 5);
    printf("DCF full scan as a whole process (start-up, mount and scan), medians of 5 alternating runs: %s, "
           "mdir -/ %s: %.2fx mdir's time (pair by pair %.2f-%.2f; load average %.1f, %.1f at the end)%s\n",
           bp::seconds_text(p.a.wall()).c_str(), bp::seconds_text(p.b.wall()).c_str(), p.ratio.median, p.ratio.min,
           p.ratio.max, load0, bp::load_now(), p.a.all_ok() && p.b.all_ok() ? "" : " -- FAILED");
    EXPECT_TRUE(p.a.all_ok() && p.b.all_ok());
}

// The scanning process of the comparison: the card it is given mounted, the full scan waited for.
TEST_F(Engine, DISABLED_FullScanOnly)
{
    const char *img = std::getenv("DCF_BENCH_IMG");
    ASSERT_NE(img, nullptr);
    static int objects;
    run_card(img, [] {
        start_engine();
        ASSERT_EQ(set_config(defaults()), 0);
        objects = root(3)->root_fcount;
    });
    EXPECT_EQ(objects, 10000);
}

// One mount (the configuration's refresh, waiting for the background pass) with or without the
// index database: wall and simulated time, objects, directory searches.
struct mount_cost {
    double wall_s = 0;
    uint64_t virt_ns = 0;
    int objects = 0;
    unsigned searches = 0;
};

class ItmBench : public Engine {
protected:
    mount_cost mount(const std::string &img, bool itm)
    {
        static mount_cost c;
        static bool with;
        c = mount_cost{};
        with = itm;
        run_card(img, [] {
            start_engine();
            dmf_dcf_config k = defaults();
            if (with) {
                ASSERT_EQ(cmd_value(MW_DMF_ITM_CHECK, 3, w("D:\\MISC\\itm.bin")), 0);
                k.config_flags |= DCF_CFG_ITM;
                k.dupli_forbid = 3;
            }
            const unsigned s = dcf_scan_search_count();
            const uint64_t v = soc::now();
            auto t = std::chrono::steady_clock::now();
            ASSERT_EQ(set_config(k), 0);
            c.wall_s = seconds_since(t);
            c.virt_ns = soc::now() - v;
            c.searches = dcf_scan_search_count() - s;
            c.objects = root(3)->root_fcount;
        });
        next_board();
        return c;
    }
};

TEST_F(ItmBench, SecondMountWithIndexDatabaseAgainstFirstWithout)
{
    std::string img = bench_card(pc_card("itm.img", 256, "-F 32"), path("DCIM"));
    const mount_cost plain = mount(img, false);
    const mount_cost build = mount(img, true);
    const mount_cost second = mount(img, true);
    EXPECT_EQ(plain.objects, 10000);
    EXPECT_EQ(build.objects, 10000);
    EXPECT_EQ(second.objects, 10000);
    auto line = [](const char *what, const mount_cost &c) {
        printf("  %-44s %.3f s wall, %.3f ms simulated, %u directory searches\n", what, c.wall_s,
               (double)c.virt_ns / 1e6, c.searches);
    };
    printf("DCF mounts of a card holding 10,000 objects in 100 directories:\n");
    line("first mount, no index database:", plain);
    line("first mount building the index database:", build);
    line("second mount with the index database:", second);
}

}  // namespace
