// Benchmark of the translation layer on the chip model (not a test: `make bench`): sectors per
// second written and read, wall and simulated, and the write amplification (flash page programs,
// main and spare, per sector written) for sequential 64 KB and random 4 KB writes; then the long
// power-cut sweeps, at the sector level (NFTL_CUTS cuts, default 1000, each followed by a whole
// board restart), and on a FAT volume checked by fsck.fat after each cut (NFTL_FAT_CUTS, default
// 8), reporting the cuts survived.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "fatkit/kit.h"
#include "host_tools.h"
#include "nftl_fixture.h"
#include "prfile2.h"
#include "storage/storage.h"

using namespace nftltest;

namespace {

constexpr int STG = NFTL_STG_PART;

double secs(std::chrono::steady_clock::time_point a)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

struct run_stats {
    double wall, sim;
    uint64_t programs;
};

template <class Fn>
run_stats measure(Fn fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    const uint64_t s0 = soc::now(), p0 = soc::nand_chip_stats().programs;
    fn();
    return {secs(t0), double(soc::now() - s0) / double(soc::ms) / 1000.0, soc::nand_chip_stats().programs - p0};
}

void report(const char *what, UW sectors, const run_stats &s, bool write)
{
    std::printf("nftl %-22s %7u sectors: %9.0f sectors/s wall, %8.0f sectors/s simulated", what, (unsigned)sectors,
                sectors / s.wall, s.sim > 0 ? sectors / s.sim : 0.0);
    if (write) std::printf(", %.2f page programs per sector", double(s.programs) / sectors);
    std::printf("\n");
}

}  // namespace

TEST_F(Nftl, Throughput) {
    chip(large_chip);
    run_nand([] {
        ASSERT_EQ(nftl_api_init(STG, 1), 0);
        const UW total = nftl_api_get_total_sectors(STG);
        constexpr UW REQ = 128, SEQ = 32768;   // 64 KB requests, 16 MB
        UB *b = dram(REQ * 512);
        fill(b, REQ, 0, 1);
        run_stats s = measure([&] {
            for (UW at = 0; at < SEQ; at += REQ) ASSERT_EQ(nftl_api_write(STG, b, at, REQ), 0);
        });
        report("sequential write 64K", SEQ, s, true);
        s = measure([&] {
            for (UW at = 0; at < SEQ; at += REQ) ASSERT_EQ(nftl_api_read(STG, b, at, REQ), 0);
        });
        report("sequential read 64K", SEQ, s, false);
        std::mt19937 rng(7);
        constexpr UW N = 2000;
        s = measure([&] {
            for (UW i = 0; i < N; i++) ASSERT_EQ(nftl_api_write(STG, b, (rng() % (total / 8)) * 8, 8), 0);
        });
        report("random write 4K", N * 8, s, true);
        s = measure([&] {
            for (UW i = 0; i < N; i++) ASSERT_EQ(nftl_api_read(STG, b, (rng() % (total / 8)) * 8, 8), 0);
        });
        report("random read 4K", N * 8, s, false);
    }, 36000000);
}

TEST_F(Nftl, PowerCutSweep) {
    chip(large_chip);
    meta().fw_blocks = 900;
    const char *e = std::getenv("NFTL_CUTS");
    const UW cuts = e != nullptr ? UW(std::strtoul(e, nullptr, 10)) : 1000;
    const sweep_figures f = sweep(cuts, 2048, 4321);
    EXPECT_EQ(f.lost, 0u);
    EXPECT_EQ(f.new_bad, 0u);
}

namespace {

using hosttools::sh;

// The volume of drive A: as the layer serves it, into a host file.
bool dump_volume(const std::string &path)
{
    UB *sec = dram(256 * 512);
    if (nftl_api_read(STG, sec, 0, 1) != 0) return false;
    const UW start = UW(sec[454]) | UW(sec[455]) << 8 | UW(sec[456]) << 16 | UW(sec[457]) << 24;
    const UW total = nftl_api_get_total_sectors(STG);
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    for (UW s = start; s < total && ok; s += 256) {
        const UW n = total - s < 256 ? total - s : 256;
        ok = nftl_api_read(STG, sec, s, n) == 0 && std::fwrite(sec, 512, n, f) == n;
    }
    std::fclose(f);
    return ok;
}

}  // namespace

// Files written on A: with a power cut in the middle, then the drive brought back as the card
// task does after a removal: fsck.fat finds nothing cross-linked or damaged (clusters lost by
// the cut and a stale free count are what an interrupted FAT update leaves, and allowed).
TEST_F(Nftl, FatPowerCutSweep) {
    chip(large_chip);
    meta().fw_blocks = 900;
    fatkit::kit_reset();
    const char *e = std::getenv("NFTL_FAT_CUTS");
    const UW cuts = e != nullptr ? UW(std::strtoul(e, nullptr, 10)) : 8;
    const std::string vol = dir + "/vol";
    int survived = 0;
    run_nand([&] {
        ASSERT_EQ(nftl_api_init(STG, 0), 0);
        ASSERT_NO_FATAL_FAILURE(attach_drive_a());
        ASSERT_EQ(flprf2_format_drive(""), 0);
        UB *data = dram(48 * 1024);
        std::mt19937 rng(99);
        for (UW k = 1; k <= cuts; k++) {
            ASSERT_EQ(pf_mount('A'), 0) << pf_errnum();
            soc::nand_chip_faults().power_cut_after = soc::nand_chip_stats().ops + 1 + (k * 37) % 400;
            for (UW i = 0; soc::nand_powered() && i < 10000; i++) {
                char name[32];
                std::snprintf(name, sizeof name, "a:\\F%u_%u.BIN", (unsigned)k, (unsigned)i);
                const UW n = 4096 + rng() % (44 * 1024);
                for (UW j = 0; j < n; j++) data[j] = UB(rng());
                PF_FILE *f = pf_fopen(name, "w");
                if (f == nullptr) break;
                pf_fwrite(data, 1, n, f);
                pf_fclose(f);
                if (rng() % 3 == 0) {
                    std::snprintf(name, sizeof name, "a:\\F%u_%u.BIN", (unsigned)k, (unsigned)(i / 2));
                    pf_remove(name);
                }
            }
            ASSERT_FALSE(soc::nand_powered());
            // the medium goes away, comes back, and the layer is rebuilt from the flash
            nftl_api_deinit(STG);
            flprf_media_changed(0);
            soc::nand_power_on();
            ASSERT_EQ(nftl_api_init(STG, 0), 0);
            flprf_media_changed(0);
            ASSERT_TRUE(dump_volume(vol));
            int st = -1;
            const std::string o = sh("fsck.fat -n '" + vol + "'", &st);
            const bool bad = o.find("cross-linked") != std::string::npos || o.find("shared") != std::string::npos ||
                             o.find("Bad") != std::string::npos || o.find("bad") != std::string::npos || st > 1;
            if (bad) {
                ADD_FAILURE() << "cut " << k << ":\n" << o;
                break;
            }
            survived++;
        }
    }, 360000000ull);
    std::printf("nftl FAT power-cut sweep: %d of %u cuts left a volume fsck.fat finds consistent\n", survived,
                (unsigned)cuts);
}
