// The "Image VIN Task" and the "Image Adjust" task: stamps and counts, the DSP mode, the VIN-drive
// word, adjust wakes and the periodic hooks.
#include "img_fixture.h"

using namespace imgtest;

TEST_F(Img, OutsideEncodeMessagesAreOnlyStampedAndCounted)
{
    run([this] {
        open_gate();
        // A video request is pending, so the missing adjust pass below is due to the operation
        // mode and not to a lack of work.
        fk.video_req.pending = 1;
        set_dsp_operation_mode(DSP_MODE_DECODE);
        // Puts some distance between the mode change and the events, so that the stamp differs
        // from the start time.
        dly_tsk(3);
        vdsp();
        vin();
        dly_tsk(3);
        img_ia_state s{};
        img_ia_state_get(&s);
        EXPECT_EQ(s.vdsp_count, 1u);
        EXPECT_EQ(s.vin_count, 1u);
        // The stamp is the time of the event, 3 ms before the clock is read here, and not the time
        // of the read.
        EXPECT_EQ(s.vdsp_time, ms() - 3);
        EXPECT_TRUE(frames_served().empty());
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_AWB_VIN), 0u);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_VIDEO), 0u);
        EXPECT_EQ(fk.count("simg", 0xb6001073), 0u) << "no SOF update";
        // The same event now leads to a white-balance step, which shows that the mode alone held
        // it back before.
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        vin();
        dly_tsk(1);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_AWB_VIN), 1u);
        // The SOF bit cleared, the white-balance step, then the SOF update, in that order.
        EXPECT_LT(fk.index_of("3a", img_fakes::AAA_AWB_VIN), fk.index_of("simg", 0xb6001073));
    });
}

TEST_F(Img, InvalidWordsLeaveTheMessagesUnserved)
{
    run([this] {
        img_algo_enable();
        // Enabling and setting valid are not enough here: the messages are not even counted,
        // whereas in decode mode they are stamped and counted.
        img_algo_func(IMG_CMD_SET_VALID, 0, 0);
        fk.video_req.pending = 1;
        vdsp();
        vin();
        dly_tsk(3);
        img_ia_state s{};
        img_ia_state_get(&s);
        // Both counts are unsigned, so a sum of 0 means that both are 0.
        EXPECT_EQ(s.vdsp_count + s.vin_count, 0u);
        EXPECT_EQ(img_vdsp_seq(), 0u);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_VIDEO), 0u) << "no adjust wake";
    });
}

TEST_F(Img, VinDriveWordMovesFramesToVinEvents)
{
    run([this] {
        open_gate();
        // While this word is set, frames are counted on VIN events. A VDSP event still starts the
        // adjust work.
        fk.vin_drive = 1;
        fk.video_req.pending = 1;
        vdsp();
        dly_tsk(3);
        EXPECT_TRUE(frames_served().empty());
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_VIDEO), 1u) << "the VDSP event only woke the adjust task";
        vin();
        vin();
        dly_tsk(3);
        // The VDSP event before added no frame, so the numbering starts at 1 with the first of the
        // two VIN events.
        EXPECT_EQ(frames_served(), (std::vector<UW>{1, 2}));
        fk.vin_drive = 0;
        vin();
        // With the word cleared the roles are swapped back: of this pair of events just the VDSP
        // one serves a frame, number 3, and the VIN one adds none.
        vdsp();
        dly_tsk(3);
        EXPECT_EQ(frames_served(), (std::vector<UW>{1, 2, 3}));
    });
}

namespace {
// Lives outside the fixture, so the test has to clear it itself; otherwise a repeated run in the
// same process would start from the old counts.
int hook_calls[4];
void hook0() { hook_calls[0]++; }
void hook1() { hook_calls[1]++; }
void hook2() { hook_calls[2]++; }
void hook3() { hook_calls[3]++; }
}  // namespace

TEST_F(Img, AdjustPassesAndPeriodicHooks)
{
    run([this] {
        for (int &c : hook_calls) c = 0;
        // The hooks are handed over as a table of four address words, which is why they are plain
        // functions without arguments and report through hook_calls.
        const UW table[4] = {u(reinterpret_cast<void *>(hook0)), u(reinterpret_cast<void *>(hook1)),
                             u(reinterpret_cast<void *>(hook2)), u(reinterpret_cast<void *>(hook3))};
        // Kind 1 installs the hooks, kind 2 sets the mask that selects them, and other kinds are
        // refused.
        EXPECT_EQ(img_algo_func(IMG_CMD_ADJ_HOOKS, 1, u(table)), 0);
        const UW none[4] = {0, 0, 0, 0};
        EXPECT_EQ(img_algo_func(IMG_CMD_ADJ_HOOKS, 1, u(none)), 0) << "null words keep the hooks";
        // Kind 2 answers -1 after setting the mask, as its callers expect.
        EXPECT_EQ(img_algo_func(IMG_CMD_ADJ_HOOKS, 2, 0x5), -1);
        EXPECT_EQ(img_algo_func(IMG_CMD_ADJ_HOOKS, 3, 0), -1);
        open_gate();
        // Set once, outside the loop. The still adjustment must therefore run a single time in 60
        // passes and clear the request, as checked below.
        fk.still_req.pending = 1;
        for (int pass = 0; pass < 60; pass++) {
            // Requested anew for each pass, so that each of the 60 events finds work to do.
            fk.video_req.pending = 1;
            vdsp();
            // Lets the woken tasks finish before the next event; this keeps events and passes at
            // one to one.
            dly_tsk(2);
        }
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_VIDEO), 60u);
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_FILTER), 60u);
        EXPECT_EQ(fk.count("still adjustment", IMG_CMD_STILL_ADJUST), 1u);
        EXPECT_EQ(fk.still_req.pending, 0);
        // Two calls in 60 passes mean that a hook runs once in 30. Mask 0x5 is binary 0101 and so
        // selects hooks 0 and 2.
        EXPECT_EQ(hook_calls[0], 2);
        EXPECT_EQ(hook_calls[2], 2);
        EXPECT_EQ(hook_calls[1] + hook_calls[3], 0) << "mask bits 1 and 3 are clear";
        // 3A has not run yet: no wake.
        fk.ran_3a = 0;
        fk.video_req.pending = 1;
        vdsp();
        dly_tsk(2);
        // The event and the request are the same as in the loop, yet the count stays at 60.
        EXPECT_EQ(fk.count("3a", img_fakes::AAA_ADJ_VIDEO), 60u);
    });
}
