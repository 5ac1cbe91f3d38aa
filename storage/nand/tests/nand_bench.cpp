// Benchmark: page program and read throughput of the NAND driver on the chip model, in MB of
// page data per wall second and per second of simulated time, beside the raw pwrite/pread
// throughput of the same image file (the limit of this machine). Run: nand_bench [MB]
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nand_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "peripheral/dma.h"
#include "peripheral/gpio.h"
#include "host/hal_board.h"
#include "soc/nand.h"
#include "storage/fio.h"
#include "storage/nand.h"
#include "zq4/io.h"
#include "zq4/regs/fio.h"
#include "testsupport/temp_dir.h"

namespace {

// Pushes g_mb megabytes through the driver's page operations in a task, first all programs and
// then all reads, taking the time of each pass from both the host's steady clock and soc::now().
// When the simulation has run, the same image file is written and read again with plain calls of
// one block each. The rates are printed and not held to a limit; the assertions only end a run
// whose set-up or transfers fail.
UW g_mb = 32;

double secs(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}


class Bench : public periphtest::Periph {};

TEST_F(Bench, PageThroughput) {
    const testsupport::temp_dir dir("nandbench");
    const std::string img = dir / "nand.img";
    soc::nand_geometry g;
    g.id = 0xadf1801du, g.page = 2048, g.spare = 64, g.ppb = 64, g.blocks = 1024, g.planes = 1;
    ASSERT_TRUE(soc::nand_make_image(img, g));
    ASSERT_EQ(soc::nand_attach(img), "");
    // 64 pages of 2048 bytes make 128 KB, so the default 32 MB is 256 blocks; the chip's 1024
    // blocks set the upper limit at 128 MB.
    const UW blocks = g_mb * 8;   // 128 KB blocks
    double wr = 0, rd = 0;
    uint64_t vwr = 0, vrd = 0;
    start([&] {
        ASSERT_NO_FATAL_FAILURE(nandtest::fio_start());
        ASSERT_EQ(flash_host_init(), 0);
        flash_ops *ops = nand_get_ops();
        void *a, *raw;
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, 128 * 1024, 32, 1), 0);
        std::memset(a, 0xa5, 128 * 1024);
        auto t0 = std::chrono::steady_clock::now();
        uint64_t v0 = soc::now();
        // No erase is needed first, since the image is new and each block is programmed once.
        for (UW b = 0; b < blocks; b++) ASSERT_EQ(ops->write_pages(b, 0, 64, a, NAND_AREA_MAIN_ECC), 0);
        wr = secs(t0);
        vwr = soc::now() - v0;
        t0 = std::chrono::steady_clock::now();
        v0 = soc::now();
        for (UW b = 0; b < blocks; b++) ASSERT_EQ(ops->read_pages(b, 0, 64, a, NAND_AREA_MAIN_ECC), 0);
        rd = secs(t0);
        vrd = soc::now() - v0;
    });
    run_ms(3600 * 1000);
    // A block in the image is 64 pages of 2048 + 64 bytes, so the raw passes move the spare bytes
    // too, while the rates count page data alone.
    std::vector<char> buf(64 * 2112, 'x');
    int fd = open(img.c_str(), O_RDWR);
    auto t0 = std::chrono::steady_clock::now();
    for (UW b = 0; b < blocks; b++) ASSERT_EQ(pwrite(fd, buf.data(), buf.size(), off_t(b) * off_t(buf.size())), ssize_t(buf.size()));
    double rw = secs(t0);
    t0 = std::chrono::steady_clock::now();
    for (UW b = 0; b < blocks; b++) ASSERT_EQ(pread(fd, buf.data(), buf.size(), off_t(b) * off_t(buf.size())), ssize_t(buf.size()));
    double rr = secs(t0);
    close(fd);
    const double mb = g_mb;
    std::printf("nand_bench: %u MB of 2048-byte pages with ECC, one block (64 pages) a request\n", (unsigned)g_mb);
    // soc::now() counts nanoseconds, hence the division by 1e9.
    std::printf("  driver program %8.1f MB/s (%6.1f MB/s simulated)   raw pwrite %8.1f MB/s\n", mb / wr,
                mb / (double(vwr) / 1e9), mb / rw);
    std::printf("  driver read    %8.1f MB/s (%6.1f MB/s simulated)   raw pread  %8.1f MB/s\n", mb / rd,
                mb / (double(vrd) / 1e9), mb / rr);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the first argument left is
    // the size.
    if (argc > 1) g_mb = UW(std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
