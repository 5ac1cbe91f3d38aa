// Benchmark (make bench): the AVI muxer's close time for a 10 MB and a 1 GB recording on a FAT32
// card image. Close inserts the header clusters at the head of the file and writes the header
// and the index there, so its time must not grow with the recorded data; each card is checked by
// fsck.fat afterwards. Then three minutes of 1080p30 H.264 at 16 Mbit/s (10 s of libx264 output
// repeated) muxed beside ffmpeg remuxing the same stream to AVI (-c copy), both as whole
// processes, alternately: this program again, muxing only (it reads the 10-second stream, makes
// its card image and writes the file), and ffmpeg reading the stream 18 times over through its
// concat protocol.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "card_drive.h"
#include "iso_feed.h"
#include "mux_bench.h"
#include "mw/avi.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "ram_part.h"
#include "storage/cfs.h"

namespace {

using wall = std::chrono::steady_clock;
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UW FRAME = 64 * 1024;
UB frame[FRAME];

// The frames: FRAME bytes each, an I every 15; or the access units of a stream in turn.
struct feed {
    UW frames = 0, v = 0;
    const std::vector<isotest::access_unit> *units = nullptr;
    fmt_mux_feed ops{peek, release, this};
    static int peek(void *user, uint32_t track, uint32_t, fmt_mux_frame *f) {
        feed &s = *static_cast<feed *>(user);
        if (track != 0 || s.v >= s.frames) return f->flags = FMT_FRAME_EOS, 0;
        if (s.units) {
            const isotest::access_unit &a = (*s.units)[s.v % s.units->size()];
            f->data = const_cast<uint8_t *>(a.bytes.data()), f->size = UW(a.bytes.size()), f->pic_type = a.idr ? 1 : 2;
        } else {
            f->data = frame, f->size = FRAME, f->pic_type = s.v % 15 == 0 ? 1 : 2;
        }
        f->dts = uint64_t(s.v) * 3003;
        return 0;
    }
    static int release(void *user, uint32_t) { return static_cast<feed *>(user)->v++, 0; }
};

class AviBench : public cardtest::CardDrive {
protected:
    void SetUp() override {
        cardtest::CardDrive::SetUp();
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes.assign(16384 * 512, 0);
    }
    struct result {
        uint32_t sim_ms = 0;
        double mux_s = 0, close_s = 0;
        uint64_t bytes = 0;
    };
    // `frames` frames (FRAME bytes each, or `units` in turn) muxed into d:\BENCH.AVI on a new card.
    result mux(UW frames, const std::vector<isotest::access_unit> *units = nullptr) {
        make_card("-F 32 -s 8", 1200 * 1024);   // the same card for every size
        static feed f;
        f = feed{};
        f.ops.user = &f;
        f.frames = frames;
        f.units = units;
        static result r;
        r = result{};
        for (UW i = 0; i < frames; i++) r.bytes += units ? (*units)[i % units->size()].bytes.size() : FRAME;
        static int closed;
        with_card([] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_EQ(cfs_init(), 0);
            mw_set_active_slot(3);
            idx_raw_set_device(&idxtest::ram_part);
            UW id = 0;
            ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
            ASSERT_EQ(fmt_avimux_ops.init(), 0);
            static UB movie[FMT_MOVIE_SIZE];
            fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie);
            m->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(m, "d:\\BENCH.AVI");
            fmt_mc_set_u32(m, FMT_MV_WIDTH, 1920);
            fmt_mc_set_u32(m, FMT_MV_HEIGHT, 1080);
            fmt_mc_set_u32(m, FMT_MV_SCALE, 30000);
            fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, 1001);
            fmt_mc_set_u16(m, FMT_MV_GOP_M, 1);
            fmt_mc_set_u16(m, FMT_MV_GOP_N, 15);
            fmt_mc_set_u32(m, FMT_MV_IDR, 1);
            fmt_mc_set_u32(m, FMT_MV_AVI_CODEC, 0x48323634u);
            fmt_mc_set_u32(m, FMT_MV_AVI_SPLIT, f.frames + 30);
            fmt_mc_set_u32(m, FMT_MV_AVI_FEED, u(&f.ops));
            stream_handle *h = nullptr;
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
            ASSERT_EQ(str_fio_ops.open(h, m->name, "w"), 0);
            fmt_mc_set_u32(m, FMT_MV_STREAM0, u(&str_fio_ops));
            fmt_mc_set_u32(m, FMT_MV_STREAM0 + 4, u(h));
            fmt_ctx c{FMT_MEDIA_MOVIE, m, nullptr};
            const auto m0 = wall::now();
            ASSERT_EQ(fmt_avimux_ops.open(&c), 0);
            while (fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 64, 0) > 0) {}
            r.mux_s = std::chrono::duration<double>(wall::now() - m0).count();
            const uint32_t s0 = coretest::now_ms();
            const auto t0 = wall::now();
            closed = fmt_avimux_ops.close(&c);
            r.close_s = std::chrono::duration<double>(wall::now() - t0).count();
            r.sim_ms = coretest::now_ms() - s0;
            str_fio_ops.close(h);
        });
        EXPECT_EQ(closed, 0);
        return r;
    }
    void fsck() {
        int st = 0;
        const std::string o = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
    }
    void measure(UW mb) {
        const result r = mux(mb * 16);
        fsck();
        std::printf("avi close, %4u MB recorded (%6u frames): %6u ms simulated, %.3f s wall\n", unsigned(mb),
                    unsigned(mb * 16), unsigned(r.sim_ms), r.close_s);
    }
};

