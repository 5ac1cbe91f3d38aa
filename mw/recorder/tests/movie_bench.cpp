// Benchmarks of movie recording end to end (not tests): the DSP model's encoder coding a 1080p30
// input at 15 Mbit/s through the movie recorder control, the mux manager and the MP4 muxer onto
// a FAT32 card image, with the card as fast as the host's file and paced at 10 MB/s and 4 MB/s
// (the frames coded that no clip holds are the frames dropped); and the memory pools 2 and 8 and
// the process's resident size over a loop recording of ZQ_MOVIE_BENCH_MINUTES virtual minutes
// (default 60) in one-minute clips, which should stay flat. Each case prints its line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <unistd.h>

#include "movie_card_fixture.h"
#include "recorder/recorder.h"
#include "core/heap.h"

namespace moviecard {
namespace {

using wall = std::chrono::steady_clock;

double rss_mb()
{
    long pages = 0, resident = 0;
    std::ifstream f("/proc/self/statm");
    f >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class MovieBench : public MovieCard {
protected:
    paced_card pace_;

    // Pictures in the card's clips (ffprobe counts the packets) and their bytes.
    uint64_t frames_on_card(uint64_t *bytes)
    {
        uint64_t n = 0;
        *bytes = 0;
        for (const std::string &c : clips()) {
            const std::string f = take(c);
            n += std::strtoull(probe(f, "stream=nb_read_packets", "-count_packets -select_streams v").c_str(), nullptr, 10);
            std::ifstream in(f, std::ios::binary | std::ios::ate);
            *bytes += uint64_t(in.tellg());
            std::remove(f.c_str());
        }
        return n;
    }

    // `span_ms` of 1080p30 at 15 Mbit/s on a card of `bytes_per_s` (0: unpaced).
    void record_1080(UW span_ms, uint64_t bytes_per_s, const char *what)
    {
        soc::dsp_vin_set_format({1920, 1080, 30});
        ASSERT_NO_FATAL_FAILURE(card(1024));
        pace(pace_, bytes_per_s);
        uint64_t coded = 0;
        double w = 0;
        ASSERT_NO_FATAL_FAILURE(run_for(
            [&] {
                ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 60000, 15000000, 1, 1920, 1080, 192 * 16384));
                soc::dsp_model_codec_clear();
                to(STM_PREVIEW);
                to(STM_MRECORD);
                ASSERT_EQ(wait_state(STM_MRECORD), STM_MRECORD);
                const auto t0 = wall::now();
                dly_tsk(span_ms);
                w = std::chrono::duration<double>(wall::now() - t0).count();
                to(STM_PREVIEW);
                wait_state(STM_PREVIEW, 30000);
                coded = soc::dsp_model_codec().h264_pictures;
                down();
            },
            int(span_ms) + 60000));
        uint64_t bytes = 0;
        const uint64_t held = frames_on_card(&bytes);
        std::printf("movie recording, 1920x1080 at 30000/1001, 15 Mbit/s, the model's encoder on, %s: %.2f virtual "
                    "seconds recorded per wall second (%.0f s in %.1f s); %llu pictures coded, %llu in the clips "
                    "(%.1f Mbit/s), %lld dropped\n",
                    what, span_ms / 1000.0 / (w > 0 ? w : 1), span_ms / 1000.0, w, static_cast<unsigned long long>(coded),
                    static_cast<unsigned long long>(held), held ? double(bytes) * 8 / (held * 1001.0 / 30000) / 1e6 : 0.0,
                    static_cast<long long>(coded) - static_cast<long long>(held));
    }
};

TEST_F(MovieBench, At1080pOnAnUnpacedCard) { record_1080(20000, 0, "an unpaced card"); }
TEST_F(MovieBench, At1080pOnACardOf10MBps) { record_1080(20000, 10000000, "a card of 10 MB/s"); }
TEST_F(MovieBench, At1080pOnACardOf4MBps) { record_1080(20000, 4000000, "a card of 4 MB/s"); }

// Loop recording in one-minute clips (320x240, 1 Mbit/s): pools 2 and 8 free and the resident
// size at each ten virtual minutes.
TEST_F(MovieBench, PoolsAndResidentSizeOverALoopRecording)
{
    const char *env = std::getenv("ZQ_MOVIE_BENCH_MINUTES");
    const UW minutes = env && std::atoi(env) > 0 ? UW(std::atoi(env)) : 60;
    ASSERT_NO_FATAL_FAILURE(card(1024));
    std::string line;
    double w = 0;
    ASSERT_NO_FATAL_FAILURE(run_for(
        [&] {
            ASSERT_NO_FATAL_FAILURE(up("osd=8bit mwaudio=disable", 60000));
            to(STM_PREVIEW);
            to(STM_MRECORD);
            ASSERT_EQ(wait_state(STM_MRECORD), STM_MRECORD);
            const auto t0 = wall::now();
            char buf[160];
            for (UW m = 0; m <= minutes; m += 10) {
                std::snprintf(buf, sizeof buf, " %u min: pool 2 %u, pool 8 %u bytes free, %.1f MB resident;",
                              static_cast<unsigned>(m), static_cast<unsigned>(rec_pool_free(MPL_IDX_CACHED)),
                              static_cast<unsigned>(rec_pool_free(MPL_IDX_BITS_FIFO)), rss_mb());
                line += buf;
                if (m < minutes) dly_tsk(std::min<UW>(10, minutes - m) * 60000);
            }
            w = std::chrono::duration<double>(wall::now() - t0).count();
            to(STM_PREVIEW);
            wait_state(STM_PREVIEW);
            down();
        },
        int(minutes) * 60000 + 60000));
    std::printf("movie loop recording, 320x240, 1 Mbit/s, one-minute clips, %u virtual minutes in %.1f s of wall time "
                "(%.1f virtual seconds a wall second):%s %zu clips\n",
                static_cast<unsigned>(minutes), w, minutes * 60.0 / (w > 0 ? w : 1), line.c_str(), clips().size());
}

}  // namespace
}  // namespace moviecard
