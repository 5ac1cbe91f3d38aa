// Not a test: run by `make bench`. Host CPU time per recorded second of a 1080p30 recording as the
// car camera makes it (two H.264 streams of about 8 and 2 Mbit/s, AAC, a GPS track), the encoder
// off: pre-encoded frames are replayed into the IAV rings, so what is measured is the recorder's
// streams, the mux manager, the MP4 muxer, the file stream and the FAT kit on a FAT32 image (and
// the replay's own copying into the rings). Beside it, ffmpeg -c copy remuxing the main stream
// and the AAC to MP4, both as whole processes, alternately (this program again, recording only).
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "soc/clock.h"
#include "storage/fsutil.h"
#include "streams_fixture.h"
#include "testsupport/bench_proc.h"

namespace streamtest {
namespace {

double cpu_s()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The model's pictures padded to `bytes` with an SEI unit in front of the slice, as a 1080p
// encoder's frames are sized (the muxer writes SEI units as they come).
std::vector<std::vector<UB>> padded(const media &md, UW bytes)
{
    std::vector<std::vector<UB>> v;
    for (const auto &p : md.video) {
        std::vector<UB> f;
        const UW pad = bytes > p.bytes.size() + 8 ? bytes - UW(p.bytes.size()) - 8 : 0;
        // AUD first (as the model writes it), then the SEI, then the rest.
        size_t second = 4;
        while (second + 4 < p.bytes.size() && !(p.bytes[second] == 0 && p.bytes[second + 1] == 0 &&
                                                  p.bytes[second + 2] == 0 && p.bytes[second + 3] == 1))
            second++;
        f.insert(f.end(), p.bytes.begin(), p.bytes.begin() + long(second));
        const UB sei[5] = {0, 0, 0, 1, 6};
        f.insert(f.end(), sei, sei + 5);
        f.insert(f.end(), pad, UB(0x80));
        f.insert(f.end(), p.bytes.begin() + long(second), p.bytes.end());
        v.push_back(std::move(f));
    }
    return v;
}

// The replayed GOPs restart the stamps of each 300 frames where the last ones ended.
UW replay_pts(const soc::dspm::h264_picture &pic, UW i) { return UW(pic.pts + (i / 300) * 300 * 3003ll); }

// The AAC frames due by video time vt (90 kHz), from frame *ai on; false when the ring refused one.
bool feed_audio(ring &a, const media &md, UW *ai, uint64_t vt)
{
    for (; *ai * 1024ull * 90000 < vt * 48000; ++*ai) {
        const auto &f = md.audio[*ai % md.audio.size()];
        if (a.put(f.data(), UW(f.size()), 0, 0) != 0) return false;
    }
    return true;
}

constexpr UW SECONDS = 60, FRAMES = SECONDS * 30;
std::vector<std::vector<UB>> main_f, second_f;

class StreamBench : public Streams {
protected:
    // A minute of the recording onto a new card image; the host CPU time of the recording.
    double record()
    {
        std::string img = card({}, 1024);
        media &md = encoded(dir, 300, SECONDS + 1);
        main_f = padded(md, 33000);
        second_f = padded(md, 8000);
        static double cpu = 0;
        run_card(img, [&md] {
            services();
            ring v1 = make_ring(VIDEO_ENCODE_ID, 512, 2 << 20), v2 = make_ring(VIDEO_ENCODE_ID, 512, 1 << 20);
            ring a = make_ring(AUDIO_ENCODE_ID, 512, 256 << 10), g = make_ring(EXT_USE_ID, 128, 64 << 10);
            v2.stream = 1;
            mmgr_movie_cfg c1 = movie_cfg(v1.id, a.id, g.id, MMGR_SPLIT_NEW, 60000);
            mmgr_movie_cfg c2 = movie_cfg(v2.id, a.id, 0, MMGR_SPLIT_NEW, 60000);
            c1.video_bitrate = 8000000, c2.video_bitrate = 2000000;
            c2.video_stream_kind = 1, c2.stream_id = 2;
            mmgr_stream *s1 = av_mux_open_movie(&c1, 0);
            mmgr_stream *s2 = av_mux_open_movie(&c2, 0);
            ASSERT_NE(s1, nullptr);
            ASSERT_NE(s2, nullptr);
            ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_START), 0);
            const double t0 = cpu_s();
            UW ai = 0, gi = 0;
            for (UW i = 0; i < FRAMES; i++) {
                const auto &pic = md.video[i % md.video.size()];
                const UW pts = replay_pts(pic, i);
                ASSERT_EQ(v1.put(main_f[i % 300].data(), UW(main_f[i % 300].size()), pic.pic_type, pts), 0);
                ASSERT_EQ(v2.put(second_f[i % 300].data(), UW(second_f[i % 300].size()), pic.pic_type, pts), 0);
                const uint64_t vt = uint64_t(i + 1) * 3003;
                ASSERT_TRUE(feed_audio(a, md, &ai, vt));
                while (gi * 9000ull < vt) {
                    static const char text[] = "$GPRMC,083015.00,A,4807.038,N,01131.000,E,022.4,084.4,271226";
                    ASSERT_EQ(g.put(reinterpret_cast<const UB *>(text), sizeof text - 1, 0, 0), 0);
                    gi++;
                }
                notice(MMGR_VIDEO_DATA_READY, 1);
                dly_tsk(i % 3 == 2 ? 34 : 33);
            }
            for (ring *r : {&v1, &v2, &a, &g}) ASSERT_EQ(r->mark(BI_SIZE_EOS), 0);
            for (int k = 0; k < 200 && (s1->in_use || s2->in_use); k++) {
                notice(MMGR_VIDEO_DATA_READY, 0xffff);
                dly_tsk(20);
            }
            cpu = cpu_s() - t0;
            EXPECT_FALSE(s1->in_use);
            EXPECT_FALSE(s2->in_use);
        });
        return cpu;
    }
};