TEST_F(AviBench, CloseTime10MB) { measure(10); }
TEST_F(AviBench, CloseTime1GB) { measure(1024); }

constexpr UW three_minutes = 5400;   // frames at 30000/1001
constexpr int stream_repeats = three_minutes / 300;

// The muxing process of the comparison: the stream in AVI_BENCH_ES muxed over three minutes,
// nothing checked, nothing printed.
TEST_F(AviBench, DISABLED_MuxThreeMinutesOnly) {
    const char *es = std::getenv("AVI_BENCH_ES");
    ASSERT_NE(es, nullptr);
    const std::vector<isotest::access_unit> units = isotest::split_units(es, true);
    ASSERT_EQ(units.size(), 300u);
    mux(three_minutes, &units);
}

TEST_F(AviBench, ThreeMinutesOf1080pBesideFfmpeg) {
    const std::string es =
        isotest::encode_h264(dir, "b.h264", 300, 0, "1920x1080", "-b:v 16M -maxrate 16M -bufsize 16M", "testsrc2");
    const std::vector<isotest::access_unit> units = isotest::split_units(es, true);
    ASSERT_EQ(units.size(), 300u);
    const result r = mux(three_minutes, &units);
    fsck();
    const double mb = double(r.bytes) / 1048576.0;
    std::printf("avi mux, 3 min 1080p30 16 Mbit/s (%.0f MB, %u frames), in this process from memory: %.2f s wall, "
                "%.1f MB/s\n",
                mb, unsigned(three_minutes), r.mux_s + r.close_s, mb / (r.mux_s + r.close_s));
    unlink(img.c_str());   // the muxing processes make cards of their own

    // Whole processes, alternately: this program muxing the stream, ffmpeg remuxing it.
    const std::string ours = isotest::bench_self_command("AVI_BENCH_ES='" + es + "'",
                                                         "AviBench.DISABLED_MuxThreeMinutesOnly");
    const std::string figures = isotest::beside_ffmpeg_copy(ours, es, stream_repeats, dir + "/ffmpeg.avi", three_minutes);
    std::printf("avi mux of the same 3 minutes, whole processes, medians of 3 alternating runs: the muxer (card image "
                "made, stream read, file written) %s\n",
                figures.c_str());
}

}  // namespace
