// The video buffer budget (rings for video, audio and data tracks by bit-stream mode, the MJPEG
// frame table) and the PIV decision, as the recorder receives and answers them.
#include <gtest/gtest.h>

#include "rec_fixture.h"

using namespace rectest;

namespace {

struct ring {
    UW kind, size, threshold, desc_size, desc_threshold, desc_sets, track;
};

recorder_fake &rf() { return recorder_fake::get(); }

std::vector<ring> rings()
{
    std::vector<ring> v;
    for (const rec_call &c : rf().of(APP_RCMD_RING))
        v.push_back(c.as<ring>());
    return v;
}

// A recorder that answers: J = 30 frames, audio figures 47 and 1024, plenty of descriptor memory,
// and this much free recording memory.
void answer_budget(UW free_mem)
{
    rf().answer(APP_RCMD_FRAME_RATE, 30);
    rf().answer(APP_RCMD_AUDIO_A, 47);
    rf().answer(APP_RCMD_AUDIO_B, 1024);
    rf().answer(APP_RCMD_DESC_MEM, 0x400000);
    rf().answer(APP_RCMD_FREE_MEM, static_cast<int>(free_mem));
}

class Budget : public Rec {};

TEST_F(Budget, BufferTimeOfOneHundredKeepsSingleThresholds)
{
    rec_run([&] {
        const UW P = 8000000;
        const UW V = (30 * 1024 + P) / 8, A = 141 * 1024;
        const UW X100 = 10 * (V + A);                       // t = 100 exactly
        const UW X101 = (101 * (V + A) + 9) / 10;           // t = 101
        for (UW x : {X100, X101}) {
            rf().calls.clear();
            answer_budget(x + 0x200000 + 0x88000);
            ASSERT_EQ(app_video_budget_buffers(2, P, 600000), 0);
            const auto r = rings();
            ASSERT_EQ(r.size(), 3u);
            EXPECT_EQ(r[0].kind, 0u);
            EXPECT_EQ(r[1].kind, 1u);
            EXPECT_EQ(r[2].kind, 2u);
            const bool single = x == X100;
            EXPECT_EQ(r[0].size - r[0].threshold, single ? 30u * 128 : 30u * 256) << x;
            EXPECT_EQ(r[1].size - r[1].threshold, single ? P / 8 : 2 * (P / 8)) << x;
            EXPECT_EQ(r[0].size % 0x4000, 0u);
            EXPECT_EQ(r[1].size % 0x4000, 0u);
            EXPECT_EQ(r[0].desc_sets, 3u);
            EXPECT_EQ(app_video_get_buf_reserve(), r[0].size);
            // The audio ring: threshold base A / 8 for t up to 100, doubled above.
            EXPECT_EQ(r[2].desc_sets, 1u);
            EXPECT_EQ(r[2].desc_size % 1024, 0u);
        }
        EXPECT_TRUE(logged_has(" bitstream_mode is 2 "));
    });
}

TEST_F(Budget, MjpegFrameTable)
{
    rec_run([&] {
        EXPECT_EQ(app_video_mjpeg_frame(95, 5760), 29721u);
        EXPECT_EQ(app_video_mjpeg_frame(95, 4320), 22291u);
        EXPECT_EQ(app_video_mjpeg_frame(65, 400), 468u);    // 60 and 70 tie: the earlier entry
        EXPECT_EQ(app_video_mjpeg_frame(100, 400), 4027u);
        EXPECT_EQ(app_video_mjpeg_frame(0, 400), 400u);
        for (UB res : {UB(6), UB(13)}) {
            rf().calls.clear();
            app_video_set_record_res(res);
            answer_budget(0x1000000);
            app_video_budget_buffers(7, 8000000, 95);
            const auto f = rf().of(APP_RCMD_MJPEG_FRAME);
            ASSERT_EQ(f.size(), 1u);
            EXPECT_EQ(f[0].arg, res == 6 ? 29721u : 22291u);
            EXPECT_EQ(f[0].pipe, 0u);
            EXPECT_EQ(rf().of(APP_RCMD_MJPEG_QUALITY)[0].arg, 95u);
            EXPECT_EQ(rf().of(APP_RCMD_MJPEG_RATE)[0].arg, 5u);
            // Mode 7 sends no video ring, only audio.
            const auto r = rings();
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].kind, 2u);
        }
    });
}

