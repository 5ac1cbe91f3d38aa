// Benchmark: the driver's sequential write and read throughput on the card model, in MB of card
// data per wall second, beside the raw pwrite/pread throughput of the same image file (the limit
// of this machine). Run: sd_bench [MB]
#define _FILE_OFFSET_BITS 64
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "periph_fixture.h"
#include "arch/hal.h"
#include "peripheral/gpio.h"
#include "sd/sdmmc.h"
#include "host/hal_board.h"
#include "soc/sd.h"
#include "testsupport/temp_dir.h"

namespace {

// Times the driver on the simulated board and then the same amount of plain file I/O on the card's
// image, and prints both rates side by side. The timed loops run in a task started by the test and
// hand their seconds back through captured variables. The size in MB has to be set before the
// tests run, which main does.
UW g_mb = 64;

// Measures real time on a clock that never steps back, not the board's simulated time.
double secs(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

class Bench : public periphtest::Periph {};

TEST_F(Bench, SequentialThroughput) {
    const testsupport::temp_dir dir("sdbench");
    const std::string img = dir / "card.img";
    ASSERT_TRUE(soc::sd_make_image(img, 8ull << 30));
    ASSERT_EQ(soc::sd_card_insert(img), "");
    constexpr UW chunk = 256;   // blocks per request (128 KB)
    double wr = 0, rd = 0;
    start([&] {
        periphtest::board_init();
        ASSERT_EQ(sdzelq_init(0), 0);
        sd_host *h = sdzelq_host(0);
        sdmmc_card *c = &h->card[0];
        ASSERT_EQ(sdmmc_init_card(h, c, 20, 0), 0);
        void *a, *raw;
        // A 128 KB buffer aligned to 128 KB cannot cross a 512 KB window, so the figures do not
        // include copies through the bounce area.
        ASSERT_EQ(get_mpl_align_buf_heap(&a, &raw, chunk * 512, 128 * 1024, 1), 0);
        std::memset(a, 0xa5, chunk * 512);
        // One MB is 2048 blocks of 512 bytes, so 64 MB make 512 requests of 256 blocks.
        UW n = g_mb * 2048 / chunk;
        auto t0 = std::chrono::steady_clock::now();
        // Addresses here count blocks, not bytes.
        for (UW i = 0; i < n; i++) ASSERT_EQ(sdmmc_write_multi(h, c, i * chunk, a, chunk), 0);
        wr = secs(t0);
        t0 = std::chrono::steady_clock::now();
        for (UW i = 0; i < n; i++) ASSERT_EQ(sdmmc_read_multi(h, c, i * chunk, a, chunk), 0);
        rd = secs(t0);
    });
    // The limit is one hour of simulated time.
    run_ms(3600 * 1000);
    std::vector<char> buf(chunk * 512, 'x');
    int fd = open(img.c_str(), O_RDWR);
    uint64_t total = uint64_t(g_mb) << 20;
    auto t0 = std::chrono::steady_clock::now();
    for (uint64_t o = 0; o < total; o += buf.size()) ASSERT_EQ(pwrite(fd, buf.data(), buf.size(), off_t(o)), ssize_t(buf.size()));
    double rw = secs(t0);
    t0 = std::chrono::steady_clock::now();
    for (uint64_t o = 0; o < total; o += buf.size()) ASSERT_EQ(pread(fd, buf.data(), buf.size(), off_t(o)), ssize_t(buf.size()));
    double rr = secs(t0);
    close(fd);
    std::printf("sd_bench: %u MB in 128 KB requests\n", (unsigned)g_mb);
    std::printf("  driver write %8.1f MB/s   raw pwrite %8.1f MB/s\n", g_mb / wr, g_mb / rw);
    std::printf("  driver read  %8.1f MB/s   raw pread  %8.1f MB/s\n", g_mb / rd, g_mb / rr);
}

}  // namespace

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Read after InitGoogleTest, which removes its own options from argv.
    if (argc > 1) g_mb = UW(std::atoi(argv[1]));
    return RUN_ALL_TESTS();
}
