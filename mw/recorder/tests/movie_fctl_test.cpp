// The preview and movie-record procedures against the recording fakes: the preview's end in its
// order of calls, and the lost video signal from preview and from recording, with the transition
// lock free and held by another.
#include "rec_fixture.h"

#include "avrecorder/av_internal.h"

using namespace rectest;

namespace {

class RecFctlMovie : public Rec {
protected:
    recavfctl_procs table_ = scripted_table;

    void install(bool real_preview_to_idle)
    {
        table_ = scripted_table;
        table_.illegal_signal_handler = recavfctl_illegal_signal_handler;
        if (real_preview_to_idle)
            table_.preview_to_idle = recavfctl_preview_to_idle;
        recavfctl_set_procs(&table_);
    }
    static bool called(const char *name)
    {
        for (const std::string &c : scripted_procs::get().called)
            if (c == name)
                return true;
        return false;
    }
    static size_t index_of(const std::vector<UW> &v, UW x)
    {
        for (size_t i = 0; i < v.size(); i++)
            if (v[i] == x)
                return i;
        return v.size();
    }
};

// The preview's end: the monitors stopped, the display's video layer off, the image algorithm's
// loop stopped, then the pipeline's end with timer mode and the cleared capture window.
TEST_F(RecFctlMovie, ThePreviewEndsInItsOrderOfCalls)
{
    start([&] {
        up();
        install(true);
        testsupport::answer_video_layer(true);
        request(STM_PREVIEW);
        ASSERT_EQ(inst().rec_stm_state, STM_PREVIEW);
        testsupport::img_algo_fake::get().calls.clear();
        testsupport::display_fake::get().calls.clear();
        request(STM_IDLE);
        settle(2000);
        EXPECT_EQ(inst().rec_stm_state, STM_IDLE);
        EXPECT_TRUE(printed("recavfctl_preview_to_idle~~ ddev0.device.ch = 0", 400));
        std::vector<UW> img;
        for (const mw_call &c : testsupport::img_algo_fake::get().calls)
            img.push_back(c.cmd);
        EXPECT_EQ(img, (std::vector<UW>{IMG_CMD_STOP_VIDEO_LOOP, IMG_CMD_STILL_START, IMG_CMD_STILL_START_B, 0xc5001008u}));
        std::vector<UW> disp;
        for (const mw_call &c : testsupport::display_fake::get().calls)
            disp.push_back(c.cmd);
        EXPECT_EQ(disp, (std::vector<UW>{DISP_CMD_DEVICE, DISP_CMD_VIDEO_LAYER_ON, DISP_CMD_VIDEO_LAYER_OFF}));
        EXPECT_EQ(testsupport::yuv_img_fake::get().count(YUV_CMD_INPUT_INFO), 1u);
        EXPECT_EQ(testsupport::sensor_img_fake::get().count(0xb6001435u), 1u);
    });
    run_ms(5000);
}

// The lost signal in preview: the preview ends, the state is STM_ILLEGAL_SIGNAL with 0xba000009,
// the lock is back; from there a recording is refused and the preview comes back.
TEST_F(RecFctlMovie, AnIllegalSignalInPreviewEndsInIllegalSignalFromWhichOnlyIdleAndPreviewAreReachable)
{
    start([&] {
        up();
        install(false);
        request(STM_PREVIEW);
        ASSERT_EQ(inst().rec_stm_state, STM_PREVIEW);
        scripted_procs::get().called.clear();
        msgs().clear();
        ASSERT_EQ(rec_stm_post(ILLEGAL_VIDEO_SIGNAL, 0, 0), 0);
        settle(3000);
        EXPECT_EQ(inst().rec_stm_state, STM_ILLEGAL_SIGNAL);
        EXPECT_TRUE(called("preview_to_idle"));
        EXPECT_EQ(msgs().count(HMSG_ILLEGAL_SIGNAL), 1u);
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), 0);
        EXPECT_TRUE(printed("issue time mode cmd blocking", 400));
        msgs().clear();
        request(STM_MRECORD);
        settle(100);
        EXPECT_EQ(inst().rec_stm_state, STM_ILLEGAL_SIGNAL);
        request(STM_PREVIEW);
        settle(100);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
        EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_PREVIEW), 1u);
    });
    run_ms(10000);
}

// While recording: the recording ends fast and the record resource goes back. With the lock held
// by another for longer than the instance's time-out the handler says so, goes on, and leaves
// the bit to its holder.
TEST_F(RecFctlMovie, AnIllegalSignalWhileRecordingStopsFastAndALockHeldElsewhereIsNotTaken)
{
    start([&] {
        up();
        install(false);
        request(STM_PREVIEW);
        request(STM_MRECORD);
        ASSERT_EQ(inst().rec_stm_state, STM_MRECORD);
        scripted_procs::get().called.clear();
        ASSERT_EQ(mw_rec_av_clear_event(0, AV_EVT_STM_LOCK), 0);
        G_recorder.stm_wait_timeout = 200;
        ASSERT_EQ(rec_stm_post(ILLEGAL_VIDEO_SIGNAL, 0, 0), 0);
        settle(3000);
        EXPECT_TRUE(printed("recavfctl_illegal_signal_handler: transition lock not free", 400));
        EXPECT_EQ(inst().rec_stm_state, STM_ILLEGAL_SIGNAL);
        EXPECT_TRUE(called("mrecord_stop_fast"));
        EXPECT_TRUE(called("preview_to_idle"));
        EXPECT_EQ(mw_rec_av_refer(0, AV_EVT_STM_LOCK), -1);   // still the other holder's
        size_t released = 0;
        for (const mw_call &c : res().calls)
            released += c.cmd == RES_CMD_RELEASE && c.p1 == RES_RECORD;
        EXPECT_GE(released, 1u);
        mw_rec_av_set_event(0, AV_EVT_STM_LOCK);
    });
    run_ms(10000);
}

}  // namespace
