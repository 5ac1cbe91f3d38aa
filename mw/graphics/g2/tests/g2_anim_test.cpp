// The animator on virtual time: the tick's flush requests, frame stepping with loops, linear
// motion, refusals while running and bad timing.
#include <cstring>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "log_text.h"
#include "g2/g2_anim.h"
#include "g2/g2_gui.h"
#include "mqueue/mqueue.h"

namespace {

// A line message of the animator was printed ("%d,%s " with its line and path).
bool refused() {
    // Matches the path and not the line number, so edits to the service do not break the check. An
    // earlier refusal still among these log entries would match too.
    for (const std::string &s : logtext::last(64))
        if (s.find(",mw/graphics/g2/animator_manager/g2_animator_service") != std::string::npos) return true;
    return false;
}

// Runs a test body inside the started core, with GUI instance 1 selected and a small canvas
// registered. The tests animate object 1 of that canvas.
class Anim : public coretest::Core {
protected:
    void go(void (*body)()) {
        // Static, so that the lambda below can reach it without a capture.
        static void (*b)();
        b = body;
        start([] {
            // Needed before the body creates a message queue.
            ASSERT_EQ(mq_mem_init(), 0);
            g2_cfg cfg{};
            cfg.w[0] = 8, cfg.w[3] = 128, cfg.w[4] = 128, cfg.w[5] = 16, cfg.w[6] = 32;
            g2_gui_cfg(&cfg);
            ASSERT_EQ(g2_gui_select(1), 0);
            static g2_obj t[3];
            t[0].w = 320, t[0].h = 240;
            t[1].attr = 0x104, t[1].w = 10, t[1].h = 10;
            static const g2_obj *tables[1] = {t};
            static const UW valid[1] = {1};
            ASSERT_EQ(g2_gui_canvas_register(1, tables, valid), 0);
            b();
        });
        // Advances virtual time in steps of 100 ms, at most 10 seconds, so a body that never ends
        // cannot hang the run.
        for (int i = 0; i < 100 && !coretest::body_done(); i++) run_ms(100);
    }
};

// Callbacks are kept as text in call order, so one comparison checks order, arguments and the
// absence of further calls.
struct step_log {
    std::vector<std::string> calls;
};
// One log serves all tests in the program, which is why a test that reads it clears it first.
step_log &log_() {
    static step_log l;
    return l;
}
int set_pos(UW o, UW x, UW y) { return log_().calls.push_back("pos " + std::to_string(x) + "," + std::to_string(y)), 0; }
int set_size(UW o, UW w, UW h) { return log_().calls.push_back("size " + std::to_string(w) + "," + std::to_string(h)), 0; }
int finish(int inst, UW o) { return log_().calls.push_back("finish " + std::to_string(o)), 0; }
// Fixed geometry. The expected positions of the linear test do not start from 7,8, so they show
// that the motion's own coordinates are used.
int get(UW, UW *x, UW *y, UW *w, UW *h) { return *x = 7, *y = 8, *w = 10, *h = 10, 0; }
const g2_anim_cbs cbs = {set_pos, set_size, nullptr, nullptr, finish, get};

// Takes at most four words, as the copy is unchecked. Words left out keep their values from the
// call before.
int cmd(UW c, std::vector<UW> w) {
    static UW buf[4];
    memcpy(buf, w.data(), w.size() * 4);
    return g2_anim_cmd(c, 0, UW(reinterpret_cast<uintptr_t>(buf)));
}

TEST_F(Anim, TickAsksForAFlushEveryDividerTicks)
{
    go([] {
        const ID q = mq_cre(64);
        g2_set_chan_ids(G2_CHAN_STMGR, 0, q);
        EXPECT_EQ(cmd(0xb5001701u, {1, 0, 0}), 0);
        EXPECT_EQ(cmd(0xb5001702u, {1, 255, 100, 4}), 0);
        // 100 ms is 100 / 33 = 3 whole ticks of 33 ms, hence the 99 ms between requests expected
        // below.
        EXPECT_EQ(g2_anim_record()->divider, 3u);
        g2_anim_cmd(0xb5001703u, 0, 1);
        std::vector<uint32_t> at;
        for (int i = 0; i < 5; i++) {
            UW id = 0, p1 = 0, p2 = 0;
            ASSERT_EQ(mq_rcv_msg(q, &id, &p1, &p2), 0);
            EXPECT_EQ(id, 0xb5001351u);
            EXPECT_EQ(p1, 1u);   // the instance
            at.push_back(coretest::now_ms());
        }
        // Gaps are checked rather than absolute times, so the moment of the first request does not
        // matter.
        for (size_t i = 1; i < at.size(); i++) EXPECT_EQ(at[i] - at[i - 1], 99u) << i;
        // an interval below 33 ms ticks every time
        g2_anim_cmd(0xb5001705u, 0, 1);
        EXPECT_EQ(cmd(0xb5001702u, {1, 255, 20, 4}), 0);
        // 20 / 33 would give 0 ticks; the divider is held at 1.
        EXPECT_EQ(g2_anim_record()->divider, 1u);
        // a frame count of 0 is refused, the record unchanged
        EXPECT_EQ(cmd(0xb5001702u, {1, 255, 100, 0}), 0);
        // The command returns 0 even when refused, so the refusal shows in the log and in the
        // unchanged record.
        EXPECT_TRUE(refused());
        EXPECT_EQ(g2_anim_record()->frames, 4u);
    });
}

TEST_F(Anim, FramesLoopThenTheStopHidesTheObject)
{
    go([] {
        log_().calls.clear();
        EXPECT_EQ(cmd(0xb5001701u, {1, 0, 0}), 0);
        EXPECT_EQ(cmd(0xb5001702u, {1, 1, 100, 4}), 0);
        g2_anim_cmd(0xb5001703u, 0, 1);
        std::vector<UW> frames;
        for (int i = 0; i < 4; i++) {
            // Calls the step directly, so no flush request has to be waited for.
            EXPECT_EQ(g2_anim_step(1, &cbs), 1);
            frames.push_back(g2_anim_record()->frame);
        }
        // Four frames count 1, 2, 3 and wrap to 0, which uses up the single loop.
        EXPECT_EQ(frames, (std::vector<UW>{1, 2, 3, 0}));
        EXPECT_EQ(g2_anim_record()->loops, 0u);
        // With no loop left, the fifth step stops the animation, returns 0 and calls finish once.
        EXPECT_EQ(g2_anim_step(1, &cbs), 0);
        EXPECT_EQ(g2_anim_record()->state, G2_ANIM_STOPPED);
        EXPECT_EQ(g2_anim_record()->frame, 0u);
        EXPECT_EQ(log_().calls, (std::vector<std::string>{"finish 1"}));
        EXPECT_EQ(g2_anim_step(1, &cbs), 0);   // stopped: nothing more
        // backwards, endless
        EXPECT_EQ(cmd(0xb5001707u, {1, 1}), 0);
        g2_anim *a = const_cast<g2_anim *>(g2_anim_record());
        // The forward run left the count at 0, so the test writes 255, endless, straight into the
        // service's record.
        a->loops = 255;
        g2_anim_step(1, &cbs);
        EXPECT_EQ(a->frame, 0u);
        g2_anim_step(1, &cbs);
        // Stepping back from frame 0 wraps to 3, the last of four.
        EXPECT_EQ(a->frame, 3u);
        // another instance's flush does not step it
        EXPECT_EQ(g2_anim_step(0, &cbs), 0);
        EXPECT_EQ(a->frame, 3u);
    });
}

// Checks interpolated positions, then that neither the motion nor the timing can be changed during
// a run, and last the refused starts.
TEST_F(Anim, LinearMotionAndRefusalsWhileRunning)
{
    go([] {
        log_().calls.clear();
        static const int motion[4] = {0, 0, 100, 50};
        EXPECT_EQ(cmd(0xb5001701u, {1, 2, UW(reinterpret_cast<uintptr_t>(motion))}), 0);
        EXPECT_EQ(cmd(0xb5001702u, {1, 255, 100, 4}), 0);
        g2_anim_cmd(0xb5001703u, 0, 1);
        g2_anim_step(1, &cbs);
        EXPECT_EQ(g2_anim_record()->frame, 1u);
        g2_anim_step(1, &cbs);
        // From 0,0 to 100,50 in four frames: frame 1 is a quarter of the way, 25 and 12.5 cut to
        // 12; frame 2 is half, 50 and 25.
        EXPECT_EQ(log_().calls, (std::vector<std::string>{"pos 25,12", "pos 50,25"}));
        // 0x1701 and 0x1702 while running are refused; the animation goes on
        EXPECT_EQ(cmd(0xb5001701u, {1, 0, 0}), 0);
        EXPECT_EQ(g2_anim_record()->kind, UW(G2_ANIM_LINEAR));
        EXPECT_EQ(cmd(0xb5001702u, {1, 1, 200, 8}), 0);
        EXPECT_EQ(g2_anim_record()->frames, 4u);
        EXPECT_EQ(g2_anim_record()->state, G2_ANIM_RUNNING);
        // motion parameters all zero: control refused
        g2_anim_cmd(0xb5001705u, 0, 1);
        static const int none[4] = {0, 0, 0, 0};
        EXPECT_EQ(cmd(0xb5001701u, {1, 2, UW(reinterpret_cast<uintptr_t>(none))}), 0);
        // g2_anim_ctl is called directly because g2_anim_cmd returns 0 for refusals as well.
        // Setting the zero motion is accepted; the start is what fails.
        EXPECT_EQ(g2_anim_ctl(0xb5001703u, 0), -1);
        // an object past the tables
        EXPECT_EQ(g2_anim_cmd(0xb5001703u, 0, 99), 0);
        // The record still names object 1, so the refused start of object 99 changed nothing
        // there.
        EXPECT_EQ(g2_anim_record()->obj, 1);
    });
}

}  // namespace
