// Benchmark (make bench): 1 GiB written to a 2.5 GiB FAT32 card image (32 KiB clusters) through
// the SD card model by the file back-end and by the asynchronous back-end (1 MiB writes, the
// application's 512 KiB / 4 buffers), beside the shell's cp of a 1 GiB file on the same kind of
// card at the zq4sim console and the host's dd of 1 GiB into a plain file, in one run. The
// written files are checked by fsck.fat and their sizes by mtools.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/heap.h"
#include "peripheral/dma.h"
#include "sd_card.h"
#include "storage/fsutil.h"

namespace {

using namespace streamtest;
using wall = std::chrono::steady_clock;

constexpr UW MIB = 1024 * 1024;
UW g_mib = 1024;

double since(wall::time_point t0) { return std::chrono::duration<double>(wall::now() - t0).count(); }

double timed(const std::string &cmd, int *st) {
    const auto t0 = wall::now();
    const int r = std::system(cmd.c_str());
    *st = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    return since(t0);
}

struct result {
    double wall_s = 0;
    uint32_t sim_ms = 0;
};

class Bench : public sdcard::OnSd {};

TEST_F(Bench, WriteOneGiB) {
    static result file_r, async_r;
    boot([] {
        ASSERT_EQ(hwjob_init(), 0);
        UW id;
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_aio_ops), u(&id)), 0);
        ASSERT_EQ(str_aio_ops.set(nullptr, MW_STREAM_BUF_SIZE, 512 * 1024), 0);
        ASSERT_EQ(str_aio_ops.set(nullptr, MW_STREAM_BUF_NUM, 4), 0);
        void *a = nullptr, *raw = nullptr;
        ASSERT_EQ(get_mpl_align_buf(&a, &raw, MIB, 32, mpl_get_id(MPL_IDX_CACHED)), 0);
        UB *buf = static_cast<UB *>(a);
        for (UW i = 0; i < MIB; i++) buf[i] = UB(i * 13 + (i >> 12));
        struct run {
            const stream_io_ops *ops;
            const char *name;
            result *r;
        };
        for (const run &x : {run{&str_fio_ops, "d:\\file.bin", &file_r}, run{&str_aio_ops, "d:\\async.bin", &async_r}}) {
            stream_handle h{};
            const auto t0 = wall::now();
            const uint32_t s0 = coretest::now_ms();
            ASSERT_EQ(x.ops->open(&h, x.name, "w"), 0);
            for (UW i = 0; i < g_mib; i++) ASSERT_EQ(x.ops->write(&h, MIB, buf), int(MIB)) << i;
            ASSERT_EQ(x.ops->close(&h), 0);
            ASSERT_EQ(x.ops->func(MW_STREAM_FLUSH, 0, 0), 0);
            x.r->wall_s = since(t0);
            x.r->sim_ms = coretest::now_ms() - s0;
        }
        EXPECT_EQ(mw_get_file_size("d:\\file.bin"), uint64_t(g_mib) * MIB);
        EXPECT_EQ(mw_get_file_size("d:\\async.bin"), uint64_t(g_mib) * MIB);
        pf_unmount('D', 1);
    }, 2560, "-F 32 -s 64", 48 * 3600 * 1000ull);
    soc::sd_card_eject();
    int st;
    const std::string fsck = hosttools::sh("fsck.fat -n '" + img + "'", &st);
    EXPECT_EQ(st, 0) << fsck;

    // The shell's cp of a 1 GiB file on the same kind of card, less the same boot without it.
    const std::string q = "'" + dir + "'";
    ASSERT_EQ(std::system(("cd " + q + " && head -c " + std::to_string(uint64_t(g_mib) * MIB) +
                           " /dev/urandom > big.bin && truncate -s 2560M cp.img && mkfs.fat -F 32 -s 64 cp.img >/dev/null"
                           " && MTOOLS_SKIP_CHECK=1 mcopy -i cp.img big.bin ::").c_str()),
              0);
    std::ofstream(dir + "/base.txt") << "ls d:\\\n";
    std::ofstream(dir + "/cp.txt") << "cd d:\\\ncp big.bin copy.bin\nls d:\\\n";
    const std::string sim = "cd " + q + " && '" ZQ4SIM_PATH "' --fast --card cp.img < ";
    const double base = timed(sim + "base.txt > base.out 2>&1", &st);
    const double cp = timed(sim + "cp.txt > cp.out 2>&1", &st) - base;
    EXPECT_EQ(std::system(("cd " + q + " && MTOOLS_SKIP_CHECK=1 mcopy -n -i cp.img ::copy.bin copy.bin && cmp -s big.bin copy.bin").c_str()), 0);
    const double dd = timed("cd " + q + " && dd if=/dev/zero of=dd.bin bs=1M count=" + std::to_string(g_mib) +
                                " conv=fsync status=none", &st);
    const double mib = g_mib;
    std::printf("stream back-ends writing %u MiB to a FAT32 card image through the SD model (1 MiB writes):\n",
                static_cast<unsigned>(g_mib));
    std::printf("  file back-end   %6.1f s  %7.1f MiB/s wall   %7.1f MiB/s simulated\n", file_r.wall_s,
                mib / file_r.wall_s, mib * 1000.0 / file_r.sim_ms);
    std::printf("  async back-end  %6.1f s  %7.1f MiB/s wall   %7.1f MiB/s simulated\n", async_r.wall_s,
                mib / async_r.wall_s, mib * 1000.0 / async_r.sim_ms);
    std::printf("  shell cp        %6.1f s  %7.1f MiB/s wall (reads and writes %u MiB at the zq4sim console)\n", cp,
                mib / cp, static_cast<unsigned>(g_mib));
    std::printf("  host dd         %6.1f s  %7.1f MiB/s (a plain file, conv=fsync)\n", dd, mib / dd);
    double load = -1;
    std::printf("  (load average %.1f)\n", getloadavg(&load, 1) == 1 ? load : -1.0);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1) g_mib = UW(std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