// The recording's process of the comparison: the card image made, the frames made and the minute
// recorded, nothing printed.
TEST_F(StreamBench, DISABLED_RecordOnly) { record(); }

TEST_F(StreamBench, Recording1080p30TwoStreamsAacGps)
{
    const double cpu = record();
    // The same elementary streams remuxed by ffmpeg.
    const std::string es1 = path("main.h264"), aac = path("a.adts");
    {
        FILE *f = fopen(es1.c_str(), "wb");
        for (UW i = 0; i < FRAMES; i++) fwrite(main_f[i % 300].data(), 1, main_f[i % 300].size(), f);
        fclose(f);
    }
    sh("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " + std::to_string(SECONDS) +
       " -c:a aac -b:a 128k -f adts '" + aac + "'");
    printf("recorder streams: %u s of 1080p30 (two H.264 streams, AAC, GPS) in %.2f s of host CPU: %.1fx real time\n",
           unsigned(SECONDS), cpu, double(SECONDS) / cpu);
    // Whole processes, alternately: this program making its card and frames and recording the
    // minute, ffmpeg remuxing the main stream and the AAC.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string ours = "'" + self + "' --gtest_also_run_disabled_tests --gtest_filter=StreamBench.DISABLED_RecordOnly "
                             ">/dev/null 2>&1";
    const std::string peer = "ffmpeg -v error -y -r 30000/1001 -f h264 -i '" + es1 + "' -i '" + aac + "' -c copy '" +
                             path("copy.mp4") + "' >/dev/null 2>&1";
    namespace bp = testsupport::bench;
    const double load0 = bp::load_now();
    const bp::pair_result p = bp::alternate(ours, peer, 3);
    EXPECT_TRUE(p.a.all_ok() && p.b.all_ok());
    printf("recorder streams as a whole process (card image, frames and the minute recorded: two H.264 streams, AAC, "
           "GPS), medians of 3 alternating runs: %s, ffmpeg -c copy of the main stream and the AAC %s: %.2fx "
           "ffmpeg's time (pair by pair %.2f-%.2f; load average %.1f, %.1f at the end)%s\n",
           bp::seconds_text(p.a.wall()).c_str(), bp::seconds_text(p.b.wall()).c_str(), p.ratio.median, p.ratio.min,
           p.ratio.max, load0, bp::load_now(), p.a.all_ok() && p.b.all_ok() ? "" : " -- FAILED");
}

