// Benchmark (make bench): the MP4 muxer writing 10 minutes of 1080p30 H.264 at 16 Mbit/s into a
// FAT32 card image, beside ffmpeg remuxing the same elementary stream to MP4 (-c copy), and the
// close time of a 10 MB and of the 10-minute file. The stream is 10 s of libx264 output (IDR
// every 15 frames, no B pictures) repeated; each card is checked by fsck.fat and each file by
// ffprobe. The comparison runs both sides as whole processes, alternately: this program again,
// muxing only (it reads the 10-second stream, makes its card image and writes the file), and
// ffmpeg reading the same stream 60 times over through its concat protocol.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "iso_fixture.h"
#include "mux_bench.h"

namespace isotest {
namespace {

using wall = std::chrono::steady_clock;
double since(wall::time_point t) { return std::chrono::duration<double>(wall::now() - t).count(); }

struct result {
    double mux_s, close_s;
    uint32_t close_ms;
    uint64_t bytes;
    int closed;
};

class IsoBench : public IsoMux {
protected:
    static std::vector<access_unit> &units()
    {
        static std::vector<access_unit> u;
        return u;
    }
    std::string es;
    void SetUp() override
    {
        IsoMux::SetUp();
        idxtest::dev_part().bytes.assign(16384 * 512, 0);
        // The muxing process the comparison runs is given the stream the first one made.
        if (const char *given = std::getenv("ISO_BENCH_ES")) {
            es = given;
            units() = split_units(es, true);
        } else {
            es = encode_h264(dir, "b.h264", 300, 0, "1920x1080", "-b:v 16M -maxrate 16M -bufsize 16M", "testsrc2");
            units() = split_units(es);
        }
        ASSERT_EQ(units().size(), 300u);
    }
    result measure(UW frames, bool check = true)
    {
        make_card("-F 32 -s 8", 1400 * 1024);
        static result r;
        static UW n;
        static feeder f;
        r = result{}, n = frames;
        f = feeder{};
        f.ops.user = &f;
        for (UW i = 0; i < frames; i++) f.video.push_back(units()[i % 300]);
        for (UW i = 0; i < frames; i++) r.bytes += f.video[i].bytes.size();
        with_card([this] {
            services();
            describe(f, "d:\\BENCH.MP4", movie_desc{1920, 1080, 30000, 1001, 1, n + 30, false});
            fmt_mc_set_u32(m(), FMT_MV_BITRATE, 16000000);
            const auto t0 = wall::now();
            ASSERT_EQ(open_file(), 0);
            EXPECT_EQ(run(), FMT_RES_EOS);
            r.mux_s = since(t0);
            const uint32_t s0 = coretest::now_ms();
            const auto t1 = wall::now();
            r.closed = fmt_mp4mux_ops.close(&c);
            r.close_s = since(t1);
            r.close_ms = coretest::now_ms() - s0;
            str_fio_ops.close(h);
        });
        EXPECT_EQ(r.closed, 0);
        if (!check) return r;
        fsck();
        const std::string mp4 = extract("BENCH.MP4");
        EXPECT_EQ(sh("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + mp4 + "'"),
                  std::to_string(frames) + "\n");
        unlink(mp4.c_str());
        return r;
    }
};

void print_close(const result &r, UW frames)
{
    std::printf("mp4 close, %6.1f MB recorded (%6u frames): %6u ms simulated, %.3f s wall\n",
                double(r.bytes) / 1048576.0, unsigned(frames), unsigned(r.close_ms), r.close_s);
}

TEST_F(IsoBench, CloseOf10MB) { print_close(measure(152), 152); }

constexpr UW ten_minutes = 18000;   // frames at 30000/1001

// The muxing process of the comparison: the ten minutes muxed, nothing checked, nothing printed.
TEST_F(IsoBench, DISABLED_MuxTenMinutesOnly) { measure(ten_minutes, false); }

TEST_F(IsoBench, TenMinutesOf1080pBesideFfmpeg)
{
    const result big = measure(ten_minutes);
    const double mb = double(big.bytes) / 1048576.0;
    std::printf("mp4 mux, 10 min 1080p30 16 Mbit/s (%.0f MB, %u frames), in this process from memory: %.2f s "
                "wall, %.1f MB/s\n",
                mb, unsigned(ten_minutes), big.mux_s + big.close_s, mb / (big.mux_s + big.close_s));
    print_close(big, ten_minutes);
    unlink(img.c_str());   // the muxing processes make cards of their own

    // Whole processes, alternately: this program muxing the stream, ffmpeg remuxing it.
    const std::string ours = bench_self_command("ISO_BENCH_ES='" + es + "'", "IsoBench.DISABLED_MuxTenMinutesOnly");
    const std::string figures = beside_ffmpeg_copy(ours, es, 60, dir + "/ffmpeg.mp4", ten_minutes);
    std::printf("mp4 mux of the same 10 minutes, whole processes, medians of 3 alternating runs: the muxer (card "
                "image made, stream read, file written) %s\n",
                figures.c_str());
}

}  // namespace
}  // namespace isotest