TEST_F(Budget, TooLittleMemorySendsNoRings)
{
    rec_run([&] {
        for (UW free_mem : {0u, 0x287fffu, 0x100000u}) {
            rf().calls.clear();
            answer_budget(free_mem);
            EXPECT_EQ(app_video_budget_buffers(2, 8000000, 600000), -1) << free_mem;
            EXPECT_EQ(rf().count(APP_RCMD_RING), 0u) << free_mem;
        }
        EXPECT_TRUE(logged_has("Not enough recording memory for the rings"));
        // Nothing to divide by: no audio, no video rate in mode 1, no tracks.
        rf().calls.clear();
        answer_budget(0x1000000);
        rf().answer(APP_RCMD_AUDIO_A, 0);
        EXPECT_EQ(app_video_budget_buffers(1, 8000000, 0), -1);
        EXPECT_EQ(rf().count(APP_RCMD_RING), 0u);
        // Just enough memory budgets.
        rf().calls.clear();
        answer_budget(0x288000 + 0x100000);
        EXPECT_EQ(app_video_budget_buffers(2, 8000000, 600000), 0);
        EXPECT_EQ(rf().count(APP_RCMD_RING), 3u);
    });
}

TEST_F(Budget, DataTracksGetTheirRings)
{
    rec_run([&] {
        answer_budget(0x1000000);
        app_video_budget_buffers(4, 8000000, 600000);
        auto r = rings();
        ASSERT_EQ(r.size(), 3u);   // no kind-5 ring without tracks
        for (const ring &x : r)
            EXPECT_NE(x.kind, 5u);
        EXPECT_EQ(r[1].size - r[1].threshold, 2 * (3u * 600000 / 8));   // 16 MiB: above 100 tenths
        rf().calls.clear();
        answer_budget(0x1000000);
        rf().results[APP_RCMD_TRACK_ON] = {0, 1};   // track 0 off, track 1 on
        rf().results[APP_RCMD_TRACK_INTERVAL] = {0, 100};
        app_video_budget_buffers(4, 8000000, 600000);
        r = rings();
        ASSERT_EQ(r.size(), 4u);
        EXPECT_EQ(r[2].kind, 5u);
        EXPECT_EQ(r[2].track, 1u);
        EXPECT_EQ(r[2].desc_size % 1024, 0u);
        EXPECT_EQ(r[2].size, 1024u * (r[2].desc_size / 32));
        EXPECT_EQ(r[3].kind, 2u);
        // A resumed recording sets no audio ring.
        rf().calls.clear();
        answer_budget(0x1000000);
        app_video_set_resume_rec(1);
        app_video_budget_buffers(4, 8000000, 600000);
        for (const ring &x : rings())
            EXPECT_NE(x.kind, 2u);
    });
}

TEST_F(Budget, UnknownModeGoesOnWithBothRates)
{
    rec_run([&] {
        answer_budget(0x1000000);
        EXPECT_EQ(app_video_budget_buffers(5, 8000000, 600000), 0);
        EXPECT_TRUE(logged_has("REC: Fatal error: No such record mode 5!"));
        EXPECT_EQ(rings().size(), 1u);
    });
}

class Piv : public Rec {};

TEST_F(Piv, Decision)
{
    rec_run([&] {
        app_video_set_record_res(5);   // tile code 0x0404, threshold 2000
        dly_tsk(10);                   // a saved time of 0 would count as no previous call
        EXPECT_EQ(app_video_piv_decide(), 0x0404u);          // the first call
        dly_tsk(1999);
        EXPECT_EQ(app_video_piv_decide(), APP_PIV_OFF);      // below 2000 ms
        dly_tsk(2000);
        EXPECT_EQ(app_video_piv_decide(), 0x0404u);
        app_video_set_record_res(6);                         // 255, 0: the skip tile code
        dly_tsk(2500);
        EXPECT_EQ(app_video_piv_decide(), APP_PIV_SKIP_TILE);
        app_video_set_record_res(5);
        app_video_set_piv_mode(1);
        dly_tsk(2500);
        EXPECT_EQ(app_video_piv_decide(), APP_PIV_SKIP_TILE);
        EXPECT_TRUE(logged_has("Skip mode : Fixed PIV tile number 0x00FF"));
        app_video_set_piv_mode(0);
        app_video_set_piv_tile(0x123);
        dly_tsk(2500);
        EXPECT_EQ(app_video_piv_decide(), 0x123u);
        EXPECT_TRUE(logged_has("Fixed PIV tile number 0x0123"));
        app_video_set_piv_threshold(5000);
        dly_tsk(3000);
        EXPECT_EQ(app_video_piv_decide(), APP_PIV_OFF);
        EXPECT_TRUE(logged_has("Fixed PIV threshold 5000 ms"));
        EXPECT_TRUE(logged_has("Set PIV off due to fixed PIV threshold"));
        dly_tsk(5000);
        EXPECT_EQ(app_video_piv_decide(), 0x123u);
        // The record-mode set-up clears the saved time: the next request counts as a first one.
        app_video_piv_reset();
        EXPECT_EQ(app_video_piv_decide(), 0x123u);
        // No configuration for an unknown resolution.
        app_video_set_piv_tile(0);
        app_video_set_piv_threshold(0);
        app_video_set_record_res(60);
        EXPECT_EQ(app_video_piv_decide(), APP_PIV_OFF);
        EXPECT_TRUE(logged_has("[RiviZoz - Video] No available PIV config"));
    });
}

}  // namespace
