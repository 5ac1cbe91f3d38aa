// The single AF against the motorised focus model: coarse and fine scans, the final position, the
// marks of the sharp windows, the time limit, and the peak and face arithmetic.
#include <gtest/gtest.h>

#include <deque>

#include "af_model.h"
#include "core_fixture.h"

using namespace aftest;

namespace {

class AfSaf : public coretest::Core {
protected:
    void SetUp() override
    {
        Core::SetUp();
        setup_af();
    }
    void setup_af()
    {
        aftest::start_motorised_lens(LAG);
        af.s.mode = AF_MODE_SAF;
        af.s.saf_area = 0;
        af.s.stat_fv2_shift = 8;
        af.s.next = 0;
        af.s.cfa = bufs.cfa.data(), af.s.second = bufs.second.data();
    }
    void TearDown() override
    {
        af_set_plugins(nullptr);
        Core::TearDown();
    }
    // The searches print: they run in a task of the kernel with the print layer.
    void run(std::function<void()> body)
    {
        start(std::move(body));
        for (int i = 0; i < 1000 && !coretest::body_done(); i++) run_ms(10);
    }

    // The scene: window 5 of the normal area (the centre tiles 19, 20) is the sharp subject at
    // focus; the rest shows half its detail.
    void scene(W shown, W focus)
    {
        const UH fv = focus_value(shown, focus);
        for (UW k = 0; k < AF_TILES_MAX; k++) {
            const bool subject = k == 19 || k == 20;
            bufs.tile(k, 3000, UH(fv / 2), subject ? fv : UH(fv / 2));
        }
    }
    void frame(W focus)
    {
        af.lens.focus_pos = pos;
        af.lens.focus_target = pos;
        shown.push_back(pos);
        while (shown.size() > LAG + 1) shown.pop_front();
        scene(shown.front(), focus);
        af_saf_run(&busy);
        pos = af.lens.focus_target;   // the motor reaches the target within the frame
        frames++;
    }
    bool run_until(UB state, W focus, int limit)
    {
        for (int i = 0; i < limit; i++) {
            frame(focus);
            if (af.s.state == state) return true;
        }
        return false;
    }

