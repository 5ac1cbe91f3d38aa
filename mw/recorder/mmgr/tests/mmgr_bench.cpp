// Not a test: run by `make bench`. Host time per dispatched frame of the mux manager with four
// streams on two rings (two consumers sharing each ring), beside the time the streams spend in
// their own work (peeking, releasing and copying each frame out as a muxer writes it).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "mmgr_fixture.h"

using namespace mmgrtest;
using clk = std::chrono::steady_clock;

namespace {

constexpr UW BENCH_FRAME = 4096;
constexpr UW PER_NOTICE = 8;
constexpr UW NOTICES = 20000;

UB sink[BENCH_FRAME];
double in_streams_s, copying_s;
UW frames_seen;

// A test stream that also copies each frame it consumes, timed apart from the engine.
int bench_handler(UW id, UW p1, UW slot, UW p2)
{
    const auto t0 = clk::now();
    mmgr_mark *m = mmgr_mark_entry(slot);
    mmgr_stream *s = m->stream;
    for (;;) {
        mmgr_desc d{};
        if (mmgr_peek_video_impl(s, 1, &d) != MMGR_OK) break;
        const auto c0 = clk::now();
        memcpy(sink, reinterpret_cast<const void *>(static_cast<uintptr_t>(d.d.start_addr)), BENCH_FRAME);
        copying_s += std::chrono::duration<double>(clk::now() - c0).count();
        mmgr_release_video_impl(s, &d);
        frames_seen++;
    }
    in_streams_s += std::chrono::duration<double>(clk::now() - t0).count();
    return 0;
}
const rec_impl_ops bench_ops = {.mux_message = bench_handler};

class MmgrBench : public Mmgr {};

TEST_F(MmgrBench, HostTimePerDispatchedFrame)
{
    double total_s = 0;
    start([&] {
        up();
        G_recorder.impl_ops[IMPL] = &bench_ops;
        const UW rings[2] = {ring(VIDEO_ENCODE_ID, 64, 64 * BENCH_FRAME), ring(VIDEO_ENCODE_ID, 64, 64 * BENCH_FRAME)};
        static test_stream s[4];
        for (int i = 0; i < 4; i++) {
            s[i].setup(FMT_MEDIA_MOVIE, rings[i / 2]);
            ASSERT_GE(s[i].mark(IMPL), 0);
        }
        UW n = 1;
        const auto t0 = clk::now();
        for (UW k = 0; k < NOTICES; k++) {
            for (UW r : rings)
                for (UW f = 0; f < PER_NOTICE; f++)
                    put(r, n + f, PIC_TYPE_P, 0, BENCH_FRAME);
            n += PER_NOTICE;
            ASSERT_EQ(mq_snd_msg(G_mmgr.queue_id, MMGR_VIDEO_DATA_READY, 0, 0), 0);
            dly_tsk(1);
            ASSERT_EQ(held(rings[0]), 0);
        }
        total_s = std::chrono::duration<double>(clk::now() - t0).count();
    });
    for (int i = 0; i < 200 && !coretest::body_done(); i++) run_ms(1000);
    ASSERT_EQ(frames_seen, NOTICES * PER_NOTICE * 4);
    const double per = 1e9 / frames_seen;
    std::printf("mux manager: %u frames dispatched to 4 streams on 2 rings in %.3f s of host time\n",
                static_cast<unsigned>(frames_seen), total_s);
    std::printf("  per frame: %.0f ns in all (writing the descriptors and the task switches included),\n"
                "  %.0f ns in the streams (peek, release, a %u-byte copy: %.0f ns of it the copy),\n"
                "  %.0f ns for the rest (engine, ring take-in, kernel)\n",
                total_s * per, in_streams_s * per, static_cast<unsigned>(BENCH_FRAME), copying_s * per,
                (total_s - in_streams_s) * per);
}

}  // namespace