// The clip switch (close, name, open) of the main stream at each time split, on a FAT32 card
// with little room left, in virtual and in wall time, against the time the video ring buffers.
struct switch_times {
    std::vector<double> virt_ms, wall_ms;
};
switch_times switches;
int timed_result(mmgr_stream *s, int result, UW param)
{
    if (result != MMGR_SPLIT) return mmgr_movie_on_result(s, result, param);
    const soc::sim_time v0 = soc::now();
    const auto w0 = std::chrono::steady_clock::now();
    const int r = mmgr_movie_on_result(s, result, param);
    switches.virt_ms.push_back(double(soc::now() - v0) / double(soc::ms));
    switches.wall_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count());
    return r;
}

TEST_F(StreamBench, ClipSwitchOnANearlyFullCard)
{
    constexpr UW SECONDS = 36, FRAMES = SECONDS * 30, CARD_MIB = 256, FILL_MIB = 200;
    std::string img = card({}, CARD_MIB);
    // The card nearly full: one large file leaves about 50 MiB for the clips (about 36 MB).
    const std::string fill = path("fill.bin");
    int st = 0;
    sh("truncate -s " + std::to_string(FILL_MIB) + "M '" + fill + "' && mcopy " + m(img) + " '" + fill + "' ::/FILL.BIN", &st);
    ASSERT_EQ(st, 0);
    unlink(fill.c_str());
    media &md = encoded(dir, 300, SECONDS + 1);
    static std::vector<std::vector<UB>> main_f;
    main_f = padded(md, 33000);
    switches = {};
    static UW ring_bytes = 2 << 20;
    static UW free_kb = 0;
    run_card(img, [&md] {
        services();
        ring v = make_ring(VIDEO_ENCODE_ID, 512, ring_bytes), a = make_ring(AUDIO_ENCODE_ID, 512, 256 << 10);
        mmgr_movie_cfg c = movie_cfg(v.id, a.id, 0, MMGR_SPLIT_NEW, 6000);
        c.video_bitrate = 8000000;
        mmgr_stream *s = av_mux_open_movie(&c, 0);
        ASSERT_NE(s, nullptr);
        s->on_event = timed_result;
        ASSERT_EQ(mw_mmgr_cmd(MMGR_MSG_MOVIE_START), 0);
        UW ai = 0;
        for (UW i = 0; i < FRAMES && s->in_use; i++) {
            const auto &pic = md.video[i % md.video.size()];
            const UW pts = replay_pts(pic, i);
            ASSERT_EQ(v.put(main_f[i % 300].data(), UW(main_f[i % 300].size()), pic.pic_type, pts), 0);
            const uint64_t vt = uint64_t(i + 1) * 3003;
            ASSERT_TRUE(feed_audio(a, md, &ai, vt));
            notice(MMGR_VIDEO_DATA_READY, 1);
            dly_tsk(i % 3 == 2 ? 34 : 33);
        }
        for (ring *r : {&v, &a}) ASSERT_EQ(r->mark(BI_SIZE_EOS), 0);
        for (int k = 0; k < 200 && s->in_use; k++) {
            notice(MMGR_VIDEO_DATA_READY, 0xffff);
            dly_tsk(20);
        }
        EXPECT_FALSE(s->in_use);
        EXPECT_EQ(fctl_count(REC_MSG_STREAM_FAILED), 0u);
        free_kb = fs_get_free_space_kb('D');
    });
    ASSERT_GE(switches.virt_ms.size(), 4u);
    auto stats = [](const std::vector<double> &v) {
        const double mx = *std::max_element(v.begin(), v.end());
        double sum = 0;
        for (double x : v) sum += x;
        return std::make_pair(sum / double(v.size()), mx);
    };
    const auto vs = stats(switches.virt_ms), ws = stats(switches.wall_ms);
    const double ring_s = double(ring_bytes) * 8.0 / 8000000.0;
    printf("clip switch on a %u MiB FAT32 card with %u KiB left after %zu clips: virtual %.1f ms mean, %.1f ms max; "
           "wall %.2f ms mean, %.2f ms max; the %u KiB video ring holds %.1f s at 8 Mbit/s\n",
           unsigned(CARD_MIB), unsigned(free_kb), switches.virt_ms.size() + 1, vs.first, vs.second, ws.first, ws.second,
           unsigned(ring_bytes >> 10), ring_s);
}

}  // namespace
}  // namespace streamtest
