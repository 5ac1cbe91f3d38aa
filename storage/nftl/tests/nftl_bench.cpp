// Benchmark of the translation layer on the chip model (not a test: `make bench`): sectors per
// second written and read, wall and simulated, and the write amplification (flash page programs,
// main and spare, per sector written) for sequential 64 KB and random 4 KB writes; then the long
// power-cut sweep (NFTL_CUTS cuts, default 40: each cut costs the controller's 10 s command time-out of simulated time), reporting the cuts survived.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "nftl_fixture.h"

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
    const UW cuts = e != nullptr ? UW(std::strtoul(e, nullptr, 10)) : 40;
    int survived = -1, dup = 0;
    run_nand([&] { survived = power_cut_sweep(1, cuts, [this] { return out(); }, &dup); }, 360000000ull);
    std::printf("nftl power-cut sweep: %d of %u cuts survived (old or new contents everywhere), %d restarts resolved a "
                "logical block found twice\n", survived, (unsigned)cuts, dup);
    EXPECT_EQ(survived, int(cuts));
}
