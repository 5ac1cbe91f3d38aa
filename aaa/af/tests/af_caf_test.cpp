// The continuous AF against a motorised focus model: a focus motor that moves at a set speed
// (busy while it moves) and statistics that show the picture one frame late, sharpest where the
// lens stands at the scene's in-focus position.
#include <gtest/gtest.h>

#include <deque>

#include "af_model.h"

using namespace aftest;

namespace {

struct focus_motor {
    W pos = 0, target = 0;
    W per_frame = 16;   // lens steps a frame
    void frame()
    {
        const W d = target - pos;
        pos += d > per_frame ? per_frame : d < -per_frame ? -per_frame : d;
    }
    bool busy() const { return pos != target; }
};

class AfCaf : public ::testing::Test {
protected:
    void SetUp() override
    {
        aftest::start_motorised_lens(LAG);
        af.s.next = 0;   // the mode change starts the search
        af.s.cfa = bufs.cfa.data(), af.s.second = bufs.second.data();
    }
    void TearDown() override { af_set_plugins(nullptr); }

    // One frame: the lens status, the statistics of the picture LAG frames back, the search,
    // then the move it asked for.
    void frame(W focus)
    {
        af.lens.focus_pos = motor.pos;
        af.lens.focus_motor = motor.busy() ? 1 : 0;
        af.lens.focus_target = motor.pos;
        shown.push_back(motor.pos);
        while (shown.size() > LAG + 1) shown.pop_front();
        frame_at(bufs, shown.front(), focus);
        af_caf_run(nullptr);
        if (getenv("AFDBG")) printf("f%d st %d nx %d pos %d tgt %d fv %u max %u th %d step %d span %d trav %d\n", frames, af.s.state, af.s.next, motor.pos, af.lens.focus_target, af.m.fv, af.h.ring_max, af.ind.fv_th, af.s.step, af.s.span, af.s.travelled);
        if (af.lens.focus_target != af.lens.focus_pos) motor.target = af.lens.focus_target;
        motor.frame();
        frames++;
    }
    // Frames until the search settles in its wait (at most limit).
    bool settle(W focus, int limit)
    {
        for (int i = 0; i < limit; i++) {
            frame(focus);
            if (af.s.state == 6 && !motor.busy()) return true;
        }
        return false;
    }

    static constexpr UB LAG = 1;
    af_state &af = *af_state_ptr();
    stat_bufs bufs;
    focus_motor motor;
    std::deque<W> shown;
    int frames = 0;
};

TEST_F(AfCaf, FromTheFarPointTheSearchSettlesOnThePeakAndFindsItAgainAfterASceneChange)
{
    ASSERT_TRUE(settle(172, 900)) << "state " << int(af.s.state) << " at " << motor.pos;
    EXPECT_LE(abs(motor.pos - 172), 4) << motor.pos;
    const int first = frames;
    for (int i = 0; i < 30; i++) frame(172);   // a still scene keeps the wait
    EXPECT_EQ(af.s.state, 6);
    EXPECT_LE(abs(motor.pos - 172), 4);
    // The subject comes nearer: the wait sees the focus value fall and searches again.
    int left = 0;
    while (af.s.state == 6 && left < 10) frame(300), left++;
    EXPECT_LE(left, 6);   // one sample every 5 frames in the wait
    ASSERT_TRUE(settle(300, 900)) << "state " << int(af.s.state) << " at " << motor.pos;
    EXPECT_LE(abs(motor.pos - 300), 4) << motor.pos;
    EXPECT_GT(frames, first + 30);
}

TEST_F(AfCaf, AFocusPositionAboveTheUpperBoundInTheWaitRestartsOnTheSameFrame)
{
    ASSERT_TRUE(settle(172, 900));
    af.lens.near_point = 100;   // the range operation takes it as the upper bound this frame
    frame(172);
    EXPECT_EQ(af.s.next, 3);
}

TEST_F(AfCaf, EqualBoundsEndInTheWaitOnTheWholeGroup)
{
    af.lens.near_point = af.lens.far_point = 200;
    motor.pos = motor.target = 200;
    ASSERT_TRUE(settle(172, 900)) << "state " << int(af.s.state);
    EXPECT_EQ(af.s.group, AF_GROUP_WHOLE);
    EXPECT_EQ(motor.pos, 200);
}

TEST_F(AfCaf, TheRestartSpanStaysWithinOneAndTwoBaseSteps)
{
    const struct {
        UB kind;
        W last, prev, span;
    } cases[] = {{1, 100, 103, 12}, {1, 100, 130, 20}, {1, 100, 200, 24}, {2, 100, 110, 12},
                 {2, 100, 118, 18}, {2, 0, 300, 24},   {0, 0, 300, 12}};
    for (const auto &c : cases) {
        af.s.term_kind = c.kind, af.s.turn_last = c.last, af.s.turn_prev = c.prev;
        af.s.next = 3;
        frame(172);
        EXPECT_EQ(af.s.span, c.span) << int(c.kind) << " " << c.prev - c.last;
        EXPECT_EQ(af.s.next, 4);
    }
}

TEST_F(AfCaf, APhotoPreviewEvChangeOfExactlyEStartsTheRestartCounter)
{
    for (W e : {63, 64}) {
        SetUp();
        ASSERT_TRUE(settle(172, 900));
        af.s.speed_class = 1;
        af.s.ev_prev = 1000, af.s.ev = 1000 + e;
        frame(172);
        EXPECT_EQ(af.s.pp_counter, e >= 64 ? 1u : 0u) << e;
        af.s.ev = af.s.ev_prev;
        for (UW i = 0; i < af.s.algo_rate; i++) frame(172);
        EXPECT_EQ(af.s.state == 1 || af.s.state == 2, e >= 64) << e;
    }
}

TEST_F(AfCaf, AMovingMotorSkipsTheFrame)
{
    af.lens.focus_motor = 1;
    af.s.next = 1;
    af_caf_run(nullptr);
    EXPECT_EQ(af.s.state, 1);
    EXPECT_EQ(af.s.next, 1);   // nothing ran
}

}  // namespace
