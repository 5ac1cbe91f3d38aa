// The preview and movie-record procedures against the recording fakes: the preview's end in its
// order of calls, and the lost video signal from preview and from recording, with the transition
// lock free and held by another.
#include "rec_fixture.h"

#include "avrecorder/av_internal.h"
#include "mwsys/resource.h"
#include "peripheral/board.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_vpipe.h"

using namespace rectest;

namespace {

class RecFctlMovie : public Rec {
protected:
    recavfctl_procs table_ = scripted_table;

    void install(bool real_preview_to_idle, bool real_idle_to_preview = false)
    {
        table_ = scripted_table;
        if (real_idle_to_preview)
            table_.idle_to_preview = recavfctl_idle_to_preview;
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
        EXPECT_TRUE(printed("recavfctl_preview_to_idle~~ ddev0.device.ch = ff", 400));
        std::vector<UW> img;
        for (const mw_call &c : testsupport::img_algo_fake::get().calls)
            img.push_back(c.cmd);
        EXPECT_EQ(img, (std::vector<UW>{IMG_CMD_STOP_VIDEO_LOOP, IMG_CMD_STILL_START, IMG_CMD_STILL_START_B, 0xc5001008u}));
        std::vector<UW> disp;
        for (const mw_call &c : testsupport::display_fake::get().calls)
            disp.push_back(c.cmd);
        EXPECT_EQ(disp, (std::vector<UW>{D1_CMD_CHAN_INFO, DISP_CMD_VIDEO_LAYER_ON, DISP_CMD_VIDEO_LAYER_OFF}));
        EXPECT_EQ(testsupport::yuv_img_fake::get().count(YUV_CMD_MONITOR_CTRL), 1u);
        EXPECT_EQ(testsupport::sensor_img_fake::get().count(0xb6001435u), 1u);
    });
    run_ms(5000);
}

// The preview's start: the pipeline set up for the stream (the encode window to the sensor-image
// manager), the preview resources taken and given back, the monitors resumed, the image
// algorithm's loop restarted in preview mode with its callback installed.
TEST_F(RecFctlMovie, ThePreviewStartsInItsOrderOfCalls)
{
    start([&] {
        up();
        install(false, true);
        inst().stream[0]->width = 1280;
        inst().stream[0]->height = 720;
        testsupport::img_algo_fake::get().calls.clear();
        res().calls.clear();
        request(STM_PREVIEW);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
        std::vector<UW> img;
        for (const mw_call &c : testsupport::img_algo_fake::get().calls)
            img.push_back(c.cmd);
        EXPECT_EQ(img, (std::vector<UW>{ALGO_RESTART, IMG_CMD_STOP_VIDEO_LOOP, IMG_CMD_STILL_START, IMG_CMD_STILL_START_B,
                                        0xc5001007u, 0xc500101au}));
        EXPECT_EQ(testsupport::img_algo_fake::get().calls[2].p1, 2u);
        EXPECT_EQ(testsupport::sensor_img_fake::get().count(SIMG_CAPTURE_WINDOW), 2u);   // encode, then main window
        std::vector<UW> r;
        for (const mw_call &c : res().calls)
            if (c.p1 == MW_RESOURCE_IDLE || c.cmd == MW_RESOURCE_BOOT_DSP) r.push_back(c.cmd);
        EXPECT_EQ(r, (std::vector<UW>{RES_CMD_ACQUIRE, MW_RESOURCE_BOOT_DSP, RES_CMD_RELEASE}));
    });
    run_ms(5000);
}

// An external YUV input without a signal: the start feeds the lost-signal message to the flow
// control itself and the pipe ends in STM_ILLEGAL_SIGNAL with 0xba000009; with the signal back
// the preview starts.
int no_signal(UW *) { return -2; }
int signal_ok(UW *out) { return *out = 0x10, 0; }
TEST_F(RecFctlMovie, AnExternalInputWithoutSignalEndsInIllegalSignal)
{
    start([&] {
        up();
        install(true, true);
        G_recorder.vin_src_type[0] = 1;
        G_recorder.vin_value[0] = 512 + 0x10;
        // The lost-signal handler waits for the lock the start holds: this long.
        G_recorder.stm_wait_timeout = 200;
        board_ops b{};
        b.query = no_signal;
        ASSERT_EQ(board_ops_set(&b), 0);
        msgs().clear();
        request(STM_PREVIEW);
        settle(2000);
        EXPECT_EQ(inst().rec_stm_state, STM_ILLEGAL_SIGNAL);
        EXPECT_GE(msgs().count(HMSG_ILLEGAL_SIGNAL), 1u);
        EXPECT_EQ(msgs().count(HMSG_NEW_MW_STATE_BASE + STM_PREVIEW), 0u);
        b.query = signal_ok;
        ASSERT_EQ(board_ops_set(&b), 0);
        request(STM_PREVIEW);
        settle(500);
        EXPECT_EQ(inst().rec_stm_state, STM_PREVIEW);
        board_ops_reset();
    });
    run_ms(10000);
}

// A sensor-mode change (the recorder's own command: the framework routes none to it) runs in the
// state-transition manager's task at priority 22, which goes back to 41 after; without the video
// pipeline's procedure it says so and the priority still comes back.
PRI seen_pri = 0;
ID seen_task = 0;
UW seen_request = 0;
int sensor_mode_seen(UW, UW request)
{
    get_pri(TSK_SELF, &seen_pri);
    get_tid(&seen_task);
    seen_request = request;
    return 0;
}
TEST_F(RecFctlMovie, ASensorModeChangeRunsInTheManagersTaskAtPriority22)
{
    start([&] {
        up();
        install(false);
        request(STM_PREVIEW);
        rec_sensor_mode_register(sensor_mode_seen);
        ASSERT_EQ(mw_av_recorder_cmd(REC_CMD_SENSOR_MODE_CHANGE, 0, 7), 0);
        settle(50);
        EXPECT_EQ(seen_task, G_recorder.stm_task);
        EXPECT_EQ(seen_pri, REC_STM_PRI_SENSOR_MODE);
        EXPECT_EQ(seen_request, 7u);
        PRI after = 0;
        ASSERT_EQ(get_pri(G_recorder.stm_task, &after), E_OK);
        EXPECT_EQ(after, 41);
        rec_sensor_mode_register(nullptr);
        ASSERT_EQ(mw_av_recorder_cmd(REC_CMD_SENSOR_MODE_CHANGE, 0, 7), 0);
        settle(50);
        EXPECT_TRUE(printed("rec_sensor_mode_change not built", 100));
        ASSERT_EQ(get_pri(G_recorder.stm_task, &after), E_OK);
        EXPECT_EQ(after, 41);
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