    static constexpr UB LAG = 1;
    af_state &af = *af_state_ptr();
    stat_bufs bufs;
    W pos = 0;
    UB busy = 0;
    std::deque<W> shown;
    int frames = 0;
};

TEST_F(AfSaf, CoarseThenFineScansEndOnThePeakWithTheSharpWindowMarked)
{
    run([&] {
        bool saw_coarse = false, saw_fine = false;
        for (int i = 0; i < 400 && (i == 0 || af.s.state != 15); i++) {
            frame(172);
            saw_coarse |= af.s.state == 4;
            saw_fine |= af.s.state == 6;
            if (af.s.state > 0 && af.s.state < 7) {
                EXPECT_EQ(busy, 1);
            }
        }
        ASSERT_EQ(af.s.state, 15) << "at " << pos;
        EXPECT_TRUE(saw_coarse);
        EXPECT_TRUE(saw_fine);
        EXPECT_LE(abs(pos - 172), 4) << pos;
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(af.result.marks, 9);
        EXPECT_EQ(af.result.any_in_focus, 1);
        for (int w = 0; w < 9; w++) EXPECT_EQ(af.result.mark[w].in_focus, w == 4 ? 1 : 0) << w;
    });
}

TEST_F(AfSaf, ATimeOutAbove1800EndsTheScanAfterItsBudget)
{
    run([&] {
        for (UH t : {UH(1800), UH(1801)}) {
            setup_af();
            pos = 0;
            shown.clear();
            af.s.algo_rate = 6;   // 1801 ms at 6 steps a second: a budget of 10 frames
            af.s.saf_time_out = t;
            bool timed_out = false;
            for (int i = 0; i < 400 && !timed_out; i++) {
                frame(172);
                timed_out = af.s.next == 11;
            }
            EXPECT_EQ(timed_out, t == 1801) << t;
            if (timed_out) {
                EXPECT_EQ(af.s.budget, 10u);
                EXPECT_EQ(af.s.saf_frames, 11u);   // decided on the 11th frame of the search
                EXPECT_TRUE(af.s.state == 4 || af.s.state == 6) << int(af.s.state);
                frame(172);
                EXPECT_EQ(af.s.state, 11);
                EXPECT_EQ(af.lens.focus_target, af.s.peak_pos);   // the best position found
                EXPECT_LT(abs(af.s.peak_pos - 172), 172);
                frame(172);
                EXPECT_EQ(af.s.state, 15);
                EXPECT_EQ(af.result.any_in_focus, 0);
                EXPECT_EQ(busy, 0);
            } else {
                EXPECT_EQ(af.s.state, 15);
                EXPECT_LE(abs(pos - 172), 4);
            }
        }
    });
}

TEST_F(AfSaf, EqualBoundsGoStraightToTheMarks)
{
    run([&] {
        af.lens.far_point = af.lens.near_point = 200;
        pos = 200;
        frame(172);
        EXPECT_EQ(af.s.next, 7);
        frame(172);
        EXPECT_EQ(af.s.state, 7);
        EXPECT_EQ(pos, 200);
    });
}

TEST_F(AfSaf, AreasWithoutARowGiveNoMarks)
{
    run([&] {
        EXPECT_EQ(af_saf_row(AF_SAF_AREA_PARAMS), af_saf_row(4));   // the SAF parameter windows
        EXPECT_NE(af_saf_row(3), nullptr);
        EXPECT_EQ(af_saf_row(5), nullptr);
        af.s.saf_area = 0x00ff;
        af.result.any_in_focus = 1;
        af.result.mark[0].in_focus = 1;
        frame(172);
        frame(172);
        EXPECT_EQ(af.s.state, 10);
        EXPECT_EQ(af.result.any_in_focus, 0);
        EXPECT_EQ(af.result.mark[0].in_focus, 0);
        EXPECT_EQ(busy, 0);
        EXPECT_EQ(pos, 0);   // the lens stays
    });
}

TEST_F(AfSaf, ThePeakOffsetInterpolatesBetweenTheNeighbours)
{
    run([&] {
        const struct {
            UW back_v, peak, fwd_v;
            bool fwd_valid;
            W step, offset;
        } cases[] = {{100, 200, 100, true, 8, 0},    // back = forward
                     {100, 200, 0, false, 8, 4},     // no forward neighbour: that side counts 0
                     {150, 200, 50, true, 8, -2},    // rounded half away from zero
                     {190, 200, 100, true, 8, -3}};
        for (const auto &c : cases) {
            af_state_reset();
            af.h.n = 64;
            af.s.step = c.step;
            af.s.fv_max_idx = 10;
            af.h.s[9] = {1, 0, c.back_v, {}};
            af.h.s[10] = {1, 0, c.peak, {}};
            af.h.s[11] = {UB(c.fwd_valid), 0, c.fwd_v, {}};
            EXPECT_EQ(af_peak_offset(1), c.offset) << c.back_v << " " << c.fwd_v;
        }
        // The maximum at entry 0: its back neighbour is the last entry of the ring.
        af_state_reset();
        af.h.n = 16, af.s.step = 8, af.s.fv_max_idx = 0;
        af.h.s[15] = {1, 0, 100, {}};
        af.h.s[0] = {1, 0, 200, {}};
        af.h.s[1] = {1, 0, 200, {}};
        EXPECT_EQ(af_peak_offset(1), 4);
    });
}

TEST_F(AfSaf, FaceEdgesMapToTiles)
{
    const struct {
        W pos, face;
        UB is_last;
        W tile;
    } cases[] = {{10, 100, 0, 0},     // narrow face, left edge in the first half: that tile
                 {40, 100, 0, 1},     // in the second half: the next tile
                 {10, 200, 0, 1},     // a wide face starts at the next tile
                 {100, 100, 1, 2},    // narrow, right edge in the second half: the next tile
                 {80, 100, 1, 1},     // in the first half: that tile
                 {1000, 100, 1, 7},   // clamped to the last column
                 {-50, 100, 0, 0}};   // and to the first
    for (const auto &c : cases)
        EXPECT_EQ(af_face_edge_to_tile(c.pos, 0, 64, c.face, 7, c.is_last), c.tile) << c.pos << " " << c.face;
    EXPECT_EQ(af_face_edge_to_tile(10, 0, 0, 100, 7, 0), 0);   // a tile size of 0
}

}  // namespace
